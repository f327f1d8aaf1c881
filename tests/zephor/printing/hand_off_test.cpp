// Printing through QVWRUN, as the print buttons do it in an installation: the print-line table
// filled, the run-control record pointed at it (nothing else of it changed), QVWRUN started
// beside the program with the start directory as its working directory; the report's PDF holds
// every line of the table in order. Refusals leave the database as it was.
#include <gtest/gtest.h>

#include <QApplication>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/print_runs.h"
#include "tests/support/zephor_installation.h"
#include "tests/support/tempdir.h"
#include "zephor/packages/package_windows.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/printing/hand_off.h"
#include "zephor/printing/table_lookups.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"

using namespace zephor;
namespace fs = std::filesystem;

namespace {

std::string Command(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
    return out;
}

// Lines with their runs of blanks made one, empty lines left out.
std::vector<std::string> Collapsed(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string joined;
        for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty()) out.push_back(joined);
    }
    return out;
}

// The text of a PDF file as a reader lays it out, without the page numbers at each page's foot.
std::vector<std::string> PdfLines(const fs::path& pdf) {
    std::vector<std::string> lines;
    std::istringstream in(Command("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> text;
    for (const std::string& l : Collapsed(lines))
        if (l.find_first_not_of("0123456789") != std::string::npos) text.push_back(l);
    return text;
}

// The numbers at the pages' feet, in order, are 1 to the number of pages.
void ExpectPageNumbers(const fs::path& pdf) {
    const std::string out = Command("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
    std::vector<std::string> lines, numbers;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const std::string& l : Collapsed(lines))
        if (l.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(l);
    const auto pages = std::count(out.begin(), out.end(), '\f');
    ASSERT_GT(pages, 1);
    std::vector<std::string> expected;
    for (int i = 1; i <= pages; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(numbers, expected);
}

// Each line of the print-line table stands a line below the one before it, empty lines
// included: on each page of the PDF the base lines of consecutive printed lines are as many line
// steps apart as the table has lines between them.
void ExpectLinePlaces(const fs::path& pdf, const std::vector<std::string>& table) {
    std::vector<int> printed;  // table line of each non-empty line, in order
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].find_first_not_of(' ') != std::string::npos) printed.push_back(int(i));
    // The first word of each text line of every page, with its top.
    const std::string html = Command("pdftotext -bbox-layout '" + pdf.string() + "' - 2>/dev/null");
    std::vector<std::pair<int, double>> tops;  // page, yMin of each line
    int page = -1;
    std::istringstream in(html);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        const auto at = line.find("<line xMin=");
        if (at == std::string::npos) continue;
        const auto y = line.find("yMin=\"", at);
        const double top = std::stod(line.substr(y + 6));
        // Words far apart on one line come as lines of their own at the same height.
        if (std::none_of(tops.begin(), tops.end(), [&](const auto& t) { return t.first == page && std::abs(t.second - top) < 0.5; }))
            tops.emplace_back(page, top);
    }
    std::sort(tops.begin(), tops.end());
    // The page numbers are lines of their own at each page's foot.
    std::vector<std::pair<int, double>> text;
    for (std::size_t k = 0; k < tops.size(); ++k)
        if (k + 1 == tops.size() || tops[k + 1].first != tops[k].first) continue;  // the last line of a page: its number
        else text.push_back(tops[k]);
    ASSERT_EQ(text.size(), printed.size());
    double step = 0;
    for (std::size_t k = 1; k < text.size(); ++k) {
        if (text[k].first != text[k - 1].first) continue;
        const double per = (text[k].second - text[k - 1].second) / (printed[k] - printed[k - 1]);
        if (step == 0) step = per;
        EXPECT_NEAR(per, step, 0.5) << "table line " << printed[k] << ": " << table[std::size_t(printed[k])];
    }
    EXPECT_GT(step, 5.0);
}

// Whether another process could take the hold a print keeps on its print-line table (another
// ZEPHOR printing from the same start directory); with `keepFor`, it keeps it that long.
bool AnotherProcessTakesTheHold(const fs::path& table, int keepFor = 0) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(table.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 999999998;
        lock.l_len = 1;
        const char took = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &took, 1);
        if (took == 'y') ::usleep(static_cast<useconds_t>(keepFor) * 1000);
        ::_exit(0);
    }
    ::close(ready[1]);
    char took = 'n';
    (void)!::read(ready[0], &took, 1);
    ::close(ready[0]);
    if (keepFor == 0) ::waitpid(pid, nullptr, 0);
    return took == 'y';
}

