#pragma once
// The folder a fuzz target writes its input into, once per process: in memory (/dev/shm) where
// there is one, as a file written and opened on a disk for every input costs more than the
// target's own work and leaves it few inputs in the time it is given.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

inline const std::filesystem::path& FuzzScratchDirectory(const std::string& name) {
    static const std::filesystem::path dir = [&] {
        std::error_code ec;
        const std::filesystem::path memory = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(memory, ec) && ::access(memory.c_str(), W_OK) == 0
                ? memory
                : std::filesystem::temp_directory_path();
        std::filesystem::path d = base / (name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d, ec);
        return d;
    }();
    return dir;
}

}  // namespace testsupport
