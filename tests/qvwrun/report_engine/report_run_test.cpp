// Reports written by the report writer, read with ReadReport and run over the fixture tables
// through the whole road: the report's own fields made on the scan, the selection prepared,
// the band engine printing into a recording output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/script.h"
#include "qvwrun/report/engine/report_fields.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/report/engine/report_run.h"
#include "qvwrun/report/engine/scan_band_source.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/data/index_writers.h"
#include "line_recorder.h"
#include "tests/qvwrun/scan/scan_fixture.h"
#include "placed_field.h"
#include "query_rules.h"
#include "tests/qvwrun/data/table_writers.h"

using namespace qvreport;
using scantest::Db;

namespace {

using reporttest::LineRecorder;

using reporttest::Field;
using reporttest::NumberRule;
using reporttest::Rules;
using reporttest::TextRule;

// The road from a report library entry to printed lines: the report job the runtime prints
// with, over the fixture's tables.
struct Road {
    Db& db;
    RecordingMessages messages;
    ReportJob job;
    RunValues& runValues = job.run;
    std::string& filter = job.filter;
    int pageHeight = 100000;
    int opened = -1;  // the job's Open: 0, -1 for an unreadable report, else the engine's code
    int status = RUN_FAILED;
    std::vector<std::string> lines;
    // When set, the pass prints into this output in place of the road's own recorder.
    LineRecorder* output = nullptr;
    // When set, the pass reads the first record only and calls this in place of printing.
    std::function<void(qvscan::CQvScan&)> atFirstRecord;

    explicit Road(Db& d) : db(d), job(messages, d.dir.path().string()) { job.dataDir = d.dir.path().string(); }

    void Run(const reportlib::ReportSpec& spec) {
        reportlib::LibraryWriter lw;
        lw.Add("R", reportlib::WriteReportStream(spec, false));
        ASSERT_TRUE(lw.WriteFile(db.dir / "TEST.RP5"));
        RunFile(db.Path("TEST.RP5"), "R");
    }

    void RunFile(const std::string& path, const std::string& entry) {
        opened = job.Open(path, entry);
        if (opened != 0) return;
        if (atFirstRecord) {
            // An export pass: its sink is opened once the first record is read.
            class FirstRecord : public ExportLineSink {
            public:
                explicit FirstRecord(Road& road) : road_(road) {}
                bool Open() override {
                    road_.atFirstRecord(road_.job.Scan());
                    return true;
                }
                bool Field(int, bool) override { return true; }

            private:
                Road& road_;
            } sink(*this);
            status = job.Export(BAND_RECORD, sink);
            return;
        }
        LineRecorder own(pageHeight);
        LineRecorder& out = output ? *output : own;
        status = job.Print(out);
        lines = out.lines;
    }

    QvReportDefinition& Definition() { return job.Definition(); }

