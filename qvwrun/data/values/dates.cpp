/*
 * Converts between day numbers, calendar parts, clock times and texts, and supplies the markers
 * for null, infinite and invalid values. Both calendar directions count years from March, so
 * January and February belong to the year before. Turning parts into a day number first validates
 * them and rebases their year in place, so callers that need the calendar year afterwards must
 * keep a copy. The parsing and validating functions return 0 for success and 1 for failure.
 */
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/language.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace qvvalues {
namespace {

// Month lengths from March to February: the leap day falls at the very end of the year.
constexpr int kMarchMonths[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28};
// Days before each month, the running sum of the table above: September, index 6, starts after 184
// days. The two tables must agree.
constexpr int kMonthsBefore[12] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};

constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kMonthAbbrevs[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

QvDateParts DayNumberToDate(int32_t d) {
  QvDateParts parts;
  // Peels off whole cycles: 146097 days in 400 years, 36524 in a century, 1461 in four years. What
  // is left in r counts days within the last four years.
  int32_t q400 = d / 146097, r = d % 146097;
  int32_t q100 = r / 36524;
  r %= 36524;
  int32_t q4 = r / 1461;
  r %= 1461;
  int32_t y = 400 * q400 + 100 * q100 + 4 * q4 + r / 365;
  int32_t dayOfYear = r % 365 + 1;
  int month;
  int day;
  // A leap day overruns its cycle, so the divisions put it in the following year. Day 1460 gives r
  // = 1460 and y = 4, which must become 29 February 1604; day 146096 gives q100 = 4 and r = 0,
  // which is 29 February 2000.
  if (r == 1460 || (r == 0 && q100 == 4)) {
    y -= 1;
    month = 2;
    day = 29;
    parts.year = 1600 + y + 1;
  } else {
    int i = 0;
    while (i < 11 && dayOfYear > kMarchMonths[i]) {
      dayOfYear -= kMarchMonths[i];
      ++i;
    }
    day = dayOfYear;
    // Indexes 10 and 11 are January and February of the next calendar year: day 306 leaves i = 10
    // and day 1, so it is 1 January 1601.
    parts.year = 1600 + y + (i > 9 ? 1 : 0);
    month = (i + 3) % 12;
    if (month == 0) month = 12;
  }
  parts.month = static_cast<uint8_t>(month);
  parts.day = static_cast<uint8_t>(day);
  // The 3 makes day 0 a Wednesday with Sunday as 0.
  parts.weekday = static_cast<uint8_t>(((d % 7) + 3) % 7);
  return parts;
}

// Rebases the year to years since 1600 on success: 2024 becomes 424, and a two-digit 24 becomes
// 324, meaning 1924. Wildcard parts pass. Call it once per set of parts, since a second call would
// refuse 424 as a year between 100 and 1599.
int ValidateDateParts(QvDateParts& parts) {
  if (parts.day == 0 || (parts.day >= 32 && parts.day <= 253)) return 1;
  if (parts.month == 0 || (parts.month >= 13 && parts.month <= 253)) return 1;
  int32_t year = parts.year;
  if ((year >= 100 && year <= 1599) || year > 2400 || (year == 1600 && parts.month < 3)) return 1;
  if (year >= 100) parts.year = year - 1600;
  else if (year >= 0) parts.year = year + 300;
  return 0;
}

int DateToDayNumber(QvDateParts& parts, int32_t& day) {
  if (ValidateDateParts(parts) != 0) return 1;
  // Wildcards pass validation but name no single day, so they are refused here.
  if (parts.month > 12 || parts.day > 31 || parts.year < 0) return 1;
  int i = (parts.month + 9) % 12;
  int32_t y = parts.year - (parts.month < 3 ? 1 : 0);
  if (y < 0) return 1;
  int length = kMarchMonths[i];
  if (i == 11) {
    // This February lies in calendar year y + 1, hence the remainders 3, 99 and 399: y = 99 is
    // 1700 with 28 days, y = 399 is 2000 with 29.
    bool leap = (y % 4 == 3) && !(y % 100 == 99 && y % 400 != 399);
    if (leap) length = 29;
  }
  if (parts.day > length) return 1;
  int32_t m = y % 400;
  // Each full 400 years adds 97 leap days, the rest m / 4 - m / 100. For 1 March 2000, y = 400
  // gives 146000 + 97 = 146097.
  day = (parts.day - 1) + kMonthsBefore[i] + 365 * y + 97 * (y / 400) + m / 4 - m / 100;
  return 0;
}

int32_t DayNumberOf(int year, int month, int day) {
  // The ranges are checked before the casts to a byte, where a month of 257 would turn into 1.
  if (year < 1600 || month < 1 || month > 12 || day < 1 || day > 31) return INVALID_DATE;
  QvDateParts parts{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day), 0};
  int32_t result = 0;
  return DateToDayNumber(parts, result) == 0 ? result : INVALID_DATE;
}

int MonthLength(int month, int year) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[month - 1];
}

