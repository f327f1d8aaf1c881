#pragma once
// ZEPHOR's search path in tests: a guard that leaves it empty again, as a program starts with it,
// when it goes (also when an assertion ends the test half-way), and the order in which the path
// leads a bare file name through given directories.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/files.h"

namespace testsupport {

class SearchPathGuard {
public:
    SearchPathGuard() = default;
    ~SearchPathGuard() { zephor::rt::SetPath(""); }
    SearchPathGuard(const SearchPathGuard&) = delete;
    SearchPathGuard& operator=(const SearchPathGuard&) = delete;
};

// The directories among `candidates` in which a bare name is found along the search path, in the
// order the path visits them: a probe file in each is looked for from a directory outside them and
// taken away where it was found, until none is found.
inline std::vector<std::string> searchOrder(const std::vector<std::string>& candidates) {
    namespace fs = std::filesystem;
    const std::string probe = "search-order.probe";
    const fs::path before = fs::current_path();
    TempDir outside;
    fs::current_path(outside.path());
    for (const std::string& dir : candidates) std::ofstream(fs::path(dir) / probe) << 'x';
    std::vector<std::string> order;
    while (const auto found = zephor::rt::FindFile(probe)) {
        std::error_code ec;
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& dir) {
            return fs::equivalent(fs::path(dir), found->parent_path(), ec);
        });
        fs::remove(*found, ec);
        if (it == candidates.end()) break;
        order.push_back(*it);
    }
    std::error_code ec;
    for (const std::string& dir : candidates) fs::remove(fs::path(dir) / probe, ec);
    fs::current_path(before);
    return order;
}

}  // namespace testsupport
