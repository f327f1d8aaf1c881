#pragma once
// A page output for the report tests: pages 11 inches tall in layout units, every font 120
// units high, and every line it is handed kept as its text, its band and its decoded pieces.
#include <span>
#include <string>
#include <vector>

#include "tests/qvwrun/report_engine/line_recorder.h"

namespace reporttest {

class PageTextOutput : public PageTracker {
public:
    PageTextOutput() : PageTracker(7920) {}
    std::vector<std::string> lines;
    std::vector<int> bands;
    std::vector<std::vector<qvreport::PageLinePiece>> pieces;

    int EndPage(bool) override { return 1; }
    int OutputLine(std::span<const std::uint8_t> l, int band, int h, bool) override {
        lines.push_back(LineText(l));
        bands.push_back(band);
        pieces.emplace_back();
        qvreport::DecodePageLine(l, pieces.back());
        y += h;
        return 0;
    }

    // Each line as "band:text".
    std::vector<std::string> BandLines() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(std::to_string(bands[i]) + ":" + lines[i]);
        return out;
    }
};

}  // namespace reporttest
