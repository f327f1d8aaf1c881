#pragma once
// Creates a new, empty dBASE III table file from a field list.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "status.h"

namespace zephor::table {

struct FieldDef {
    std::string name;  // up to 10 characters, stored upper case
    char type = 'C';   // 'C', 'N', 'D', 'L'
    int length = 0;    // C: 1..65535 (over 255 stored in the decimals byte as well); N: 1..19; D 8; L 1
    int decimals = 0;
};

// Writes the table file at `path` (".dbf" added when there is no extension). Refuses with
// Status::Exists when the file exists and `overwrite` is false.
Error CreateTable(const std::filesystem::path& path, std::span<const FieldDef> fields, bool overwrite = false);

}  // namespace zephor::table
