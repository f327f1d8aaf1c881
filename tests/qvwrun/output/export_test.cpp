// Record-type exports of a grouped report over the orders, read back by outside readers: the
// xBase table by python3-dbfread, the text data files by Python's csv module. Each file holds
// the printing lines of the export band, row by row, in report order.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <random>
#include <filesystem>

#include <sys/resource.h>
#include <fstream>
#include <map>
#include <sstream>

#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/page_exports.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/output/export/writers.h"
#include "qvwrun/output/export/src/stored_digits.h"
#include "output_fixture.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/qvwrun/data/table_writers.h"

namespace outputtest {
namespace {

namespace fs = std::filesystem;
using qvexport::RunRecordExport;

// Rows of a file as an outside reader sees them, a line each, the values joined by "|".
std::string ReadBack(const std::string& script, const std::string& file) {
    const std::string py = "/usr/bin/python3 -c '" + script + "' '" + file + "' 2>&1";
    return CommandOutput(py);
}

const char* kDbf =
    "import sys, dbfread\n"
    "t = dbfread.DBF(sys.argv[1], char_decode_errors=\"strict\")\n"
    "print(\"|\".join(f.name + \":\" + f.type + str(f.length) + \".\" + str(f.decimal_count) for f in t.fields))\n"
    "for r in t: print(\"|\".join(str(v) for v in r.values()))\n";

const char* kCsv =
    "import sys, csv\n"
    "for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"cp1252\")): print(\"|\".join(r))\n";

// The orders in report order (region, then key) as "key|customer|amount".
std::vector<std::string> OrderRows(const scantest::Db& db, const char* amountFormat) {
    auto orders = db.orders;
    std::stable_sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return std::tie(a.reg, a.key) < std::tie(b.reg, b.key); });
    std::vector<std::string> rows;
    for (const auto& o : orders) {
        char amount[32];
        std::snprintf(amount, sizeof amount, amountFormat, o.amount);
        rows.push_back(o.key + "|" + o.cust + "|" + amount);
    }
    return rows;
}

TEST(RecordExports, TheRecordBandAsAnXbaseTableAndAsATextDataFile) {
    OpenedOrders opened(40);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;

    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_XBASE, db.Path("orders_out"), messages), 1);
    ASSERT_TRUE(messages.items.empty()) << messages.items[0].text;
    // No extension given: the xBase type's own.
    const auto table = SplitLines(ReadBack(kDbf, db.Path("orders_out.FIL")));
    ASSERT_EQ(table.size(), 41u) << (table.empty() ? "" : table[0]);
    EXPECT_EQ(table[0], "OKEY:C3.0|CUST:C4.0|AMT:N8.2");
    auto rows = OrderRows(db, "%g");
    EXPECT_EQ(std::vector<std::string>(table.begin() + 1, table.end()), rows);

    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_DATA_FILE, db.Path("orders_out"), messages), 1);
    const auto csv = SplitLines(ReadBack(kCsv, db.Path("orders_out.CSV")));
    ASSERT_EQ(csv.size(), 41u);
    EXPECT_EQ(csv[0], "OKEY|CUST|AMT");  // the field names first
    EXPECT_EQ(std::vector<std::string>(csv.begin() + 1, csv.end()), OrderRows(db, "%.2f"));
}

// The same records as a worksheet, read back by wks2csv: the names, then a row per record with
// its numbers as numbers.
TEST(RecordExports, TheRecordBandAsAWorksheet) {
    OpenedOrders opened(25);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_WORKSHEET, db.Path("orders"), messages), 1);
    ASSERT_TRUE(messages.items.empty()) << messages.items[0].text;
    // wks2csv names the columns itself in its first line.
    const auto rows = SplitLines(CommandOutput("wks2csv '" + db.Path("orders.WKS") +
                                               "' 2>/dev/null | /usr/bin/python3 -c 'import sys, csv\n"
                                               "for r in csv.reader(sys.stdin):\n    r and print(\"|\".join(r))'"));
    ASSERT_EQ(rows.size(), 27u);
    EXPECT_EQ(rows[1], "OKEY|CUST|AMT");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.end()), OrderRows(db, "%g"));
}

