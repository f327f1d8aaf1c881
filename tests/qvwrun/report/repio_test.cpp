// The report reader over streams written by the record writer, from library entries and from
// compound report files, and over damaged streams.
#include <gtest/gtest.h>

#include "qvwrun/platform/compound/compound_file.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/repio.h"
#include "tools/reportlib/compound_writer.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/record_writer.h"
#include "tests/qvwrun/report/page_text_output.h"
#include "tests/support/report_records.h"
#include "tests/support/tempdir.h"

using namespace qvreport;
using reportlib::DefinitionSpec;
using reportlib::Payload;
using reportlib::PlacementSpec;
using reportlib::RecordWriter;

namespace {

// Builds a placement from its left edge and width. The reader turns these into an inclusive right
// edge, so left 0 and width 5760 come back as right 5759.
PlacementSpec At(std::uint8_t line, std::int32_t left, std::int32_t width) {
    PlacementSpec p;
    p.line = line;
    p.left = left;
    p.width = width;
    return p;
}

// The id is what totals, sorts, groups and print conditions use to name a field in the stream.
// After reading they hold the field's position in the list instead.
DefinitionSpec Def(std::int32_t id, std::uint32_t type, std::int32_t width, std::uint8_t decimals = 0) {
    DefinitionSpec d;
    d.id = id;
    d.typeWord = type;
    d.width = width;
    d.decimals = decimals;
    return d;
}

// A report of the shape the main program prints: one master table of text lines, a page
// header, the record line with its field, totals in the summary.
void WriteSampleReport(RecordWriter& w) {
    w.Header(8, 1, 1998, 3, 3, 7, 5, 9, "sample");
    w.Description("Event print");
    w.MasterTable("C:\\ZEPHOR\\DBF\\PRNTFILE.DBF");
    w.MasterAlias("PRNTFILE");
    // The four bands take line indices 0 to 3, and the line numbers in the records below refer to
    // this order.
    w.LineBands({BAND_PAGE_HEADER, BAND_RECORD, BAND_SUMMARY, BAND_PAGE_FOOTER});
    w.LineFlags({0, 0, LINE_PAGE_BREAK, 0});
    testsupport::FixedHeight(w, 0, 1, 360);
    // Ids 11, 12 and 13 are read into positions 0, 1 and 2, which is what ExpectSample looks for
    // in references.
    w.PlacedField(At(1, 0, 5760), Def(11, FT_CHARACTER, 80), "TEXTFLD");
    w.CalcField(At(3, 0, 720), Def(12, FT_NUMERIC | FT_CALCULATED, 5), 0, "LINES", "line count", "RECNO()");
    // Counts field 11 under a condition. The field must already have been written, because a total
    // whose field cannot be found is dropped.
    w.Total(At(2, 720, 720), Def(13, FT_NUMERIC, 6), 11, 0, 255, 255, 0x100, "LEN(TEXTFLD)>0", "NLINES", "");
    PlacementSpec title = At(0, 0, 2000);
    title.kind = 0;
    title.style = 1;
    w.TextObject(title, 16, "Transport event report");
    testsupport::LineBox(w, 0, 0, 0, 0, 10, 5760, 0x0101, 0);
    w.Sort(0, 11, 1);
    w.Group(0, 11, GROUP_OPT_NEW_PAGE);
    testsupport::PrintWhen(w, 2, 12);
    w.PageRange(1, 999999999);
    w.Margins(50, 50, 25, 25, 10, 850);
    w.Paper(6, 1100);
    // 0xFFFF stands for no field and is read as -1.
    w.RecordsAcross(0, 300, 0xFFFF, 1, 0, 1);
    w.Copies(2);
    w.PageOptions(0x0E);
    w.PrintOptions(0, 1, 3, 0);
    w.FontName("Courier New");
    w.FontName("Arial");
    w.Printer("PDF", "qvpd", "FILE:");
    testsupport::International(w, '.', ',', 0, "MMMM d, yyyy", "MM/dd/yyyy", "AM", "PM", ':', 0x2);
    testsupport::LogicalTexts(w, "Yes", "No");
    w.Query({1, 2, 3, 4});
    w.End();
}

// Bundles what one read needs. env points at this object's own messages and run values, so a copy
// of a Reader would still report into the original; the tests therefore construct a Reader in
// place and change env or run before calling Read.
struct Reader {
    RecordingMessages messages;
    RunValues run;
    ReaderEnvironment env;
    CQvRepIO io;
    QvReportDefinition def;
    Reader() {
        env.messages = &messages;
        env.run = &run;
    }
    // The input needs to live just as long as the call, because the definition is read completely
    // before it returns.
    int Read(const std::vector<std::uint8_t>& bytes, bool compound) {
        MemoryRecordInput in(bytes);
        return io.ReadDefinition(in, compound, def, env);
    }
    // Looks for the message number and not the text, so a case can name its message without
    // repeating the wording.
    bool Said(int id) const {
        for (const auto& m : messages.items)
            if (m.id == id) return true;
        return false;
    }
};

// The expectations for WriteSampleReport, used for both containers: the same report must give the
// same definition whichever way it was stored.
void ExpectSample(const QvReportDefinition& d) {
    EXPECT_EQ(d.header.revision, 8);
    EXPECT_EQ(d.header.subRevision, 1);
    EXPECT_EQ(d.header.year, 1998);
    EXPECT_EQ(d.header.text, "sample");
    EXPECT_EQ(d.description, "Event print");
    EXPECT_EQ(d.sources.masterPath, "C:\\ZEPHOR\\DBF\\PRNTFILE.DBF");
    EXPECT_EQ(d.sources.masterAlias, "PRNTFILE");
    EXPECT_EQ(d.lines[0].band, BAND_PAGE_HEADER);
    EXPECT_EQ(d.lines[1].band, BAND_RECORD);
    EXPECT_EQ(d.lines[2].flags, LINE_PAGE_BREAK);
    // The entry behind the last used line holds BAND_END, which closes the table; lastLineIndex is
    // 3, the last of the four lines.
    EXPECT_EQ(d.lines[4].band, BAND_END);
    EXPECT_EQ(d.lastLineIndex, 3);
    EXPECT_EQ(d.lines[0].fixedHeightUnit, 1);
    EXPECT_EQ(d.lines[0].fixedHeight, 360);
    ASSERT_EQ(d.fields.size(), 3u);
    const QvField& text = d.fields[0];
    EXPECT_EQ(text.role, FieldRole::Database);
    EXPECT_EQ(text.name, "TEXTFLD");
    EXPECT_EQ(text.width, 80);
    EXPECT_EQ(text.place.line, 1);
    EXPECT_EQ(text.place.right, 5759);
    const QvField& calc = d.fields[1];
    EXPECT_EQ(calc.role, FieldRole::Calculated);
    EXPECT_EQ(calc.expression, "RECNO()");
    EXPECT_EQ(calc.comment, "line count");
    EXPECT_EQ(calc.typeWord & (FT_VALUE_MASK | FT_CALCULATED), FT_NUMERIC | FT_CALCULATED);
    const QvField& total = d.fields[2];
    EXPECT_EQ(total.role, FieldRole::Total);
    EXPECT_EQ(total.name, "NLINES");
    EXPECT_EQ(total.target, 0);  // position of TEXTFLD
    EXPECT_EQ(total.condition, "LEN(TEXTFLD)>0");
    EXPECT_EQ(total.conditionType, 0x100u);
    EXPECT_EQ(total.table, 0);
    EXPECT_EQ(d.sortFields[0], 0);
    // Unused sort levels hold -1, because 0 is a valid field position.
    EXPECT_EQ(d.sortFields[1], -1);
    EXPECT_EQ(d.sortOrder[0], 1);
    EXPECT_EQ(d.groups[0].field, 0);
    EXPECT_EQ(d.groups[0].options, GROUP_OPT_NEW_PAGE);
    // Id 12 in the stream, position 1 here.
    EXPECT_EQ(d.lines[2].printWhen, 1);
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].text, "Transport event report");
    EXPECT_EQ(d.texts[0].place.style, 1);
    ASSERT_EQ(d.lineBoxes.size(), 1u);
    EXPECT_EQ(d.lineBoxes[0].right, 5759);
    EXPECT_EQ(d.lineBoxes[0].height, 10);
    EXPECT_EQ(d.page.topMargin, 50);
    EXPECT_EQ(d.page.paperWidth, 850);
    EXPECT_EQ(d.page.paperLength, 1100);
    EXPECT_EQ(d.page.linesPerInch, 6);
    EXPECT_EQ(d.page.copies, 2);
    EXPECT_EQ(d.page.pitchMode, 2);
    EXPECT_EQ(d.page.landscape, 1);
    EXPECT_EQ(d.page.semicolonsPrint, 1);
    EXPECT_EQ(d.page.paperSource, 3);
    EXPECT_EQ(d.page.acrossWidth, 300);
    EXPECT_EQ(d.recordCopiesField, -1);
    EXPECT_EQ(d.firstPage, 1);
    EXPECT_EQ(d.lastPage, 999999999);
    EXPECT_EQ(d.printerDevice, "PDF");
    EXPECT_EQ(d.printerDriver, "qvpd");
    EXPECT_EQ(d.printerPort, "FILE:");
    EXPECT_EQ(d.fontNames, (std::vector<std::string>{"Courier New", "Arial"}));
    EXPECT_EQ(d.intl.longDate, "MMMM d, yyyy");
    EXPECT_EQ(d.intl.am, "AM");
    EXPECT_EQ(d.intl.timeFlags, 2u);
    EXPECT_EQ(d.logicalTrue, "Yes");
    EXPECT_EQ(d.logicalFalse, "No");
    EXPECT_EQ(d.queryCode, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// Surrounds the given records with a header and an end record and returns the raw bytes, so that a
// test can damage them before reading.
std::vector<std::uint8_t> Stream(bool compound, const std::function<void(RecordWriter&)>& body, int revision = 8) {
    RecordWriter w(compound);
    w.Header(std::uint8_t(revision), 1, 2024, 1, 2, 3, 4, 5, "");
    body(w);
    w.End();
    return w.bytes();
}

}  // namespace

