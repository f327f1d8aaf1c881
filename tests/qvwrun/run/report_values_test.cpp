// The values a grouped report prints, run by the qvwrun program from a text control file into a
// PDF file and read back with pdftotext: footers, the Summary and the page footer show the record
// before the break, totals follow the report's rules (blank values not taken, logicals counted,
// text extremes by the collation) and totals taken once per group count groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvwrun/report/document.h"
#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/qvwrun/report_engine/query_rules.h"
#include "tests/support/program_process.h"
#include "tests/support/tempdir.h"
#include "tools/reportlib/library_writer.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Text;
using reporttest::Field;

struct Order {
    std::string reg, cust, okey;
    double amt;
    std::string name;
    bool flag;
};

// The orders in table order (not the report's): regions E, N and S with their customers.
const std::vector<Order> kOrders = {
    {"N", "C2", "005", 3, "Banana", true}, {"E", "C1", "001", 1, "apple", false},  {"S", "C3", "007", -2, "", false},
    {"E", "C1", "002", 4, "", true},       {"N", "C4", "006", 4, "cherry", false}, {"E", "C5", "003", 5, "Date", false},
    {"S", "C3", "008", 6, "", false},      {"E", "C5", "004", 0, "", false},
};

void WriteOrders(const fs::path& dir, const std::vector<Order>& orders) {
    const std::vector<qvtest::DbfColumn> cols = {{"REG", 'C', 2},    {"CUST", 'C', 4},  {"OKEY", 'C', 3},
                                                 {"AMT", 'N', 8, 2}, {"NAME", 'C', 10}, {"FLAG", 'L', 1}};
    std::vector<qvtest::DbfRecord> rows;
    for (const Order& o : orders)
        rows.push_back({{Text(o.reg, 2), Text(o.cust, 4), Text(o.okey, 3), qvtest::Num(o.amt, 8, 2), Text(o.name, 10),
                         o.flag ? "T" : "F"}});
    std::ofstream(dir / "ORDERS.DBF", std::ios::binary) << qvtest::WriteDbf(0x03, cols, rows);
}

reportlib::SpecField Total(const char* name, const char* of, std::uint8_t kind, int line, int left, std::uint8_t reset,
                           std::uint8_t accumulate = 253, char type = 'N', int decimals = 2) {
    reportlib::SpecField f = Field(name, type, type == 'N' ? 8 : 10, line, left);
    f.decimals = decimals;
    f.totalOf = of;
    f.totalKind = kind;
    f.resetLevel = reset;
    f.accumulateLevel = accumulate;
    return f;
}

reportlib::SpecField Alias(const char* of, char type, int width, int line, int left) {
    reportlib::SpecField f = Field(of, type, width, line, left);
    f.aliasOf = of;
    return f;
}

// Orders grouped by region and customer: each footer with the last order of its group and the
// group's sums, the page footer with the last order of its page, the Summary with totals of
// each rule.
reportlib::ReportSpec Grouped() {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_PAGE_HEADER,   BAND_GROUP_HEADER1, BAND_GROUP_HEADER1 + 1, BAND_RECORD,  BAND_GROUP_FOOTER1 + 1,
                  BAND_GROUP_FOOTER1, BAND_SUMMARY,       BAND_SUMMARY,           BAND_SUMMARY, BAND_SUMMARY,
                  BAND_SUMMARY,       BAND_SUMMARY,       BAND_PAGE_FOOTER};
    spec.texts = {{"Orders", 0, 0}, {"Customer", 4, 0}, {"Region", 5, 0},   {"Names", 6, 0},   {"Flags", 7, 0},
                  {"Lowest", 8, 0}, {"Highest", 9, 0},  {"Regions", 10, 0}, {"Spread", 11, 0}, {"Last", 12, 0}};
    spec.fields = {
        Field("REG", 'C', 2, 1, 0), Field("CUST", 'C', 4, 2, 720), Field("OKEY", 'C', 3, 3, 1440),
        Field("AMT", 'N', 8, 3, 2160), Field("NAME", 'C', 10, 3, 3600), Field("FLAG", 'L', 1, 3, 5040),
        // the customer's footer: the customer, its last order, its sum
        Alias("CUST", 'C', 4, 4, 1440), Alias("OKEY", 'C', 3, 4, 2160), Total("CSUM", "AMT", 1, 4, 2880, 1),
        // the region's footer: region, last order, customers, sum, names
        Alias("REG", 'C', 2, 5, 1440), Alias("OKEY", 'C', 3, 5, 2160), Total("RCUST", "CUST", 0, 5, 2880, 0, 1, 'N', 0),
        Total("RSUM", "AMT", 1, 5, 3600, 0), Total("RNAMES", "NAME", 0, 5, 4320, 0, 253, 'N', 0),
        // the Summary: one total of each rule a line
        Total("NAMES", "NAME", 0, 6, 1440, 255, 253, 'N', 0), Total("FLAGS", "FLAG", 2, 7, 1440, 255),
        Total("LOWEST", "NAME", 3, 8, 1440, 255, 253, 'C', 0), Total("HIGHEST", "NAME", 4, 9, 1440, 255, 253, 'C', 0),
        Total("REGIONS", "REG", 0, 10, 1440, 255, 0, 'N', 0), Total("SPREAD", "AMT", 5, 11, 1440, 255),
        // the page footer: the last order of the page
        Alias("OKEY", 'C', 3, 12, 1440)};
    spec.sortFields = {"REG", "CUST", "OKEY"};
    spec.groupFields = {"REG", "CUST"};
    return spec;
}

