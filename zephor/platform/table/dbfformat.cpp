/*
 * Converts table headers between bytes and field lists. Parsing checks each size before reading
 * the bytes it covers, walks the field entries while adding up record offsets, then holds the sum
 * against the stored record size and the file's length. Building validates names, types and widths
 * as it fills the entries, and reports a refusal as an empty string with the reason in errorText.
 * Both directions share one layout: 32 fixed bytes, 32 for each field and a terminator byte.
 */
#include "zephor/platform/table/dbfformat.h"

#include "zephor/platform/runtime/strings.h"

#include <cctype>
#include <ctime>

namespace zephor::table::detail {

void TodayBytes(uint8_t out[3]) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // 2025 is stored as 125, not as 25.
    out[0] = static_cast<uint8_t>(tm.tm_year);  // years since 1900, as the format counts them
    out[1] = static_cast<uint8_t>(tm.tm_mon + 1);
    out[2] = static_cast<uint8_t>(tm.tm_mday);
}

// out is reset once the first size check passes and filled step by step, so after an error it can
// hold part of a header.
Error ParseDbfHeader(std::string_view bytes, uint64_t fileSize, const std::string& fileName, DbfHeader& out) {
    auto bad = [&](const std::string& why) { return Error{Status::BadHeader, "Damaged table header in " + fileName + ": " + why}; };
    if (bytes.size() < 32 || fileSize < 32) return bad("file shorter than a header");
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    out = DbfHeader{};
    out.version = p[0];
    // dBASE III tables, with or without a memo file.
    if ((out.version & 0x07) != 0x03) return bad("not a dBASE III table (version byte " + std::to_string(out.version) + ")");
    out.recCount = Get32(p + 4);
    out.headerSize = Get16(p + 8);
    out.recordSize = Get16(p + 10);
    // The least possible header is 65 bytes: the fixed part, one field entry and the terminator.
    if (out.headerSize < 32 + 32 + 1) return bad("header size too small");
    if (out.headerSize > fileSize) return bad("header size beyond the end of the file");
    // The loop below reads up to headerSize, so the caller must pass the whole header area, not
    // just its first 32 bytes.
    if (bytes.size() < out.headerSize) return bad("header incomplete");
    if (out.recordSize < 2) return bad("record size too small");
    // Byte 0 of a record is the deletion flag, so the first field starts at 1.
    int offset = 1;
    size_t pos = 32;
    while (pos + 32 <= out.headerSize && p[pos] != 0x0D) {
        const unsigned char* f = p + pos;
        std::string name;
        for (int i = 0; i < 11 && f[i] != 0; ++i) name += static_cast<char>(std::toupper(f[i]));
        if (name.empty()) return bad("field without a name");
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return bad("invalid field name");
        FieldDef def;
        def.name = name;
        def.type = static_cast<char>(std::toupper(f[11]));
        def.length = f[16];
        def.decimals = f[17];
        switch (def.type) {
        case 'C':
            // Character fields wider than 255 keep the high byte of the width in the decimals byte.
            def.length = f[16] + 256 * f[17];
            def.decimals = 0;
            break;
        case 'N':
        case 'F':
            if (def.length < 1 || def.length > 20 || def.decimals > def.length) return bad("invalid numeric field " + name);
            break;
        case 'D':
            if (def.length != 8) return bad("invalid date field " + name);
            break;
        case 'L':
            if (def.length != 1) return bad("invalid logical field " + name);
            break;
        case 'M':
            if (def.length != 10) return bad("invalid memo field " + name);
            break;
        default:
            return bad("unknown field type in " + name);
        }
        if (def.length < 1) return bad("field " + name + " has no width");
        out.fields.push_back({def, offset});
        offset += def.length;
        pos += 32;
    }
    if (out.fields.empty()) return bad("no fields");
    // The loop also ends when no full entry fits any more, so the position is checked before the
    // terminator is read.
    if (pos >= out.headerSize || p[pos] != 0x0D) return bad("field list not terminated");
    // Fields of widths 10 and 5 must give a record size of 16, flag included.
    if (offset != out.recordSize) return bad("record size does not match the fields");
    // Computed in 64 bits, because a large record count times the record size overflows 32. A
    // longer file passes, as with the end-of-file mark after the records.
    uint64_t need = static_cast<uint64_t>(out.headerSize) + static_cast<uint64_t>(out.recCount) * out.recordSize;
    if (need > fileSize) return bad("record count beyond the end of the file");
    return {};
}