TEST(ReportReader, LibraryEntryRoundTrip) {
    testsupport::TempDir dir;
    RecordWriter w(false);
    WriteSampleReport(w);
    reportlib::LibraryWriter lw;
    // A second entry stands before the wanted one, so the report has to be found by name and not
    // by being first.
    lw.Add("OTHER", Stream(false, [](RecordWriter&) {}));
    lw.Add("EVENT", w.bytes());
    ASSERT_TRUE(lw.WriteFile(dir / "ZEPHOR.RP5"));
    CQvLibrary lib;
    RecordingMessages messages;
    ReaderEnvironment env;
    env.messages = &messages;
    OpenedReport rep;
    // The name is given in lower case and still finds the entry; reportName then holds the
    // spelling of the library.
    ASSERT_EQ(ReadReport((dir / "ZEPHOR.RP5").string(), "event", lib, rep, env), 1) << messages.items.size();
    EXPECT_TRUE(rep.fromLibrary);
    EXPECT_EQ(rep.reportName, "EVENT");
    ExpectSample(rep.def);
    EXPECT_TRUE(messages.items.empty());
}

TEST(ReportReader, CompoundFileRoundTripWithSummary) {
    testsupport::TempDir dir;
    RecordWriter w(true);
    WriteSampleReport(w);
    reportlib::SummaryTexts sum;
    sum.title = "Event report";
    sum.author = "ZEPHOR";
    // The revision is stored as text and comes back as the number 12.
    sum.revision = "12";
    // Named like a library: the file itself says it is a compound file.
    ASSERT_TRUE(reportlib::WriteCompoundFile(dir / "EVENT.RP5",
                                             {{"Contents", w.bytes()},
                                              {qvcompound::SummaryStreamName(), reportlib::BuildSummaryInformation(sum)}}));
    CQvLibrary lib;
    RecordingMessages messages;
    ReaderEnvironment env;
    env.messages = &messages;
    OpenedReport rep;
    ASSERT_EQ(ReadReport((dir / "EVENT.RP5").string(), "", lib, rep, env), 1);
    EXPECT_FALSE(rep.fromLibrary);
    ExpectSample(rep.def);
    EXPECT_EQ(rep.summary.title, "Event report");
    EXPECT_EQ(rep.summary.author, "ZEPHOR");
    EXPECT_EQ(rep.summary.revision, 12);
}

// A summary whose class id is all zero is passed over, while the report itself is still read.
TEST(ReportReader, SummaryWithZeroClassIdIsIgnored) {
    testsupport::TempDir dir;
    auto summary = reportlib::BuildSummaryInformation({"Title", "", "", "", ""});
    // The class id of a property set header takes the 16 bytes from offset 8 to 23. The title
    // behind it is left intact, so the default title in the result can only come from the summary
    // being ignored.
    std::fill(summary.begin() + 8, summary.begin() + 24, 0);
    reportlib::WriteCompoundFile(dir / "R.DAV", {{"Contents", Stream(true, [](RecordWriter&) {})},
                                                 {qvcompound::SummaryStreamName(), summary}});
    CQvLibrary lib;
    OpenedReport rep;
    // The environment is empty here, without a message sink or run values, and the read must still
    // succeed.
    ASSERT_EQ(ReadReport((dir / "R.DAV").string(), "", lib, rep, {}), 1);
    EXPECT_EQ(rep.summary.title, "Untitled");
}

TEST(ReportReader, Bit14IsClearedOnlyInCompoundStreams) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        Payload p;
        p.u8('C').u16(0);
        w.Text(p, "M.NTX");
        // 0x4003 without bit 14 (0x4000) is 3, the master index record. In a library stream the
        // bit stays, the type is unknown, and the record is skipped without an error.
        w.Record(0x4003, p);
    };
    Reader compound;
    ASSERT_EQ(compound.Read(Stream(true, body), true), READ_OK);
    EXPECT_EQ(compound.def.sources.indexPath, "M.NTX");
    Reader library;
    ASSERT_EQ(library.Read(Stream(false, body), false), READ_OK);
    EXPECT_EQ(library.def.sources.indexPath, "");
}

