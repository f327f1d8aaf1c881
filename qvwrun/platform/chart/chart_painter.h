#pragma once
// The chart renderer: a planned chart drawn with QPainter into a box, so that one drawing serves
// the page (printer, PDF, preview) and the picture files of the HTML export.
//
// Kinds: 1 pie, 2 ring; 3 vertical bars, 4 horizontal bars; 6 area, 13 stacked area; 8 and 14
// lines; 9 and 10 radar; 7 high-low; 5, 11 and 12 points. Display flags: 0x2000 stacked, 0x1000
// stacked to 100 per cent, 0x80 bars with depth, 0x4000 a logarithmic value axis, 4 grid lines,
// 8 markers on lines. Colour numbers: the row (number / 16) picks the hue, the rest the shade.
#include <QColor>
#include <QRectF>

#include <functional>
#include <string>

#include "qvwrun/report/chart/chart_plan.h"

class QPainter;

namespace qvchartpaint {

QColor ChartColour(int number);

// Where the horizontal texts of a chart can go instead of being painted (a page that keeps them
// as texts of its own): the box and alignment, the text (Latin-1), its size in points and
// weight. True when it took the text.
using ChartTexts = std::function<bool(const QRectF& box, int alignment, const std::string& text, double points, bool bold)>;

// Draws `plan` into `box`; the painter's units are those of the box, `unitsPerPoint` of them to
// a typographic point (10 for the page's 1/720 inch).
void PaintChart(QPainter& painter, const QRectF& box, const qvchart::ChartPlan& plan, double unitsPerPoint,
                const ChartTexts& texts = {});

}  // namespace qvchartpaint
