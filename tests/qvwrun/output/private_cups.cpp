/*
 * Runs a print scheduler of its own in a temporary directory, so that a test can print to a queue
 * by name and read back the bytes. The constructor writes a backend script and the configuration,
 * starts cupsd and, once its socket exists, points CUPS_SERVER at it for this process and its
 * children; printers must be looked up only after that. Queues are then managed by running the
 * CUPS command line tools to their end, and a job is awaited as a file. The destructor stops the
 * scheduler.
 */
#include "private_cups.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace outputtest {

namespace {

namespace fs = std::filesystem;

// The argument pointers go into args, which outlives the call; the child works on its own copy of
// that memory. execv searches no PATH, so the first argument must be a full path. A program that
// cannot be started shows only as exit status 127, since the fork itself succeeded.
pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            std::FILE* null = std::fopen("/dev/null", "w");
            if (null) {
                ::dup2(::fileno(null), 1);
                ::dup2(::fileno(null), 2);
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Gives the exit status, or -1 when the fork failed or a signal ended the program, so 0 means
// success alone.
int RunToEnd(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args, true);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Write(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes.
    std::ofstream(p) << text;
    fs::permissions(p, perms);
}

}  // namespace

PrivateCups::PrivateCups() {
    if (::geteuid() != 0) {
        why_ = "the scheduler needs root";
        return;
    }
    if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin")) {
        why_ = "cupsd is not installed";
        return;
    }
    const fs::path d = dir_.path();
    fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"root", "root/ppd", "spool", "tmp", "cache", "state", "bin", "bin/backend", "jobs"}) fs::create_directories(d / sub);
    fs::permissions(d / "jobs", fs::perms::all);
    for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
        if (fs::exists(fs::path("/usr/lib/cups") / sub)) fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, d / "bin" / sub);
    // The device: every job's bytes into the file its URI names (run as root: mode 0700).
    Write(d / "bin/backend/capture",
          "#!/bin/sh\n"
          "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Job capture\"'; exit 0; fi\n"
          "out=${DEVICE_URI#capture:}\n"
          "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
          "mv \"$out.part\" \"$out\"\n",
          fs::perms::owner_all);
    const std::string dir = d.string();
    Write(d / "root/cupsd.conf", "Listen " + dir + "/cups.sock\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n");
    Write(d / "root/cups-files.conf", "ServerRoot " + dir + "/root\nServerBin " + dir + "/bin\nRequestRoot " + dir +
                                          "/spool\nTempDir " + dir + "/tmp\nCacheDir " + dir + "/cache\nStateDir " + dir +
                                          "/state\nErrorLog " + dir + "/error_log\nAccessLog " + dir + "/access_log\nPageLog " + dir +
                                          "/page_log\nSandboxing Relaxed\n");
    // With -f cupsd stays in the foreground, so pid_ is the scheduler itself, which the destructor
    // signals and reaps.
    pid_ = Spawn({"/usr/sbin/cupsd", "-f", "-c", dir + "/root/cupsd.conf", "-s", dir + "/root/cups-files.conf"}, true);
    if (pid_ <= 0) {
        why_ = "cupsd did not start";
        pid_ = -1;
        return;
    }
    // Up to 100 waits of 50 ms, about five seconds.
    for (int i = 0; i < 100 && !fs::exists(d / "cups.sock"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(d / "cups.sock")) {
        // pid_ is kept here, so the destructor still ends the process.
        why_ = "cupsd did not open its socket";
        return;
    }
    ::setenv("CUPS_SERVER", (dir + "/cups.sock").c_str(), 1);
}

PrivateCups::~PrivateCups() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ::unsetenv("CUPS_SERVER");
}

bool PrivateCups::AddQueue(const std::string& name, const std::string& file) {
    if (!Running()) return false;
    // The backend strips the scheme again: capture:/d/jobs/a.prn writes /d/jobs/a.prn. The raw
    // model passes the job's bytes on unfiltered.
    return RunToEnd({"/usr/sbin/lpadmin", "-h", Path("cups.sock"), "-p", name, "-E", "-v", "capture:" + file, "-m", "raw"}) == 0;
}

bool PrivateCups::RemoveQueue(const std::string& name) {
    return Running() && RunToEnd({"/usr/sbin/lpadmin", "-h", Path("cups.sock"), "-x", name}) == 0;
}

bool PrivateCups::RejectJobs(const std::string& name) {
    return Running() && RunToEnd({"/usr/sbin/cupsreject", "-h", Path("cups.sock"), name}) == 0;
}

bool PrivateCups::WaitForJob(const std::string& file, int seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The backend writes to a .part file and renames it, so a file found here is complete. One
        // left by an earlier job counts too.
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace outputtest
