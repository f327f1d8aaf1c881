#pragma once
// What the band engine and the line composer share of the page line stream's making.
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qvreport {

// Positions and heights come from the report file: sums are taken wide and kept within a range
// no page reaches, so that a damaged report cannot overflow them.
inline int Clamp(std::int64_t v) { return int(std::clamp<std::int64_t>(v, -1000000000, 1000000000)); }

// An escape record into `to` (room for 8 bytes); returns its length.
inline std::size_t EscapeBytes(std::uint8_t* to, std::uint8_t code, std::uint32_t a, std::uint32_t b = 0xFFFF,
                               std::uint32_t c = 0xFFFF) {
    const std::uint8_t bytes[8] = {27,
                                   code,
                                   std::uint8_t(a),
                                   std::uint8_t(a >> 8),
                                   std::uint8_t(b),
                                   std::uint8_t(b >> 8),
                                   std::uint8_t(c),
                                   std::uint8_t(c >> 8)};
    bool second = (b & 0xFFFF) != 0xFFFF;
    std::size_t n = !second ? 4 : (c & 0xFFFF) != 0xFFFF ? 8 : 6;
    std::memcpy(to, bytes, n);
    return n;
}

}  // namespace qvreport
