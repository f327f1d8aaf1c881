#pragma once
// The values of a chart's series while a report runs, and the arrays a drawing takes of them.
// A series collects a value node whenever its value field changes at a group break; when the
// chart's band prints, the nodes of the next points are sorted by their sort values, entries
// with equal sort values combined by the value field's summary kind, and handed on as points
// (and, with a sub-category, sets) with their labels.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/report/chart/chart_model.h"

namespace qvchart {

// A label or sort value as its field held it (labels other than numbers as their printed text).
struct FieldValue {
    std::int32_t kind = KIND_TEXT;
    std::string text;     // text
    double number = 0;    // number; time: the time
    std::int32_t day = 0; // date, date-time; logical: the value
};

// One value taken of a series' value field (or sub-category value field).
struct ValueNode {
    int level = 9;        // the outermost group level that broke, 9 when none
    double value = 0;
    double sum = 0, squares = 0;  // average, deviation and variance totals: their running figures
    std::int32_t count = 0;
    FieldValue label, sort;
    std::vector<ValueNode> sub;  // the sub-category values gathered before it
};

// Summary kinds of a value field: its total kind, or 7 for a field that is no total.
enum SummaryKind : int { SUM_COUNT = 0, SUM_SUM = 1, SUM_AVERAGE = 2, SUM_MINIMUM = 3, SUM_MAXIMUM = 4,
                         SUM_DEVIATION = 5, SUM_VARIANCE = 6, SUM_NONE = 7 };

// The nodes of one series.
struct SeriesNodes {
    std::vector<ValueNode> primary;
    std::vector<ValueNode> pending;  // sub-category nodes waiting for their primary node
    std::size_t current = 0;         // the first primary node not drawn yet

    void Clear() { *this = SeriesNodes{}; }
    // Appends a node for the caller to fill: a primary one takes the pending sub-category nodes
    // along.
    ValueNode& Emplace(bool subCategory);
};

// What a drawing of a chart takes: P points of S sets (point-major), the points' and sets'
// labels. A value no series gave for a point is NaN (drawn as missing).
struct ChartArrays {
    int points = 0, sets = 0;
    std::vector<double> values;
    std::vector<std::string> pointLabels, setLabels;
};

// How a series' values are read and told apart.
struct SeriesContext {
    int chartLevel = 0;
    bool footerChart = false;   // in a group footer or the summary
    int summary = SUM_NONE, subSummary = SUM_NONE;
    bool combinePrimary = true, combineSubCategory = true;
    bool ascending = true;
    // Without any node: the label field's current text and the value field's current number.
    std::function<std::string()> currentLabel;
    std::function<double()> currentValue;
};

// Charts that print before the values they show (the title and group headers), and those that
// print after them (group footers and the summary).
bool HeaderChartBand(int band);
bool FooterChartBand(int band);
// Whether a chart in `band` collects values in collection `mode` (2 the charting pass, 3 after it).
bool ChartCollects(int mode, int band);
// The group level at which a value is taken: the first level that broke, 9 when a level without
// group field comes first, 8 when all eight levels are used and none broke.
int BreakLevel(const std::array<bool, 8>& used, const std::array<bool, 8>& broke);

// The number of points the next drawing of a series takes (at least 1): the nodes up to the one
// taken when a group of the chart's level (or an outer one) ended.
int CountPoints(const SeriesNodes& nodes, int chartLevel);

// The drawing arrays of one series; the current node moves past the points taken. False when a sub-category series has no nodes for
// more than one point.
bool SeriesArrays(SeriesNodes& nodes, const ChartSeries& series, const SeriesContext& context, ChartArrays& out);

// The drawing arrays of a chart: one series as it gives them; several series as sets, the first
// series' points and the value fields' names (`seriesName`) as set labels.
bool MakeArrays(std::vector<SeriesNodes>& nodes, const Chart& chart, const std::vector<SeriesContext>& contexts,
                const std::function<std::string(int field)>& seriesName, ChartArrays& out);

// A number as a label: "0" for the null marker, "NA" for minus infinity, "ERR" for plus
// infinity, else as "%g".
std::string NumberLabel(double value);
// A number as "%g" writes it.
std::string GeneralNumber(double value);

}  // namespace qvchart
