// The chart record read in every version, the check before output with its codes, the level of
// calculated fields, and the plan of a drawing: sample data, colour numbers, axis divisions.
#include <gtest/gtest.h>

#include <map>

#include "qvwrun/report/chart/chart_plan.h"
#include "chart_record.h"

namespace {

using namespace qvchart;

using charttest::Series;

TEST(ChartRecord, EveryVersionWithItsDefaults) {
    Chart c;
    c.titles = {"Sales", "Month", "Amount", "Right", "Courier New"};
    c.kind = 3;
    c.style = 2;
    c.swapAxisTitles = 1;
    c.combinePrimary = 0;
    c.combineSubCategory = 0;
    c.showDataLabels = 0;
    c.titleBackground = 2;
    c.axisMinimum = 1;
    c.axisMaximum = 9;
    c.manualScale = 1;
    ChartSeries s = Series(3, 1, 2);
    s.subValueField = 4;
    s.subLabelField = 5;
    s.subSortField = 6;
    s.subAscending = 0;
    c.series = {s, Series(7, 1, 2)};

    Chart five;
    ASSERT_TRUE(DecodeChart(charttest::ChartRecord(c, 5), 5, five));
    EXPECT_EQ(five.titles, c.titles);
    EXPECT_EQ(five.swapAxisTitles, 1);
    EXPECT_EQ(five.combinePrimary, 0);
    EXPECT_EQ(five.showDataLabels, 0);
    EXPECT_EQ(five.axisMaximum, 9);
    EXPECT_EQ(five.manualScale, 1);
    ASSERT_EQ(five.series.size(), 2u);
    EXPECT_EQ(five.series[0].subSortField, 6);
    EXPECT_EQ(five.series[0].subAscending, 0);

    // A version-1 record: the later items take their defaults.
    Chart one;
    ASSERT_TRUE(DecodeChart(charttest::ChartRecord(c, 1), 1, one));
    EXPECT_EQ(one.swapAxisTitles, 0);
    EXPECT_EQ(one.combinePrimary, 1);
    EXPECT_EQ(one.combineSubCategory, 1);
    EXPECT_EQ(one.showDataLabels, 1);
    EXPECT_EQ(one.axisMinimum, kNullNumber);
    EXPECT_EQ(one.manualScale, 0);
    EXPECT_EQ(one.series.size(), 2u);

    // A sub-category without its sort field is no sub-category.
    c.series = {s};
    c.series[0].subSortField = -1;
    Chart partial;
    ASSERT_TRUE(DecodeChart(charttest::ChartRecord(c, 5), 5, partial));
    EXPECT_FALSE(partial.series[0].HasSubCategory());
    EXPECT_EQ(partial.series[0].subAscending, 1);
}

TEST(ChartRecord, DamagedRecordsAreRefused) {
    Chart c;
    c.series = {Series(3, 1, 2)};
    const std::vector<std::uint8_t> whole = charttest::ChartRecord(c, 5);
    Chart out;
    out.kind = 99;  // untouched by a refused record
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(20), whole.size() - 48, whole.size() - 1}) {
        EXPECT_FALSE(DecodeChart(std::span(whole.data(), cut), 5, out)) << cut;
        EXPECT_EQ(out.kind, 99);
    }
    EXPECT_FALSE(DecodeChart(whole, 6, out));  // a version this reader does not know
    std::vector<std::uint8_t> huge = charttest::ChartRecord(Chart{}, 5);
    huge.resize(huge.size() - 4);
    for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) huge.push_back(b);  // a series count of two thousand million
    EXPECT_FALSE(DecodeChart(huge, 5, out));
    huge.resize(huge.size() - 4);
    for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) huge.push_back(b);  // and a negative one
    EXPECT_FALSE(DecodeChart(huge, 5, out));
    EXPECT_TRUE(DecodeChart(whole, 5, out));
}

// A field list of the tests: type bits and level by field.
class Fields : public ChartFields {
public:
    std::map<int, std::pair<std::uint32_t, int>> fields;  // field: type bits, level
    std::map<int, int> marked;
    bool Exists(int f) const override { return fields.count(f) != 0; }
    std::uint32_t TypeBits(int f) const override { return fields.at(f).first; }
    int Level(int f) const override { return fields.at(f).second; }
    void MarkSource(int f, int level) override { marked[f] = level; }
};