    bool HasMessage(int id) const {
        for (const auto& m : messages.items)
            if (m.id == id) return true;
        return false;
    }
};

// A scoped run either refused with 1015 (no keys expected) or printed exactly the keys' records.
void ExpectScopeOutcome(const Road& road, const std::vector<std::string>& keys, const char* what) {
    ASSERT_NE(road.opened, -1) << what;
    if (keys.empty()) {
        EXPECT_EQ(road.status, RUN_FAILED) << what;
        EXPECT_TRUE(road.HasMessage(1015)) << what;
        return;
    }
    for (const auto& m : road.messages.items) ADD_FAILURE() << what << ": " << m.id << " " << m.text;
    ASSERT_NE(road.status, RUN_FAILED) << what;
    std::vector<std::string> expected;
    for (const auto& k : keys) expected.push_back("60:" + k);
    expected.push_back("--");
    EXPECT_EQ(road.lines, expected) << what;
}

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
    ASSERT_NE(road.opened, -1);
    ASSERT_EQ(road.opened, 0);
    ASSERT_NE(road.status, RUN_FAILED);
    ASSERT_NE(road.status, RUN_FAILED);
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
    ASSERT_NE(road.status, RUN_FAILED);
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
    ASSERT_NE(road.status, RUN_FAILED);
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
        char queryLetter;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"record numbers", 'O', "2", "4", false, false, "", 'S', {"002", "003", "004"}},
        {"key", 'O', "003", "005", true, false, "", 'S', {"003", "004", "005"}},
        {"stored scope ignored", 'E', "2", "3", false, false, "", 'S', {"001", "002", "003", "004", "005"}},
        {"query", 'S', "", "", false, true, "", 'S', {"004", "005"}},
        {"filter", 'S', "", "", false, false, "AMT < 3", 'O', {"001", "002"}},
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
        spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("AMT", 'N', 8, 0, 0)};
        spec.fields[1].placed = false;
        if (c.query) spec.queryCode = Rules({NumberRule(spec, "AMT", qvscan::QC_GREATER, 4)});
        Road road(db);
        road.runValues.query = c.queryLetter;
        road.runValues.scope = c.scope;
        road.runValues.loScope = c.low;
        road.runValues.hiScope = c.high;
        road.filter = c.filter;
        road.Run(spec);
        for (const auto& m : road.messages.items) ADD_FAILURE() << c.what << ": " << m.id << " " << m.text;
        ASSERT_NE(road.status, RUN_FAILED) << c.what << " opened " << road.opened;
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
        ASSERT_NE(road.status, RUN_FAILED);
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
        EXPECT_NE(road.opened, -1);
        EXPECT_GT(road.opened, 0);
        ASSERT_TRUE(road.HasMessage(1155));
        EXPECT_TRUE(road.lines.empty());
    }
    {
        // A record-number scope that is no number.
        Road road(db);
        road.runValues.scope = 'O';
        road.runValues.loScope = "x1";
        road.Run(Grouped());
        EXPECT_EQ(road.status, RUN_FAILED);
        EXPECT_TRUE(road.HasMessage(1015));
        EXPECT_TRUE(road.lines.empty());
    }
    {
        // A group that is not the sort of its level.
        Road road(db);
        reportlib::ReportSpec spec = Grouped();
        spec.sortFields = {"OKEY"};
        road.Run(spec);
        EXPECT_EQ(road.status, RUN_FAILED);
        EXPECT_TRUE(road.HasMessage(qvscan::QVERR_SORT_GROUP_SYNC));
    }
    {
        // A date order saved over an index whose text keys are no dates: the saved scope is
        // not used.
        Road road(db);
        reportlib::ReportSpec spec = Grouped();
        spec.masterIndex = "ORDERS.NTX";
        spec.orderLetter = 'D';
        road.Run(spec);
        EXPECT_TRUE(road.HasMessage(727));
        EXPECT_NE(road.status, RUN_FAILED);
    }
    {
        // A run filter that does not compile.
        Road road(db);
        road.runValues.query = 'O';
        road.filter = "AMT >";
        road.Run(Grouped());
        EXPECT_EQ(road.opened, -1);
        EXPECT_TRUE(road.HasMessage(qvdata::QVERR_FILTER_SYNTAX));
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
    qvdata::CQvComposite tables;
    int slot = -1;
    ASSERT_EQ(tables.OpenTables(db.Path("ORDERS.DBF"), slot, true), 0);
    qvscan::CQvScan scan(tables);
    scan.m_settings.tempDirectory = db.dir.path().string();
    QvReportDefinition def;
    def.sources.masterPath = "ORDERS.DBF";
    for (const qvdata::QvField* f : tables.FieldsOfTable(0)) {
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
    qvscan::QvScanRecordSource records(scan);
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
    ASSERT_NE(road.status, RUN_FAILED);
    EXPECT_EQ(road.status, RUN_OK);
    EXPECT_EQ(road.lines, (std::vector<std::string>{"60:001|Delivered", "60:to the", "60:north gate", "60:002", "--"}));
}

// A memo's style codes become font records inside its wrapped lines: the characters without a
// code print in the memo object's font, and a record stands wherever the font changes.
TEST(ReportRun, MemoStyleCodesBecomeFontRecords) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", "Plain <B>bold<N> end <P12>big"}};
    db.Write();
    Road road(db);
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_RECORD};
    spec.fields = {Field("NOTE", 'M', 40, 0, 0)};
    class Fonts : public LineRecorder {
    public:
        using LineRecorder::LineRecorder;
        std::vector<std::string> records;
        int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
            std::vector<PageLinePiece> pieces;
            if (band == BAND_RECORD && DecodePageLine(line, pieces)) {
                for (const auto& p : pieces) {
                    if (p.escape && p.code == ESC_FONT)
                        records.push_back(std::to_string(p.values[1]) + "," + std::to_string(p.values[2]));
                    else if (!p.escape) records.push_back("'" + p.text + "'");
                }
            }
            return LineRecorder::OutputLine(line, band, height, visible);
        }
    } out(100000);
    road.output = &out;
    road.Run(spec);
    ASSERT_EQ(road.status, RUN_OK);
    const std::string plain = "0," + std::to_string(road.Definition().fields[0].place.size);
    EXPECT_EQ(out.records, (std::vector<std::string>{plain, "'Plain '", "1," + plain.substr(2), "'bold'", plain,
                                                     "' end '", "0,120", "'big'"}));
}

