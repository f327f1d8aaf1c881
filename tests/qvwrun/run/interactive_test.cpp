// qvwrun started without arguments on a real X server, driven as a user drives it: the report
// file is chosen in the open dialog, the report picked from the library, previewed and the
// preview closed; the next pick is cancelled, which ends the program. Run under xvfb-run with a
// window manager and a print scheduler of the test's own; xdotool types and reads the window
// titles.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/output/private_cups.h"
#include "tests/qvwrun/run/on_screen.h"

using namespace outputtest;

namespace {

namespace fs = std::filesystem;

using onscreen::Keys;
using onscreen::WaitForWindow;

TEST(InteractiveRun, PickPreviewCloseAndCancel) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    // A preview is laid out for a printer: the program finds the queue of a scheduler of the
    // test's own.
    PrivateCups cups;
    if (!cups.Running()) GTEST_SKIP() << cups.Why();
    ASSERT_TRUE(cups.AddQueue("office", cups.Path("jobs/office.prn")));
    scantest::Db db;
    WriteOrders(db, 40);
    qvreport::RecordingMessages messages;
    RunReport(db, GroupedReport(), messages, [](const auto&, const qvoutput::PageSetup&) { return 0; });
    const std::string library = db.Path("TEST.RP5");

    const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(db.dir.path().c_str()) != 0) ::_exit(126);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto stop = [&] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    };

    // No library named: the report file is chosen first.
    std::string open = WaitForWindow("^Open Report$");
    if (open.empty()) stop();
    ASSERT_FALSE(open.empty()) << "no open dialog";
    Keys(open, "xdotool type --delay 20 '" + library + "'; xdotool key Return");
    // The library's reports: the one there is, chosen with Enter.
    const std::string picker = WaitForWindow("^Open$");
    if (picker.empty()) stop();
    ASSERT_FALSE(picker.empty()) << "no report picker";
    Keys(picker, "xdotool key Return");
    // The preview, captioned with the report's name, shows the first page; Escape closes it.
    const std::string preview = WaitForWindow("^R$");
    if (preview.empty()) stop();
    ASSERT_FALSE(preview.empty()) << "no preview";
    Keys(preview, "xdotool key Escape");
    // The run asks again; cancelling the choice ends the program.
    open = WaitForWindow("^Open Report$");
    if (open.empty()) stop();
    ASSERT_FALSE(open.empty()) << "no second open dialog";
    Keys(open, "xdotool key Escape");
    int status = -1;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!WIFEXITED(status)) stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
