/*
 * Draws a planned chart into a rectangle through a QPainter. PaintChart clips to the box, lets
 * Decorate take the title and legend off it, cuts room for axes and hands the rest to the routine
 * for the chart's kind. The kinds with axes go the same way: Range settles the ends of the value
 * axis, Axes and CategoryLabels paint scale and labels, and the shapes come last so that they lie
 * over the grid. Frame goes through all of them with the painter, the plan, the units of a point
 * and the current font. Code that reads the measures of that font has to call SetFont first.
 */
#include "qvwrun/platform/chart/chart_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

namespace qvchartpaint {

// The number is row * 16 + shade: 37 is row 2, shade 5, so hue 220 at lightness 95 + 5 * 8 = 135.
// Row 0 has no hue and gives greys.
QColor ChartColour(int number) {
    // Eight hues by row, sixteen shades from dark to light.
    static const int hues[] = {-1, 30, 220, 0, 120, 40, 280, 180};
    // The second remainder brings a negative number back into 0..15: -3 gives row 0, shade 13. The
    // clamp puts numbers from 128 up on the last row, so the table is not read past its end.
    const int row = std::clamp(number / 16, 0, 7), shade = ((number % 16) + 16) % 16;
    const int lightness = 95 + shade * 8;
    // As RGB: every device takes it as such, without converting it again for each shape.
    if (hues[row] < 0) return QColor::fromHsl(0, 0, std::min(lightness, 230)).toRgb();
    // The cap of 200 makes shades 14 and 15 (207 and 215 before it) the same colour in the rows
    // with a hue.
    return QColor::fromHsl(hues[row], 170, std::min(lightness, 200)).toRgb();
}

namespace {

using qvchart::ChartPlan;

// Not a number fails the isfinite test in Usable, so the drawing loops skip such a value without a
// special case.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// A font of a chart with what the chart measures of it: the same for every chart of that face
// and size, so made once (per thread) and kept.
struct ChartFont {
    QFont font;
    double height = 0, averageWidth = 0;
    // Indexed by the byte of the text: the Latin-1 codes are the first 256 of Unicode, so the byte
    // is also the character measured.
    std::array<double, 256> advances{};  // of the Latin-1 characters
};

// The reference stays good while the thread lives: a map does not move its entries when others are
// added, and none is removed here. Frame relies on this when it keeps and compares the addresses.
// The cache grows by one entry for each new face, size and weight.
const ChartFont& FontOf(const std::string& face, int pixels, bool bold) {
    thread_local std::map<std::tuple<std::string, int, bool>, ChartFont> made;
    // One lookup does both jobs: an empty entry is made only for a new key, and the flag returned
    // says whether it still has to be measured.
    const auto found = made.try_emplace({face, pixels, bold});
    ChartFont& f = found.first->second;
    if (found.second) {
        f.font = QFont(QString::fromStdString(face));
        f.font.setPixelSize(pixels);
        f.font.setBold(bold);
        const QFontMetricsF m(f.font);
        f.height = m.height();
        f.averageWidth = m.averageCharWidth();
        for (int c = 0; c < 256; ++c) f.advances[std::size_t(c)] = m.horizontalAdvance(QChar(char16_t(c)));
    }
    return f;
}

// The state of one chart while it is painted. It refers to the painter, plan and text sink of its
// caller, so it must not outlive that call.
struct Frame {
    QPainter& p;
    const ChartPlan& plan;
    double pt;  // units per point
    const ChartTexts* texts = nullptr;
    double points = 0;  // the chart's font: none set yet
    bool bold = false;
    // Null until the first SetFont; a chart with neither title nor legend leaves Decorate with it
    // still null.
    const ChartFont* font = nullptr;
    // Kept apart from `font` so that a change of font costs the painter nothing until it paints a
    // text itself. Comparing addresses is enough, as FontOf has one entry per face, size and
    // weight.
    const ChartFont* painterFont = nullptr;  // the font the painter has
    // The chart's face at `size` points, from now on.
    void SetFont(double size, bool heavy = false) {
        // The size starts at 0, so the first call with a real size gets past this test and sets
        // the font.
        if (size == points && heavy == bold) return;
        points = size;
        bold = heavy;
        // Points become whole painter units: 8 points at 20 units each ask for 160. The lower
        // bound of 1 is there because Qt refuses a pixel size of 0, which a very small scale would
        // round to.
        font = &FontOf(plan.fontFace, std::max(1, int(std::lround(size * pt))), heavy);
    }
    // The painter takes the chart's font when it paints a text itself: texts that go to the
    // text sink need none.
    void PainterFont() {
        if (painterFont == font || !font) return;
        painterFont = font;
        p.setFont(font->font);
    }
    // A horizontal text (Latin-1): to the text sink when there is one, else painted.
    void Text(const QRectF& box, int alignment, const std::string& text) {
        // The sink is asked first and may be absent or empty; when it answers false the text is
        // painted here after all.
        if (texts && *texts && (*texts)(box, alignment, text, points, bold)) return;
        PainterFont();
        p.drawText(box, alignment, Label(text));
    }
    // The colour of series (or slice) i.
    QColor Colour(int i) const {
        // A palette shorter than the series starts again: with 3 colours, series 4 takes colour 1.
        if (!plan.colours.empty()) return ChartColour(plan.colours[std::size_t(i) % plan.colours.size()]);
        // Without a palette the darkest shades of rows 2 to 7 are used (32, 48, 64, 80, 96, 112),
        // and series 6 starts over at 32.
        return ChartColour(32 + (i % 6) * 16);
    }
    // Values lie point by point with the sets of a point side by side: with 3 sets, point 2 of set
    // 1 is at 2 * 3 + 1 = 7. A short table reads as missing values at its end.
    double Value(int point, int set) const {
        const std::size_t at = std::size_t(point) * std::size_t(plan.sets) + std::size_t(set);
        return at < plan.values.size() ? plan.values[at] : kMissing;
    }
    QString Label(const std::string& s) const { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
};

// Finite values at or below -1e300 count as missing too, along with NaN and the infinities.
bool Usable(double v) { return std::isfinite(v) && v > -1e300; }

// The title, the legend; what is left for the plot.
QRectF Decorate(Frame& f, QRectF box) {
    f.p.setPen(Qt::black);
    if (!f.plan.graphTitle.empty()) {
        f.SetFont(15, true);
        const double h = f.font->height;
        const QRectF title(box.left(), box.top(), box.width(), h * 1.3);
        if (f.plan.titleBackground > 0) f.p.fillRect(title, QColor(230, 230, 230));
        f.Text(title, Qt::AlignCenter, f.plan.graphTitle);
        // Legend and plot are placed from this new top, so the title has to be done first.
        box.setTop(title.bottom());
    }
    const bool slices = f.plan.pie();
    const std::vector<std::string>& entries = slices ? f.plan.pointLabels : f.plan.setLabels;
    // A pie gets its legend even when the plan asks for none, since its slices carry no labels of
    // their own.
    if ((f.plan.legend || slices) && !entries.empty()) {
        f.SetFont(8);
        const QFontMetricsF m(f.font->font);
        double w = 0;
        for (const std::string& e : entries) w = std::max(w, m.horizontalAdvance(f.Label(e)));
        // The width holds the swatch, the space after it and the longest entry, but takes no more
        // than 35% of the box: with a line height of 10 the swatch is 8, so an entry 50 wide asks
        // for 67.6, and a box 150 wide allows 52.5.
        const double sw = m.height() * 0.8, width = std::min(w + sw * 2.2, box.width() * 0.35);
        const QRectF legend(box.right() - width, box.top() + m.height(), width, box.height() - m.height());
        double y = legend.top();
        // An entry that would not fit whole is left out with those after it: a legend 50 high with
        // lines of 10 starts entries at 0, 12, 24 and 36, and the one at 48 is dropped.
        for (std::size_t i = 0; i < entries.size() && y + m.height() <= legend.bottom(); ++i) {
            f.p.fillRect(QRectF(legend.left(), y + (m.height() - sw) / 2, sw, sw), f.Colour(int(i)));
            f.p.setPen(Qt::black);
            f.Text(QRectF(legend.left() + sw * 1.4, y, width - sw * 1.4, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   entries[i]);
            y += m.height() * 1.2;
        }
        box.setRight(legend.left() - sw);
    }
    return box.adjusted(box.width() * 0.02, box.height() * 0.03, -box.width() * 0.02, -box.height() * 0.03);
}

// With several sets the slices are the sets of the first point; with one set they are its points.
void Pie(Frame& f, const QRectF& area, bool ring) {
    double total = 0;
    const int slices = f.plan.sets > 1 ? f.plan.sets : f.plan.points;
    const auto value = [&](int i) { return f.plan.sets > 1 ? f.Value(0, i) : f.Value(i, 0); };
    for (int i = 0; i < slices; ++i)
        if (Usable(value(i)) && value(i) > 0) total += value(i);
    // Only positive values were summed, so this also keeps the shares below from dividing by zero.
    if (total <= 0) return;
    const double side = std::min(area.width(), area.height());
    const QRectF circle(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock: this
    // is twelve o'clock, and the negative spans below run clockwise.
    double start = 90 * 16;
    f.p.setPen(QPen(Qt::white, f.pt * 0.5));
    for (int i = 0; i < slices; ++i) {
        const double v = value(i);
        if (!Usable(v) || v <= 0) continue;
        const double span = -v / total * 360 * 16;
        f.p.setBrush(f.Colour(i));
        // The running angle stays a double and is rounded only for drawing, so rounding does not
        // add up into a gap at the end. Values 1 and 3 give spans of -1440 and -4320, a full
        // circle of 5760.
        f.p.drawPie(circle, int(std::lround(start)), int(std::lround(span)));
        start += span;
    }
    // The hole is a white disc half as wide as the pie, painted over the slices, so it must come
    // after them.
    if (ring) {
        f.p.setBrush(Qt::white);
        f.p.drawEllipse(circle.center(), side / 4, side / 4);
    }
}

// The value axis range of the plan's values (stacked sums where stacking).
// Its callers take the pair with std::tie, not a structured binding: their lambdas capture the
// two values, which clang 14 cannot do with bindings.
std::pair<double, double> Range(const Frame& f, bool stacked, bool percent) {
    // A fixed axis is taken as it stands; the drawing routines clamp values outside it to its
    // ends.
    if (f.plan.axis.on) return {f.plan.axis.minimum, f.plan.axis.maximum};
    if (percent) return {0, 100};
    // Starting both at 0 keeps zero inside every range worked out from the values.
    double low = 0, high = 0;
    for (int p = 0; p < f.plan.points; ++p) {
        double up = 0, down = 0;
        for (int s = 0; s < f.plan.sets; ++s) {
            const double v = f.Value(p, s);
            if (!Usable(v)) continue;
            // Positive and negative values of a point are summed apart, so that they do not cancel
            // out. Without stacking both sums stay 0 and change nothing below.
            if (stacked) (v >= 0 ? up : down) += v;
            else high = std::max(high, v), low = std::min(low, v);
        }
        high = std::max(high, up);
        low = std::min(low, down);
    }
    // Values that are all zero give 0 to 1; an empty range would break the logarithm here and the
    // divisions by (high - low) in the callers.
    if (high <= low) high = low + 1;
    const qvchart::AxisScale s = qvchart::AxisDivisions(low, high, false);
    // Round the upper end up to a whole division.
    const double step = (high - low) / std::max(s.divisions, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    // The step goes up to a whole multiple of its power of ten. With a high of 87 and 5 divisions
    // the step 17.4 becomes 20, and the upper end ceil(87 / 20) * 20 = 100.
    const double nice = std::ceil(step / magnitude) * magnitude;
    return {low < 0 ? std::floor(low / nice) * nice : 0, std::ceil(high / nice) * nice};
}

// For a logarithmic axis `low` and `high` are exponents of ten, and only the labels are turned
// back into values. `horizontal` means that the values run from left to right.
void Axes(Frame& f, const QRectF& plot, double low, double high, bool horizontal, bool log) {
    f.SetFont(8);
    f.p.setPen(QPen(Qt::black, f.pt * 0.5));
    const int divisions = f.plan.axis.on ? std::max(f.plan.axis.divisions, 1) : 5;
    const double height = f.font->height;
    for (int i = 0; i <= divisions; ++i) {
        const double v = low + (high - low) * i / divisions;
        const double at = horizontal ? plot.left() + plot.width() * i / divisions : plot.bottom() - plot.height() * i / divisions;
        // Six significant digits as "%g" gives them (adding 0 makes a negative zero plain "0").
        char digits[32];
        const double shown = (log ? std::pow(10.0, v) : v) + 0.0;
        // to_chars writes no terminator, so the string is made from both ends. Six digits with
        // sign, point and exponent take at most 13 characters, well inside the buffer, and the
        // locale has no say in them.
        const std::string label(
            digits, std::to_chars(digits, digits + sizeof digits, shown, std::chars_format::general, 6).ptr);
        // Flag 4 draws a grid line at each division. The black pen is put back for the label and
        // for the axis lines after the loop.
        if (f.plan.flags & 4) {
            f.p.setPen(QPen(QColor(200, 200, 200), f.pt * 0.3));
            if (horizontal) f.p.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
            else f.p.drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
            f.p.setPen(QPen(Qt::black, f.pt * 0.5));
        }
        if (horizontal)
            f.Text(QRectF(at - 40 * f.pt, plot.bottom() + 2, 80 * f.pt, height), Qt::AlignHCenter | Qt::AlignTop,
                   label);
        else
            f.Text(QRectF(plot.left() - 60 * f.pt, at - height / 2, 60 * f.pt - 3 * f.pt, height),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
    f.p.drawLine(plot.bottomLeft(), plot.bottomRight());
    f.p.drawLine(plot.bottomLeft(), plot.topLeft());
    // `height` is still the line height of the 8 point labels, so the titles are spaced by the
    // labels they have to clear.
    f.SetFont(10);
    if (!f.plan.xTitle.empty())
        f.Text(QRectF(plot.left(), plot.bottom() + height * 1.3, plot.width(), height * 1.5), Qt::AlignCenter,
               f.plan.xTitle);
    // Turned text goes straight to the painter, as the sink takes horizontal texts only; that is
    // why the font has to be set by hand. After the rotation the box's width runs along the height
    // of the plot.
    const auto vertical = [&](const std::string& text, double x) {
        f.PainterFont();  // before the save: the restore keeps it
        f.p.save();
        f.p.translate(x, plot.center().y());
        f.p.rotate(-90);
        f.p.drawText(QRectF(-plot.height() / 2, -height, plot.height(), height * 1.5), Qt::AlignCenter, f.Label(text));
        f.p.restore();
    };
    if (!f.plan.yTitle.empty()) vertical(f.plan.yTitle, plot.left() - 55 * f.pt);
    if (!f.plan.rightTitle.empty()) vertical(f.plan.rightTitle, plot.right() + 12 * f.pt);
}

// How many category slots one label takes: every label when they fit side by side, else every
// second, third... so that no two overlap. The longest label (in characters) is measured.
int LabelStep(const Frame& f, double slot, bool horizontal) {
    if (slot <= 0) return 1;
    // Labels of horizontal bars stand one above the other, so a line height is all the room each
    // needs.
    double room = f.font->height;
    if (!horizontal) {
        const std::string* longest = nullptr;
        for (const std::string& l : f.plan.pointLabels)
            if (!longest || l.size() > longest->size()) longest = &l;
        if (!longest) return 1;
        // The advances of its characters: no shaping, which a chart's labels do not need.
        room = f.font->averageWidth;
        // The room starts at one average character, which becomes the gap between neighbours. The
        // cast matters for accented letters, which are negative where char is signed.
        for (const char c : *longest) room += f.font->advances[std::uint8_t(c)];
    }
    // Room 50 in slots of 20 is 2.5, so every third label is shown. The tiny amount taken off
    // keeps a ratio just above a whole number through rounding from skipping one label more.
    return std::max(1, int(std::ceil(room / slot - 1e-9)));
}

void CategoryLabels(Frame& f, const QRectF& plot, bool horizontal) {
    // Has to come before LabelStep, which measures with the current font.
    f.SetFont(8);
    const double height = f.font->height;
    f.p.setPen(Qt::black);
    const int n = std::max(f.plan.points, 1);
    const int step = LabelStep(f, (horizontal ? plot.height() : plot.width()) / n, horizontal);
    // Stops at the shorter of points and labels. Each label is centred at p + 0.5 slots, where the
    // shapes of that point are centred too.
    for (int p = 0; p < f.plan.points && p < int(f.plan.pointLabels.size()); p += step) {
        const std::string& label = f.plan.pointLabels[std::size_t(p)];
        if (horizontal) {
            const double y = plot.top() + plot.height() * (p + 0.5) / n;
            f.Text(QRectF(plot.left() - 60 * f.pt, y - height / 2, 57 * f.pt, height),
                   Qt::AlignRight | Qt::AlignVCenter, label);
        } else {
            const double x = plot.left() + plot.width() * (p + 0.5) / n;
            f.Text(QRectF(x - plot.width() / n / 2, plot.bottom() + 2, plot.width() / n, height),
                   Qt::AlignHCenter | Qt::AlignTop, label);
        }
    }
}

// The index is that of Frame::Value. The text's box ends one point above `at`. Pen and font are
// changed here, so a caller has to set its own pen again before the next shape.
void DataLabel(Frame& f, int point, int set, const QPointF& at) {
    const std::size_t i = std::size_t(point) * std::size_t(f.plan.sets) + std::size_t(set);
    if (i >= f.plan.dataLabels.size() || f.plan.dataLabels[i].empty()) return;
    f.SetFont(7);
    f.p.setPen(Qt::black);
    f.Text(QRectF(at.x() - 40 * f.pt, at.y() - 12 * f.pt, 80 * f.pt, 11 * f.pt), Qt::AlignHCenter | Qt::AlignBottom,
           f.plan.dataLabels[i]);
}

void Bars(Frame& f, const QRectF& plot, bool horizontal) {
    // Flag 0x1000 makes shares of 100 and implies stacking; 0x2000 alone stacks the values as they
    // are.
    const bool stacked = f.plan.flags & (0x2000 | 0x1000), percent = f.plan.flags & 0x1000, depth = f.plan.flags & 0x80;
    double low, high;
    std::tie(low, high) = Range(f, stacked, percent);
    Axes(f, plot, low, high, horizontal, false);
    CategoryLabels(f, plot, horizontal);
    const int n = std::max(f.plan.points, 1);
    const auto scale = [&](double v) {
        const double t = (std::clamp(v, low, high) - low) / (high - low);
        return horizontal ? plot.left() + plot.width() * t : plot.bottom() - plot.height() * t;
    };
    // The foot of bars that are not stacked. On a fixed axis from 10 to 50 zero is clamped to 10,
    // and the bars stand on the edge of the plot.
    const double zero = scale(std::clamp(0.0, low, high));
    const QPen outline(Qt::black, f.pt * 0.3);
    // One brush per set: the painter keeps a brush it already has without a new one per bar.
    std::vector<QBrush> fills;
    for (int s = 0; s < f.plan.sets; ++s) fills.emplace_back(f.Colour(s));
    // Flat bars without labels of their own do not overlap: each set's go to the painter at once,
    // which lays them down as they would be one by one. Bars in depth are drawn bar by bar.
    const bool bySet = !depth && f.plan.dataLabels.empty();
    std::vector<std::vector<QRectF>> setBars(bySet ? std::size_t(f.plan.sets) : 0);
    for (std::vector<QRectF>& bars : setBars) bars.reserve(std::size_t(f.plan.points));
    for (int p = 0; p < f.plan.points; ++p) {
        const double slot = (horizontal ? plot.height() : plot.width()) / n;
        // A tenth of the slot stays free on each side: in a slot of 100 with two sets the bars
        // take 10 to 50 and 50 to 90, while stacked bars take the whole 10 to 90.
        const double start = (horizontal ? plot.top() : plot.left()) + slot * p + slot * 0.1;
        const double width = stacked ? slot * 0.8 : slot * 0.8 / std::max(f.plan.sets, 1);
        // Shares need the sum of the point before its first bar is drawn. Absolute values are
        // used, so 30 and -10 become 75 and 25.
        double total = 0;
        for (int s = 0; s < f.plan.sets; ++s)
            if (Usable(f.Value(p, s))) total += std::abs(f.Value(p, s));
        double up = 0;
        for (int s = 0; s < f.plan.sets; ++s) {
            double v = f.Value(p, s);
            if (!Usable(v)) continue;  // a missing point is drawn as missing
            if (percent) v = total > 0 ? std::abs(v) / total * 100 : 0;
            // Both ends are worked out before `up` moves on, so each stacked bar starts where the
            // one before it ended.
            const double from = stacked ? scale(up) : zero, to = scale(stacked ? up + v : v);
            up += stacked ? v : 0;
            const double across = stacked ? start : start + width * s;
            // The ends are sorted because a rectangle needs its smaller corner first: y grows
            // downwards, so a positive vertical bar ends above its start, and negative values turn
            // the direction round.
            QRectF bar = horizontal ? QRectF(QPointF(std::min(from, to), across), QPointF(std::max(from, to), across + width))
                                    : QRectF(QPointF(across, std::min(from, to)), QPointF(across + width, std::max(from, to)));
            if (bySet) {
                setBars[std::size_t(s)].push_back(bar);
                continue;
            }
            // The darker copy, moved a quarter of the bar's width right and up, goes first so that
            // the bar itself covers most of it.
            if (depth) {
                const QPointF shift(width * 0.25, -width * 0.25);
                f.p.setPen(Qt::NoPen);
                f.p.setBrush(fills[std::size_t(s)].color().darker(140));
                f.p.drawRect(bar.translated(shift));
            }
            f.p.setPen(outline);
            f.p.setBrush(fills[std::size_t(s)]);
            f.p.drawRect(bar);
            // DataLabel puts its text above the given point. For a horizontal bar the shift down
            // by 5 points makes the text's box run from 7 above the bar's middle to 4 below it.
            DataLabel(f, p, s, horizontal ? QPointF(bar.right() + 20 * f.pt, bar.center().y() + 5 * f.pt) : QPointF(bar.center().x(), bar.top()));
        }
    }
    f.p.setPen(outline);
    // Does nothing for bars drawn one by one, as the list is then empty.
    for (std::size_t s = 0; s < setBars.size(); ++s) {
        f.p.setBrush(fills[s]);
        f.p.drawRects(setBars[s].data(), int(setBars[s].size()));
    }
}

void Lines(Frame& f, const QRectF& plot, bool area, bool stacked) {
    const bool log = f.plan.flags & 0x4000;
    double low, high;
    std::tie(low, high) = Range(f, stacked, false);
    // The range becomes exponents: values from 3 to 450 give 0 and 3, an axis from 1 to 1000.
    // Without positive values it runs from 1 to 10, and a lone 100 gives 2 to 3.
    if (log) {
        // Whole powers of ten around the positive values.
        double smallest = INFINITY, largest = 0;
        for (double v : f.plan.values)
            if (Usable(v) && v > 0) smallest = std::min(smallest, v), largest = std::max(largest, v);
        low = std::isfinite(smallest) ? std::floor(std::log10(smallest)) : 0;
        high = largest > 0 ? std::ceil(std::log10(largest)) : 1;
        if (high <= low) high = low + 1;
    }
    Axes(f, plot, low, high, false, log);
    CategoryLabels(f, plot, false);
    const int n = std::max(f.plan.points, 1);
    const auto y = [&](double v) {
        // Zero and negative values have no logarithm; they are taken as 1e-9 and then clamped into
        // the axis.
        if (log) v = std::log10(std::max(v, 1e-9));
        return plot.bottom() - plot.height() * (std::clamp(v, low, high) - low) / (high - low);
    };
    // The stacked sum so far at each point, in values and not in positions. A missing point leaves
    // its sum as it was for the next set.
    std::vector<double> base(std::size_t(f.plan.points), 0.0);
    for (int s = 0; s < f.plan.sets; ++s) {
        QPolygonF line, under;  // the set's line and, stacked, the line it stands on
        QPainterPath path;
        bool open = false;
        for (int p = 0; p < f.plan.points; ++p) {
            const double v = f.Value(p, s);
            const double x = plot.left() + plot.width() * (p + 0.5) / n;
            if (!Usable(v)) {
                open = false;  // the line breaks at a missing point
                continue;
            }
            const double top = stacked ? base[std::size_t(p)] + v : v;
            const QPointF at(x, y(top));
            if (!open) path.moveTo(at);
            else path.lineTo(at);
            open = true;
            line << at;
            // Reads the sum before this set is added, so the next line must stay after it.
            under << QPointF(x, stacked ? y(base[std::size_t(p)]) : plot.bottom());
            if (stacked) base[std::size_t(p)] = top;
            DataLabel(f, p, s, at);
        }
        // Two points are the fewest that enclose an area. The lower line is walked backwards so
        // that the outline goes round without crossing itself.
        if (area && line.size() > 1) {
            QPolygonF fill = line;
            for (auto it = under.rbegin(); it != under.rend(); ++it) fill << *it;
            QColor c = f.Colour(s);
            // Areas that are not stacked overlap, so they let the sets behind show through.
            c.setAlpha(stacked ? 255 : 150);
            f.p.setPen(Qt::NoPen);
            f.p.setBrush(c);
            f.p.drawPolygon(fill);
        }
        f.p.setPen(QPen(f.Colour(s), f.pt * 1.5));
        f.p.setBrush(Qt::NoBrush);
        f.p.drawPath(path);
        // Line charts get markers without asking, area charts with flag 8. A point with gaps on
        // both sides has no line segment, so its marker is all that shows it.
        if (f.plan.flags & 8 || !area)
            for (const QPointF& at : line) {
                f.p.setBrush(f.Colour(s));
                f.p.drawEllipse(at, f.pt * 2, f.pt * 2);
            }
    }
}

void Points(Frame& f, const QRectF& plot, bool highLow) {
    double low, high;
    std::tie(low, high) = Range(f, false, false);
    Axes(f, plot, low, high, false, false);
    CategoryLabels(f, plot, false);
    const int n = std::max(f.plan.points, 1);
    const auto y = [&](double v) { return plot.bottom() - plot.height() * (std::clamp(v, low, high) - low) / (high - low); };
    for (int p = 0; p < f.plan.points; ++p) {
        const double x = plot.left() + plot.width() * (p + 0.5) / n;
        // Starting the wrong way round leaves lo above hi when a point has no usable value, and
        // the test below then draws no line.
        double lo = INFINITY, hi = -INFINITY;
        for (int s = 0; s < f.plan.sets; ++s) {
            const double v = f.Value(p, s);
            if (!Usable(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            f.p.setPen(QPen(Qt::black, f.pt * 0.3));
            f.p.setBrush(f.Colour(s));
            f.p.drawEllipse(QPointF(x, y(v)), f.pt * 2.5, f.pt * 2.5);
        }
        if (highLow && lo <= hi) {
            f.p.setPen(QPen(Qt::black, f.pt));
            f.p.drawLine(QPointF(x, y(lo)), QPointF(x, y(hi)));
        }
    }
}

void Radar(Frame& f, const QRectF& area) {
    double low, high;
    std::tie(low, high) = Range(f, false, false);
    const double r = std::min(area.width(), area.height()) / 2 * 0.85;
    const QPointF c = area.center();
    const int n = std::max(f.plan.points, 3);
    const auto at = [&](int p, double v) {
        // Point 0 is straight up and the others follow clockwise, as y grows downwards: of four
        // points, point 1 lies to the right.
        const double angle = 2 * std::numbers::pi * p / n - std::numbers::pi / 2;
        const double t = (std::clamp(v, low, high) - low) / (high - low);
        return QPointF(c.x() + std::cos(angle) * r * t, c.y() + std::sin(angle) * r * t);
    };
    f.p.setPen(QPen(QColor(180, 180, 180), f.pt * 0.3));
    // At `high` a spoke has the full radius. At least three are drawn, even for fewer points.
    for (int p = 0; p < n; ++p) f.p.drawLine(c, at(p, high));
    for (int s = 0; s < f.plan.sets; ++s) {
        QPolygonF shape;
        // A missing point is left out of the shape, so its neighbours are joined directly.
        for (int p = 0; p < f.plan.points; ++p)
            if (Usable(f.Value(p, s))) shape << at(p, f.Value(p, s));
        QColor fill = f.Colour(s);
        fill.setAlpha(110);
        f.p.setPen(QPen(f.Colour(s), f.pt));
        f.p.setBrush(fill);
        f.p.drawPolygon(shape);
    }
}

}  // namespace

void PaintChart(QPainter& painter, const QRectF& box, const ChartPlan& plan, double unitsPerPoint, const ChartTexts& texts) {
    painter.save();
    painter.setClipRect(box);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(box, Qt::white);
    Frame f{painter, plan, unitsPerPoint, &texts};
    QRectF area = Decorate(f, box);
    // Room for the axes' labels and titles.
    const bool axes = !plan.pie() && plan.kind != 9 && plan.kind != 10;
    // The 62 points on the left hold the 60 point boxes of the labels and the turned title. The
    // bottom grows from 14 to 28 points for an x title, the right side from 4 to 18 for a right
    // title.
    if (axes) area.adjust(62 * f.pt, 4 * f.pt, plan.rightTitle.empty() ? -4 * f.pt : -18 * f.pt, -(plan.xTitle.empty() ? 14 : 28) * f.pt);
    // The margins can use up a small box; then only title, legend and border are painted.
    if (area.width() > 0 && area.height() > 0 && plan.points > 0) {
        switch (plan.kind) {
            case 1: Pie(f, area, false); break;
            case 2: Pie(f, area, true); break;
            case 3: Bars(f, area, false); break;
            case 4: Bars(f, area, true); break;
            case 6: Lines(f, area, true, false); break;
            case 13: Lines(f, area, true, true); break;
            case 8:
            // These two kinds stack only with flag 0x2000, while kind 13 does so without it.
            case 14: Lines(f, area, false, (plan.flags & 0x2000) != 0); break;
            case 9:
            case 10: Radar(f, area); break;
            case 7: Points(f, area, true); break;
            default: Points(f, area, false); break;
        }
    }
    // Half of the border's pen falls outside the box and would be cut off by the clip. The restore
    // below brings back the clip the caller had.
    painter.setClipping(false);
    painter.setPen(QPen(Qt::black, f.pt * 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.restore();
}

}  // namespace qvchartpaint
