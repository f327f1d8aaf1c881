/*
 * Builds integers from single bytes by shifting, so the result depends neither on the host's byte
 * order nor on the pointer's alignment, while doubles are copied in the host's own form. The
 * caller must see to it that enough bytes are there.
 */
#pragma once
// Little- and big-endian reads from byte buffers, for the file formats the engine reads.
#include <cstdint>
#include <cstring>

namespace qvdata {

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t Le16s(const std::uint8_t* p) { return static_cast<std::int16_t>(Le16(p)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    // Each byte is widened before the shift, which keeps a high top byte out of the sign bit of an
    // int. The bytes 1, 2, 0, 0 give 513.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t Le32s(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline double LoadDouble(const void* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}
inline void StoreDouble(void* p, double d) { std::memcpy(p, &d, 8); }

}  // namespace qvdata
