// What qvwrun writes, started as a separate process from text control files, read back by the
// programs users open the files with: copies and page counts of exports, umlauts of xBase tables
// and worksheets, blanks and right-aligned values on the page, charts per group in an HTML page,
// charts over calculated fields, RTF pages in a word processor, and printers that refuse a job.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
#include <sstream>

#include "qvwrun/expr/formatting.h"
#include "tests/support/program_process.h"
#include "tests/qvwrun/chart/chart_record.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/output/private_cups.h"
#include "tests/qvwrun/report_engine/placed_field.h"

using namespace outputtest;

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) { return testsupport::ReadFile(p); }

// Runs qvwrun on a text control file of `lines` in `dir`; the result file's text.
std::string RunControl(const fs::path& dir, const std::string& lines) {
    std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\n" << lines;
    fs::remove(dir / "qvwrun.out");
    testsupport::RunQvwrun(dir, {"/Tjob.txt"});
    return Read(dir / "qvwrun.out");
}

// A value of the result file ("RO_PAGES" gives the page count as written).
std::string ResultValue(const std::string& result, const std::string& name) {
    const auto at = result.find(name + "=");
    if (at == std::string::npos) return "?";
    const auto end = result.find("\r\n", at);
    return result.substr(at + name.size() + 1, end - at - name.size() - 1);
}

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The report library TEST.RP5 with `spec` as its report "R", beside the tables.
void WriteLibrary(scantest::Db& db, const reportlib::ReportSpec& spec) {
    qvreport::RecordingMessages messages;
    ASSERT_TRUE(OpenReport(db, spec, messages));
}

}  // namespace

// Copies are the printer's or the band engine's business: an export writes the report once.
TEST(QvwrunOutputProgram, ExportsWriteTheReportOnceWhateverTheCopies) {
    scantest::Db db;
    WriteOrders(db, 30);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    std::string result = RunControl(dir, "RI_PRINTER=C\nRI_OUTFILE=orders.csv\nRI_COPIES=2\n");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    EXPECT_EQ(Lines(Read(dir / "orders.csv")).size(), 31u);
    RunControl(dir, "RI_PRINTER=X\nRI_OUTFILE=copies.dbf\nRI_COPIES=2\n");
    const std::string table = Read(dir / "copies.dbf");
    ASSERT_GT(table.size(), 8u);
    EXPECT_EQ(std::uint8_t(table[4]) | std::uint8_t(table[5]) << 8, 30);
    RunControl(dir, "RI_PRINTER=A\nRI_OUTFILE=once.txt\n");
    RunControl(dir, "RI_PRINTER=A\nRI_OUTFILE=twice.txt\nRI_COPIES=2\n");
    EXPECT_EQ(Read(dir / "twice.txt"), Read(dir / "once.txt"));

    // A print into a file is made by the band engine: each copy a pass of its own.
    RunControl(dir, "RI_OUTFILE=once.pdf\n");
    result = RunControl(dir, "RI_OUTFILE=twice.pdf\nRI_COPIES=2\n");
    const int pages = PdfPages((dir / "once.pdf").string());
    ASSERT_GT(pages, 0);
    EXPECT_EQ(PdfPages((dir / "twice.pdf").string()), 2 * pages);
    EXPECT_EQ(ResultValue(result, "RO_PAGES"), std::to_string(2 * pages));
}

// An export touches no font, and the run ends without loading the site's font configuration (the
// library names each configuration file it loads when asked to); a PDF run loads it for its fonts
// and ends as cleanly.
TEST(QvwrunOutputProgram, AnExportEndsWithoutLoadingTheFontConfiguration) {
    scantest::Db db;
    WriteOrders(db, 30);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    const auto run = [&](const std::string& lines, const std::string& log) {
        std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\n" << lines;
        return testsupport::WaitForProgram(testsupport::StartProgram(testsupport::BuiltProgram("qvwrun"), dir,
                                                                     {"/Tjob.txt"}, {{"FC_DEBUG", "1024"}}, dir / log));
    };
    for (const char* letter : {"C", "X"}) {
        SCOPED_TRACE(letter);
        ASSERT_EQ(run(std::string("RI_PRINTER=") + letter + "\nRI_OUTFILE=orders.out\n", "export.log"), 0);
        EXPECT_EQ(Read(dir / "export.log").find("config file"), std::string::npos) << Read(dir / "export.log");
        EXPECT_EQ(ResultValue(Read(dir / "qvwrun.out"), "RO_ECODE"), "N");
    }
    ASSERT_EQ(run("RI_OUTFILE=orders.pdf\n", "pdf.log"), 0);
    EXPECT_NE(Read(dir / "pdf.log").find("config file"), std::string::npos);
    EXPECT_GT(PdfPages((dir / "orders.pdf").string()), 0);
}

