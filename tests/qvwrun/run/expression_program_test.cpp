// Report expressions in a real run: qvwrun started as a separate process from its own program
// directory (which holds the user-function library "qv.udf", "dav.ini" and the library CDLL may
// call) on a report whose calculated fields hold one case each, read back from the page text,
// the PDF and the record exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvwrun/report/band.h"
#include "tests/qvwrun/data/index_writers.h"
#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/qvwrun/scan/scan_fixture.h"
#include "tests/support/program_process.h"
#include "tests/support/tempdir.h"
#include "tests/support/udf_entry.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"

namespace {

namespace fs = std::filesystem;

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

// A value in error: the asterisks of its format (with a number's point or a date's separators),
// no digit or letter.
bool AllAsterisks(const std::string& s) {
    return s.find('*') != std::string::npos &&
           std::none_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c); });
}

// The program as a site installs it: a copy of qvwrun in a directory of its own, beside it
// "qv.udf", "dav.ini" allowing the test's CDLL library, and that library; the tables and the
// report library in the working directory.
struct ExpressionSite {
    scantest::Db db;
    testsupport::TempDir program, config;

    ExpressionSite() {
        fs::copy_file(testsupport::BuiltProgram("qvwrun"), program / "qvwrun");
        fs::copy_file(std::string(QVCDLL_DIR) + "/libqvcdll_test.so", program / "libqvcdll_test.so");
        std::ofstream(program / "dav.ini") << "[Defaults]\nIndExt=NTX\n[ExternalCalls]\nAllowed=libqvcdll_test.so\n";
        fs::create_directories(config / "qvwrun");
        // TWICE calls a function after it; SUBSTRX is refused (its first four characters
        // abbreviate SUBSTR); DOWN calls itself.
        WriteUserFunctions({{"TWICE", testsupport::BuildUdfEntry("TWICE(N_X)", "ZHALF(X) * 4", 0x4)},
                            {"SUBSTRX", testsupport::BuildUdfEntry("SUBSTRX(C_S)", "S", 0)},
                            {"DOWN", testsupport::BuildUdfEntry("DOWN(N_X)", "IIF(X > 0, DOWN(X - 1), 7)", 0x4)},
                            {"ZHALF", testsupport::BuildUdfEntry("ZHALF(N_X)", "X / 2", 0x4)}});
        db.Write();
        WriteRates();
    }

    void WriteUserFunctions(const std::vector<reportlib::LibraryEntry>& entries) {
        reportlib::LibraryWriter library({32, 0, 3});
        for (const auto& e : entries) library.Add(e);
        ASSERT_TRUE(library.WriteFile(program / "qv.udf"));
    }

    // RATES: a code, a number, a logical, a date and a datetime per customer, indexed on the code.
    void WriteRates() const {
        using qvtest::DbfColumn;
        using qvtest::DbfRecord;
        auto datetime = [](std::uint32_t julian, std::uint32_t ms) {
            std::string b(8, '\0');
            for (int i = 0; i < 4; ++i) {
                b[std::size_t(i)] = char(julian >> (8 * i));
                b[std::size_t(4 + i)] = char(ms >> (8 * i));
            }
            return b;
        };
        const std::vector<DbfColumn> columns = {
            {"CODE", 'C', 4}, {"RATE", 'N', 6, 2}, {"OK", 'L', 1}, {"SINCE", 'D', 8}, {"STAMP", 'T', 8}};
        const std::vector<DbfRecord> rows = {
            {{"AAA ", " 12.50", "T", "20240102", datetime(2451545, 43200000)}},
            {{"BBB ", "  7.25", "F", "        ", datetime(0, 0)}},
        };
        db.dir.write("RATES.DBF", qvtest::WriteDbf(0x30, columns, rows));
        db.dir.write("RATES.NTX",
                     qvtest::WriteNtx({{"AAA ", 1}, {"BBB ", 2}}, {.keyLen = 4, .type = 'C', .expr = "CODE"}));
    }

    // Writes the reports (entry name, report) as TEST.RP5.
    void WriteReports(const std::vector<std::pair<std::string, reportlib::ReportSpec>>& reports) const {
        reportlib::LibraryWriter library;
        for (const auto& [name, spec] : reports) library.Add(name, reportlib::WriteReportStream(spec, false));
        ASSERT_TRUE(library.WriteFile(db.dir / "TEST.RP5"));
    }