struct ReportRun {
    testsupport::TempDir dir;
    std::string result;   // qvwrun.out
    std::string control;  // further lines of the control file

    // Writes the library and the control file and runs qvwrun into OUT.PDF; the exit code.
    int operator()(const reportlib::ReportSpec& spec, const std::vector<Order>& orders = kOrders) {
        WriteOrders(dir.path(), orders);
        reportlib::LibraryWriter lw;
        lw.Add("R", reportlib::WriteReportStream(spec, false));
        if (!lw.WriteFile(dir / "TEST.RP5")) return -1;
        std::ofstream(dir / "job.txt") << "RI_REPORT=R\r\nRI_LIBRARY=TEST.RP5\r\nRI_OUTFILE=OUT.PDF\r\n" << control;
        const int code = testsupport::RunQvwrun(dir.path(), {"/Tjob.txt"});
        result = testsupport::ReadFile(dir / "qvwrun.out");
        return code;
    }
    std::vector<std::string> Lines() const { return outputtest::PdfLines((dir / "OUT.PDF").string()); }
    // The lines of one page (from 1).
    std::vector<std::string> Page(int page) const { return outputtest::PdfLines((dir / "OUT.PDF").string(), page); }
};

}  // namespace

// Every footer shows its group's last order; totals count what the rules take: names that are
// not blank, the share of true flags, text extremes with case folded, groups of a level counted
// once each.
TEST(ReportValues, FootersAndTotalsOfATwoLevelReport) {
    ReportRun run;
    ASSERT_EQ(run(Grouped()), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                               "Orders",
                               "E",
                               "C1",
                               "001 1.00 apple F",
                               "002 4.00 T",
                               "Customer C1 002 5.00",
                               "C5",
                               "003 5.00 Date F",
                               "004 0.00 F",
                               "Customer C5 004 5.00",
                               "Region E 004 2 10.00 2",
                               "N",
                               "C2",
                               "005 3.00 Banana T",
                               "Customer C2 005 3.00",
                               "C4",
                               "006 4.00 cherry F",
                               "Customer C4 006 4.00",
                               "Region N 006 2 7.00 2",
                               "S",
                               "C3",
                               "007 -2.00 F",
                               "008 6.00 F",
                               "Customer C3 008 4.00",
                               "Region S 008 1 4.00 0",
                               "Names 4",
                               "Flags 0.25",
                               "Lowest apple",
                               "Highest Date",
                               "Regions 3",
                               "Spread 2.55",
                               "Last 008",
                           }));
}

