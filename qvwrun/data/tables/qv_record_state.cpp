// The SOUNDEX code.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_oem.h"

namespace qvdata {

// The first character is kept in upper case whatever it is and is not tested against stops. Text
// that is empty after trimming gives an empty code, not zeros.
std::string CQvComposite::SoundexCode(std::string_view text, std::string_view stops) {
    text = TrimRightView(text);
    if (text.empty()) return {};
    // Letter codes; every other character has none, so the same code after it is written again.
    auto code = [](char c) -> char {
        static constexpr std::string_view groups[] = {"BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
        const char u = static_cast<char>(AnsiUpper(static_cast<std::uint8_t>(c)));
        // The digit is the group's position plus one, so R in the sixth group gives 6.
        for (std::size_t g = 0; g < std::size(groups); ++g)
            if (groups[g].find(u) != std::string_view::npos) return static_cast<char>('1' + g);
        return 0;
    };
    std::string out(1, static_cast<char>(AnsiUpper(static_cast<std::uint8_t>(text[0]))));
    // Starting from the first letter's own code drops a twin after it: in Pfister the f adds
    // nothing, and the result is P236.
    char previous = code(text[0]);
    for (std::size_t i = 1; i < text.size() && out.size() < 4; ++i) {
        if (stops.find(text[i]) != std::string_view::npos) break;
        const char c = code(text[i]);
        if (c && c != previous) out.push_back(c);
        previous = c;
    }
    out.resize(4, '0');
    return out;
}

}  // namespace qvdata