// The report's rules name fields by their stored identifiers, in the current form (32-bit) or
// the older one (16-bit); a text value keeps the report file's hard space, which stands for a
// blank. A rule on a field the report no longer has stops the run with its message.
TEST(ReportRun, StoredRulesOfBothFormsSelectRecords) {
    struct Case {
        const char* what;
        bool oldForm;
        bool lostField;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"current form", false, false, {"002", "004", "005"}},
        {"old form", true, false, {"002", "004", "005"}},
        {"rule on a lost field", false, true, {}},
    };
    for (const Case& c : cases) {
        Db db;
        Five(db);
        db.orders[1].cust = "A B";
        db.Write();
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.bands = {BAND_RECORD};
        spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("AMT", 'N', 8, 0, 0), Field("CUST", 'C', 4, 0, 0)};
        spec.fields[1].placed = spec.fields[2].placed = false;
        spec.queryCode = Rules({NumberRule(spec, "AMT", qvscan::QC_GREATER, 4),
                                TextRule(c.lostField ? 99 : reportlib::FieldId(spec, "CUST"), qvscan::QC_EQUAL,
                                         "A\xB7"
                                         "B")});
        spec.queryOldForm = c.oldForm;
        Road road(db);
        road.Run(spec);
        ASSERT_NE(road.opened, -1) << c.what;
        if (c.lostField) {
            EXPECT_TRUE(road.HasMessage(607)) << c.what;
            EXPECT_EQ(road.status, RUN_FAILED) << c.what;
            EXPECT_TRUE(road.lines.empty()) << c.what;
            continue;
        }
        EXPECT_TRUE(road.messages.items.empty()) << c.what;
        std::vector<std::string> expected;
        for (const auto& k : c.keys) expected.push_back("60:" + k);
        expected.push_back("--");
        EXPECT_EQ(road.lines, expected) << c.what;
    }
}

// What the run's RI_QUERY letter makes of the report's rules (AMT > 4) and the run's filter
// (AMT < 3): the stored rules select for 'S' and '?', the filter alone for 'O', nothing for 'E',
// and 'I' starts from no rules (the rule editor had none to show).
TEST(ReportRun, RunQueryLetterDecidesBetweenRulesAndFilter) {
    const std::pair<char, std::vector<std::string>> cases[] = {
        {'S', {"004", "005"}},
        {'?', {"004", "005"}},
        {'O', {"001", "002"}},
        {'E', {"001", "002", "003", "004", "005"}},
        {'I', {"001", "002", "003", "004", "005"}},
    };
    for (const auto& [letter, keys] : cases) {
        Db db;
        Five(db);
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.bands = {BAND_RECORD};
        spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("AMT", 'N', 8, 0, 0)};
        spec.fields[1].placed = false;
        spec.queryCode = Rules({NumberRule(spec, "AMT", qvscan::QC_GREATER, 4)});
        Road road(db);
        road.runValues.query = letter;
        road.filter = "AMT < 3";
        road.Run(spec);
        ASSERT_NE(road.status, RUN_FAILED) << letter;
        EXPECT_TRUE(road.messages.items.empty()) << letter;
        std::vector<std::string> expected;
        for (const auto& k : keys) expected.push_back("60:" + k);
        expected.push_back("--");
        EXPECT_EQ(road.lines, expected) << letter;
    }
}