// Counts completed months, so 31 January to 28 February is 0.
QvDateSpan DateDifference(int32_t from, int32_t to) {
  QvDateParts f = DayNumberToDate(from);
  QvDateParts t = DayNumberToDate(to);
  int32_t total = 12 * (t.year - f.year) + (t.month - f.month);
  if (t.day < f.day) total -= 1;
  // Rounds down, not toward zero, to keep the months within 0 to 11: a total of -1 becomes -1
  // years and 11 months.
  int32_t years = total >= 0 ? total / 12 : -((-total + 11) / 12);
  QvDateSpan span;
  span.years = years;
  span.months = static_cast<uint8_t>(total - 12 * years);
  return span;
}

QvTimeParts SplitTimeOfDay(double t) {
  QvTimeParts parts;
  // Times come from files too: anything that is not a time of day (or a sum of a few days) splits
  // as midnight rather than overflowing the integer parts.
  if (!(t >= 0 && t < 1e15)) return parts;
  double frac = std::fmod(t, 1000000.0);
  parts.microsecond = static_cast<uint32_t>(frac);
  // The factor is slightly above one millionth so that a rounding error just below a whole second
  // is not cut down to the second before.
  auto s = static_cast<int64_t>((t - frac) * 1.00000001e-6);
  parts.second = static_cast<uint8_t>(s % 60);
  parts.minute = static_cast<uint8_t>((s / 60) % 60);
  parts.hour = static_cast<uint8_t>(s / 3600);
  return parts;
}

// With mode 1, 3725 seconds split into 1 hour, 2 minutes and 5 seconds; any other mode gives 62
// minutes and 5 seconds and leaves out.hours as it was.
void SplitTimeValue(double x, int mode, QvDuration& out) {
  if (!(x >= 0 && x < 1e11)) x = 0;  // beyond 32-bit hours and minutes
  out.seconds = static_cast<int32_t>(std::fmod(x, 60.0));
  auto minutes = static_cast<int64_t>(x * 1.00000001 / 60.0);
  if (mode == 1) {
    out.hours = static_cast<int32_t>(minutes / 60);
    out.minutes = static_cast<int32_t>(minutes % 60);
  } else {
    out.minutes = static_cast<int32_t>(minutes);
  }
}

QvClockReading ReadClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

QvDateParts TodayDate() {
  QvClockReading now = ReadClock();
  return {now.year, static_cast<uint8_t>(now.month), static_cast<uint8_t>(now.day), 0};
}

void CurrentTime(uint8_t& hour, uint8_t& minute, uint8_t& second) {
  // A single reading serves all three parts, so they cannot straddle a change of minute or hour.
  QvClockReading now = ReadClock();
  hour = static_cast<uint8_t>(now.hour);
  minute = static_cast<uint8_t>(now.minute);
  second = static_cast<uint8_t>(now.second);
}

int32_t TodayDayNumber() {
  QvDateParts today = TodayDate();
  int32_t day = 0;
  return DateToDayNumber(today, day) == 0 ? day : INVALID_DATE;
}

namespace {

// A name of the numbered texts: the language library's while one is in use (its texts stay
// where they are for the process), else the program's own.
const char* NamedText(int id, const char* own) {
  // The pointer can serve as a C string because the view covers a whole stored std::string.
  const auto language = LanguageText(id);
  return language ? language->data() : own;
}

}  // namespace

