#pragma once
// Creates a complete ZEPHOR installation in a directory: the start directory with the settings
// table, the run-control table and the print-line tables, and the database directory "DBF"
// below it with every other table, the shipped code-table rows and all index files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zephor::setup {

enum class SetupStatus : int {
    Ok = 0,
    Exists = 2,       // an installation is there already and --force was not given
    BadData = 3,      // shipped or sample data that the tables cannot hold
    TableError = 4,   // a table or index file could not be written
    BadTarget = 5,    // the target cannot be made a directory
};

struct SetupOptions {
    std::filesystem::path target;
    bool force = false;
    std::optional<std::filesystem::path> samples;  // directory with events.txt, packages.txt, memos.txt
    std::function<void(std::string_view)> log;     // progress lines; may be empty
};

struct SetupResult {
    SetupStatus status = SetupStatus::Ok;
    std::string message;          // what went wrong, naming the file
    bool reportLibrary = false;   // "ZEPHOR.RP5" was written
};

// True when `dir` already holds (part of) an installation.
bool HasInstallation(const std::filesystem::path& dir);

SetupResult Install(const SetupOptions& options);

}  // namespace zephor::setup
