/*
 * Checks how running totals take in values, when they skip them and when they start again.
 * WithTotal builds a definition whose field 0 is the source and field 1 the total; CQvTotals makes
 * its states from it, and States()[0] is that one total. Each test passes values to Accumulate by
 * hand and reads the state after it. The level test also plays the part of the report run, calling
 * the break, save and reset methods in order.
 */
#include <gtest/gtest.h>

#include "qvwrun/report/totals.h"

using namespace qvreport;

namespace {

// The tests use kind 0 to count, 1 to sum, 2 to average, 3 for the smallest, 4 for the largest and
// 5 for the deviation. With accumulate left at 255 no group break is needed for a value to be
// taken.
QvReportDefinition WithTotal(std::uint32_t sourceType, std::uint8_t kind, std::uint32_t sourceFormat = 0,
                             std::uint8_t accumulate = 255, std::uint8_t reset = 255) {
    QvReportDefinition d;
    d.fields.resize(2);
    d.fields[0].typeWord = sourceType;
    d.fields[0].format = sourceFormat;
    d.fields[1].role = FieldRole::Total;
    d.fields[1].totalKind = kind;
    d.fields[1].target = 0;
    d.fields[1].accumulateLevel = accumulate;
    d.fields[1].resetLevel = reset;
    return d;
}

TotalValue Num(double v) {
    TotalValue t;
    t.number = v;
    return t;
}

TotalValue Logical(bool b) {
    TotalValue t;
    t.type = FT_LOGICAL;
    t.logical = b;
    return t;
}

}  // namespace

TEST(Totals, CountsSumsAndAverages) {
    {
        auto d = WithTotal(FT_NUMERIC, 0, 0x200);
        CQvTotals t(d);
        for (double v : {1.0, 0.0, 2.0}) t.Accumulate(t.States()[0], Num(v));
        EXPECT_EQ(t.States()[0].value.number, 2);  // blank-when-zero skips the zero
    }
    {
        auto d = WithTotal(FT_NUMERIC, 0);
        CQvTotals t(d);
        for (double v : {1.0, 0.0, 2.0}) t.Accumulate(t.States()[0], Num(v));
        EXPECT_EQ(t.States()[0].value.number, 3);
    }
    {
        auto d = WithTotal(FT_LOGICAL, 2);
        CQvTotals t(d);
        for (bool b : {true, false, true, true}) t.Accumulate(t.States()[0], Logical(b));
        // True counts as 1 and false as 0: three of four give 0.75.
        EXPECT_DOUBLE_EQ(t.States()[0].value.number, 0.75);
    }
    {
        auto d = WithTotal(FT_NUMERIC, 1);
        CQvTotals t(d);
        t.Accumulate(t.States()[0], Num(5));
        TotalValue null = Num(0);
        null.null = true;
        t.Accumulate(t.States()[0], null);
        t.Accumulate(t.States()[0], Num(2));
        // One null marks the total as null for good, yet the sum goes on beneath it: 5 + 0 + 2.
        EXPECT_TRUE(t.States()[0].value.null);
        EXPECT_EQ(t.States()[0].value.number, 7);
    }
}

TEST(Totals, DeviationsAndExtremes) {
    {
        auto d = WithTotal(FT_NUMERIC, 5);
        CQvTotals t(d);
        t.Accumulate(t.States()[0], Num(0.1));
        EXPECT_EQ(t.States()[0].value.number, 0);  // one value; rounding never goes negative
        t.Accumulate(t.States()[0], Num(0.3));
        // The mean is 0.2 and both values lie 0.1 from it. The division is by the count, 2;
        // dividing by 1 would give about 0.141.
        EXPECT_NEAR(t.States()[0].value.number, 0.1, 1e-12);
    }
    {
        auto d = WithTotal(FT_DATE, 3);
        CQvTotals t(d);
        TotalValue blank;
        blank.type = FT_DATE;
        blank.day = BLANK_DATE;
        t.Accumulate(t.States()[0], blank);
        EXPECT_EQ(t.States()[0].value.day, BLANK_DATE);
        TotalValue day = blank;
        day.day = 1000;
        t.Accumulate(t.States()[0], day);
        day.day = 900;
        t.Accumulate(t.States()[0], day);
        // A real day replaces the blank one held first, then 900 beats 1000.
        EXPECT_EQ(t.States()[0].value.day, 900);
    }
    {
        auto d = WithTotal(FT_CHARACTER, 4);
        CQvTotals t(d);
        TotalValue a;
        a.type = 0;
        for (const char* s : {"apple", "Banana", "banana2", "Cherry", "avocado"}) {
            a.text = s;
            t.Accumulate(t.States()[0], a);
        }
        // Case is ignored in the comparison; by plain byte order banana2 would win.
        EXPECT_EQ(t.States()[0].value.text, "Cherry");
    }
}

TEST(Totals, LevelsResetAndAccumulateByGroup) {
    auto d = WithTotal(FT_NUMERIC, 0, 0, 1, 0);
    CQvTotals t(d);
    auto& s = t.States()[0];
    t.Accumulate(s, Num(1));  // no level 1 break yet: not taken
    EXPECT_EQ(s.value.number, 0);
    t.GroupBroke(1);
    t.Accumulate(s, Num(1));
    t.ClearBreaks();
    t.Accumulate(s, Num(1));
    EXPECT_EQ(s.value.number, 1);  // counts groups of level 1, not records
    // The value has to be saved before the break, which clears it; previous then still holds 1.
    t.SavePrevious();
    t.GroupBroke(0);  // reset level 0 broke
    EXPECT_EQ(s.value.number, 0);
    EXPECT_EQ(s.previous.number, 1);
    // Reset level 254 ties the total to the page, so ResetPage clears the 4.
    auto page = WithTotal(FT_NUMERIC, 1, 0, 255, 254);
    CQvTotals p(page);
    p.Accumulate(p.States()[0], Num(4));
    p.ResetPage();
    EXPECT_EQ(p.States()[0].value.number, 0);
}
