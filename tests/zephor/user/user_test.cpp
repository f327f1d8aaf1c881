// ZEPHOR as a user meets it: the `zephor` program started in an installation of its own, on a
// real X server with a window manager (CTest runs this program under xvfb-run with openbox), and
// driven with the keyboard and the mouse through xdotool. What the program did is read from its
// windows' titles and places, from its tables (through Debian's python3-dbfread) and from the
// PDF a print wrote (pdftotext).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempdir.h"
#include "tests/support/zephor_installation.h"
#include "zephor/exchange/export_lines.h"
#include "zephor/platform/table/dbserver.h"
#include "zephor/tables/data_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a shell command prints, without the line end.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

struct Window {
    std::string id;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;  // the contents, on the screen
    int frameLeft = 0, frameTop = 0;          // the window manager's frame: border and title bar
};

// Every visible top-level window with a title, of any program (the runtime's boxes too).
std::vector<Window> VisibleWindows() {
    std::vector<Window> out;
    std::istringstream ids(Shell("xdotool search --onlyvisible --name '.*' 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        Window w{id, Shell("xdotool getwindowname " + id + " 2>/dev/null")};
        if (w.title.empty() || w.title == "Openbox") continue;
        // xwininfo's absolute place of the window's contents, and the frame's offset around it.
        std::istringstream geometry(Shell("xwininfo -id " + id + " 2>/dev/null"));
        for (std::string line; std::getline(geometry, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon);
            key.erase(0, key.find_first_not_of(' '));
            const int value = std::atoi(line.c_str() + colon + 1);
            if (key == "Absolute upper-left X") w.x = value;
            if (key == "Absolute upper-left Y") w.y = value;
            if (key == "Relative upper-left X") w.frameLeft = value;
            if (key == "Relative upper-left Y") w.frameTop = value;
            if (key == "Width") w.width = value;
            if (key == "Height") w.height = value;
        }
        // A window placed by the window manager lies in its frame; a menu or an undecorated window
        // lies on the screen itself (its place relative to its parent is its place on the screen).
        if (w.frameLeft == w.x && w.frameTop == w.y) w.frameLeft = w.frameTop = 0;
        out.push_back(w);
    }
    return out;
}

// A box or dialog: any window but ZEPHOR's frame and the runtime's progress window (titled
// "ZEPHOR - " and the document by its run-control record).
bool IsBox(const Window& w) { return w.title != "Zephor Reporter" && w.title.rfind("ZEPHOR - ", 0) != 0; }

std::vector<Window> WindowsTitled(const std::string& title) {
    std::vector<Window> out;
    for (const Window& w : VisibleWindows())
        if (w.title == title) out.push_back(w);
    return out;
}

// The visible window with that title, waited for; an empty id when none came.
Window WaitForWindow(const std::string& title, std::chrono::milliseconds limit = 20s) {
    Window found;
    WaitUntil(
        [&] {
            const auto windows = WindowsTitled(title);
            if (windows.empty()) return false;
            found = windows.front();
            return true;
        },
        limit);
    return found;
}

// Keys to the window, made active first (xdotool's key names: "alt+e", "ctrl+Tab", "Return").
void Keys(const Window& window, const std::string& keys) {
    Shell("xdotool windowactivate --sync " + window.id + " 2>/dev/null; sleep 0.2; xdotool key --delay 80 " + keys);
    std::this_thread::sleep_for(400ms);
}

std::string Repeated(const std::string& key, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? " " : "") + key;
    return out;
}

void Type(const Window& window, const std::string& text) {
    Shell("xdotool windowactivate --sync " + window.id + " 2>/dev/null; sleep 0.2; xdotool type --delay 60 " +
          Quoted(text));
    std::this_thread::sleep_for(300ms);
}

