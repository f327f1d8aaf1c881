// The values a chart's series collect and the arrays of a drawing: points per group, sorting,
// combining by summary kind, sub-category sets, several series, labels of special numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "qvwrun/report/chart/chart_arrays.h"
#include "chart_record.h"

namespace {

using namespace qvchart;

ValueNode Node(double value, double sortKey, std::string label, int level = 9) {
    ValueNode n;
    n.value = value;
    n.level = level;
    n.sort.kind = KIND_NUMBER;
    n.sort.number = sortKey;
    n.label.text = std::move(label);
    return n;
}

// Appends a node as the chart run does, made in its place and then filled; a primary node keeps
// the sub-category nodes it took along.
void Add(SeriesNodes& nodes, ValueNode node, bool subCategory) {
    ValueNode& at = nodes.Emplace(subCategory);
    node.sub = std::move(at.sub);
    at = std::move(node);
}

ChartSeries Plain() {
    ChartSeries s = charttest::Series(3, 1, 2);
    s.sortKind = KIND_NUMBER;
    return s;
}

SeriesContext Summary(int summary, bool combine = true) {
    SeriesContext c;
    c.footerChart = true;
    c.summary = summary;
    c.combinePrimary = combine;
    return c;
}

TEST(ChartArrays, EqualSortValuesCombineByTheSummaryKind) {
    struct Case {
        const char* what;
        int summary;
        bool combine;
        std::vector<ValueNode> nodes;
        std::vector<double> values;
    } cases[] = {
        {"sum", SUM_SUM, true, {Node(2, 1, "a"), Node(3, 1, "a"), Node(4, 2, "b")}, {5, 4}},
        {"sum, combining off", SUM_SUM, false, {Node(2, 1, "a"), Node(3, 1, "a")}, {2, 3}},
        {"minimum", SUM_MINIMUM, true, {Node(5, 1, "a"), Node(2, 1, "a"), Node(9, 1, "a")}, {2}},
        {"maximum", SUM_MAXIMUM, true, {Node(5, 1, "a"), Node(2, 1, "a"), Node(9, 1, "a")}, {9}},
        {"not a total", SUM_NONE, true, {Node(1, 7, "a"), Node(1, 7, "a")}, {2}},
        {"sorted descending", SUM_SUM, true, {Node(1, 1, "a"), Node(3, 3, "c"), Node(2, 2, "b")}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SeriesNodes nodes;
        for (const ValueNode& n : c.nodes) Add(nodes, n, false);
        SeriesContext context = Summary(c.summary, c.combine);
        context.ascending = std::string(c.what) != "sorted descending";
        ChartArrays a;
        ASSERT_TRUE(SeriesArrays(nodes, Plain(), context, a)) << c.what;
        EXPECT_EQ(a.values, c.values) << c.what;
        EXPECT_EQ(a.sets, 0) << c.what;
    }
    // Averages, variances and deviations from the totals' running figures.
    for (const auto& [summary, expected] : std::vector<std::pair<int, double>>{{SUM_AVERAGE, 2}, {SUM_VARIANCE, 4}, {SUM_DEVIATION, 2}}) {
        SeriesNodes nodes;
        ValueNode a = Node(0, 1, "a"), b = Node(0, 1, "a");
        a.sum = 10, a.count = 4, a.squares = 40;
        b.sum = 6, b.count = 4, b.squares = 24;
        Add(nodes, a, false);
        Add(nodes, b, false);
        ChartArrays out;
        ASSERT_TRUE(SeriesArrays(nodes, Plain(), Summary(summary), out));
        ASSERT_EQ(out.values.size(), 1u);
        EXPECT_DOUBLE_EQ(out.values[0], expected) << summary;
    }
}

TEST(ChartArrays, SubCategoriesBecomeSets) {
    // Two sub-category values, then their primary node: one point of two sets.
    ChartSeries s = Plain();
    s.subValueField = 4;
    s.subLabelField = 5;
    s.subSortField = 6;
    s.subSortKind = KIND_NUMBER;
    SeriesNodes nodes;
    Add(nodes, Node(3, 1, "first"), true);
    Add(nodes, Node(4, 2, "second"), true);
    Add(nodes, Node(99, 1, "group"), false);
    ChartArrays a;
    ASSERT_TRUE(SeriesArrays(nodes, s, Summary(SUM_SUM), a));
    EXPECT_EQ(a.points, 1);
    EXPECT_EQ(a.sets, 2);
    EXPECT_EQ(a.pointLabels, std::vector<std::string>{"group"});
    EXPECT_EQ(a.setLabels, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(a.values, (std::vector<double>{3, 4}));

    // Points whose sets differ: each new sort value a set of its own, an empty label " ".
    SeriesNodes more;
    Add(more, Node(1, 1, "x"), true);
    Add(more, Node(2, 2, ""), true);
    Add(more, Node(0, 1, "p"), false);
    Add(more, Node(5, 2, ""), true);
    Add(more, Node(6, 3, "z"), true);
    Add(more, Node(0, 2, "q"), false);
    SeriesContext c = Summary(SUM_SUM);
    c.chartLevel = 0;  // the summary's chart: every point in one drawing
    ChartArrays b;
    ASSERT_TRUE(SeriesArrays(more, s, c, b));
    EXPECT_EQ(b.points, 2);
    EXPECT_EQ(b.sets, 3);
    EXPECT_EQ(b.setLabels, (std::vector<std::string>{"x", " ", "z"}));
    EXPECT_EQ(b.values, (std::vector<double>{1, 2, 0, 0, 5, 6}));
}

TEST(ChartArrays, PointsOfOneGroupAndSeveralSeries) {
    // A footer chart of level 1: the inner groups' values until the outer group broke (level 0).
    SeriesNodes nodes;
    Add(nodes, Node(1, 1, "a1", 1), false);
    Add(nodes, Node(2, 2, "a2", 0), false);
    Add(nodes, Node(3, 1, "b1", 0), false);
    Add(nodes, Node(4, 1, "c1", 1), false);
    EXPECT_EQ(CountPoints(nodes, 1), 2);
    SeriesContext c = Summary(SUM_SUM);
    c.chartLevel = 1;
    ChartArrays a;
    ASSERT_TRUE(SeriesArrays(nodes, Plain(), c, a));
    EXPECT_EQ(a.values, (std::vector<double>{1, 2}));
    ASSERT_TRUE(SeriesArrays(nodes, Plain(), c, a));
    EXPECT_EQ(a.pointLabels, std::vector<std::string>{"b1"});  // the next group's point
    EXPECT_EQ(CountPoints(nodes, 1), 1);

    // Without any node: the current label and value.
    SeriesNodes none;
    c.currentLabel = [] { return std::string("now"); };
    c.currentValue = [] { return 7.0; };
    ASSERT_TRUE(SeriesArrays(none, Plain(), c, a));
    EXPECT_EQ(a.pointLabels, std::vector<std::string>{"now"});
    EXPECT_EQ(a.values, std::vector<double>{7});

    // Two series: the sets; the shorter one's missing point is missing, never read past.
    Chart chart;
    chart.series = {Plain(), Plain()};
    chart.series[1].valueField = 8;
    std::vector<SeriesNodes> series(2);
    for (double v : {1.0, 2.0, 3.0}) Add(series[0], Node(v, v, "p" + std::to_string(int(v))), false);
    Add(series[1], Node(10, 1, "p1"), false);
    ChartArrays both;
    ASSERT_TRUE(MakeArrays(series, chart, {Summary(SUM_SUM), Summary(SUM_SUM)},
                           [](int field) { return "F" + std::to_string(field); }, both));
    EXPECT_EQ(both.points, 3);
    EXPECT_EQ(both.sets, 2);
    EXPECT_EQ(both.setLabels, (std::vector<std::string>{"F3", "F8"}));
    EXPECT_EQ(both.values[0], 1);
    EXPECT_EQ(both.values[1], 10);
    EXPECT_TRUE(std::isnan(both.values[3]) && std::isnan(both.values[5]));
}

TEST(ChartArrays, LabelsOfSpecialNumbers) {
    EXPECT_EQ(NumberLabel(kNullNumber), "0");
    EXPECT_EQ(NumberLabel(-INFINITY), "NA");
    EXPECT_EQ(NumberLabel(INFINITY), "ERR");
    EXPECT_EQ(NumberLabel(2.5), "2.5");
    EXPECT_EQ(BreakLevel({true, true, false}, {false, true, false}), 1);
    EXPECT_EQ(BreakLevel({true, false}, {false, false}), 9);
    EXPECT_EQ(BreakLevel({true, true, true, true, true, true, true, true}, {}), 8);
    EXPECT_TRUE(ChartCollects(2, 22));
    EXPECT_FALSE(ChartCollects(2, 72));
    EXPECT_TRUE(ChartCollects(3, 110));
    EXPECT_FALSE(ChartCollects(3, 60));
}

}  // namespace
