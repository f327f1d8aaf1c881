#pragma once
// Character rules of the engine. Table texts are OEM (code page 850) unless the collation says
// ANSI; the engine converts them to ANSI (code page 1252) as they are read. Case rules are those
// of code page 1252.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qvwrun/data/values/text.h"

namespace qvdata {

// The table engine works on the runtime values of the value services; its OemToAnsi below adds
// an overload for bytes.
using namespace qvvalues;
using qvvalues::OemToAnsi;

// The value services' conversions and case tables (values/text.h), and the same for bytes.
inline void OemToAnsi(std::span<std::uint8_t> text) {
    qvvalues::OemToAnsi(reinterpret_cast<char*>(text.data()), text.size());
}
inline std::uint8_t AnsiLower(std::uint8_t c) { return qvvalues::LowerAnsi(c); }
inline std::uint8_t AnsiUpper(std::uint8_t c) { return qvvalues::UpperAnsi(c); }
bool AnsiIsAlpha(std::uint8_t c);

}  // namespace qvdata
