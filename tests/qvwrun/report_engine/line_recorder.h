#pragma once
// Page outputs for report runs in tests and benchmarks. LineRecorder keeps every visible line as
// "band:text|text" (the line's text pieces trimmed, joined by "|"; "?" marks a damaged line) and,
// when asked, each page end as "--".
#include <span>
#include <string>
#include <vector>

#include "qvwrun/report/band.h"

namespace reporttest {

inline std::string TrimBlanks(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    const auto first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first);
}

// The text of a composed line, its escape records left out.
inline std::string LineText(std::span<const std::uint8_t> line) {
    std::vector<qvreport::PageLinePiece> pieces;
    qvreport::DecodePageLine(line, pieces);
    std::string text;
    for (const qvreport::PageLinePiece& p : pieces)
        if (!p.escape) text += p.text;
    return text;
}

// The driver side of a page as the band engine sees it: the position moves with every line and
// skip, a page holds `pageHeight` layout units, every font is 120 units high.
class PageTracker : public qvreport::PageOutput {
public:
    explicit PageTracker(int pageHeight) : pageHeight_(pageHeight) {}
    int y = 0;
    int FontHeight(int, int, int, bool) override { return 120; }
    int SpaceLeft(int bottom) override { return pageHeight_ - bottom - y; }
    int BeginPage(int top, bool) override {
        y = top;
        return 1;
    }
    int Skip(int h, bool) override {
        y += h;
        return 1;
    }
    int EndBand(int, bool) override { return 1; }
    int DrawGraphic(const qvreport::GraphicRecord&, bool, bool) override { return 1; }
    int CurrentY() override { return y; }

private:
    int pageHeight_;
};

class LineRecorder : public PageTracker {
public:
    explicit LineRecorder(int pageHeight = 100000, bool markPageEnds = true)
        : PageTracker(pageHeight), markPageEnds_(markPageEnds) {}
    std::vector<std::string> lines;
    int EndPage(bool) override {
        if (markPageEnds_) lines.push_back("--");
        return 1;
    }
    int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
        y += height;
        if (!visible) return 0;
        std::vector<qvreport::PageLinePiece> pieces;
        std::string out = std::to_string(band) + ":";
        if (!qvreport::DecodePageLine(line, pieces)) {
            lines.push_back(out + "?");
            return 0;
        }
        for (const auto& p : pieces) {
            const std::string t = p.escape ? std::string() : TrimBlanks(p.text);
            if (t.empty()) continue;
            if (out.back() != ':') out += '|';
            out += t;
        }
        lines.push_back(out);
        return 0;
    }

private:
    bool markPageEnds_;
};

}  // namespace reporttest