// An export into a file that is there replaces it; the file it replaced goes after the run by a
// process of its own, and nothing is left beside the new file once that has ended.
TEST(QvwrunOutputProgram, AReplacedExportLeavesNothingBeside) {
    scantest::Db db;
    WriteOrders(db, 30);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    for (const char* letter : {"C", "X"}) {
        SCOPED_TRACE(letter);
        std::ofstream(dir / "orders.out") << "what was there";
        EXPECT_EQ(
            ResultValue(RunControl(dir, std::string("RI_PRINTER=") + letter + "\nRI_OUTFILE=orders.out\n"), "RO_ECODE"),
            "N");
        EXPECT_NE(Read(dir / "orders.out"), "what was there");
        const auto hidden = [&] {
            int n = 0;
            for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().front() == '.';
            return n;
        };
        for (int wait = 0; wait < 500 && hidden() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(hidden(), 0);
    }
}

// The process that removes a replaced file holds none of the run's files: once the run has ended,
// its tables can be opened alone (an exclusive lock), as the database program opens them.
TEST(QvwrunOutputProgram, TheTablesAreFreeOnceTheRunHasEnded) {
    scantest::Db db;
    WriteOrders(db, 30);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    // A large file to replace, on its way to the disk: giving back its storage keeps its remover
    // a while.
    {
        const int big = ::open((dir / "orders.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(big, 0);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) ASSERT_EQ(::write(big, block.data(), block.size()), ssize_t(block.size()));
        ::sync_file_range(big, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(big);
    }
    EXPECT_EQ(ResultValue(RunControl(dir, "RI_PRINTER=C\nRI_OUTFILE=orders.out\n"), "RO_ECODE"), "N");
    int tables = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() < 4 || name.substr(name.size() - 4) != ".DBF") continue;
        ++tables;
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << name << " is still open elsewhere";
        ::close(fd);
    }
    EXPECT_GT(tables, 0);
}

// A disk that fills up while a long PDF is being written (a file size limit stands in for it): the
// run says so, the file that was there stays, and nothing is left beside it.
TEST(QvwrunOutputProgram, AFullDiskLeavesTheEarlierPdf) {
    scantest::Db db;
    WriteOrders(db, 60000);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    std::ofstream(dir / "orders.pdf") << "the earlier report";
    std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_OUTFILE=orders.pdf\n";
    const pid_t limited = ::fork();
    if (limited == 0) {
        // The limit and the ignored signal go over to the program this process starts.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = 512 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::_exit(testsupport::RunQvwrun(dir, {"/Tjob.txt"}));
    }
    ASSERT_GE(testsupport::WaitForProgram(limited, 180), 0);
    const std::string result = Read(dir / "qvwrun.out");
    EXPECT_NE(ResultValue(result, "RO_ECODE"), "N") << result;
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "Print spooler out of disk space") << result;
    EXPECT_EQ(Read(dir / "orders.pdf"), "the earlier report");
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// The page exports count their pages into the result as a print does.
TEST(QvwrunOutputProgram, PageExportsCountTheirPages) {
    scantest::Db db;
    WriteOrders(db, 120);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    RunControl(dir, "RI_OUTFILE=all.pdf\n");
    const int pages = PdfPages((dir / "all.pdf").string());
    ASSERT_GT(pages, 1);
    for (const char* letter : {"A", "R", "H", "V"}) {
        SCOPED_TRACE(letter);
        const std::string result =
            RunControl(dir, std::string("RI_PRINTER=") + letter + "\nRI_OUTFILE=export\nRI_CHKTIME=P\n");
        EXPECT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
        EXPECT_EQ(ResultValue(result, "RO_PAGES"), std::to_string(pages));
    }
    // The text export parts its pages with form feeds.
    const std::string text = Read(dir / "export.TXT");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f') + 1, pages);
}

// Table texts with umlauts, exported as an xBase table and as a worksheet, read back by their
// readers in the code page the file says or the reader assumes.
TEST(QvwrunOutputProgram, UmlautsReadBackByTheReadersOfTheFiles) {
    scantest::Db db;
    db.orders = {{"001", "\x84\x94\x81\xe1", 10, "N", ""}, {"002", "M\x99hr", 20, "S", ""}};  // code page 850
    db.Write();
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    RunControl(dir, "RI_PRINTER=X\nRI_OUTFILE=umlauts.dbf\n");
    const std::string table = Read(dir / "umlauts.dbf");
    ASSERT_GT(table.size(), 32u);
    EXPECT_EQ(std::uint8_t(table[29]), 0x02);  // the language driver of code page 850
    EXPECT_EQ(CommandOutput("/usr/bin/python3 -c \"import dbfread; print([r['CUST'] for r in dbfread.DBF('" +
                            (dir / "umlauts.dbf").string() + "')])\""),
              "['äöüß', 'MÖhr']\n");
    RunControl(dir, "RI_PRINTER=W\nRI_OUTFILE=umlauts.wks\n");
    const std::string csv = CommandOutput("wks2csv '" + (dir / "umlauts.wks").string() + "' 2>/dev/null");
    EXPECT_NE(csv.find("äöüß"), std::string::npos) << csv;
    EXPECT_NE(csv.find("MÖhr"), std::string::npos) << csv;
}

// A field's leading blanks keep their room on the page (only trailing ones go); two right-aligned
// numbers across a gap stay two numbers, each at its own right edge.
TEST(QvwrunOutputProgram, BlanksAndRightAlignedValuesOnThePage) {
    using reporttest::Field;
    scantest::Db db;
    db.orders = {{"001", "  AB", 10.25, "N", ""}, {"002", "AB  ", 20.5, "N", ""}};
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fonts = {"Courier New"};
    spec.fields = {Field("CUST", 'C', 4, 0, 720), Field("AMT", 'N', 8, 0, 2880), Field("TWICE", 'N', 8, 0, 3700)};
    spec.fields[1].decimals = spec.fields[2].decimals = 2;
    spec.fields[1].align = spec.fields[2].align = reportlib::ALIGN_RIGHT;
    spec.fields[2].expression = "AMT * 2";
    WriteLibrary(db, spec);
    const fs::path dir = db.dir.path();
    const std::string result = RunControl(dir, "RI_OUTFILE=layout.pdf\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    const auto pages = PdfWords((dir / "layout.pdf").string());
    ASSERT_EQ(pages.size(), 1u);
    std::vector<PdfWord> words = pages[0], ab, numbers;
    std::sort(words.begin(), words.end(),
              [](const PdfWord& a, const PdfWord& b) { return std::tie(a.yMin, a.xMin) < std::tie(b.yMin, b.xMin); });
    for (const PdfWord& w : words) (w.text == "AB" ? ab : numbers).push_back(w);
    ASSERT_EQ(ab.size(), 2u);
    // Two blanks of the fixed-pitch face are as wide as "AB".
    EXPECT_NEAR(ab[0].xMin - ab[1].xMin, ab[1].xMax - ab[1].xMin, 1.0);
    std::vector<std::string> texts;
    for (const PdfWord& w : numbers) texts.push_back(w.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"10.25", "20.50", "20.50", "41.00"}));
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_NEAR(numbers[0].xMax, numbers[2].xMax, 0.5);  // each number at its field's right edge
    EXPECT_NEAR(numbers[1].xMax, numbers[3].xMax, 0.5);
    EXPECT_NEAR(numbers[1].xMax - numbers[0].xMax, (3700 + 720 - 2880 - 720) / 10.0, 1.0);

    // The HTML page keeps them right-aligned, each in its cell, in the report's face.
    ASSERT_EQ(ResultValue(RunControl(dir, "RI_PRINTER=H\nRI_OUTFILE=layout.htm\n"), "RO_ECODE"), "N");
    const std::string html = Read(dir / "layout.htm");
    EXPECT_NE(html.find("font-family:'Courier New',monospace"), std::string::npos) << html;
    EXPECT_NE(html.find(";text-align:right;color:#000000\">10.25</td>"), std::string::npos) << html;
    EXPECT_NE(html.find(";text-align:right;color:#000000\">41.00</td>"), std::string::npos) << html;
}

// A chart in a group footer is drawn for each group with that group's values: the HTML page
// gets a picture of each drawing.
TEST(QvwrunOutputProgram, AChartPerGroupGivesAPicturePerGroup) {
    scantest::Db db;
    WriteOrders(db, 12);
    reportlib::ReportSpec spec = GroupedReport();
    spec.rawRecords = {{0x92, charttest::ChartEntryRecord(
                                  charttest::OneSeriesChart(1, "Orders of the region", reportlib::FieldId(spec, "AMT"),
                                                            reportlib::FieldId(spec, "OKEY")),
                                  3, 720, 2880, 1440)}};
    WriteLibrary(db, spec);
    const fs::path dir = db.dir.path();
    const std::string result = RunControl(dir, "RI_PRINTER=H\nRI_OUTFILE=page.htm\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    const std::string html = Read(dir / "page.htm");
    EXPECT_NE(html.find("src=\"page/Chart%201.JPG\""), std::string::npos);
    EXPECT_NE(html.find("src=\"page/Chart%201%20%282%29.JPG\""), std::string::npos);
    const std::string first = Read(dir / "page/Chart 1.JPG"), second = Read(dir / "page/Chart 1 (2).JPG");
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    EXPECT_NE(first, second);

    // A picture that cannot be written is told in the result; the run still ends with 0.
    std::ofstream(dir / "blocked") << "a file where the picture folder goes";
    std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_PRINTER=H\nRI_OUTFILE=blocked.htm\n";
    EXPECT_EQ(testsupport::RunQvwrun(dir, {"/Tjob.txt"}), 0);
    const std::string told = Read(dir / "qvwrun.out");
    EXPECT_NE(told.find("The image library returned"), std::string::npos) << told;
}

// A bar chart's category labels that would run into one another are thinned to every second,
// third... one, none of them overlapping; a chart with room for all of its labels shows them all.
TEST(QvwrunOutputProgram, BarChartLabelsThatWouldOverlapAreThinned) {
    struct Case {
        int orders;
        bool all;  // each region's chart shows every key
    };
    for (const Case c : {Case{8, true}, Case{80, false}}) {
        SCOPED_TRACE(c.orders);
        scantest::Db db;
        WriteOrders(db, c.orders);
        reportlib::ReportSpec spec = GroupedReport();
        spec.fields[1].placed = false;  // the keys show in the charts alone
        spec.rawRecords = {
            {0x92, charttest::ChartEntryRecord(charttest::OneSeriesChart(3, "Orders", reportlib::FieldId(spec, "AMT"),
                                                                         reportlib::FieldId(spec, "OKEY")),
                                               3, 720, 2880, 1440)}};
        WriteLibrary(db, spec);
        const std::string result = RunControl(db.dir.path(), "RI_OUTFILE=bars.pdf\n");
        ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
        std::size_t shown = 0;
        std::vector<std::string> texts;
        for (const auto& page : PdfWords(db.Path("bars.pdf"))) {
            std::vector<PdfWord> keys;
            for (const PdfWord& w : page)
                if (w.text.size() == 3 && w.text[0] == '0' && std::isdigit(static_cast<unsigned char>(w.text[2])))
                    keys.push_back(w);
            // Along a row no label runs into the next.
            std::sort(keys.begin(), keys.end(), [](const PdfWord& a, const PdfWord& b) {
                return std::tie(a.yMin, a.xMin) < std::tie(b.yMin, b.xMin);
            });
            for (std::size_t i = 1; i < keys.size(); ++i)
                if (keys[i].yMin == keys[i - 1].yMin) EXPECT_GE(keys[i].xMin, keys[i - 1].xMax) << keys[i].text;
            shown += keys.size();
            for (const PdfWord& w : keys) texts.push_back(w.text);
        }
        if (c.all) EXPECT_EQ(shown, std::size_t(c.orders));
        else EXPECT_LT(shown, std::size_t(c.orders) / 2);
        // Each region's chart starts with its first key.
        for (const char* first : {"001", "002"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), first), texts.end()) << first;
    }
}

// A chart in a group header shows the values of its own group, gathered before the group prints:
// the values taken in a pass of their own end a group where the group table says its level broke.
TEST(QvwrunOutputProgram, AGroupHeaderChartShowsItsOwnGroup) {
    scantest::Db db;
    WriteOrders(db, 8);  // region N: 001 003 005 007; S: 002 004 006 008
    reportlib::ReportSpec spec = GroupedReport();
    spec.fields[1].placed = false;  // the keys show in the charts alone
    spec.rawRecords = {
        {0x92, charttest::ChartEntryRecord(charttest::OneSeriesChart(3, "Orders", reportlib::FieldId(spec, "AMT"),
                                                                     reportlib::FieldId(spec, "OKEY")),
                                           1, 720, 2880, 1440)}};
    WriteLibrary(db, spec);
    const std::string result = RunControl(db.dir.path(), "RI_OUTFILE=headers.pdf\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    // The keys of each chart, top to bottom: a chart's labels stand on one row.
    std::vector<std::vector<std::string>> charts;
    for (auto page : PdfWords(db.Path("headers.pdf"))) {
        std::sort(page.begin(), page.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::tie(a.yMin, a.xMin) < std::tie(b.yMin, b.xMin);
        });
        double row = -1;
        for (const PdfWord& w : page) {
            if (w.text.size() != 3 || w.text[0] != '0' || !std::isdigit(static_cast<unsigned char>(w.text[2])))
                continue;
            if (w.yMin != row) charts.emplace_back();
            row = w.yMin;
            charts.back().push_back(w.text);
        }
    }
    EXPECT_EQ(charts,
              (std::vector<std::vector<std::string>>{{"001", "003", "005", "007"}, {"002", "004", "006", "008"}}));
}

// Series over a total and over a calculated field made of it stand at the same group level:
// the chart is drawn, not refused.
TEST(QvwrunOutputProgram, AChartOverACalculatedFieldRuns) {
    using reporttest::Field;
    scantest::Db db;
    WriteOrders(db, 12);
    reportlib::ReportSpec spec = GroupedReport();
    spec.fields.push_back(Field("DOUBLED", 'N', 10, 3, 4320));
    spec.fields.back().expression = "SUMAMT * 2";
    spec.fields.back().extraType = 0x40;  // it depends on a total
    qvchart::Chart chart =
        charttest::OneSeriesChart(1, "Regions", reportlib::FieldId(spec, "SUMAMT"), reportlib::FieldId(spec, "REG"));
    chart.series.push_back(chart.series.front());
    chart.series.back().valueField = std::int32_t(reportlib::FieldId(spec, "DOUBLED"));
    spec.rawRecords = {{0x92, charttest::ChartEntryRecord(chart, 4, 720, 2880, 1440)}};
    WriteLibrary(db, spec);
    const std::string result = RunControl(db.dir.path(), "RI_OUTFILE=chart.pdf\n");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "");
    EXPECT_GT(PdfPages(db.Path("chart.pdf")), 0);
}

