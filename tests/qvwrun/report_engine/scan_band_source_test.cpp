// A report run from the table to the composed lines: a master table scanned by the engine,
// grouped on a field with a group total and a report total, printed by the band engine into a
// recording page output.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "qvwrun/report/open.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/expression_compiler.h"
#include "qvwrun/report/engine/report_fields.h"
#include "qvwrun/report/engine/scan_band_source.h"
#include "qvwrun/report/engine/table_opener.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "line_recorder.h"
#include "tests/qvwrun/scan/scan_fixture.h"
#include "placed_field.h"

using namespace qvreport;
using scantest::Db;
using scantest::ScanRun;

namespace {

// Keeps the visible lines as "band:text" and ends nothing early.
struct RecordingOutput : reporttest::LineRecorder {
    RecordingOutput() : LineRecorder(100000, false) {}
};

// A report over ORDERS.DBF with one line for each of the given bands, in their order.
QvReportDefinition ReportOfBands(std::initializer_list<std::uint8_t> bands) {
    QvReportDefinition d;
    d.sources.masterPath = "ORDERS.DBF";
    d.page.recordBandPrints = 1;
    d.page.linesPerInch = 6;
    std::size_t i = 0;
    for (std::uint8_t band : bands) d.lines[i++].band = band;
    d.UpdateLastLineIndex();
    return d;
}

// Places a field two inches wide on a line.
void PlaceField(QvReportDefinition& d, const char* name, int line, int left) {
    QvField f;
    f.name = name;
    f.placed = true;
    f.place.kind = 0x80;
    f.place.line = std::uint8_t(line);
    f.place.left = left;
    f.place.right = left + 1439;
    d.fields.push_back(f);
}

// Group header with REG, record line with OKEY and AMT, group footer with the group's sum,
// summary with the report's sum.
QvReportDefinition Report() {
    QvReportDefinition d = ReportOfBands({BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_SUMMARY});
    auto field = [&](const char* name, int line, int left) { PlaceField(d, name, line, left); };
    field("REG", 0, 0);
    field("OKEY", 1, 0);
    field("AMT", 1, 1440);
    field("SUMAMT", 2, 1440);
    field("ALLAMT", 3, 1440);
    d.groups[0].field = 0;
    return d;
}

// The report reader over a library written into the database's folder, with the messages it
// gave and the tables it opened kept.
struct LibraryReader {
    const Db& db;
    CQvLibrary lib;
    RecordingMessages messages;
    qvdata::CQvComposite tables;
    CompositeTableOpener opener{tables};
    ReaderEnvironment env;

    explicit LibraryReader(const Db& database) : db(database) {
        env.messages = &messages;
        env.dataDir = db.dir.path().string();
        env.tables = &opener;
    }
    // Writes the library TEST.RP5 with `spec` as its one entry `name`.
    bool Write(const char* name, const reportlib::ReportSpec& spec) const {
        reportlib::LibraryWriter lw;
        lw.Add(name, reportlib::WriteReportStream(spec, false));
        return lw.WriteFile(db.dir / "TEST.RP5");
    }
    int Read(const char* name, OpenedReport& rep) { return ReadReport(db.Path("TEST.RP5"), name, lib, rep, env); }
};

}  // namespace

TEST(ScanBandSource, GroupedReportWithGroupAndReportTotals) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAA", 2, "N", ""}, {"003", "BBB", 4, "S", ""},
                 {"004", "AAA", 8, "S", ""}, {"005", "BBB", 16, "S", ""}};
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
    ASSERT_NE(run.AddTotal("SUMAMT", run.Field(0, "AMT"), qvscan::TOTAL_SUM, 0, true), nullptr);
    ASSERT_NE(run.AddTotal("ALLAMT", run.Field(0, "AMT"), qvscan::TOTAL_SUM, qvscan::LEVEL_REPORT), nullptr);

    QvReportDefinition d = Report();
    qvscan::QvScanRecordSource scan(*run.scan);
    ScanBandSource source(d, scan);
    EXPECT_TRUE(source.Unmatched().empty());
    for (int i = 0; i < 5; ++i) EXPECT_GE(source.EngineField(i), 0) << d.fields[std::size_t(i)].name;
    ASSERT_EQ(source.BeginPass(), 0);

    RecordingOutput out;
    CQvBandEngine engine(d, source, source, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    source.EndPass();
    EXPECT_EQ(source.ScanError(), 0);
    EXPECT_EQ(engine.RecordsPrinted(), 5);

    EXPECT_EQ(out.lines, (std::vector<std::string>{"20:N", "60:001|1.00", "60:002|2.00", "70:3.00", "20:S", "60:003|4.00",
                                                 "60:004|8.00", "60:005|16.00", "70:28.00", "110:31.00"}));
}

