// ZEPHOR on the screen with a large event table: the real `zephor` program, started in an
// installation whose Event.dbf holds the demo's events and as many generated ones as asked (a
// package for every fifth, as the demo's events have packages; the indexes built), on an X
// server of the bench's own (Xvfb, with openbox), driven with xdotool as a user drives it.
//
//   zephor_screen_bench [--runs N] [--keep DIR] [events ...]   (default 100000 1000000)
//
// Each run times: the start to the opening dialog; "Browse Events" to its first screen; its last
// event (Ctrl+End); the sort order changed to the date; a filter on the reporting state; Find of
// an event in the middle of the table; a filter from a date, whose events lie far from the one
// found in the order by date; and ZEPHOR's peak memory (VmHWM). A step ends when ZEPHOR's screen log
// (QT_LOGGING_RULES="zephor.screen.debug=true") says the list painted what the step asked for;
// it begins just before the key that sets it off is sent. Every step is run N times (default 5),
// the program started anew each time; the minimum and the median are shown beside the target.
// --keep DIR makes the installations in DIR/<events> and uses them again on the next run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_output.h"
#include "tools/setup/installer.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"
#include "zephor/tables/table_desc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zephor::rt::Date;
using zephor::rt::Value;
using zephor::table::DbServer;

// Ends the bench: caught in main, so that the programs it started are stopped on the way.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// ---- programs ----

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) Fail("cannot start " + args[0]);
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// xdotool with these arguments, waited for.
void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    ::waitpid(Spawn(all), nullptr, 0);
}

std::string Output(const std::string& command) { return testsupport::CommandOutput(command); }

// The visible window titled exactly `title`, waited for; "" when none came. (xdotool's own match
// of names misses titles that Qt sets, so each visible window's name is compared.)
std::string WaitForWindow(const std::string& title, std::chrono::milliseconds limit = 20s) {
    for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
        std::istringstream ids(Output("xdotool search --onlyvisible --name '.*' 2>/dev/null"));
        for (std::string id; std::getline(ids, id);)
            if (Output("xdotool getwindowname " + id + " 2>/dev/null") == title) return id;
    }
    return {};
}

void Activate(const std::string& window) {
    Xdo({"windowactivate", "--sync", window});
    std::this_thread::sleep_for(200ms);
}

// Keys one after another, with time for the windows to follow each.
void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
        Xdo({"key", "--delay", "1", k});
        std::this_thread::sleep_for(300ms);
    }
}

// An X server of the bench's own with a window manager, for as long as it lives.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) Fail("no pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addclose(&actions, fds[0]);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp",      nullptr};
        if (::posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            Fail("cannot start Xvfb");
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) Fail("Xvfb gave no display");
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        openbox_ = Spawn({"sh", "-c", "exec openbox >/dev/null 2>&1"});
        for (const auto end = Clock::now() + 10s;; std::this_thread::sleep_for(100ms)) {
            if (Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos)
                break;
            if (Clock::now() > end) {
                Stop(openbox_);
                Stop(xvfb_);
                Fail("openbox did not start");
            }
        }
    }
    ~XServer() {
        Stop(openbox_);
        Stop(xvfb_);
    }

private:
    pid_t xvfb_ = 0;
    pid_t openbox_ = 0;
};

// ---- the installation ----

const char* const kStates[] = {"DEU", "FRA", "SWE", "AUT", "BEL", "CAN", "JPN", "USA"};

struct Installation {
    fs::path dir;
    long events = 0;      // generated ones, after the demo's
    long findRecno = 0;   // an event of Germany in the middle of the table
    std::string findKey;  // and its key
    long lastRecno = 0;   // the last event by key
};

// Every record of `table` as its raw fields.
std::vector<std::vector<std::string>> RawRecords(DbServer& table) {
    std::vector<std::vector<std::string>> out;
    for (long r = 1; r <= table.LastRec(); ++r) {
        table.GoTo(r);
        std::vector<std::string> fields;
        for (int f = 1; f <= table.FCount(); ++f) fields.push_back(table.FieldGetRaw(f));
        out.push_back(std::move(fields));
    }
    return out;
}

void BuildIndexes(const fs::path& db, const char* tableClass) {
    const zephor::tables::TableDesc* desc = zephor::tables::findTable(tableClass);
    DbServer table((db / desc->fileName).string(), false);
    if (!table.Used()) Fail("cannot open " + desc->fileName);
    for (const zephor::tables::IndexDesc& index : desc->indexes)
        if (!table.CreateIndex((db / index.file).string(), index.key)) Fail("cannot build " + index.file);
}

