// Reports written by the report writer, read with ReadReport and run over the fixture tables
// through the whole road: the report's own fields made on the scan, the selection prepared,
// the band engine printing into a recording output.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "report/open.h"
#include "report/repio.h"
#include "report/script.h"
#include "report_engine/expression_compiler.h"
#include "report_engine/report_fields.h"
#include "report_engine/report_run.h"
#include "report_engine/scan_band_source.h"
#include "report_engine/table_opener.h"
#include "reportlib/library_writer.h"
#include "reportlib/report_spec.h"
#include "scan_fixture.h"

using namespace qvreport;
using scantest::Db;

namespace {

std::string Trim(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    const auto first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first);
}

// Lines as "band:text|text", page ends as "--"; a page holds `pageHeight` units.
class LineRecorder : public PageOutput {
public:
    explicit LineRecorder(int pageHeight) : pageHeight_(pageHeight) {}
    std::vector<std::string> lines;
    int y = 0;
    int FontHeight(int, int, int, bool) override { return 120; }
    int EndPage(bool) override {
        lines.push_back("--");
        return 1;
    }
    int SpaceLeft(int bottom) override { return pageHeight_ - bottom - y; }
    int BeginPage(int top, bool) override {
        y = top;
        return 1;
    }
    int Skip(int h, bool) override {
        y += h;
        return 1;
    }
    int EndBand(int, bool) override { return 1; }
    int DrawGraphic(const GraphicRecord&, bool, bool) override { return 1; }
    int CurrentY() override { return y; }
    int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
        y += height;
        if (!visible) return 0;
        std::vector<PageLinePiece> pieces;
        std::string out = std::to_string(band) + ":";
        if (DecodePageLine(line, pieces))
            for (const auto& p : pieces) {
                const std::string t = p.escape ? std::string() : Trim(p.text);
                if (t.empty()) continue;
                if (out.back() != ':') out += '|';
                out += t;
            }
        lines.push_back(out);
        return 0;
    }

private:
    int pageHeight_;
};

reportlib::SpecField Field(const char* name, char type, int width, int line, int left) {
    reportlib::SpecField f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = type == 'N' ? 2 : 0;
    f.line = line;
    f.left = left;
    return f;
}

// The road from a report library entry to printed lines.
struct Road {
    Db& db;
    RecordingMessages messages;
    qvw::CQvComposite tables;
    std::unique_ptr<qvw::CQvScan> scan;
    OpenedReport rep;
    RunValues runValues;
    std::string filter;
    int pageHeight = 100000;
    int read = 0, built = -1, prepared = -1, begun = -1, status = RUN_FAILED;
    std::vector<std::string> lines;
    std::vector<int> engineFields;

    explicit Road(Db& d) : db(d) {}

    // Each step stops the road when it fails, as the run does.
    void Run(const reportlib::ReportSpec& spec) {
        reportlib::LibraryWriter lw;
        lw.Add("R", reportlib::WriteReportStream(spec, false));
        ASSERT_TRUE(lw.WriteFile(db.dir / "TEST.RP5"));
        RunFile(db.Path("TEST.RP5"), "R");
    }

    void RunFile(const std::string& path, const std::string& entry) {
        scan = std::make_unique<qvw::CQvScan>(tables);
        scan->m_tempDirectory = db.dir.path().string();
        CompositeTableOpener opener(tables);
        ScanExpressionCompiler compiler(*scan, filter, &messages);
        ReaderEnvironment env;
        env.messages = &messages;
        env.dataDir = db.dir.path().string();
        env.tables = &opener;
        env.compiler = &compiler;
        env.run = &runValues;
        CQvLibrary lib;
        read = ReadReport(path, entry, lib, rep, env);
        if (read != 1) return;
        ReportFieldBuilder fields(*scan, &messages);
        built = fields.Build(rep.def, compiler.Shells());
        if (built != 0) return;
        engineFields = fields.EngineFields();
        qvw::QvScanRecordSource records(*scan);
        ScanBandSource source(rep.def, records);
        source.SetEngineFields(engineFields);
        prepared = PrepareSelection(rep.def, &runValues, *scan, source, &messages);
        if (prepared != 0) return;
        begun = source.BeginPass();
        if (begun != 0) {
            source.EndPass();
            return;
        }
        LineRecorder out(pageHeight);
        CQvBandEngine engine(rep.def, source, source, out);
        status = engine.PrintReport();
        source.EndPass();
        lines = out.lines;
    }

    bool HasMessage(int id) const {
        for (const auto& m : messages.items)
            if (m.id == id) return true;
        return false;
    }
};

