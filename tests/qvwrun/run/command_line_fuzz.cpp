// Any bytes as the program's arguments (split at blanks and NULs): parsed; nothing may crash or
// hang.
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{std::string()};
    std::string arg;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == ' ' || data[i] == '\0') {
            if (!arg.empty()) args.push_back(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    qvrun::CommandLine command;
    qvrun::ParseCommandLine(args, [](const std::string& name) { return name.size() % 7 == 3; }, command);
    return 0;
}
