#pragma once
// Word wrap of a field's text into the lines of its object, by the widths of its characters.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvreport {

// Word wrap of a field's text by measure: a ";" starts a new line where semicolons break, as do
// line ends; lines break after the last blank or after a "-" that follows a character other than
// a blank or "("; a word longer than the line is cut; the space substitute counts as a blank. A
// line holds characters while their widths (from `charWidth`, 1 each when none is given) add up
// to at most `lineWidth` and their count to at most `maxChars`. A character wider than the whole
// line takes a line of its own. `forced` receives, per line, whether it ended at a forced break.
struct WrapMeasure {
    int lineWidth = 1;
    int maxChars = 254;
    bool semicolonBreaks = true;  // character fields without the semicolon option; never memos
    char spaceSubstitute = char(183);
    std::function<int(char)> charWidth;
    // When given, the width of the character at a position of the text (a memo's characters
    // each in their own font); it takes the place of charWidth.
    std::function<int(std::size_t, char)> charWidthAt;
};
// `positions`, when given, receives per line the position in `text` of each of its characters.
std::vector<std::string> WrapTextMeasured(std::string_view text, const WrapMeasure& measure,
                                          std::vector<bool>* forced = nullptr,
                                          std::vector<std::vector<std::uint32_t>>* positions = nullptr);

}  // namespace qvreport
