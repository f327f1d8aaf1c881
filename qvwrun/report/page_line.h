#pragma once
// A composed page line: its text with escape records for positions, fonts, justification and
// colour, handed to the print driver one line at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvreport {

// Page line stream escape codes.
enum PageEscape : std::uint8_t {
    ESC_LEFT_AT = 1,
    ESC_FONT = 3,
    ESC_JUSTIFY = 4,
    ESC_RIGHT_BEGIN = 5,
    ESC_CENTER_BEGIN = 6,
    ESC_CENTER_AT = 7,
    ESC_RIGHT_AT = 8,
    ESC_VOFFSET = 10,
    ESC_COLOR = 12,
};

// Writes an escape record: 27, the code, the first value, the second unless its low 16 bits are
// 0xFFFF, the third unless the second was written and its low 16 bits are 0xFFFF.
void WriteEscape(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t a = 0xFFFF, std::uint32_t b = 0xFFFF,
                 std::uint32_t c = 0xFFFF);
void WriteEscapeCode(std::vector<std::uint8_t>& out, std::uint8_t code);  // codes 4 (closing), 5, 6

// One piece of a decoded page line: an escape with its values, or text.
struct PageLinePiece {
    bool escape = false;
    std::uint8_t code = 0;
    std::vector<std::uint16_t> values;
    std::string text;
};
// Decodes the text of one line (without its byte count); false on a damaged record.
bool DecodePageLine(std::span<const std::uint8_t> line, std::vector<PageLinePiece>& out);

}  // namespace qvreport
