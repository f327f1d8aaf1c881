#pragma once
// ZEPHOR as a user meets it: the `zephor` program started in an installation of its own, on a
// real X server with a window manager (CTest runs these programs under xvfb-run with openbox), and
// driven with the keyboard and the mouse through xdotool. What the program did is read from its
// windows' titles and places, from its tables (through Debian's python3-dbfread) and from the
// PDF a print wrote (pdftotext).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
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

#include "tests/support/command_output.h"
#include "tests/support/tempdir.h"
#include "tests/support/zephor_installation.h"
#include "zephor/exchange/export_lines.h"
#include "zephor/platform/table/dbserver.h"
#include "zephor/tables/data_server.h"

namespace zephoruser {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a shell command prints, without the line end.
inline std::string Shell(const std::string& command) { return testsupport::CommandOutput(command); }

inline std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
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
inline std::vector<Window> VisibleWindows() {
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
inline bool IsBox(const Window& w) { return w.title != "Zephor Reporter" && w.title.rfind("ZEPHOR - ", 0) != 0; }

inline std::vector<Window> WindowsTitled(const std::string& title) {
    std::vector<Window> out;
    for (const Window& w : VisibleWindows())
        if (w.title == title) out.push_back(w);
    return out;
}

// The visible window with that title, waited for; an empty id when none came.
inline Window WaitForWindow(const std::string& title, std::chrono::milliseconds limit = 20s) {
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
inline void Keys(const Window& window, const std::string& keys) {
    Shell("xdotool windowactivate --sync " + window.id + " 2>/dev/null; sleep 0.2; xdotool key --delay 80 " + keys);
    std::this_thread::sleep_for(400ms);
}

inline std::string Repeated(const std::string& key, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? " " : "") + key;
    return out;
}

inline void Type(const Window& window, const std::string& text) {
    Shell("xdotool windowactivate --sync " + window.id + " 2>/dev/null; sleep 0.2; xdotool type --delay 60 -- " +
          Quoted(text));
    std::this_thread::sleep_for(300ms);
}

// The rows of a DBF file as python3-dbfread reads them: one line per record, the named fields
// separated by "|" (deleted records left out).
inline std::vector<std::string> Rows(const fs::path& table, const std::string& fields) {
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
// (the CUPS scheduler it is pointed at does not exist) unless a test names one in printServer_.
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
    // The event form's print goes into `pdf` ("" with no printer: a failed print), or to the
    // preview with printer "D".
    void PrintEventFormTo(const std::string& pdf, const std::string& printer = "") {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::tables::DataServer control("QVWRUNTABLE");
        ASSERT_TRUE(control.Used());
        ASSERT_TRUE(control.GoTo(1));
        control.Put("RI_PRINTER", zephor::rt::Value(printer));
        control.Put("RI_OUTFILE", zephor::rt::Value(pdf));
        control.Commit();
        control.Close();
    }

    void Start() {
        const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/zephor";
        const fs::path config = ConfigDir();
        fs::create_directories(config);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(installation_.start.c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("CUPS_SERVER",
                     printServer_.empty() ? (dir_.path() / "no-cups.sock").c_str() : printServer_.c_str(), 1);
            if (!screenLog_.empty()) {
                // What the windows painted, as a program that times ZEPHOR reads it.
                ::setenv("QT_LOGGING_RULES", "zephor.screen.debug=true", 1);
                const int log = ::open(screenLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (log >= 0) ::dup2(log, 2);
            }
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

    // The "Edit" menu of the active child window, opened with the keyboard: from the "Window"
    // menu beside it, as "Events" and "Edit" share their letter.
    void OpenChildMenu() {
        Keys(shell_, "alt+w");
        Keys(shell_, "Left");
    }

    // An item of the "Edit" menu of the active child window, chosen with the keyboard.
    void ChildMenu(const std::string& key) {
        OpenChildMenu();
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
    // The settings directory of the program and of the runtime it starts (XDG_CONFIG_HOME).
    fs::path ConfigDir() const { return dir_.path() / "config"; }

    testsupport::TempDir dir_;
    testsupport::ZephorInstallation installation_;
    fs::path screenLog_;  // set before Start: the program's screen log goes there
    pid_t pid_ = -1;
    Window shell_;
    std::string printServer_;  // the print scheduler's socket the program is pointed at; none when empty
};

}  // namespace zephoruser