// The scan decodes and computes only what the report needs: what it places, groups on, selects
// by, and what those are computed from. A column nothing uses stays as it was before the first
// record, and an unused calculated field is not computed.
TEST(ReportRun, OnlyTheFieldsTheReportNeedsAreRead) {
    struct Case {
        const char* field;
        bool query;  // the report selects CUST = "AAA"
        bool needed;
        const char* firstValue;  // the field's text on the first record ("" not decoded)
    };
    const Case cases[] = {
        {"OKEY", false, true, "001"},   // placed
        {"AMT", false, true, "1"},      // read by a placed calculated field
        {"REG", false, true, "N"},      // group
        {"CUST", false, false, ""},     // defined, never used
        {"NOTE", false, false, ""},     // memo nothing prints
        {"UNUSED", false, false, ""},   // calculated field nothing prints
        {"CUST", true, true, "AAA"},    // the query's field
    };
    for (const Case& c : cases) {
        Db db;
        Five(db);
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.bands = {BAND_GROUP_HEADER1, BAND_RECORD};
        spec.fields = {Field("OKEY", 'C', 3, 1, 0), Field("AMT", 'N', 8, 1, 0), Field("DOUBLE", 'N', 8, 1, 1440),
                       Field("CUST", 'C', 4, 1, 0), Field("REG", 'C', 2, 1, 0), Field("NOTE", 'M', 10, 1, 0),
                       Field("UNUSED", 'C', 6, 1, 0)};
        spec.fields[2].expression = "AMT * 2";
        spec.fields[6].expression = "CUST + 'x'";
        for (int i : {1, 3, 4, 5, 6}) spec.fields[std::size_t(i)].placed = false;
        spec.groupFields = {"REG"};
        if (c.query) spec.queryCode = Rules({TextRule(reportlib::FieldId(spec, "CUST"), qvscan::QC_EQUAL, "AAA")});
        Road road(db);
        std::string text;
        bool active = false;
        road.atFirstRecord = [&](qvscan::CQvScan& scan) {
            int n = -1;
            ASSERT_TRUE(scan.FindFieldByName(c.field, n, false)) << c.field;
            const qvdata::QvField& f = *scan.m_engine.FieldAt(n);
            active = (f.m_dwKind & qvdata::KIND_ACTIVE) != 0;
            if (f.m_pValue) text = reporttest::TrimBlanks(scan.FormattedValue(f));
            if (f.m_pValue && (f.m_dwKind & qvdata::KIND_NUMERIC)) text = std::to_string(int(scan.NumberOf(f)));
        };
        road.Run(spec);
        ASSERT_NE(road.status, RUN_FAILED) << c.field;
        EXPECT_EQ(active, c.needed) << c.field << (c.query ? " with query" : "");
        if (c.field != std::string("NOTE")) {
            EXPECT_EQ(text, c.firstValue) << c.field << (c.query ? " with query" : "");
        }
    }
}

