// The decoding's inline day count agrees with the date values' own for every date it takes, and
// leaves the rest (invalid dates, years outside 1600-2400) to them.
#include <gtest/gtest.h>

#include "qvwrun/data/tables/qv_fast_date.h"
#include "qvwrun/data/values/dates.h"

TEST(FastDayNumber, AgreesWithTheDateValuesOnEveryDay) {
    int taken = 0;
    for (int y = 1590; y <= 2410; ++y)
        for (int m = 0; m <= 13; ++m)
            for (int d = 0; d <= 32; ++d) {
                std::int32_t fast = 0;
                const std::int32_t general = qvvalues::DayNumberOf(y, m, d);
                if (qvdata::QvFastDayNumber(y, m, d, fast)) {
                    ASSERT_EQ(fast, general) << y << "-" << m << "-" << d;
                    ++taken;
                } else {
                    ASSERT_TRUE(general == qvvalues::INVALID_DATE || y < 1600 || y > 2400) << y << "-" << m << "-" << d;
                }
            }
    EXPECT_EQ(taken, 292500);  // every day from 1 March 1600 to 31 December 2400
}
