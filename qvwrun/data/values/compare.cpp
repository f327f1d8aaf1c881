/*
 * Orders two values of one field type as -1, 0 or 1. CompareValues reads both out of their raw
 * buffers by kind and hands them to the comparison for that kind; date-times go through the date
 * comparison first and the number comparison second. Blank dates, date-times and times sort before
 * filled ones, while a null number counts as zero.
 */
#include "qvwrun/data/values/compare.h"

#include <cstring>
#include <string>

#include "qvwrun/data/values/text.h"

namespace qvvalues {
namespace {

int Sign(double d) { return (d > 0) - (d < 0); }

int64_t BitsOf(double x) {
  int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// A wildcard part is skipped, so a pattern of any year, month 5, any day tests the month alone.
// Current parts are filled from today's date first; year codes below 1600 count from 1600, so 424
// means 2024.
int ComparePartial(int32_t dayValue, int32_t pattern) {
  QvDateParts date = DayNumberToDate(dayValue);
  QvDateParts today = TodayDate();
  uint32_t yearCode = QvPartialDate::YearCode(pattern);
  uint32_t month = QvPartialDate::Month(pattern);
  uint32_t day = QvPartialDate::Day(pattern);
  if (yearCode == QvPartialDate::kCurrentYear) yearCode = static_cast<uint32_t>(today.year);
  if (month == QvPartialDate::kCurrentPart) month = today.month;
  if (day == QvPartialDate::kCurrentPart) day = today.day;
  if (yearCode != QvPartialDate::kAnyYear) {
    int year = static_cast<int>(yearCode);
    if (year < 1600) year += 1600;
    if (date.year != year) return date.year < year ? -1 : 1;
  }
  if (month != QvPartialDate::kAnyPart && date.month != month) return date.month < month ? -1 : 1;
  if (day != QvPartialDate::kAnyPart && date.day != day) return date.day < day ? -1 : 1;
  return 0;
}

}  // namespace

int CompareNumbers(double a, double b) {
  if (IsNullNumber(a)) a = 0.0;
  if (IsNullNumber(b)) b = 0.0;
  double diff = a - b;
  if (diff == 0.0) return 0;
  int64_t ba = BitsOf(a), bb = BitsOf(b);
  // Only same-signed values can be neighbours in the last place.
  if ((ba < 0) == (bb < 0)) {
    // Same signs keep this subtraction from overflowing. Values one or two units apart are equal,
    // three apart are not; two equal infinities, whose difference is a NaN, also end here with
    // distance 0.
    int64_t ulps = ba > bb ? ba - bb : bb - ba;
    if (ulps < NUMERIC_TOLERANCE) return 0;
  }
  return Sign(diff);
}

int CompareDates(int32_t a, int32_t b) {
  if (a == BLANK_DATE || b == BLANK_DATE) {
    if (a == b) return 0;
    return a == BLANK_DATE ? -1 : 1;
  }
  // Only b is tried as a pattern, and only against a real day number; other pairs compare as plain
  // integers, which puts INVALID_DATE last.
  if (QvPartialDate::IsPartial(b) && IsValidDayNumber(a)) return ComparePartial(a, b);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareDateTimes(const QvDateTime& a, const QvDateTime& b) {
  bool blankA = IsBlankDateTime(a), blankB = IsBlankDateTime(b);
  if (blankA || blankB) {
    if (blankA && blankB) return 0;
    return blankA ? -1 : 1;
  }
  int days = CompareDates(a.day, b.day);
  if (days != 0) return days;
  return CompareNumbers(a.time, b.time);
}

// Unlike in CompareNumbers, a null stays distinct from zero here: it sorts before midnight.
int CompareTimes(double a, double b) {
  bool nullA = IsNullNumber(a), nullB = IsNullNumber(b);
  if (nullA || nullB) {
    if (nullA && nullB) return 0;
    return nullA ? -1 : 1;
  }
  return CompareNumbers(a, b);
}

int CompareTexts(const char* a, const char* b) {
  const std::string x = RestoreBlanks(a), y = RestoreBlanks(b);
  const QvCollationSettings& c = Collation();
  int r =
      CompareTable().CompareText(x.c_str(), y.c_str(), c.comparisonsIdentical ? 1 : 0, c.compareCaseCombined ? 1 : 0);
  return (r > 0) - (r < 0);
}

int CompareValues(const void* a, const void* b, uint32_t type) {
  // The mask drops the role bits; character and memo both reach the default branch.
  switch (type & FT_KIND_MASK) {
    case FT_NUMERIC: {
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      return CompareNumbers(x, y);
    }
    case FT_LOGICAL: {
      int d = static_cast<int>(*static_cast<const unsigned char*>(a)) -
              static_cast<int>(*static_cast<const unsigned char*>(b));
      return (d > 0) - (d < 0);
    }
    case FT_DATE: {
      int32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return CompareDates(x, y);
    }
    case FT_DATETIME: {
      return CompareDateTimes(ReadDateTime(a), ReadDateTime(b));
    }
    case FT_TIME: {
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      return CompareTimes(x, y);
    }
    default: return CompareTexts(static_cast<const char*>(a), static_cast<const char*>(b));
  }
}

}  // namespace qvvalues
