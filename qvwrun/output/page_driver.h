#pragma once
// The page driver: the print-driver calls of the band engine over Qt. Every composed line is laid
// out into a display list of the page in layout units (1/720 inch from the paper's top left
// corner); text is measured with the fonts of the font table at 720 units per inch, so that a
// page measures and wraps alike whether it goes to a printer, a PDF file or the preview. A
// finished page goes to a page sink, which paints it at once (print, PDF) or keeps it (preview).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qvwrun/platform/imaging/image_table.h"
#include "qvwrun/output/font_table.h"
#include "qvwrun/report/band.h"
#include "qvwrun/report/document.h"
#include "qvwrun/report/repio.h"

class QPainter;

namespace qvoutput {

inline constexpr int kUnitsPerInch = qvreport::LAYOUT_UNITS_PER_INCH;

// A piece of text at its base line.
struct PageText {
    double x = 0, baseline = 0;
    int font = 0;  // the driver's font slot
    QRgb colour = 0xFF000000u;
    std::string text;  // in the report's code page, blanks for the hard space
    double right = -1;  // right-aligned text: the right edge it is aligned at; -1 other texts
};

// A line or a box: edges drawn by the style bits (left and right always, top 0x04 and bottom
// 0x08 for a box), filled unless `fill` is transparent.
struct PageGraphic {
    QRectF box;
    bool line = false;
    int edges = 0x0C;
    double thickness = 1;
    int lineStyle = 0;
    QRgb colour = 0xFF000000u, fill = 0;
};

// A shape of a vector drawing, in layout units: its outline stroked with the drawing's pen
// `pen` (none for Qt::NoPen) and its inside filled with `fill` (not when its alpha is 0), within
// `clip` when that is not empty.
struct PageShape {
    QPainterPath path;  // the outline; empty for a plain rectangle, which `rect` holds
    QRectF rect;
    int pen = 0;
    QRgb fill = 0;
    QRectF clip;
};

// A drawing the page keeps as shapes (a chart), so that every device draws it at its own
// resolution. Shapes drawn with one pen share it: a chart's hundreds of bars have two or three.
struct PageDrawing {
    std::vector<QPen> pens;
    std::vector<PageShape> shapes;
};

struct PagePicture {
    QRectF target;
    QRect source;  // the part of the image shown; null: all of it
    QImage image;
    std::string path;  // the picture's file
    int fitMode = 0;
    bool sized = false;  // the report gives the picture a size of its own
    std::shared_ptr<const PageDrawing> drawing;  // a drawing instead of `image`
    bool unique = false;  // drawn by the page itself (a chart, an embedded object): each one differs
};

// Paints the shapes of a drawing; the painter's coordinates are layout units.
void PaintDrawing(const PageDrawing& drawing, QPainter& painter);
// A picture as pixels of the given size: its image scaled, or its drawing painted on white.
QImage PictureImage(const PagePicture& picture, int width, int height);

struct StoredPage {
    int number = 0;  // the page as laid out, from 1
    std::vector<PageText> texts;
    std::vector<PageGraphic> graphics;
    std::vector<PagePicture> pictures;
    // Where each band that printed on the page ended (layout units from the top), in order.
    std::vector<int> bandEnds;
};

// The paper and fonts of one report's pages.
struct PageSetup {
    int width = 8 * kUnitsPerInch + kUnitsPerInch / 2;  // paper, layout units
    int height = 11 * kUnitsPerInch;
    bool landscape = false;
    int left = kUnitsPerInch / 2;                       // the horizontal origin of the lines
    std::vector<std::string> faces;  // font number -> face, as the report names them
    std::string defaultFace = "Arial";
    int defaultSize = 120;           // tenths of a point
    std::uint8_t hardSpace = 183;    // drawn as a blank
    // The report's pictures by their entry: the image's handle in `images` and the fit mode.
    struct Picture {
        int handle = -1;
        int fitMode = 0;
    };
    std::vector<Picture> pictures;
    const qvimaging::ImageTable* images = nullptr;
};

// The page of a report: its paper (the report's paper code or page size, turned by its
// orientation), its left margin and its fonts.
PageSetup PageSetupOf(const qvreport::QvReportDefinition& def, int measureSystem, const qvimaging::ImageTable* images = nullptr,
                      const std::string& defaultFace = "Arial", int defaultSize = 120);

// A font of the driver's pages: the font, its measures in layout units and its characters' widths.
struct PageFont {
    QFont font;
    std::string face;  // the face the report names it by
    double ascent = 0, descent = 0;
    int height = 0;
    std::array<float, 256> widths{};
    // The font's glyph of each character (0: none, the text is then drawn through the
    // shaping of the painter), for drawing texts as runs of glyphs.
    QRawFont raw;
    std::array<quint32, 256> glyphs{};

