/*
 * Finds the tallest font a page line selects and looks up colours by number in a fixed table of
 * sixteen.
 */
#include "qvwrun/report/page_output.h"
#include "qvwrun/report/page_line.h"

#include <algorithm>

namespace qvreport {

namespace {

constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

}  // namespace

int PageOutput::MeasureLine(std::span<const std::uint8_t> line, bool notCharMode) {
    std::vector<PageLinePiece> pieces;
    DecodePageLine(line, pieces);
    int tallest = 0;
    // Only font escapes with all three values count, so a line that selects no font measures 0.
    for (const auto& p : pieces)
        if (p.escape && p.code == ESC_FONT && p.values.size() == 3)
            tallest = std::max(tallest, FontHeight(p.values[0], p.values[1], p.values[2], notCharMode));
    return tallest & 0xFFFF;
}

// A number outside 0 to 15 gives 0.
std::uint32_t PaletteColour(int index) { return index >= 0 && index < 16 ? kPalette[index] : 0; }

}  // namespace qvreport
