// Reports print as they were stored: qvwrun started as a separate process prints table fields in
// the width, decimals and style the report gives them, in the report's own separators, pictures
// and logical texts, drops a field its table no longer has with its warning, and prints ZEPHOR's
// shipped forms with their indentation and their margins in either measurement system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "tests/support/program_process.h"
#include "tests/support/tempdir.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Num;
using qvtest::Text;

// FMT.DBF: one record with a name, an amount, a day and a flag.
void WriteTable(const fs::path& dir) {
    std::ofstream(dir / "FMT.DBF", std::ios::binary)
        << qvtest::WriteDbf(0x03, {{"NAME", 'C', 10}, {"AMT", 'N', 9, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}},
                            {{{Text("Smith", 10), Num(1234.56, 9, 2), qvtest::Date(2024, 1, 5), "T"}}});
}

reportlib::SpecField Placed(const char* name, char type, int width, int decimals, int line,
                            std::uint32_t styleBits = 0) {
    reportlib::SpecField f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = decimals;
    f.line = line;
    f.left = 720;
    f.units = 1440 * 2;
    f.styleBits = styleBits;
    return f;
}

// A report over FMT.DBF with one Record line per field.
reportlib::ReportSpec FieldsReport(std::vector<reportlib::SpecField> fields) {
    reportlib::ReportSpec spec;
    spec.masterTable = "FMT.DBF";
    spec.fonts = {"Courier New"};
    spec.bands.assign(fields.size(), 60);
    spec.fields = std::move(fields);
    return spec;
}

void WriteLibrary(const fs::path& dir, const reportlib::ReportSpec& spec) {
    reportlib::LibraryWriter w;
    w.Add("R", reportlib::WriteReportStream(spec, false));
    ASSERT_TRUE(w.WriteFile(dir / "TEST.RP5"));
}

// Runs report R of TEST.RP5 into out.pdf; the result file's text.
std::string RunReport(const fs::path& dir) {
    std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_OUTFILE=out.pdf\n";
    fs::remove(dir / "qvwrun.out");
    fs::remove(dir / "out.pdf");
    EXPECT_EQ(testsupport::RunQvwrun(dir, {"/Tjob.txt"}), 0);
    return testsupport::ReadFile(dir / "qvwrun.out");
}

// The page's words, a line each, in the order they stand.
std::vector<std::string> PageLines(const fs::path& pdf) {
    std::vector<std::string> out;
    for (const std::string& l : outputtest::PdfLines(pdf.string()))
        if (!l.empty()) out.push_back(l);
    return out;
}

// A payload of a report record.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> head, std::initializer_list<std::string> texts) {
    std::vector<std::uint8_t> b;
    for (int v : head) b.push_back(std::uint8_t(v));
    for (const std::string& t : texts) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    }
    return b;
}

}  // namespace

// A table field placed in a width, decimals or style of its own prints in them, a second
// placement (an alias) in its own again.
TEST(StoredFormats, PlacedTableFieldsPrintInTheReportsLayout) {
    testsupport::TempDir dir;
    WriteTable(dir.path());
    reportlib::ReportSpec spec = FieldsReport({
        Placed("NAME", 'C', 3, 0, 0), Placed("AMT", 'N', 9, 0, 1),
        Placed("DAY", 'D', 10, 0, 2, 0x1010),  // month/day/year with four digits
        Placed("AMT", 'N', 12, 2, 3, 6),       // currency
        Placed("NAME", 'C', 10, 0, 4),         // again, as the table has it
    });
    spec.fields[3].aliasOf = "AMT";
    spec.fields[3].name = "AMT2";
    spec.fields[4].aliasOf = "NAME";
    spec.fields[4].name = "NAME2";
    WriteLibrary(dir.path(), spec);
    const std::string result = RunReport(dir.path());
    ASSERT_NE(result.find("RO_ECODE=N"), std::string::npos) << result;
    EXPECT_EQ(PageLines(dir / "out.pdf"),
              (std::vector<std::string>{"Smi", "1235", "01/05/2024", "$1,234.56", "Smith"}));
}

