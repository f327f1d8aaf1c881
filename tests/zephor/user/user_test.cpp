// ZEPHOR as a user meets it: the `zephor` program started in an installation of its own, on a
// real X server with a window manager (CTest runs this program under xvfb-run with openbox), and
// driven with the keyboard and the mouse through xdotool. What the program did is read from its
// windows' titles and places, from its tables (through Debian's python3-dbfread) and from the
// PDF a print wrote (pdftotext).
#include "tests/zephor/user/zephor_user.h"

#include <sys/inotify.h>

#include "tests/qvwrun/output/private_cups.h"
#include "tests/support/program_process.h"

namespace {

using namespace zephoruser;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A print with no printer to print on: the runtime tells the user in its box, and that box is
// the only one; ZEPHOR adds none once the runtime has ended.
TEST_F(ZephorUser, AFailedPrintShowsOneBox) {
    PrintEventFormTo("");
    Start();
    BrowseEvents();
    ChildMenu("t");  // "Edit" / "Print"
    const std::vector<std::string> boxes = AnswerBoxes(8s);
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string("no box") : boxes[0] + ", " + boxes.back());
    EXPECT_NE(boxes[0], "QVWRUN") << "the runtime's box, not ZEPHOR's";
    // The runtime has ended; nothing more comes.
    EXPECT_TRUE(AnswerBoxes(4s).empty());
}

// A user who keeps typing: xdotool run with `args` (its key commands), sending the keys to
// whichever window has the focus, until stopped.
class Typist {
public:
    Typist(const fs::path& dir, const std::vector<std::string>& args)
        : pid_(testsupport::StartProgram("/usr/bin/xdotool", dir, args)) {}
    ~Typist() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        testsupport::WaitForProgram(pid_, 5);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The preview a print opens comes to the front, print after print, although the user goes on
// typing in ZEPHOR while the runtime starts. The window manager refuses a new window the focus
// when the user worked in another program's window within the half second before it appeared
// (it marks it as demanding attention instead); only the preview's own request to be activated
// brings it to the front then.
TEST_F(ZephorUser, ThePreviewOfAPrintIsTheActiveWindow) {
    // A preview is laid out for a printer: a scheduler of the test's own has one. Without one the
    // runtime shows its no-printer box instead.
    outputtest::PrivateCups cups;
    if (!cups.Running()) GTEST_SKIP() << cups.Why();
    ASSERT_TRUE(cups.AddQueue("office", cups.Path("jobs/office.prn")));
    printServer_ = std::getenv("CUPS_SERVER");
    // The runtime shows no title banner: the banner would take the focus for a moment, and the
    // window manager forgets the user's typing when the focus moves, so ZEPHOR keeps the focus
    // until the preview opens.
    fs::create_directories(ConfigDir() / "qvwrun");
    std::ofstream(ConfigDir() / "qvwrun" / "dav.ini") << "[Preferences]\nShowSplash=0\n";
    PrintEventFormTo("", "D");
    Start();
    BrowseEvents();
    const auto activeName = [] { return Shell("xdotool getactivewindow getwindowname 2>/dev/null"); };
    for (int print = 1; print <= 3; ++print) {
        SCOPED_TRACE("print " + std::to_string(print));
        OpenChildMenu();  // "Edit"
        // "Print", and from then on a key that changes nothing every few hundredths of a second,
        // to whichever window has the focus: ZEPHOR's until the preview opens. One process types
        // it all, so that no gap opens between the keys however busy the machine is.
        Typist typing(dir_.path(), {"key", "t", "key", "--repeat", "3000", "--repeat-delay", "30", "shift"});
        const Window preview = WaitForWindow("ZEPHOR - Event", 60s);  // the runtime's preview frame
        ASSERT_FALSE(preview.id.empty()) << "no preview; windows: " << [] {
            std::string titles;
            for (const Window& w : VisibleWindows()) titles += "\"" + w.title + "\" ";
            return titles;
        }();
        const auto active = [&] {
            return std::stoul("0" + Shell("xdotool getactivewindow 2>/dev/null")) == std::stoul(preview.id);
        };
        EXPECT_TRUE(WaitUntil(active, 10s)) << "active: " << activeName();
        const std::string state = Shell("xprop -id " + preview.id + " _NET_WM_STATE 2>/dev/null");
        EXPECT_EQ(state.find("DEMANDS_ATTENTION"), std::string::npos) << state;
        typing.Stop();
        Keys(preview, "shift+F10");  // "Close Preview Window"
        // The runtime ends with its preview.
        ASSERT_TRUE(WaitUntil([] { return WindowsTitled("ZEPHOR - Event").empty(); }, 30s));
    }
}

// An exchange file of an event that is stored already: the import stages it for review, and its
// save refuses it, leaving the event table as it was.
TEST_F(ZephorUser, AnImportedStoredEventIsReviewedAndRefusedAtSave) {
    const fs::path file = dir_.path() / "stored.txt";
    {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::tables::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(zephor::rt::Value("DEU/SAMPLE-001")));
        std::string why;
        ASSERT_TRUE(zephor::exchange::WriteExchangeFile(file, zephor::exchange::ExchangeLines(events), why)) << why;
    }
    const auto stored = Rows(Db("Event.dbf"), "EV1010");
    ASSERT_EQ(stored.size(), 3u);
    Start();
    Keys(shell_, "alt+e");
    Keys(shell_, "l");  // "Load Event"
    Window open;
    ASSERT_TRUE(WaitUntil([&] {
        for (const Window& w : VisibleWindows())
            if (IsBox(w)) open = w;
        return !open.id.empty();
    }));
    Type(open, file.string());
    Keys(open, "Return");
    // Staged: the review window shows it, with no box in between.
    ASSERT_TRUE(
        WaitUntil([&] { return Rows(Db("TEMPEVEN.DBF"), "EV1010") == std::vector<std::string>{"DEU/SAMPLE-001"}; }));
    EXPECT_TRUE(AnswerBoxes(1500ms).empty());
    Picture("review");
    // On the first page's first field (1011) by turning the page forth and back; Save is reached
    // with Tab after the page's last field: 1015, 1016, 1020, 1022, 1030, Save.
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab");
    Keys(shell_, Repeated("Tab", 6) + " space");
    const std::vector<std::string> boxes = AnswerBoxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2], "Import Event") << "the question";
    EXPECT_EQ(boxes.back(), "Import Event") << "the refusal";
    EXPECT_EQ(Rows(Db("Event.dbf"), "EV1010"), stored);
}

