// Record forms of every age: each case writes a few records and checks what the reader made
// of them.
#include <gtest/gtest.h>

#include <functional>

#include "qvwrun/report/repio.h"
#include "tools/reportlib/record_writer.h"
#include "tests/support/report_records.h"

using namespace qvreport;
using reportlib::Payload;
using reportlib::RecordWriter;

namespace {

// Outcome of one read. The messages live beside the definition because the reader writes to them
// through a pointer, and a failing status is explained by the first of them.
struct Result {
    int status;
    QvReportDefinition def;
    RecordingMessages messages;
};

// Wraps the body's records between a header of the given revision and an end record, then reads
// the bytes back at once. The header comes first because the revision decides how later records
// are laid out. The run values are taken by copy, so what the reader changes in them is not seen
// by the caller.
Result Read(bool compound, int revision, int sub, const std::function<void(RecordWriter&)>& body,
            RunValues run = {}) {
    RecordWriter w(compound);
    w.Header(std::uint8_t(revision), std::uint8_t(sub), 2000, 1, 1, 0, 0, 0, "");
    body(w);
    w.End();
    Result r;
    ReaderEnvironment env;
    env.messages = &r.messages;
    env.run = &run;
    CQvRepIO io;
    MemoryRecordInput in(w.bytes());
    r.status = io.ReadDefinition(in, compound, r.def, env);
    return r;
}

// Short field head: id, type word (2 or 4 bytes), flag, unused, format, line, column, style, width, decimals.
Payload Head(int h, std::uint16_t id, std::uint32_t type, std::uint16_t format, std::uint8_t line, std::uint8_t column,
             std::uint8_t style, std::uint8_t width) {
    Payload p;
    p.u16(id);
    // h is the offset just behind the type word: 2 bytes of id plus 2 of type give 4, plus 4 of
    // type give 6. The rest of the head is the same in both forms, 13 or 15 bytes in total.
    if (h == 4) p.u16(type); else p.u32(type);
    p.u8(0).u8(0).u16(format).u8(line).u8(column).u8(style).u8(width).u8(0);
    return p;
}

}  // namespace

// Reads a revision 6 library stream that mixes old field, total, text and box records, then checks
// positions, defaults and links. The order of the records matters: the alias and the total refer
// to field 1 by its id, and the extent and comment records apply to the object read before them.
TEST(RecordForms, OldFieldAndObjectRecords) {
    auto r = Read(false, 6, 0, [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        // 0x09 placed table field; style byte of an old report: 2 (old underline) becomes 4.
        Payload placed = Head(4, 1, FT_CHARACTER, 0x40, 1, 3, 0x02, 12);
        placed.raw("NAME");
        w.Record(0x09, placed);
        // 0x05 field object (an alias of field 1).
        Payload alias = Head(4, 2, FT_CHARACTER, 0, 2, 0, 0, 12);
        // The stored reference is id 1; the reader turns it into position 0 in the field list and
        // the alias takes over the name found there.
        alias.u16(1);
        w.Record(0x05, alias);
        // 0x06 calculated field, old form: table, name length, name, expression.
        Payload calc = Head(4, 3, FT_NUMERIC | 0x88, 0, 2, 20, 0, 8);
        // The count of 5 separates the name from the expression, which runs to the end of the
        // record. Its trailing blanks are trimmed, leaving AMOUNT*2.
        calc.u8(0).u8(5).raw("TOTAL").raw("AMOUNT*2   ");
        w.Record(0x06, calc);
        // 0x07 total, old form: counted field, kind, reset, name.
        Payload total = Head(4, 4, FT_NUMERIC, 0, 3, 0, 0, 8);
        total.u16(1).u8(0).u8(255).raw("CNT");
        w.Record(0x07, total);
        // 0x13 text object, 0x41 with a format byte.
        w.Record(0x13, Payload().u8(0).u8(5).u8(5).u8(0).raw("TITLE"));
        // Compared with 0x13 this record has one more byte before the text, the format; a 0x13
        // text gets format 16.
        w.Record(0x41, Payload().u8(0).u8(30).u8(4).u8(1).u8(0x30).raw("PAGE"));
        // 0x4E line or box, old form; 0xFFFF height means -1.
        w.Record(0x4E, Payload().u16(0x40).u16(10).u16(1).u8(0).u16(0xFFFF).u16(100).u16(3).u8(1).u8(0).u8(0).u8(0).u8(0).u8(2));
        // 0x57 extent and 0x63 comment of the current object (the line box is not one: the text stays current).
        w.Record(0x57, Payload().u16(100).u16(50).u16(9).u8(4));
        w.Record(0x63, Payload().textz("a note"));
    });
    // The first message is printed on failure; the check for an empty list guards the index.
    ASSERT_EQ(r.status, READ_OK) << (r.messages.items.empty() ? "" : r.messages.items[0].text);
    ASSERT_EQ(r.def.fields.size(), 4u);
    const QvField& name = r.def.fields[0];
    EXPECT_EQ(name.name, "NAME");
    EXPECT_EQ(name.place.style, 4);
    EXPECT_EQ(name.format, 0x140u);  // word-wrap alignment of a character field
    EXPECT_EQ(name.place.column, 3);
    EXPECT_EQ(name.place.left, 3 * 72);  // placed by column in old reports
    // One column is 72 units. The field covers columns 3 to 14, so it runs from 216 to 15 * 72 - 1
    // = 1079, the right edge being the last unit inside it.
    EXPECT_EQ(name.place.right, 15 * 72 - 1);
    const QvField& alias = r.def.fields[1];
    EXPECT_EQ(alias.role, FieldRole::Alias);
    EXPECT_EQ(alias.target, 0);
    EXPECT_EQ(alias.name, "NAME");
    EXPECT_EQ(r.def.fields[2].expression, "AMOUNT*2");
    EXPECT_EQ(r.def.fields[2].name, "TOTAL");
    const QvField& cnt = r.def.fields[3];
    EXPECT_EQ(cnt.role, FieldRole::Total);
    EXPECT_EQ(cnt.accumulateLevel, 252);  // totals of the old format count every record
    ASSERT_EQ(r.def.texts.size(), 2u);
    EXPECT_EQ(r.def.texts[0].text, "TITLE");
    EXPECT_EQ(r.def.texts[0].format, 16);
    EXPECT_EQ(r.def.texts[1].format, 0x30);
    // The extent record's 9 replaces the column 30 stored with the text, and the left edge follows
    // from it.
    EXPECT_EQ(r.def.texts[1].place.column, 9);
    EXPECT_EQ(r.def.texts[1].place.left, 9 * 72);
    EXPECT_EQ(r.def.texts[1].comment, "a note");
    ASSERT_EQ(r.def.lineBoxes.size(), 1u);
    EXPECT_EQ(r.def.lineBoxes[0].height, -1);
    // Left 10 and width 100 give a last unit of 10 + 100 - 1 = 109.
    EXPECT_EQ(r.def.lineBoxes[0].right, 109);
    EXPECT_EQ(r.def.lineBoxes[0].line, 2);
}