// A type with bit 15 set is read as its base type where the format allows the variant, and
// skipped elsewhere: a variant total counts, a variant copies record and a variant related table
// with a tag change nothing.
TEST(ReportReader, VariantTypesAreReadAsTheirBaseTypesWhereAllowed) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        w.PlacedField(At(0, 0, 100), Def(1, FT_NUMERIC, 5), "AMOUNT");
        Payload total;
        // The total has the short head with a 2-byte type word: id 7, numeric, width 8. Behind it
        // come the counted field's id 1, the kind and two level bytes, then the name.
        total.u16(7).u16(std::uint16_t(FT_NUMERIC)).u8(0).u8(0).u16(0).u8(1).u8(0).u8(0).u8(8).u8(0);
        total.u16(1).u8(1).u8(255).u8(255).raw("SUM1");
        // 0x803D is 0x3D with bit 15 set, and for this type the variant is accepted.
        w.Record(0x803D, total);
        w.Copies(3);
        // The variant would set 9 copies if it were read; the 3 from the plain record before it
        // must remain.
        w.Record(0x8031, Payload().u16(9));
        Payload related;
        related.u8(1).u8(0).u8(0).u16(0).u8(0).u8(5).raw("R.DBF").u8(0).u8(0).raw("R");
        w.Record(0x802E, related);
    };
    Reader r;
    ASSERT_EQ(r.Read(Stream(false, body), false), READ_OK);
    ASSERT_EQ(r.def.fields.size(), 2u);
    EXPECT_EQ(r.def.fields[1].name, "SUM1");
    EXPECT_EQ(r.def.fields[1].role, FieldRole::Total);
    EXPECT_EQ(r.def.page.copies, 3);
    EXPECT_TRUE(r.def.sources.related.empty());

    // Asks the type table directly, without a stream. The group None is returned for known records
    // such as the header as well as for the unknown 0x1234, so it does not by itself mean that a
    // type is unknown.
    struct Case {
        std::uint16_t type;
        RecordGroup group;
        bool selfReading;
    };
    const Case cases[] = {
        {REPREC_HEADER, RecordGroup::None, false},      {REPREC_DESCRIPTION, RecordGroup::None, false},
        {0x807C, RecordGroup::CalcField, false},        {0x8009, RecordGroup::None, false},
        {0x8008, RecordGroup::Relation, false},         {0x8070, RecordGroup::None, false},
        {REPREC_CHART, RecordGroup::Chart, true},       {REPREC_QUERY_OLD, RecordGroup::Query, true},
        {REPREC_SCOPE_HIGH, RecordGroup::Scope, false}, {REPREC_HTML_OPTIONS, RecordGroup::Output, true},
        {REPREC_FONT_FILE, RecordGroup::Source, false}, {0x1234, RecordGroup::None, false},
    };
    for (const Case& c : cases) {
        // Types are printed in hex on failure, the way they are written in the table.
        EXPECT_EQ(RecordTypeOf(c.type).group, c.group) << std::hex << c.type;
        EXPECT_EQ(RecordTypeOf(c.type).selfReading, c.selfReading) << std::hex << c.type;
    }
}

TEST(ReportReader, OldTotalTakesPendingConditionOnce) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        w.PlacedField(At(0, 0, 100), Def(1, FT_NUMERIC, 5), "AMOUNT");
        // Old streams store a condition in its own record ahead of the total it belongs to. The
        // reader holds it until a total arrives, trims the trailing blanks and then forgets it, so
        // that SUM2 has none.
        w.Record(0x5F, Payload().u16(0x100).u8(0).raw("AMOUNT>0   "));
        auto total = [&](const char* name) {
            Payload p;
            p.u16(7).u16(std::uint16_t(FT_NUMERIC)).u8(0).u8(0).u16(0).u8(1).u8(0).u8(0).u8(8).u8(0);
            p.u16(1).u8(1).u8(255).u8(255).raw(name);
            w.Record(0x3D, p);
        };
        total("SUM1");
        total("SUM2");
    };
    Reader r;
    ASSERT_EQ(r.Read(Stream(false, body), false), READ_OK);
    ASSERT_EQ(r.def.fields.size(), 3u);
    EXPECT_EQ(r.def.fields[1].name, "SUM1");
    EXPECT_TRUE(r.def.fields[1].hasCondition);
    EXPECT_EQ(r.def.fields[1].condition, "AMOUNT>0");
    EXPECT_FALSE(r.def.fields[2].hasCondition);
    EXPECT_EQ(r.def.fields[1].totalKind, 1);
    // The stored id 1 has become position 0.
    EXPECT_EQ(r.def.fields[1].target, 0);
}

TEST(ReportReader, TotalOfMissingFieldIsDroppedWithWarning) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        // No field has id 77. The total is left out with a warning, and the read itself goes on
        // and succeeds.
        w.Total(At(0, 0, 100), Def(5, FT_NUMERIC, 6), 77, 1, 255, 255, 0, "", "LOST", "");
    };
    Reader r;
    ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK);
    EXPECT_TRUE(r.def.fields.empty());
    ASSERT_EQ(r.messages.items.size(), 1u);
    EXPECT_TRUE(r.messages.items[0].warning);
    EXPECT_EQ(r.messages.items[0].text, "Total 'LOST' cannot be evaluated");
}

TEST(ReportReader, HardSpaceOfStoredTextsBecomesTheEngines) {
    auto body = [](RecordWriter& w) {
        PlacementSpec p = At(0, 0, 100);
        p.kind = 0;
        // The literal is split because a hex escape takes in as many hex digits as follow, and the
        // B would become part of it.
        w.TextObject(p, 16, "A\xB7" "B");
    };
    Reader r;
    // The stored hard space 0xB7 is replaced by the character the environment names, here a tilde.
    r.env.engineHardSpace = '~';
    ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK);
    EXPECT_EQ(r.def.texts.at(0).text, "A~B");
}

TEST(ReportReader, OldRevisionTextsAreConvertedFromOem) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        // 0x09 placed table field, short head, name in OEM: 0x81 is u-umlaut.
        Payload p;
        p.u16(3).u16(0).u8(0).u8(0).u16(0).u8(0).u8(2).u8(0).u8(10).u8(0).raw("M\x81LLER");
        w.Record(0x09, p);
    };
    Reader r;
    // Revision 6 marks the texts as OEM, so 0x81 in the name is converted to 0xFC, the same letter
    // in the Windows code page, and oemTexts records that this was done.
    ASSERT_EQ(r.Read(Stream(false, body, 6), false), READ_OK);
    ASSERT_EQ(r.def.fields.size(), 1u);
    EXPECT_EQ(r.def.fields[0].name, "M\xFCLLER");
    EXPECT_EQ(r.def.fields[0].place.column, 2);
    EXPECT_TRUE(r.def.oemTexts);
}

TEST(ReportReader, EntireFileScopeIgnoresStoredScope) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        w.MasterIndex('C', "M.NTX");
        // Records 0x18 and 0x19 hold the low and high keys of the scope as plain bytes without a
        // terminator.
        w.Record(0x18, Payload().raw("AAA"));
        w.Record(0x19, Payload().raw("ZZZ"));
    };
    Reader stored;
    ASSERT_EQ(stored.Read(Stream(true, body), true), READ_OK);
    EXPECT_TRUE(stored.def.sources.hasLowScope);
    EXPECT_EQ(stored.def.sources.highKey, (std::vector<std::uint8_t>{'Z', 'Z', 'Z'}));
    Reader entire;
    // The letter E asks for the entire file, so the stored keys are not taken over.
    entire.run.scope = 'E';
    ASSERT_EQ(entire.Read(Stream(true, body), true), READ_OK);
    EXPECT_FALSE(entire.def.sources.hasLowScope);
    // Another order letter makes a stored scope meaningless.
    Reader other;
    // The stored order is C. Keys made for that order do not fit N, so the reader drops the scope.
    other.run.orderLetter = 'N';
    ASSERT_EQ(other.Read(Stream(true, body), true), READ_OK);
    // The reader writes its decision back into the caller's run values, so run is both input and
    // output.
    EXPECT_EQ(other.run.scope, 'E');
    EXPECT_FALSE(other.def.sources.hasLowScope);
}

