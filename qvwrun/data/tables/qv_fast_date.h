#pragma once
// The day number of a date column's parts, inline for the record decoding: the same count as the
// runtime's date values (day 0 is 1 March 1600, years counted from March), for the valid dates of
// 1600 to 2400. Anything else is left to the general conversion.
#include <cstdint>

namespace qvdata {

[[gnu::always_inline]] inline bool QvFastDayNumber(int year, int month, int day, std::int32_t& out) {
    // Months from March on: days before each, and each one's length (February last).
    static constexpr int kBefore[12] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};
    static constexpr int kLength[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28};
    if (year < 1600 || year > 2400 || month < 1 || month > 12 || day < 1) return false;
    const int i = month >= 3 ? month - 3 : month + 9;
    const int y = year - 1600 - (month < 3 ? 1 : 0);
    if (y < 0) return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > kLength[i] + (i == 11 && leap ? 1 : 0)) return false;
    out = (day - 1) + kBefore[i] + 365 * y + y / 4 - y / 100 + y / 400;
    return true;
}

}  // namespace qvdata