// Dates and logicals in each record format: the table keeps them as dates and logicals, the
// worksheet as date serials (wks2csv shows them in its own picture), the text data file in the
// short date picture of the system.
TEST(RecordExports, DatesAndLogicals) {
    scantest::Db db;
    db.Write();
    using qvtest::DbfColumn;
    std::ofstream(db.Path("DAYS.DBF"), std::ios::binary)
        << qvtest::WriteDbf(0x03, {{"DAY", 'D', 8}, {"PAID", 'L', 1}}, {{{"20240229", "T"}}, {{"        ", "F"}}, {{"19000115", "T"}}});
    reportlib::ReportSpec spec;
    spec.masterTable = "DAYS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {reporttest::Field("DAY", 'D', 8, 0, 0), reporttest::Field("PAID", 'L', 1, 0, 1440)};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_XBASE, db.Path("exported.dbf"), messages), 1) << messages.items.at(0).text;
    EXPECT_EQ(SplitLines(ReadBack(kDbf, db.Path("exported.dbf"))),
              (std::vector<std::string>{"DAY:D8.0|PAID:L1.0", "2024-02-29|True", "None|False", "1900-01-15|True"}));
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_DATA_FILE, db.Path("exported.csv"), messages), 1);
    EXPECT_EQ(SplitLines(ReadBack(kCsv, db.Path("exported.csv"))),
              (std::vector<std::string>{"DAY|PAID", "2/29/24|T", "|F", "1/15/00|T"}));
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_WORKSHEET, db.Path("exported.wks"), messages), 1);
    EXPECT_EQ(CommandOutput("wks2csv '" + db.Path("exported.wks") + "' 2>/dev/null"),
              "Col1,Col2\n\"DAY\",\"PAID\"\n\"02/29/24\",\"T\"\n\"\",\"F\"\n\"01/15/00\",\"T\"\n\n");
    EXPECT_TRUE(messages.items.empty());
}

