/*
 * Converts between calendar dates and day numbers and parses dates typed as eight characters.
 * Parsing splits the text, has the parts checked against the calendar and only then computes the
 * number, because the conversion itself accepts impossible dates without complaint. The two
 * conversions are inverse to each other for valid dates, also before day 0.
 */
#include "qvwrun/data/qv_dates.h"

#include "qvwrun/data/qv_types.h"

namespace qvw {

// Counting from March puts the leap day last, so the 400-, 100- and 4-year cycles fall out of
// plain divisions.
std::int32_t DateToDayNumber(int year, int month, int day) {
    int y = year - 1600;
    int m = month - 3;
    if (m < 0) {
        m += 12;
        y -= 1;
    }
    // Rounds down for negative years too, where plain division would round towards zero:
    // floorDiv(-1, 4) is -1. So 29 February 1600 gives -1.
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    std::int64_t days = 365LL * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400);
    // (153 * m + 2) / 5 is the number of days before month m, counted from March as 0: 31 for
    // April, 61 for May.
    days += (153 * m + 2) / 5 + day - 1;
    return static_cast<std::int32_t>(days);
}

void DayNumberToDate(std::int32_t dayNumber, int& year, int& month, int& day) {
    std::int64_t d = dayNumber;
    // The shift by 146096 makes the division round down for negative days: -1 falls in era -1 as
    // its day 146096.
    std::int64_t era = (d >= 0 ? d : d - 146096) / 146097;
    std::int64_t doe = d - era * 146097;
    // The last term holds the final day of the 400-year cycle in year 399: for 146096 the sum is
    // 145999, not 146000.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year begun in March, so they belong to the next calendar year.
    year = static_cast<int>(yoe + era * 400 + 1600 + (month <= 2 ? 1 : 0));
}

bool IsValidDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || year < 1 || year > 9999) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = days[month - 1];
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) max = 29;
    return day <= max;
}

int ParseDateMMDDYYYY(std::string_view text, std::int32_t& dayNumber) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) {
        dayNumber = BLANK_DATE;
        return 0;
    }
    if (text.size() != 8) return 1;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {2, 2, 4};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < widths[i]; ++k, ++pos) {
            char c = text[pos];
            // The blank adds nothing to the part, so " 1" gives 1. A blank as second digit or in
            // the year is refused.
            if (c == ' ' && k == 0 && i < 2) continue;  // " 1" as a month or day
            if (c < '0' || c > '9') return 1;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    if (!IsValidDate(parts[2], parts[0], parts[1])) return 1;
    dayNumber = DateToDayNumber(parts[2], parts[0], parts[1]);
    return 0;
}

}  // namespace qvw