// The report's own separators, currency, date pictures and logical texts replace the platform's.
TEST(StoredFormats, TheReportsOwnInternationalSettingsApply) {
    testsupport::TempDir dir;
    WriteTable(dir.path());
    reportlib::ReportSpec spec = FieldsReport({
        Placed("AMT", 'N', 12, 2, 0, 7),       // thousands
        Placed("AMT", 'N', 12, 2, 1, 6),       // currency
        Placed("DAY", 'D', 10, 0, 2, 0xA010),  // the short picture, four-digit year
        Placed("OK", 'L', 4, 0, 3),
    });
    spec.fields[1].aliasOf = "AMT";
    spec.fields[1].name = "AMT2";
    spec.rawRecords = {
        {0x81, Bytes({',', '.', 0}, {"d. MMMM yyyy", "D.M.Y", "", ""})},
        {0x15, Bytes({0}, {"EUR"})},
        {0x16, Bytes({}, {"Ja"})},
        {0x17, Bytes({}, {"Nein"})},
    };
    // The texts of a library entry run to the end of their record.
    for (auto& [type, payload] : spec.rawRecords)
        if (type != 0x81) payload.pop_back();
    WriteLibrary(dir.path(), spec);
    const std::string result = RunReport(dir.path());
    ASSERT_NE(result.find("RO_ECODE=N"), std::string::npos) << result;
    EXPECT_EQ(PageLines(dir / "out.pdf"), (std::vector<std::string>{"1.234,56", "1.234,56EUR", "5.1.2024", "Ja"}));
}

// A field that has left its table, or changed its type, is no longer printed: warning 731 names it
// and the table, and ends the run as every reported warning does.
TEST(StoredFormats, AFieldGoneFromItsTableIsReported) {
    testsupport::TempDir dir;
    WriteTable(dir.path());
    struct Case {
        reportlib::SpecField field;
        const char* text;
    };
    for (const Case& c : {Case{Placed("GONE", 'C', 5, 0, 0), "Character field 'GONE' is no longer in file 'FMT.DBF'"},
                          Case{Placed("NAME", 'N', 5, 0, 0), "Numeric field 'NAME' is no longer in file 'FMT.DBF'"}}) {
        SCOPED_TRACE(c.text);
        WriteLibrary(dir.path(), FieldsReport({c.field, Placed("AMT", 'N', 9, 2, 1)}));
        const std::string result = RunReport(dir.path());
        EXPECT_NE(result.find(c.text), std::string::npos) << result;
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    }
}

namespace {

// An installation made by zephor-setup, its event form's line table filled with indented lines
// and its run-control record 1 pointed at them as ZEPHOR points it, printing into form.pdf.
struct FormInstallation {
    testsupport::TempDir dir;
    fs::path start = dir / "zephor";
    std::vector<std::string> lines = {"10 EVENT IDENTIFICATION", "  01 LINE", "MARGIN", "    02 DEEPER"};

    // `setupEnvironment`: what zephor-setup runs with (the print system's paper setting).
    explicit FormInstallation(const std::vector<std::pair<std::string, std::string>>& setupEnvironment = {}) {
        const pid_t setup = testsupport::StartProgram(testsupport::BuiltProgram("zephor-setup"), dir.path(),
                                                      {start.string()}, setupEnvironment, dir / "setup.txt");
        EXPECT_EQ(testsupport::WaitForProgram(setup), 0);
        std::vector<qvtest::DbfRecord> rows;
        for (const std::string& l : lines) rows.push_back({{Text(l, 80)}});
        std::ofstream(start / "Prntfile.dbf", std::ios::binary) << qvtest::WriteDbf(0x03, {{"TEXTFLD", 'C', 80}}, rows);
        std::ofstream(dir / "point.py") << "import dbf, sys\n"
                                           "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)\n"
                                           "with t[0] as r:\n"
                                           "    r.ri_library = sys.argv[2]; r.ri_master = sys.argv[3]\n"
                                           "    r.ri_printer = ''; r.ri_outfile = 'form.pdf'; r.ri_disperr = False\n"
                                           "t.close()\n";
        const pid_t point =
            testsupport::StartProgram("/usr/bin/python3", dir.path(),
                                      {(dir / "point.py").string(), (start / "QVWRUNIN.DBF").string(),
                                       (start / "ZEPHOR.RP5").string(), (start / "Prntfile.dbf").string()});
        EXPECT_EQ(testsupport::WaitForProgram(point), 0);
    }

