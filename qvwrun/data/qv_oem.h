#pragma once
// Character rules of the engine. Table texts are OEM (code page 850) unless the collation says
// ANSI; the engine converts them to ANSI (code page 1252) as they are read. Case rules are those
// of code page 1252.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvw {

// OEM (850) to ANSI (1252), one byte each; characters 1252 lacks become their nearest form.
std::uint8_t OemToAnsiChar(std::uint8_t c);
// The whole table (256 entries; plain ASCII maps to itself), for loops that convert as they copy.
const std::uint8_t* OemToAnsiTable();
void OemToAnsi(std::span<std::uint8_t> text);
void OemToAnsi(char* text, std::size_t n);
// ANSI (1252) to OEM (850), for the sort-order file written in OEM.
std::uint8_t AnsiToOemChar(std::uint8_t c);

std::uint8_t AnsiLower(std::uint8_t c);
std::uint8_t AnsiUpper(std::uint8_t c);
bool AnsiIsAlpha(std::uint8_t c);

}  // namespace qvw