    // Runs the control lines; the result file.
    std::string Run(const std::string& lines) const {
        fs::remove(db.dir / "qvwrun.out");
        std::ofstream(db.dir / "job.txt") << "RI_LIBRARY=TEST.RP5\n" << lines;
        const int exit = testsupport::WaitForProgram(
            testsupport::StartProgram((program / "qvwrun").string(), db.dir.path(), {"/Tjob.txt"},
                                      {{"XDG_CONFIG_HOME", config.path().string()}}),
            120);
        const std::string result = testsupport::ReadFile(db.dir / "qvwrun.out");
        return result.empty() ? "exit " + std::to_string(exit) : result;
    }
    std::string Path(const std::string& name) const { return db.Path(name); }
};

std::string ResultValue(const std::string& result, const std::string& name) {
    const auto at = result.find(name + "=");
    if (at == std::string::npos) return "?";
    const auto end = result.find("\r\n", at);
    return result.substr(at + name.size() + 1, end - at - name.size() - 1);
}

struct Case {
    const char* name;
    char type;
    int width;
    const char* expression;
    const char* printed;  // "*" a value in error: asterisks only
};

// A report over ORDERS with one calculated field per record line.
reportlib::ReportSpec CaseReport(const std::vector<Case>& cases) {
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.fonts = {"Courier New"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        spec.bands.push_back(qvreport::BAND_RECORD);
        reportlib::SpecField f = reporttest::Field(cases[i].name, cases[i].type, cases[i].width, int(i), 720);
        f.expression = cases[i].expression;
        spec.fields.push_back(f);
    }
    return spec;
}

// The printed lines of the first record in the text export: one line per case.
std::vector<std::string> FirstRecordLines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines;
    for (const std::string& l : testsupport::TextLines(text)) {
        std::string t = Trimmed(l);
        if (!t.empty() && t != "\f") lines.push_back(t);
        if (lines.size() == count) break;
    }
    return lines;
}

void ExpectPrinted(const std::vector<Case>& cases, const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    ASSERT_EQ(lines.size(), cases.size()) << all;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (std::string(cases[i].printed) == "*")
            EXPECT_TRUE(AllAsterisks(lines[i])) << cases[i].expression << ": " << lines[i];
        else EXPECT_EQ(lines[i], cases[i].printed) << cases[i].expression;
    }
}

}  // namespace

