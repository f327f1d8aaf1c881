/*
 * Converts a report specification into a complete record stream by driving one RecordWriter from
 * header to end record. General settings and bands come first, then the fields with the text file
 * and related table records woven between them, then texts, sorting, grouping, page setup, fonts,
 * printer and query. A field's id is its position in the list, and totals, aliases, sorts and
 * groups name fields that are resolved to those ids. An unknown name throws, so no partial stream
 * is returned.
 */
#include "tools/reportlib/report_spec.h"

#include <algorithm>
#include <stdexcept>

namespace reportlib {

namespace {

// Unlisted letters get type 0, like character fields. Calculated adds 0x88, so a calculated number
// is 0x4 | 0x88 = 0x8C.
std::uint32_t TypeWord(char t, bool calculated) {
    std::uint32_t w = 0;
    switch (t) {
        case 'N': w = 0x4; break;
        case 'D': w = 0x200; break;
        case 'L': w = 0x100; break;
        case 'M': w = 0x2000; break;
        default: w = 0; break;
    }
    return calculated ? (w | 0x88) : w;
}

// Alignment in the format word: characters and logicals in bits 4-5, numbers 12-13, dates 8-9.
std::uint32_t FormatWord(char t, SpecAlign a) {
    // An alignment value of 2 becomes 0x2000 for a number, 0x200 for a date and 0x20 for the rest.
    switch (t) {
        case 'N': return std::uint32_t(a) << 12;
        case 'D': return std::uint32_t(a) << 8;
        default: return std::uint32_t(a) << 4;
    }
}

}  // namespace

// Ids count from 1, which leaves 0 free for "not found". With duplicate names the first one wins.
std::uint32_t FieldId(const ReportSpec& s, const std::string& name) {
    for (std::size_t i = 0; i < s.fields.size(); ++i)
        if (s.fields[i].name == name) return std::uint32_t(i + 1);
    return 0;
}

std::vector<std::uint8_t> WriteReportStream(const ReportSpec& s, bool compound) {
    RecordWriter w(compound);
    w.Header(s.revision, s.subRevision, s.year, s.month, s.day, s.hour, s.minute, s.second, s.headerText);
    if (!s.description.empty()) w.Description(s.description);
    if (!s.container.empty()) w.Record(0x8F, Payload().textz(s.container));
    if (!s.containerTable.empty()) w.Record(0x90, Payload().textz(s.containerTable));
    w.MasterTable(s.masterTable);
    if (!s.masterAlias.empty()) w.MasterAlias(s.masterAlias);
    if (!s.masterIndex.empty()) w.MasterIndex(s.orderLetter, s.masterIndex);
    // Keys are stored as bare bytes without terminator or count in both containers; an empty key
    // writes no record.
    auto bound = [&](std::uint16_t type, const std::string& key) {
        if (!key.empty()) w.Record(type, std::vector<std::uint8_t>(key.begin(), key.end()));
    };
    bound(0x18, s.lowKey);
    bound(0x19, s.highKey);
    if (s.lowRecno) w.Record(0x1C, Payload().u32(s.lowRecno));
    if (s.highRecno) w.Record(0x1D, Payload().u32(s.highRecno));
    // Old report options still carry copies and deleted-record handling; then the band options.
    {
        Payload p;
        // Two bits of the second byte are constant: deletedRecords 1 with blank lines kept gives
        // 0x01 | 0x50 | 0x80 = 0xD1.
        p.u8(std::uint8_t(s.copies))
            .u8((s.deletedRecords & 3) | 0x10 | 0x40 | (s.blankLinesKept ? 0x80 : 0))
            .u8(0)
            .u8(0);
        w.Record(0x11, p);
        w.Record(0x1F, Payload().u8(s.recordBandPrints ? 0x02 : 0));
    }
    if (s.bands.size() > 256) throw std::invalid_argument("more than 256 band lines");
    w.LineBands(s.bands);
    if (!s.lineFlags.empty()) w.LineFlags(s.lineFlags);
    int id = 0;
    // Looks at the specification, not at what has been written, so a total or alias may refer to a
    // field further down the list.
    auto idOf = [&](const std::string& name) {
        const std::uint32_t id = FieldId(s, name);
        if (id == 0) throw std::invalid_argument("unknown field " + name);
        return id;
    };
    // The text file's entries follow its record; the master's fields follow the record back.
    bool inTextFile = false;
    // Writes a record only when the side changes. For the fields master, entry, entry, master, one
    // 0x3B goes before the second and one 0x3C before the fourth.
    auto textFile = [&](bool entry) {
        if (entry == inTextFile || s.memoFile.empty()) return;
        if (entry) w.MemoFile(s.memoFile, s.memoSecond);
        else w.Record(0x3C, Payload());
        inTextFile = entry;
    };
    // Related tables are written before the first of their fields, each from its own record on.
    std::size_t relatedWritten = 0;
    // The position only moves forward, so each table is written once. It stops at the first higher
    // number, which means the related list must be in ascending order: with tables 1, 2 and 3, a
    // field of table 2 writes 1 and 2. A negative number writes all that remain.
    auto relatedUpTo = [&](int number) {
        while (relatedWritten < s.related.size() && (number < 0 || s.related[relatedWritten].number <= number)) {
            const SpecRelated& r = s.related[relatedWritten++];
            // The partial match record goes directly before its table's record. Zero is a value
            // that gets written; only a negative one leaves the record out.
            if (r.partialMatch >= 0) w.Record(0x47, Payload().u16(std::uint32_t(r.partialMatch)));
            w.RelatedTable(r.number, r.options, r.parent, TypeWord(r.linkType, false), r.linkField, r.path, r.index,
                           r.tag, r.alias);
        }
    };
    for (const auto& f : s.fields) {
        textFile(f.textEntry);
        if (f.table > 0) relatedUpTo(f.table);
        PlacementSpec p;
        p.line = std::uint8_t(f.line);
        p.left = f.left;
        p.width = f.units;
        p.style = f.style;
        p.font = f.font;
        p.colour = f.colour;
        if (!f.placed) p.kind = 0;
        DefinitionSpec d;
        // Must count in step with FieldId, so every field takes an id, including those not placed.
        d.id = ++id;
        d.typeWord = TypeWord(f.type, !f.expression.empty()) | f.extraType;
        d.width = f.width;
        d.decimals = std::uint8_t(f.decimals);
        d.format = FormatWord(f.type, f.align) | f.styleBits;
        // The order of these tests decides when several members are set: a total wins over an
        // alias, and an alias over an expression.
        if (!f.totalOf.empty()) {
            d.typeWord |= 0x80;
            d.flagByte = std::uint8_t(0x02 | (f.preProcessed ? 0x10 : 0));
            // The condition type 0x100 is the logical type of TypeWord; without a condition it is
            // 0.
            w.Total(p, d, idOf(f.totalOf), f.totalKind, f.resetLevel, f.accumulateLevel, f.condition.empty() ? 0 : 0x100,
                    f.condition, f.name, "");
        } else if (!f.aliasOf.empty()) {
            d.typeWord |= 0x02;
            w.AliasField(p, d, idOf(f.aliasOf));
        } else if (f.expression.empty()) {
            w.PlacedField(p, d, f.name);
        } else {
            w.CalcField(p, d, 0, f.name, "", f.expression);
        }
    }
    // Returns to the master if the last field was a text file entry, before the tables that no
    // field has called for are written.
    textFile(false);
    relatedUpTo(-1);
    // Without entries the loop never opened the text file, so it is named here and closed again at
    // once.
    const bool entries = std::any_of(s.fields.begin(), s.fields.end(), [](const SpecField& f) { return f.textEntry; });
    if (!s.memoFile.empty() && !entries) {
        w.MemoFile(s.memoFile, s.memoSecond);
        w.Record(0x3C, Payload());
    }
    for (const auto& t : s.texts) {
        PlacementSpec p;
        p.kind = 0;
        p.line = std::uint8_t(t.line);
        p.left = t.left;
        p.width = t.units;
        p.style = t.style;
        p.font = t.font;
        p.colour = t.colour;
        w.TextObject(p, std::uint8_t(std::uint8_t(t.align) << 4), t.text);
    }
    // At most eight levels are written, numbered from 0. Order 0 means descending and 1 ascending,
    // and a field without its own sortDescending element is ascending.
    for (std::size_t i = 0; i < s.sortFields.size() && i < 8; ++i)
        w.Sort(std::uint8_t(i), idOf(s.sortFields[i]), i < s.sortDescending.size() && s.sortDescending[i] ? 0 : 1);
    for (std::size_t i = 0; i < s.groupFields.size() && i < 8; ++i)
        w.Group(std::uint8_t(i), idOf(s.groupFields[i]), i < s.groupOptions.size() ? s.groupOptions[i] : 0);
    w.PageRange(1, 999999999);
    w.Paper(std::uint8_t(s.linesPerInch), std::uint16_t(s.paperLength));
    // The right margin goes before the left one.
    w.Margins(std::uint16_t(s.topMargin), std::uint16_t(s.bottomMargin), std::uint16_t(s.rightMargin),
              std::uint16_t(s.leftMargin), 10, std::uint16_t(s.paperWidth));
    // The number across is stored less one: 3 becomes 2, and 0 or 1 both become 0.
    w.RecordsAcross(std::uint8_t(std::clamp(s.recordsAcross - 1, 0, 255)), std::uint16_t(s.acrossWidth), 0xFFFF, 1,
                    s.summaryNewPage ? 1 : 0, 1);
    w.Copies(std::uint16_t(s.copies));
    w.PageOptions(std::uint8_t(s.landscape ? 0x04 : 0));
    w.PrintOptions(0, s.keepRecordTogether ? 1 : 0, 1, 0);
    w.MeasureSystem(1, 1);
    for (const auto& f : s.fonts) w.FontName(f);
    w.Printer(s.printerDevice, s.printerDriver, s.printerPort);
    if (!s.queryCode.empty()) {
        if (s.queryOldForm) w.QueryOldForm(s.queryCode);
        else w.Query(s.queryCode);
    }
    // Extra records are copied in just before the end record, which has to stay last.
    for (const auto& [type, payload] : s.rawRecords) w.Record(type, payload);
    w.End();
    return w.bytes();
}

}  // namespace reportlib
