#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes. Tests write their fixture tables here.
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes (or overwrites) a file below the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// Source tree root (for data/ and test fixtures) as CTest passes it.
std::filesystem::path sourceDir();

}  // namespace testsupport