// Orders 001-005 over two regions, amounts 1, 2, 4, 8, 16.
void Five(Db& db) {
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAA", 2, "N", ""}, {"003", "BBB", 4, "S", ""},
                 {"004", "AAA", 8, "S", ""}, {"005", "BBB", 16, "S", ""}};
    db.Write();
}

// Group header REG; record OKEY, AMT, a calculated DOUBLE and an alias of OKEY; group footer
// with the group's sum and a conditional count; summary with the report's sum.
reportlib::ReportSpec Grouped() {
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_SUMMARY};
    spec.fields = {Field("REG", 'C', 2, 0, 0), Field("OKEY", 'C', 3, 1, 0), Field("AMT", 'N', 8, 1, 1440),
                   Field("DOUBLE", 'N', 8, 1, 2880), Field("SUMAMT", 'N', 8, 2, 1440), Field("BIG", 'N', 4, 2, 2880),
                   Field("ALLAMT", 'N', 8, 3, 1440), Field("OKEY", 'C', 3, 1, 4320)};
    spec.fields[3].expression = "AMT * 2";
    spec.fields[4].totalOf = "AMT";
    spec.fields[4].resetLevel = 0;
    spec.fields[5].totalOf = "AMT";
    spec.fields[5].totalKind = 0;  // count
    spec.fields[5].resetLevel = 0;
    spec.fields[5].decimals = 0;
    spec.fields[5].condition = "AMT > 3";
    spec.fields[6].totalOf = "DOUBLE";  // the report's sum of a calculated field
    spec.fields[7].aliasOf = "OKEY";
    spec.sortFields = {"REG"};
    spec.groupFields = {"REG"};
    return spec;
}

}  // namespace

TEST(ReportRun, CalculatedFieldConditionalTotalAliasAndTotalsComeFromTheFile) {
    Db db;
    Five(db);
    Road road(db);
    road.Run(Grouped());
    ASSERT_EQ(road.read, 1);
    ASSERT_EQ(road.built, 0);
    ASSERT_EQ(road.prepared, 0);
    ASSERT_EQ(road.begun, 0);
    EXPECT_EQ(road.status, RUN_OK);
    EXPECT_TRUE(road.messages.items.empty());
    EXPECT_EQ(road.lines, (std::vector<std::string>{"20:N", "60:001|1.00|2.00|001", "60:002|2.00|4.00|002", "70:3.00|0",
                                                  "20:S", "60:003|4.00|8.00|003", "60:004|8.00|16.00|004",
                                                  "60:005|16.00|32.00|005", "70:28.00|3", "110:62.00", "--"}));
}

// Sorted on a column of the master with nothing calculated on the way: the sort reads the key
// alone, and the replay still prints every column and total of each record.
TEST(ReportRun, SortOnAColumnAlonePrintsEveryColumn) {
    Db db;
    db.orders = {{"001", "AAA", 1, "S", ""}, {"002", "AAA", 2, "N", ""}, {"003", "BBB", 4, "S", ""},
                 {"004", "BBB", 8, "N", ""}, {"005", "AAA", 16, "S", ""}};
    db.Write();
    Road road(db);
    reportlib::ReportSpec spec = Grouped();
    spec.fields.erase(spec.fields.begin() + 3);  // no calculated field
    spec.fields[5].totalOf = "AMT";
    road.Run(spec);
    ASSERT_EQ(road.begun, 0);
    EXPECT_EQ(road.status, RUN_OK);
    EXPECT_EQ(road.lines, (std::vector<std::string>{"20:N", "60:002|2.00|002", "60:004|8.00|004", "70:10.00|1", "20:S",
                                                  "60:001|1.00|001", "60:003|4.00|003", "60:005|16.00|005",
                                                  "70:21.00|2", "110:31.00", "--"}));
}

// A descending sort reads the records in the report's order, not the table's; the groups follow.
TEST(ReportRun, DescendingSortAndGroups) {
    Db db;
    Five(db);
    Road road(db);
    reportlib::ReportSpec spec = Grouped();
    spec.sortFields = {"REG", "AMT"};
    spec.sortDescending = {true, true};
    road.Run(spec);
    ASSERT_EQ(road.begun, 0);
    EXPECT_EQ(road.lines, (std::vector<std::string>{"20:S", "60:005|16.00|32.00|005", "60:004|8.00|16.00|004",
                                                  "60:003|4.00|8.00|003", "70:28.00|3", "20:N", "60:002|2.00|4.00|002",
                                                  "60:001|1.00|2.00|001", "70:3.00|0", "110:62.00", "--"}));
}