// Averages of groups that a chart combines into one point make the average of all their records
// (from the totals' running sums), not the average of the averages shown.
TEST(QvwrunOutputProgram, AChartCombinesAveragesFromTheirSums) {
    using reporttest::Field;
    scantest::Db db;
    db.orders = {{"001", "A", 1, "N", ""}, {"002", "A", 2, "N", ""}, {"003", "A", 10, "S", ""}};
    db.Write();
    reportlib::ReportSpec spec = GroupedReport();
    spec.fields[4].totalKind = 2;  // the group's average
    spec.fields.push_back(Field("ALL", 'C', 3, 3, 4320));
    spec.fields.back().expression = "\"All\"";
    spec.fields.back().placed = false;
    spec.rawRecords = {
        {0x92, charttest::ChartEntryRecord(charttest::OneSeriesChart(4, "Average", reportlib::FieldId(spec, "SUMAMT"),
                                                                     reportlib::FieldId(spec, "ALL")),
                                           4, 720, 2880, 1440)}};
    WriteLibrary(db, spec);
    const std::string result = RunControl(db.dir.path(), "RI_OUTFILE=average.pdf\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    std::string words;
    for (const auto& page : PdfWords(db.Path("average.pdf")))
        for (const PdfWord& w : page) words += w.text + " ";
    // One bar of 13 / 3 on an axis up to 5 (the average of the averages, 5.75, would take one up to 6).
    EXPECT_NE(words.find(" 4 5 "), std::string::npos) << words;
    EXPECT_EQ(words.find(" 6 "), std::string::npos) << words;
}

// A report drawn for character printers (its texts OEM) is printed in the faces the font-mapping
// settings name for its pitch, its texts in the Windows characters.
TEST(QvwrunOutputProgram, CharacterModeReportsTakeTheMappedFaces) {
    scantest::Db db;
    WriteOrders(db, 3);
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_TITLE, qvreport::BAND_RECORD};
    spec.fonts = {"Arial"};
    spec.texts = {
        {"\x9A"
         "bersicht f\x81r Stra\xE1"
         "en",
         0, 0}};  // code page 850
    spec.fields = {reporttest::Field("OKEY", 'C', 3, 1, 720)};
    spec.rawRecords = {{0x6A, {}}};  // the report's texts are OEM
    WriteLibrary(db, spec);
    std::ofstream(db.Path("qvwfif.ini")) << "[None]\r\n10=No Such Face,Courier New\r\n";
    const std::string result = RunControl(db.dir.path(), "RI_OUTFILE=mapped.pdf\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    const std::vector<std::string> lines = PdfLines(db.Path("mapped.pdf"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Übersicht für Straßen");
    const std::string fonts = CommandOutput("pdffonts '" + db.Path("mapped.pdf") + "' 2>/dev/null");
    EXPECT_TRUE(fonts.find("Mono") != std::string::npos || fonts.find("Courier") != std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Sans"), std::string::npos) << fonts;
}

// A word processor lays the RTF file out as the runtime prints the report: as many pages, and each
// line where the runtime's own PDF has it, also after blank lines and for the page number at the
// foot of the last page; unrtf reads the same words.
TEST(QvwrunOutputProgram, RtfLinesStandWhereThePrintPutsThem) {
    if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    scantest::Db db;
    WriteOrders(db, 120);
    using enum qvreport::BandCode;
    reportlib::ReportSpec spec = GroupedReport();
    // Blank lines after the title, before each group's total and above the page number.
    spec.bands = {BAND_TITLE,         BAND_TITLE,         BAND_TITLE,   BAND_GROUP_HEADER1, BAND_RECORD,
                  BAND_GROUP_FOOTER1, BAND_GROUP_FOOTER1, BAND_SUMMARY, BAND_PAGE_FOOTER,   BAND_PAGE_FOOTER};
    spec.blankLinesKept = true;
    spec.texts = {
        {"Orders by region", 0, 0}, {"Region", 3, 0}, {"Total", 6, 720}, {"All orders", 7, 720}, {"Page", 9, 3600}};
    spec.texts[0].style = 1;
    const int fieldLines[] = {3, 4, 4, 4, 6, 7};  // REG, OKEY, CUST, AMT, SUMAMT, ALLAMT
    for (std::size_t i = 0; i < spec.fields.size(); ++i) spec.fields[i].line = fieldLines[i];
    reportlib::SpecField number = reporttest::Field("PAGE", 'N', 4, 9, 4320);
    number.expression = "PAGENO()";
    number.decimals = 0;
    number.extraType = 0x800;
    spec.fields.push_back(number);
    WriteLibrary(db, spec);
    const fs::path dir = db.dir.path();
    ASSERT_EQ(ResultValue(RunControl(dir, "RI_OUTFILE=all.pdf\n"), "RO_ECODE"), "N");
    ASSERT_EQ(ResultValue(RunControl(dir, "RI_PRINTER=R\nRI_OUTFILE=doc.rtf\n"), "RO_ECODE"), "N");
    const auto printed = PdfWords((dir / "all.pdf").string());
    ASSERT_GT(printed.size(), 1u);
    fs::create_directories(dir / "converted");
    CommandOutput("cd '" + dir.string() + "' && HOME='" + dir.string() +
                  "' /usr/bin/soffice --headless --convert-to pdf --outdir converted doc.rtf 2>&1");
    const auto converted = PdfWords((dir / "converted/doc.pdf").string());
    ASSERT_EQ(converted.size(), printed.size());
    // The lines of a page top down, each its words left to right and the middle of its height.
    struct Line {
        std::vector<std::string> words;
        double middle;
    };
    const auto lines = [](std::vector<PdfWord> words) {
        const auto middle = [](const PdfWord& w) { return (w.yMin + w.yMax) / 2; };
        std::sort(words.begin(), words.end(),
                  [&](const PdfWord& a, const PdfWord& b) { return middle(a) < middle(b); });
        std::vector<Line> out;
        for (std::size_t from = 0, to; from < words.size(); from = to) {
            to = from + 1;
            while (to < words.size() && middle(words[to]) - middle(words[to - 1]) < 2) ++to;
            std::sort(words.begin() + from, words.begin() + to,
                      [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
            out.push_back({{}, middle(words[from])});
            for (std::size_t k = from; k < to; ++k) {
                out.back().words.push_back(words[k].text);
                if (k > from)
                    EXPECT_GE(words[k].xMin, words[k - 1].xMax) << words[k].text << " runs into the word before";
            }
        }
        return out;
    };
    // Line by line: the same words, each line within a third of a line's height of where the print
    // has it (the faces the word processor finds may be a little taller or shorter).
    for (std::size_t p = 0; p < printed.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::vector<Line> want = lines(printed[p]), got = lines(converted[p]);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].words, want[k].words);
            EXPECT_NEAR(got[k].middle, want[k].middle, 4) << want[k].words.front() << " (line " << k + 1 << ")";
        }
    }
    // The last page ends with its number, which stands at the foot of the page as in the print.
    const std::vector<Line> last = lines(converted.back());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().words, (std::vector<std::string>{"Page", std::to_string(printed.size())}));
    EXPECT_GT(last.back().middle, 700);
    // unrtf reads the same words in the same order (after its own heading and rule).
    std::istringstream unrtf(CommandOutput("unrtf --text '" + (dir / "doc.rtf").string() + "' 2>/dev/null"));
    std::vector<std::string> read, all;
    for (std::string line; std::getline(unrtf, line);) {
        if (line.rfind("###", 0) == 0 || line.rfind("-----", 0) == 0) continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) read.push_back(w);
    }
    for (const auto& page : printed)
        for (const Line& line : lines(page)) all.insert(all.end(), line.words.begin(), line.words.end());
    EXPECT_EQ(read, all);
}

