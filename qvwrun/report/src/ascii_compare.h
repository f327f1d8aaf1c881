#pragma once
// The order of texts the scope keys and the text totals use: letters compared as upper-case
// ASCII, every other byte as it is, a shorter text before a longer one it begins.
#include <algorithm>
#include <cctype>
#include <string>

namespace qvreport {

inline int CompareAsciiNoCase(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace qvreport
