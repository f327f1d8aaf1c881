/*
 * Turns the text of a row file or a block file into vectors and stops at the first malformed line,
 * putting its number in the error text. Both parsers clear their output, cut the text into lines,
 * count blank and comment lines too, and skip those before looking at the content. On failure the
 * output keeps what was read before the bad line, so a caller must test the result before using
 * it.
 */
#include "tools/setup/text_data.h"

namespace zephor::setup {

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    // A final newline opens no further line: "a\r\nb\n" gives "a" and "b". The views point into
    // the caller's text and copy nothing.
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

bool skippable(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

std::vector<std::string> split(std::string_view line, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = line.find(sep, start);
        // Empty pieces are kept, so "A||B" gives three values and the count can be checked against
        // the header.
        out.emplace_back(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

}  // namespace

bool ParseRowFile(std::string_view text, RowFile& out, std::string& error) {
    out = {};
    int n = 0;
    for (std::string_view line : lines(text)) {
        ++n;
        if (skippable(line)) continue;
        auto values = split(line, '|');
        if (out.header.empty()) {
            out.header = std::move(values);
            continue;
        }
        if (values.size() != out.header.size()) {
            error = "line " + std::to_string(n) + ": " + std::to_string(values.size()) + " values for " +
                    std::to_string(out.header.size()) + " fields";
            return false;
        }
        out.rows.push_back({n, std::move(values)});
    }
    if (out.header.empty()) {
        error = "no header line";
        return false;
    }
    return true;
}

bool ParseBlockFile(std::string_view text, std::vector<Block>& out, std::string& error) {
    out.clear();
    int n = 0;
    for (std::string_view line : lines(text)) {
        ++n;
        if (skippable(line)) continue;
        // front() is valid here because skippable has already taken out empty lines.
        if (line.front() == '[') {
            if (line.back() != ']') {
                error = "line " + std::to_string(n) + ": unclosed \"[\"";
                return false;
            }
            out.push_back({std::string(line.substr(1, line.size() - 2)), n, {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            error = "line " + std::to_string(n) + ": expected FIELD=value";
            return false;
        }
        if (out.empty()) {
            error = "line " + std::to_string(n) + ": value before the first [record]";
            return false;
        }
        // Only the first "=" splits: "A=b=c" stores "b=c" under A.
        out.back().values.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return true;
}

}  // namespace zephor::setup