// On short pages each page footer shows the last order printed on its page, also the last page
// after the Summary.
TEST(ReportValues, PageFootersShowTheLastOrderOfTheirPage) {
    ReportRun run;
    std::vector<Order> orders;
    for (int i = 1; i <= 150; ++i) {
        char key[4];
        std::snprintf(key, sizeof key, "%03d", i);
        orders.push_back({i <= 50    ? "E"
                          : i <= 100 ? "N"
                                     : "S",
                          "C" + std::to_string(i / 7), key, double(i % 9), "", false});
    }
    ASSERT_EQ(run(Grouped(), orders), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    const int pages = outputtest::PdfPages((run.dir / "OUT.PDF").string());
    ASSERT_GE(pages, 3);
    std::string last = "(none)";
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<std::string> lines = run.Page(p);
        ASSERT_FALSE(lines.empty());
        for (const std::string& l : lines)
            if (l.size() > 4 && std::isdigit(static_cast<unsigned char>(l[0])) && l[3] == ' ')
                last = l.substr(0, 3);  // an order line
        EXPECT_EQ(lines.back(), "Last " + last);
    }
}

namespace {

// Orders by region with the region's sum worked out before the printing pass, so that the header
// shows it too.
reportlib::ReportSpec PreProcessed() {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_SUMMARY};
    spec.texts = {{"Region", 0, 0}, {"Sum", 2, 0}, {"All", 3, 0}};
    spec.fields = {Field("REG", 'C', 2, 0, 1440),  Total("PSUM", "AMT", 1, 0, 2160, 0),
                   Field("OKEY", 'C', 3, 1, 1440), Field("AMT", 'N', 8, 1, 2160),
                   Alias("PSUM", 'N', 8, 2, 2160), Total("ALL", "AMT", 1, 3, 2160, 255)};
    spec.fields[1].preProcessed = true;
    spec.sortFields = {"REG", "OKEY"};
    spec.groupFields = {"REG"};
    return spec;
}

}  // namespace