// The demo installation with `events` events more, each a copy of a demo event under a key of its
// own, a date and a state of its own, every fifth with a copy of a demo package.
Installation Make(const fs::path& dir, long events) {
    Installation inst;
    inst.dir = dir;
    inst.events = events;
    const fs::path db = dir / "DBF";
    const long demoEvents = 3;
    inst.findRecno = demoEvents + events / 2;
    while ((inst.findRecno - demoEvents - 1) % 8 != 0) ++inst.findRecno;  // a state of "DEU"
    const auto keyOf = [](long serial) {
        return std::string(kStates[serial % 8]) + "/B" + std::to_string(1000000 + serial);
    };
    inst.findKey = keyOf(inst.findRecno - demoEvents - 1);
    // The keys of one state differ in their serial number alone, written with seven digits; the
    // last state's last one is the last key.
    for (long serial = events - 1; serial >= 0; --serial)
        if (serial % 8 == 7) {
            inst.lastRecno = demoEvents + 1 + serial;
            break;
        }
    {
        DbServer table((db / "Event.dbf").string(), false);
        if (table.Used() && table.LastRec() == demoEvents + events) return inst;  // kept from before
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    zephor::setup::SetupOptions options;
    options.target = dir;
    options.samples = fs::path(ZEPHOR_DEMO_DIR);
    if (const auto r = zephor::setup::Install(options); r.status != zephor::setup::SetupStatus::Ok) Fail(r.message);

    const auto started = Clock::now();
    DbServer table((db / "Event.dbf").string(), false);
    DbServer packages((db / "Package.dbf").string(), false);
    if (!table.Used() || !packages.Used() || table.LastRec() != demoEvents)
        Fail("the demo installation is not as expected");
    const auto eventTemplates = RawRecords(table);
    const auto packageTemplates = RawRecords(packages);
    const int key = table.FieldPos("EV1010"), state = table.FieldPos("EV1015"), file = table.FieldPos("EV1016"),
              date = table.FieldPos("EV1020"), where = table.FieldPos("EV1111"), count = table.FieldPos("EV1150");
    const int packageKey = packages.FieldPos("EV1010"), packageFile = packages.FieldPos("EV1016");
    std::vector<int> memoFields;  // no memos are made: the copies name none
    for (const DbServer* t : {&table, &packages})
        for (int f = 1; f <= t->FCount(); ++f)
            if (t->FieldName(f).rfind("OP_MEMO", 0) == 0) memoFields.push_back(f);
    std::mt19937 rng(static_cast<unsigned>(events));
    for (long serial = 0; serial < events; ++serial) {
        const auto& fields = eventTemplates[serial % eventTemplates.size()];
        table.Append();
        for (int f = 1; f <= table.FCount(); ++f) table.FieldPutRaw(f, fields[f - 1]);
        for (int f = 1; f <= table.FCount(); ++f)
            if (table.FieldName(f).rfind("OP_MEMO", 0) == 0) table.FieldPut(f, Value(std::string()));
        const std::string fileNumber = "B" + std::to_string(1000000 + serial);
        table.FieldPut(key, Value(keyOf(serial)));
        table.FieldPut(state, Value(std::string(kStates[serial % 8])));
        table.FieldPut(where, Value(std::string(kStates[serial % 8])));
        table.FieldPut(file, Value(fileNumber));
        table.FieldPut(date, Value(Date::FromYmd(1990 + rng() % 35, 1 + rng() % 12, 1 + rng() % 28)));
        table.FieldPut(count, Value(serial % 5 == 0 ? 1.0 : 0.0));
        if (serial % 5 == 0) {
            const auto& package = packageTemplates[(serial / 5) % packageTemplates.size()];
            packages.Append();
            for (int f = 1; f <= packages.FCount(); ++f) packages.FieldPutRaw(f, package[f - 1]);
            for (int f = 1; f <= packages.FCount(); ++f)
                if (packages.FieldName(f).rfind("OP_MEMO", 0) == 0) packages.FieldPut(f, Value(std::string()));
            packages.FieldPut(packageKey, Value(keyOf(serial)));
            packages.FieldPut(packageFile, Value(fileNumber));
        }
    }
    if (!table.Commit() || !packages.Commit()) Fail("cannot write the tables");
    table.Close();
    packages.Close();
    BuildIndexes(db, "EVENTS");
    BuildIndexes(db, "PACKAGE");
    std::printf("made %ld events and their packages in %.1f s\n", events, Seconds(started, Clock::now()));
    return inst;
}

// ---- ZEPHOR, its screen log read as it comes ----

class Zephor {
public:
    Zephor(const Installation& inst, const fs::path& config) {
        int fds[2];
        if (::pipe(fds) != 0) Fail("no pipe");
        started_ = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            if (::chdir(inst.dir.c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("QT_LOGGING_RULES", "zephor.screen.debug=true", 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("CUPS_SERVER", (config / "no-cups.sock").c_str(), 1);
            ::execl(ZEPHOR_PROGRAM, ZEPHOR_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { read(fd); });
    }

    ~Zephor() {
        Stop(pid_);
        reader_.join();
    }

    Clock::time_point started() const { return started_; }

    // The time the first line after `from` that holds `text` came; fails after `limit`.
    Clock::time_point WaitForLine(Clock::time_point from, const std::string& text, std::chrono::seconds limit = 60s) {
        std::unique_lock lock(mutex_);
        Clock::time_point at{};
        const bool came = changed_.wait_for(lock, limit, [&] {
            for (const auto& [when, line] : lines_)
                if (when >= from && line.find(text) != std::string::npos) {
                    at = when;
                    return true;
                }
            return ended_;
        });
        if (!came || at == Clock::time_point{}) Fail("ZEPHOR never painted \"" + text + "\"");
        return at;
    }

    long PeakKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }

private:
    void read(int fd) {
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            const auto now = Clock::now();
            pending.append(buffer, static_cast<size_t>(n));
            std::lock_guard lock(mutex_);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.emplace_back(now, pending.substr(0, end));
            changed_.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    Clock::time_point started_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<Clock::time_point, std::string>> lines_;
    bool ended_ = false;
};

// ---- the steps ----

enum Step { kStart, kBrowse, kBottom, kSort, kFilter, kFind, kDateFilter, kSteps };
const char* const kStepNames[] = {"start to the opening dialog",
                                  "Browse Events first screen",
                                  "last event shown (Ctrl+End)",
                                  "sort order changed",
                                  "filter applied",
                                  "Find",
                                  "filter from a date"};
const double kTargets[] = {0, 0.3, 0.3, 0.3, 0.3, 0.05, 0.3};  // seconds; 0: none set
static_assert(std::size(kStepNames) == kSteps && std::size(kTargets) == kSteps);

struct Run {
    double seconds[kSteps] = {};
    long peakKb = 0;
};

// One xdotool that reads its commands as they come: a timed key is sent at once, without the
// start of a program (tens of milliseconds on a busy machine) counted in its time.
class KeySender {
public:
    KeySender() {
        int fds[2];
        if (::pipe(fds) != 0) Fail("no pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        ::posix_spawn_file_actions_addclose(&actions, fds[1]);
        const char* argv[] = {"xdotool", "-", nullptr};
        if (::posix_spawnp(&pid_, "xdotool", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            Fail("cannot start xdotool");
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        fd_ = fds[1];
        std::this_thread::sleep_for(500ms);  // started and connected before the first key
    }
    ~KeySender() {
        ::close(fd_);
        ::waitpid(pid_, nullptr, 0);
    }
    void Key(const std::string& key) {
        const std::string line = "key --delay 1 " + key + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) Fail("xdotool is gone");
    }

private:
    pid_t pid_ = 0;
    int fd_ = -1;
};

// The time from just before `key` is sent to the first line of the screen log holding `text`.
double Timed(Zephor& zephor, KeySender& keys, const std::string& key, const std::string& text) {
    const auto from = Clock::now();
    keys.Key(key);
    return Seconds(from, zephor.WaitForLine(from, text));
}

// The child menu's "Edit" menu, opened with the keyboard from the "Window" menu beside it, then
// `downs` items down from its first one and chosen.
void EditMenuItem(int downs) {
    Keys({"alt+w", "Left"});
    Keys(std::vector<std::string>(downs, "Down"));
    Keys({"Return"});
}

Run RunOnce(const Installation& inst, const fs::path& config) {
    Run run;
    Zephor zephor(inst, config);
    KeySender keys;
    run.seconds[kStart] = Seconds(zephor.started(), zephor.WaitForLine(zephor.started(), "opening dialog painted"));
    const std::string opening = WaitForWindow("ZEPHOR");
    if (opening.empty()) Fail("no opening dialog");
    Activate(opening);
    Keys({"Return"});
    const std::string shell = WaitForWindow("Zephor Reporter");
    if (shell.empty()) Fail("no shell window");
    Activate(shell);
    std::this_thread::sleep_for(1s);

    // "Events" / "Browse Events".
    Keys({"alt+e"});
    run.seconds[kBrowse] = Timed(zephor, keys, "b", "list painted in order 1");
    std::this_thread::sleep_for(1s);
    run.seconds[kBottom] = Timed(zephor, keys, "ctrl+End", "record " + std::to_string(inst.lastRecno) + " current");
    std::this_thread::sleep_for(1s);

    // "Sort": "Date of Event" clicked (the sort window's buttons have no keys), then OK.
    EditMenuItem(5);
    const std::string sort = WaitForWindow("Event sorting order", 10s);
    if (sort.empty()) Fail("no sort window");
    const std::string geometry = Output("xdotool getwindowgeometry --shell " + sort);
    const auto number = [&](const char* name) {
        const auto at = geometry.find(std::string(name) + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + std::strlen(name) + 1);
    };
    // The button's middle in the window's dialog units (200 x 62): 26, 40.
    Xdo({"mousemove", "--window", sort, std::to_string(26 * number("WIDTH") / 200),
         std::to_string(40 * number("HEIGHT") / 62), "click", "1"});
    std::this_thread::sleep_for(300ms);
    run.seconds[kSort] = Timed(zephor, keys, "Return", "list painted in order 2");
    std::this_thread::sleep_for(1s);

    // "Filter": the events of Germany, then "Search" (six fields on from the state).
    EditMenuItem(6);
    std::this_thread::sleep_for(500ms);
    Xdo({"type", "--delay", "30", "Germany"});
    std::this_thread::sleep_for(300ms);
    Keys(std::vector<std::string>(6, "Tab"));
    run.seconds[kFilter] = Timed(zephor, keys, "space", "filter \"EV1015='DEU'\"");
    std::this_thread::sleep_for(1s);

    // "Find" (Alt+F3): an event in the middle of the table.
    Keys({"alt+F3"});
    const std::string find = WaitForWindow("Search for a post", 10s);
    if (find.empty()) Fail("no find dialog");
    Activate(find);
    Xdo({"type", "--delay", "30", inst.findKey});
    std::this_thread::sleep_for(300ms);
    run.seconds[kFind] = Timed(zephor, keys, "Return", "record " + std::to_string(inst.findRecno) + " current");
    std::this_thread::sleep_for(1s);

    // "Filter" again, the state kept: the events from 2024 on (the last of the 35 years of dates),
    // far from the event found in the order by date.
    EditMenuItem(6);
    std::this_thread::sleep_for(500ms);
    Keys({"Tab"});
    Xdo({"type", "--delay", "30", "2024.01.01"});
    std::this_thread::sleep_for(300ms);
    Keys(std::vector<std::string>(5, "Tab"));
    run.seconds[kDateFilter] = Timed(zephor, keys, "space", ">='24.01.01'\": record");
    std::this_thread::sleep_for(500ms);
    run.peakKb = zephor.PeakKb();
    return run;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Main(int argc, char** argv) {
    int runs = 5;
    fs::path keep;
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (std::atol(a.c_str()) >= 8) {  // an event of every state at least
            sizes.push_back(std::atol(a.c_str()));
        } else {
            Fail("usage: zephor_screen_bench [--runs N] [--keep DIR] [events ...] (8 events at least)");
        }
    }
    if (sizes.empty()) sizes = {100000, 1000000};
    const fs::path root =
        keep.empty() ? fs::temp_directory_path() / ("zephor-screen-bench-" + std::to_string(::getpid())) : keep;
    zephor::rt::SetDeleted(true);
    XServer screen;
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
    for (long events : sizes) {
        const Installation inst = Make(root / std::to_string(events), events);
        const fs::path config = root / ("config-" + std::to_string(events));
        fs::create_directories(config);
        std::vector<Run> all;
        for (int r = 0; r < runs; ++r) all.push_back(RunOnce(inst, config));
        std::printf("\n%ld events (%ld with the demo's), %d runs, load average now %s\n", events, events + 3, runs,
                    LoadAverage().c_str());
        std::printf("%-30s %10s %10s %10s\n", "step", "min", "median", "target");
        for (int s = 0; s < kSteps; ++s) {
            std::vector<double> v;
            for (const Run& run : all) v.push_back(run.seconds[s]);
            const double best = *std::min_element(v.begin(), v.end()), median = Median(v);
            std::printf("%-30s %8.3f s %8.3f s %10s %s\n", kStepNames[s], best, median,
                        kTargets[s] > 0 ? (std::to_string(static_cast<int>(kTargets[s] * 1000)) + " ms").c_str() : "-",
                        kTargets[s] > 0 && median >= kTargets[s] ? "NOT met" : "");
        }
        std::vector<double> peaks;
        for (const Run& run : all) peaks.push_back(run.peakKb / 1024.0);
        const double peak = Median(peaks);
        std::printf("%-30s %7.1f MB %7.1f MB %10s %s\n", "peak memory (VmHWM)",
                    *std::min_element(peaks.begin(), peaks.end()), peak, "100 MB", peak >= 100 ? "NOT met" : "");
        std::fflush(stdout);
        if (keep.empty()) fs::remove_all(root / std::to_string(events));
    }
    if (keep.empty()) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zephor_screen_bench: %s\n", e.what());
        return 1;
    }
}