// Each printed line of the print-line table starts at its column: its first word stands as many
// fixed-pitch characters right of the margin as the line has leading blanks (the pitch and the
// margin taken from the unindented lines). Returns how many indented lines were checked.
int ExpectLineColumns(const fs::path& pdf, const std::vector<std::string>& table) {
    struct Word {
        std::string text;
        double xMin, yMin, xMax;
    };
    std::vector<std::vector<Word>> pages;
    const std::string html = Command("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null");
    std::istringstream in(html);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        const auto at = line.find("<word xMin=\"");
        if (at == std::string::npos || pages.empty()) continue;
        const auto number = [&](const char* name) {
            return std::stod(line.substr(line.find(name, at) + std::strlen(name)));
        };
        const auto text = line.find('>', at) + 1;
        pages.back().push_back({line.substr(text, line.find("</word>", text) - text), number("xMin=\""),
                                number("yMin=\""), number("xMax=\"")});
    }
    // The first word of each line, page by page, without the page number at each page's foot.
    std::vector<Word> firsts;
    for (const auto& words : pages) {
        std::vector<Word> lines;
        for (const Word& w : words) {
            auto same = std::find_if(lines.begin(), lines.end(),
                                     [&](const Word& l) { return std::abs(l.yMin - w.yMin) < 0.5; });
            if (same == lines.end()) lines.push_back(w);
            else if (w.xMin < same->xMin) *same = w;
        }
        std::sort(lines.begin(), lines.end(), [](const Word& a, const Word& b) { return a.yMin < b.yMin; });
        if (!lines.empty()) lines.pop_back();
        firsts.insert(firsts.end(), lines.begin(), lines.end());
    }
    std::vector<std::string> printed;
    for (const std::string& l : table)
        if (l.find_first_not_of(' ') != std::string::npos) printed.push_back(l);
    EXPECT_EQ(firsts.size(), printed.size());
    if (firsts.size() != printed.size()) return 0;
    double margin = 0, pitch = 0;
    for (std::size_t i = 0; i < printed.size() && pitch == 0; ++i)
        if (printed[i][0] != ' ') {
            margin = firsts[i].xMin;
            pitch = (firsts[i].xMax - firsts[i].xMin) / double(firsts[i].text.size());
        }
    EXPECT_GT(pitch, 3.0);
    int indented = 0;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const std::size_t blanks = printed[i].find_first_not_of(' ');
        std::istringstream words(printed[i]);
        std::string first;
        words >> first;
        EXPECT_EQ(firsts[i].text, first) << printed[i];
        EXPECT_NEAR(firsts[i].xMin, margin + double(blanks) * pitch, 0.5) << printed[i];
        if (blanks > 0) ++indented;
    }
    return indented;
}

class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir_.path() / "zephor", true);
        ASSERT_FALSE(HasFailure());
        start_ = installation.start;
        inUse_ = std::make_unique<testsupport::InstallationInUse>(installation);
        shell::globals().GACCESSLEVEL = 0;
        printing::installPrinting();
        // The shipped records preview; here they print into files of the start directory.
        tables::DataServer control("QVWRUNTABLE");
        ASSERT_TRUE(control.Used());
        for (int record : {1, 2, 3}) {
            ASSERT_TRUE(control.GoTo(record));
            control.Put("RI_PRINTER", rt::Value(std::string()));
            control.Put("RI_OUTFILE", rt::Value("print" + std::to_string(record) + ".pdf"));
            control.Put("RI_DISPERR", rt::Value(false));
        }
        control.Commit();
        control.Close();
        before_ = ControlRecords();
    }
    void TearDown() override {
        testsupport::WaitForPrintRuns(30000);
        shell::hooks() = {};
        inUse_.reset();
        shell::globals().GACCESSLEVEL = 0;
    }
    std::vector<std::vector<std::string>> ControlRecords() {
        std::vector<std::vector<std::string>> records;
        tables::DataServer control("QVWRUNTABLE");
        for (int record : {1, 2, 3}) {
            control.GoTo(record);
            std::vector<std::string> fields;
            for (int f = 1; f <= control.FCount(); ++f) fields.push_back(control.FieldGet(f).AsString() + "|" + std::to_string(control.FieldGet(f).AsNumber()));
            records.push_back(fields);
        }
        return records;
    }
    std::vector<std::string> TableLines(const char* cls) {
        std::vector<std::string> lines;
        tables::DataServer t(cls);
        for (t.GoTop(); !t.Eof(); t.Skip()) lines.push_back(t.GetString("TEXTFLD"));
        return lines;
    }
    testsupport::TempDir dir_;
    fs::path start_;
    std::unique_ptr<testsupport::InstallationInUse> inUse_;
    std::vector<std::vector<std::string>> before_;
    testsupport::ScriptedPrompts prompts_;
    gui::ScopedPrompts scoped_{prompts_};
};

}  // namespace