// What selects records: the run's record-number and key scope, the report's query and the run's
// filter, each alone.
TEST(ReportRun, ScopeQueryAndFilterSelectRecords) {
    struct Case {
        const char* what;
        char scope;
        const char* low;
        const char* high;
        bool keyed;
        bool query;
        const char* filter;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"record numbers", 'O', "2", "4", false, false, "", {"002", "003", "004"}},
        {"key", 'O', "003", "005", true, false, "", {"003", "004", "005"}},
        {"stored scope ignored", 'E', "2", "3", false, false, "", {"001", "002", "003", "004", "005"}},
        {"query", 'S', "", "", false, true, "", {"004", "005"}},
        {"filter", 'S', "", "", false, false, "AMT < 3", {"001", "002"}},
    };
    for (const Case& c : cases) {
        Db db;
        Five(db);
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        if (c.keyed) {
            spec.masterIndex = "ORDERS.NTX";
            spec.orderLetter = 'C';
        }
        spec.bands = {BAND_RECORD};
        spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
        if (c.query) {
            // AMT > 4, built on a scan over the same table (the master's fields come first).
            Road probe(db);
            probe.Run(spec);
            qv::QvQueryRules rules(probe.scan->Calc());
            std::vector<qv::QvQueryLine> lines(1);
            lines[0].field = probe.tables.FieldIndex(probe.tables.FindField(0, "AMT"));
            lines[0].comparison = qv::QC_GREATER;
            lines[0].valueText = "4";
            ASSERT_TRUE(rules.BuildQueryCode(lines, spec.queryCode)) << c.what;
        }
        Road road(db);
        road.runValues.scope = c.scope;
        road.runValues.loScope = c.low;
        road.runValues.hiScope = c.high;
        road.filter = c.filter;
        road.Run(spec);
        for (const auto& m : road.messages.items) ADD_FAILURE() << c.what << ": " << m.id << " " << m.text;
        ASSERT_EQ(road.begun, 0) << c.what << " read " << road.read << " prepared " << road.prepared;
        EXPECT_TRUE(road.messages.items.empty()) << c.what;
        std::vector<std::string> expected;
        for (const auto& k : c.keys) expected.push_back("60:" + k);
        expected.push_back("--");
        EXPECT_EQ(road.lines, expected) << c.what;
    }
}

// Damaged or inconsistent input shows its message, and the run does not start (or, for a field
// that no longer compiles, runs without it after the warning).
TEST(ReportRun, DamagedOrInconsistentInputGivesItsMessage) {
    Db db;
    Five(db);
    {
        // A calculated field over a column the table no longer has is dropped with its warning.
        Road road(db);
        reportlib::ReportSpec spec = Grouped();
        spec.fields[3].expression = "GONE * 2";
        road.Run(spec);
        EXPECT_TRUE(road.HasMessage(728));
        ASSERT_EQ(road.begun, 0);
        EXPECT_EQ(road.lines[1], "60:001|1.00|001");
    }
    {
        // Two calculated fields that need each other cannot be ordered.
        Road road(db);
        reportlib::ReportSpec spec = Grouped();
        spec.fields.push_back(Field("OTHER", 'N', 8, 1, 5000));
        spec.fields.back().expression = "DOUBLE + 1";
        spec.fields[3].expression = "OTHER + 1";
        road.Run(spec);
        EXPECT_EQ(road.read, 1);
        EXPECT_NE(road.built, 0);
        ASSERT_TRUE(road.HasMessage(1155));
        EXPECT_TRUE(road.lines.empty());
    }
    {
        // A record-number scope that is no number.
        Road road(db);
        road.runValues.scope = 'O';
        road.runValues.loScope = "x1";
        road.Run(Grouped());
        EXPECT_NE(road.prepared, 0);
        EXPECT_TRUE(road.HasMessage(1015));
        EXPECT_TRUE(road.lines.empty());
    }
    {
        // A group that is not the sort of its level.
        Road road(db);
        reportlib::ReportSpec spec = Grouped();
        spec.sortFields = {"OKEY"};
        road.Run(spec);
        EXPECT_NE(road.prepared, 0);
        EXPECT_TRUE(road.HasMessage(qvw::QVERR_SORT_GROUP_SYNC));
    }
    {
        // A numeric order saved over an index of character keys: the saved scope is not used.
        Road road(db);
        reportlib::ReportSpec spec = Grouped();
        spec.masterIndex = "ORDERS.NTX";
        spec.orderLetter = 'N';
        road.Run(spec);
        EXPECT_TRUE(road.HasMessage(727));
        EXPECT_EQ(road.prepared, 0);
    }
    {
        // A run filter that does not compile.
        Road road(db);
        road.filter = "AMT >";
        road.Run(Grouped());
        EXPECT_NE(road.read, 1);
        EXPECT_TRUE(road.HasMessage(qvw::QVERR_FILTER_SYNTAX));
    }
}

