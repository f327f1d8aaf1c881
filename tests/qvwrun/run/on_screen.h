#pragma once
// qvwrun on a real X server, driven the way a user drives it: the program started as a process
// of its own, its windows found by their titles and typed at with xdotool, their stacking read
// from the window manager (xprop). For tests run under xvfb-run with a window manager.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/qvwrun/output/output_fixture.h"

namespace onscreen {

// What a shell command prints, without its line end.
inline std::string Shell(const std::string& command) {
    std::string out = outputtest::CommandOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The visible window whose title matches (a regular expression), waited for up to 20 seconds;
// "" when none came.
inline std::string WaitForWindow(const std::string& title) {
    for (int i = 0; i < 200; ++i) {
        const std::string id = Shell("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null | head -1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Activates the window, gives it the focus and runs `keys` (xdotool commands).
inline void Keys(const std::string& window, const std::string& keys) {
    Shell("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool windowfocus --sync " + window +
          "; sleep 0.3; " + keys);
}

// The X window ids in decimal, as xdotool gives them.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The managed windows from the bottom of the stack to its top, in decimal.
inline std::vector<std::string> StackingOrder() {
    const std::string raw = Shell("xprop -root -notype _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> ids;
    for (std::size_t at = raw.find("0x"); at != std::string::npos; at = raw.find("0x", at + 2))
        ids.push_back(std::to_string(std::stoul(raw.substr(at), nullptr, 16)));
    return ids;
}

// A property of a window as xprop prints it.
inline std::string Property(const std::string& window, const std::string& name) {
    return Shell("xprop -id " + window + " -notype " + name + " 2>/dev/null");
}

// qvwrun started in `directory` with `args` on the X server of the test; stopped (killed) when
// it has not ended by the time the object goes. Its standard error goes to `errors` when given.
class Program {
public:
    Program(const std::filesystem::path& directory, const std::vector<std::string>& args,
            const std::string& errors = {}, const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            if (!errors.empty()) {
                if (FILE* f = std::freopen(errors.c_str(), "w", stderr); !f) ::_exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Program() { Stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once the program ended within `seconds`; -1 when it did not (it is then
    // stopped).
    int Wait(int seconds = 10) {
        for (int i = 0; i < seconds * 10 && pid_ > 0; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Stop();
        return -1;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The program's visible windows.
    std::vector<std::string> Windows() const {
        return Lines(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null"));
    }

private:
    pid_t pid_ = -1;
};

// Waits up to 10 seconds for a line of the file holding `text`; the file's text.
inline std::string WaitForLine(const std::filesystem::path& file, const std::string& text) {
    std::string all;
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(file);
        all.assign(std::istreambuf_iterator<char>(in), {});
        if (all.find(text) != std::string::npos) return all;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return all;
}

}  // namespace onscreen
