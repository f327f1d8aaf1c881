// Dates, times and the numeric markers of the report runtime.
//
// A date is a day number counted from 1 March 1600 (day 0, a Wednesday) in the proleptic
// Gregorian calendar; starting the year in March puts the leap day at the end of the year, which
// keeps the calendar arithmetic to one table of month lengths. A time of day is a double holding
// microseconds since midnight. Everything here is integer arithmetic: no date passes through the
// C library's calendar functions except the reading of today's date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qvvalues {

inline constexpr int32_t BLANK_DATE = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t INVALID_DATE = 0x7FFFFFFF;
inline constexpr int32_t DAY_ZERO_JULIAN = 2305508;
inline constexpr int32_t LAST_DAY_NUMBER = 292499;  // 31 December 2400

inline constexpr double MICROS_PER_SECOND = 1000000.0;
inline constexpr double MICROS_PER_MINUTE = 60000000.0;
inline constexpr double MICROS_PER_HOUR = 3600000000.0;
inline constexpr double MICROS_PER_DAY = 86400000000.0;

// The absent number: the most negative finite double (bytes FF EF FF FF FF FF FF FF).
inline constexpr double NULL_NUMBER = -1.7976931348623157e308;
// The highest key value, kept beside the null marker.
inline constexpr double HIGHEST_NUMBER = 1.7976931348623157e308;

inline bool IsValidDayNumber(int32_t day) { return day >= 0 && day <= LAST_DAY_NUMBER; }

struct QvDateParts {
  int32_t year = 0;     // calendar year; years since 1600 once rebased; negative: wildcard
  uint8_t month = 0;    // 1..12, 254 any, 255 current
  uint8_t day = 0;      // 1..31, 254 any, 255 current
  uint8_t weekday = 0;  // 0 = Sunday; filled by DayNumberToDate only
};

struct QvTimeParts {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t microsecond = 0;
};

// In value buffers a datetime takes 12 bytes: the day number, then the time of day (unaligned);
// ReadDateTime and WriteDateTime convert between the two.
struct QvDateTime {
  int32_t day = BLANK_DATE;
  double time = NULL_NUMBER;
};
inline constexpr std::size_t DATETIME_VALUE_BYTES = 12;
inline QvDateTime ReadDateTime(const void* bytes) {
  QvDateTime v;
  std::memcpy(&v.day, bytes, 4);
  std::memcpy(&v.time, static_cast<const unsigned char*>(bytes) + 4, 8);
  return v;
}
inline void WriteDateTime(void* bytes, const QvDateTime& v) {
  std::memcpy(bytes, &v.day, 4);
  std::memcpy(static_cast<unsigned char*>(bytes) + 4, &v.time, 8);
}

struct QvDuration {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
};

struct QvDateSpan {
  int32_t years = 0;
  uint8_t months = 0;
};

// Calendar.
QvDateParts DayNumberToDate(int32_t day);
int DateToDayNumber(QvDateParts& parts, int32_t& day);
int ValidateDateParts(QvDateParts& parts);
int MonthLength(int month, int year);
QvDateSpan DateDifference(int32_t from, int32_t to);
bool IsLeapYear(int year);
// Day number of a calendar date, or INVALID_DATE; a convenience over DateToDayNumber that does
// not treat two-digit years specially (years 0..99 are rejected here).
int32_t DayNumberOf(int year, int month, int day);

// Times.
QvTimeParts SplitTimeOfDay(double micros);
void SplitTimeValue(double seconds, int mode, QvDuration& out);

// Clock: the local wall clock.
struct QvClockReading {
  int year = 1600, month = 3, day = 1;
  int hour = 0, minute = 0, second = 0;
};
QvClockReading ReadClock();
QvDateParts TodayDate();
void CurrentTime(uint8_t& hour, uint8_t& minute, uint8_t& second);
int32_t TodayDayNumber();

// Names of weekdays (0 = Sunday) and months (1..12); empty for numbers out of range.
const char* DayName(int weekday);
const char* MonthName(int month);
const char* MonthAbbreviation(int month);

// Date texts.
int ParseDateComponent(const char* text, int length, int32_t& value, bool allowWildcards);
int ParseDateMMDDYYYY(const char* text, int32_t& day);
// "YYYYMMDD" of a valid day number; eight blanks for a blank or invalid date.
std::string DateKeyText(int32_t day);
double DateTimeToJulian(const QvDateTime& value);
QvDateTime JulianToDateTime(double julian);

// Numeric markers.
int IsNullNumber(double x);
double InfinityValue();
int IsInfinity(double x);

// The kind conversions every reader of values applies.
QvDateTime DateAsDateTime(int32_t day);
QvDateTime TimeAsDateTime(double time);
inline bool IsBlankDateTime(const QvDateTime& v) { return v.day == BLANK_DATE && IsNullNumber(v.time); }
QvDateTime InvalidDateTime();

}  // namespace qvvalues
