// The runtime's windows on a real X server with a window manager, as a user meets them: an error
// box opens on top of every window of the program (the title banner included) and has no
// minimise or maximise button; after it, a run without arguments goes back to choosing a report.
// The progress dialog counts the records read and selected, the status bar keeps the counts and
// the preview's page, and its CAP pane follows Caps Lock as the X server has it. What the status
// displays show is read from the program's "qvwrun.status" log lines. A volume that goes away under
// the run is a warning that ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/run/on_screen.h"

using namespace outputtest;
using namespace onscreen;

namespace {

namespace fs = std::filesystem;

class OnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
        WriteOrders(db, 25);
        qvreport::RecordingMessages messages;
        RunReport(db, GroupedReport(), messages, [](const auto&, const qvoutput::PageSetup&) { return 0; });
    }
    // A text control file of `lines` for the report library of the fixture.
    std::string Control(const std::string& lines) {
        std::ofstream(db.dir / "run.txt") << "RI_LIBRARY=" << db.Path("TEST.RP5") << "\n" << lines;
        return "/T" + (db.dir / "run.txt").string();
    }
    // The box with `title` must be the topmost window of the program.
    void ExpectOnTop(const Program& program, const std::string& box) {
        const std::vector<std::string> stack = StackingOrder();
        const auto at = std::find(stack.begin(), stack.end(), box);
        ASSERT_NE(at, stack.end()) << "the box is not managed";
        for (const std::string& w : program.Windows()) {
            if (w == box) continue;
            const auto other = std::find(stack.begin(), stack.end(), w);
            EXPECT_TRUE(other == stack.end() || other < at) << "window " << w << " above the box";
        }
    }

    scantest::Db db;
};