// The same report written by the report library writer and read back by the report reader,
// which opens the master into the engine: fields, totals, sort and group all come from the file.
TEST(ScanBandSource, ReportReadFromALibraryRunsOverTheTable) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAA", 2, "N", ""}, {"003", "BBB", 4, "S", ""},
                 {"004", "AAA", 8, "S", ""}, {"005", "BBB", 16, "S", ""}};
    db.Write();

    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_SUMMARY};
    using reporttest::Field;
    spec.fields = {Field("REG", 'C', 2, 0, 0), Field("OKEY", 'C', 3, 1, 0), Field("AMT", 'N', 8, 1, 1440),
                   Field("SUMAMT", 'N', 8, 2, 1440), Field("ALLAMT", 'N', 8, 3, 1440)};
    spec.fields[3].totalOf = "AMT";
    spec.fields[3].resetLevel = 0;
    spec.fields[4].totalOf = "AMT";
    spec.sortFields = {"REG"};
    spec.groupFields = {"REG"};
    LibraryReader reader(db);
    ASSERT_TRUE(reader.Write("ORDERS", spec));

    RecordingMessages& messages = reader.messages;
    qvdata::CQvComposite& tables = reader.tables;
    qvscan::CQvScan run(tables);
    run.m_settings.tempDirectory = db.dir.path().string();
    ScanExpressionCompiler compiler(run, {}, &messages);
    reader.env.compiler = &compiler;
    OpenedReport rep;
    ASSERT_EQ(reader.Read("ORDERS", rep), 1);
    EXPECT_TRUE(messages.items.empty());
    ASSERT_GE(rep.def.groups[0].field, 0);
    ASSERT_EQ(reader.opener.MasterSlot(), 0);

    ReportFieldBuilder fields(run, &messages);
    ASSERT_EQ(fields.Build(rep.def, compiler.Shells()), 0);
    auto engineField = [&](const char* name) { return tables.FieldIndex(tables.FindField(0, name)); };
    qvscan::QvScanRecordSource scan(run);
    ScanBandSource source(rep.def, scan);
    source.SetEngineFields(fields.EngineFields());
    EXPECT_TRUE(source.Unmatched().empty());
    ASSERT_EQ(source.ApplySort(rep.def, run), 0);
    EXPECT_EQ(run.m_aSort[0].field, engineField("REG"));
    ASSERT_EQ(source.BeginPass(), 0);

    RecordingOutput out;
    CQvBandEngine engine(rep.def, source, source, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    source.EndPass();
    EXPECT_EQ(out.lines, (std::vector<std::string>{"20:N", "60:001|1.00", "60:002|2.00", "70:3.00", "20:S", "60:003|4.00",
                                                 "60:004|8.00", "60:005|16.00", "70:28.00", "110:31.00"}));
}

// A master the engine cannot find fails the read with the engine's text and opens nothing; a
// placed field the engine does not know is listed and prints empty rather than failing the run.
// The keep-together look-ahead goes back to the saved record; going back without a saved one
// is told, so that the band engine does not print on from wherever the scan stands.
TEST(ScanBandSource, GoingBackIsToldWhetherItWorked) {
    Db db;
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    QvReportDefinition d = Report();
    qvscan::QvScanRecordSource scan(*run.scan);
    ScanBandSource source(d, scan);
    ASSERT_EQ(source.BeginPass(), 0);
    ASSERT_EQ(source.First(), SCAN_RECORD);
    const std::string first = source.Text(0, false);
    source.RestorePosition();
    EXPECT_FALSE(source.PositionRestored());
    ASSERT_TRUE(source.SavePosition());
    ASSERT_EQ(source.Next(), SCAN_RECORD);
    source.RestorePosition();
    EXPECT_TRUE(source.PositionRestored());
    EXPECT_EQ(source.Text(0, false), first);
    source.EndPass();
}

