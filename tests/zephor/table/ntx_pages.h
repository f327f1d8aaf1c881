#pragma once
// The child pointers of an NTX file that lead outside it, read from the file as another program
// would: from the root page down, each page once.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tabletest {

// One line per page pointed to beyond the file's end or off a page boundary.
inline std::vector<std::string> ChildrenOutsideTheFile(const std::filesystem::path& ntx) {
    std::ifstream in(ntx, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    if (s.size() < 1024) return {"no header"};
    const auto get = [&](size_t at, int n) {
        unsigned v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
        return v;
    };
    std::vector<std::string> bad;
    std::vector<unsigned> pages{get(4, 4)};
    std::set<unsigned> seen;
    while (!pages.empty()) {
        const unsigned page = pages.back();
        pages.pop_back();
        if (page % 1024 != 0 || page + 1024ULL > s.size()) {
            bad.push_back("page " + std::to_string(page) + " of a file of " + std::to_string(s.size()) + " bytes");
            continue;
        }
        if (!seen.insert(page).second) continue;
        const unsigned n = get(page, 2);
        for (unsigned i = 0; i <= n && 2 + 2 * i + 1 < 1024; ++i) {
            const unsigned item = get(page + 2 + 2 * i, 2);
            if (item + 4 > 1024) continue;
            if (const unsigned child = get(page + item, 4); child != 0) pages.push_back(child);
        }
    }
    return bad;
}

}  // namespace tabletest