TEST(ReportReader, RunMasterTableReplacesTheStoredOne) {
    testsupport::TempDir dir;
    dir.write("PRNTFILE.DBF", "x");
    auto body = [](RecordWriter& w) { w.MasterTable("C:\\OLD\\PRNTFILE.DBF"); };
    Reader r;
    // A full path replaces the stored one completely.
    r.run.master = (dir / "PRNTFILE.DBF").string();
    ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK);
    EXPECT_EQ(r.def.sources.masterPath, r.run.master);
    Reader dirOnly;
    // A path that ends in a separator is a directory: the file name comes from the stored path,
    // PRNTFILE.DBF, and only its place changes.
    dirOnly.run.master = dir.path().string() + "/";
    ASSERT_EQ(dirOnly.Read(Stream(true, body), true), READ_OK);
    EXPECT_EQ(dirOnly.def.sources.masterPath, dir.path().string() + "/PRNTFILE.DBF");
}

// Damaged or refused streams: status and the message the user sees. The definition is always
// left cleared.
TEST(ReportReader, DamagedStreamsEndWithStatusAndMessage) {
    // One damaged stream with its expected status and message number. A 0 makes no claim about
    // messages: the loop skips the check in that case.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int status;
        int message;  // 0: none
    };
    auto raw = [](std::initializer_list<std::uint8_t> b) { return std::vector<std::uint8_t>(b); };
    std::vector<Case> cases;
    // A record is a 2-byte type, a 2-byte length, both low byte first, and the payload. This one
    // is type 0x1E with one byte, followed by the end record, type 2 with length 0.
    cases.push_back({"first record not a header", raw({0x1E, 0, 1, 0, 0, 2, 0, 0, 0}), READ_BAD_REVISION, 0});
    cases.push_back({"revision 9", raw({1, 0, 2, 0, 9, 0, 2, 0, 0, 0}), READ_BAD_REVISION, 0});
    {
        // The length bytes 0x21 and 0x03 give 3 * 256 + 33 = 801. Byte 4 is then set to the valid
        // revision 8, so that the length is the one thing wrong.
        std::vector<std::uint8_t> b = {1, 0, 0x21, 0x03};  // header of 801 bytes
        b.resize(4 + 801, 0);
        b[4] = 8;
        cases.push_back({"header of 801 bytes", b, READ_BAD_REVISION, 0});
    }
    // 800 bytes is the limit for a record of this kind, and 801 is the first length refused.
    cases.push_back({"record above 800 bytes",
                     Stream(true, [](RecordWriter& w) { w.Record(0x16, std::vector<std::uint8_t>(801, 'x')); }),
                     READ_REPORTED, 726});
    {
        auto b = Stream(true, [](RecordWriter& w) { w.MasterTable("M.DBF"); });
        // The last 4 bytes are the end record, so the stream now stops cleanly after the master
        // table but without its end mark.
        b.resize(b.size() - 4);
        cases.push_back({"no end record", b, READ_REPORTED, 726});
    }
    {
        auto b = Stream(true, [](RecordWriter& w) { w.MasterTable("M.DBF"); });
        // Takes away the 4-byte end record and 3 bytes of the master table's payload.
        b.resize(b.size() - 7);
        cases.push_back({"truncated payload", b, READ_REPORTED, 726});
    }
    // An index belongs to a master table, so one that arrives first ends the read.
    cases.push_back({"index before master", Stream(true, [](RecordWriter& w) { w.MasterIndex('C', "X.NTX"); }),
                     READ_BAD_REVISION, 0});
    cases.push_back({"report needs more than this runtime",
                     Stream(true, [](RecordWriter& w) { w.Record(0x61, Payload().u16(1)); }), READ_REPORTED, 4210});
    cases.push_back({"line/box record cut short",
                     Stream(true, [](RecordWriter& w) { w.Record(0x7F, Payload().u32(0).u32(0)); }),
                     READ_OBJECT_FAILED, 726});
    cases.push_back({"picture record cut short",
                     Stream(true, [](RecordWriter& w) { w.Record(0x80, Payload().u32(0)); }), READ_OBJECT_FAILED, 726});
    cases.push_back({"chart of format version 6",
                     Stream(true, [](RecordWriter& w) { w.Record(0x92, Payload().u32(6).zeros(60)); }),
                     READ_LIBRARY_ERROR, 0});
    cases.push_back({"chart record cut short",
                     Stream(true, [](RecordWriter& w) { w.Record(0x92, Payload().u32(1)); }), READ_LIBRARY_ERROR, 0});
    cases.push_back({"related table of an unknown parent",
                     Stream(true,
                            [](RecordWriter& w) {
                                // The related table names parent 7, but the master is the one
                                // table known at this point.
                                w.MasterTable("M.DBF");
                                w.RelatedTable(2, 0, 7, FT_CHARACTER, "CODE", "C.DBF", "C.NTX", "", "C");
                            }),
                     READ_REPORTED, 726});
    {
        // A self-reading record whose payload runs past the stream.
        auto b = Stream(true, [](RecordWriter& w) { w.Record(0x88, Payload().u8(1)); });
        // Counting from the end there are 4 bytes of end record, 1 of payload and 2 of length, so
        // this is the low length byte. The length changes from 1 to 255 while just 5 bytes follow.
        b[b.size() - 4 - 1 - 2] = 0xFF;
        cases.push_back({"query payload past the end", b, READ_LIBRARY_ERROR, 0});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        // The streams are read as compound ones, matching the flag they were written with.
        int status = r.Read(c.bytes, true);
        EXPECT_EQ(status, c.status);
        if (c.message) {
            EXPECT_TRUE(r.Said(c.message));
        }
        // Several cases fail after the master table was read, so these checks show that a failed
        // read also removes what it had already stored.
        EXPECT_TRUE(r.def.fields.empty());
        EXPECT_TRUE(r.def.sources.masterPath.empty());
        EXPECT_EQ(r.def.lines[0].band, BAND_END);
    }
}

// Answers from a fixed list of existing paths and records the paths it was asked about, in order,
// so that a test can check the search and not just its result.
class FakePictures : public PictureService {
public:
    std::vector<std::string> existing;
    int loadResult = 1;
    std::vector<std::string> asked;
    bool Exists(const std::string& p) override {
        asked.push_back(p);
        return std::find(existing.begin(), existing.end(), p) != existing.end();
    }
    int Load(QvPictureEntry&) override { return loadResult; }
};