TEST(ScanBandSource, MissingMasterAndUnknownField) {
    Db db;
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "NONE.DBF";
    spec.bands = {BAND_RECORD};
    reportlib::SpecField f;
    f.name = "OKEY";
    spec.fields = {f};
    LibraryReader reader(db);
    ASSERT_TRUE(reader.Write("R", spec));
    OpenedReport rep;
    EXPECT_EQ(reader.Read("R", rep), -1);
    EXPECT_FALSE(reader.messages.items.empty());
    EXPECT_EQ(reader.opener.MasterSlot(), -1);

    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    QvReportDefinition d = Report();
    d.fields[1].name = "NOSUCH";
    qvscan::QvScanRecordSource scan(*run.scan);
    ScanBandSource source(d, scan);
    EXPECT_EQ(source.Unmatched(), (std::vector<std::string>{"NOSUCH", "SUMAMT", "ALLAMT"}));
    EXPECT_EQ(source.EngineField(1), -1);
    ASSERT_EQ(source.BeginPass(), 0);
    ASSERT_EQ(source.First(), SCAN_RECORD);
    EXPECT_EQ(source.Text(1, false), "");
    EXPECT_FALSE(source.Present(1, false));
    EXPECT_EQ(source.Text(0, false), "N");
    source.EndPass();
}

// A one-to-many table takes part in the composite records that have a record of it; an order
// without items still gives a record (blank items), in which the table takes no part. Asked
// about the record before, the answer is the previous record's.
TEST(ScanBandSource, TableTakesPartOnlyInRecordsThatHaveOneOfIt) {
    Db db;
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    const int items = run.Open(db, "ITEMS.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), qvscan::LINKTYPE_ONE_TO_MANY,
                                    qvscan::LINK_BLANK),
              0);
    QvReportDefinition d = Report();
    qvscan::QvScanRecordSource scan(*run.scan);
    ScanBandSource source(d, scan);
    ASSERT_EQ(source.BeginPass(), 0);
    std::vector<std::string> seen;
    for (int r = source.First(); r == SCAN_RECORD; r = source.Next())
        seen.push_back(run.Text(0, "OKEY") + (source.TableActive(items, true) ? "+" : "-") +
                       (source.TableActive(items, false) ? "+" : "-") + (source.TableActive(0, true) ? "m" : "?"));
    source.EndPass();
    EXPECT_FALSE(source.TableActive(42, true));
    EXPECT_EQ(seen, (std::vector<std::string>{"001+-m", "001++m", "002++m", "002++m", "002++m", "003-+m"}));
}

// The in-place comparison of group values answers as comparing the keys made from them: for
// text and number columns, record after record, against the previous record's key and against
// keys one character shorter or longer.
TEST(ScanBandSource, GroupValueComparedInPlaceAgreesWithItsKey) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAAB", 1, "N", ""}, {"003", "AA", 2.5, "NS", ""}, {"004", "", 2.5, "", ""}};
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    qvscan::QvScanRecordSource source(*run.scan);
    const int fields[] = {run.Field(0, "OKEY"), run.Field(0, "CUST"), run.Field(0, "AMT"), run.Field(0, "REG")};
    std::vector<std::string> last(std::size(fields));
    int records = 0;
    ASSERT_EQ(run.ScanAll([&] {
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            const std::string key = source.GroupKey(fields[i]);
            EXPECT_TRUE(source.GroupKeyIs(fields[i], key)) << i;
            EXPECT_EQ(source.GroupKeyIs(fields[i], last[i]), key == last[i]) << i << " record " << records;
            EXPECT_FALSE(source.GroupKeyIs(fields[i], key + 'A')) << i;
            if (!key.empty()) {
                EXPECT_FALSE(source.GroupKeyIs(fields[i], key.substr(0, key.size() - 1))) << i;
            }
            last[i] = key;
        }
        ++records;
    }),
              qvdata::QVERR_END_OF_DATA);
    EXPECT_EQ(records, 4);
    // A field the engine does not have has the empty key.
    EXPECT_TRUE(source.GroupKeyIs(-1, ""));
    EXPECT_FALSE(source.GroupKeyIs(-1, "x"));
}