// The totals worked out before the printing pass follow the report's order (the records sorted
// first) and are read back group by group; a filter on such a total is tested once they are known.
TEST(ReportValues, PreProcessedTotalsOverUnsortedRecords) {
    const std::vector<std::string> all = {"Region E 10.00", "001 1.00",      "002 4.00", "003 5.00", "004 0.00",
                                          "Sum 10.00",      "Region N 7.00", "005 3.00", "006 4.00", "Sum 7.00",
                                          "Region S 4.00",  "007 -2.00",     "008 6.00", "Sum 4.00", "All 21.00"};
    const struct {
        std::string control;  // further control lines
        std::vector<std::string> lines;
    } cases[] = {
        {"", all},
        {"RI_QUERY=O\r\nRI_FILTER=PSUM > 5\r\n",
         {"Region E 10.00", "001 1.00", "002 4.00", "003 5.00", "004 0.00", "Sum 10.00", "Region N 7.00", "005 3.00",
          "006 4.00", "Sum 7.00", "All 17.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        ReportRun run;
        run.control = c.control;
        ASSERT_EQ(run(PreProcessed()), 0);
        ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
        EXPECT_EQ(run.Lines(), c.lines);
    }
}

// The report's own selection rules with totals worked out before the printing pass: a rule on an
// order's amount leaves the other orders out of the group totals too; a rule on such a total
// is tested once the totals are known, and keeps the regions whose sum passes.
TEST(ReportValues, SelectionRulesWithPreProcessedTotals) {
    const reportlib::ReportSpec base = PreProcessed();
    const struct {
        const char* what;
        std::vector<std::uint8_t> rules;
        std::vector<std::string> lines;
    } cases[] = {
        {"amount over 1",
         reporttest::Rules({reporttest::NumberRule(base, "AMT", qvscan::QC_GREATER, 1)}),
         {"Region E 9.00", "002 4.00", "003 5.00", "Sum 9.00", "Region N 7.00", "005 3.00", "006 4.00", "Sum 7.00",
          "Region S 6.00", "008 6.00", "Sum 6.00", "All 22.00"}},
        {"region sum over 5",
         reporttest::Rules({reporttest::NumberRule(base, "PSUM", qvscan::QC_GREATER, 5)}),
         {"Region E 10.00", "001 1.00", "002 4.00", "003 5.00", "004 0.00", "Sum 10.00", "Region N 7.00", "005 3.00",
          "006 4.00", "Sum 7.00", "All 17.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reportlib::ReportSpec spec = base;
        spec.queryCode = c.rules;
        ReportRun run;
        run.control = "RI_QUERY=S\r\n";
        ASSERT_EQ(run(spec), 0);
        ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
        EXPECT_EQ(run.Lines(), c.lines);
    }
}

// A group on a total worked out before the printing pass: the regions come in the order of their
// sums.
TEST(ReportValues, GroupOnAPreProcessedTotal) {
    reportlib::ReportSpec spec = PreProcessed();
    spec.groupFields = {"PSUM"};
    ReportRun run;
    ASSERT_EQ(run(spec), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{"Region S 4.00", "007 -2.00", "008 6.00", "Sum 4.00", "Region N 7.00",
                                        "005 3.00", "006 4.00", "Sum 7.00", "Region E 10.00", "001 1.00", "002 4.00",
                                        "003 5.00", "004 0.00", "Sum 10.00", "All 21.00"}));
}

// A first page beyond the report's end prints nothing: the run says so instead of reporting an
// empty file as printed.
TEST(ReportValues, FirstPageBeyondTheEnd) {
    ReportRun run;
    run.control = "RI_BEGPAGE=5\r\n";
    ASSERT_EQ(run(PreProcessed()), 0);
    EXPECT_NE(run.result.find("RO_EMSG=Starting page too large\r\n"), std::string::npos) << run.result;
    EXPECT_EQ(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
}

// A wrapped field in the page header keeps to the header's one line; the rest of its text is
// cut, and the records follow the header.
TEST(ReportValues, WrappedFieldInThePageHeaderKeepsItsLines) {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_PAGE_HEADER, BAND_RECORD};
    spec.fields = {Field("NAME", 'C', 6, 0, 0), Field("OKEY", 'C', 3, 1, 0)};
    spec.fields[0].align = reportlib::SpecAlign(4);  // alignment nibble 4: word wrap
    spec.sortFields = {"OKEY"};
    std::vector<Order> orders = kOrders;
    for (Order& o : orders) o.name = "alpha beta gamma";
    ReportRun run;
    ASSERT_EQ(run(spec, orders), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    const std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "alpha");
    EXPECT_EQ(lines[1], "001");
}

// An empty table: the Summary prints its totals as they start, 0 for counts and sums.
TEST(ReportValues, SummaryOfAnEmptyTable) {
    ReportRun run;
    ASSERT_EQ(run(Grouped(), {}), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    const std::vector<std::string> lines = run.Lines();
    for (const char* want : {"Names 0", "Flags 0.00", "Regions 0", "Spread 0.00"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
}

// A Summary on a page of its own: the last page of records keeps its page footer, the Summary's
// page has none.
TEST(ReportValues, SummaryOnItsOwnPage) {
    reportlib::ReportSpec spec = Grouped();
    spec.summaryNewPage = true;
    ReportRun run;
    ASSERT_EQ(run(spec), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    ASSERT_EQ(outputtest::PdfPages((run.dir / "OUT.PDF").string()), 2);
    const std::vector<std::string> records = run.Page(1), summary = run.Page(2);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), "Last 008");
    EXPECT_EQ(summary, (std::vector<std::string>{"Names 4", "Flags 0.25", "Lowest apple", "Highest Date", "Regions 3",
                                                 "Spread 2.55"}));
}

// A region that starts a new page per group: each page begins with the region's headers in
// place of the page header.
TEST(ReportValues, NewPagePerGroupStartsWithItsHeaders) {
    reportlib::ReportSpec spec = Grouped();
    spec.groupOptions = {qvreport::GROUP_OPT_NEW_PAGE, 0};
    ReportRun run;
    ASSERT_EQ(run(spec), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    ASSERT_EQ(outputtest::PdfPages((run.dir / "OUT.PDF").string()), 3);
    const char* regions[] = {"E", "N", "S"};
    const char* last[] = {"004", "006", "008"};
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<std::string> lines = run.Page(p);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], regions[p - 1]);
        EXPECT_EQ(lines.back(), std::string("Last ") + last[p - 1]);
    }
}

// A group footer pushed to the top of the next page shows that page's number: the calculations
// on the page number are computed again, for the record before too, when the page changes.
TEST(ReportValues, FooterOnANewPageShowsItsPageNumber) {
    using namespace qvreport;
    reportlib::SpecField page = Field("PG", 'N', 4, 3, 1440);
    page.expression = "PAGENO()";
    page.decimals = 0;
    page.extraType = 0x800;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_GROUP_FOOTER1, BAND_PAGE_FOOTER};
    spec.texts = {{"Customer", 0, 0}, {"Done", 2, 0}, {"Ends", 3, 0}, {"Page", 4, 0}};
    spec.fields = {Field("CUST", 'C', 4, 0, 1440), Field("OKEY", 'C', 3, 1, 1440), page, Alias("PG", 'N', 4, 4, 1440)};
    spec.fields[3].decimals = 0;
    spec.sortFields = {"CUST", "OKEY"};
    spec.groupFields = {"CUST"};
    // groups of 1 to 11 orders, so that some footer finds its page full
    std::vector<Order> orders;
    for (int group = 0, i = 1; i <= 400; ++group)
        for (int k = 0; k <= group % 11 && i <= 400; ++k, ++i) {
            char key[12], cust[16];
            std::snprintf(key, sizeof key, "%03d", i);
            std::snprintf(cust, sizeof cust, "C%03d", group);
            orders.push_back({"E", cust, key, 1, "", false});
        }
    ReportRun run;
    ASSERT_EQ(run(spec, orders), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    const int pages = outputtest::PdfPages((run.dir / "OUT.PDF").string());
    ASSERT_GE(pages, 3);
    int footersOnTop = 0;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<std::string> lines = run.Page(p);
        ASSERT_FALSE(lines.empty());
        const std::string number = std::to_string(p);
        for (const std::string& l : lines)
            if (l.rfind("Ends", 0) == 0) {
                EXPECT_EQ(l, "Ends " + number);
            }
        EXPECT_EQ(lines.back(), "Page " + number);
        footersOnTop += lines.front() == "Done" || lines.front().rfind("Ends", 0) == 0;
    }
    EXPECT_GT(footersOnTop, 0);  // the case the test is for
}

// A band whose lines another band's lines split is refused as the reader refuses a damaged
// report, instead of printing the Summary's line with every record.
TEST(ReportValues, BandSplitByAnotherBandIsRefused) {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_RECORD, BAND_SUMMARY, BAND_RECORD};
    spec.texts = {{"All", 1, 0}};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("AMT", 'N', 8, 2, 0)};
    ReportRun run;
    run(spec);
    EXPECT_NE(run.result.find("RO_EMSG=Error reading report 'R'\r\n"), std::string::npos) << run.result;
    EXPECT_EQ(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
}

// A wrapped field pushes down only what lies under it: the amount on the next line, beside the
// name, keeps its row, while the rule under the name waits below the name's last line.
TEST(ReportValues, WrappedFieldPushesDownOnlyWhatLiesUnderIt) {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_RECORD, BAND_RECORD};
    spec.texts = {{"--", 1, 0}};
    spec.fields = {Field("NAME", 'C', 10, 0, 0), Field("OKEY", 'C', 3, 0, 2880), Field("AMT", 'N', 8, 1, 2880)};
    spec.fields[0].align = reportlib::SpecAlign(4);  // alignment nibble 4: word wrap; ";" breaks
    spec.sortFields = {"OKEY"};
    std::vector<Order> orders = {{"E", "C1", "001", 1, "ab;cd;ef", false}, {"E", "C1", "002", 2, "delta", false}};
    ReportRun run;
    ASSERT_EQ(run(spec, orders), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"ab 001", "cd 1.00", "ef", "--", "delta 002", "-- 2.00"}));
}

