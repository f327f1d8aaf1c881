#pragma once
// Writes report record streams: {u16 type, u16 length, payload} records, header first and end
// last, in the current record forms. Texts follow the container: NUL-terminated in compound
// report files, running to the end of the payload (or counted) in library entries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reportlib {

class Payload {
public:
    Payload& u8(std::uint32_t v) { b_.push_back(std::uint8_t(v)); return *this; }
    Payload& u16(std::uint32_t v) { u8(v); return u8(v >> 8); }
    Payload& u32(std::uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
    Payload& raw(std::string_view s) { b_.insert(b_.end(), s.begin(), s.end()); return *this; }
    Payload& textz(std::string_view s) { raw(s); return u8(0); }
    Payload& counted(std::string_view s) { u8(std::uint32_t(s.size())); return raw(s); }
    Payload& zeros(std::size_t n) { b_.insert(b_.end(), n, 0); return *this; }
    const std::vector<std::uint8_t>& bytes() const { return b_; }
    std::size_t size() const { return b_.size(); }

private:
    std::vector<std::uint8_t> b_;
};

struct PlacementSpec {
    std::int32_t kind = 0x80, size = 0, size2 = 0, left = 0, width = 0, column = 0;
    std::uint8_t font = 0, colour = 0, line = 0, textLength = 0, style = 0;
};

struct DefinitionSpec {
    std::int32_t id = 0;
    std::uint32_t typeWord = 0;  // value type and role bits
    bool hidden = false;         // stored with bit 15 set: left out of a field selection
    std::uint32_t linkFlags = 0, options = 0, format = 0, format2 = 0;
    std::int32_t width = 10;
    std::uint8_t flagByte = 0, decimals = 0;
};

class RecordWriter {
public:
    explicit RecordWriter(bool compound) : compound_(compound) {}
    bool compound() const { return compound_; }

    void Record(std::uint16_t type, const Payload& p);
    void Record(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    // A container text: NUL-terminated (compound) or up to the payload end (library).
    Payload& Text(Payload& p, std::string_view s) const { return compound_ ? p.textz(s) : p.raw(s); }

    void Header(std::uint8_t revision, std::uint8_t subRevision, std::uint16_t year, std::uint8_t month,
                std::uint8_t day, std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                std::string_view text);
    void Description(std::string_view text);  // 0x62
    void End();

    void MasterTable(std::string_view path);                    // 0x1E
    void MasterAlias(std::string_view alias);                   // 0x04
    void MasterIndex(char orderLetter, std::string_view path);  // 0x03
    void MemoFile(std::string_view path, std::string_view second);  // 0x3B
    void RelatedTable(std::uint8_t number, std::uint8_t options, std::uint8_t parent,
                      std::uint32_t linkType, std::string_view linkField, std::string_view path,
                      std::string_view index, std::string_view tag, std::string_view alias);  // 0x70
    void LineBands(const std::vector<std::uint8_t>& bands);     // 0x0A
    void LineFlags(const std::vector<std::uint8_t>& flags);     // 0x25
    void Sort(std::uint8_t level, std::uint32_t fieldId, std::uint8_t order);  // 0x85
    void Group(std::uint8_t level, std::uint32_t fieldId, std::uint8_t options);  // 0x84
    void PageRange(std::uint32_t first, std::uint32_t last);   // 0x3F
    void Margins(std::uint16_t top, std::uint16_t bottom, std::uint16_t m1, std::uint16_t m2,
                 std::uint16_t pitch, std::uint16_t paperWidth);  // 0x45
    void Paper(std::uint8_t linesPerInch, std::uint16_t paperLength);  // 0x28
    void RecordsAcross(std::uint8_t across, std::uint16_t width, std::uint16_t copiesField,
                       std::uint16_t repeat, std::uint8_t summaryNewPage, std::uint8_t pageColumns);  // 0x30
    void Copies(std::uint16_t copies);  // 0x31
    void PageOptions(std::uint8_t bits);  // 0x44
    void PrintOptions(std::uint8_t screenFonts, std::uint8_t keepTogether, std::uint8_t paperSource,
                      std::uint16_t slotHeight);  // 0x86
    void MeasureSystem(std::uint8_t system, std::uint32_t paperCode);  // 0x87
    void FontName(std::string_view name);  // 0x4C
    void Printer(std::string_view device, std::string_view driver, std::string_view port);  // 0x4B
    void Query(const std::vector<std::uint8_t>& code);  // 0x88
    // The form older reports keep (0x12): the same code with each field item's number cut to
    // 16 bits. The code is given in the current form.
    void QueryOldForm(const std::vector<std::uint8_t>& code);

    void PlacedField(const PlacementSpec& p, const DefinitionSpec& d, std::string_view name);  // 0x7A
    void CalcField(const PlacementSpec& p, const DefinitionSpec& d, std::uint8_t table,
                   std::string_view name, std::string_view comment, std::string_view expression);  // 0x7C
    void Total(const PlacementSpec& p, const DefinitionSpec& d, std::uint32_t countedId, std::uint8_t kind,
               std::uint8_t reset, std::uint8_t accumulate, std::uint32_t conditionType,
               std::string_view condition, std::string_view name, std::string_view comment);  // 0x7D
    void AliasField(const PlacementSpec& p, const DefinitionSpec& d, std::uint32_t targetId);  // 0x7B
    void TextObject(const PlacementSpec& p, std::uint8_t format, std::string_view text);       // 0x7E

    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    static Payload PlacementPart(const PlacementSpec& p);
    static Payload DefinitionPart(const DefinitionSpec& d);
    bool compound_;
    std::vector<std::uint8_t> out_;
};

}  // namespace reportlib
