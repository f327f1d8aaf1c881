/*
 * Checks the ties and the order that three-way comparison gives, both through the typed functions
 * and through CompareValues, which picks its rule by field type. Blank values and date patterns
 * have cases of their own. The text cases switch the shared Collation() setting and leave it at
 * true for whatever runs next.
 */
#include <gtest/gtest.h>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"

using namespace qvvalues;

namespace {

TEST(CompareNumbers, ToleranceOfThreeUnits) {
  // 0.1 + 0.2 lands one floating-point unit above 0.3 and so ties; 0.30000000000001 is over a
  // hundred units away.
  EXPECT_EQ(CompareNumbers(0.3, 0.1 + 0.2), 0);
  EXPECT_NE(CompareNumbers(0.3, 0.30000000000001), 0);
  EXPECT_EQ(CompareNumbers(1.0, 2.0), -1);
  // A null number ties with zero here, whereas CompareTimes sorts it before 0.0.
  EXPECT_EQ(CompareNumbers(NULL_NUMBER, 0.0), 0);
  EXPECT_EQ(CompareNumbers(-1.0, 1.0), -1);
}

TEST(CompareDates, BlankAndPartial) {
  int32_t d = DayNumberOf(2000, 1, 1);
  EXPECT_EQ(CompareDates(BLANK_DATE, 0), -1);
  EXPECT_EQ(CompareDates(BLANK_DATE, BLANK_DATE), 0);
  EXPECT_EQ(CompareDates(d, BLANK_DATE), 1);
  const QvDateParts today = TodayDate();
  // Month 254 matches any month, so January 25 and December 25 both tie with this pattern; 255
  // matches the current month or day.
  int32_t pattern = QvPartialDate::Make(QvPartialDate::kCurrentYear, 254, 25);
  EXPECT_EQ(CompareDates(DayNumberOf(today.year, 1, 25), pattern), 0);
  EXPECT_EQ(CompareDates(DayNumberOf(today.year, 12, 25), pattern), 0);
  EXPECT_NE(CompareDates(DayNumberOf(today.year - 1, 1, 25), pattern), 0);
  EXPECT_NE(CompareDates(DayNumberOf(today.year, 1, 24), pattern), 0);
  EXPECT_EQ(CompareDates(d, QvPartialDate::Make(QvPartialDate::kAnyYear, 254, 254)), 0);
  // A year code below 1600 is years since 1600.
  EXPECT_EQ(CompareDates(d, QvPartialDate::Make(400, 1, 254)), 0);
  EXPECT_EQ(CompareDates(DayNumberOf(today.year, today.month, today.day),
                         QvPartialDate::Make(QvPartialDate::kCurrentYear, 255, 255)),
            0);
}

TEST(CompareValues, TimesAndDateTimes) {
  EXPECT_EQ(CompareTimes(NULL_NUMBER, 0.0), -1);
  EXPECT_EQ(CompareTimes(NULL_NUMBER, NULL_NUMBER), 0);
  uint8_t a[DATETIME_VALUE_BYTES], b[DATETIME_VALUE_BYTES], blank[DATETIME_VALUE_BYTES];
  WriteDateTime(a, {100, 5.0});
  WriteDateTime(b, {100, 6.0});
  WriteDateTime(blank, QvDateTime{});
  EXPECT_EQ(CompareValues(a, b, FT_DATETIME), -1);
  EXPECT_EQ(CompareValues(blank, a, FT_DATETIME), -1);
  // A blank day alone is not enough: with a time set, the value counts as filled.
  QvDateTime dayOnlyBlank{BLANK_DATE, 5.0};
  EXPECT_FALSE(IsBlankDateTime(dayOnlyBlank));
}

TEST(CompareValues, TextsFollowCaseSetting) {
  Collation().compareCaseCombined = true;
  EXPECT_EQ(CompareValues("abc", "ABC", FT_CHARACTER), 0);
  EXPECT_EQ(CompareValues("abc  ", "ABC", FT_CHARACTER), 0);
  std::string hard = "a";
  hard += static_cast<char>(DEFAULT_HARD_SPACE);
  hard += "b";
  EXPECT_EQ(CompareValues(hard.c_str(), "A B", FT_CHARACTER), 0);
  Collation().compareCaseCombined = false;
  EXPECT_NE(CompareValues("abc", "ABC", FT_CHARACTER), 0);
  Collation().compareCaseCombined = true;
  unsigned char t = 1, f = 0;
  EXPECT_EQ(CompareValues(&t, &f, FT_LOGICAL), 1);
}

}  // namespace