// The rows of a DBF file as python3-dbfread reads them: one line per record, the named fields
// separated by "|" (deleted records left out).
std::vector<std::string> Rows(const fs::path& table, const std::string& fields) {
    const std::string script =
        "import dbfread,sys\n"
        "for r in dbfread.DBF(sys.argv[1], char_decode_errors='replace'):\n"
        "    print('|'.join(str(r[f]).rstrip() for f in sys.argv[2].split(',')))\n";
    std::vector<std::string> out;
    std::istringstream lines(
        Shell("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(table.string()) + " " + fields));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

// One ZEPHOR program in an installation of its own with the sample events, started as a user
// starts it in the installation's directory and past its opening dialog. No printer is reachable
// (the CUPS scheduler it is pointed at does not exist).
class ZephorUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !qGuiApp || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server with a window manager";
        installation_ = testsupport::InstallZephor(dir_.path() / "zephor", true);
        ASSERT_FALSE(HasFailure());
    }

    void TearDown() override {
        if (HasFailure()) Picture("failed");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!WaitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        // A runtime the program started ends with its last box.
        for (const Window& w : VisibleWindows())
            if (w.title != "Zephor Reporter") Shell("xdotool windowclose " + w.id + " 2>/dev/null");
    }

    // The run-control record of the event form prints on the default printer, or into a PDF
    // file of the start directory.
    void PrintEventFormTo(const std::string& pdf) {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::tables::DataServer control("QVWRUNTABLE");
        ASSERT_TRUE(control.Used());
        ASSERT_TRUE(control.GoTo(1));
        control.Put("RI_PRINTER", zephor::rt::Value(std::string()));
        control.Put("RI_OUTFILE", zephor::rt::Value(pdf));
        control.Commit();
        control.Close();
    }

    void Start() {
        const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/zephor";
        const fs::path config = dir_.path() / "config";
        fs::create_directories(config);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(installation_.start.c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("CUPS_SERVER", (dir_.path() / "no-cups.sock").c_str(), 1);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const Window opening = WaitForWindow("ZEPHOR");
        ASSERT_FALSE(opening.id.empty()) << "no opening dialog";
        Keys(opening, "Return");
        shell_ = WaitForWindow("Zephor Reporter");
        ASSERT_FALSE(shell_.id.empty()) << "no shell window";
    }

    // "Events" / "Browse Events" from the shell's own menu: the list of events with the focus.
    void BrowseEvents() {
        Keys(shell_, "alt+e");
        Keys(shell_, "b");
    }

    // An item of the "Edit" menu of the active child window, chosen with the keyboard: from the
    // "Window" menu beside it, as "Events" and "Edit" share their letter.
    void ChildMenu(const std::string& key) {
        Keys(shell_, "alt+w");
        Keys(shell_, "Left");
        Keys(shell_, key);
    }

    // Every box that comes up is answered with Enter (Yes, OK) until none has come for a while;
    // the titles of the boxes answered, in order.
    std::vector<std::string> AnswerBoxes(std::chrono::milliseconds quiet = 2500ms) {
        std::vector<std::string> titles;
        for (;;) {
            Window box;
            const bool came = WaitUntil(
                [&] {
                    for (const Window& w : VisibleWindows())
                        if (IsBox(w)) {
                            box = w;
                            return true;
                        }
                    return false;
                },
                quiet);
            if (!came) return titles;
            titles.push_back(box.title);
            Keys(box, "Return");
            std::this_thread::sleep_for(300ms);
        }
    }

    // A picture of the screen, kept where ZEPHOR_SCREENSHOTS names a directory.
    void Picture(const std::string& name) {
        const QString dir = qEnvironmentVariable("ZEPHOR_SCREENSHOTS");
        if (dir.isEmpty() || !QGuiApplication::primaryScreen()) return;
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + QString::fromStdString(test + "_" + name) +
                                                             ".png");
    }

    fs::path Db(const std::string& file) const { return installation_.db / file; }

    testsupport::TempDir dir_;
    testsupport::ZephorInstallation installation_;
    pid_t pid_ = -1;
    Window shell_;
};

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
// find dialog's search ("deu/abc") moves the list to it, and its print shows it.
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