// A value in error prints as asterisks, in the page and in the record exports; a text wider than
// its placed field is cut there and the run goes on.
TEST(QvwrunExpressions, ErrorValuesPrintAsAsterisksAndWideTextsAreCut) {
    ExpressionSite site;
    site.db.orders = {{"001", "AAA", 10, "N", ""}};
    site.db.Write();
    const std::vector<Case> cases = {
        {"DIVZERO", 'N', 8, "10/0", "*"},
        {"BADDATE", 'C', 10, "DTOC(CTOD('02/30/1999'))", "*"},
        {"BADSTR", 'C', 5, "STR(123456, 5)", "*"},
        {"LOGZERO", 'N', 8, "LOG(0)", "*"},
        {"CUT", 'C', 4, "TRIM(CUST) + 'XYZ'", "AAAX"},
        {"GOOD", 'N', 8, "AMT / 4", "2.50"},
    };
    site.WriteReports({{"R", CaseReport(cases)}});
    std::string result = site.Run("RI_REPORT=R\nRI_PRINTER=A\nRI_OUTFILE=page.txt\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    ExpectPrinted(cases, FirstRecordLines(testsupport::ReadFile(site.Path("page.txt")), cases.size()));

    result = site.Run("RI_REPORT=R\nRI_OUTFILE=page.pdf\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    std::vector<std::string> pdf;
    for (const std::string& l : outputtest::PdfLines(site.Path("page.pdf")))
        if (!Trimmed(l).empty()) pdf.push_back(Trimmed(l));
    pdf.resize(std::min(pdf.size(), cases.size()));
    ExpectPrinted(cases, pdf);

    result = site.Run("RI_REPORT=R\nRI_PRINTER=H\nRI_OUTFILE=page.htm\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    const std::string html = testsupport::ReadFile(site.Path("page.htm"));
    EXPECT_NE(html.find(">******.**<"), std::string::npos) << html;
    EXPECT_NE(html.find(">AAAX<"), std::string::npos) << html;

    // The record exports write the fields of the line they export: one report line each; a date
    // in error as the asterisks of its format.
    std::vector<Case> exported = cases;
    exported.push_back({"RAWDATE", 'D', 10, "CTOD('02/30/1999')", "*"});
    for (const Case& c : exported) {
        site.WriteReports({{"R", CaseReport({c})}});
        result = site.Run("RI_REPORT=R\nRI_PRINTER=C\nRI_OUTFILE=row.csv\n");
        ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
        // The first line names the columns.
        const auto rows = testsupport::TextLines(testsupport::ReadFile(site.Path("row.csv")));
        ASSERT_EQ(rows.size(), 2u) << c.expression;
        const std::string csv = Trimmed(rows[1]);
        const std::string value = csv.size() >= 2 && csv.front() == '"' ? csv.substr(1, csv.size() - 2) : csv;
        if (std::string(c.printed) == "*") EXPECT_TRUE(AllAsterisks(value)) << c.expression << ": " << csv;
        else if (std::string(c.name) == "CUT")
            EXPECT_EQ(value, "AAAXYZ");  // the value whole: the placed width cuts what prints
        else EXPECT_EQ(value, c.printed) << c.expression;

        result = site.Run("RI_REPORT=R\nRI_PRINTER=X\nRI_OUTFILE=row.dbf\n");
        ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
        const std::string table = testsupport::ReadFile(site.Path("row.dbf"));
        ASSERT_GT(table.size(), 66u);
        const std::size_t header = std::uint8_t(table[8]) | std::uint8_t(table[9]) << 8;
        const std::size_t length = std::uint8_t(table[10]) | std::uint8_t(table[11]) << 8;
        ASSERT_GE(table.size(), header + length);
        const std::string stored = Trimmed(table.substr(header + 1, length - 1));
        // A date column holds a date or nothing: a date in error is left empty there.
        if (std::string(c.printed) == "*") {
            if (c.type == 'D') EXPECT_EQ(stored, "") << c.expression;
            else EXPECT_TRUE(AllAsterisks(stored)) << c.expression << ": " << stored;
        }
    }
}

// Only a text longer than the length the type pass gave its field ends the run, with the fatal
// error 9; one wider than its placed field is cut.
TEST(QvwrunExpressions, ATextLongerThanItsTypeEndsTheRun) {
    ExpressionSite site;
    // The site's short date picture makes DTOC longer than its type's ten characters.
    std::ofstream(site.config / "qvwrun" / "win.ini") << "[intl]\nsShortDate=MMMM dd, yyyy\n";
    site.WriteReports({{"R", CaseReport({{"LONG", 'C', 4, "DTOC(DATE())", ""}})}});
    const std::string result = site.Run("RI_REPORT=R\nRI_PRINTER=A\nRI_OUTFILE=page.txt\n");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "R") << result;
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "Fatal error. Save your report, and exit the program (9)") << result;
}

// The lookup functions over a table and its index, a user function of "qv.udf", the record
// number of a table, the run's facts and a call of an allowed outside library.
TEST(QvwrunExpressions, LookupsUserFunctionsAndTheRunsFacts) {
    ExpressionSite site;
    site.db.orders = {{"001", "AAA", 10, "N", ""}, {"002", "ZZZ", 20, "S", ""}};
    site.db.Write();
    const std::string udfName = (site.program / "QV.UDF").string();
    const std::vector<Case> cases = {
        {"CNAME", 'C', 10, "CLOOKUP(CUST, 'NAME', 'CUST', 'CUST')", "Alpha"},
        {"NRATE", 'N', 8, "NLOOKUP(CUST, 'RATE', 'RATES', 'RATES')", "12.50"},
        {"LOK", 'L', 1, "LLOOKUP(CUST, 'OK', 'RATES', 'RATES')", "T"},
        {"DSINCE", 'C', 10, "DTOC(DLOOKUP(CUST, 'SINCE', 'RATES', 'RATES'), 1)", "20240102"},
        {"DTSTAMP", 'C', 23, "DTTOC(DTLOOKUP(CUST, 'STAMP', 'RATES', 'RATES'))", "1/1/00 12:00:00 pm"},
        {"NOFIELD", 'C', 8, "IIF(ISBLANK(NLOOKUP(CUST, 'NOSUCH', 'RATES', 'RATES')), 'none', 'some')", "none"},
        {"NOTABLE", 'C', 8, "'<' + CLOOKUP(CUST, 'NAME', 'NOSUCH', 'CUST') + '>'", "<>"},
        {"UDF", 'N', 8, "TWICE(AMT)", "20.00"},
        {"DEEP", 'N', 8, "DOWN(100)", "7.00"},
        {"TOODEEP", 'N', 8, "DOWN(200)", "*"},  // the 129th call nested gives its empty value in error
        {"RECNO", 'N', 4, "RECNO(ORDERS)", "1.00"},
        {"LIB", 'C', 20, "LIBNAME()", "TEST.RP5"},
        {"REP", 'C', 20, "REPNAME()", "R"},
        {"UDFNAME", 'C', 200, "UDFNAME()", udfName.c_str()},
        {"QRY", 'C', 60, "QUERY()", "Include all records where AMT > 0"},
        {"CDLL", 'C', 10, "CDLL('libqvcdll_test.so', 'Shout', 'abc')", "ABC"},
        {"CDLLNO", 'C', 10, "CDLL('libc.so.6', 'abort', 'x')", "*"},
    };
    site.WriteReports({{"R", CaseReport(cases)}});
    const std::string result =
        site.Run("RI_REPORT=R\nRI_PRINTER=A\nRI_OUTFILE=page.txt\nRI_QUERY=O\nRI_FILTER=AMT > 0\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    ExpectPrinted(cases, FirstRecordLines(testsupport::ReadFile(site.Path("page.txt")), cases.size()));
}

// COPY() counts the copies the band engine prints.
TEST(QvwrunExpressions, CopyCountsThePrintedCopies) {
    ExpressionSite site;
    site.db.orders = {{"001", "AAA", 10, "N", ""}};
    site.db.Write();
    site.WriteReports({{"R", CaseReport({{"COPYNO", 'C', 12, "'copy ' + STR(COPY(), 1)", ""}})}});
    const std::string result = site.Run("RI_REPORT=R\nRI_OUTFILE=copies.pdf\nRI_COPIES=2\n");
    ASSERT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    std::vector<std::string> copies;
    for (const std::string& l : outputtest::PdfLines(site.Path("copies.pdf")))
        if (Trimmed(l).rfind("copy", 0) == 0) copies.push_back(Trimmed(l));
    EXPECT_EQ(copies, (std::vector<std::string>{"copy 1", "copy 2"}));
}

// A user-function library that cannot be read is told as a warning and the report is not read.
TEST(QvwrunExpressions, AnUnreadableUserFunctionLibraryStopsTheReport) {
    ExpressionSite site;
    std::ofstream(site.program / "qv.udf", std::ios::trunc) << "not a library at all, not even close to one";
    site.WriteReports({{"R", CaseReport({{"GOOD", 'N', 8, "AMT", ""}})}});
    const std::string result = site.Run("RI_REPORT=R\nRI_PRINTER=A\nRI_OUTFILE=page.txt\n");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "R") << result;
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "Library error (disk error) opening user function library");
    EXPECT_FALSE(fs::exists(site.Path("page.txt")));
}

