#pragma once
// What a shell command prints on its standard output, without the trailing line ends and blanks:
// how the on-screen tests and the screen benchmark ask xdotool and xprop about the X server.
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace testsupport