// The last record of a group does not stay on a page its footer no longer fits on: the band
// engine reads ahead to the group's end and the scan goes back, values and totals included.
// A page total counts only the records on its page.
TEST(ReportRun, KeepTogetherMovesTheGroupEndAndPageTotalsFollowThePages) {
    Db db;
    Five(db);
    reportlib::ReportSpec spec = Grouped();
    spec.bands.push_back(BAND_PAGE_FOOTER);
    spec.fields.push_back(Field("PAGESUM", 'N', 8, 4, 1440));
    spec.fields.back().totalOf = "AMT";
    spec.fields.back().resetLevel = 254;
    // At 1800 units record 005 would fit alone but not with its footer: it opens the next page.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {1800, {"20:N", "60:001|1.00|2.00|001", "60:002|2.00|4.00|002", "70:3.00|0", "20:S", "60:003|4.00|8.00|003",
                "60:004|8.00|16.00|004", "120:15.00", "--", "60:005|16.00|32.00|005", "70:28.00|3", "110:62.00", "120:16.00",
                "--"}},
        {2200, {"20:N", "60:001|1.00|2.00|001", "60:002|2.00|4.00|002", "70:3.00|0", "20:S", "60:003|4.00|8.00|003",
                "60:004|8.00|16.00|004", "60:005|16.00|32.00|005", "70:28.00|3", "110:62.00", "120:31.00", "--"}},
    };
    for (const auto& [height, expected] : cases) {
        Road road(db);
        road.pageHeight = height;
        road.Run(spec);
        ASSERT_EQ(road.status, RUN_OK) << height;
        EXPECT_EQ(road.lines, expected) << height;
    }
}

// A report script over the master table: the table side puts the master's fields into the
// definition, the script places them and adds a group total, and the run prints it per group.
TEST(ReportRun, ScriptReportRunsOverTheTable) {
    Db db;
    Five(db);
    qvw::CQvComposite tables;
    int slot = -1;
    ASSERT_EQ(tables.OpenTables(db.Path("ORDERS.DBF"), slot, true), 0);
    qvw::CQvScan scan(tables);
    scan.m_tempDirectory = db.dir.path().string();
    QvReportDefinition def;
    def.sources.masterPath = "ORDERS.DBF";
    for (const qvw::QvField* f : tables.FieldsOfTable(0)) {
        QvField d;
        d.name = f->m_szName;
        d.typeWord = f->m_dwKind & FT_VALUE_MASK;
        d.width = f->m_nWidth;
        d.decimals = f->m_bDecimals;
        def.fields.push_back(d);
    }
    RecordingMessages messages;
    ScriptEnvironment env;
    env.messages = &messages;
    env.labelsFile = db.Path("qvlabels.ini");
    const std::string path = db.Path("ORDERS.QVS");
    {
        std::ofstream out(path);
        out << "[GroupHeader1]\nCharField=REG,T,0\n[Record]\nCharField=OKEY,T,0\nNumField=AMT,T,1,2\n"
               "[GroupFooter1]\nCalcNum=SUMAMT,T,1,2,,,,0,1,AMT,1,A,T\n[Sort]\nGroupField1=REG\n";
    }
    ASSERT_EQ(LoadScript(def, path, env, {}, {}), 1) << (messages.items.empty() ? "" : messages.items.back().text);

    ReportFieldBuilder fields(scan, &messages);
    ASSERT_EQ(fields.Build(def, {}), 0);
    qvw::QvScanRecordSource records(scan);
    ScanBandSource source(def, records);
    source.SetEngineFields(fields.EngineFields());
    ASSERT_EQ(PrepareSelection(def, nullptr, scan, source, &messages), 0);
    ASSERT_EQ(source.BeginPass(), 0);
    LineRecorder out(100000);
    CQvBandEngine engine(def, source, source, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    source.EndPass();
    EXPECT_TRUE(messages.items.empty());
    EXPECT_EQ(out.lines, (std::vector<std::string>{"20:N", "60:001|1.00", "60:002|2.00", "70:3.00", "20:S", "60:003|4.00",
                                                 "60:004|8.00", "60:005|16.00", "70:28.00", "--"}));
}

// A memo comes from the memo file through the scan, once per record, and wraps over the lines
// below its field; a record without a memo prints none.
TEST(ReportRun, MemoTextWrapsUnderItsRecord) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", "Delivered to the north gate"}, {"002", "AAA", 2, "N", ""}};
    db.Write();
    Road road(db);
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("NOTE", 'M', 10, 0, 1440)};
    road.Run(spec);
    ASSERT_EQ(road.begun, 0);
    EXPECT_EQ(road.status, RUN_OK);
    EXPECT_EQ(road.lines, (std::vector<std::string>{"60:001|Delivered", "60:to the", "60:north gate", "60:002", "--"}));
}