TEST(ReportReader, PicturesAreSearchedAndAFailedLoadEndsTheRead) {
    auto body = [](RecordWriter& w) { testsupport::Picture(w, 10, 200, 100, 1, false, "C:\\PICS\\LOGO.BMP"); };
    {
        Reader r;
        FakePictures pics;
        pics.existing = {"/img/LOGO.BMP"};
        r.env.pictures = &pics;
        r.env.reportPath = "/reports/ZEPHOR.RP5";
        r.env.imageDir = "/img";
        ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK);
        // The search tries the file name beside the report, then the path as stored, then the
        // image directory. The match comes last here so that the whole order is visible.
        EXPECT_EQ(pics.asked, (std::vector<std::string>{"/reports/LOGO.BMP", "C:\\PICS\\LOGO.BMP", "/img/LOGO.BMP"}));
        ASSERT_EQ(r.def.pictures.size(), 1u);
        EXPECT_EQ(r.def.pictures[0].path, "/img/LOGO.BMP");
        // A picture's right edge is 10 + 200 = 210, without the minus one that fields and boxes
        // have.
        EXPECT_EQ(r.def.pictures[0].right, 210);
    }
    {
        Reader r;
        FakePictures pics;
        // A negative load result ends the whole read. The message names the bare file, without its
        // directory, and the picture is not kept.
        pics.loadResult = -1;
        r.env.pictures = &pics;
        EXPECT_EQ(r.Read(Stream(true, body), true), READ_OBJECT_FAILED);
        ASSERT_FALSE(r.messages.items.empty());
        EXPECT_EQ(r.messages.items[0].text, "Cannot open picture file\r\nLOGO.BMP");
        EXPECT_TRUE(r.def.pictures.empty());
    }
}

TEST(ReportReader, LibraryErrorsSurfaceAsMessage721) {
    testsupport::TempDir dir;
    reportlib::LibraryWriter lw({32, 5, 3});
    // Forty font names make the entry long enough to run over many slots, so a slot well behind
    // the first can be damaged.
    lw.Add("EVENT", Stream(false, [](RecordWriter& w) {
        for (int i = 0; i < 40; ++i) w.FontName("Font number " + std::to_string(i));
    }));
    auto bytes = lw.Build();
    // Cut the entry's chain in its middle.
    std::size_t at = lw.SlotOffset(lw.FirstSlot(0) + 5);
    bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
    dir.write("BAD.RP5", std::string(bytes.begin(), bytes.end()));
    CQvLibrary lib;
    RecordingMessages messages;
    ReaderEnvironment env;
    env.messages = &messages;
    OpenedReport rep;
    // The library's own code, 101, is carried into the text of message 721, and the caller gets
    // -1.
    EXPECT_EQ(ReadReport((dir / "BAD.RP5").string(), "EVENT", lib, rep, env), -1);
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].id, 721);
    EXPECT_EQ(messages.items[0].text, "Library error (101) reading report EVENT");

    messages.items.clear();
    // A name that is not in the library is reported by another message than a damaged entry,
    // although the return value is the same.
    EXPECT_EQ(ReadReport((dir / "BAD.RP5").string(), "NOSUCH", lib, rep, env), -1);
    EXPECT_EQ(messages.items.at(0).id, 1024);
    EXPECT_EQ(messages.items.at(0).text, "Library error (no such name) reading report 'NOSUCH'");
    messages.items.clear();
    EXPECT_EQ(ReadReport((dir / "MISSING.RP5").string(), "X", lib, rep, env), -1);
    // A missing file is named without its directory.
    EXPECT_EQ(messages.items.at(0).text, "Cannot open library file\r\nMISSING.RP5");
}

TEST(ReportReader, EntryInfoForThePicker) {
    testsupport::TempDir dir;
    reportlib::LibraryWriter lw;
    RecordWriter a(false);
    a.Header(8, 0, 1998, 3, 3, 7, 5, 9, "");
    a.Description("Prints one event");
    a.End();
    RecordWriter b(false);
    // This entry starts with a master table and has no header, so no saved time can be read from
    // it.
    b.MasterTable("X.DBF");
    b.End();
    lw.Add("EVENT", a.bytes());
    lw.Add("BROKEN", b.bytes());
    lw.WriteFile(dir / "Z.RP5");
    CQvLibrary lib;
    int error = -1;
    auto list = ListLibraryReports(lib, (dir / "Z.RP5").string(), error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(list.size(), 2u);
    // The info is optional and is checked before it is dereferenced.
    ASSERT_TRUE(list[0].info);
    EXPECT_EQ(FormatSavedTime(*list[0].info), "03/03/1998  07:05:09");
    EXPECT_EQ(list[0].info->text, "");
    EXPECT_EQ(list[0].description, "Prints one event");
    // An entry without a header is still listed. Year -1 marks it, and FormatSavedTime turns that
    // into an empty text, so one bad report does not hide the others.
    EXPECT_EQ(list[1].info->year, -1);
    EXPECT_EQ(FormatSavedTime(*list[1].info), "");
}

TEST(ReportReader, FileNamePredicates) {
    EXPECT_TRUE(IsTextFileName("run.txt"));
    // A leading @ rules the name out. The extension has to match in full, so a shorter .tx and a
    // longer .qvs2 are refused too.
    EXPECT_FALSE(IsTextFileName("@run.TXT"));
    EXPECT_FALSE(IsTextFileName("run.tx"));
    EXPECT_TRUE(IsScriptFileName("C:\\A\\report.qvs"));
    EXPECT_FALSE(IsScriptFileName("report.qvs2"));
}

namespace {
// Compiles "OK..." to the numeric type and everything else to a failure.
class FakeCompiler : public ExpressionCompiler {
public:
    std::string missingFunction;
    // The first three letters decide the result: NUM gives a numeric type, LOG a logical one.
    // Other texts return 7 and leave the type as it was; 0 means success.
    int Compile(const std::string& text, std::uint32_t& type) override {
        if (text.rfind("NUM", 0) == 0) {
            type = FT_NUMERIC;
            return 0;
        }
        if (text.rfind("LOG", 0) == 0) {
            type = FT_LOGICAL;
            return 0;
        }
        return 7;
    }
    std::string UncompiledUserFunction() override { return missingFunction; }
};
}  // namespace

// Stored expressions are compiled again while reading, and the resulting type is compared with
// what the record needs. A field that fails is dropped with a message and the read continues, but
// a user function that does not compile ends it.
TEST(ReportReader, FieldsThatNoLongerCompileAreDropped) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        w.PlacedField(At(0, 0, 100), Def(1, FT_NUMERIC, 5), "AMOUNT");
        w.CalcField(At(0, 0, 100), Def(2, FT_NUMERIC | 0x88, 5), 0, "GOOD", "", "NUM(1)");
        w.CalcField(At(0, 0, 100), Def(3, FT_NUMERIC | 0x88, 5), 0, "BROKEN", "", "BAD(");
        // This one compiles, but to a logical value while the field is stored as numeric, so it is
        // dropped like the one that fails.
        w.CalcField(At(0, 0, 100), Def(4, FT_NUMERIC | 0x88, 5), 0, "RETYPED", "", "LOG(1)");
        w.Total(At(0, 0, 100), Def(5, FT_NUMERIC, 6), 1, 1, 255, 255, FT_LOGICAL, "LOG(AMOUNT)", "KEPT", "");
        // A total's condition has to be logical; a numeric one costs the report the whole total,
        // not just its condition.
        w.Total(At(0, 0, 100), Def(6, FT_NUMERIC, 6), 1, 1, 255, 255, FT_LOGICAL, "NUM(AMOUNT)", "CONDBAD", "");
    };
    Reader r;
    FakeCompiler compiler;
    r.env.compiler = &compiler;
    ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK);
    std::vector<std::string> names;
    for (const auto& f : r.def.fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"AMOUNT", "GOOD", "KEPT"}));
    std::vector<std::string> texts;
    for (const auto& m : r.messages.items) texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Calculated field 'BROKEN' must be edited",
                                               "Calculated field 'RETYPED' must be edited",
                                               "Total condition for 'CONDBAD' must be edited"}));
    Reader missing;
    // The same compiler now also names a user function that failed. The records are the same as
    // before, so the different status comes from this alone.
    compiler.missingFunction = "TAXRATE";
    missing.env.compiler = &compiler;
    EXPECT_EQ(missing.Read(Stream(true, body), true), READ_REPORTED);
    EXPECT_EQ(missing.messages.items.back().text, "User function 'TAXRATE' must be edited");
}

