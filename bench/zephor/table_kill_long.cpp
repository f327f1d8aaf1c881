// The long run of the table kill harness: many kills of appending and packing processes, each
// followed by the checks of the short run in the tests. Not a timing: it prints what it found and
// exits non-zero on any inconsistency.
//   zephor_table_kill_long [runs per kind, default 500] [seed]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/zephor/table/kill_harness.h"
#include "zephor/platform/runtime/runtime.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261217u;
    char pattern[] = "/tmp/zephor-kill-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) return 2;
    const std::filesystem::path dir(made);
    zephor::rt::SetDeleted(true);
    int problems = 0;
    for (const auto& [name, outcome] : {std::pair{"append", killharness::AppendKills(dir / "append", runs, seed)},
                                        std::pair{"pack", killharness::PackKills(dir / "pack", runs, seed + 1)}}) {
        std::printf("%s: %d kills, %zu problems\n", name, outcome.runs, outcome.problems.size());
        for (const std::string& p : outcome.problems) std::printf("  %s\n", p.c_str());
        problems += static_cast<int>(outcome.problems.size());
    }
    std::filesystem::remove_all(dir);
    return problems == 0 ? 0 : 1;
}