const char* DayName(int weekday) {
  return weekday >= 0 && weekday < 7 ? NamedText(1200 + weekday, kDayNames[weekday]) : "";
}
const char* MonthName(int month) {
  return month >= 1 && month <= 12 ? NamedText(1207 + month, kMonthNames[month - 1]) : "";
}
const char* MonthAbbreviation(int month) {
  return month >= 1 && month <= 12 ? NamedText(1220 + month, kMonthAbbrevs[month - 1]) : "";
}

// Accepts one number or one wildcard with blanks around it; "1 2" fails because the blank closes
// the number. "*" yields -2 and "@" yields -1. On failure value is left untouched.
int ParseDateComponent(const char* text, int length, int32_t& value, bool allowWildcards) {
  enum { Empty, Digits, Wildcard, Closed } state = Empty;
  int32_t result = 0;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    char c = text[i];
    if (c == ' ') {
      if (state == Digits || state == Wildcard) {
        state = Closed;
      }
      continue;
    }
    if (c == '*' || c == '@') {
      if (!allowWildcards || state != Empty) return 1;
      result = c == '*' ? -2 : -1;
      state = Wildcard;
      continue;
    }
    if (c >= '0' && c <= '9') {
      if (state == Wildcard || state == Closed) return 1;
      if (result > 99999999) return 1;  // far beyond any date part; keeps the value in range
      result = result * 10 + (c - '0');
      state = Digits;
      continue;
    }
    return 1;
  }
  if (state == Empty) return 1;
  value = result;
  return 0;
}

int ParseDateMMDDYYYY(const char* text, int32_t& day) {
  // Components stop at a NUL, so a short text is read from a zero-filled copy.
  char copy[9] = {};
  std::size_t n = strnlen(text, 8);
  std::memcpy(copy, text, n);
  bool blank = true;
  for (std::size_t i = 0; i < n; ++i)
    if (copy[i] != ' ') blank = false;
  // An empty or all-blank text is a success with the blank date, not an error.
  if (blank) {
    day = BLANK_DATE;
    return 0;
  }
  int32_t month = 0, dd = 0, year = 0;
  if (ParseDateComponent(copy, 2, month, false) || ParseDateComponent(copy + 2, 2, dd, false) ||
      ParseDateComponent(copy + 4, 4, year, false))
    return 1;
  if (month > 255 || dd > 255) return 1;
  QvDateParts parts{year, static_cast<uint8_t>(month), static_cast<uint8_t>(dd), 0};
  return DateToDayNumber(parts, day);
}

std::string DateKeyText(int32_t day) {
  if (!IsValidDayNumber(day)) return std::string(8, ' ');
  QvDateParts p = DayNumberToDate(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.year, p.month, p.day);
  return buf;
}

double DateTimeToJulian(const QvDateTime& value) {
  return value.day + static_cast<double>(DAY_ZERO_JULIAN) + value.time / MICROS_PER_DAY;
}

QvDateTime JulianToDateTime(double julian) {
  QvDateTime v;
  // Midnight falls on a whole number in this count, so 2305508.25 is day 0 at 06:00.
  double d = std::floor(julian - DAY_ZERO_JULIAN);
  // The range test comes before the cast, which is undefined for a double outside int32; a NaN
  // fails it too.
  v.day = (d >= -2147483647.0 && d <= 2147483646.0) ? static_cast<int32_t>(d) : INVALID_DATE;
  v.time = (julian - std::floor(julian)) * MICROS_PER_DAY;
  return v;
}

int IsNullNumber(double x) {
  // An unordered comparison (a NaN) counts as null too.
  return !(x < NULL_NUMBER || x > NULL_NUMBER) ? 1 : 0;
}

double InfinityValue() { return std::numeric_limits<double>::infinity(); }

// Matches positive infinity only.
int IsInfinity(double x) { return BitsOf(x) == 0x7FF0000000000000ull ? 1 : 0; }

QvDateTime DateAsDateTime(int32_t day) {
  if (day == BLANK_DATE) return {};
  return {day, 0.0};
}

// Day 0 serves as the common day, so converted times order by their time alone.
QvDateTime TimeAsDateTime(double time) {
  if (IsNullNumber(time)) return {};
  return {0, time};
}

QvDateTime InvalidDateTime() { return {INVALID_DATE, InfinityValue()}; }

}  // namespace qvvalues
