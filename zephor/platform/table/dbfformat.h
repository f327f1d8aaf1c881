#pragma once
// The dBASE III file header as the table library reads and writes it. Internal to the library.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "createtable.h"
#include "status.h"

namespace zephor::table::detail {

struct DbfField {
    FieldDef def;
    int offset = 0;  // within the record, after the deletion flag
};

struct DbfHeader {
    uint8_t version = 0x03;
    uint32_t recCount = 0;
    uint16_t headerSize = 0;
    uint16_t recordSize = 0;
    std::vector<DbfField> fields;
};

// Parses and checks the header bytes (the whole header area) against the file's size.
Error ParseDbfHeader(std::string_view bytes, uint64_t fileSize, const std::string& fileName, DbfHeader& out);
// The header area (with terminator) for a field list; recCount 0, today's date.
std::string BuildDbfHeader(std::span<const FieldDef> fields, std::string& errorText);
// The three date bytes (YY since 1900, MM, DD) of today.
void TodayBytes(uint8_t out[3]);

inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace zephor::table::detail