// Enter on a row of the events list opens that event; Ctrl+Tab turns to the next page with the
// focus on its first field; a count typed as "0.4" is refused with a message and not stored.
TEST_F(ZephorUser, AnEventOpenedWithEnterPagedWithCtrlTabRefusesADecimalCount) {
    Start();
    BrowseEvents();
    Keys(shell_, "Down Return");  // the second event, FRA/SAMPLE-002
    Keys(shell_, "ctrl+Tab");     // page 1100, on 1110
    // 1110, 1111, 1115, 1116, 1120, 1121, 1130, 1140, 1141, 1142: then 1150.
    Keys(shell_, Repeated("Tab", 10));
    Keys(shell_, "ctrl+a");
    Type(shell_, "0.4");
    Keys(shell_, "Tab");
    const Window refusal = WaitForWindow("Whole number", 5s);
    Picture("refusal");
    ASSERT_FALSE(refusal.id.empty()) << "no message for 0.4";
    Keys(refusal, "Return");
    // The page's location typed anew and the event saved (Tab from the last field reaches Save).
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab");  // back on page 1100's first field, 1110
    Keys(shell_, "ctrl+a");
    Type(shell_, "Typed location");
    Keys(shell_, Repeated("Tab", 12));  // past 1151: Save
    Keys(shell_, "space");
    AnswerBoxes();
    const auto rows = Rows(Db("Event.dbf"), "EV1010,EV1110,EV1150");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "FRA/SAMPLE-002|Typed location|1") << "the count keeps its value";
}

// An identifier typed in lower case is stored in upper case, so that the event is found: the
// find dialog's search ("deu/abc") moves the list to it, and its print shows it with the name of
// the state chosen for it.
TEST_F(ZephorUser, AnIdentifierTypedInLowerCaseIsStoredInUpperCaseAndFound) {
    PrintEventFormTo("found.pdf");
    Start();
    Keys(shell_, "alt+e");
    Keys(shell_, "n");                        // "New Event"
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab");  // on the first page's first field, 1015
    Type(shell_, "Germany");
    Keys(shell_, "Tab");
    Type(shell_, "abc");
    Keys(shell_, "Tab");
    Type(shell_, "2024.01.02");
    Keys(shell_, "Tab");
    Type(shell_, "2024.01.03");
    Keys(shell_, "Tab Tab space");  // 1030, then Save
    AnswerBoxes();
    const auto rows = Rows(Db("Event.dbf"), "EV1010,EV1016");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back(), "DEU/ABC|ABC");
    // Found from the list: Find (Alt+F3), the key typed in lower case, then Print.
    BrowseEvents();
    Keys(shell_, "alt+F3");
    const Window find = WaitForWindow("Search for a post", 5s);
    ASSERT_FALSE(find.id.empty());
    Type(find, "deu/abc");
    Keys(find, "Return");
    EXPECT_TRUE(WindowsTitled("Search for a post").empty());
    ChildMenu("t");
    const fs::path pdf = installation_.start / "found.pdf";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 30s));
    std::this_thread::sleep_for(1s);
    const std::string text = Shell("pdftotext " + Quoted(pdf.string()) + " - 2>/dev/null");
    EXPECT_NE(text.find("DEU/ABC"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("1015 Reporting State: Germany"), std::string::npos) << text.substr(0, 400);
}

