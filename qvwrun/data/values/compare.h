// The one comparison of two values of a field type, used by the expression operators, INRANGE,
// INLIST and the selection rules.
#pragma once

#include <cstdint>

#include "qvwrun/data/values/dates.h"

namespace qvvalues {

// Kind bits of a field's type-and-role word (mask 0x32304).
enum QvFieldType : uint32_t {
  FT_CHARACTER = 0x0,
  FT_NUMERIC = 0x4,
  FT_LOGICAL = 0x100,
  FT_DATE = 0x200,
  FT_MEMO = 0x2000,
  FT_DATETIME = 0x10000,
  FT_TIME = 0x20000,
  FT_KIND_MASK = 0x32304,
};

// A date with wildcards: bit 31 set, year code in bits 16-30, month in 8-15, day in 0-7.
struct QvPartialDate {
  static constexpr uint32_t kAnyYear = 0x7FFE;
  static constexpr uint32_t kCurrentYear = 0x7FFF;
  static constexpr uint32_t kAnyPart = 254;
  static constexpr uint32_t kCurrentPart = 255;

  static bool IsPartial(int32_t value) { return static_cast<uint32_t>(value) >= 0x800001FEu; }
  static int32_t Make(uint32_t yearCode, uint32_t month, uint32_t day) {
    return static_cast<int32_t>(0x80000000u | ((yearCode & 0x7FFF) << 16) | ((month & 0xFF) << 8) | (day & 0xFF));
  }
  static uint32_t YearCode(int32_t v) { return (static_cast<uint32_t>(v) >> 16) & 0x7FFF; }
  static uint32_t Month(int32_t v) { return (static_cast<uint32_t>(v) >> 8) & 0xFF; }
  static uint32_t Day(int32_t v) { return static_cast<uint32_t>(v) & 0xFF; }
};

// Numbers compare equal when their bit patterns lie closer than this many units in the last place.
inline constexpr int64_t NUMERIC_TOLERANCE = 3;

int CompareNumbers(double a, double b);
// A day number against a day number, BLANK_DATE, or (as the second value) a partial date.
int CompareDates(int32_t a, int32_t b);
int CompareDateTimes(const QvDateTime& a, const QvDateTime& b);
int CompareTimes(double a, double b);
// Texts after space substitutes turn into blanks and trailing blanks go, under the collation.
int CompareTexts(const char* a, const char* b);

// Values as they lie in value buffers: numeric and time doubles, logical a byte (of two), date an
// int32, date-time a QvDateTime, character and memo NUL-terminated text.
int CompareValues(const void* a, const void* b, uint32_t type);

}  // namespace qvvalues