// Numbers and dates exactly as the values give them, whatever their columns hold: digits with
// blanks before or after them, a leading zero or plus sign, a negative zero, fewer or more
// decimals than the report's field, a column wider than the field, blank and impossible dates;
// a text that is no number reads as a number in error, written as asterisks.
TEST(RecordExports, NumbersAndDatesWrittenAsTheirValuesGiveThem) {
    scantest::Db db;
    db.Write();
    struct Row {
        const char *same, *wide, *more, *day;  // as stored in N 8.2, N 12.2, N 8.3 and D columns
        const char *xbase, *csv;               // the record written, the line written
    };
    const Row rows[] = {
        {"   12.50", "       12.50", "  12.500", "20240229", "   12.50   12.50   12.5020240229",
         "12.50,12.50,12.500,2/29/24"},
        {"  012.50", "      -12.50", "   1.255", "        ", "   12.50  -12.50    1.25        ", "12.50,-12.50,1.255,"},
        {"   +1.25", "99999.99    ", "  -0.001", "20230231", "    1.2599999.99   -0.00        ",
         "1.25,99999.99,-0.001,*/*/**"},
        {"   -0.00", "123456789.25", "   0.000", "15991231", "   -0.00********    0.00        ",
         "0.00,123456789.25,0.000,*/*/**"},
        {"    12.5", "            ", "        ", "2024 229", "   12.50                20240229", "12.50,,,2/29/24"},
        {"12.50   ", "  -999999.99", "9999.999", "19000101", "   12.50********10000.0019000101",
         "12.50,-999999.99,9999.999,1/1/00"},
        {"        ", "       -0.01", "   1.2.3", "21000228", "           -0.01********21000228",
         ",-0.01,****.***,2/28/00"},
    };
    std::vector<qvtest::DbfRecord> records;
    for (const Row& r : rows) records.push_back({{r.same, r.wide, r.more, r.day}});
    std::ofstream(db.Path("NUMS.DBF"), std::ios::binary) << qvtest::WriteDbf(
        0x03, {{"SAME", 'N', 8, 2}, {"WIDE", 'N', 12, 2}, {"MORE", 'N', 8, 3}, {"DAY", 'D', 8}}, records);
    reportlib::ReportSpec spec;
    spec.masterTable = "NUMS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {reporttest::Field("SAME", 'N', 8, 0, 0), reporttest::Field("WIDE", 'N', 8, 0, 1440),
                   reporttest::Field("MORE", 'N', 8, 0, 2880), reporttest::Field("DAY", 'D', 8, 0, 4320)};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_XBASE, db.Path("numbers_out.dbf"), messages), 1)
        << messages.items.at(0).text;
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_DATA_FILE, db.Path("numbers_out.csv"), messages), 1);
    EXPECT_TRUE(messages.items.empty());
    std::stringstream table, csv;
    table << std::ifstream(db.Path("numbers_out.dbf"), std::ios::binary).rdbuf();
    csv << std::ifstream(db.Path("numbers_out.csv"), std::ios::binary).rdbuf();
    const std::string header = "SAME:N8.2|WIDE:N8.2|MORE:N8.2|DAY:D8.0";
    ASSERT_EQ(SplitLines(ReadBack(kDbf, db.Path("numbers_out.dbf"))).at(0), header);
    const std::size_t headerSize = 32 + 32 * 4 + 1, recordSize = 1 + 8 + 8 + 8 + 8;
    ASSERT_EQ(table.str().size(), headerSize + std::size(rows) * recordSize + 1);
    std::string lines = "SAME,WIDE,MORE,DAY\r\n";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(table.str().substr(headerSize + i * recordSize, recordSize), std::string(" ") + rows[i].xbase)
            << "row " << i;
        lines += std::string(rows[i].csv) + "\r\n";
    }
    EXPECT_EQ(csv.str(), lines);
}

// The stored digits stand for a number's text only where formatting the number gives them:
// checked against the correctly rounded text of random numbers of up to fifteen digits.
TEST(RecordExports, StoredDigitsAreTheNumbersTextOnlyWhereFormattingGivesThem) {
    std::mt19937_64 random(34);
    for (int i = 0; i < 200000; ++i) {
        const int decimals = int(random() % 7), digits = 1 + int(random() % 15);
        std::uint64_t whole = 1;
        for (int d = 0; d < digits; ++d) whole *= 10;
        const double value = double(random() % whole) / std::pow(10.0, decimals) * (random() % 2 ? -1 : 1);
        char text[64];
        const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        const std::string written(text, r.ptr);
        const std::string stored = "  " + written;
        const std::string_view taken = qvexport::FixedTextOf(stored, value, decimals);
        const bool negativeZero = written[0] == '-' && written.find_first_not_of("-0.") == std::string::npos;
        const bool plain = written.size() - (written[0] == '-') - (decimals > 0) <= 15 && !negativeZero;
        if (plain) EXPECT_EQ(taken, written) << value;
        else EXPECT_TRUE(taken.empty()) << written;
    }
    for (const char* other :
         {"+1.25", "01.25", "1.250", "1.2", "1.25x", "1 .25", "-0.00", ".25", "1,25", "12345678901234.56"})
        EXPECT_TRUE(qvexport::FixedTextOf(other, std::strtod(other, nullptr), 2).empty()) << other;
    EXPECT_TRUE(qvexport::FixedTextOf("1.26", 1.25, 2).empty());
}