TEST(ReportReader, HiddenFieldsAreLeftOutOfAFieldSelection) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        // This record switches the field selection on, and the reader then leaves hidden fields
        // out.
        w.Record(0x21, Payload().u8(1));
        auto head = [&](std::uint16_t id, bool hidden, const char* name) {
            Payload p;
            // Bit 0x8000 of the type word marks a field as hidden.
            p.u16(id).u32(FT_CHARACTER | (hidden ? 0x8000u : 0u)).u8(0).u8(0).u16(0).u8(0).u8(0).u8(0).u8(10).u8(0);
            p.raw(name);
            w.Record(0x71, p);
        };
        head(1, false, "SHOWN");
        head(2, true, "HIDDEN");
    };
    Reader r;
    ASSERT_EQ(r.Read(Stream(false, body), false), READ_OK);
    ASSERT_EQ(r.def.fields.size(), 1u);
    EXPECT_EQ(r.def.fields[0].name, "SHOWN");
    // A run with its own filter keeps every field.
    Reader all;
    // With its own filter the run may refer to a hidden field, and the same stream gives both
    // fields.
    all.run.hasFilter = true;
    ASSERT_EQ(all.Read(Stream(false, body), false), READ_OK);
    EXPECT_EQ(all.def.fields.size(), 2u);
}

#include "qvwrun/report/band.h"
#include "tools/reportlib/report_spec.h"

namespace {

reportlib::ReportSpec EventSpec() {
    reportlib::ReportSpec s;
    s.description = "One event";
    s.masterTable = "PRNTFILE.DBF";
    s.bands = {BAND_PAGE_HEADER, BAND_RECORD, BAND_PAGE_FOOTER};
    reportlib::SpecText title;
    title.text = "Transport event";
    title.units = 7200;
    title.align = reportlib::ALIGN_CENTER;
    title.style = 1;
    s.texts.push_back(title);
    reportlib::SpecField text;
    text.name = "TEXTFLD";
    text.width = 80;
    text.line = 1;
    text.units = 5760;
    s.fields.push_back(text);
    reportlib::SpecField page;
    page.name = "PAGE";
    page.type = 'N';
    page.width = 4;
    page.line = 2;
    page.left = 6480;
    page.align = reportlib::ALIGN_RIGHT;
    page.expression = "PAGENO()";
    s.fields.push_back(page);
    s.fonts = {"Courier New"};
    return s;
}

// Serves as both the record source and the value source of the band engine, which is why the tests
// pass the same object twice: the position moved by First and Next is the one Text reads from.
// Reading a text needs at least one row.
class Lines : public RecordSource, public ValueSource {
public:
    std::vector<std::string> rows;
    int at = 0;
    int First() override { at = 0; return rows.empty() ? SCAN_END_OF_DATA : SCAN_RECORD; }
    // The position is raised before the comparison, so at the end of the data it is one past the
    // last row.
    int Next() override { return ++at < int(rows.size()) ? SCAN_RECORD : SCAN_END_OF_DATA; }
    std::string Text(int field, bool previous) override {
        // Field 1 is the page number, and one page is enough for these rows.
        if (field == 1) return "1";
        // Bands printed after the last record can still ask for values, so the position is held at
        // the last row: with 3 rows and position 3 the index is 2.
        int r = std::min(at, int(rows.size()) - 1);
        return rows[std::size_t(r)];
    }
    bool Present(int, bool) override { return true; }
    std::string GroupKey(int) override { return {}; }
    double Number(int) override { return 0; }
};

}  // namespace

TEST(ReportWriter, SpecRoundTripsThroughLibraryReaderAndBandEngine) {
    testsupport::TempDir dir;
    reportlib::LibraryWriter lw;
    lw.Add("EVENT", reportlib::WriteReportStream(EventSpec(), false));
    ASSERT_TRUE(lw.WriteFile(dir / "ZEPHOR.RP5"));
    CQvLibrary lib;
    RecordingMessages messages;
    RunValues run;
    run.master = (dir / "PRNTFILE.DBF").string();
    // The run's master table needs a file to point to; its content does not matter, since no table
    // opener is set.
    dir.write("PRNTFILE.DBF", "stand-in");
    ReaderEnvironment env;
    env.messages = &messages;
    env.run = &run;
    OpenedReport rep;
    // Neither the extension nor the letter case of the report name is given as stored, and both
    // are still resolved.
    ASSERT_EQ(ReadReport((dir / "ZEPHOR").string(), "Event", lib, rep, env), 1);
    const auto& d = rep.def;
    EXPECT_EQ(d.description, "One event");
    EXPECT_EQ(d.sources.masterPath, run.master);
    EXPECT_EQ(d.page.recordBandPrints, 1);
    EXPECT_EQ(d.page.keepRecordTogether, 1);
    EXPECT_EQ(d.page.topMargin, 50);
    EXPECT_EQ(d.page.margin2, 50);
    EXPECT_EQ(d.page.paperWidth, 850);
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(d.fields[1].expression, "PAGENO()");
    EXPECT_EQ(d.fields[0].place.fontAtom, 1);
    EXPECT_EQ(d.fontNames.at(0), "Courier New");

    Lines data;
    data.rows = {"EVENT 1998-01", "  carrier: road", "  packages: 2"};
    reporttest::PageTextOutput out;
    // The engine gets its own copy, so rep.def, which d refers to, stays as it was read.
    QvReportDefinition def = rep.def;
    CQvBandEngine engine(def, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    // The title, three records and the page number make five lines, in the order of the bands.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Transport event", "EVENT 1998-01", "  carrier: road",
                                                   "  packages: 2", "1"}));
    // The title is centred on its object (a text object is placed before its font and colour
    // are set), the page number right-aligned at its right edge.
    EXPECT_EQ(out.pieces[0][0].code, ESC_CENTER_BEGIN);
    // The title starts at 0 and is 7200 units wide, so its centre is 3600.
    EXPECT_EQ(out.pieces[0][4].values, (std::vector<std::uint16_t>{3600, 0}));
    EXPECT_EQ(out.pieces[4][2].code, ESC_RIGHT_BEGIN);
    // The page number starts at 6480, and its right edge 7199 is the last unit of a field 720
    // wide: 6480 + 720 - 1.
    EXPECT_EQ(out.pieces[4][4].values, (std::vector<std::uint16_t>{7199}));

    // The same report as a compound file reads the same.
    reportlib::WriteCompoundFile(dir / "EVENT.DAV", {{"Contents", reportlib::WriteReportStream(EventSpec(), true)}});
    // A fresh OpenedReport is used, so nothing checked below can be left over from the library
    // read.
    OpenedReport dav;
    ASSERT_EQ(ReadReport((dir / "EVENT.DAV").string(), "", lib, dav, env), 1);
    EXPECT_EQ(dav.def.fields.size(), 2u);
    EXPECT_EQ(dav.def.texts.at(0).text, "Transport event");
    EXPECT_EQ(dav.def.lines[1].band, BAND_RECORD);
}