std::string BuildDbfHeader(std::span<const FieldDef> fields, std::string& errorText) {
    // 1000 fields make a header of 32033 bytes, which still fits its 16-bit size field.
    if (fields.empty() || fields.size() > 1000) {
        errorText = "a table needs 1 to 1000 fields";
        return {};
    }
    size_t headerSize = 32 + 32 * fields.size() + 1;
    // Bytes not set below stay zero: the record count is 0, and short names end in a zero byte.
    std::string h(headerSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(h.data());
    p[0] = 0x03;
    uint8_t today[3];
    TodayBytes(today);
    p[1] = today[0];
    p[2] = today[1];
    p[3] = today[2];
    Put16(p + 8, static_cast<uint16_t>(headerSize));
    // The language driver: the tables hold their text in code page 850, and readers that go by
    // this byte decode it so.
    p[29] = 0x02;
    size_t recordSize = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        unsigned char* d = p + 32 + 32 * i;
        const std::string name = rt::Upper(f.name);
        // Ten characters at most leave a zero in the 11-byte name slot, where the parser stops.
        bool nameOk = !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
        for (char c : name) nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!nameOk) {
            errorText = "invalid field name \"" + f.name + "\"";
            return {};
        }
        // Names are compared in upper case, as they are stored, so "Name" and "NAME" count as the
        // same field.
        for (size_t k = i + 1; k < fields.size(); ++k) {
            if (rt::Upper(fields[k].name) == name) {
                errorText = "field " + name + " named twice";
                return {};
            }
        }
        char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
        int len = f.length, dec = f.decimals;
        bool ok = true;
        switch (type) {
        case 'C': ok = len >= 1 && len <= 65535; break;
        // Decimals need room for the separator and one digit before it: width 5 allows up to 3, as
        // in 9.999, and width 1 or 2 allows none.
        case 'N': ok = len >= 1 && len <= 19 && dec >= 0 && (dec == 0 || dec <= len - 2); break;
        // A length of 0 is accepted for D and L and replaced by the fixed width.
        case 'D': ok = len == 8 || len == 0; len = 8; dec = 0; break;
        case 'L': ok = len == 1 || len == 0; len = 1; dec = 0; break;
        // F and M fields, which ParseDbfHeader reads, cannot be created here.
        default: ok = false;
        }
        if (!ok) {
            errorText = "invalid type or width for field " + name;
            return {};
        }
        std::copy(name.begin(), name.end(), d);
        d[11] = static_cast<unsigned char>(type);
        if (type == 'C') {
            // Width 300 is stored as 44 and 1, which the parser turns back into 44 + 256 * 1.
            d[16] = static_cast<unsigned char>(len & 0xFF);
            d[17] = static_cast<unsigned char>(len >> 8);
        } else {
            d[16] = static_cast<unsigned char>(len);
            d[17] = static_cast<unsigned char>(dec);
        }
        recordSize += len;
    }
    // Checked on the full sum, since Put16 would cut it to 16 bits. The deletion flag counts too:
    // a lone C field of 65534 fits, one of 65535 does not.
    if (recordSize > 65535) {
        errorText = "record wider than 65535 bytes";
        return {};
    }
    Put16(p + 10, static_cast<uint16_t>(recordSize));
    p[headerSize - 1] = 0x0D;
    return h;
}

}  // namespace zephor::table::detail