// A lookup where the run keeps no lookup cache (none of the report's calculated fields looks
// anything up; here the run's filter does) fails, and the run tells the fatal error 35.
TEST(QvwrunExpressions, ALookupWithoutItsCacheIsTheFatalError35) {
    ExpressionSite site;
    site.WriteReports({{"R", CaseReport({{"GOOD", 'N', 8, "AMT", ""}})}});
    const std::string result = site.Run(
        "RI_REPORT=R\nRI_PRINTER=A\nRI_OUTFILE=page.txt\nRI_QUERY=O\nRI_FILTER=ISBLANK(NLOOKUP(CUST, 'RATE', "
        "'RATES', 'RATES'))\n");
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "Fatal error. Save your report, and exit the program (35)") << result;
}

// A function of the library whose header is refused cannot be called: the field that calls it
// must be edited, and the report does not run.
TEST(QvwrunExpressions, ARefusedUserFunctionCannotBeCalled) {
    ExpressionSite site;
    site.WriteReports({{"R", CaseReport({{"REFUSED", 'C', 8, "SUBSTRX(CUST)", ""}})}});
    const std::string result = site.Run("RI_REPORT=R\nRI_PRINTER=A\nRI_OUTFILE=page.txt\n");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "R") << result;
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "Calculated field 'REFUSED' must be edited") << result;
    EXPECT_FALSE(fs::exists(site.Path("page.txt")));
}