namespace {

// Orders 001.. with amounts 1, 2, ... and names N001..
std::vector<Order> Numbered(int count) {
    std::vector<Order> orders;
    for (int i = 1; i <= count; ++i) {
        char key[4], name[8];
        std::snprintf(key, sizeof key, "%03d", i);
        std::snprintf(name, sizeof name, "N%03d", i);
        orders.push_back({"E", "C1", key, double(i), name, false});
    }
    return orders;
}

}  // namespace

// A record of three lines that is not kept together goes on over the page end: its lines that do
// not fit start the next page, below its page header, and none is lost or printed below the page's
// last line.
TEST(ReportValues, RecordGoesOnOverThePageEnd) {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_PAGE_HEADER, BAND_PAGE_HEADER, BAND_RECORD};
    spec.texts = {{"Orders", 0, 0}, {"of the day", 1, 0}};
    spec.fields = {Field("OKEY", 'C', 3, 2, 0)};
    spec.sortFields = {"OKEY"};
    spec.keepRecordTogether = false;
    const std::vector<Order> orders = Numbered(60);
    // How many lines a page holds: one a record.
    ReportRun full;
    ASSERT_EQ(full(spec, orders), 0);
    const std::size_t room = full.Page(1).size();
    ASSERT_GT(room, 10u);
    // With three lines a record, two header lines and 45 records, the page ends inside a record.
    spec.bands = {BAND_PAGE_HEADER, BAND_PAGE_HEADER, BAND_RECORD, BAND_RECORD, BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 2, 0), Field("AMT", 'N', 8, 3, 0), Field("NAME", 'C', 10, 4, 0)};
    ReportRun run;
    ASSERT_EQ(run(spec, orders), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    const int pages = outputtest::PdfPages((run.dir / "OUT.PDF").string());
    ASSERT_GE(pages, 2);
    std::vector<std::string> records;
    bool splitRecord = false;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<std::string> lines = run.Page(p);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Orders");
        EXPECT_EQ(lines[1], "of the day");
        EXPECT_LE(lines.size(), room);
        splitRecord = splitRecord || (lines.size() - 2) % 3 != 0;
        records.insert(records.end(), lines.begin() + 2, lines.end());
    }
    EXPECT_TRUE(splitRecord);  // the case the test is for
    std::vector<std::string> want;
    for (const Order& o : orders) {
        char amount[16];
        std::snprintf(amount, sizeof amount, "%.2f", o.amt);
        want.insert(want.end(), {o.okey, amount, o.name});
    }
    EXPECT_EQ(records, want);
}