// Standard deviation and variance over the values themselves, per group, page and report, with
// the group and report figures running or pre-processed (then the group header knows them too). Amounts N:
// 1, 2; S: 4, 8, 16. The keep-together look-ahead moves a group's last record to the next page:
// at 1800 units 005 (reading to the end), at 1200 units 002, reading into group S, whose
// pre-processed figures the scan must read again when it comes back to them.
TEST(ReportRun, DeviationAndVarianceTotalsWithTheKeepTogetherLookAhead) {
    const std::vector<std::string> at1800{"20:N", "60:001|1.00|2.00|001", "60:002|2.00|4.00|002", "70:3.00|0|0.50|0.25",
                                          "20:S", "60:003|4.00|8.00|003", "60:004|8.00|16.00|004",
                                          "120:15.00|2.68|7.19", "--", "60:005|16.00|32.00|005",
                                          "70:28.00|3|4.99|24.89", "110:62.00|5.46|29.76", "120:16.00|0.00|0.00", "--"};
    const std::vector<std::string> at1200{"20:N", "60:001|1.00|2.00|001", "120:1.00|0.00|0.00", "--",
                                          "60:002|2.00|4.00|002", "70:3.00|0|0.50|0.25", "120:2.00|0.00|0.00", "--",
                                          "20:S", "60:003|4.00|8.00|003", "60:004|8.00|16.00|004",
                                          "120:12.00|2.00|4.00", "--", "60:005|16.00|32.00|005",
                                          "70:28.00|3|4.99|24.89", "110:62.00|5.46|29.76", "120:16.00|0.00|0.00", "--"};
    for (const bool preProcessed : {false, true})
        for (const int height : {1800, 1200}) {
            Db db;
            Five(db);
            reportlib::ReportSpec spec = Grouped();
            spec.bands.push_back(BAND_PAGE_FOOTER);
            auto total = [&](const char* name, std::uint8_t kind, std::uint8_t level, int line, int left) {
                spec.fields.push_back(Field(name, 'N', 8, line, left));
                spec.fields.back().totalOf = "AMT";
                spec.fields.back().totalKind = kind;
                spec.fields.back().resetLevel = level;
                spec.fields.back().preProcessed = preProcessed && level != 254;
            };
            total("GSD", 5, 0, 2, 4320);
            total("GVAR", 6, 0, 2, 5760);
            total("RSD", 5, 255, 3, 2880);
            total("RVAR", 6, 255, 3, 4320);
            total("PAGESUM", 1, 254, 4, 1440);
            total("PSD", 5, 254, 4, 2880);
            total("PVAR", 6, 254, 4, 4320);
            if (preProcessed) total("HEADVAR", 6, 0, 0, 1440);
            Road road(db);
            road.pageHeight = height;
            road.Run(spec);
            const std::string what = std::string(preProcessed ? "pre-processed " : "running ") + std::to_string(height);
            ASSERT_EQ(road.status, RUN_OK) << what;
            EXPECT_TRUE(road.messages.items.empty()) << what;
            std::vector<std::string> expected = height == 1800 ? at1800 : at1200;
            if (preProcessed)
                for (std::string& line : expected) {
                    if (line == "20:N") line += "|0.25";
                    if (line == "20:S") line += "|24.89";
                }
            EXPECT_EQ(road.lines, expected) << what;
        }
}

// The memo text file: the report's own, found in the data directory when its saved place has
// none, or the run's RI_MEMO in its place; its entries print like memos. A text file that is
// nowhere ends the read with the engine's message.
TEST(ReportRun, MemoTextFileOfTheReportOrOfTheRun) {
    struct Case {
        const char* what;
        const char* runMemo;  // "" none; a name in the fixture directory otherwise
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the report's", "", {"60:001", "60:002", "110:Hello from the notes", "--"}},
        {"the run's", "OTHER.TXT", {"60:001", "60:002", "110:A word from elsewhere", "--"}},
        {"missing", "GONE.TXT", {}},
    };
    for (const Case& c : cases) {
        Db db;
        db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAA", 2, "N", ""}};
        db.Write();
        std::ofstream(db.Path("NOTES.TXT")) << ".GREETING\n{Hello from the notes}\n";
        std::ofstream(db.Path("OTHER.TXT")) << ".GREETING\n{A word from elsewhere}\n";
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.memoFile = "C:\\REPORTS\\NOTES.TXT";
        spec.bands = {BAND_RECORD, BAND_SUMMARY};
        spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("GREETING", 'M', 40, 1, 0)};
        spec.fields[1].textEntry = true;
        Road road(db);
        if (*c.runMemo) road.runValues.memo = db.Path(c.runMemo);
        road.Run(spec);
        if (c.lines.empty()) {
            EXPECT_EQ(road.opened, -1) << c.what;
            ASSERT_FALSE(road.messages.items.empty()) << c.what;
            EXPECT_NE(road.messages.items.back().text.find("Cannot open text file"), std::string::npos) << c.what;
            continue;
        }
        for (const auto& m : road.messages.items) ADD_FAILURE() << c.what << ": " << m.id << " " << m.text;
        ASSERT_NE(road.status, RUN_FAILED) << c.what;
        EXPECT_EQ(road.lines, c.lines) << c.what;
    }
}