// The band engine's field texts keep their formatting from one record to the next; a field
// whose layout changes during the run (decimals, width, style) prints in its new layout from
// then on, as the general formatting of its value gives it, whether asked for as a text or
// written straight into a line.
TEST(ScanBandSource, FieldTextsFollowTheFieldLayoutFromRecordToRecord) {
    Db db;
    db.orders = {{"001", "AAA", 1.005, "N", ""}, {"002", "AAAB", -2.675, "N", ""}, {"003", "AA", 12345.5, "S", ""},
                 {"004", "", 0, "", ""}};
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    QvReportDefinition d = Report();
    qvscan::QvScanRecordSource scan(*run.scan);
    ScanBandSource source(d, scan);
    ASSERT_EQ(source.BeginPass(), 0);
    qvdata::QvField& amount = *run.engine->FieldAt(source.EngineField(2));
    struct Layout {
        std::uint16_t format;
        int width, decimals;
    };
    const Layout layouts[] = {{0x3005, 8, 2}, {0x3005, 8, 0}, {0x3005, 4, 1}, {0x3007, 10, 2}};
    std::string text;
    int records = 0;
    for (int r = source.First(); r == SCAN_RECORD; r = source.Next(), ++records) {
        const Layout& l = layouts[std::size_t(records) % std::size(layouts)];
        amount.m_wFormat = l.format;
        amount.m_nWidth = l.width;
        amount.m_bDecimals = std::uint8_t(l.decimals);
        run.engine->LayoutChanged();  // as every path that changes a layout does
        for (int field : {1, 2}) {
            const qvdata::QvField& f = *run.engine->FieldAt(source.EngineField(field));
            qvexpr::QvFormatField ff;
            ff.typeFlags = f.m_dwKind & qvdata::KIND_TYPE_MASK;
            ff.format = f.m_wFormat;
            ff.width = f.m_nWidth;
            ff.decimals = f.m_bDecimals;
            ff.valueCapacity = int(qvdata::CQvComposite::ValueSize(f, false)) - 1;
            source.TextInto(field, false, text);
            EXPECT_EQ(text, qvexpr::FormatValueText(run.scan->Calc().Settings(), ff, f.m_pValue, false).text)
                << "field " << field << " record " << records;
            // Written straight into a line: the same text less its trailing blanks, or only its
            // length where the room left is too small for it.
            std::string trimmed = text;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            std::uint8_t line[64];
            std::fill(std::begin(line), std::end(line), std::uint8_t('#'));
            ASSERT_EQ(source.WriteText(field, false, line, sizeof line), trimmed.size()) << "field " << field;
            EXPECT_EQ(std::string(line, line + trimmed.size()), trimmed) << "field " << field << " record " << records;
            if (!trimmed.empty()) {
                std::fill(std::begin(line), std::end(line), std::uint8_t('#'));
                EXPECT_EQ(source.WriteText(field, false, line, trimmed.size() - 1), trimmed.size());
                EXPECT_EQ(line[0], '#') << "field " << field;
            }
        }
    }
    source.EndPass();
    EXPECT_EQ(records, 4);
}

