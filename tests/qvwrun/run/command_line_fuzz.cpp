// Any bytes as a command text: split and parsed; nothing may crash or hang.
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    if (qvrun::SplitCommandLine(text, args)) return 0;
    qvrun::CommandLine command;
    qvrun::ParseCommandLine(args, [](const std::string& name) { return name.size() % 7 == 3; }, command);
    return 0;
}