// The order and scope a run reads in: the report's index with its saved key scope, the whole
// file (RI_SCOPE 'E'), record order (RI_MINDEX 'R', which drops the saved key scope), the run's
// own bounds ('O'), the saved record-number scope of a report without index.
TEST(ReportRun, RunIndexAndScopeChoices) {
    struct Case {
        const char* what;
        bool keyed;        // saved with ORDERS.NTX and the key scope 002-004
        char scope;
        int orderLetter;   // RI_MINDEX letter (-1 none, 0 'R')
        const char* low;
        const char* high;
        std::vector<std::string> keys;  // empty: refused with 1015
    };
    const Case cases[] = {
        {"saved key scope", true, 'S', -1, "", "", {"002", "003", "004"}},
        {"whole file", true, 'E', -1, "", "", {"001", "002", "003", "004", "005"}},
        {"record order", true, 'S', 0, "", "", {"005", "001", "004", "002", "003"}},
        {"run's key bounds", true, 'O', -1, "003", "", {"003", "004", "005"}},
        {"run's bounds reversed", true, 'O', -1, "004", "002", {}},
        {"saved record numbers", false, 'S', -1, "", "", {"001", "004"}},
    };
    for (const Case& c : cases) {
        Db db;
        db.orders = {{"005", "AAA", 5, "N", ""}, {"001", "AAA", 1, "N", ""}, {"004", "BBB", 4, "S", ""},
                     {"002", "BBB", 2, "S", ""}, {"003", "AAA", 3, "S", ""}};
        db.Write();
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        if (c.keyed) {
            spec.masterIndex = "ORDERS.NTX";
            spec.orderLetter = 'C';
            spec.lowKey = "002";
            spec.highKey = "004";
        } else {
            spec.lowRecno = 2;
            spec.highRecno = 3;
        }
        spec.bands = {BAND_RECORD};
        spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
        Road road(db);
        road.runValues.scope = c.scope;
        road.runValues.orderLetter = c.orderLetter;
        road.runValues.loScope = c.low;
        road.runValues.hiScope = c.high;
        road.Run(spec);
        ExpectScopeOutcome(road, c.keys, c.what);
    }
}

// A date index: the saved scope holds its keys as stored (yyyymmdd in a text index, all 0xFF
// bytes for an open end), the run's bounds are dates as typed (a two-digit year is 19yy).
TEST(ReportRun, DateIndexScopeSavedOrGivenByTheRun) {
    struct Case {
        const char* what;
        std::string low, high;  // saved keys
        char scope;
        const char* runLow;
        const char* runHigh;
        std::vector<std::string> keys;  // empty: refused with 1015
    };
    const std::string open(8, '\xFF');
    const Case cases[] = {
        {"saved", "19980110", "19980301", 'S', "", "", {"B", "C"}},
        {"saved, open high end", "19980110", std::string(7, '\xFF') + "\x7F", 'S', "", "", {"B", "C", "D"}},
        {"run's dates", "", "", 'O', "1/5/98", "02/01/1998", {"A", "B"}},
        {"run's dates reversed", "", "", 'O', "03/01/98", "1/5/98", {}},
        {"run's date invalid", "", "", 'O', "13/45/98", "", {}},
    };
    for (const Case& c : cases) {
        Db db;
        Five(db);
        const std::vector<std::pair<std::string, std::string>> rows{
            {"D", "19980402"}, {"A", "19980105"}, {"C", "19980301"}, {"B", "19980131"}};
        std::vector<qvtest::DbfRecord> records;
        std::vector<qvtest::IndexKey> keys;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            records.push_back({{qvtest::Text(rows[i].first, 3), rows[i].second}});
            keys.push_back({rows[i].second, std::int32_t(i + 1)});
        }
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        db.dir.write("DATED.DBF", qvtest::WriteDbf(0x03, {{"OKEY", 'C', 3}, {"WHEN", 'D', 8}}, records));
        db.dir.write("DATED.NTX", qvtest::WriteNtx(keys, {.keyLen = 8, .type = 'D', .expr = "WHEN"}));
        reportlib::ReportSpec spec;
        spec.masterTable = "DATED.DBF";
        spec.masterIndex = "DATED.NTX";
        spec.orderLetter = 'D';
        spec.lowKey = c.low;
        spec.highKey = c.high;
        spec.bands = {BAND_RECORD};
        spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
        Road road(db);
        road.runValues.scope = c.scope;
        road.runValues.loScope = c.runLow;
        road.runValues.hiScope = c.runHigh;
        road.Run(spec);
        ExpectScopeOutcome(road, c.keys, c.what);
        if (c.keys.empty()) {
            EXPECT_EQ(road.runValues.statusLetter, 'J') << c.what;
        }
    }
}