// The start opens no event table nor index: the folder of the import journal is found without
// them (watched with inotify on the database directory from before the program starts).
TEST_F(ZephorUser, TheStartOpensNoEventTableNorIndex) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, installation_.db.c_str(), IN_OPEN), 0);
    Start();
    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0) opened.emplace_back(e->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(watch);
    for (const std::string& name : opened) {
        const QString file = QString::fromStdString(name).toLower();
        EXPECT_FALSE(file == "event.dbf" || file == "event.ntx" || file == "event2.ntx")
            << name << " opened at the start";
    }
}

// A large event table is browsed without reading it: the list shows, the program's memory
// grows by little more than the rows on screen, and the find dialog comes at once.
TEST_F(ZephorUser, ALargeEventTableIsBrowsedWithoutReadingItWhole) {
    constexpr int kEvents = 100000;
    {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::table::DbServer events(Db("Event.dbf").string(), false);
        ASSERT_TRUE(events.Used()) << events.LastError().message;
        for (int i = 0; i < kEvents; ++i) {
            ASSERT_TRUE(events.Append());
            events.FieldPut("EV1010", zephor::rt::Value("ZZZ/BULK-" + std::to_string(100000 + i)));
            events.FieldPut("EV1020",
                            zephor::rt::Value(zephor::rt::Date::FromYmd(2000 + i % 20, 1 + i % 12, 1 + i % 28)));
        }
        ASSERT_TRUE(events.Commit());
        ASSERT_TRUE(events.CreateIndex(Db("Event").string(), "EV1010"));
        ASSERT_TRUE(events.CreateIndex(Db("Event2").string(), "DTOS(EV1020)+EV1010"));
    }
    const auto peakKb = [&] {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0L;
    };
    Start();
    const long before = peakKb();
    const auto shown = std::chrono::steady_clock::now();
    BrowseEvents();
    Keys(shell_, "ctrl+End");
    Keys(shell_, "alt+F3");
    const Window find = WaitForWindow("Search for a post", 5s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    ASSERT_FALSE(find.id.empty()) << "no find dialog";
    Keys(find, "Escape");
    const long grown = peakKb() - before;
    std::printf("browse of %d events: %.2f s with the keys sent, peak memory grown by %ld kB\n", kEvents, seconds,
                grown);
    EXPECT_LT(grown, 30 * 1024) << "kB: the rows shown, not the table";
}

// Event indexes damaged below their root pages, on the way the list reads its first rows: the
// list says which file is damaged and offers the reindex, which builds the indexes anew once the
// user agrees; no box comes for a file the reindex is building.
TEST_F(ZephorUser, ADamagedEventIndexIsSaidAndTheReindexMendsIt) {
    const auto indexed = [&](const std::string& ntx) {
        zephor::table::DbServer events(Db("Event.dbf").string());
        if (!events.SetIndex(Db(ntx).string())) return false;
        long rows = 0;
        for (bool ok = events.GoTop(); ok && !events.Eof(); ok = events.Skip()) ++rows;
        return events.LastStatus() == zephor::table::Status::Ok && rows == events.LastRec();
    };
    {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::table::DbServer events(Db("Event.dbf").string(), false);
        ASSERT_TRUE(events.Used()) << events.LastError().message;
        for (int i = 0; i < 3000; ++i) {
            ASSERT_TRUE(events.Append());
            events.FieldPut("EV1010", zephor::rt::Value("ZZZ/BULK-" + std::to_string(100000 + i)));
            events.FieldPut("EV1020", zephor::rt::Value(zephor::rt::Date::FromYmd(2000 + i % 20, 1 + i % 12, 1)));
        }
        ASSERT_TRUE(events.CreateIndex(Db("Event").string(), "EV1010"));
        ASSERT_TRUE(events.CreateIndex(Db("Event2").string(), "DTOS(EV1020)+EV1010"));
    }
    // In each file the first child of the root's first child points near 4 GB.
    for (const char* ntx : {"Event.ntx", "Event2.ntx"}) {
        std::string bytes = testsupport::ReadFile(Db(ntx));
        const auto get = [&](std::size_t at, int n) {
            unsigned v = 0;
            for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        const unsigned root = get(4, 4), inner = get(root + get(root + 2, 2), 4), item = inner + get(inner + 2, 2);
        ASSERT_NE(get(item, 4), 0u) << ntx << " has fewer than three levels";
        for (int i = 0; i < 4; ++i) bytes[item + i] = static_cast<char>((0xFFFFFC00u >> (8 * i)) & 0xFF);
        std::ofstream(Db(ntx), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_FALSE(indexed(ntx));
    }
    Start();
    BrowseEvents();
    EXPECT_EQ(AnswerBoxes(5s), std::vector<std::string>{"Reindex files."});
    // The list is closed and the reindex window asks; Return is its OK.
    Keys(shell_, "Return");
    EXPECT_TRUE(WaitUntil([&] { return indexed("Event.ntx") && indexed("Event2.ntx"); }, 30s));
    EXPECT_TRUE(AnswerBoxes(2s).empty());
}

// The screen log that the screen benchmark times ZEPHOR by: the opening dialog, then every paint
// of the event list with its order, filter, top and current record, as Ctrl+End and Find move it.
TEST_F(ZephorUser, TheScreenLogSaysWhatTheListPainted) {
    screenLog_ = dir_.path() / "screen.log";
    const auto logged = [&](const std::string& text) {
        return WaitUntil(
            [&] {
                std::ifstream in(screenLog_);
                const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                return all.find(text) != std::string::npos;
            },
            10s);
    };
    Start();
    EXPECT_TRUE(logged("zephor.screen: opening dialog painted"));
    BrowseEvents();
    EXPECT_TRUE(logged("list painted in order 1 with filter \"\": record 1 at the top, record 1 current"));
    Keys(shell_, "ctrl+End");  // the last of the three sample events by key, SWE/SAMPLE-003
    EXPECT_TRUE(logged("list painted in order 1 with filter \"\": record 1 at the top, record 3 current"));
    Keys(shell_, "alt+F3");
    const Window find = WaitForWindow("Search for a post", 5s);
    ASSERT_FALSE(find.id.empty());
    Type(find, "fra/sample-002");
    Keys(find, "Return");
    EXPECT_TRUE(logged("record 2 current"));
}

// The status bar shows the lock keys as the X server keeps them: Caps Lock pressed shows there,
// and pressed again goes (the clock beside them is left out of the comparison).
TEST_F(ZephorUser, TheStatusBarShowsCapsLock) {
    Start();
    const Window shell = WindowsTitled("Zephor Reporter").at(0);
    const auto lockKeys = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, shell.x + shell.width - 220, shell.y + shell.height - 22, 140, 20)
            .toImage();
    };
    const QImage off = lockKeys();
    Keys(shell_, "Caps_Lock");
    std::this_thread::sleep_for(1500ms);
    const QImage on = lockKeys();
    Keys(shell_, "Caps_Lock");
    std::this_thread::sleep_for(1500ms);
    Picture("caps");
    EXPECT_NE(on, off) << "Caps Lock on is shown";
    EXPECT_EQ(lockKeys(), off) << "and off again";
}

// Every window the program shows, the main frame grown for its largest child window included,
// lies on the screen.
TEST_F(ZephorUser, EveryWindowLiesOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Start();
    const auto onScreen = [&](const char* step) {
        for (const Window& w : VisibleWindows()) {
            const QRect r(w.x - w.frameLeft, w.y - w.frameTop, w.width + 2 * w.frameLeft,
                          w.height + w.frameTop + w.frameLeft);
            EXPECT_TRUE(screen.contains(r))
                << step << ": \"" << w.title << "\" at " << w.x << "," << w.y << " " << w.width << "x" << w.height
                << " on a screen of " << screen.width() << "x" << screen.height();
        }
    };
    onScreen("start");
    BrowseEvents();
    onScreen("events list");
    ChildMenu("v");  // "View Package" of the first event: its two packages
    onScreen("package list");
    ChildMenu("i");  // "Edit Record": the first package
    onScreen("edit package");
    Picture("package");
    Keys(shell_, "alt+e");
    Keys(shell_, "n");  // "New Event"
    onScreen("new event");
    Picture("new event");
    Keys(shell_, "alt+h a");  // "About"
    const Window about = WaitForWindow("About Zephor Reporter", 5s);
    EXPECT_FALSE(about.id.empty());
    onScreen("about");
    if (!about.id.empty()) Keys(about, "Return");
}

}  // namespace