// The print buttons of the events browser and of the event report browser.
TEST_F(HandOff, AnEventAndItsReportPrintedFromTheBrowsers) {
    // Detail texts with indented lines, which print as stored.
    {
        tables::DataServer memos("MEMOTEXT");
        ASSERT_TRUE(memos.Used());
        for (memos.GoTop(); !memos.Eof(); memos.Skip()) {
            memos.Put("MEMO2", rt::Value("  " + memos.GetString("MEMO2")));
            memos.Put("MEMO3", rt::Value("    " + memos.GetString("MEMO3")));
        }
        memos.Commit();
    }
    shell::Zph2ShellWindow window;
    auto* browser = shell::EventBrowser::create(window, shell::EventBrowser::Kind::Events);
    window.openChild(browser);
    browser->PRINTBUTTON();
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    EXPECT_TRUE(prompts_.boxes().empty());
    const auto lines = TableLines("PRNTFILE");
    ASSERT_GT(lines.size(), 40u);
    EXPECT_EQ(lines.front().substr(0, 23), "10 EVENT IDENTIFICATION");
    EXPECT_EQ(PdfLines(start_ / "print1.pdf"), Collapsed(lines));  // every line, in order
    ExpectLinePlaces(start_ / "print1.pdf", lines);
    const int formIndented = ExpectLineColumns(start_ / "print1.pdf", lines);
    ExpectPageNumbers(start_ / "print1.pdf");
    // Only the two paths of record 1 changed.
    const auto after = ControlRecords();
    EXPECT_EQ(after[1], before_[1]);
    EXPECT_EQ(after[2], before_[2]);
    tables::DataServer control("QVWRUNTABLE");
    control.GoTo(1);
    EXPECT_EQ(control.GetString("RI_LIBRARY").substr(0, start_.string().size() + 11), start_.string() + "/ZEPHOR.RP5");
    EXPECT_EQ(control.GetString("RI_MASTER").substr(0, start_.string().size() + 13), start_.string() + "/PRNTFILE.DBF");

    // The event with its packages.
    auto* reports = shell::EventBrowser::create(window, shell::EventBrowser::Kind::Report);
    window.openChild(reports);
    reports->PRINTBUTTON();
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    const auto report = TableLines("PRNTFIL3");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().substr(0, 20), "PART 1. EVENT REPORT");
    EXPECT_EQ(PdfLines(start_ / "print3.pdf"), Collapsed(report));
    // The event's own packages, each once; the other events' packages are not printed.
    const std::string keyLine = "1010 KELO File Number: ";
    const auto keyAt = std::find_if(report.begin(), report.end(), [&](const std::string& l) { return l.rfind(keyLine, 0) == 0; });
    ASSERT_NE(keyAt, report.end());
    const std::string key = rt::Trim(keyAt->substr(keyLine.size()));
    int own = 0, others = 0;
    tables::DataServer packages("PACKAGE");
    for (packages.GoTop(); !packages.Eof(); packages.Skip()) ++(rt::Trim(packages.GetString("EV1010")) == key ? own : others);
    ASSERT_GT(own, 0);
    ASSERT_GT(others, 0);
    EXPECT_EQ(std::count_if(report.begin(), report.end(), [](const std::string& l) { return rt::Trim(l) == "17 PACKAGE INFORMATION"; }), own);
    ExpectLinePlaces(start_ / "print3.pdf", report);
    // Indented lines of the forms stand at their column, as the table holds them.
    EXPECT_GT(formIndented + ExpectLineColumns(start_ / "print3.pdf", report), 0);
    ExpectPageNumbers(start_ / "print3.pdf");
    if (const char* keep = std::getenv("ZEPHOR_KEEP_PRINTS"))
        for (const char* f : {"print1.pdf", "print3.pdf"}) fs::copy_file(start_ / f, fs::path(keep) / f, fs::copy_options::overwrite_existing);
}

