#pragma once
// Kills a child process that appends to (or packs) a table with two index files, at random
// points, and after each kill checks what the next open finds: through the table layer, through
// python3-dbfread (the table) and through Perl's XBase (the index files), and that no temporary
// or intent file is left in the directory.
#include <filesystem>
#include <string>
#include <vector>

namespace zephor::table {
class DbServer;
}

namespace killharness {

struct Outcome {
    int runs = 0;
    std::vector<std::string> problems;  // one line per inconsistency found, naming the run
};

// The standard output of a shell command line (the outside readers the checks call).
std::string Run(const std::string& command);

// The key of the current record in the selected order, as the index file stores it, built from
// the record's stored fields. Knows the key expressions of these tests: fields, DTOS(field) and
// UPPER(field) joined by "+".
std::string StoredKey(const zephor::table::DbServer& table);

Outcome AppendKills(const std::filesystem::path& dir, int runs, unsigned seed);
Outcome PackKills(const std::filesystem::path& dir, int runs, unsigned seed);

}  // namespace killharness