// Records printed three across with a page-break line in the Record band: the lines after it go
// on in the next column, and after the last column the set prints and the page ends.
TEST(ReportValues, PageBreakLineOfRecordsAcross) {
    using namespace qvreport;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {BAND_RECORD, BAND_RECORD, BAND_RECORD};
    spec.lineFlags = {0, LINE_PAGE_BREAK, 0};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("AMT", 'N', 8, 2, 0)};
    spec.sortFields = {"OKEY"};
    spec.recordsAcross = 3;
    spec.acrossWidth = 200;
    ReportRun run;
    ASSERT_EQ(run(spec, Numbered(3)), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    ASSERT_EQ(outputtest::PdfPages((run.dir / "OUT.PDF").string()), 2);
    EXPECT_EQ(run.Page(1), (std::vector<std::string>{"001 002", "1.00"}));
    EXPECT_EQ(run.Page(2), (std::vector<std::string>{"003", "2.00 3.00"}));
}

// The printing pass that replays the records region by region in the order of their sums (a group
// on a total worked out before it) keeps page totals: each page footer counts the orders of its
// page.
TEST(ReportValues, PageTotalsWhileReplayingGroupsInTheOrderOfTheirSums) {
    using namespace qvreport;
    reportlib::ReportSpec spec = PreProcessed();
    spec.groupFields = {"PSUM"};
    spec.bands.push_back(BAND_PAGE_FOOTER);
    spec.texts.push_back({"Orders", 4, 0});
    spec.fields.push_back(Total("PCOUNT", "OKEY", 0, 4, 1440, 254, 253, 'N', 0));
    std::vector<Order> orders;
    for (int i = 1; i <= 150; ++i) {
        char key[4];
        std::snprintf(key, sizeof key, "%03d", i);
        orders.push_back({i % 3 == 0 ? "E" : i % 3 == 1 ? "N" : "S", "C1", key, double(i % 3 + 1), "", false});
    }
    ReportRun run;
    ASSERT_EQ(run(spec, orders), 0);
    ASSERT_NE(run.result.find("RO_ECODE=N\r\n"), std::string::npos) << run.result;
    const int pages = outputtest::PdfPages((run.dir / "OUT.PDF").string());
    ASSERT_GE(pages, 3);
    int all = 0;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<std::string> lines = run.Page(p);
        ASSERT_FALSE(lines.empty());
        int count = 0;
        for (const std::string& l : lines)
            count += l.size() > 4 && std::isdigit(static_cast<unsigned char>(l[0])) && l[3] == ' ';
        all += count;
        EXPECT_EQ(lines.back(), "Orders " + std::to_string(count));
    }
    EXPECT_EQ(all, 150);
    EXPECT_EQ(run.Page(1).front(), "Region E 50.00");  // the smallest sum first
}
