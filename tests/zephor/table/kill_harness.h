#pragma once
// Kills a child process that appends to (or packs) a table with two index files, at random
// points, and after each kill checks what the next open finds: through the table layer, through
// python3-dbfread (the table) and through Perl's XBase (the index files), and that no temporary
// or intent file is left in the directory.
#include <filesystem>
#include <string>
#include <vector>

namespace killharness {

struct Outcome {
    int runs = 0;
    std::vector<std::string> problems;  // one line per inconsistency found, naming the run
};

// The standard output of a shell command line (the outside readers the checks call).
std::string Run(const std::string& command);

Outcome AppendKills(const std::filesystem::path& dir, int runs, unsigned seed);
Outcome PackKills(const std::filesystem::path& dir, int runs, unsigned seed);

}  // namespace killharness
