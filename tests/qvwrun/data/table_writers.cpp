/*
 * Builds complete table and memo files in memory as byte strings and leaves storing them on disk
 * to the caller. A memo writer runs first: it lays the texts out one after another and hands back,
 * in the same order, the bytes a memo column must hold to point at them. The caller puts those
 * bytes into its records and passes them to WriteDbf, which derives offsets and lengths from the
 * column list and fits the values to their widths. The container writer joins both steps, because
 * its table needs the block numbers of the memo it has just laid out. No state is kept between
 * calls.
 */
#include "table_writers.h"
#include "put_bytes.h"

#include <cstdio>
#include <cstring>

namespace qvtest {

namespace {

// Cuts and pads on the right, so a number must arrive already right-aligned: "1" at width 4
// becomes "1" and three blanks.
std::string Fit(const std::string& v, int width, char pad = ' ') {
    std::string s = v.substr(0, static_cast<std::size_t>(width));
    s.resize(static_cast<std::size_t>(width), pad);
    return s;
}

}  // namespace

std::string WriteDbf(std::uint8_t version, const std::vector<DbfColumn>& columnsIn, const std::vector<DbfRecord>& records,
                     std::uint32_t recordCountOverride) {
    // A copy, because the null-flags column may be appended; loops bounded by columnsIn leave that
    // hidden column out.
    std::vector<DbfColumn> columns = columnsIn;
    int nullable = 0;
    for (const auto& c : columns) nullable += c.nullable ? 1 : 0;
    const bool nullColumn = version == 0x30 && nullable > 0;
    // Rounded up to whole bytes: 8 nullable columns need 1 byte, 9 need 2.
    const int nullBytes = (nullable + 7) / 8;
    // Must come before the lengths are added up, so that the header and the record length include
    // it, and last, so that the caller's column indexes still hold.
    if (nullColumn) columns.push_back({"_NullFlags", '0', nullBytes, 0, false});

    // Starts at 1 for the deletion flag in front of the columns.
    int recordLen = 1;
    for (const auto& c : columns) recordLen += c.length;
    // The header block, one 32-byte descriptor per column and the end mark: two columns give 32 +
    // 64 + 1 = 97 bytes, or 360 with version 0x30.
    const int headerLen = 32 + 32 * static_cast<int>(columns.size()) + 1 + (version == 0x30 ? 263 : 0);
    std::string out(static_cast<std::size_t>(headerLen), '\0');
    out[0] = static_cast<char>(version);
    out[1] = 126;
    out[2] = 12;
    out[3] = 16;
    // 0xFFFFFFFF asks for the real count; other values, 0 included, go into the header as given
    // while the records stay as they are.
    Put32(out, 4, recordCountOverride != 0xFFFFFFFF ? recordCountOverride : static_cast<std::uint32_t>(records.size()));
    Put16(out, 8, static_cast<unsigned>(headerLen));
    Put16(out, 10, static_cast<unsigned>(recordLen));
    int pos = 1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        const std::size_t at = 32 + 32 * i;
        // Ten bytes at most, so the eleventh stays NUL and ends the name; "_NullFlags" fills all
        // ten.
        std::memcpy(&out[at], c.name.c_str(), std::min<std::size_t>(c.name.size(), 10));
        out[at + 11] = c.type;
        Put32(out, at + 12, static_cast<std::uint32_t>(pos));
        out[at + 16] = static_cast<char>(c.length & 0xFF);
        // A character column keeps the high byte of its length where others keep their decimals:
        // length 300 is stored as 0x2C and 1.
        out[at + 17] = static_cast<char>(c.type == 'C' ? (c.length >> 8) : c.decimals);
        out[at + 18] = static_cast<char>(c.nullable ? 0x02 : (c.type == '0' ? 0x05 : 0));
        pos += c.length;
    }
    out[32 + 32 * columns.size()] = 0x0D;
    for (const auto& r : records) {
        std::string rec(r.deleted ? "*" : " ");
        for (std::size_t i = 0; i < columnsIn.size(); ++i) {
            const auto& c = columns[i];
            const std::string v = i < r.values.size() ? r.values[i] : std::string();
            // Blanks in a binary column would read as a number (four of them as 0x20202020), so
            // short values get NULs there. A memo column is binary at width 4 and holds digits
            // otherwise.
            const bool binary = c.type == 'B' || c.type == 'Y' || c.type == 'I' || c.type == 'T' ||
                                (c.type == 'M' && c.length == 4) || c.type == 'G' || c.type == 'P';
            rec += Fit(v, c.length, binary ? '\0' : ' ');
        }
        if (nullColumn) {
            std::string bits(static_cast<std::size_t>(nullBytes), '\0');
            int bit = 0;
            // Bits are numbered among the nullable columns alone: with columns 0 and 2 nullable,
            // column 2 owns bit 1.
            for (std::size_t i = 0; i < columnsIn.size(); ++i) {
                if (!columnsIn[i].nullable) continue;
                for (int n : r.nullColumns)
                    if (n == static_cast<int>(i)) bits[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(1 << (bit % 8));
                ++bit;
            }
            rec += bits;
        }
        out += rec;
    }
    out.push_back(0x1A);
    return out;
}

std::string Text(const std::string& s, int width) { return Fit(s, width); }

// The width is a minimum: 12345 at width 4 still gives five characters, and WriteDbf then cuts the
// last digit.
std::string Num(double v, int width, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
    return buf;
}

std::string Date(int y, int m, int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

std::string Le32(std::int32_t v) {
    std::string s(4, '\0');
    Put32(s, 0, static_cast<std::uint32_t>(v));
    return s;
}

std::string Le64(std::int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// Copies the bytes in the machine's own order, unlike Le32 and Le64, which give little-endian
// bytes on any machine.
std::string Double(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

namespace {

std::string BlockColumn(std::uint32_t block, int width) {
    if (width == 4) return Le32(static_cast<std::int32_t>(block));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*u", width, block);
    return buf;
}

// A size that is already a multiple stays unchanged; 702 bytes grow to 1024 for blocks of 512.
void PadTo(std::string& s, std::size_t multiple) {
    if (s.size() % multiple) s.resize((s.size() / multiple + 1) * multiple, '\0');
}

}  // namespace

// Block 0 is the header, so the first text gets block 1. No length is stored; two 0x1A bytes end
// the text.
MemoFile WriteDbt3(const std::vector<std::string>& texts, int columnWidth) {
    MemoFile m;
    m.bytes.assign(512, '\0');
    for (const auto& t : texts) {
        const auto block = static_cast<std::uint32_t>(m.bytes.size() / 512);
        m.bytes += t;
        m.bytes += "\x1A\x1A";
        PadTo(m.bytes, 512);
        m.columns.push_back(BlockColumn(block, columnWidth));
    }
    // The next free block is known once the texts are laid out, so it is filled in last.
    Put32(m.bytes, 0, static_cast<std::uint32_t>(m.bytes.size() / 512));
    return m;
}

MemoFile WriteDbt4(const std::vector<std::string>& texts, int blockSize, int columnWidth) {
    MemoFile m;
    m.bytes.assign(static_cast<std::size_t>(blockSize), '\0');
    Put16(m.bytes, 20, static_cast<unsigned>(blockSize));
    for (const auto& t : texts) {
        const auto block = static_cast<std::uint32_t>(m.bytes.size() / static_cast<std::size_t>(blockSize));
        std::string head(8, '\0');
        head[0] = head[1] = static_cast<char>(0xFF);
        head[2] = 8;
        // This length counts the 8 bytes of the head: a text of 3 bytes stores 11, where WriteFpt
        // stores 3.
        Put32(head, 4, static_cast<std::uint32_t>(t.size() + 8));
        m.bytes += head + t;
        PadTo(m.bytes, static_cast<std::size_t>(blockSize));
        m.columns.push_back(BlockColumn(block, columnWidth));
    }
    Put32(m.bytes, 0, static_cast<std::uint32_t>(m.bytes.size() / static_cast<std::size_t>(blockSize)));
    return m;
}

MemoFile WriteFpt(const std::vector<std::string>& texts, int blockSize, int columnWidth) {
    MemoFile m;
    m.bytes.assign(512, '\0');
    m.bytes[6] = static_cast<char>((blockSize >> 8) & 0xFF);
    m.bytes[7] = static_cast<char>(blockSize & 0xFF);
    for (const auto& t : texts) {
        // Aligned before the text, since the 512-byte header need not end on a block boundary.
        // With blocks of 64 the first text is in block 8.
        PadTo(m.bytes, static_cast<std::size_t>(blockSize));
        const auto block = static_cast<std::uint32_t>(m.bytes.size() / static_cast<std::size_t>(blockSize));
        std::string head(8, '\0');
        PutBe32(head, 0, 1);
        PutBe32(head, 4, static_cast<std::uint32_t>(t.size()));
        m.bytes += head + t;
        m.columns.push_back(BlockColumn(block, columnWidth));
    }
    PadTo(m.bytes, static_cast<std::size_t>(blockSize));
    PutBe32(m.bytes, 0, static_cast<std::uint32_t>(m.bytes.size() / static_cast<std::size_t>(blockSize)));
    return m;
}

// Nothing beside the text tells its length; the column carries the length at byte 2 and the block
// number at byte 6, both binary.
MemoFile WriteSmt(const std::vector<std::string>& texts, int blockSize) {
    MemoFile m;
    m.bytes.assign(static_cast<std::size_t>(blockSize), '\0');
    Put16(m.bytes, 4, static_cast<unsigned>(blockSize));
    for (const auto& t : texts) {
        const auto block = static_cast<std::uint32_t>(m.bytes.size() / static_cast<std::size_t>(blockSize));
        m.bytes += t;
        PadTo(m.bytes, static_cast<std::size_t>(blockSize));
        std::string col(10, '\0');
        Put32(col, 2, static_cast<std::uint32_t>(t.size()));
        Put32(col, 6, block);
        m.columns.push_back(col);
    }
    return m;
}

MemoFile WriteDbv(const std::vector<std::string>& texts) {
    MemoFile m;
    m.bytes.assign(16, '\0');
    m.bytes[0] = static_cast<char>(0xDC);
    for (const auto& t : texts) {
        // A byte offset, not a block number, and it points at the six bytes before the text: a
        // first text of 15 bytes is at 16, the next at 37.
        const auto offset = static_cast<std::uint32_t>(m.bytes.size());
        m.bytes += std::string(6, '\0') + t;
        std::string col(10, '\0');
        Put32(col, 0, static_cast<std::uint32_t>(t.size()));
        Put32(col, 4, offset);
        col[9] = 3;
        m.columns.push_back(col);
    }
    return m;
}

namespace {

std::string Be32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
    return s;
}

}  // namespace

ContainerFiles WriteDbc(const std::vector<DbcObject>& objects, int blockSize) {
    const auto size = static_cast<std::size_t>(blockSize);
    std::string dct(512, '\0');
    dct[6] = static_cast<char>(blockSize >> 8);
    dct[7] = static_cast<char>(blockSize & 0xFF);
    std::vector<DbfRecord> recs;
    for (const auto& o : objects) {
        // An object without a path keeps block 0, which is the memo's header and so cannot be a
        // text block.
        std::uint32_t block = 0;
        if (!o.path.empty()) {
            if (dct.size() % size) dct.resize((dct.size() / size + 1) * size, '\0');
            block = static_cast<std::uint32_t>(dct.size() / size);
            // Eight head bytes and these 15 put the path at byte 23 of the block; the NUL ends it
            // and is counted in the length.
            std::string data = std::string(15, '\0') + o.path + std::string(1, '\0');
            dct += Be32(1) + Be32(static_cast<std::uint32_t>(data.size())) + data;
        }
        recs.push_back(
            {{Le32(o.id), Le32(o.parent), Text(o.type, 10), Text(o.name, 128), Le32(static_cast<std::int32_t>(block))},
             o.deleted});
    }
    // Unlike PadTo this also grows a size that is already a multiple: 512 becomes 576 with blocks
    // of 64.
    dct.resize((dct.size() / size + 1) * size, '\0');
    return {WriteDbf(0x30,
                     {{"OBJECTID", 'I', 4},
                      {"PARENTID", 'I', 4},
                      {"OBJECTTYPE", 'C', 10},
                      {"OBJECTNAME", 'C', 128},
                      {"PROPERTY", 'I', 4}},
                     recs),
            dct};
}

}  // namespace qvtest