TEST_F(HandOff, RefusalsChangeNothing) {
    tables::DataServer events("EVENTS");
    // Above the access level that prints.
    shell::globals().GACCESSLEVEL = 4;
    prompts_.answer(gui::BOXREPLY_OK, QStringLiteral("Funktionen inte tillgänglig"));
    shell::hooks().printEvent(nullptr, events);
    shell::globals().GACCESSLEVEL = 0;
    // A print-line table held open elsewhere.
    {
        zephor::tables::OpenArgs shared;
        zephor::tables::DataServer holder("PRNTFILE", shared);
        ASSERT_TRUE(holder.Used());
        prompts_.answer(gui::BOXREPLY_OK, QStringLiteral("Database error!"));
        shell::hooks().printEvent(nullptr, events);
    }
    // The report library missing.
    fs::rename(start_ / "ZEPHOR.RP5", start_ / "moved.RP5");
    prompts_.answer(gui::BOXREPLY_OK, QStringLiteral("Database error!"));
    shell::hooks().printEvent(nullptr, events);
    fs::rename(start_ / "moved.RP5", start_ / "ZEPHOR.RP5");
    ASSERT_EQ(prompts_.boxes().size(), 3u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("Kolla din behörighetsnivå!"));
    EXPECT_EQ(prompts_.boxes()[1].text, QStringLiteral("The file: PRNTFILE is open!"));
    EXPECT_TRUE(prompts_.boxes()[2].text.contains("ZEPHOR.RP5"));
    EXPECT_EQ(prompts_.unexpected(), 0);
    EXPECT_TRUE(TableLines("PRNTFILE").empty());
    EXPECT_EQ(ControlRecords(), before_);
    EXPECT_FALSE(fs::exists(start_ / "print1.pdf"));
}

// What goes into the print-line table: a line over 80 characters is cut to its first 80, an
// empty line is a line of blanks; a detail text gives its non-blank lines as stored.
TEST_F(HandOff, LinesAsTheTableHoldsThem) {
    const std::string longLine = "1450 Severity Level: " + std::string(70, 'x');
    ASSERT_TRUE(printing::PrintDocument(nullptr, printing::Document::Event, [&] {
        return std::vector<std::string>{longLine, "", "  indented"};
    }));
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    EXPECT_EQ(TableLines("PRNTFILE"),
              (std::vector<std::string>{longLine.substr(0, 80), std::string(80, ' '), "  indented" + std::string(70, ' ')}));
    EXPECT_EQ(PdfLines(start_ / "print1.pdf"), (std::vector<std::string>{"1450 Severity Level: " + std::string(59, 'x'), "indented"}));

    {
        tables::DataServer memos("MEMOTEXT");
        ASSERT_TRUE(memos.Used());
        memos.Append();
        memos.Put("OP_MEMO", rt::Value(std::string("TEST/MEMO")));
        memos.Put("MEMO1", rt::Value(std::string("  first line")));
        memos.Put("MEMO2", rt::Value(std::string("   ")));
        memos.Put("MEMO3", rt::Value(std::string("third line")));
        memos.Commit();
    }
    printing::TableLookups lookups;
    EXPECT_EQ(lookups.DetailText("TEST/MEMO"),
              (std::vector<std::string>{"  first line" + std::string(58, ' '), "third line" + std::string(60, ' ')}));
    EXPECT_TRUE(lookups.DetailText("NO/SUCH/MEMO").empty());
}

// An event of an exchange file under review prints its detail texts from the staging memo
// table, not the database's texts under the same key.
TEST_F(HandOff, AStagedEventPrintsTheStagedDetailTexts) {
    const std::string key = "STAGED/1";
    const auto memo = [&](const char* cls, const char* text) {
        tables::DataServer memos(cls);
        ASSERT_TRUE(memos.Used()) << cls;
        memos.Append();
        memos.Put("OP_MEMO", rt::Value(key));
        memos.Put("MEMO1", rt::Value(std::string(text)));
        memos.Commit();
    };
    memo("MEMOTEXT", "text of the database");
    memo("TEMPMEMO", "text of the exchange file");
    tables::DataServer events("EVENTS");
    tables::DataServer staged("TEMPEVENTS");
    ASSERT_TRUE(staged.Used());
    staged.Append();
    for (int f = 1; f <= events.FCount(); ++f)
        if (staged.FieldPos(events.FieldName(f)) > 0) staged.Put(events.FieldName(f), events.FieldGet(f));
    staged.Put("EV1260", rt::Value(90));
    staged.Put("OP_MEMO1", rt::Value(key));
    staged.Commit();
    shell::hooks().printEvent(nullptr, staged);
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    const auto lines = TableLines("PRNTFILE");
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return rt::Trim(l) == text; });
    };
    EXPECT_TRUE(has("1260 Further Details: YES"));
    EXPECT_TRUE(has("text of the exchange file"));
    EXPECT_FALSE(has("text of the database"));
}

