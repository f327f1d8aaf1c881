/*
 * Checks the conversions between day numbers, calendar dates, clock times and their texts. Day
 * numbers count from 1 March 1600, and the standard library's calendar serves as an independent
 * reference for them. The status-returning calls give 0 for success and put their result in an
 * argument. The other cases pin down blank and null markers, wildcards and the local clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "qvwrun/data/values/dates.h"

using namespace qvvalues;
namespace chr = std::chrono;

namespace {

// Starting the count on 1 March puts a leap day at the end of its counting year, so it never
// shifts the months before it.
const chr::sys_days kDayZero = chr::sys_days{chr::year{1600} / chr::March / 1};

TEST(Calendar, EveryDayAgreesWithTheStandardCalendar) {
  for (int32_t d = 0; d <= LAST_DAY_NUMBER; ++d) {
    chr::year_month_day ymd{kDayZero + chr::days{d}};
    QvDateParts p = DayNumberToDate(d);
    ASSERT_EQ(p.year, static_cast<int>(ymd.year())) << d;
    ASSERT_EQ(p.month, static_cast<unsigned>(ymd.month())) << d;
    ASSERT_EQ(p.day, static_cast<unsigned>(ymd.day())) << d;
    ASSERT_EQ(p.weekday, chr::weekday{kDayZero + chr::days{d}}.c_encoding()) << d;
    // The weekday is left at 0 on the way back, as the day number must follow from year, month and
    // day alone.
    QvDateParts back{p.year, p.month, p.day, 0};
    int32_t day = -1;
    ASSERT_EQ(DateToDayNumber(back, day), 0) << d;
    ASSERT_EQ(day, d);
  }
}

TEST(Calendar, LandmarkDays) {
  QvDateParts p = DayNumberToDate(0);
  EXPECT_EQ(p.weekday, 3);  // Wednesday
  // 400 Gregorian years hold 146097 days, so number 146096 is the last day of the first such
  // cycle, the leap day of 2000.
  p = DayNumberToDate(146096);
  EXPECT_EQ(p.year, 2000);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  // Four years of 365 days make 1460, which lands on the first leap day after day 0.
  p = DayNumberToDate(1460);
  EXPECT_EQ(p.year, 1604);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  p = DayNumberToDate(292499);
  EXPECT_EQ(p.year, 2400);
  EXPECT_EQ(p.month, 12);
  EXPECT_EQ(p.day, 31);
}

TEST(Calendar, RejectedAndAcceptedParts) {
  // The edges matter most here: 29 February 1600 is a real date but lies one day before day 0,
  // 1900 and 2100 are not leap years, and year 100 is refused where 99 would be read as 1999.
  struct Case {
    int year, month, day;
    bool ok;
  } cases[] = {{1600, 2, 29, false}, {2401, 1, 1, false},  {1599, 12, 31, false}, {1900, 2, 29, false},
               {2100, 2, 29, false}, {2000, 2, 29, true},  {2400, 2, 29, true},   {100, 1, 1, false},
               {1999, 4, 31, false}, {1999, 0, 1, false},  {1999, 13, 1, false},  {1999, 1, 0, false},
               {1600, 3, 1, true},   {1999, 254, 1, false}};
  for (const Case& c : cases) {
    QvDateParts p{c.year, static_cast<uint8_t>(c.month), static_cast<uint8_t>(c.day), 0};
    int32_t day = 0;
    EXPECT_EQ(DateToDayNumber(p, day) == 0, c.ok) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Calendar, TwoDigitYearsAreThe1900s) {
  QvDateParts p{99, 12, 31, 0};
  int32_t day = 0;
  ASSERT_EQ(DateToDayNumber(p, day), 0);
  EXPECT_EQ(day, DayNumberOf(1999, 12, 31));
  p = {0, 1, 1, 0};
  ASSERT_EQ(DateToDayNumber(p, day), 0);
  EXPECT_EQ(day, DayNumberOf(1900, 1, 1));
}

TEST(Calendar, WildcardsPassValidationButNotConversion) {
  // Validation lets the wildcard year -2 through unchanged instead of moving it into the 1900s;
  // turning wildcard parts into a day number fails with 1.
  QvDateParts p{-2, 254, 25, 0};
  EXPECT_EQ(ValidateDateParts(p), 0);
  EXPECT_EQ(p.year, -2);
  QvDateParts q{-1, 3, 255, 0};
  int32_t day = 0;
  EXPECT_EQ(DateToDayNumber(q, day), 1);
}

TEST(Calendar, MonthLengths) {
  EXPECT_EQ(MonthLength(2, 1900), 28);
  EXPECT_EQ(MonthLength(2, 2000), 29);
  EXPECT_EQ(MonthLength(2, 2024), 29);
  EXPECT_EQ(MonthLength(4, 2024), 30);
  EXPECT_EQ(MonthLength(12, 2024), 31);
}

TEST(Calendar, DateDifference) {
  struct Case {
    int32_t from, to;
    // Months run from 0 to 11 even when the span is negative, and the years carry the sign. From
    // 15 March back to 15 January 2000 is -1 year plus 10 months, which is -2 months.
    int years, months;
  } cases[] = {
      {DayNumberOf(1999, 1, 31), DayNumberOf(1999, 3, 1), 0, 1},
      {DayNumberOf(1999, 3, 15), DayNumberOf(2000, 3, 15), 1, 0},
      {DayNumberOf(1999, 3, 16), DayNumberOf(2000, 3, 15), 0, 11},
      {DayNumberOf(2000, 3, 15), DayNumberOf(1999, 3, 15), -1, 0},
      {DayNumberOf(2000, 3, 15), DayNumberOf(2000, 1, 15), -1, 10},
  };
  for (const Case& c : cases) {
    QvDateSpan s = DateDifference(c.from, c.to);
    EXPECT_EQ(s.years, c.years);
    EXPECT_EQ(s.months, c.months);
  }
}

TEST(Times, SplitTimeOfDay) {
  // The time of day is in microseconds since midnight, so 3600000000 is one o'clock and
  // 86399999999 the last microsecond of the day.
  QvTimeParts t = SplitTimeOfDay(3600000000.0);
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.microsecond, 0u);
  t = SplitTimeOfDay(86399999999.0);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.microsecond, 999999u);
}

TEST(Times, SplitTimeValue) {
  QvDuration d;
  // The second argument picks the largest unit. With 1, 3725 seconds split into 1 h 2 min 5 s;
  // with 2, the minutes take it all, 62 * 60 + 5, and the hours are not written.
  SplitTimeValue(3725, 1, d);
  EXPECT_EQ(d.hours, 1);
  EXPECT_EQ(d.minutes, 2);
  EXPECT_EQ(d.seconds, 5);
  QvDuration e{77, 0, 0};
  SplitTimeValue(3725, 2, e);
  EXPECT_EQ(e.hours, 77);  // untouched
  EXPECT_EQ(e.minutes, 62);
  EXPECT_EQ(e.seconds, 5);
}

TEST(DateTexts, ParseComponent) {
  int32_t v = 0;
  // Blanks around the digits are skipped but not between them. The last argument allows the
  // wildcards, '*' giving -2 and '@' giving -1, and each must stand alone in its field.
  EXPECT_EQ(ParseDateComponent(" 7", 2, v, false), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(ParseDateComponent("*", 2, v, true), 0);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(ParseDateComponent("@ ", 2, v, true), 0);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(ParseDateComponent("*", 2, v, false), 1);
  EXPECT_EQ(ParseDateComponent("**", 2, v, true), 1);
  EXPECT_EQ(ParseDateComponent("*1", 2, v, true), 1);
  EXPECT_EQ(ParseDateComponent("1 2", 3, v, false), 1);
  EXPECT_EQ(ParseDateComponent("  ", 2, v, false), 1);
  EXPECT_EQ(ParseDateComponent("1a", 2, v, false), 1);
}

TEST(DateTexts, ParseMMDDYYYY) {
  int32_t day = 0;
  // Eight blanks are a valid blank date, not an error, while an impossible date such as 29
  // February 1999 returns 1.
  EXPECT_EQ(ParseDateMMDDYYYY("        ", day), 0);
  EXPECT_EQ(day, BLANK_DATE);
  EXPECT_EQ(ParseDateMMDDYYYY("12311999", day), 0);
  EXPECT_EQ(day, 146036);
  EXPECT_EQ(ParseDateMMDDYYYY("02291999", day), 1);
  EXPECT_EQ(ParseDateMMDDYYYY(" 1 21999", day), 0);
  EXPECT_EQ(day, DayNumberOf(1999, 1, 2));
}

TEST(DateTexts, JulianConversions) {
  // This count changes at midnight, so the fraction .5 is noon, 43200000000 microseconds into day
  // 0.
  QvDateTime v = JulianToDateTime(2305508.5);
  EXPECT_EQ(v.day, 0);
  EXPECT_DOUBLE_EQ(v.time, 43200000000.0);
  EXPECT_DOUBLE_EQ(DateTimeToJulian(v), 2305508.5);
  EXPECT_EQ(DateKeyText(BLANK_DATE), "        ");
}

TEST(Markers, NullAndInfinity) {
  EXPECT_EQ(IsNullNumber(0.0), 0);
  double n = NULL_NUMBER;
  EXPECT_EQ(IsNullNumber(n), 1);
  EXPECT_EQ(IsNullNumber(std::nan("")), 1);
  unsigned char bytes[8];
  std::memcpy(bytes, &n, 8);
  // The top bytes FF EF make a huge negative but finite double, so a NaN test alone would miss the
  // null marker; IsNullNumber accepts both.
  EXPECT_EQ(bytes[7], 0xFF);
  EXPECT_EQ(bytes[6], 0xEF);
  EXPECT_EQ(IsInfinity(InfinityValue()), 1);
  EXPECT_EQ(IsInfinity(-InfinityValue()), 0);
  EXPECT_TRUE(IsBlankDateTime(DateAsDateTime(BLANK_DATE)));
  EXPECT_TRUE(IsBlankDateTime(TimeAsDateTime(NULL_NUMBER)));
  EXPECT_EQ(DateAsDateTime(5).time, 0.0);
}

TEST(Calendar, DateDifferenceAgreesWithTheStandardCalendar) {
  // Whole months between two dates, counted with the standard calendar: the later date's day
  // must reach the earlier date's day for the last month to count.
  for (int32_t from = 100000; from < 100000 + 800; from += 13) {
    for (int32_t to = from; to < from + 900; to += 29) {
      chr::year_month_day f{kDayZero + chr::days{from}}, t{kDayZero + chr::days{to}};
      // Only the total of months is compared, so this loop does not check how DateDifference
      // splits it into years and months.
      int months = (static_cast<int>(t.year()) - static_cast<int>(f.year())) * 12 +
                   static_cast<int>(static_cast<unsigned>(t.month())) -
                   static_cast<int>(static_cast<unsigned>(f.month()));
      if (static_cast<unsigned>(t.day()) < static_cast<unsigned>(f.day())) --months;
      QvDateSpan s = DateDifference(from, to);
      ASSERT_EQ(s.years * 12 + s.months, months) << from << " " << to;
    }
  }
}

// Today and the time of day are the C library's local time.
TEST(Clock, TodayAndTimeAreTheLocalClock) {
  // The clock is read before and after the calls, so the time they return can be bounded by the
  // two readings, with one second to spare.
  const std::time_t before = std::time(nullptr);
  const int32_t today = TodayDayNumber();
  uint8_t h, m, s;
  CurrentTime(h, m, s);
  const std::time_t after = std::time(nullptr);
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(today, DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  const int read = h * 3600 + m * 60 + s, first = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_LE(read - first, static_cast<int>(after - before) + 1);
  EXPECT_GE(read - first, 0);
}

TEST(Names, DaysAndMonths) {
  EXPECT_STREQ(DayName(0), "Sunday");
  EXPECT_STREQ(DayName(6), "Saturday");
  EXPECT_STREQ(MonthName(12), "December");
  EXPECT_STREQ(MonthAbbreviation(5), "May");
  EXPECT_STREQ(MonthName(13), "");
}

}  // namespace