    // Prints the event form as ZEPHOR starts it, with `davIni` as the site's settings; the
    // left edge of the first word of each printed line.
    std::vector<double> Print(const std::string& davIni) {
        const fs::path config = dir / "config";
        fs::create_directories(config / "qvwrun");
        std::ofstream(config / "qvwrun" / "dav.ini") << davIni;
        fs::remove(start / "form.pdf");
        const pid_t run =
            testsupport::StartProgram(testsupport::BuiltProgram("qvwrun"), start, {"qvwrunin.dbf", "1", "/WY"},
                                      {{"XDG_CONFIG_HOME", config.string()}, {"LC_MEASUREMENT", "C"}});
        EXPECT_EQ(testsupport::WaitForProgram(run), 0);
        std::vector<double> lefts;
        const auto pages = outputtest::PdfWords((start / "form.pdf").string());
        if (pages.empty()) return lefts;
        double lastTop = -1;
        for (const outputtest::PdfWord& w : pages[0])
            if (std::abs(w.yMin - lastTop) > 0.5) {
                lefts.push_back(w.xMin);
                lastTop = w.yMin;
            }
        return lefts;
    }
};

}  // namespace

// ZEPHOR's event form keeps the leading blanks of its lines: an indented line starts as many
// fixed-pitch characters right of the margin as it has blanks. Its margins are the same whether
// the site measures in inches or in millimetres.
TEST(StoredFormats, TheShippedEventFormKeepsItsIndentationAndMargins) {
    FormInstallation form;
    ASSERT_FALSE(::testing::Test::HasFailure());
    for (const char* ini : {"", "[Defaults]\nDefMeas=1\n", "[Defaults]\nDefMeas=0\n"}) {
        SCOPED_TRACE(ini);
        const std::vector<double> lefts = form.Print(ini);
        ASSERT_EQ(lefts.size(), 5u);                      // four lines and the page number
        const double margin = lefts[0], character = 7.2;  // 10 characters per inch
        EXPECT_NEAR(margin, 18.0, 0.5);                   // the form's quarter inch
        EXPECT_NEAR(lefts[1], margin + 2 * character, 0.5);
        EXPECT_NEAR(lefts[2], margin, 0.5);
        EXPECT_NEAR(lefts[3], margin + 4 * character, 0.5);
    }
}

