#pragma once
// A number column's stored text taken as the number's written form: where the digits a table
// holds are exactly what writing the number in fixed-point notation gives, the export copies
// them instead of formatting the number again.
#include <cstdint>
#include <string_view>

namespace qvexport {

// The fixed-point text of `value` with `decimals` decimals, correctly rounded and with a minus
// sign only before a digit other than zero, when `stored` (blanks around it allowed) is that
// text; empty otherwise. `stored` qualifies only as the plain form: an optional minus sign, one
// integer digit at least and no leading zero, the point and exactly `decimals` digits after it
// (none without decimals), fifteen digits at most, and the value those digits stand for, as
// the nearest double, equal to `value`. Fifteen digits come back from the nearest double
// unchanged, so such a text is the one formatting `value` gives.
inline std::string_view FixedTextOf(std::string_view stored, double value, int decimals) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t b = 0, e = stored.size();
    while (b < e && stored[b] == ' ') ++b;
    while (e > b && stored[e - 1] == ' ') --e;
    const std::string_view text = stored.substr(b, e - b);
    if (decimals < 0 || decimals > 15) return {};
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0;
    const std::size_t integerStart = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count)
        digits = digits * 10 + unsigned(text[i] - '0');
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) return {};
    if (decimals > 0) {
        if (i >= text.size() || text[i] != '.') return {};
        ++i;
        const std::size_t decimalStart = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && count <= 15; ++i, ++count)
            digits = digits * 10 + unsigned(text[i] - '0');
        if (i - decimalStart != std::size_t(decimals)) return {};
    }
    if (i != text.size() || count > 15 || (negative && digits == 0)) return {};
    const double magnitude = double(digits) / kPow10[decimals];
    return (negative ? -magnitude : magnitude) == value ? text : std::string_view{};
}

}  // namespace qvexport
