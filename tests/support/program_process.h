#pragma once
// One of our programs started as a user starts it: its own process, in a working directory of the
// test's, drawing offscreen; and the files it leaves read back whole or by lines.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// The path of a program of this build ("qvwrun", "zephor").
inline std::string BuiltProgram(const std::string& name) { return std::string(ZEPHOR_BINARY_DIR) + "/bin/" + name; }

// Starts `program` with `args` in `dir`, with the environment values of `environment` set and its
// standard output into the file `output` when one is named; its process id.
inline pid_t StartProgram(const std::string& program, const std::filesystem::path& dir,
                          const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& environment = {},
                          const std::filesystem::path& output = {}) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        if (!output.empty() && !std::freopen(output.c_str(), "w", stdout)) ::_exit(126);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a started program: its exit code, -1 when it died of a signal, -2 when it was still
// running after `seconds` and had to be killed.
inline int WaitForProgram(pid_t pid, int seconds = 120) {
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processor time a process has used, in clock ticks; -1 once it is gone.
inline long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

// Waits until a started program sits idle, its start-up done and waiting for the user (or for a
// box to be answered); false when it ended instead or was still busy after 15 seconds.
inline bool WaitUntilIdle(pid_t pid) {
    long last = -2;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const long now = CpuTicks(pid);
        if (now < 0) return false;
        if (now == last) return true;
        last = now;
    }
    return false;
}

// Runs qvwrun with `args` in `dir` to its end: its exit code as WaitForProgram gives it.
inline int RunQvwrun(const std::filesystem::path& dir, const std::vector<std::string>& args, int seconds = 120) {
    return WaitForProgram(StartProgram(BuiltProgram("qvwrun"), dir, args), seconds);
}

// A file's bytes; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text, each without its line end (LF or CR LF).
inline std::vector<std::string> TextLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

}  // namespace testsupport