// The shipped forms print on the print system's default paper as zephor-setup found it: A4 or
// letter from PAPERSIZE, else from the paper file that PAPERCONF names.
TEST(StoredFormats, TheShippedFormsPrintOnTheSystemsDefaultPaper) {
    testsupport::TempDir conf;
    std::ofstream(conf / "papersize") << "# the site's paper\nA4\n";
    const struct {
        std::vector<std::pair<std::string, std::string>> environment;
        const char* size;
    } cases[] = {
        {{{"PAPERSIZE", "a4"}}, "(A4)"},
        {{{"PAPERSIZE", "Letter"}}, "(letter)"},
        {{{"PAPERSIZE", ""}, {"PAPERCONF", (conf / "papersize").string()}}, "(A4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        FormInstallation form(c.environment);
        EXPECT_EQ(form.Print("").size(), 5u);
        const std::string info = outputtest::CommandOutput("pdfinfo '" + (form.start / "form.pdf").string() + "'");
        EXPECT_NE(info.find(c.size), std::string::npos) << info;
    }
}

namespace {

// Runs the script `text` (as FMT.QVS over FMT.DBF, by default of two records with a name, an
// amount and a day) with the control lines `control` into out.pdf; the result file's text.
std::string RunScript(const fs::path& dir, const std::string& text, const std::string& control = "",
                      const std::string& table = "") {
    std::ofstream(dir / "FMT.DBF", std::ios::binary)
        << (!table.empty() ? table
                           : qvtest::WriteDbf(0x03, {{"NAME", 'C', 10}, {"AMT", 'N', 9, 2}, {"DAY", 'D', 8}},
                                              {{{Text("Smith", 10), Num(1234.56, 9, 2), qvtest::Date(2024, 1, 5)}},
                                               {{Text("Jones", 10), Num(3000, 9, 2), qvtest::Date(2023, 12, 31)}}}));
    std::ofstream(dir / "FMT.QVS") << "[Report]\r\nMasterTable=FMT.DBF\r\n" << text;
    std::ofstream(dir / "job.txt") << "RI_REPORT=.\\FMT.QVS\nRI_OUTFILE=out.pdf\n" << control;
    fs::remove(dir / "qvwrun.out");
    fs::remove(dir / "out.pdf");
    EXPECT_EQ(testsupport::RunQvwrun(dir, {"/Tjob.txt"}), 0);
    return testsupport::ReadFile(dir / "qvwrun.out");
}

}  // namespace

// A script's field statements give the width, decimals, style and alignment the fields print in.
TEST(StoredFormats, ScriptFieldStatementsFormatTheirFields) {
    testsupport::TempDir dir;
    struct Case {
        const char* statement;
        std::vector<std::string> lines;
    };
    for (const Case& c : {
             Case{"NumField=AMT,T,1,0,,6,0,0", {"1235", "3000"}},
             Case{"NumField=AMT,T,1,0,,10,2,2", {"$1,234.56", "$3,000.00"}},
             Case{"NumField=AMT,T,1,0,,10,1,3", {"1,234.6", "3,000.0"}},
             Case{"CharField=NAME,T,1,0,,3", {"Smi", "Jon"}},
             Case{"DateField=DAY,T,1,0,,1", {"05-Jan-2024", "31-Dec-2023"}},
             Case{"DateField=DAY,T,1,0,,12", {"05/01/24", "31/12/23"}},
             Case{"CalcNum=TWICE,T,1,0,,10,2,2,\"AMT * 2\"", {"$2,469.12", "$6,000.00"}},
         }) {
        SCOPED_TRACE(c.statement);
        const std::string result = RunScript(dir.path(), std::string("[Record]\r\n") + c.statement + "\r\n");
        ASSERT_NE(result.find("RO_ECODE=N"), std::string::npos) << result;
        EXPECT_EQ(PageLines(dir / "out.pdf"), c.lines);
    }
    // Right alignment puts a number's last digit at the field's right edge.
    RunScript(dir.path(), "[Record]\r\nNumField=AMT,T,1,2,,10,2,0\r\n");
    const auto words = outputtest::PdfWords((dir / "out.pdf").string());
    ASSERT_EQ(words.size(), 1u);
    ASSERT_EQ(words[0].size(), 2u);
    EXPECT_NEAR(words[0][0].xMax, words[0][1].xMax, 0.5);
    EXPECT_GT(words[0][1].xMin, 72.0 + 36.0);
}

// PointSize sets the size of the objects after it; PageSize the paper the script names.
TEST(StoredFormats, ScriptPointAndPageSizes) {
    testsupport::TempDir dir;
    const std::string result = RunScript(dir.path(),
                                         "[PageFormat]\r\nPageSize=1\r\n[Record]\r\nCharField=NAME,T,1\r\n"
                                         "PointSize=24\r\nNumField=AMT,T,3,0,,8,2,0\r\n");
    ASSERT_NE(result.find("RO_ECODE=N"), std::string::npos) << result;
    const auto words = outputtest::PdfWords((dir / "out.pdf").string());
    ASSERT_FALSE(words.empty());
    const auto height = [&](const std::string& text) {
        for (const outputtest::PdfWord& w : words[0])
            if (w.text == text) return w.yMax - w.yMin;
        return 0.0;
    };
    EXPECT_GT(height("1234.56"), 1.5 * height("Smith"));
    EXPECT_GT(height("Smith"), 5.0);
    struct Paper {
        int code;
        const char* size;
    };
    for (const Paper& p : {Paper{0, "612 x 792"}, Paper{1, "612 x 1008"}, Paper{2, "521.5 x 756"}, Paper{3, "595"}}) {
        SCOPED_TRACE(p.code);
        RunScript(dir.path(),
                  "[PageFormat]\r\nPageSize=" + std::to_string(p.code) + "\r\n[Record]\r\nCharField=NAME\r\n");
        EXPECT_NE(outputtest::CommandOutput("pdfinfo '" + (dir / "out.pdf").string() + "'").find(p.size),
                  std::string::npos);
    }
}

// A script's report selects its records by the run's filter when RI_QUERY asks for it.
TEST(StoredFormats, ScriptReportsHonourTheRunsFilter) {
    testsupport::TempDir dir;
    const std::string script = "[Record]\r\nCharField=NAME\r\n";
    RunScript(dir.path(), script, "RI_FILTER=AMT > 2000\nRI_QUERY=O\n");
    EXPECT_EQ(PageLines(dir / "out.pdf"), std::vector<std::string>{"Jones"});
    RunScript(dir.path(), script, "RI_FILTER=AMT > 2000\nRI_QUERY=E\n");
    EXPECT_EQ(PageLines(dir / "out.pdf"), (std::vector<std::string>{"Smith", "Jones"}));
    const std::string result = RunScript(dir.path(), script, "RI_FILTER=AMT >\nRI_QUERY=O\n");
    EXPECT_EQ(result.find("RO_ECODE=N"), std::string::npos) << result;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// A report its library does not hold is named in quotes by the run's own text; a run scope that
// is no scope refuses the run with the control record's letter.
TEST(StoredFormats, RefusedRunsNameTheirCause) {
    testsupport::TempDir dir;
    WriteTable(dir.path());
    WriteLibrary(dir.path(), FieldsReport({Placed("NAME", 'C', 10, 0, 0)}));
    struct Case {
        const char* control;
        const char* result;
    };
    for (const Case& c : {
             Case{"RI_REPORT=NOPE\n", "RO_ECODE=R\r\nRO_EMSG=Library error (no such name) reading report 'NOPE'\r\n"},
             Case{"RI_REPORT=R\nRI_SCOPE=O\nRI_LOSCOPE=X\n", "RO_ECODE=J\r\nRO_EMSG=Invalid scope value: X\r\n"},
         }) {
        SCOPED_TRACE(c.control);
        std::ofstream(dir / "job.txt") << "RI_LIBRARY=TEST\nRI_OUTFILE=out.pdf\n" << c.control;
        fs::remove(dir / "qvwrun.out");
        EXPECT_EQ(testsupport::RunQvwrun(dir.path(), {"/Tjob.txt"}), 0);
        const std::string result = testsupport::ReadFile(dir / "qvwrun.out");
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
    }
}

// SuppressRecordLines=F keeps a record line whose objects are all empty as an empty line.
TEST(StoredFormats, ScriptRecordFlagsTakeEffect) {
    testsupport::TempDir dir;
    const auto gap = [&](const std::string& flag) {
        RunScript(dir.path(), "[RecordFormat]\r\n" + flag + "[Record]\r\nCharField=NAME\r\n[Record]\r\n" +
                                  "CalcChar=NOTHING,T,0,0,,5,\"SPACE(5)\"\r\n");
        const auto words = outputtest::PdfWords((dir / "out.pdf").string());
        return words.size() == 1 && words[0].size() == 2 ? words[0][1].yMin - words[0][0].yMin : 0.0;
    };
    const double dropped = gap(""), kept = gap("SuppressRecordLines=F\r\n");
    EXPECT_GT(dropped, 5.0);
    EXPECT_NEAR(gap("SuppressRecordLines=T\r\n"), dropped, 0.5);
    EXPECT_NEAR(kept, 2 * dropped, 0.5);
}

// Each page's words, in the order pdftotext reads them.
std::vector<std::vector<std::string>> PageWords(const fs::path& pdf) {
    std::vector<std::vector<std::string>> pages;
    for (const auto& page : outputtest::PdfWords(pdf.string())) {
        pages.emplace_back();
        for (const outputtest::PdfWord& w : page) pages.back().push_back(w.text);
    }
    return pages;
}

// CompressRecordGroup=T leaves the records out and prints the rest; HeadFootSummary=F puts the
// Summary on a page of its own without the page header and footer; BeginLineOnSemi=F prints a
// semicolon of a wrapped field where T starts a new line at it.
TEST(StoredFormats, ScriptPageAndRecordFlagsShapeThePages) {
    testsupport::TempDir dir;
    const std::string bands =
        "[PageHeader]\r\nTextField=\"HEAD\"\r\n[Record]\r\nCharField=NAME\r\n"
        "[Summary]\r\nTextField=\"END\"\r\n[PageFooter]\r\nTextField=\"FOOT\"\r\n";
    using Pages = std::vector<std::vector<std::string>>;
    struct Case {
        const char* flags;
        Pages pages;
    };
    for (const Case& c : {
             Case{"", {{"HEAD", "Smith", "Jones", "END", "FOOT"}}},
             Case{"CompressRecordGroup=T\r\n", {{"HEAD", "END", "FOOT"}}},
             Case{"CompressRecordGroup=F\r\n", {{"HEAD", "Smith", "Jones", "END", "FOOT"}}},
             Case{"HeadFootSummary=F\r\n", {{"HEAD", "Smith", "Jones", "FOOT"}, {"END"}}},
             Case{"HeadFootSummary=T\r\n", {{"HEAD", "Smith", "Jones", "END", "FOOT"}}},
         }) {
        SCOPED_TRACE(c.flags);
        const std::string result = RunScript(dir.path(), std::string("[RecordFormat]\r\n") + c.flags + bands);
        ASSERT_NE(result.find("RO_ECODE=N"), std::string::npos) << result;
        EXPECT_EQ(PageWords(dir / "out.pdf"), c.pages);
    }
    const std::string notes = qvtest::WriteDbf(0x03, {{"NOTE", 'C', 20}}, {{{Text("North;South", 20)}}});
    for (const Case& c : {
             Case{"", {{"North", "South"}}},
             Case{"BeginLineOnSemi=T\r\n", {{"North", "South"}}},
             Case{"BeginLineOnSemi=F\r\n", {{"North;South"}}},
         }) {
        SCOPED_TRACE(c.flags);
        RunScript(dir.path(), std::string("[RecordFormat]\r\n") + c.flags + "[Record]\r\nCharField=NOTE,T,1,3,,20\r\n",
                  "", notes);
        EXPECT_EQ(PageWords(dir / "out.pdf"), c.pages);
    }
    // A new line at the semicolon puts its second part below the first.
    RunScript(dir.path(), "[Record]\r\nCharField=NOTE,T,1,3,,20\r\n", "", notes);
    const auto words = outputtest::PdfWords((dir / "out.pdf").string());
    ASSERT_EQ(words.size(), 1u);
    ASSERT_EQ(words[0].size(), 2u);
    EXPECT_GT(words[0][1].yMin, words[0][0].yMax - 1.0);
}

// A date-time column prints in the date and time styles of its DateTimeField statement.
TEST(StoredFormats, ScriptDateTimeFieldsPrintInTheirStyles) {
    testsupport::TempDir dir;
    // 5 Jan 2024 (Julian day 2460315) at 13:45:30.
    const std::string stamps = qvtest::WriteDbf(
        0x30, {{"STAMP", 'T', 8}}, {{{qvtest::Le32(2460315) + qvtest::Le32((13 * 3600 + 45 * 60 + 30) * 1000)}}});
    struct Case {
        const char* statement;
        std::vector<std::string> lines;
    };
    for (const Case& c : {
             Case{"DateTimeField=STAMP,T,1,0,,1,0", {"05-Jan-2024 13:45"}},
             Case{"DateTimeField=STAMP,T,1,0,,12,5", {"05/01/24 01:45 pm"}},
             Case{"DateTimeField=STAMP,T,1,0,,0,2", {"05-Jan-24 13:45:30"}},
         }) {
        SCOPED_TRACE(c.statement);
        const std::string result =
            RunScript(dir.path(), std::string("[Record]\r\n") + c.statement + "\r\n", "", stamps);
        ASSERT_NE(result.find("RO_ECODE=N"), std::string::npos) << result;
        EXPECT_EQ(PageLines(dir / "out.pdf"), c.lines);
    }
}
