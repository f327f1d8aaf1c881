#include "zephor/codes/path_settings.h"

#include <string>

#include "zephor/platform/runtime/strings.h"
#include "zephor/tables/data_server.h"

namespace zephor::codes {

namespace rt = zephor::rt;
using zephor::tables::DataServer;
using zephor::tables::OpenArgs;

namespace {

// The settings live in the start directory. The table is opened there by its full name rather
// than along the search path, so that a stray copy in the database directory is never the one
// written while start-up reads the other.
DataServer openSettings(std::string_view startDir) {
    OpenArgs args;
    args.file = std::string(startDir) + "PATH.DBF";
    return DataServer("WHATPATH", args);
}

bool fits(const std::string& value) { return rt::Len(value) <= PATHFIELDWIDTH; }

PathStatus writeField(std::string_view startDir, const char* field, std::string_view folder, std::string* written) {
    const std::string trimmed = rt::Trim(folder);
    if (trimmed.empty()) return PathStatus::Ok;  // dialog cancelled: nothing to write
    const std::string value = trimmed + "/";
    if (written) *written = value;
    if (!fits(value)) return PathStatus::TooLong;
    DataServer t = openSettings(startDir);
    if (!t.Used()) return PathStatus::NoTable;
    PathStatus st = PathStatus::Ok;
    if (t.Eof()) {
        st = PathStatus::NoRow;
    } else if (!t.Put(field, value) || !t.Commit()) {
        st = PathStatus::WriteFailed;
    }
    t.Close();
    return st;
}

}  // namespace

PathSettings ReadPathSettings(std::string_view startDir, PathStatus* status) {
    PathSettings s;
    const std::string fallback = std::string(startDir) + "DBF/";
    PathStatus st = PathStatus::Ok;
    DataServer t = openSettings(startDir);
    if (!t.Used()) {
        st = PathStatus::NoTable;
        s.dbfPath = fallback;
    } else if (t.Eof()) {
        st = PathStatus::NoRow;
        s.dbfPath = fallback;
    } else {
        const std::string dbf = rt::Trim(t.Get("DBFPATH").AsString());
        if (dbf.empty()) {
            // First start of an installation: the default goes into the table, unless it would
            // be cut by the field, which would leave a wrong directory for every later start.
            s.dbfPath = fallback;
            if (!fits(fallback)) {
                st = PathStatus::TooLong;
            } else if (t.Put("DBFPATH", fallback) && t.Commit()) {
                st = PathStatus::WroteDefault;
            } else {
                st = PathStatus::WriteFailed;
            }
        } else {
            s.dbfPath = dbf;
            s.ioPath = rt::Trim(t.Get("IOPATH").AsString());
        }
    }
    t.Close();
    if (status) *status = st;
    return s;
}

PathSettings PeekPathSettings(std::string_view startDir, PathStatus* status) {
    PathSettings s;
    DataServer t = openSettings(startDir);
    PathStatus st = PathStatus::Ok;
    if (!t.Used()) {
        st = PathStatus::NoTable;
    } else if (t.Eof()) {
        st = PathStatus::NoRow;
    } else {
        s.dbfPath = rt::Trim(t.Get("DBFPATH").AsString());
        s.ioPath = rt::Trim(t.Get("IOPATH").AsString());
    }
    t.Close();
    if (status) *status = st;
    return s;
}

PathStatus WriteDbfPath(std::string_view startDir, std::string_view folder, std::string* written) {
    return writeField(startDir, "DBFPATH", folder, written);
}

PathStatus WriteIoPath(std::string_view startDir, std::string_view folder, std::string* written) {
    return writeField(startDir, "IOPATH", folder, written);
}

}  // namespace zephor::codes
