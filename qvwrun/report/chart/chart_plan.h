#pragma once
// What a drawing of a chart is made of before anything is painted: the display flags of its kind
// and style, the titles it shows, the sample data of a chart without values, the colour numbers
// of its palette, the divisions of its value axis and the labels of its values.
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/report/chart/chart_arrays.h"
#include "qvwrun/report/chart/chart_model.h"

namespace qvchart {

// The value axis: whether it is scaled by the chart's own ends, its divisions and ends.
struct AxisScale {
    bool on = false;
    int divisions = 10;
    double minimum = 0, maximum = 0;
};

// Divisions of a value axis from `minimum` to `maximum`: the range made at least 10 by tens,
// cut to at most 100 by tens, then divided by 5 or 10 or the smallest divisor that brings it to
// 10 or fewer. Off for a range of 0 or less.
AxisScale AxisDivisions(double minimum, double maximum, bool minimumForcedToZero);

// The colour numbers of a palette for P points of S sets (none for palette 0).
std::vector<int> ColourTable(int palette, int points, int sets);

// Sample data: S values 5, 10, 15, ...; P x S values of the sample sets; labels "A".."Z", "AA"..
std::vector<double> SampleValues(int sets);
std::vector<double> SampleSets(int points, int sets);
std::string SampleLabel(int index);

// One drawing: everything the painter needs.
struct ChartPlan {
    int kind = 4, style = 1;
    int flags = 0;             // display flags of kind and style (0x2000, 0x1000, 0x80, options 4 and 8, swap 0xA00)
    int showMode = 0;          // 0 or 32
    bool sample = false;       // drawn with sample data
    int points = 0, sets = 0;  // sets at least 1
    std::vector<double> values;
    std::vector<std::string> pointLabels, setLabels, dataLabels;
    bool legend = false;
    std::string graphTitle, xTitle, yTitle, rightTitle, fontFace;
    int titleBackground = 0;
    std::vector<int> colours;
    AxisScale axis;
    bool pie() const { return kind == 1 || kind == 2; }
};

// Plans a drawing of `chart` with `arrays` (none: the chart has no values); the arrays' values
// and labels move into the plan.
ChartPlan PlanChart(const Chart& chart, ChartArrays* arrays);

}  // namespace qvchart