// The text export lays the pages out as the printer gets them: the same lines, in the same
// order, on as many pages (parted by form feeds) as the PDF file of the same report.
TEST(TextExport, TheSameLinesAndPagesAsThePrintedReport) {
    OpenedOrders opened(150);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    const std::string pdf = db.Path("orders.pdf");
    ASSERT_EQ(PrintPdf(*job, setup, pdf, messages), qvreport::RUN_OK);
    ASSERT_EQ(qvexport::RunTextExport(*job, db.Path("orders"), SystemFonts(), setup, qvexport::TEXT_ANSI, messages), 1);
    EXPECT_TRUE(messages.items.empty());
    std::ifstream in(db.Path("orders.TXT"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f') + 1, PdfPages(pdf));
    std::vector<std::string> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(line.empty() || line.back() == '\r') << "lines end with CR LF";
        std::istringstream w(line);
        std::string joined;
        for (std::string word; w >> word;) joined += (joined.empty() ? "" : " ") + word;
        if (!joined.empty()) words.push_back(joined);
    }
    EXPECT_EQ(words, PdfLines(pdf));
}

// With a line end once per band, the lines of a band follow one another on one line.
TEST(TextExport, ALineEndOncePerBand) {
    scantest::Db db;
    WriteOrders(db, 4);
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD, qvreport::BAND_RECORD};
    spec.fields = {reporttest::Field("OKEY", 'C', 3, 0, 0), reporttest::Field("CUST", 'C', 4, 1, 1440)};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    const auto text = [&](std::uint8_t options) {
        EXPECT_EQ(qvexport::RunTextExport(*job, db.Path("out.txt"), SystemFonts(), setup, options, messages), 1);
        std::ifstream in(db.Path("out.txt"), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(text(qvexport::TEXT_ANSI | qvexport::TEXT_ONCE_PER_BAND), "001 AAA\r\n002 AAA\r\n003 BBB\r\n004 AAA\r\n");
    EXPECT_EQ(text(qvexport::TEXT_ANSI), "001\r\n" + std::string(20, ' ') + "AAA\r\n002\r\n" + std::string(20, ' ') + "AAA\r\n003\r\n" +
                                            std::string(20, ' ') + "BBB\r\n004\r\n" + std::string(20, ' ') + "AAA\r\n");  // two inches in
}

// The RTF export, read back by unrtf: the same lines in the same order as the PDF file of the
// same report, a page break before each page after the first, the title in bold.
TEST(RtfExport, TheSameLinesAsThePrintedReport) {
    OpenedOrders opened(150);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    ASSERT_EQ(qvexport::RunRtfExport(*job, db.Path("orders"), SystemFonts(), setup, messages), 1);
    const std::string pdf = db.Path("orders.pdf");
    ASSERT_EQ(PrintPdf(*job, setup, pdf, messages), qvreport::RUN_OK);
    EXPECT_TRUE(messages.items.empty());
    // unrtf's text output breaks the line at every tab: its HTML output keeps the paragraphs.
    const char* paragraphs =
        "import sys, re, html\n"
        "body = sys.stdin.read().split(\"<body>\", 1)[-1].replace(\"\\n\", \"\")\n"
        "for p in body.split(\"<br>\"):\n"
        "    t = \" \".join(html.unescape(re.sub(\"<[^>]*>\", \" \", p)).split())\n"
        "    t and print(t)\n";
    const auto words = SplitLines(CommandOutput("unrtf --html '" + db.Path("orders.RTF") +
                                                "' 2>/dev/null | /usr/bin/python3 -c '" + paragraphs + "'"));
    EXPECT_EQ(words, PdfLines(pdf));
    std::ifstream in(db.Path("orders.RTF"), std::ios::binary);
    const std::string rtf((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    std::size_t breaks = 0;
    for (std::size_t at = 0; (at = rtf.find("\\pagebb", at)) != std::string::npos; ++at) ++breaks;
    EXPECT_EQ(int(breaks) + 1, PdfPages(pdf));
    EXPECT_NE(rtf.find("\\b Orders by region}"), std::string::npos);
}

// A group footer as the export band: one row per group after its last record, with the total of
// that group; the last group's row after the scan has ended.
TEST(RecordExports, AGroupFooterBandGivesOneRowPerGroup) {
    OpenedOrders opened(30);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    job->Definition().exports.delimitedOptions = {qvreport::BAND_GROUP_FOOTER1, qvexport::KIND_TAB, 0};
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_DATA_FILE, db.Path("groups.txt"), messages), 1);
    std::map<std::string, double> sums;
    for (const auto& o : db.orders) sums[o.reg] += o.amount;
    std::ifstream in(db.Path("groups.txt"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string expected;
    for (const auto& [reg, sum] : sums) {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f\r\n", sum);
        expected += line;
    }
    EXPECT_EQ(text, expected);  // the footer's one field, no names line
}

// The text data file kinds and the quoting of values, and the DOS character set.
TEST(RecordExports, DataFileKindsAndQuoting) {
    testsupport::TempDir dir;
    const std::vector<qvexport::Column> columns = {{0, "NAME", 'C', false, 6}, {1, "AMT", 'N', false, 7, 2}};
    struct Case {
        int kind;
        std::string separator;
        bool names, dos;
        std::string expected;
    };
    const Case cases[] = {
        {qvexport::KIND_COMMA, "", true, false, "NAME,AMT\r\n\"a,b\",1.50\r\n\"say \"\"hi\"\"\",\r\nplain,-2.00\r\n"},
        {qvexport::KIND_TAB, "", false, false, "a,b\t1.50\r\n\"say \"\"hi\"\"\"\t\r\nplain\t-2.00\r\n"},
        {qvexport::KIND_SEPARATOR, ";", false, false, "a,b;1.50\r\n\"say \"\"hi\"\"\";\r\nplain;-2.00\r\n"},
        {qvexport::KIND_FIXED, "", false, false, "a,b      1.50\r\nsay \"h       \r\nplain   -2.00\r\n"},
        {qvexport::KIND_SEPARATOR, "|", false, true, "\x9a|1.50\r\n"},
    };
    for (const Case& c : cases) {
        qvexport::DataFileOptions options;
        options.kind = c.kind;
        options.separator = c.separator;
        options.names = c.names;
        options.dosCharacters = c.dos;
        auto writer = qvexport::MakeDataFileWriter(options);
        const std::string path = (dir.path() / "out.txt").string();
        ASSERT_EQ(writer->Open(path, columns), qvexport::WRITER_OK);
        const auto text = [](std::string t) { return qvexport::ExportValue{qvexport::ExportValue::Text, std::move(t)}; };
        if (c.dos) {
            writer->Write(0, text("\xdc"));  // U with diaeresis
            writer->Write(1, text("1.50"));
            writer->EndRow();
        } else {
            writer->Write(0, text("a,b"));
            writer->Write(1, text("1.50"));
            writer->EndRow();
            writer->Write(0, text("say \"hi\""));
            writer->EndRow();
            writer->Write(0, text("plain"));
            writer->Write(1, text("-2.00"));
            writer->EndRow();
        }
        writer->EndRow();  // a band that wrote nothing adds no row
        ASSERT_EQ(writer->Finish(), qvexport::WRITER_OK);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.expected) << "kind " << c.kind;
    }
}

// A value is quoted wherever in it the separator, a quote or a line break stands: at each place
// of a value longer than the writer's words, for each separator kind.
TEST(RecordExports, QuotingFindsItsCharactersAtEveryPlace) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "out.txt").string();
    const std::vector<qvexport::Column> columns = {{0, "NAME", 'C', false, 30}};
    const std::pair<int, char> kinds[] = {
        {qvexport::KIND_COMMA, ','}, {qvexport::KIND_TAB, '\t'}, {qvexport::KIND_SEPARATOR, ';'}};
    for (const auto& [kind, separator] : kinds) {
        qvexport::DataFileOptions options;
        options.kind = kind;
        options.separator = ";";
        options.names = false;
        std::string expected;
        auto writer = qvexport::MakeDataFileWriter(options);
        ASSERT_EQ(writer->Open(path, columns), qvexport::WRITER_OK);
        for (const char special : {separator, '"', '\r', '\n', '|'}) {
            for (std::size_t at = 0; at < 19; ++at) {
                std::string value = "abcdefghijklmnopqrs";
                value[at] = special;
                writer->Write(0, qvexport::ExportValue{qvexport::ExportValue::Text, value});
                writer->EndRow();
                if (special == '|') {
                    expected += value + "\r\n";
                    continue;
                }
                std::string quoted = value;
                if (special == '"') quoted.insert(at, 1, '"');
                expected += '"' + quoted + "\"\r\n";
            }
        }
        ASSERT_EQ(writer->Finish(), qvexport::WRITER_OK);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), expected) << "kind " << kind;
    }
}

