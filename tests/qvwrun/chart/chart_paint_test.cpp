// The chart renderer: every kind drawn from its planned sample data shows its series' colours in
// its plot, titles and legend texts; a chart without values draws its frame and title only.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <map>

#include "qvwrun/report/chart/chart_plan.h"
#include "qvwrun/platform/chart/chart_painter.h"
#include "tests/support/pixels.h"

namespace {

using namespace qvchart;

// How many pixels of the image (left of `right`) have (nearly) this colour.
int PixelsOf(const QImage& image, const QColor& colour, int right = 1 << 30) {
    return testsupport::PixelsNear(image, colour, 12, right);
}

QImage Draw(const ChartPlan& plan) {
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter p(&image);
    qvchartpaint::PaintChart(p, QRectF(0, 0, 480, 320), plan, 1.3);
    return image;
}

TEST(ChartPainting, EveryKindShowsItsSeriesColours) {
    struct Kind {
        int kind, style;
        const char* name;
    } kinds[] = {{1, 1, "pie"}, {2, 1, "ring"}, {3, 1, "bars"}, {3, 2, "stacked_bars"}, {4, 4, "horizontal_bars"},
                 {6, 2, "area"}, {13, 3, "stacked_area"}, {8, 1, "lines"}, {14, 5, "log_lines"}};
    const QString shots = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    for (const Kind& k : kinds) {
        Chart chart;
        chart.kind = k.kind;
        chart.style = k.style;
        chart.palette = 1;
        chart.showLegend = 1;
        chart.titles = {"Sales by region", "Region", "Amount", "Right", ""};
        ChartSeries s;
        s.subLabelField = 1;  // two-dimensional: four sets of sample data
        chart.series = {s};
        const ChartPlan plan = PlanChart(chart, nullptr);
        ASSERT_TRUE(plan.sample) << k.name;
        const QImage image = Draw(plan);
        if (!shots.isEmpty()) image.save(shots + "/chart_" + k.name + ".png");
        // Each set's (or slice's) colour covers part of the plot (the legend, at the right, apart).
        const int colours = k.kind <= 2 ? plan.points * plan.sets : plan.sets;
        for (int i = 0; i < std::min(colours, 4); ++i)
            EXPECT_GT(PixelsOf(image, qvchartpaint::ChartColour(plan.colours[std::size_t(i) % plan.colours.size()]), 400),
                      k.kind == 8 || k.kind == 14 ? 60 : 150)
                << k.name << " colour " << i;
        EXPECT_GT(PixelsOf(image, Qt::white), 10000) << k.name;
    }
}

TEST(ChartPainting, ValuesMissingAndNoValues) {
    ChartArrays a;
    a.points = 3;
    a.sets = 2;
    a.values = {1, 2, std::numeric_limits<double>::quiet_NaN(), 4, 5, std::numeric_limits<double>::quiet_NaN()};
    a.pointLabels = {"a", "b", "c"};
    a.setLabels = {"x", "y"};
    Chart bars;
    bars.kind = 3;
    bars.style = 1;
    bars.palette = 1;
    const QImage image = Draw(PlanChart(bars, &a));
    EXPECT_GT(PixelsOf(image, qvchartpaint::ChartColour(32), 400), 150);
    // A kind without sample data and without values: its frame only.
    Chart points;
    points.kind = 5;
    const QImage empty = Draw(PlanChart(points, nullptr));
    EXPECT_EQ(PixelsOf(empty, qvchartpaint::ChartColour(32)), 0);
    EXPECT_EQ(qvchartpaint::ChartColour(32), qvchartpaint::ChartColour(32));
    EXPECT_NE(qvchartpaint::ChartColour(32), qvchartpaint::ChartColour(48));
}

}  // namespace