// A queue set to refuse jobs takes nothing: the print fails with the spooler's message; the
// system's default printer, when there is none, cannot be printed on.
TEST(QvwrunOutputProgram, PrintersThatTakeNoJob) {
    PrivateCups cups;
    if (!cups.Running()) GTEST_SKIP() << cups.Why();
    ASSERT_TRUE(cups.AddQueue("refusing", cups.Path("jobs/refused.prn")));
    ASSERT_TRUE(cups.RejectJobs("refusing"));
    scantest::Db db;
    WriteOrders(db, 12);
    WriteLibrary(db, GroupedReport());
    const fs::path dir = db.dir.path();
    std::string result = RunControl(dir, "RI_WPTR=refusing\n");
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "General print spooler error") << result;
    EXPECT_FALSE(cups.WaitForJob(cups.Path("jobs/refused.prn"), 1));
    result = RunControl(dir, "RI_WPTR=default\n");
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "No printers installed or no default printer") << result;
}

// Without an [intl] section of the system's settings, the run's locale stands in for it; the
// plain C locale and a section of the settings' own leave the locale out.
TEST(QvwrunOutputProgram, TheLocaleStandsInForTheInternationalSettings) {
    testsupport::TempDir locales;
    if (CommandOutput("localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() +
                      "' >/dev/null 2>&1; echo $?") != "0\n")
        GTEST_SKIP() << "no locale sources to build de_DE from";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    const qvwin::ProfileFile german = qvrun::SystemIntlSettings(qvwin::ProfileFile(), "de_DE.UTF-8");
    EXPECT_EQ(german.GetString("intl", "sDecimal", ""), ",");
    EXPECT_EQ(german.GetString("intl", "sThousand", ""), ".");
    EXPECT_EQ(german.GetString("intl", "sShortDate", ""), "dd.MM.yyyy");
    EXPECT_EQ(german.GetString("intl", "iTime", ""), "1");
    EXPECT_EQ(german.GetString("intl", "iMeasure", ""), "0");
    const qvrun::IntlSettings intl = qvrun::ReadIntlSettings(german, qvwin::ProfileFile());
    EXPECT_EQ(intl.document.decimalSeparator, ',');
    EXPECT_EQ(intl.measureSystem, 0);
    const qvwin::ProfileFile own = qvwin::ProfileFile::Parse("[intl]\nsDecimal=;\n");
    EXPECT_EQ(qvrun::SystemIntlSettings(own, "de_DE.UTF-8").GetString("intl", "sThousand", "none"), "none");
    ::setenv("LANG", "C", 1);
    EXPECT_FALSE(qvrun::SystemIntlSettings(qvwin::ProfileFile()).HasSection("intl"));
    ::unsetenv("LANG");
    ::unsetenv("LOCPATH");
}