    // The width of a text in layout units: its characters' widths added up.
    double Width(std::string_view text) const {
        double w = 0;
        for (const char c : text) w += widths[std::uint8_t(c)];
        return w;
    }
};

class PageSink {
public:
    virtual ~PageSink() = default;
    // A finished page that is printed. 0, or a negative job status that stops the run.
    virtual int PageDone(StoredPage&& page) = 0;
    // A page laid out but not printed (before the first page to print).
    virtual void PageSkipped(int number) {}
    // A new page is about to be laid out.
    virtual void PageStarting(int number) {}
    // The output was stopped from outside (the preview closed): the layout ends.
    virtual bool Stopped() const { return false; }
};

class PageDriver : public qvreport::PageOutput {
public:
    PageDriver(const FontTable& fonts, PageSetup setup, PageSink& sink);

    const PageSetup& Setup() const { return setup_; }
    // Told at the end of every page the band engine lays out (printed or not).
    std::function<void()> pageEnded;
    // Where a picture that cannot be placed is told (the page goes on without it).
    void SetMessages(qvreport::MessageSink* messages) { messages_ = messages; }

    int SelectFont(int font, int& style) override { return 1; }
    int FontHeight(int font, int style, int size, bool notCharMode) override;
    int CharWidth(char c, int font, int style, int size) override;
    int UnitsToDriver(int units) override { return units; }
    int EndPage(bool visible) override;
    int SpaceLeft(int bottomReserve) override { return setup_.height - bottomReserve - y_; }
    int BeginPage(int topMargin, bool visible) override;
    int Skip(int height, bool visible) override;
    int EndBand(int band, bool visible) override {
        if (pageOpen_) page_.bandEnds.push_back(y_);
        return 1;
    }
    int DrawGraphic(const qvreport::GraphicRecord& r, bool marked, bool visible) override;
    int PlacePicture(const qvreport::PictureRecord& r, bool visible) override;
    int PlaceChart(const qvreport::ChartRecord& r, bool visible) override;
    // An embedded object: its stored bitmap or Windows metafile drawn by its sizing mode, else a
    // framed placeholder that names the object's kind.
    int PlaceObject(const qvreport::ObjectRecord& r, bool visible) override;
    int CurrentY() override { return y_; }
    int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override;

    // Paints a stored page; the painter's coordinates are layout units.
    void PaintPage(const StoredPage& page, QPainter& painter) const;
    // A text of a page as Unicode.
    QString TextOf(const PageText& text) const { return TextOf(reinterpret_cast<const std::uint8_t*>(text.text.data()), text.text.size()); }
    // The fonts the stored pages' texts refer to.
    const PageFont& Font(int slot) const { return slots_[std::size_t(slot)]; }
    int FontCount() const { return int(slots_.size()); }
    // Whether the output stopped for want of memory.
    bool OutOfMemory() const { return outOfMemory_; }
    // Pages handed to the sink so far.
    int PagesDone() const { return pagesDone_; }

private:
    // Embedded objects become pictures of the page drawn at 200 dots an inch: a white image the
    // size of their box, and the picture that shows it there. Charts become pictures that keep
    // their drawing as shapes.
    static constexpr double kDrawingDotsPerInch = 200;
    static QImage DrawingImage(const QRectF& box);
    // A picture the page draws itself in `box`: an image, or a drawing kept as shapes.
    void AddDrawing(const QRectF& box, QImage image, std::shared_ptr<const PageDrawing> drawing, std::string name);
    // A text in `slot` at `x`, its middle (half way between its ascent and its descent) at `middle`.
    PageText MiddledText(int slot, std::string text, double x, double middle) const;
    int Slot(int font, int style, int size);
    // The line's pieces of text, placed on the page.
    void LayOutLine(std::span<const std::uint8_t> line, int top);
    QString TextOf(const std::uint8_t* text, std::size_t n) const;
    std::string Bytes(const std::uint8_t* text, std::size_t n) const;

    // A run of a line's text as it is laid out.
    struct LinePiece {
        double x;
        double width;
        int slot;
        QRgb colour;
        int dy;  // -1: on the line's base line
        const std::uint8_t* text;
        std::size_t length;
        double spread = 0;  // extra width per blank (justified text)
        double right = -1;  // the edge a right-aligned run was aligned at
    };

    const FontTable& fonts_;
    PageSetup setup_;
    PageSink& sink_;
    std::vector<PageFont> slots_;
    std::unordered_map<std::uint64_t, int> slotOf_;
    std::uint64_t lastKey_ = ~0ULL;
    int lastSlot_ = 0;
    qvreport::MessageSink* messages_ = nullptr;
    StoredPage page_;
    std::size_t lastTexts_ = 0;      // texts of the last page done
    std::vector<LinePiece> pieces_;  // the pieces of the line being laid out, kept for the next
    bool pageOpen_ = false;
    bool outOfMemory_ = false;
    int pageNumber_ = 0, pagesDone_ = 0;
    int y_ = 0;
};

// The picture an embedded object keeps of itself, when it is a bitmap (a device-independent
// bitmap given a file header); a null image for a metafile, a damaged bitmap or none.
QImage ObjectPresentation(const qvreport::QvEmbeddedEntry& object);

}  // namespace qvoutput
