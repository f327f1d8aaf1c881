#pragma once
// A report's chart: its titles, drawing options and data series as the chart record stores
// them, the stored field references made field positions of the engine, and the check that
// says whether the chart can be printed (with the texts of its refusals).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qvwrun/data/values/dates.h"

namespace qvchart {

// The numeric null marker: an axis end that is not given.
inline constexpr double kNullNumber = qvvalues::NULL_NUMBER;

// Kinds of the values of a label or sort field.
enum ValueKind : std::int32_t { KIND_TEXT = 0, KIND_NUMBER = 1, KIND_DATE = 2, KIND_DATETIME = 3, KIND_TIME = 4, KIND_LOGICAL = 5 };

// One data series: the field charted, the fields giving each point's label and sort value, and
// optionally the same three for a sub-category (-1: none).
struct ChartSeries {
    std::int32_t labelKind = KIND_TEXT, sortKind = KIND_TEXT;
    std::int32_t valueField = -1, labelField = -1, sortField = -1;
    std::int32_t ascending = 1;
    std::int32_t subLabelKind = KIND_TEXT, subSortKind = KIND_TEXT;
    std::int32_t subValueField = -1, subLabelField = -1, subSortField = -1;
    std::int32_t subAscending = 1;
    std::int32_t valueLevel = 0;  // set by the check

    bool HasSubCategory() const { return subValueField != -1; }
};

struct Chart {
    std::int32_t level = 0;   // 0 report, 1-8 group level, 9 any other band
    std::int32_t band = 0;    // band code of the chart's line
    std::int32_t anchor = 0;  // 0: the line at the chart's top edge; else at its bottom edge
    // Graph title, X-axis, Y-axis and right Y-axis titles, font face.
    std::array<std::string, 5> titles;
    std::int32_t showLegend = 0, optionA = 0, optionB = 0, swapAxisTitles = 0;
    std::int32_t palette = 4, kind = 4, style = 1;
    std::array<std::int32_t, 6> reservedA{};
    std::array<std::int32_t, 6> reservedB{100, 100, 100, 100, 100, 100};
    std::int32_t combinePrimary = 1, combineSubCategory = 1, showDataLabels = 1;
    double axisMinimum = kNullNumber, axisMaximum = kNullNumber;
    std::int32_t manualScale = 0, titleBackground = 0;
    std::vector<ChartSeries> series;

    const std::string& GraphTitle() const { return titles[0]; }
    const std::string& FontFace() const { return titles[4]; }
};

// Reads the chart part of a chart record (after the entry: level, band, anchor, titles, options,
// series) in the layout of `version` (0-5). False, with `out` unchanged, when the record is
// damaged: a value or text running past its end, a negative or impossible series count.
bool DecodeChart(std::span<const std::uint8_t> stored, std::uint32_t version, Chart& out);

// What the chart side needs to know of the engine's fields (by position in its field list).
class ChartFields {
public:
    virtual ~ChartFields() = default;
    virtual bool Exists(int field) const = 0;
    // The field's type bits (numeric 0x4, logical 0x100, date 0x200, date-time 0x10000, time 0x20000).
    virtual std::uint32_t TypeBits(int field) const = 0;
    // The group level of a field's values: 9 a plain field, a total's reset level + 1 (0 for page
    // and report totals), a calculated field the deepest level of the fields it uses.
    virtual int Level(int field) const = 0;
    // The field feeds charts from `level` (the value level minus one).
    virtual void MarkSource(int field, int level) {}
};

ValueKind KindOfType(std::uint32_t typeBits);

// The stored field numbers of every series made field positions by `positionOf` (-1 when no
// field has that number), the kinds of label and sort fields taken from the fields. False when
// a reference found no field (the others are translated all the same).
bool TranslateChartFields(Chart& chart, const std::function<int(int stored)>& positionOf, const ChartFields& fields);

// The level of a calculated field from its compiled expression: the deepest level of the fields
// it refers to (`levelOf`, not for the field itself), 0 when it refers to none, 9 at the most.
int CalculatedFieldLevel(std::span<const std::uint8_t> code, int self, const std::function<int(int field)>& levelOf);

// Checks a chart before output, with the band code of its line: 0 when it can be printed, else
// the code of its message (below). Series that fail their check are removed; the chart's level,
// band and the series' value levels are set, and the value fields marked as chart sources.
int ValidateChart(Chart& chart, int band, ChartFields& fields);

// The reason text of a check's code (1-11); "" for others.
const char* ChartRefusalText(int code);
// The whole message of a refused chart: "Chart must be edited:" and the reason on one line,
// "Chart title is:" and the graph title on the next.
std::string ChartRefusalMessage(int code, const std::string& graphTitle);

}  // namespace qvchart
