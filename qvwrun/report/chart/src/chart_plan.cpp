/*
 * Settles everything about a drawing before it is painted, so that the painter needs no chart
 * record. PlanChart first takes over the values and labels, or notes that there are none, then
 * lets kind and style choose the flags, the start of the axis and the size of the sample data.
 * Colours, axis and legend come last because they depend on the final numbers of points and sets.
 */
#include "qvwrun/report/chart/chart_plan.h"
#include "qvwrun/report/chart/chart_arrays.h"

#include <cmath>
#include <cstdio>

namespace qvchart {

AxisScale AxisDivisions(double minimum, double maximum, bool minimumForcedToZero) {
    AxisScale a;
    a.minimum = minimumForcedToZero ? 0 : minimum;
    a.maximum = maximum;
    double range = a.maximum - a.minimum;
    // Written as a negation so that a range that is not a number also leaves the axis off.
    if (!(range > 0)) return a;  // off
    a.on = true;
    while (range < 10) range *= 10;
    // Leaves before the conversion below, which is undefined for a double too large for the
    // integer; the default of 10 divisions stands.
    if (range > 1e9) return a;  // ten divisions
    long long n = static_cast<long long>(range);
    while (n > 100) n /= 10;
    long long d = n;
    // An axis from 0 to 3 has its range raised to 30 and gets 30 / 5 = 6 divisions; for 70, a
    // fifth would be 14, so a tenth is taken: 7.
    if (n % 5 == 0 && d / 5 <= 10) d /= 5;
    else if (n % 10 == 0) d /= 10;
    if (d > 10) {
        long long t = d;
        // Tries divisors upwards until the quotient is 10 or less: 24 gives 12 for 2, then 8 for
        // 3, and stops there.
        for (long long k = 2; t > 10 && k < 50; ++k)
            if (d % k == 0) t = d / k;
        d = t;
    }
    a.divisions = int(d);
    return a;
}

std::vector<int> ColourTable(int palette, int points, int sets) {
    std::vector<int> table;
    if (palette <= 0) return table;
    // With several sets each set has its colour; with a single one each point has.
    const int n = sets > 1 ? sets : points;
    for (int i = 0; i < n; ++i) {
        switch (palette) {
            case 1: table.push_back((i % 6) * 16 + 32); break;
            case 2: table.push_back((i % 6) * 16 - ((i / 16) % 13) + 44); break;
            case 3: table.push_back((i % 6) * 16 - ((i / 16) % 12) + 47); break;
            // For i = 9 this gives 3 * 8 + 1 + 32 = 57.
            case 4: table.push_back((i % 6) * 8 + ((i / 8) % 8) + 32); break;
            default: table.push_back(127 - (i % 8) * 8); break;
        }
    }
    return table;
}

std::vector<double> SampleValues(int sets) {
    std::vector<double> v;
    for (int i = 0; i < sets; ++i) v.push_back((i + 1) * 5.0);
    return v;
}

std::vector<double> SampleSets(int points, int sets) {
    static const double base[] = {300, 600, 400, 500};
    std::vector<double> v(std::size_t(points) * std::size_t(sets));
    for (int i = 0; i < sets; ++i)
        for (int j = 0; j < points; ++j) {
            // The third point takes the sets in reverse, so its values rise from set to set while
            // those of the other points fall.
            const int k = j == 2 ? sets - i : i;
            v[std::size_t(j) * std::size_t(sets) + std::size_t(i)] = base[j % 4] / ((k + 1) * 0.8 + j + 1.0);
        }
    return v;
}

std::string SampleLabel(int index) {
    if (index < 0) return {};
    const char letter = char('A' + index % 26);
    // The letter is doubled in the second round: 25 is "Z", 26 "AA", 27 "BB". From 52 on labels
    // would repeat, and the rules below keep the sample sets to 52.
    return std::string(std::size_t(index / 26 + 1 > 2 ? 2 : index / 26 + 1), letter);
}

namespace {

// Rule A: 0 becomes 4, 1 becomes 4 for a two-dimensional chart, above 52 becomes 52.
int RuleA(int s, bool twoDimensional) { return s == 0 || (s == 1 && twoDimensional) ? 4 : s > 52 ? 52 : s; }
// Rule B: 1 or less becomes 4, above 52 becomes 52.
int RuleB(int s) { return s <= 1 ? 4 : s > 52 ? 52 : s; }

}  // namespace

ChartPlan PlanChart(const Chart& chart, ChartArrays* arrays) {
    ChartPlan plan;
    plan.kind = chart.kind;
    plan.style = chart.style;
    plan.graphTitle = chart.titles[0];
    plan.fontFace = chart.titles[4].empty() ? std::string("Arial") : chart.titles[4];
    plan.titleBackground = chart.titleBackground;
    const bool twoDimensional = chart.series.empty() || chart.series.front().subLabelField != -1;
    // Must be settled before the arrays are moved from, since it is asked again further down;
    // arrays without values count as none.
    const bool values = arrays && !arrays->values.empty();
    if (values) {
        plan.points = arrays->points;
        plan.sets = std::max(arrays->sets, 1);
        plan.values = std::move(arrays->values);
        plan.pointLabels = std::move(arrays->pointLabels);
        plan.setLabels = std::move(arrays->setLabels);
    } else {
        // May be 0 here, which the sample rules turn into 4.
        plan.sets = std::max(arrays ? arrays->sets : int(chart.series.size()), 0);
    }
    // Data labels of the values of a two-dimensional chart.
    if (chart.showDataLabels && values && twoDimensional) {
        plan.dataLabels.reserve(plan.values.size());
        // A zero gets an empty label instead of none, so that labels and values keep the same
        // index.
        for (double v : plan.values) plan.dataLabels.push_back(v != 0 ? GeneralNumber(v) : std::string());
    }
    // The axis starts at 0 unless a style below clears `minimumForced` and lets the chart's own
    // minimum count.
    bool minimumForced = true, scaling = false;
    int samplePoints = 0;  // 0: no sample sets
    bool sampleValues = false;
    int sampleSets = plan.sets;
    const int k = chart.kind, st = chart.style;
    switch (k) {
        case 1:
        case 2:
            sampleValues = true;
            sampleSets = RuleB(plan.sets);
            break;
        case 3:
        case 4:
            scaling = true;
            if (st == 1) {
                minimumForced = false;
                samplePoints = 2;
                sampleSets = RuleA(plan.sets, twoDimensional);
            } else if (st >= 2 && st <= 4) {
                plan.flags |= st == 2 ? 0x2000 : st == 3 ? 0x1000 : 0x80;
                samplePoints = 2;
                sampleSets = RuleB(plan.sets);
            }
            break;
        case 6:
        case 13:
            scaling = true;
            if (st == 2 || st == 3 || st == 5) {
                minimumForced = st != 5;
                samplePoints = 4;
                sampleSets = RuleA(plan.sets, twoDimensional);
            }
            break;
        case 8:
        case 14:
            scaling = true;
            if (st == 3) plan.flags |= 0x2000;
            if (st == 5) {
                plan.flags |= 0x4000;
                minimumForced = false;
            }
            samplePoints = 4;
            sampleSets = RuleA(plan.sets, twoDimensional);
            break;
        default: break;
    }
    if (scaling) {
        if (chart.optionB) plan.flags |= 4;
        if (chart.optionA) plan.flags |= 8;
    }
    // Kinds and styles that asked for no sample above stay without values. Kinds 1 and 2 get one
    // point whose sets are the slices, the others a full table.
    if (!values && (sampleValues || samplePoints)) {
        plan.sample = true;
        plan.sets = sampleSets;
        if (sampleValues) {
            plan.points = 1;
            plan.values = SampleValues(sampleSets);
        } else {
            plan.points = samplePoints;
            plan.values = SampleSets(samplePoints, sampleSets);
        }
        plan.setLabels.clear();
        for (int i = 0; i < sampleSets; ++i) plan.setLabels.push_back(SampleLabel(i));
        plan.pointLabels.clear();
        for (int i = 0; i < plan.points; ++i) plan.pointLabels.push_back(SampleLabel(i));
    }
    // A chart without values or sample can still have 0 sets here.
    if (plan.sets < 1) plan.sets = 1;
    // Titles by kind.
    if (k == 3 || k == 4 || k == 6 || k == 13 || k == 8 || k == 14) {
        plan.xTitle = chart.titles[1];
        plan.yTitle = chart.titles[2];
        if ((k == 3 || k == 4) && chart.swapAxisTitles == 1) {
            std::swap(plan.xTitle, plan.yTitle);
            plan.flags |= 0xA00;
        }
        if (k == 4 || k == 14) plan.rightTitle = chart.titles[3];
    }
    // Comes after the sample data, which may have changed both numbers.
    plan.colours = ColourTable(chart.palette, plan.points, plan.sets);
    // The chart's own scale needs both ends and real values; otherwise the axis stays off.
    if (scaling && chart.manualScale == 1 && values && chart.axisMinimum != kNullNumber && chart.axisMaximum != kNullNumber)
        plan.axis = AxisDivisions(chart.axisMinimum, chart.axisMaximum, minimumForced);
    // Pies of several sets show the sets as slices.
    if ((k == 1 || k == 2) && plan.sets > 1) {
        plan.pointLabels = plan.setLabels;
        plan.legend = false;
    } else {
        // A single series without a sub-category brings no set labels, so it gets no legend even
        // when one is asked for.
        plan.legend = chart.showLegend && !plan.setLabels.empty();
    }
    plan.showMode = k == 1 || k == 2 || k == 4 || k == 13 || k == 14 ? 0 : 32;
    return plan;
}

}  // namespace qvchart