TEST(ReportReader, AliasOverridesReplaceRelatedTableFiles) {
    testsupport::TempDir dir;
    dir.write("NEWCODES.DBF", "x");
    auto body = [](RecordWriter& w) {
        w.MasterTable("M.DBF");
        w.RelatedTable(1, 0, 0, FT_CHARACTER, "CODE", "C:\\OLD\\CODES.DBF", "C:\\OLD\\CODES.NTX", "", "codes");
        w.RelatedTable(2, 0, 1, FT_CHARACTER, "CODE", "C:\\OLD\\MORE.DBF", "", "", "MORE");
    };
    Reader r;
    // Alias names match without regard to case: this entry finds the table stored as codes. The
    // number at the end of an entry is the one shown in messages.
    r.run.aliases.push_back({"CODES", (dir / "NEWCODES.DBF").string(), "", "BYCODE", 1});
    // Names the same table a second time; the path from the first entry stays in force and nothing
    // is reported.
    r.run.aliases.push_back({"codes", "ignored", "", "", 2});
    // The path has more than 300 characters, so it is refused and the message carries this entry's
    // number 4.
    r.run.aliases.push_back({"MORE", std::string(300, 'x') + "\\M.DBF", "", "", 4});
    r.run.aliases.push_back({"M", "M.DBF", "", "", 7});  // the master's alias, made from its file name
    r.run.aliases.push_back({"NOTHERE", "X.DBF", "", "", 9});
    ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK);
    ASSERT_EQ(r.def.sources.related.size(), 2u);
    EXPECT_EQ(r.def.sources.related[0].path, (dir / "NEWCODES.DBF").string());
    EXPECT_EQ(r.def.sources.related[0].tag, "BYCODE");
    // An empty index in the override leaves the stored index as it was.
    EXPECT_EQ(r.def.sources.related[0].indexPath, "C:\\OLD\\CODES.NTX");
    EXPECT_EQ(r.run.statusLetter, 'J');
    // The path too long for its field, then the alias that names no table of the report.
    std::vector<std::string> texts;
    for (const auto& m : r.messages.items) texts.push_back(m.text);
    // The numbers 4 and 9 are those given in the entries, not their positions 2 and 4 in the list.
    EXPECT_EQ(texts, (std::vector<std::string>{"Invalid value in RI_ALIAS4", "Invalid value in RI_ALIAS9"}));
}

namespace {
// Opens the files it was given; every other path fails with error 3001 (9999 is a hard error).
class FakeTables : public TableOpener {
public:
    std::vector<std::string> files, tried;
    // Notes the path before deciding on it, so failed attempts appear in tried as well. A path
    // containing LOCKED gives the hard error even if it is listed in files.
    int Try(const std::string& p) {
        tried.push_back(p);
        if (p.find("LOCKED") != std::string::npos) return 9999;
        return std::find(files.begin(), files.end(), p) != files.end() ? 0 : 3001;
    }
    int OpenMaster(const std::string& p) override { return Try(p); }
    int OpenMasterIndex(const std::string& p, const std::string&) override { return Try(p); }
    int OpenRelated(const QvRelatedTable&, const std::string& p) override { return Try(p); }
    // A table without an index is linked by record number: nothing to look for.
    int OpenRelatedIndex(const QvRelatedTable&, const std::string& p) override {
        // A first byte of 0xFF marks a table without an index. It counts as opened and is not
        // noted in tried. The cast matters because a plain char may be signed and would then
        // compare as -1.
        return !p.empty() && std::uint8_t(p[0]) == 0xFF ? 0 : Try(p);
    }
    bool IsHardError(int e) override { return e == 9999; }
    std::string ErrorText(int e) override { return e == 9999 ? "File is locked" : "File not found"; }
};
}  // namespace

TEST(ReportReader, TablesAreLookedForAlongTheSearchPlaces) {
    auto body = [](RecordWriter& w) {
        w.MasterTable("C:\\OLD\\ORDERS.DBF");
        w.MasterIndex('C', "ORDERS.NTX");
        w.RelatedTable(1, 0, 0, FT_CHARACTER, "CODE", "CODES.DBF", "", "", "CODES");
    };
    FakeTables tables;
    // The related table exists just in the data directory, so finding it needs a second attempt,
    // while the master and its index are found at the first.
    tables.files = {"/rep/ORDERS.DBF", "/rep/ORDERS.NTX", "/data/CODES.DBF"};
    Reader r;
    r.env.tables = &tables;
    r.env.reportPath = "/rep/ZEPHOR.RP5";
    r.env.dataDir = "/data";
    ASSERT_EQ(r.Read(Stream(true, body), true), READ_OK) << (r.messages.items.empty() ? "" : r.messages.items[0].text);
    EXPECT_EQ(r.def.sources.masterPath, "/rep/ORDERS.DBF");
    EXPECT_EQ(r.def.sources.indexPath, "/rep/ORDERS.NTX");
    EXPECT_EQ(r.def.sources.related.at(0).path, "/data/CODES.DBF");
    // The stored directory C:\OLD is not tried: the file name is looked for beside the report
    // first and in the data directory next. The related table has no index, so no attempt for one
    // shows up.
    EXPECT_EQ(tables.tried, (std::vector<std::string>{"/rep/ORDERS.DBF", "/rep/ORDERS.NTX", "/rep/CODES.DBF",
                                                      "/data/CODES.DBF"}));

    FakeTables none;
    Reader missing;
    missing.env.tables = &none;
    missing.env.reportPath = "/rep/ZEPHOR.RP5";
    missing.env.dataDir = "/data";
    // When no place has the file, the read ends with the opener's own error text and the bare file
    // name, and the definition is cleared.
    EXPECT_EQ(missing.Read(Stream(true, body), true), READ_REPORTED);
    EXPECT_EQ(missing.messages.items.back().text, "File not found: ORDERS.DBF");
    EXPECT_TRUE(missing.def.fields.empty());

    FakeTables locked;
    Reader hard;
    hard.env.tables = &locked;
    auto lockedBody = [](RecordWriter& w) { w.MasterTable("C:\\OLD\\LOCKED.DBF"); };
    EXPECT_EQ(hard.Read(Stream(true, lockedBody), true), READ_REPORTED);
    // A hard error means the file was reached but cannot be used, so the search stops after this
    // one attempt.
    EXPECT_EQ(locked.tried.size(), 1u);
    EXPECT_EQ(hard.messages.items.back().text, "File is locked: LOCKED.DBF");
}

#if __has_include("tools/setup/report_library.h")
#include "tools/setup/report_library.h"