// The values of a row come in any order, a column again (the last value counts), some not at
// all or blank; values after the last row's end make no row. Rows long and many enough to fill
// the writer's buffer several times over come out whole.
TEST(RecordExports, DataFileRowsWhateverTheOrderOfTheirValues) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "out.txt").string();
    const std::vector<qvexport::Column> columns = {
        {0, "A", 'C', false, 10}, {1, "B", 'C', false, 10}, {2, "C", 'C', false, 10}};
    const auto text = [](std::string t) { return qvexport::ExportValue{qvexport::ExportValue::Text, std::move(t)}; };
    for (const int kind : {qvexport::KIND_COMMA, qvexport::KIND_SEPARATOR}) {
        qvexport::DataFileOptions options;
        options.kind = kind;
        options.separator = "::";
        options.names = false;
        const std::string sep = kind == qvexport::KIND_COMMA ? "," : "::";
        auto writer = qvexport::MakeDataFileWriter(options);
        ASSERT_EQ(writer->Open(path, columns), qvexport::WRITER_OK);
        std::string expected;
        for (int round = 0; round < 400; ++round) {
            const std::string big(round * 7 % 1500, char('a' + round % 26));
            const std::string quoted = "say \"" + std::to_string(round) + "\"" + sep + "x";
            const std::string quotedOut = "\"say \"\"" + std::to_string(round) + "\"\"" + sep + "x\"";
            // In order, the last column left out.
            writer->Write(0, text(quoted));
            writer->Write(1, text(big));
            writer->EndRow();
            expected += quotedOut + sep + big + sep + "\r\n";
            // Out of order after two in order, and the first column again.
            writer->Write(0, text("first"));
            writer->Write(1, text(quoted));
            writer->Write(2, text(big));
            writer->Write(0, text("again"));
            writer->Write(1, qvexport::ExportValue{});  // blank
            writer->EndRow();
            expected += "again" + sep + sep + big + "\r\n";
            // A quoted value in order, then one out of order.
            writer->Write(0, text(quoted));
            writer->Write(2, text("c"));
            writer->Write(1, text(big));
            writer->EndRow();
            expected += quotedOut + sep + big + sep + "c\r\n";
            // Backwards.
            writer->Write(2, text("z"));
            writer->Write(1, text(quoted));
            writer->EndRow();
            expected += sep + quotedOut + sep + "z\r\n";
        }
        writer->Write(0, text("not a row"));
        ASSERT_EQ(writer->Finish(), qvexport::WRITER_OK);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), expected) << "kind " << kind;
    }
}

