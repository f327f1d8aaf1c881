/*
 * Keeps a date as a Julian day number, with 0 as the empty date, and converts it to and from text.
 * Text is split into year, month and day and passes through FromYmd, which turns an impossible
 * date into the empty one. DToC and CToD depend on the date country in force at the call, and CToD
 * also on the epoch; DToS and SToD depend on neither.
 */
#include "zephor/platform/runtime/dates.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace zephor::rt {
namespace {

int g_epoch = 1900;
int g_country = 1;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Julian day number of a Gregorian date (valid for the years the tables hold).
int32_t ToJulian(int y, int m, int d) {
    // a is 1 for January and February, which then count as months 10 and 11 of the year before, so
    // a leap day falls at the year's end. 2000-01-01 gives yy 6799, mm 10 and day 2451545.
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Undoes ToJulian: b takes out the centuries, dd the years and mm the months counted from March.
// Day 2451545 gives b 67, dd 99, mm 10 and so 2000-01-01.
void FromJulian(int32_t jd, int& y, int& m, int& d) {
    int a = jd + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int dd = (4 * c + 3) / 1461;
    int e = c - 1461 * dd / 4;
    int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

// Order of day, month and year in the date country's form, and its separator.
struct CountryForm {
    char sep;
    char order[3];  // 'y', 'm', 'd'
};

CountryForm FormOf(int country) {
    switch (country) {
    case 2: return {'.', {'y', 'm', 'd'}};
    case 3: return {'/', {'d', 'm', 'y'}};
    case 4: return {'/', {'d', 'm', 'y'}};
    case 5: return {'.', {'d', 'm', 'y'}};
    case 6: return {'-', {'d', 'm', 'y'}};
    case 7: return {'/', {'y', 'm', 'd'}};
    case 8: return {'-', {'m', 'd', 'y'}};
    default: return {'/', {'m', 'd', 'y'}};
    }
}

}  // namespace

Date Date::FromYmd(int year, int month, int day) {
    // The month is tested before DaysIn uses it as an index into its table.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return Date{};
    return FromJulian(ToJulian(year, month, day));
}

int Date::Year() const {
    if (IsEmpty()) return 0;
    int y, m, d;
    // The qualified name is needed: inside the class, FromJulian alone means the static member
    // with one argument.
    zephor::rt::FromJulian(jd_, y, m, d);
    return y;
}
int Date::Month() const {
    if (IsEmpty()) return 0;
    int y, m, d;
    zephor::rt::FromJulian(jd_, y, m, d);
    return m;
}
int Date::Day() const {
    if (IsEmpty()) return 0;
    int y, m, d;
    zephor::rt::FromJulian(jd_, y, m, d);
    return d;
}

void SetEpoch(int year) { g_epoch = year; }
void SetDateCountry(int country) { g_country = (country >= 1 && country <= 8) ? country : 1; }

std::string DToS(Date d) {
    if (d.IsEmpty()) return std::string(8, ' ');
    char buf[16];
    // The remainder keeps the year at four digits when AddDays has gone past 9999.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.Year() % 10000, d.Month(), d.Day());
    return buf;
}

Date SToD(std::string_view s) {
    // Characters after the eighth are ignored.
    if (s.size() < 8) return Date{};
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return Date{};
        v[i] = s[i] - '0';
    }
    return Date::FromYmd(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

std::string DToC(Date d) {
    CountryForm f = FormOf(g_country);
    std::string out;
    for (int i = 0; i < 3; ++i) {
        if (i) out += f.sep;
        char buf[8];
        if (f.order[i] == 'y') {
            std::snprintf(buf, sizeof buf, "%02d", d.Year() % 100);
        } else {
            std::snprintf(buf, sizeof buf, "%02d", f.order[i] == 'm' ? d.Month() : d.Day());
        }
        // The empty date keeps its separators and loses its digits, so the text is as wide as that
        // of a real date.
        out += d.IsEmpty() ? std::string(std::string_view(buf).size(), ' ') : std::string(buf);
    }
    return out;
}

Date CToD(std::string_view text) {
    CountryForm f = FormOf(g_country);
    // Three runs of digits; any non-digit separates them.
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : text) {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            cur += ch;
        } else if (!cur.empty()) {
            parts.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // Digits without separators, such as "20240131", form a single run and give the empty date.
    if (parts.size() != 3) return Date{};
    int y = 0, m = 0, d = 0;
    bool yearHasCentury = false;
    for (int i = 0; i < 3; ++i) {
        if (parts[i].size() > 4) return Date{};
        int n = std::stoi(parts[i]);
        switch (f.order[i]) {
        // Three digits already count as a full year: "099" is the year 99, while "99" goes through
        // the epoch.
        case 'y': y = n; yearHasCentury = parts[i].size() > 2; break;
        case 'm': m = n; break;
        default: d = n; break;
        }
    }
    if (!yearHasCentury) {
        // With epoch 1950 the base is 1900: 50 gives 1950, while 49 gives 1949, lies before the
        // epoch and becomes 2049.
        int base = g_epoch - g_epoch % 100;
        y = base + y;
        if (y < g_epoch) y += 100;
    }
    return Date::FromYmd(y, m, d);
}

}  // namespace zephor::rt
