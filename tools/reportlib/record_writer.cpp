/*
 * Turns typed calls into a growing byte stream of report records. Each method assembles a payload
 * and hands it to Record, which puts the type and length in front and appends the result, so the
 * order of calls is the order in the stream and the caller must begin with Header and finish with
 * End. The container flag given at construction changes only how some texts are delimited. Field
 * records share two fixed parts, placement and definition, followed by what is particular to the
 * record.
 */
#include "tools/reportlib/record_writer.h"

#include <algorithm>
#include <stdexcept>

namespace reportlib {

// Type and length are written low byte first: type 0x1E with three payload bytes starts 1E 00 03
// 00. The length has 16 bits, so a larger payload throws, and it does so before the first push,
// leaving the stream as it was.
void RecordWriter::Record(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    if (payload.size() > 0xFFFF) throw std::length_error("record payload above 65535 bytes");
    out_.push_back(std::uint8_t(type));
    out_.push_back(std::uint8_t(type >> 8));
    out_.push_back(std::uint8_t(payload.size()));
    out_.push_back(std::uint8_t(payload.size() >> 8));
    out_.insert(out_.end(), payload.begin(), payload.end());
}

void RecordWriter::Record(std::uint16_t type, const Payload& p) { Record(type, p.bytes()); }

// The text is NUL-terminated in both containers, so this does not go through Text; Description
// does the same.
void RecordWriter::Header(std::uint8_t revision, std::uint8_t sub, std::uint16_t year, std::uint8_t month,
                          std::uint8_t day, std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                          std::string_view text) {
    Payload p;
    p.u8(revision).u8(sub).u16(year).u8(month).u8(day).u8(hour).u8(minute).u8(second).textz(text);
    Record(0x01, p);
}

void RecordWriter::Description(std::string_view text) { Record(0x62, Payload().textz(text)); }
void RecordWriter::End() { Record(0x02, Payload()); }

void RecordWriter::MasterTable(std::string_view path) {
    Payload p;
    Record(0x1E, Text(p, path));
}
void RecordWriter::MasterAlias(std::string_view alias) {
    Payload p;
    Record(0x04, Text(p, alias));
}
void RecordWriter::MasterIndex(char letter, std::string_view path) {
    Payload p;
    p.u8(std::uint8_t(letter)).u16(0);
    Record(0x03, Text(p, path));
}
// Two texts in one payload need a boundary. For "A.T" and "B" the compound form is A.T 00 B 00,
// while the library form is 03 A.T B, where only the last text may run to the payload end. The
// count is a single byte, so a counted text must not exceed 255 characters.
void RecordWriter::MemoFile(std::string_view path, std::string_view second) {
    Payload p;
    if (compound_) p.textz(path).textz(second);
    else p.counted(path).raw(second);
    Record(0x3B, p);
}
// Seven fixed bytes come first, then five texts. In the library form the alias is last and
// therefore the only one without a count; a text added after it would need the alias to be counted
// too.
void RecordWriter::RelatedTable(std::uint8_t number, std::uint8_t options, std::uint8_t parent,
                                std::uint32_t linkType, std::string_view linkField, std::string_view path,
                                std::string_view index, std::string_view tag, std::string_view alias) {
    Payload p;
    p.u8(number).u8(options).u8(parent).u32(linkType);
    if (compound_) p.textz(linkField).textz(path).textz(index).textz(tag).textz(alias);
    else p.counted(linkField).counted(path).counted(index).counted(tag).raw(alias);
    Record(0x70, p);
}
void RecordWriter::LineBands(const std::vector<std::uint8_t>& bands) { Record(0x0A, bands); }
void RecordWriter::LineFlags(const std::vector<std::uint8_t>& flags) { Record(0x25, flags); }
void RecordWriter::Sort(std::uint8_t level, std::uint32_t id, std::uint8_t order) {
    Record(0x85, Payload().u8(level).u32(id).u8(order));
}
void RecordWriter::Group(std::uint8_t level, std::uint32_t id, std::uint8_t options) {
    Record(0x84, Payload().u8(level).u32(id).u8(options));
}
void RecordWriter::PageRange(std::uint32_t first, std::uint32_t last) { Record(0x3F, Payload().u32(first).u32(last)); }
void RecordWriter::Margins(std::uint16_t top, std::uint16_t bottom, std::uint16_t m1, std::uint16_t m2,
                           std::uint16_t pitch, std::uint16_t paperWidth) {
    Record(0x45, Payload().u16(top).u16(bottom).u16(m1).u16(m2).u16(pitch).u16(paperWidth));
}
void RecordWriter::Paper(std::uint8_t lpi, std::uint16_t length) { Record(0x28, Payload().u8(lpi).u16(length)); }
void RecordWriter::RecordsAcross(std::uint8_t across, std::uint16_t width, std::uint16_t copiesField,
                                 std::uint16_t repeat, std::uint8_t summaryNewPage, std::uint8_t pageColumns) {
    Record(0x30, Payload().u8(across).u16(width).u16(copiesField).u16(repeat).u8(summaryNewPage).u8(pageColumns));
}
void RecordWriter::Copies(std::uint16_t copies) { Record(0x31, Payload().u16(copies)); }
void RecordWriter::PageOptions(std::uint8_t bits) { Record(0x44, Payload().u8(bits)); }
// Three zero bytes separate the source from the slot height, which makes the payload 8 bytes long.
void RecordWriter::PrintOptions(std::uint8_t screenFonts, std::uint8_t keep, std::uint8_t source, std::uint16_t slot) {
    Record(0x86, Payload().u8(screenFonts).u8(keep).u8(source).zeros(3).u16(slot));
}
void RecordWriter::MeasureSystem(std::uint8_t system, std::uint32_t paper) { Record(0x87, Payload().u8(system).u32(paper)); }
void RecordWriter::FontName(std::string_view name) {
    Payload p;
    Record(0x4C, Text(p, name));
}
void RecordWriter::Printer(std::string_view device, std::string_view driver, std::string_view port) {
    Payload p;
    if (compound_) p.textz(device).textz(driver).textz(port);
    else p.counted(device).counted(driver).raw(port);
    Record(0x4B, p);
}
void RecordWriter::Query(const std::vector<std::uint8_t>& code) { Record(0x88, code); }

namespace {

// Bytes of the query item at `at` (a text item runs to its terminator).
std::size_t QueryItemBytes(const std::vector<std::uint8_t>& code, std::size_t at) {
    // Sizes include the code byte itself. A text item 26 41 42 00 gives 4, terminator included; if
    // the terminator is missing, the result points one byte past the end, and the caller has to
    // cut it back. Unlisted codes count as one byte.
    switch (code[at]) {
        case 0x20: return 5;
        case 0x22:
        case 0x26: {
            std::size_t end = at + 1;
            while (end < code.size() && code[end] != 0) ++end;
            return end + 1 - at;
        }
        case 0x23:
        case 0x31: return 9;
        case 0x24: return 5;
        case 0x25: return 2;
        case 0x30: return 13;
        default: return 1;
    }
}

}  // namespace

// Walks the code item by item instead of searching for 0x20, since that byte may also occur inside
// a text or a number and must then be copied unchanged.
void RecordWriter::QueryOldForm(const std::vector<std::uint8_t>& code) {
    std::vector<std::uint8_t> old;
    for (std::size_t at = 0; at < code.size();) {
        // Keeps a cut-off last item within the code. The size is at least 1, so the loop advances
        // on every pass.
        const std::size_t n = std::min(QueryItemBytes(code, at), code.size() - at);
        // Drops the upper two bytes of the field number: 20 34 12 00 00 becomes 20 34 12. An
        // incomplete field item at the end is copied as it stands.
        if (code[at] == 0x20 && n == 5) {
            old.insert(old.end(), {0x20, code[at + 1], code[at + 2]});
        } else {
            old.insert(old.end(), code.begin() + std::ptrdiff_t(at), code.begin() + std::ptrdiff_t(at + n));
        }
        at += n;
    }
    Record(0x12, old);
}

// The leading 31 is the size of this part including the number itself: 2 + 6 * 4 + 5 bytes. Adding
// or removing a member means changing it as well.
Payload RecordWriter::PlacementPart(const PlacementSpec& s) {
    Payload p;
    p.u16(31).u32(std::uint32_t(s.kind)).u32(std::uint32_t(s.size)).u32(std::uint32_t(s.size2));
    p.u32(std::uint32_t(s.left)).u32(std::uint32_t(s.width)).u32(std::uint32_t(s.column));
    p.u8(s.font).u8(s.colour).u8(s.line).u8(s.textLength).u8(s.style);
    return p;
}

// As in the placement part, the first number is the part's own size: 2 + 7 * 4 + 2 = 32 bytes.
Payload RecordWriter::DefinitionPart(const DefinitionSpec& d) {
    Payload p;
    // Bit 15 comes from the hidden flag alone; one already set in the type word is cleared, so
    // 0x8004 with hidden false is stored as 0x4.
    p.u16(32).u32(std::uint32_t(d.id)).u32((d.typeWord & ~0x8000u) | (d.hidden ? 0x8000u : 0u)).u32(d.linkFlags).u32(d.options);
    p.u32(d.format).u32(d.format2).u32(std::uint32_t(d.width)).u8(d.flagByte).u8(d.decimals);
    return p;
}

namespace {
Payload Join(const Payload& a, const Payload& b) {
    Payload p;
    for (auto x : a.bytes()) p.u8(x);
    for (auto x : b.bytes()) p.u8(x);
    return p;
}
}  // namespace

// The name is NUL-terminated whatever the container, as are the texts of the other field and text
// object records.
void RecordWriter::PlacedField(const PlacementSpec& pl, const DefinitionSpec& d, std::string_view name) {
    Payload p = Join(PlacementPart(pl), DefinitionPart(d));
    Record(0x7A, p.textz(name));
}

void RecordWriter::CalcField(const PlacementSpec& pl, const DefinitionSpec& d, std::uint8_t table,
                             std::string_view name, std::string_view comment, std::string_view expr) {
    Payload p = Join(PlacementPart(pl), DefinitionPart(d));
    Record(0x7C, p.u8(table).textz(name).textz(comment).textz(expr));
}

// The fixed-size values all precede the three texts, so their offsets do not depend on text
// lengths.
void RecordWriter::Total(const PlacementSpec& pl, const DefinitionSpec& d, std::uint32_t counted,
                         std::uint8_t kind, std::uint8_t reset, std::uint8_t accumulate, std::uint32_t condType,
                         std::string_view condition, std::string_view name, std::string_view comment) {
    Payload p = Join(PlacementPart(pl), DefinitionPart(d));
    p.u32(counted).u8(kind).u8(reset).u8(accumulate).u32(condType).textz(condition).textz(name).textz(comment);
    Record(0x7D, p);
}

void RecordWriter::AliasField(const PlacementSpec& pl, const DefinitionSpec& d, std::uint32_t target) {
    Payload p = Join(PlacementPart(pl), DefinitionPart(d));
    Record(0x7B, p.u32(target));
}

// Works on a copy of the placement so that the length byte is taken from the text itself and a
// value set by the caller is ignored. No definition part follows, because a text object has no
// field id.
void RecordWriter::TextObject(const PlacementSpec& pl, std::uint8_t format, std::string_view text) {
    PlacementSpec s = pl;
    s.textLength = std::uint8_t(text.size());
    Payload p = PlacementPart(s);
    Record(0x7E, p.u8(format).textz(text));
}

}  // namespace reportlib