// A memo reaches a text data file whole up to 9999 characters; an xBase table leaves it out.
TEST(RecordExports, MemosInDataFilesAndXbaseTables) {
    scantest::Db db;
    const std::string longNote(12000, 'n');
    db.orders = {{"001", "AAA", 10, "N", "First order"}, {"002", "BBB", 20, "N", ""}, {"003", "CCC", 30, "S", longNote}};
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {reporttest::Field("OKEY", 'C', 3, 0, 0), reporttest::Field("NOTE", 'M', 40, 0, 1440)};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_MERGE_FILE, db.Path("notes.csv"), messages), 1);
    const auto csv = SplitLines(ReadBack(kCsv, db.Path("notes.csv")));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[1], "001|First order");
    EXPECT_EQ(csv[2], "002|");
    EXPECT_EQ(csv[3], "003|" + std::string(9999, 'n'));
    // The xBase table leaves the memo out.
    ASSERT_EQ(RunRecordExport(*job, qvexport::EXPORT_XBASE, db.Path("notes.dbf"), messages), 1);
    EXPECT_EQ(SplitLines(ReadBack(kDbf, db.Path("notes.dbf")))[0], "OKEY:C3.0");
    EXPECT_TRUE(messages.items.empty());
}

// Refusals write nothing and leave an existing file as it was.
TEST(RecordExports, RefusalsLeaveNoFileBehind) {
    OpenedOrders opened(5);
    ASSERT_TRUE(opened.job);
    // Named by references, not a structured binding: a lambda below captures the job, which
    // clang 14 cannot do with a binding.
    scantest::Db& db = opened.db;
    qvreport::RecordingMessages& messages = opened.messages;
    std::unique_ptr<qvreport::ReportJob>& job = opened.job;
    {
        std::ofstream(db.Path("kept.csv")) << "what was there";
    }
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> before;
        int message;
    };
    const Case cases[] = {
        {"the master table", db.Path("ORDERS.DBF"), {}, 1064},
        {"the master table, other case", db.Path("orders.dbf"), {}, 1064},
        {"the master's memo file", db.Path("./ORDERS.DBT"), {}, 1064},
        {"a directory that does not exist", db.Path("nowhere/out.csv"), {}, 620},
        {"no field on the band", db.Path("kept.csv"),
         [&] { job->Definition().exports.delimitedOptions = {qvreport::BAND_TITLE, qvexport::KIND_COMMA, 1}; }, 1065},
    };
    for (const Case& c : cases) {
        messages.items.clear();
        if (c.before) c.before();
        EXPECT_EQ(RunRecordExport(*job, qvexport::EXPORT_DATA_FILE, c.file, messages), 0) << c.name;
        ASSERT_EQ(messages.items.size(), 1u) << c.name;
        EXPECT_EQ(messages.items[0].id, c.message) << c.name;
    }
    std::ifstream in(db.Path("kept.csv"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "what was there");
    for (const auto& e : fs::directory_iterator(db.dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".qvwrun-work-", 0), std::string::npos) << e.path();

    // A report without a master table has no data to export.
    reportlib::ReportSpec none;
    none.bands = {qvreport::BAND_RECORD};
    none.texts = {{"Nothing", 0, 0}};
    auto empty = OpenReport(db, none, messages);
    ASSERT_TRUE(empty);
    messages.items.clear();
    EXPECT_EQ(RunRecordExport(*empty, qvexport::EXPORT_XBASE, db.Path("none.dbf"), messages), 0);
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].text, "There is no master table, so no data to export");
    EXPECT_FALSE(fs::exists(db.Path("none.dbf")));
}

// A disk that fills up during the export (a file size limit stands in for it): the write error is
// told, the file that was there stays, and nothing is left beside it.
TEST(RecordExports, AFullDiskLeavesTheOldFile) {
    OpenedOrders opened(6000);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    std::ofstream(db.Path("full.csv")) << "what was there";
    struct Limit {
        rlimit saved{};
        void (*handler)(int) = SIG_DFL;
        Limit() {
            getrlimit(RLIMIT_FSIZE, &saved);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 32 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    {
        Limit limit;
        EXPECT_EQ(RunRecordExport(*job, qvexport::EXPORT_DATA_FILE, db.Path("full.csv"), messages), 0);
    }
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].id, 1066);
    std::ifstream in(db.Path("full.csv"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "what was there");
    for (const auto& e : fs::directory_iterator(db.dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".qvwrun-work-", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace outputtest
