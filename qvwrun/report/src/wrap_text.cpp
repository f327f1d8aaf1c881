#include "qvwrun/report/wrap_text.h"

namespace qvreport {

std::vector<std::string> WrapTextMeasured(std::string_view text, const WrapMeasure& m, std::vector<bool>* forced,
                                          std::vector<std::vector<std::uint32_t>>* positions) {
    std::vector<std::string> lines;
    if (forced) forced->clear();
    if (positions) positions->clear();
    std::vector<std::uint32_t> at;  // the text positions of the line's characters
    int maxChars = std::max(m.maxChars, 1);
    char sub = m.spaceSubstitute;
    auto blank = [sub](char c) { return c == ' ' || c == sub; };
    auto widthOf = [&](std::size_t i, char c) {
        return m.charWidthAt ? std::max(m.charWidthAt(i, c), 0) : m.charWidth ? std::max(m.charWidth(c), 0) : 1;
    };
    std::size_t i = 0;
    bool afterForced = true;
    while (i < text.size()) {
        // A blank at the start of a continuation line is skipped.
        if (!afterForced)
            while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        std::string line;
        at.clear();
        std::int64_t x = 0;
        std::size_t breakAt = std::string::npos;  // characters of `line` kept at a break
        std::size_t breakNext = 0;                // where the text goes on after it
        bool seenNonBlank = false;
        bool isForced = false;
        while (i < text.size()) {
            char c = text[i];
            if ((c == ';' && m.semicolonBreaks) || c == '\n' || c == '\r') {
                ++i;
                if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
                isForced = true;
                break;
            }
            char shown = blank(c) ? ' ' : c;
            int w = widthOf(i, shown);
            if (int(line.size()) >= maxChars || x + w > m.lineWidth) {
                // A character wider than the whole line still takes a line of its own.
                if (line.empty()) {
                    line += shown;
                    at.push_back(std::uint32_t(i));
                    ++i;
                    break;
                }
                // The character that does not fit: a blank ends the line here; otherwise the
                // line is cut at the last break point, or the character starts the next line.
                if (blank(c)) break;
                if (breakAt != std::string::npos) {
                    line.resize(breakAt);
                    at.resize(breakAt);
                    i = breakNext;
                }
                break;
            }
            line += shown;
            at.push_back(std::uint32_t(i));
            x += w;
            ++i;
            if (!blank(c)) {
                if (c == '-' && seenNonBlank && line.size() >= 2 && line[line.size() - 2] != ' ' &&
                    line[line.size() - 2] != '(') {
                    breakAt = line.size();
                    breakNext = i;
                }
                seenNonBlank = true;
            } else if (seenNonBlank) {
                breakAt = line.size() - 1;
                breakNext = i;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        at.resize(line.size());
        lines.push_back(line);
        if (forced) forced->push_back(isForced);
        if (positions) positions->push_back(at);
        afterForced = isForced;
    }
    if (lines.empty()) {
        lines.emplace_back();
        if (forced) forced->push_back(false);
        if (positions) positions->emplace_back();
    }
    return lines;
}

}  // namespace qvreport