// Builds the library with the setup code and prints its three reports through the reader and the
// band engine. The test is compiled only where the setup header can be found.
TEST(ReportWriter, ShippedLibraryHoldsTheThreePrintReports) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_EQ(zephor::setup::WriteReportLibrary(dir / "ZEPHOR.RP5", error), 0) << error;
    CQvLibrary lib;
    int listError = -1;
    auto entries = ListLibraryReports(lib, (dir / "ZEPHOR.RP5").string(), listError);
    ASSERT_EQ(listError, 0);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"EVENT FORM", "PACKAGE FORM", "EVENT REPORT"}));
    for (const char* table : {"PRNTFILE.DBF", "PRNTFIL2.DBF", "PRNTFIL3.DBF"}) dir.write(table, "stand-in");
    // Pairs a report with the table its run uses. The last name is in lower case, so the lookup
    // without regard to case is covered here too.
    const std::pair<const char*, const char*> runs[] = {
        {"EVENT FORM", "PRNTFILE.DBF"}, {"PACKAGE FORM", "PRNTFIL2.DBF"}, {"event report", "PRNTFIL3.DBF"}};
    for (const auto& [report, table] : runs) {
        SCOPED_TRACE(report);
        RunValues run;
        run.master = (dir / table).string();
        RecordingMessages messages;
        ReaderEnvironment env;
        env.messages = &messages;
        env.run = &run;
        OpenedReport rep;
        ASSERT_EQ(ReadReport((dir / "ZEPHOR.RP5").string(), report, lib, rep, env), 1);
        EXPECT_EQ(rep.def.sources.masterPath, run.master);
        Lines data;
        // The empty second row checks that a blank text line does not end the printing.
        data.rows = {"PART 1. EVENT REPORT", "", "10 EVENT IDENTIFICATION"};
        reporttest::PageTextOutput out;
        CQvBandEngine engine(rep.def, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        // The first printed line is the first row, so these reports put no heading of their own
        // above the data.
        EXPECT_EQ(out.lines.front(), "PART 1. EVENT REPORT");
        EXPECT_EQ(out.lines.back(), "1");  // the page number
    }
}
#endif

namespace {

// The stored HTML options: the three leading values, the background image text, ...
Payload HtmlOptions(std::string_view image, std::uint32_t colour, std::string_view format, bool longImage = false) {
    Payload p;
    auto text = [&](std::string_view s, bool wide) {
        // A short text has one length byte. The value 0xFF in that place announces a 16-bit length
        // behind it, so a single byte can express lengths up to 254.
        if (wide) p.u8(0xFF).u16(std::uint32_t(s.size()));
        else p.u8(std::uint32_t(s.size()));
        p.raw(s);
    };
    // Three numbers of 4 bytes put the length of the image text at offset 12, which the damaged
    // cases below rely on. The last two are the border switch and the border width.
    p.u32(0).u32(1).u32(7);
    text(image, longImage);
    p.u32(colour);
    text("OUT.HTM", false);
    text("C:\\WEB\\", false);
    p.u32(1);
    text("IMG", false);
    p.u32(0).u32(0);
    text(format, false);
    return p;
}

}  // namespace

TEST(ReportReader, HtmlExportOptionsAreRead) {
    // 300 characters are too many for a one-byte length and also exceed the 260 kept in the plain
    // copy, so both limits are covered by one text.
    std::string longImage(300, 'b');
    Payload stored = HtmlOptions(longImage, 0x00336699, "GIF", true);
    Reader r;
    ASSERT_EQ(r.Read(Stream(true,
                            [&](RecordWriter& w) {
                                Payload p;
                                // The export type comes before the stored options and is not part
                                // of them.
                                p.u8(8);
                                for (std::uint8_t b : stored.bytes()) p.u8(b);
                                w.Record(0x91, p);
                            }),
                     true),
              0);
    const QvHtmlExportOptions& h = r.def.exports.html;
    EXPECT_TRUE(r.def.exports.htmlStored);
    EXPECT_EQ(r.def.exports.type, 8);
    EXPECT_EQ(h.backgroundKind, HTML_BACKGROUND_IMAGE);
    // The full path survives here; the cut to 260 characters applies to the plain copy.
    EXPECT_EQ(h.backgroundImage, longImage);
    EXPECT_EQ(h.outputFile, "OUT.HTM");
    EXPECT_EQ(h.outputDirectory, "C:\\WEB\\");
    EXPECT_EQ(h.imagesWithOutput, 1);
    EXPECT_EQ(h.imageDirectory, "IMG");
    EXPECT_EQ(h.openInBrowser, 0);
    EXPECT_EQ(h.imageFormat, "GIF");
    // The plain part: border width only with a border, the colour's parts, the path cut to 260.
    EXPECT_EQ(h.plainBorderWidth, 7);
    // The colour 0x00336699 has red in its lowest byte: 0x99, then green 0x66 and blue 0x33.
    EXPECT_EQ(h.plainRed, 0x99);
    EXPECT_EQ(h.plainGreen, 0x66);
    EXPECT_EQ(h.plainBlue, 0x33);
    EXPECT_EQ(h.plainBackgroundImage.size(), 260u);

    QvHtmlExportOptions fresh;
    EXPECT_TRUE(fresh.SameSettings(QvHtmlExportOptions{}));
    QvHtmlExportOptions lower;
    lower.imageFormat = "jpg";
    EXPECT_FALSE(fresh.SameSettings(lower));
    // With the border switched off, ToPlainFields writes a width of 0 although 7 is still set.
    fresh.border = 0;
    fresh.borderWidth = 7;
    fresh.ToPlainFields();
    EXPECT_EQ(fresh.plainBorderWidth, 0);
}

TEST(ReportReader, DamagedHtmlExportOptionsEndTheRead) {
    Payload options = HtmlOptions("BG.GIF", 0xFFFFFF, "JPG");
    std::vector<std::uint8_t> whole = options.bytes();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stored;
    };
    // The first two cases drop the 4 bytes of the last text, its count and JPG, and cut the data
    // after 6 bytes, in the middle of the second number.
    std::vector<Case> cases = {
        {"last text missing", std::vector<std::uint8_t>(whole.begin(), whole.end() - 4)},
        {"cut inside a number", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 6)},
        {"text longer than the record", [&] {
             auto b = whole;
             // 0xFE is the largest one-byte length, 254. The whole block has 59 bytes, so just 46
             // follow this one.
             b[12] = 0xFE;  // the image text's length
             return b;
         }()},
        {"32-bit text length", [&] {
             std::vector<std::uint8_t> b(whole.begin(), whole.begin() + 12);
             // 0xFF announces a 16-bit length, 0xFFFF in turn a 32-bit one, and the last four
             // bytes make it 0x7FFFFFFF. No text follows, so the decoder has to refuse the length
             // before it reserves or copies that much.
             for (std::uint8_t v : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) b.push_back(v);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvHtmlExportOptions o;
        // Set beforehand to show that a failed decode leaves the caller's options as they were,
        // with nothing half filled in.
        o.outputFile = "KEPT";
        EXPECT_FALSE(DecodeHtmlExportOptions(c.stored, o));
        EXPECT_EQ(o.outputFile, "KEPT");
        Reader r;
        // The same bytes inside a report end the whole read with message 726 and do not merely
        // lose the export options.
        EXPECT_EQ(r.Read(Stream(true,
                                [&](RecordWriter& w) {
                                    Payload p;
                                    p.u8(8);
                                    for (std::uint8_t b : c.stored) p.u8(b);
                                    w.Record(0x91, p);
                                }),
                         true),
                  READ_REPORTED);
        EXPECT_TRUE(r.Said(726));
    }
    QvHtmlExportOptions o;
    // The undamaged block decodes, so the failures above come from the damage and not from the way
    // the block is built.
    EXPECT_TRUE(DecodeHtmlExportOptions(whole, o));
    EXPECT_EQ(o.backgroundImage, "BG.GIF");
}

// A fatal error is reported with its code after the text.
TEST(ReportMessages, FatalErrorCarriesItsCode) {
    EXPECT_EQ(FatalErrorText(12), "Fatal error. Save your report, and exit the program (12)");
}
