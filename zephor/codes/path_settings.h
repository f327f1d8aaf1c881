#pragma once
// The settings table "PATH.DBF" (class WHATPATH): the database directory and the default
// directory of exchange files, in the first row of the table in the start directory.
#include <string>
#include <string_view>

namespace zephor::codes {

enum class PathStatus : int {
    Ok = 0,
    WroteDefault = 1,  // DBFPATH was blank: the default was written and committed
    NoTable = 2,       // "PATH.DBF" could not be opened; defaults used, nothing written
    NoRow = 3,         // the table holds no visible row; defaults used, nothing written
    TooLong = 4,       // the value does not fit the 254 characters of the field; not written
    WriteFailed = 5,
};

struct PathSettings {
    std::string dbfPath;  // database directory, ending with a separator
    std::string ioPath;   // exchange-file directory, ending with a separator; empty when not set
};

inline constexpr int PATHFIELDWIDTH = 254;

// Start-up: reads the settings from "PATH.DBF" in `startDir` (which ends with "/"). A blank
// DBFPATH is replaced by the start directory followed by "DBF/", written back and committed;
// IOPATH is then not read. Values are taken without trailing blanks. The table is closed again.
PathSettings ReadPathSettings(std::string_view startDir, PathStatus* status = nullptr);

// "Set Database Directory" / "Set Default Input/Output Directory": writes the chosen folder,
// without trailing blanks and followed by "/", into DBFPATH or IOPATH and commits. An empty
// folder (a cancelled dialog) writes nothing. The value written is returned in `written`.
PathStatus WriteDbfPath(std::string_view startDir, std::string_view folder, std::string* written = nullptr);
PathStatus WriteIoPath(std::string_view startDir, std::string_view folder, std::string* written = nullptr);

// The current values without any write (for the folder dialogs' starting folder).
PathSettings PeekPathSettings(std::string_view startDir, PathStatus* status = nullptr);

}  // namespace zephor::codes
