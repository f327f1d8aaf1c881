#pragma once
// A file name taken apart into drive, path, file name and extension. Stored names may use "\";
// they are read as "/". Linux has no drives: DRIVE stays empty unless set.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephor::table {

class FileSpec {
public:
    FileSpec() = default;
    explicit FileSpec(std::string_view name);

    std::string Drive;      // "" (or "C:" when given so)
    std::string Path;       // directory with trailing "/", or ""
    std::string FileName;   // without extension
    std::string Extension;  // with the dot, or ""

    std::string FullPath() const;  // Path + FileName + Extension (drive dropped)
    // True when the file exists; a name without a directory is looked for along the search path.
    // `defaultExt` is tried when the spec has no extension. The file found is kept in Found().
    bool Find(std::string_view defaultExt = "");
    const std::optional<std::filesystem::path>& Found() const { return found_; }

private:
    std::optional<std::filesystem::path> found_;
};

}  // namespace zephor::table