// A second print of the event while QVWRUN still prints the first is refused: the print-line
// table the running QVWRUN reads is left as it is.
TEST_F(HandOff, ASecondPrintWaitsForTheRunningOne) {
    tables::DataServer events("EVENTS");
    shell::hooks().printEvent(nullptr, events);
    const auto first = TableLines("PRNTFILE");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(printing::RuntimeRuns::Instance().Running(printing::Document::Event));
    prompts_.answer(gui::BOXREPLY_OK, QStringLiteral("Database error!"));
    events.Skip();
    shell::hooks().printEvent(nullptr, events);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("The file: PRNTFILE is open!"));
    EXPECT_EQ(TableLines("PRNTFILE"), first);
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    EXPECT_EQ(PdfLines(start_ / "print1.pdf"), Collapsed(first));
    // Once it has ended, the next print goes ahead.
    shell::hooks().printEvent(nullptr, events);
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    EXPECT_NE(TableLines("PRNTFILE"), first);
    EXPECT_EQ(prompts_.boxes().size(), 1u);
}

// Prints from two processes of the same start directory: the table stays with the print that
// filled it until its runtime has ended, and a print that finds it held waits, then is refused
// without touching it.
TEST_F(HandOff, APrintHoldsItsLinesFromOtherProcessesUntilItsRuntimeEnded) {
    const fs::path table = start_ / "Prntfile.dbf";
    tables::DataServer events("EVENTS");
    shell::hooks().printEvent(nullptr, events);
    const auto first = TableLines("PRNTFILE");
    ASSERT_TRUE(printing::RuntimeRuns::Instance().Running(printing::Document::Event));
    EXPECT_FALSE(AnotherProcessTakesTheHold(table));
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    EXPECT_EQ(PdfLines(start_ / "print1.pdf"), Collapsed(first));

    // Another process's print holds it past the wait.
    ASSERT_TRUE(AnotherProcessTakesTheHold(table, 6000));
    prompts_.answer(gui::BOXREPLY_OK, QStringLiteral("Database error!"));
    events.Skip();
    shell::hooks().printEvent(nullptr, events);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("The file: PRNTFILE is open!"));
    EXPECT_EQ(TableLines("PRNTFILE"), first);
    EXPECT_FALSE(printing::RuntimeRuns::Instance().Running(printing::Document::Event));
    ::wait(nullptr);
}

// QVWRUN starts but cannot print (its report library is damaged): the runtime has told the user
// itself and written its result table; ZEPHOR shows no second box re-telling it.
TEST_F(HandOff, AFailedRunIsToldOnlyByTheRuntime) {
    { std::ofstream(start_ / "ZEPHOR.RP5", std::ios::binary | std::ios::trunc) << "not a report library"; }
    tables::DataServer events("EVENTS");
    shell::hooks().printEvent(nullptr, events);
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
    zephor::table::DbServer result((start_ / "QVUNOUT.DBF").string(), true, true);
    ASSERT_TRUE(result.Used());
    EXPECT_NE(result.GetString("RO_ECODE"), "N");
    EXPECT_FALSE(rt::Trim(result.GetString("RO_EMSG")).empty());
    EXPECT_FALSE(fs::exists(start_ / "print1.pdf"));
}

// The package browser's and the package edit window's print buttons: the package form, with the
// criticality line only from the edit window.
TEST_F(HandOff, APackagePrintedFromItsBrowserAndEditWindow) {
    shell::Zph2ShellWindow window;
    auto* browser = packages::openPackageBrowser(window, "DEU/SAMPLE-001");
    ASSERT_NE(browser, nullptr);
    browser->PRINTBUTTON();
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    const auto fromBrowser = TableLines("PRNTFIL2");
    ASSERT_GT(fromBrowser.size(), 10u);
    EXPECT_EQ(rt::Trim(fromBrowser[1]), "1010 KELO File Number: DEU/SAMPLE-001");
    EXPECT_EQ(PdfLines(start_ / "print2.pdf"), Collapsed(fromBrowser));
    ExpectLineColumns(start_ / "print2.pdf", fromBrowser);

    auto* edit = packages::openEditPackage(window, 1);
    ASSERT_NE(edit, nullptr);
    edit->PRINTBUTTON();
    ASSERT_TRUE(testsupport::WaitForPrintRuns(30000));
    const auto fromEdit = TableLines("PRNTFIL2");
    const auto critical = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("1740 Criticality", 0) == 0; });
    };
    EXPECT_EQ(critical(fromBrowser), 0);
    EXPECT_EQ(critical(fromEdit), 1);
    EXPECT_EQ(PdfLines(start_ / "print2.pdf"), Collapsed(fromEdit));
    EXPECT_TRUE(prompts_.boxes().empty());
}
