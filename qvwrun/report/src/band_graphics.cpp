// What a line draws besides its text: pictures, charts and embedded objects, and the lines and
// boxes that reach over several lines.
#include "qvwrun/report/band.h"
#include "qvwrun/report/src/page_line_bytes.h"

namespace qvreport {

// Each entry keeps its index into its own list and the column offset at the time of the call. The
// order is pictures, charts, objects, which is also the order in which they are drawn.
std::vector<LineGraphic> CQvBandEngine::GraphicsOfLine(int line) const {
    std::vector<LineGraphic> found;
    for (std::size_t k = 0; k < def_.pictures.size(); ++k)
        if (def_.pictures[k].line == line) found.push_back({GRAPHIC_PICTURE, k, xOffset_});
    for (std::size_t k = 0; k < def_.charts.size(); ++k)
        if (def_.charts[k].line == line) found.push_back({GRAPHIC_CHART, k, xOffset_});
    for (std::size_t k = 0; k < def_.embedded.size(); ++k)
        if (def_.embedded[k].item.Line() == line && ObjectShown(def_.embedded[k]))
            found.push_back({GRAPHIC_OBJECT, k, xOffset_});
    return found;
}

// Pictures, charts and objects of a line are drawn after it, from the driver position at its top.
int CQvBandEngine::DrawGraphicsOfLine(int line, int top, int height) {
    // The first graphic that fails ends the line, and PlaceGraphic has then already set status_.
    for (const LineGraphic& g : GraphicsOfLine(line))
        if (PlaceGraphic(g, top)) return 1;
    (void)height;
    return 0;
}

// Horizontal positions and sizes come in layout units and pass through Units, while top is already
// a driver position and is only clamped. The edge sums are made in 64 bits, so an extreme offset
// cannot overflow.
int CQvBandEngine::PlaceGraphic(const LineGraphic& g, int top) {
    // The record fields hold 16 bits. A value of 40000 becomes 32767 here instead of wrapping
    // round to -25536.
    auto clamp16 = [](int v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
    if (g.kind == GRAPHIC_OBJECT) {
        const QvEmbeddedEntry& e = def_.embedded[g.index];
        ObjectRecord r;
        r.entry = std::uint32_t(g.index);
        // Points into def_.embedded, so that list must not be resized while the record is in use.
        r.object = &e;
        r.x = clamp16(Units(Clamp(std::int64_t(e.item.Left()) + g.offset)));
        r.y = clamp16(top);
        // The offset moves both edges alike, so it is left out of the width.
        r.width = clamp16(Units(Clamp(std::int64_t(e.item.Right()) - e.item.Left())));
        r.height = clamp16(Units(Clamp(std::int64_t(e.item.Height()) - 1)));
        if (out_.PlaceObject(r, Visible()) == 0) {
            status_ = RUN_FAILED;
            return 1;
        }
        return 0;
    }
    if (g.kind == GRAPHIC_CHART) {
        const QvChartEntry& c = def_.charts[g.index];
        ChartRecord r;
        r.entry = std::uint32_t(g.index);
        if (chartPlan) r.plan = chartPlan(r.entry);  // also off the pages printed: its points are taken
        r.x = clamp16(Units(Clamp(std::int64_t(c.rect[0]) + g.offset)));
        r.y = clamp16(top);
        r.width = clamp16(Units(Clamp(std::int64_t(c.rect[2]) - c.rect[0])));
        // The line density matters only to a chart without a height of its own, which takes the
        // fixed height of its line. When no density is set, six lines per inch are assumed.
        int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
        r.height = clamp16(Units(c.height > 0 ? c.height : FixedLineHeight(c.line, LAYOUT_UNITS_PER_INCH / lpi)));
        if (out_.PlaceChart(r, Visible()) == 0) {
            status_ = RUN_FAILED;
            return 1;
        }
        return 0;
    }
    const QvPictureEntry& p = def_.pictures[g.index];
    PictureRecord r;
    r.entry = std::uint32_t(g.index);
    r.x = clamp16(Units(Clamp(std::int64_t(p.left) + g.offset)));
    r.y = clamp16(top);
    r.width = clamp16(Units(Clamp(std::int64_t(p.right) - p.left)));
    r.height = clamp16(Units(p.scaledHeight));
    r.path = &p.path;
    if (out_.PlacePicture(r, Visible()) == 0) {
        status_ = RUN_FAILED;
        return 1;
    }
    return 0;
}

// Needs the final line heights, so it is called after ResetLayout and ApplyPageFormatUnits.
void CQvBandEngine::PrepareBoxes() {
    boxes_.Prepare([this](int line) { return LineHeight(line); });
}

// Draws one piece of a line or box between two driver positions. A box broken over pages is drawn
// in several pieces, and the two flags tell which of them carries its real top or bottom edge.
int CQvBandEngine::DrawBox(const QvLineBox& b, int top, int end, bool topEdge, bool bottomEdge) {
    auto clamp16 = [](int v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
    GraphicRecord g;
    g.left = clamp16(Units(Clamp(std::int64_t(b.left) + xOffset_)));
    g.right = clamp16(Units(Clamp(std::int64_t(b.right) + xOffset_)));
    g.topY = clamp16(top);
    // A piece never ends above its start; at worst it has no height.
    g.endY = clamp16(std::max(end, top));
    g.thickness = std::int16_t(b.style[0] ? b.style[0] : 1);
    g.lineStyle = b.lineStyle;
    std::uint8_t style = b.style[1];
    // Bits 0x04 and 0x08 stand for the top and bottom edge. A style of 0x0F drawn down to a page
    // end, with its top edge but no bottom edge, goes out as 0x07.
    if (!topEdge) style &= std::uint8_t(~0x04);
    if (!bottomEdge) style &= std::uint8_t(~0x08);
    g.style = style;
    g.colour = PaletteColour(b.style[2] & 0x0F);
    g.alignment = b.placement;
    if (out_.DrawGraphic(g, (b.kind & 0x100) != 0, Visible()) == 0) {
        status_ = RUN_FAILED;
        return 1;
    }
    return 0;
}

// The callable holds this engine's pointer and reads xOffset_ when it is called, so it must not
// outlive the engine.
BoxTracker::Draw CQvBandEngine::DrawBoxes() {
    return [this](const QvLineBox& b, int top, int end, bool topEdge, bool bottomEdge) {
        return DrawBox(b, top, end, topEdge, bottomEdge);
    };
}

int CQvBandEngine::CloseBoxesOfLine(int line) {
    return boxes_.CloseOfLine(
        line, out_.CurrentY(), [this](int layout) { return Units(layout); }, DrawBoxes());
}

int CQvBandEngine::CloseBoxesOfBand(std::uint8_t band) {
    return boxes_.CloseOfBand(band, out_.CurrentY(), DrawBoxes());
}

// A page (or page column) ends with objects open: each is drawn down to the printable bottom,
// above the page footer, without its bottom edge.
int CQvBandEngine::BreakOpenBoxes() {
    if (boxes_.Empty()) return 0;
    // The pieces end where the page footer's room begins: at position 3000 with 500 left and a
    // footer of 200, they are drawn down to 3300.
    const int bottom =
        Clamp(std::int64_t(out_.CurrentY()) + out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_));
    return boxes_.Break(bottom, DrawBoxes());
}

// Lines and boxes, pictures and charts give a line content of their own: a line that carries
// only a rule still prints.
bool CQvBandEngine::HasGraphics(int line) const {
    // A box counts on the line it is attached to and on its last line, so a line that holds
    // nothing but the closing edge is still printed.
    for (std::size_t k = 0; k < def_.lineBoxes.size(); ++k)
        if (def_.lineBoxes[k].line == line || boxes_.LastLine(k) == line) return true;
    for (const auto& p : def_.pictures)
        if (p.line == line) return true;
    for (const auto& c : def_.charts)
        if (c.line == line) return true;
    // Uses the same ObjectShown test as GraphicsOfLine, so a hidden object does not make an
    // otherwise empty line print.
    for (const auto& e : def_.embedded)
        if (e.item.Line() == line && ObjectShown(e)) return true;
    return false;
}

}  // namespace qvreport