TEST_F(OnScreen, ErrorBoxOnTopOfTheBannerAndBackToChoosing) {
    // A previewed report whose entry the library lacks: the banner is up when the error comes.
    {
        Program program(db.dir.path(), {Control("RI_REPORT=NOSUCH\nRI_PRINTER=D\nRI_DISPERR=T\n")});
        const std::string box = WaitForWindow("^Report Writer$");
        ASSERT_FALSE(box.empty()) << "no error box";
        ExpectOnTop(program, box);
        // A box has no minimise or maximise button: its hints to the window manager offer
        // neither (flags, functions, decorations), and the manager allows no maximising.
        const std::string hints = Property(box, "_MOTIF_WM_HINTS");
        std::vector<unsigned long> words;
        for (std::size_t at = hints.find("0x"); at != std::string::npos; at = hints.find("0x", at + 2))
            words.push_back(std::stoul(hints.substr(at), nullptr, 16));
        ASSERT_GE(words.size(), 3u) << hints;
        EXPECT_EQ(words[1] & 0x18, 0u) << hints;  // the minimise and maximise functions
        EXPECT_EQ(words[2] & 0x60, 0u) << hints;  // their buttons
        const std::string actions = Property(box, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
        // It belongs to the program: transient for one of its windows.
        EXPECT_NE(Property(box, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
        Keys(box, "xdotool key Return");
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_NE(db.dir.read("qvwrun.out").find("RO_EMSG=Library error (no such name) reading report 'NOSUCH'"),
                  std::string::npos)
            << db.dir.read("qvwrun.out");
    }
    // Without arguments: the chosen report cannot run (its table has gone); after the box the
    // user chooses again, and cancelling the choice ends the program.
    fs::rename(db.dir / "ORDERS.DBF", db.dir / "ORDERS.OLD");
    Program program(db.dir.path(), {});
    std::string open = WaitForWindow("^Open Report$");
    ASSERT_FALSE(open.empty()) << "no open dialog";
    Keys(open, "xdotool type --delay 20 '" + db.Path("TEST.RP5") + "'; xdotool key Return");
    const std::string picker = WaitForWindow("^Open$");
    ASSERT_FALSE(picker.empty()) << "no report picker";
    Keys(picker, "xdotool key Return");
    // The table's message, then the report's: each box on top, answered in turn.
    std::string box = WaitForWindow("^Report Writer$");
    ASSERT_FALSE(box.empty()) << "no error box";
    for (int boxes = 0; !box.empty() && boxes < 3; ++boxes) {
        ExpectOnTop(program, box);
        Keys(box, "xdotool key Return");
        for (int i = 0;
             i < 20 && Shell("xdotool search --onlyvisible --name '^Report Writer$' 2>/dev/null | head -1") == box; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        box = Shell("xdotool search --onlyvisible --name '^Report Writer$' 2>/dev/null | head -1");
    }
    open = WaitForWindow("^Open Report$");
    ASSERT_FALSE(open.empty()) << "not back to choosing a report";
    Keys(open, "xdotool key Escape");
    EXPECT_EQ(program.Wait(), 0);
}

// The values a log line of the status dialog shows: read, selected, group totals.
std::vector<std::vector<std::string>> DialogValues(const std::string& log) {
    std::vector<std::vector<std::string>> shown;
    const std::regex line(R"(status dialog: Records Read: (\d*) \| Selected: (\d*) \|)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        if (!(*it)[1].str().empty()) shown.push_back({(*it)[1].str(), (*it)[2].str()});
    return shown;
}

// The last line the status bar logged.
std::string LastStatusBar(const fs::path& log) {
    std::ifstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find("status bar:") != std::string::npos) last = line;
    return last;
}

TEST_F(OnScreen, ProgressCountsStatusBarAndCapsLock) {
    const fs::path log = db.dir / "status.log";
    Program program(
        db.dir.path(),
        {Control("RI_REPORT=R\nRI_PRINTER=D\nRI_OUTFILE=orders.pdf\nRI_STATUS=T\nRI_QUERY=O\nRI_FILTER=REG = 'N'\n")},
        log.string(), {{"QT_LOGGING_RULES", "qvwrun.status.debug=true"}});
    const std::string preview = WaitForWindow("^R$");
    ASSERT_FALSE(preview.empty()) << "no preview";
    // 25 orders read, the 13 of region N selected: shown at 10 and 20 read, and at the end.
    const std::string text = WaitForLine(log, "Records Read: 25   Selected: 13");
    const auto shown = DialogValues(text);
    ASSERT_GE(shown.size(), 3u) << text;
    const std::vector<std::vector<std::string>> last(shown.end() - 3, shown.end());
    EXPECT_EQ(last, (std::vector<std::vector<std::string>>{{"10", "5"}, {"20", "10"}, {"25", "13"}})) << text;
    // The status bar keeps the counts while the report is previewed, and shows its page; the
    // preview's own bar shows the counts where the user looks.
    EXPECT_NE(text.find("status bar: Records Read: 25   Selected: 13 | Page: 1 |"), std::string::npos) << text;
    EXPECT_NE(text.find("preview status bar: Records Read: 25   Selected: 13"), std::string::npos) << text;

    // The main window, brought up while the preview runs, follows Caps Lock as the X server has
    // it: on, then off again (or the other way round when it was on).
    // Minimised while the report runs: not visible, found by its title alone (the report's name
    // and the program's title, once the report has been read).
    const std::string frame = Shell("xdotool search --name '^R - Report Writer$' 2>/dev/null | head -1");
    ASSERT_FALSE(frame.empty());
    Keys(frame, "true");
    const bool capsOn = LastStatusBar(log).find("| CAP |") != std::string::npos;
    for (const bool on : {!capsOn, capsOn}) {
        Keys(frame, "xdotool key Caps_Lock");
        const std::string want = on ? "| Page: 1 | CAP |" : "| Page: 1 |  |";
        std::string bar;
        for (int i = 0; i < 50 && (bar = LastStatusBar(log)).find(want) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(bar.find(want), std::string::npos) << bar;
    }

    Keys(preview, "xdotool key Escape");
    EXPECT_EQ(program.Wait(), 0);
}

// A volume that goes away under a previewed report: the warning is shown and written to the
// result, and the run ends (the preview closes). The volume is a tmpfs of a mount namespace of
// the run's own, unmounted while the preview shows.
TEST_F(OnScreen, RemovedVolumeIsAWarningThatEndsTheRun) {
    if (Shell("unshare -m true 2>/dev/null && echo yes") != "yes") GTEST_SKIP() << "no mount namespace";
    const fs::path volume = db.dir / "vol";
    fs::create_directories(volume);
    std::ofstream(db.dir / "run.txt") << "RI_LIBRARY=" << (volume / "TEST.RP5").string()
                                      << "\nRI_REPORT=R\nRI_PRINTER=D\nRI_OUTFILE=out.pdf\nRI_DISPERR=T\n";
    const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
    const std::string d = db.dir.path().string(), v = volume.string();
    std::ofstream(db.dir / "volume.sh") << "cd '" << d << "' && mount -t tmpfs none '" << v
                                        << "' && cp ORDERS.* TEST.RP5 '" << v << "' || exit 1\nQT_QPA_PLATFORM=xcb '"
                                        << program
                                        << "' /Trun.txt &\necho $! > qvwrun.pid\n"
                                        // xdotool's search gives up when a window it looks at goes away
                                        // meanwhile: ask again while the run lasts
                                        << "until xdotool search --onlyvisible --name '^R$' >/dev/null 2>&1; do kill "
                                           "-0 $(cat qvwrun.pid) || exit 1; sleep 0.1; "
                                        << "done; umount -l '" << v
                                        << "'\nwait $(cat qvwrun.pid)\necho exit=$? > ended\n";
    Shell("unshare -m sh '" + d + "/volume.sh' > '" + d + "/script.log' 2>&1 &");
    const std::string box = WaitForWindow("^Report Writer$");
    if (box.empty()) Shell("kill $(cat '" + d + "/qvwrun.pid') 2>/dev/null");
    ASSERT_FALSE(box.empty()) << "no warning box: " << db.dir.read("script.log");
    Keys(box, "xdotool key Return");
    const std::string ended = WaitForLine(db.dir / "ended", "exit=");
    if (ended.empty()) Shell("kill $(cat '" + d + "/qvwrun.pid') 2>/dev/null");
    EXPECT_EQ(ended, "exit=0\n") << db.dir.read("script.log");
    const std::string result = db.dir.read("qvwrun.out");
    EXPECT_NE(result.find("RO_EMSG=You have removed the volume in drive " + v + ", in use by the current report."),
              std::string::npos)
        << result;
}

// The result's words as "name=value" lines of the result file.
std::string ResultValue(const std::string& result, const std::string& name) {
    const auto at = result.find(name + "=");
    if (at == std::string::npos) return {};
    const auto end = result.find("\r\n", at);
    return result.substr(at + name.size() + 1, end - at - name.size() - 1);
}

// The export list reached from the destination dialog (its third choice, "&Export", then OK); no status dialog
// stands behind it before the records are read.
std::string OpenExportList(const Program& program) {
    const std::string destination = WaitForWindow("^R$");
    if (destination.empty()) return {};
    Keys(destination, "xdotool key Right Right Return");
    const std::string list = WaitForWindow("^Export$");
    for (const std::string& w : program.Windows())
        EXPECT_NE(Shell("xdotool getwindowname " + w), "qvwrun") << "an empty status dialog stands behind the list";
    return list;
}

// Waits until no visible window is named `title` any more (at most 5 seconds).
void WaitGone(const std::string& title) {
    for (int i = 0; i < 50 && !Shell("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A file name the xBase options refuse (its folder is not there) is told in a box; the dialog
// stays open on the name, the corrected name exports, and the result tells of the export alone.
// The band list names the group's field, and the progress dialog counts what was read and
// exported.
TEST_F(OnScreen, ARefusedExportNameIsCorrectedInItsDialog) {
    const fs::path log = db.dir / "status.log";
    Program program(db.dir.path(), {Control("RI_REPORT=R\nRI_PRINTER=?\nRI_STATUS=T\nRI_DISPERR=T\n")}, log.string(),
                    {{"QT_LOGGING_RULES", "qvwrun.status.debug=true"}});
    const std::string list = OpenExportList(program);
    ASSERT_FALSE(list.empty()) << "no export list";
    Keys(list, "xdotool type --delay 50 Xb; xdotool key Return");
    const std::string options = WaitForWindow("^Xbase$");
    ASSERT_FALSE(options.empty()) << "no xBase options";
    // The group footer of level 1, by the name of its group field.
    Keys(options, "xdotool key alt+s; xdotool type --delay 50 1GF-");
    Keys(options, "xdotool key alt+f ctrl+a; xdotool type --delay 20 nowhere/totals.dbf; xdotool key alt+e");
    const std::string box = WaitForWindow("^Report Writer$");
    ASSERT_FALSE(box.empty()) << "no refusal";
    Keys(box, "xdotool key Return");
    WaitGone("^Report Writer$");
    ASSERT_FALSE(WaitForWindow("^Xbase$").empty()) << "the dialog closed";
    // The focus is back in the name: what is typed replaces it.
    Keys(options, "xdotool key ctrl+a; xdotool type --delay 20 totals.dbf; xdotool key alt+e");
    EXPECT_EQ(program.Wait(20), 0);
    const std::string result = db.dir.read("qvwrun.out");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    EXPECT_EQ(ResultValue(result, "RO_REPORTS"), "1") << result;
    // One row per region, with the region's total.
    const std::string rows =
        CommandOutput("/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" + (db.dir / "totals.dbf").string() +
                      "'); print(t.field_names, len(list(t)))\" 2>&1");
    EXPECT_NE(rows.find("SUMAMT"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("OKEY"), std::string::npos) << rows;
    const std::string shown = db.dir.read("status.log");
    EXPECT_NE(shown.find("printing dialog: Records Read: 25 | Records Exported: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Records Exported: 0\n"), std::string::npos) << shown;
}

// The HTML sheet refuses a file in a missing folder in a box and stays open on it: the
// corrected name exports, and the result tells of the export alone.
TEST_F(OnScreen, ARefusedHtmlFileIsCorrectedInTheSheet) {
    Program program(db.dir.path(), {Control("RI_REPORT=R\nRI_PRINTER=?\nRI_DISPERR=T\n")});
    const std::string list = OpenExportList(program);
    ASSERT_FALSE(list.empty()) << "no export list";
    Keys(list, "xdotool type --delay 50 HT; xdotool key Return");
    const std::string sheet = WaitForWindow("^HTML Export$");
    ASSERT_FALSE(sheet.empty()) << "no HTML sheet";
    Keys(sheet, "xdotool key alt+f ctrl+a; xdotool type --delay 20 nowhere/page.htm; xdotool key Return");
    const std::string box = WaitForWindow("^Report Writer$");
    ASSERT_FALSE(box.empty()) << "no refusal";
    Keys(box, "xdotool key Return");
    WaitGone("^Report Writer$");
    ASSERT_FALSE(WaitForWindow("^HTML Export$").empty()) << "the sheet closed";
    Keys(sheet, "xdotool key ctrl+a; xdotool type --delay 20 page.htm; xdotool key Return");
    EXPECT_EQ(program.Wait(20), 0);
    const std::string result = db.dir.read("qvwrun.out");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    EXPECT_EQ(ResultValue(result, "RO_REPORTS"), "1") << result;
    EXPECT_NE(db.dir.read("page.htm").find("Orders by region"), std::string::npos);
}

// The HTML file's "..." starts in the report library's folder: a bare name chosen there puts the
// page beside the library, not in the folder the run started in. A report library's name that is
// not there yet is taken only when the user says so.
TEST_F(OnScreen, TheHtmlFileIsChosenInTheReportLibrarysFolder) {
    fs::create_directories(db.dir / "reports");
    fs::copy_file(db.Path("TEST.RP5"), db.dir / "reports" / "TEST.RP5");
    std::ofstream(db.dir / "run.txt") << "RI_LIBRARY=" << (db.dir / "reports" / "TEST.RP5").string()
                                      << "\nRI_REPORT=R\nRI_PRINTER=?\nRI_DISPERR=T\n";
    Program program(db.dir.path(), {"/T" + (db.dir / "run.txt").string()});
    const std::string list = OpenExportList(program);
    ASSERT_FALSE(list.empty()) << "no export list";
    Keys(list, "xdotool type --delay 50 HT; xdotool key Return");
    const std::string sheet = WaitForWindow("^HTML Export$");
    ASSERT_FALSE(sheet.empty()) << "no HTML sheet";
    Keys(sheet, "xdotool key alt+f Tab space");  // the "..." beside the HTML file
    std::string chooser = WaitForWindow("^HTML File$");
    ASSERT_FALSE(chooser.empty()) << "no file dialog";
    // A new report library's name is asked about, and No chooses again.
    Keys(chooser, "xdotool type --delay 20 page.rp5; xdotool key Return");
    const std::string question = WaitForWindow("^Report Writer$");
    ASSERT_FALSE(question.empty()) << "no question";
    Keys(question, "xdotool key Return");
    WaitGone("^Report Writer$");
    chooser = WaitForWindow("^HTML File$");
    ASSERT_FALSE(chooser.empty()) << "no file dialog after No";
    Keys(chooser, "xdotool key ctrl+a; xdotool type --delay 20 page.htm; xdotool key Return");
    WaitGone("^HTML File$");
    Keys(sheet, "xdotool key alt+f Return");  // "Export", from the HTML file's field
    EXPECT_EQ(program.Wait(20), 0);
    EXPECT_NE(db.dir.read("reports/page.htm").find("Orders by region"), std::string::npos);
    EXPECT_FALSE(fs::exists(db.dir / "page.htm"));
    EXPECT_FALSE(fs::exists(db.dir / "reports" / "page.rp5"));
}

// A viewer file exported from its sheet, the sheet and then the export list closed: the report
// ends as it is, with the exported pages, and nothing is called cancelled.
TEST_F(OnScreen, ClosingTheExportListAfterAViewerExport) {
    Program program(db.dir.path(), {Control("RI_REPORT=R\nRI_PRINTER=?\nRI_DISPERR=T\n")});
    const std::string list = OpenExportList(program);
    ASSERT_FALSE(list.empty()) << "no export list";
    Keys(list, "xdotool type --delay 50 Ac; xdotool key Return");
    const std::string sheet = WaitForWindow("^ActiveX Viewer Control$");
    ASSERT_FALSE(sheet.empty()) << "no viewer sheet";
    Keys(sheet, "xdotool key alt+f ctrl+a; xdotool type --delay 20 view.pdi; xdotool key alt+e");
    for (int i = 0; i < 100 && !fs::exists(db.dir / "view.pdi"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(db.dir / "view.pdi"));
    Keys(sheet, "xdotool key Escape");
    WaitGone("^ActiveX Viewer Control$");
    Keys(list, "xdotool key Escape");
    EXPECT_EQ(program.Wait(20), 0);
    const std::string result = db.dir.read("qvwrun.out");
    EXPECT_EQ(ResultValue(result, "RO_ECODE"), "N") << result;
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "") << result;
    EXPECT_EQ(ResultValue(result, "RO_REPORTS"), "1") << result;
    EXPECT_EQ(ResultValue(result, "RO_PAGES"), std::to_string(PdfPages((db.dir / "view.pdi").string()))) << result;
}

// A border value above 3 is refused alike with a screen and without one; a preview with no
// printer at all is refused before anything is laid out.
TEST_F(OnScreen, RefusalsThatNeedNoScreenAndAPreviewWithoutPrinter) {
    for (const char* platform : {"xcb", "offscreen"}) {
        SCOPED_TRACE(platform);
        fs::remove(db.dir / "qvwrun.out");
        Program program(db.dir.path(), {Control("RI_REPORT=R\nRI_PRINTER=X\nRI_OUTFILE=orders.dbf\nRI_WBORDER=4\n")},
                        {}, {{"QT_QPA_PLATFORM", platform}});
        EXPECT_EQ(program.Wait(20), 0);
        const std::string result = db.dir.read("qvwrun.out");
        EXPECT_EQ(ResultValue(result, "RO_ECODE"), "R") << result;
        EXPECT_EQ(ResultValue(result, "RO_EMSG"), "Invalid RI_WCONTROL value") << result;
        EXPECT_FALSE(fs::exists(db.dir / "orders.dbf"));
    }
    // The print system answers with no printer at all.
    Program program(db.dir.path(), {Control("RI_REPORT=R\nRI_PRINTER=D\n")}, {},
                    {{"CUPS_SERVER", (db.dir / "no-scheduler").string()}});
    EXPECT_EQ(program.Wait(20), 0);
    const std::string result = db.dir.read("qvwrun.out");
    EXPECT_EQ(ResultValue(result, "RO_EMSG"), "No printers installed or no default printer") << result;
    EXPECT_EQ(ResultValue(result, "RO_PAGES"), "0") << result;
}

// A report previewed and then printed from the preview counts the pages printed, once.
TEST_F(OnScreen, PreviewThenPrintCountsThePrintedPages) {
    Program program(db.dir.path(), {Control("RI_REPORT=R\nRI_PRINTER=D\nRI_OUTFILE=printed.pdf\n")});
    const std::string preview = WaitForWindow("^R$");
    ASSERT_FALSE(preview.empty()) << "no preview";
    Keys(preview, "xdotool key shift+F8; sleep 0.5; xdotool key shift+F1");
    EXPECT_EQ(program.Wait(20), 0);
    const int pages = PdfPages((db.dir / "printed.pdf").string());
    ASSERT_GT(pages, 0);
    const std::string result = db.dir.read("qvwrun.out");
    EXPECT_EQ(ResultValue(result, "RO_PAGES"), std::to_string(pages)) << result;
}

}  // namespace