// Covers the heads with a 4-byte type word in a revision 3 stream, where one byte carries both
// font and style.
TEST(RecordForms, FourByteTypeWordHeadsAndFontInStyleByte) {
    auto r = Read(false, 3, 0, [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        // Revision below 4: bits 3-7 of the style byte hold font number + 1.
        Payload p = Head(6, 1, FT_DATE, 0, 0, 0, (3 << 3) | 0x01, 8);
        p.raw("BORN");
        w.Record(0x71, p);
        Payload t = Head(6, 2, FT_NUMERIC, 0, 0, 0, 0, 8);
        // After the head come the counted field's id, the kind 3, a zero and the level 1, then the
        // name up to the end of the record.
        t.u16(1).u8(3).u8(0).u8(1).raw("FIRST");
        w.Record(0x6E, t);
    });
    ASSERT_EQ(r.status, READ_OK);
    ASSERT_EQ(r.def.fields.size(), 2u);
    EXPECT_EQ(r.def.fields[0].place.font, 2);
    EXPECT_EQ(r.def.fields[0].place.style, 1);
    EXPECT_EQ(r.def.fields[0].typeWord & FT_VALUE_MASK, FT_DATE);
    EXPECT_EQ(r.def.fields[1].totalKind, 3);
    EXPECT_EQ(r.def.fields[1].accumulateLevel, 1);
}