TEST(ChartCheck, CodesAndTheSeriesKept) {
    Fields fields;
    fields.fields = {{1, {0, 9}}, {2, {0, 9}}, {3, {0x4, 9}}, {4, {0x4, 2}}, {5, {0, 9}}, {8, {0x4, 1}}, {9, {0x4, 3}}};
    const auto sub = [](ChartSeries s, int value, int label, int sort) {
        s.subValueField = value;
        s.subLabelField = label;
        s.subSortField = sort;
        return s;
    };
    struct Case {
        const char* what;
        std::vector<ChartSeries> series;
        int band;
        int result;
        std::vector<int> kept;  // value fields of the series left
    } cases[] = {
        {"no series", {}, 60, 1, {}},
        {"one lacks its label", {Series(3, -1, 2), Series(4, 1, 2)}, 70, 0, {4}},
        {"the same reversed", {Series(4, 1, 2), Series(3, -1, 2)}, 70, 0, {4}},
        {"a character series first", {Series(5, 1, 2), Series(3, 1, 2)}, 110, 0, {3}},
        {"a character series last", {Series(3, 1, 2), Series(5, 1, 2)}, 110, 9, {3}},
        {"several with a sub-category", {sub(Series(4, 1, 2), 9, 1, 2), Series(3, 1, 2)}, 110, 3, {4, 3}},
        {"sub-category in the record band", {sub(Series(4, 1, 2), 9, 1, 2)}, 60, 4, {4}},
        {"page header", {Series(3, 1, 2)}, 10, 10, {3}},
        {"sub-category not deeper", {sub(Series(4, 1, 2), 8, 1, 2)}, 110, 5, {}},
        {"sub-category equal to its value", {sub(Series(4, 1, 2), 4, 1, 2)}, 110, 6, {}},
        {"sub-category incomplete", {[&] { ChartSeries s = Series(4, 1, 2); s.subValueField = 9; return s; }()}, 110, 2, {}},
        {"levels differ", {Series(3, 1, 2), Series(4, 1, 2)}, 110, 7, {3, 4}},
        {"header above its value's level", {Series(8, 1, 2)}, 22, 11, {8}},
        {"header at its value's level", {Series(8, 1, 2)}, 20, 0, {8}},
        {"a good sub-category", {sub(Series(4, 1, 2), 9, 1, 2)}, 110, 0, {4}},
    };
    for (const Case& c : cases) {
        Chart chart;
        chart.series = c.series;
        EXPECT_EQ(ValidateChart(chart, c.band, fields), c.result) << c.what;
        std::vector<int> kept;
        for (const ChartSeries& s : chart.series) kept.push_back(s.valueField);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    Chart footer;
    footer.series = {Series(4, 1, 2)};
    ASSERT_EQ(ValidateChart(footer, 72, fields), 0);
    EXPECT_EQ(footer.level, 3);
    EXPECT_EQ(footer.series[0].valueLevel, 2);
    EXPECT_EQ(fields.marked[4], 1);  // it feeds charts from one level above its own
    EXPECT_EQ(ChartRefusalMessage(11, "Sales"),
              "Chart must be edited: 'Selected Fields' must not be from shallower level than "
              "header band containing chart\r\nChart title is: Sales");
}

TEST(ChartCheck, StoredFieldsBecomePositions) {
    Fields fields;
    fields.fields = {{10, {0x200, 9}}, {11, {0x4, 9}}, {12, {0, 9}}};
    Chart c;
    c.series = {Series(2, 1, 3), Series(2, 1, 7)};
    const std::map<int, int> positions = {{1, 10}, {2, 11}, {3, 12}};
    const auto positionOf = [&](int stored) { return positions.count(stored) ? positions.at(stored) : -1; };
    EXPECT_FALSE(TranslateChartFields(c, positionOf, fields));  // stored field 7 is gone
    EXPECT_EQ(c.series[0].valueField, 11);
    EXPECT_EQ(c.series[0].labelKind, KIND_DATE);
    EXPECT_EQ(c.series[0].sortKind, KIND_TEXT);
    EXPECT_EQ(c.series[1].sortField, -1);
    EXPECT_EQ(c.series[1].labelField, 10);  // the rest translated all the same
}

TEST(ChartCheck, LevelOfACalculatedField) {
    const std::map<int, int> levels = {{1, 3}, {2, 5}, {3, 9}};
    const auto levelOf = [&](int f) { return levels.count(f) ? levels.at(f) : 0; };
    struct Case {
        std::vector<std::uint8_t> code;
        int level;
    } cases[] = {
        {{10, 1, 0, 0, 0, 8}, 3},
        {{10, 1, 0, 0, 0, 33, 2, 0, 0, 0, 8}, 5},
        {{11, 10, 0, 0, 0, 10, 1, 0, 0, 0, 8}, 3},        // 11 takes five bytes: the 10 in it is no reference
        {{27, 3, 0, 0, 0, 10, 2, 0, 10, 1, 0, 0, 0, 8}, 3},  // a literal of three bytes is skipped
        {{10, 7, 0, 0, 0, 8}, 0},                          // the field itself counts not
        {{10, 3, 0, 0, 0, 10, 2, 0, 0, 0, 8}, 9},          // 9 ends the walk
        {{8, 10, 2, 0, 0, 0}, 0},
        {{27, 0xFF, 0xFF, 0xFF, 0x7F, 10, 2, 0, 0, 0}, 0},  // a damaged length ends the walk
    };
    for (const Case& c : cases) EXPECT_EQ(CalculatedFieldLevel(c.code, 7, levelOf), c.level);
}

TEST(ChartPlan, AxisDivisionsColoursAndSamples) {
    struct Axis {
        double minimum, maximum;
        bool forced;
        bool on;
        int divisions;
    } axes[] = {{0.5, 2.5, true, true, 5}, {0, 360, false, true, 9}, {0, 1000, false, true, 10},
                {5, 5, false, false, 10},  {0, 2e10, false, true, 10}, {0, 7, false, true, 7}};
    for (const Axis& a : axes) {
        const AxisScale s = AxisDivisions(a.minimum, a.maximum, a.forced);
        EXPECT_EQ(s.on, a.on) << a.minimum << ".." << a.maximum;
        EXPECT_EQ(s.divisions, a.divisions) << a.minimum << ".." << a.maximum;
    }
    EXPECT_TRUE(ColourTable(0, 4, 1).empty());
    EXPECT_EQ(ColourTable(7, 3, 10), (std::vector<int>{127, 119, 111, 103, 95, 87, 79, 71, 127, 119}));
    EXPECT_EQ(ColourTable(1, 3, 1), (std::vector<int>{32, 48, 64}));

    // A pie without values: four slices 5, 10, 15, 20 labelled A to D.
    Chart pie;
    pie.kind = 1;
    pie.series = {Series(3, 1, 2)};
    ChartPlan p = PlanChart(pie, nullptr);
    EXPECT_TRUE(p.sample);
    EXPECT_EQ(p.values, (std::vector<double>{5, 10, 15, 20}));
    EXPECT_EQ(p.pointLabels, (std::vector<std::string>{"A", "B", "C", "D"}));

    // A bar chart of style 1 without values: two points of four sets, or of one set when the
    // chart is not two-dimensional and has one series.
    Chart bars;
    bars.kind = 3;
    bars.style = 1;
    p = PlanChart(bars, nullptr);  // no series: two-dimensional, S 0 -> 4
    EXPECT_EQ(p.points, 2);
    EXPECT_EQ(p.sets, 4);
    EXPECT_DOUBLE_EQ(p.values[0], 300 / (0.8 + 1.0));
    bars.series = {Series(3, 1, 2)};
    p = PlanChart(bars, nullptr);
    EXPECT_EQ(p.sets, 1);
    bars.series[0].subLabelField = 5;  // two-dimensional
    EXPECT_EQ(PlanChart(bars, nullptr).sets, 4);
    EXPECT_EQ(SampleLabel(27), "BB");

    // With values: data labels, flags, the axis of a manual scale.
    ChartArrays a;
    a.points = 2;
    a.sets = 1;
    a.values = {0, 2.5};
    a.pointLabels = {"x", "y"};
    bars.style = 2;
    bars.optionA = 1;
    bars.manualScale = 1;
    bars.axisMinimum = 0.5;
    bars.axisMaximum = 2.5;
    bars.swapAxisTitles = 1;
    bars.titles = {"G", "X", "Y", "R", ""};
    p = PlanChart(bars, &a);
    EXPECT_FALSE(p.sample);
    EXPECT_EQ(p.dataLabels, (std::vector<std::string>{"", "2.5"}));
    EXPECT_EQ(p.flags, 0x2000 | 8 | 0xA00);
    EXPECT_EQ(p.xTitle, "Y");
    EXPECT_EQ(p.axis.divisions, 5);
    EXPECT_EQ(p.axis.minimum, 0);
    EXPECT_EQ(p.fontFace, "Arial");
}

}  // namespace
