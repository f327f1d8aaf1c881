#pragma once
// The stored form of one record as a window read it, so that before the window writes the record
// it can tell whether another window or user has changed or deleted it since.
#include <filesystem>
#include <optional>
#include <string>

#include "dbserver.h"

namespace zephor::table {

class RecordStamp {
public:
    enum class Since { Unchanged, Changed, Deleted };

    // The current record of `table` as it stands in the file now (not the cursor's unwritten
    // changes). Nothing is stamped at the end of the file.
    void Take(const DbServer& table);
    // How the record stands in the file now against the stamp; Unchanged when nothing is stamped.
    Since Check() const;
    long RecNo() const { return recno_; }

private:
    static std::optional<std::string> Stored(const std::filesystem::path& file, long recno, bool& deleted);

    std::filesystem::path file_;
    long recno_ = 0;
    std::string bytes_;
};

}  // namespace zephor::table