TEST(RecordForms, LayoutRecords) {
    // One row of the table: the records to write and the check on what was read. The container
    // flag comes last with a default, so library rows can leave it out.
    struct Case {
        const char* name;
        int revision, sub;
        std::function<void(RecordWriter&)> body;
        std::function<void(const QvReportDefinition&)> check;
        bool compound = false;
    };
    std::vector<Case> cases = {
        {"page range 9999 means no end", 8, 0, [](RecordWriter& w) { w.Record(0x0D, Payload().u16(2).u16(9999)); },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.firstPage, 2);
             // The old 16-bit end page 9999 is widened to the value that stands for no end, the
             // same one a report without a page range gets.
             EXPECT_EQ(d.lastPage, 999999999);
         }},
        {"records across of 3 bytes", 8, 0, [](RecordWriter& w) { w.Record(0x30, Payload().u8(2).u16(400)); },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.page.recordsAcross, 2);
             // The short form stops after the count and the width, so the field, the repeat count
             // and the page columns keep their defaults; -1 means no field.
             EXPECT_EQ(d.recordCopiesField, -1);
             EXPECT_EQ(d.page.recordRepeatDefault, 1);
             EXPECT_EQ(d.page.pageColumns, 1);
         }},
        {"fixed height in old units", 8, 0, [](RecordWriter& w) { w.Record(0x43, Payload().u8(3).u8(2).u16(12)); },
         [](const QvReportDefinition& d) { EXPECT_EQ(d.lines[3].fixedHeight, 120); }},
        {"page options", 8, 0, [](RecordWriter& w) { w.Record(0x44, Payload().u8(0x0E)); },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.page.pitchMode, 2);
             EXPECT_EQ(d.page.landscape, 1);
             EXPECT_EQ(d.page.semicolonsPrint, 1);
         }},
        {"old page options", 8, 0, [](RecordWriter& w) { w.Record(0x20, Payload().u8(0x0E)); },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.page.pitchMode, 2);
             EXPECT_EQ(d.page.landscape, 1);
             // The byte is the same 0x0E as in record 0x44 above, yet the older record leaves this
             // setting at 0.
             EXPECT_EQ(d.page.semicolonsPrint, 0);
         }},
        {"collate copies from 8.1 on", 8, 1,
         [](RecordWriter& w) { w.Record(0x11, Payload().u8(2).u8(0x18).u8(0).u8(0)); },
         [](const QvReportDefinition& d) {
             // The option byte 0x18 turns on collating from sub-revision 1 onwards; the next case
             // feeds the same bytes with sub-revision 0 and expects 0.
             EXPECT_EQ(d.page.collateCopies, 1);
             EXPECT_EQ(d.page.copies, 2);
             EXPECT_EQ(d.page.recordBandPrints, 1);
         }},
        {"no collate copies in 8.0", 8, 0,
         [](RecordWriter& w) { w.Record(0x11, Payload().u8(2).u8(0x18).u8(0).u8(0)); },
         [](const QvReportDefinition& d) { EXPECT_EQ(d.page.collateCopies, 0); }},
        {"text export file at offset 2 in revision 7", 7, 1,
         [](RecordWriter& w) { w.Record(0x59, Payload().u8(0).u8(1).raw("OUT.TXT")); },
         [](const QvReportDefinition& d) { EXPECT_EQ(d.exports.textFile, "OUT.TXT"); }},
        {"text export file at offset 3 in revision 8", 8, 0,
         [](RecordWriter& w) { w.Record(0x59, Payload().u8(0).u8(1).u8(0).raw("OUT.TXT")); },
         [](const QvReportDefinition& d) { EXPECT_EQ(d.exports.textFile, "OUT.TXT"); }},
        {"measure codes of 2 bytes convert the page format", 8, 0,
         [](RecordWriter& w) {
             // The measure record follows the values it describes: the reader first stores 254 and
             // converts it when the codes arrive, so 254 tenths of a millimetre end as 100
             // hundredths of an inch.
             w.Record(0x45, Payload().u16(254).u16(254).u16(0).u16(0).u16(10));
             w.Record(0x27, Payload().u8(0).u8(9));
         },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.page.topMargin, 100);  // tenths of a millimetre to hundredths
             EXPECT_EQ(d.paperCode, 9);
         }},
        {"measure codes per value", 8, 0,
         [](RecordWriter& w) {
             // In the seven-byte form margins, columns and paper have their own codes, so one
             // record can mix lines, columns and a paper size. The 6 lines come to 6 / 6 = 1 inch,
             // and the 10 columns to 10 / 10 = 1 inch.
             w.Record(0x29, Payload().u16(6).u16(6).u16(10).u16(5).u16(10));
             w.Record(0x27, Payload().u8(3).u8(1).u8(1).u8(0).u8(0).u8(0).u8(0));
         },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.page.topMargin, 100);     // 6 lines
             EXPECT_EQ(d.page.margin1, 100);       // 10 columns at 10 per inch
             EXPECT_EQ(d.page.paperLength, 1100);  // Letter
             // The long form gives the paper code in its first byte, 3, while the two-byte form
             // above gives it in its second, 9.
             EXPECT_EQ(d.paperCode, 3);
         }},
        {"international settings, current form", 8, 0,
         [](RecordWriter& w) {
             testsupport::International(w, ',', '.', 1, "dd. MMMM yyyy", "dd.MM.yyyy", "vorm.", "nachmittags", '.', 7);
         },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.intl.decimalSep, ',');
             EXPECT_EQ(d.intl.shortDate, "dd.MM.yyyy");
             EXPECT_EQ(d.intl.pm, "nachmit");  // at most 7 characters
             EXPECT_EQ(d.intl.timeFlags, 7u);
         }},
        {"international settings, counted form", 8, 0,
         [](RecordWriter& w) {
             // The texts carry count bytes here. A count of 0 is a real empty text, so the morning
             // mark stays empty and the records that follow it are not shifted.
             w.Record(0x4F, Payload().u8(',').u8('.').u8(0).counted("d MMM yy").counted("d/M/yy").counted("").counted("pm").u8(':').u16(2));
         },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.intl.longDate, "d MMM yy");
             EXPECT_EQ(d.intl.am, "");
             EXPECT_EQ(d.intl.pm, "pm");
             EXPECT_EQ(d.intl.timeFlags, 2u);
         }},
        {"delimited export, library form", 8, 0,
         [](RecordWriter& w) { w.Record(0x78, Payload().u8(6).u8(1).u8(2).u8(3).counted(";").raw("OUT.CSV")); },
         [](const QvReportDefinition& d) {
             // In a library stream the delimiter has a count byte and the file name takes the rest
             // of the record; the compound form in the next case ends both with a zero byte.
             EXPECT_EQ(d.exports.delimitedText, ";");
             EXPECT_EQ(d.exports.delimitedFile, "OUT.CSV");
             EXPECT_EQ(d.exports.type, 6);
         }},
        {"delimited export, compound form", 8, 0,
         [](RecordWriter& w) { w.Record(0x78, Payload().u8(6).u8(1).u8(2).u8(3).textz(";").textz("OUT.CSV")); },
         [](const QvReportDefinition& d) { EXPECT_EQ(d.exports.delimitedFile, "OUT.CSV"); }, true},
        {"configured export definition", 8, 0,
         [](RecordWriter& w) { w.Record(0x67, Payload().u8(1).u8(0).textz("PDF").textz("pdfx").raw("xyz")); },
         [](const QvReportDefinition& d) {
             ASSERT_EQ(d.exports.definitions.size(), 1u);
             // Name and spec end with a zero byte each, and what remains, the three bytes xyz, is
             // kept as raw data.
             EXPECT_EQ(d.exports.definitions[0].spec, "pdfx");
             EXPECT_EQ(d.exports.definitions[0].data.size(), 3u);
             EXPECT_EQ(d.exports.type, 100);
         }},
        {"memo file, library form", 8, 0,
         [](RecordWriter& w) {
             w.MasterTable("M.DBF");
             w.Record(0x3B, Payload().counted("NOTES.TXT").raw("second"));
         },
         [](const QvReportDefinition& d) {
             EXPECT_EQ(d.sources.memoPath, "NOTES.TXT");
             EXPECT_EQ(d.sources.memoSecond, "second");
         }},
        {"related table, library form with 2-byte link type", 8, 0,
         [](RecordWriter& w) {
             w.MasterTable("M.DBF");
             // This record comes before the related table, and its 3 turns up as that table's
             // partialMatch.
             w.Record(0x47, Payload().u16(3));
             // The path and the index carry count bytes, and the alias is the remainder of the
             // record.
             w.Record(0x08, Payload().u8(1).u8(0x80).u8(0).u16(FT_NUMERIC).counted("CODE").counted("C.DBF").counted("C.NTX").raw("CODES"));
         },
         [](const QvReportDefinition& d) {
             ASSERT_EQ(d.sources.related.size(), 1u);
             const auto& t = d.sources.related[0];
             EXPECT_EQ(t.linkType, FT_NUMERIC);
             EXPECT_EQ(t.linkField, "CODE");
             EXPECT_EQ(t.path, "C.DBF");
             EXPECT_EQ(t.indexPath, "C.NTX");
             EXPECT_EQ(t.alias, "CODES");
             EXPECT_EQ(t.partialMatch, 3);
         }},
        {"query dropped unless the run uses the stored one", 8, 0,
         [](RecordWriter& w) {
             w.Query({9, 9});
         },
         [](const QvReportDefinition& d) { EXPECT_EQ(d.queryCode.size(), 2u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Read(c.compound, c.revision, c.sub, c.body);
        // A failed read stops the test at this row, since its check would otherwise run on a
        // cleared definition.
        ASSERT_EQ(r.status, READ_OK) << (r.messages.items.empty() ? "" : r.messages.items[0].text);
        c.check(r.def);
    }
    RunValues run;
    // The letter E makes the run ignore the stored query, and the same record leaves no code
    // behind.
    run.query = 'E';
    auto dropped = Read(false, 8, 0, [](RecordWriter& w) { w.Query({9, 9}); }, run);
    EXPECT_TRUE(dropped.def.queryCode.empty());
}