// Layout changes made mid-run through the engine's own paths show in the next value written,
// although plans are only checked against their fields after such a change: the type, width
// and decimals set by the expression probe, the text-width setting, a field added and one
// removed (the fields behind later numbers move), and an entry pointed at another field.
TEST(ScanBandSource, PlannedTextsFollowLayoutChangesMadeThroughTheEnginesPaths) {
    Db db;
    db.orders = {{"001", "AAA", 1.005, "N", ""}, {"002", "AAAB", -2.675, "N", ""}, {"003", "AA", 12345.5, "S", ""},
                 {"004", "", 0, "", ""}, {"005", "B", 7.25, "N", ""}, {"006", "C", -0.5, "S", ""},
                 {"007", "D", 3.5, "N", ""}, {"008", "E", -1.25, "S", ""}};
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    QvReportDefinition d = Report();
    qvscan::QvScanRecordSource scan(*run.scan);
    ScanBandSource source(d, scan);
    ASSERT_EQ(source.BeginPass(), 0);
    qvexpr::QvFieldSource* fields = run.scan->Calc().Fields();
    ASSERT_NE(fields, nullptr);
    const int amountAt = source.EngineField(2);
    qvdata::QvField* extra = nullptr;
    // What the general formatting gives for the field an entry names, as it stands.
    auto expected = [&](int field) {
        const qvdata::QvField& f = *run.engine->FieldAt(source.EngineField(field));
        qvexpr::QvFormatField ff;
        ff.typeFlags = f.m_dwKind & qvdata::KIND_TYPE_MASK;
        ff.format = f.m_wFormat;
        ff.format2 = f.m_wTimeFormat;
        ff.width = f.m_nWidth;
        ff.decimals = f.m_bDecimals;
        ff.valueCapacity = int(qvdata::CQvComposite::ValueSize(f, run.engine->m_settings.longText)) - 1;
        std::string text = qvexpr::FormatValueText(run.scan->Calc().Settings(), ff, f.m_pValue, false).text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    const std::function<void()> changes[] = {
        [] {},
        [&] { fields->SetFieldType(amountAt, qvdata::KIND_NUMERIC, 9, 0); },
        [&] { fields->SetFieldType(amountAt, qvdata::KIND_NUMERIC, 12, 4); },
        [&] { run.engine->m_settings.longText = !run.engine->m_settings.longText; },
        [&] { extra = run.engine->NewField(); },
        [&] { run.engine->DeleteField(extra); },
        // The amount's entry pointed at the key's field, and back.
        [&] {
            source.SetEngineFields({-1, -1, source.EngineField(1)});
        },
        [&] {
            source.SetEngineFields({-1, -1, amountAt});
        },
    };
    std::set<std::string> seen;
    int records = 0;
    for (int r = source.First(); r == SCAN_RECORD; r = source.Next(), ++records) {
        // Each field written once before the change, so that its plan is made and checked.
        std::uint8_t line[64];
        for (int field : {1, 2}) source.WriteText(field, false, line, sizeof line);
        changes[std::size_t(records) % std::size(changes)]();
        for (int field : {1, 2}) {
            const std::string want = expected(field);
            ASSERT_EQ(source.WriteText(field, false, line, sizeof line), want.size()) << "field " << field << " record " << records;
            EXPECT_EQ(std::string(line, line + want.size()), want) << "field " << field << " record " << records;
            std::string text;
            source.TextInto(field, false, text);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            EXPECT_EQ(text, want) << "field " << field << " record " << records;
            seen.insert(want);
        }
    }
    source.EndPass();
    run.engine->m_settings.longText = false;
    EXPECT_EQ(records, 8);
    // The probe's layouts did show: the amount with four decimals.
    EXPECT_TRUE(seen.count("12345.5000") || seen.count("-2.6750") || seen.count("0.0000") || seen.count("7.2500"));
}

// A report in read order over orders with their items and payments (two one-to-many tables),
// grouped on the order with
// a group footer: near every page end the band engine reads ahead to keep a group's last record
// with its footer and goes back. Whatever the page height, every composite record prints once,
// in the order of a run on one endless page.
TEST(ScanBandSource, LookAheadsAtPageEndsOverOneToManyItemsPrintEveryRecordOnce) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAA", 2, "N", ""}, {"003", "BBB", 4, "S", ""},
                 {"004", "AAA", 8, "S", ""}, {"005", "BBB", 16, "S", ""}};
    db.items = {{"001", 1}, {"001", 2}, {"002", 3}, {"002", 4}, {"002", 5}, {"004", 6}, {"005", 7}, {"005", 8}, {"005", 9}};
    db.pays = {{"001", 100}, {"003", 300}, {"005", 500}};
    db.Write();
    QvReportDefinition d = ReportOfBands({BAND_RECORD, BAND_GROUP_FOOTER1});
    d.page.keepRecordTogether = 1;
    auto field = [&](const char* name, int line, int left) { PlaceField(d, name, line, left); };
    field("ORDERS->OKEY", 0, 0);
    field("QTY", 0, 1440);
    field("PAY", 0, 2880);
    field("ORDERS->OKEY", 1, 1440);
    d.groups[0].field = 0;

    auto records = [&](int pageLines) {
        ScanRun run(db);
        EXPECT_EQ(run.code, 0);
        for (const char* child : {"ITEMS", "PAYS"}) {
            const int slot = run.Open(db, std::string(child) + ".DBF");
            EXPECT_EQ(run.scan->RelinkTable(0, slot, run.Field(0, "OKEY"), db.Path(std::string(child) + ".NTX"),
                                            qvscan::LINKTYPE_ONE_TO_MANY, qvscan::LINK_BLANK),
                      0);
        }
        qvscan::QvScanRecordSource scan(*run.scan);
        ScanBandSource source(d, scan);
        EXPECT_EQ(source.ApplySort(d, *run.scan), 0);
        EXPECT_EQ(source.BeginPass(), 0);
        reporttest::LineRecorder out(pageLines * 120, false);
        CQvBandEngine engine(d, source, source, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK) << pageLines;
        source.EndPass();
        EXPECT_EQ(source.ScanError(), 0) << pageLines;
        return out.lines;
    };
    const std::vector<std::string> whole = records(100000);
    EXPECT_EQ(whole, (std::vector<std::string>{"60:001|1", "60:001|2", "60:001|100", "70:001", "60:002|3", "60:002|4",
                                               "60:002|5", "60:002", "70:002", "60:003", "60:003|300", "70:003",
                                               "60:004|6", "60:004", "70:004", "60:005|7", "60:005|8", "60:005|9",
                                               "60:005|500", "70:005"}));
    for (int pageLines = 3; pageLines <= 12; ++pageLines) EXPECT_EQ(records(pageLines), whole) << pageLines << " lines a page";
}
