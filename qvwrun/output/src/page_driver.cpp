/*
 * Lays out a report's lines, graphics, pictures, objects and charts on a stored page, hands the
 * finished page to a sink, and paints stored pages with a QPainter. BeginPage opens the page, the
 * output calls add to it while it is open, and EndPage passes it on or skips it. Texts carry the
 * index of a font slot, created on first use by Slot, so a page must be painted by a driver
 * holding the same slots. Positions are in page units, with the left margin already added when an
 * item is stored.
 */
#include "qvwrun/output/page_driver.h"

#include "qvwrun/platform/chart/chart_painter.h"
#include "qvwrun/platform/imaging/metafile.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "qvwrun/output/drawing_recorder.h"
#include "qvwrun/output/geometry.h"
#include "qvwrun/output/pictures.h"

namespace qvoutput {

namespace {

// The report's texts are in the single-byte code page of the platform they were made on; its
// bytes 0x80 to 0x9F are the typographic characters, the others Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Byte 0x93 is entry 19 of the table and becomes U+201C, an opening quotation mark.
char16_t UnicodeOf(std::uint8_t b) { return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b); }

// Number of 16-bit values an escape record carries; `justifyOpen` tells the two justify records
// apart.
int EscapeValues(std::uint8_t code, bool& justifyOpen) {
    switch (code) {
    case qvreport::ESC_LEFT_AT:
    case qvreport::ESC_RIGHT_AT:
    case qvreport::ESC_VOFFSET: return 1;
    case qvreport::ESC_FONT:
    case qvreport::ESC_COLOR: return 3;
    case qvreport::ESC_CENTER_AT: return 2;
    // Both justify records have the same code, so they are told apart by turn: the opening one
    // carries the width, the closing one nothing. The caller recognises the opening record by the
    // count of 1.
    case qvreport::ESC_JUSTIFY:
        justifyOpen = !justifyOpen;
        return justifyOpen ? 1 : 0;
    // An unknown code counts as carrying no values, so reading goes on right after its two bytes.
    default: return 0;
    }
}

// Low byte first and unsigned: the bytes 0x2C 0x01 give 300.
std::uint16_t Value(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

PageSetup PageSetupOf(const qvreport::QvReportDefinition& def, int measureSystem, const qvimaging::ImageTable* images,
                      const std::string& defaultFace, int defaultSize) {
    PageSetup s;
    const Paper paper = PaperOfReport(def.paperCode, def.page.paperLength, measureSystem, def.page.landscape != 0);
    s.landscape = def.page.landscape != 0;
    // The paper is described upright, so landscape swaps the two sides instead of turning the
    // drawing.
    const int shortSide = TenthsMmToUnits(paper.widthTenthsMm), longSide = TenthsMmToUnits(paper.heightTenthsMm);
    s.width = s.landscape ? longSide : shortSide;
    s.height = s.landscape ? shortSide : longSide;
    s.left = MeasureToUnits(def.page.margin2, measureSystem);
    s.faces = def.fontNames;
    s.defaultFace = defaultFace;
    s.defaultSize = defaultSize;
    s.hardSpace = def.hardSpace;
    // The order must stay that of the definition, because a picture record names its picture by
    // position in this list.
    for (const qvreport::QvPictureEntry& p : def.pictures) s.pictures.push_back({p.handle, p.fitMode});
    // Only the pointer is kept, so the image table must outlive the driver that uses this setup.
    s.images = images;
    return s;
}

PageDriver::PageDriver(const FontTable& fonts, PageSetup setup, PageSink& sink) : fonts_(fonts), setup_(std::move(setup)), sink_(sink) {}

// Finds or creates the slot for a font, style and size. Slots are appended and not reordered, so
// the index stored in a page's texts stays good while further fonts are added.
int PageDriver::Slot(int font, int style, int size) {
    // The font takes the low 16 bits, the four style bits come next and the size fills the upper
    // half. Font -1, used for the default face, is stored as 65535.
    const std::uint64_t key = std::uint64_t(std::uint16_t(font)) | std::uint64_t(style & 0x0F) << 16 | std::uint64_t(std::uint32_t(size)) << 32;
    if (key == lastKey_) return lastSlot_;
    auto it = slotOf_.find(key);
    if (it == slotOf_.end()) {
        // A font number outside the report's list, or one with an empty name, falls back to the
        // default face.
        const std::string& face = font >= 0 && std::size_t(font) < setup_.faces.size() && !setup_.faces[std::size_t(font)].empty()
                                      ? setup_.faces[std::size_t(font)]
                                      : setup_.defaultFace;
        int index = fonts_.FindFontByFace(face, false);
        // The second search may end at the table's own default entry, so a report with unknown
        // faces still gets a font.
        if (index < 0) index = fonts_.FindFontByFace(setup_.defaultFace, true);
        const int tenths = fonts_.NearestSize(index, size, setup_.defaultSize);
        PageFont slot;
        slot.font = fonts_.CreateFont(index, style, tenths);
        slot.face = index >= 0 && index < fonts_.Count() ? fonts_.Entry(index).face : face;
        const QFontMetricsF m(slot.font);
        slot.ascent = m.ascent();
        slot.descent = m.descent();
        // Rounded up so that a line advanced by this height does not cut into the next; negative
        // leading is ignored for the same reason.
        slot.height = int(std::ceil(m.ascent() + m.descent() + std::max<qreal>(m.leading(), 0)));
        // These per-byte widths serve both the layout and the painting, which keeps the two in
        // step.
        for (int c = 0; c < 256; ++c) slot.widths[std::size_t(c)] = float(m.horizontalAdvance(QChar(UnicodeOf(std::uint8_t(c)))));
        slot.widths[setup_.hardSpace] = float(m.horizontalAdvance(QChar(u' ')));
        slot.raw = QRawFont::fromFont(slot.font);
        if (slot.raw.isValid()) {
            // The first 32 places are filled with blanks so that the string holds 256 characters
            // and each glyph's position equals its byte value.
            QString all(256, QChar(u' '));
            for (int c = 32; c < 256; ++c) all[c] = QChar(UnicodeOf(std::uint8_t(c)));
            int count = 256;
            QList<quint32> glyphs(256);
            if (slot.raw.glyphIndexesForChars(all.constData(), 256, glyphs.data(), &count) && count == 256)
                for (int c = 32; c < 256; ++c) slot.glyphs[std::size_t(c)] = glyphs[c];
            // Must follow the loop, which would otherwise leave the hard space with the glyph of
            // its own byte value.
            slot.glyphs[setup_.hardSpace] = slot.glyphs[' '];
        }
        slots_.push_back(std::move(slot));
        it = slotOf_.emplace(key, int(slots_.size()) - 1).first;
    }
    // Consecutive texts tend to share a font, so remembering the last key saves the map lookup.
    lastKey_ = key;
    lastSlot_ = it->second;
    return lastSlot_;
}

int PageDriver::FontHeight(int font, int style, int size, bool) { return slots_[std::size_t(Slot(font, style, size))].height; }

// Rounded to whole units for the caller, while LayOutLine adds up the unrounded widths; a sum of
// these results can therefore differ slightly from the width of the laid-out text.
int PageDriver::CharWidth(char c, int font, int style, int size) {
    return int(std::lround(slots_[std::size_t(Slot(font, style, size))].widths[std::uint8_t(c)]));
}

namespace {

std::string_view Chars(const std::uint8_t* text, std::size_t n) { return {reinterpret_cast<const char*>(text), n}; }

}  // namespace

// Hard spaces become ordinary blanks only when the text is stored. Until then they keep their own
// value, so justification neither widens them nor splits a text at them.
std::string PageDriver::Bytes(const std::uint8_t* text, std::size_t n) const {
    std::string s(reinterpret_cast<const char*>(text), n);
    for (char& c : s)
        if (std::uint8_t(c) == setup_.hardSpace) c = ' ';
    return s;
}

QString PageDriver::TextOf(const std::uint8_t* text, std::size_t n) const {
    // The string starts with undefined contents, so the loop has to write each of its n
    // characters.
    QString s(qsizetype(n), Qt::Uninitialized);
    QChar* out = s.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = text[i] == setup_.hardSpace ? QChar(u' ') : QChar(UnicodeOf(text[i]));
    return s;
}

// The title is printed on a page of its own beginning; the page top that follows it goes on with
// the same page below it.
int PageDriver::BeginPage(int topMargin, bool visible) {
    if (pageOpen_) {
        // With the title ending at 500 and a top margin of 300, output goes on at 500; a title
        // that ends higher than the margin is followed from the margin.
        y_ = std::max(y_, topMargin);
        return 1;
    }
    // The sink hears of the page before it exists and may stop the output here; the page number is
    // then not used up and no page is open.
    sink_.PageStarting(pageNumber_ + 1);
    if (sink_.Stopped()) return 0;
    // The page before held about as many texts.
    const std::size_t texts = lastTexts_;
    page_ = StoredPage{};
    page_.texts.reserve(texts);
    page_.number = ++pageNumber_;
    pageOpen_ = true;
    y_ = topMargin;
    return 1;
}

// Returns 0 when no page is open or the page is skipped, -1 when memory runs out, and otherwise
// the sink's own answer.
int PageDriver::EndPage(bool visible) {
    if (!pageOpen_) return 0;
    // Closed before the callback runs, so output calls made from within pageEnded add nothing to
    // this page.
    pageOpen_ = false;
    if (pageEnded) pageEnded();
    if (!visible) {
        // A skipped page keeps its number, so numbering goes on after it, but it does not count in
        // pagesDone_.
        sink_.PageSkipped(page_.number);
        return 0;
    }
    ++pagesDone_;
    // Has to be read before the page is moved to the sink; BeginPage uses it to reserve room for
    // the next page.
    lastTexts_ = page_.texts.size();
    try {
        return sink_.PageDone(std::move(page_));
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        return -1;
    }
}

int PageDriver::Skip(int height, bool) {
    y_ += height;
    return 1;
}

// Returns 1 to stop the output and 0 to go on. Invisible lines are not laid out but still move y_
// down, so what follows stands at the same height either way.
int PageDriver::OutputLine(std::span<const std::uint8_t> line, int, int height, bool visible) {
    if (outOfMemory_) return 1;
    if (visible && pageOpen_) {
        try {
            LayOutLine(line, y_);
        } catch (const std::bad_alloc&) {
            // The page cannot grow: the output stops, and the job tells it.
            outOfMemory_ = true;
            page_ = StoredPage{};
            return 1;
        }
    }
    y_ += height;
    return sink_.Stopped() ? 1 : 0;
}

// A line's records: positions, fonts and colours for the texts that follow them; right-aligned
// and centred runs are placed once their closing record gives their edge, justified text is
// spread over its width. A text stands on the line's common base line unless a vertical offset
// puts its object lower.
void PageDriver::LayOutLine(std::span<const std::uint8_t> line, int top) {
    using Piece = LinePiece;
    // The list is a member so that its storage is reused from line to line. Its pieces point into
    // the bytes of the line and are valid only during this call.
    std::vector<Piece>& pieces = pieces_;
    pieces.clear();
    enum class Run { None, Right, Center, Justify } run = Run::None;
    std::size_t runStart = 0;
    double justifyWidth = 0;
    double x = 0;
    // No font has been chosen yet; a text that comes before any font record gets font 0 at the
    // default size.
    int slot = -1;
    QRgb colour = 0xFF000000u;
    // A value of -1 puts the text on the common base line, and zero or more is a distance from the
    // top of the line.
    int dy = -1;
    bool justifyOpen = false;
    const auto place = [&](double offset) {
        for (std::size_t k = runStart; k < pieces.size(); ++k) pieces[k].x += offset;
    };
    const auto runWidth = [&] {
        double w = 0;
        for (std::size_t k = runStart; k < pieces.size(); ++k) w += pieces[k].width;
        return w;
    };
    const std::uint8_t* p = line.data();
    const std::uint8_t* end = p + line.size();
    while (p < end) {
        if (*p == 27 && p + 1 < end) {
            const std::uint8_t code = p[1];
            p += 2;
            if (code == 27) continue;
            const int n = EscapeValues(code, justifyOpen);
            // A record cut short ends the reading, but the pieces gathered so far are still
            // placed.
            if (end - p < 2 * n) break;
            const std::uint8_t* v = p;
            p += 2 * n;
            switch (code) {
            case qvreport::ESC_LEFT_AT:
                x = Value(v);
                dy = -1;
                break;
            // The three values are the font number, the style bits and the size in tenths of a
            // point.
            case qvreport::ESC_FONT: slot = Slot(Value(v), Value(v + 2), Value(v + 4)); break;
            case qvreport::ESC_COLOR: colour = qRgb(Value(v) & 0xFF, Value(v + 2) & 0xFF, Value(v + 4) & 0xFF); break;
            case qvreport::ESC_VOFFSET: dy = Value(v); break;
            case qvreport::ESC_RIGHT_BEGIN:
            case qvreport::ESC_CENTER_BEGIN:
                run = code == qvreport::ESC_RIGHT_BEGIN ? Run::Right : Run::Center;
                runStart = pieces.size();
                // The edge or middle is known only from the closing record, so the run is laid out
                // from 0 and shifted afterwards.
                x = 0;
                dy = -1;
                break;
            case qvreport::ESC_RIGHT_AT:
                if (run == Run::Right) {
                    // A run 300 wide with its right edge at 1000 is moved by 700, its pieces
                    // keeping their places relative to each other.
                    place(Value(v) - runWidth());
                    // Each piece of the run remembers the edge of the whole run, which is stored
                    // with its text.
                    for (std::size_t k = runStart; k < pieces.size(); ++k) pieces[k].right = Value(v);
                }
                x = Value(v);
                run = Run::None;
                break;
            case qvreport::ESC_CENTER_AT:
                // A run 300 wide centred on 500 starts at 350.
                if (run == Run::Center) place(Value(v) - runWidth() / 2);
                x = Value(v);
                run = Run::None;
                break;
            case qvreport::ESC_JUSTIFY:
                if (n == 1) {
                    run = Run::Justify;
                    runStart = pieces.size();
                    justifyWidth = Value(v);
                } else if (run == Run::Justify) {
                    // The room left over goes to the blanks inside the text, trailing ones excepted.
                    std::size_t blanks = 0;
                    for (std::size_t k = runStart; k < pieces.size(); ++k) {
                        // Only the last piece can end the run, so trailing blanks are left out
                        // there alone; blanks at the end of an earlier piece still separate words.
                        std::size_t len = pieces[k].length;
                        while (k + 1 == pieces.size() && len > 0 && pieces[k].text[len - 1] == ' ') --len;
                        blanks += std::size_t(std::count(pieces[k].text, pieces[k].text + len, std::uint8_t(' ')));
                    }
                    const double extra = justifyWidth - runWidth();
                    // Without blanks, or when the text already fills the width, the run keeps its
                    // natural spacing. A width of 1000 with 880 used and 4 blanks adds 30 to each
                    // blank.
                    if (blanks > 0 && extra > 0) {
                        const double spread = extra / double(blanks);
                        double shift = 0;
                        for (std::size_t k = runStart; k < pieces.size(); ++k) {
                            pieces[k].x += shift;
                            pieces[k].spread = spread;
                            // Blanks widened in this piece push the pieces after it to the right
                            // by the same amount.
                            shift += spread * double(std::count(pieces[k].text, pieces[k].text + pieces[k].length, std::uint8_t(' ')));
                        }
                    }
                    run = Run::None;
                }
                break;
            default: break;
            }
            continue;
        }
        const std::uint8_t* text = p;
        while (p < end && *p != 27) ++p;
        if (slot < 0) slot = Slot(0, 0, 0);
        const double width = slots_[std::size_t(slot)].Width(Chars(text, std::size_t(p - text)));
        pieces.push_back({x, width, slot, colour, dy, text, std::size_t(p - text)});
        x += width;
    }
    if (pieces.empty()) return;
    // The tallest font on the common base line sets it for all: ascents of 90 and 120 in a line
    // starting at 1000 put both texts on 1120. Pieces with their own offset do not take part.
    double ascent = 0;
    for (const Piece& piece : pieces)
        if (piece.dy < 0) ascent = std::max(ascent, slots_[std::size_t(piece.slot)].ascent);
    const double left = setup_.left;
    // Blank pieces are dropped only now, since their widths and ascents had to count above.
    // Underlined or struck-out blanks stay, because their line is visible.
    for (const Piece& piece : pieces) {
        // Blanks alone draw nothing.
        if (std::all_of(piece.text, piece.text + piece.length, [&](std::uint8_t c) { return c == ' ' || c == setup_.hardSpace; }) &&
            !(slots_[std::size_t(piece.slot)].font.underline() || slots_[std::size_t(piece.slot)].font.strikeOut()))
            continue;
        // A piece with an offset uses its own ascent: offset 50 and ascent 90 in a line at 1000
        // give a base line of 1140.
        const double baseline = piece.dy < 0 ? top + ascent : top + piece.dy + slots_[std::size_t(piece.slot)].ascent;
        // An unjustified piece becomes one text. A right edge of -1 says that it is not
        // right-aligned, so the margin is added only to a real edge.
        if (piece.spread == 0) {
            page_.texts.push_back({left + piece.x, baseline, piece.slot, piece.colour, Bytes(piece.text, piece.length),
                                   piece.right < 0 ? -1 : left + piece.right});
            continue;
        }
        // Justified: each word on its own, the blanks widened.
        const PageFont& f = slots_[std::size_t(piece.slot)];
        double wx = left + piece.x;
        std::size_t i = 0;
        // Words end at ordinary blanks, so a hard space stays inside its word. With a first word
        // 120 wide, a blank of 40 and a spread of 30, the second word starts 190 after the first.
        // Two blanks in a row give an empty word, which stores nothing but still advances.
        while (i < piece.length) {
            std::size_t j = i;
            while (j < piece.length && piece.text[j] != ' ') ++j;
            if (j > i) page_.texts.push_back({wx, baseline, piece.slot, piece.colour, Bytes(piece.text + i, j - i)});
            wx += f.Width(Chars(piece.text + i, j - i));
            if (j < piece.length) wx += f.widths[' '] + piece.spread;
            i = j + 1;
        }
    }
}

int PageDriver::DrawGraphic(const qvreport::GraphicRecord& r, bool, bool visible) {
    if (!visible || !pageOpen_) return 1;
    PageGraphic g;
    const double left = setup_.left;
    // A record may give its corners in either order; sorting them yields a box of non-negative
    // width and height.
    const double top = std::min(r.topY, r.endY), bottom = std::max(r.topY, r.endY);
    g.box = QRectF(QPointF(left + std::min(r.left, r.right), top), QPointF(left + std::max(r.left, r.right), bottom));
    // A box without width or height is drawn as one line, and being horizontal or vertical it
    // looks the same after its corners are sorted.
    g.line = r.topY == r.endY || r.left == r.right;
    g.edges = r.style;
    g.thickness = std::max<int>(r.thickness, 1);
    g.lineStyle = r.lineStyle;
    // The record's colours hold red in the lowest byte, the reverse of QRgb: 0x0000FF is red.
    const auto rgb = [](std::uint32_t c) { return qRgb(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); };
    g.colour = rgb(r.colour);
    // A top byte of 0xFF means no fill, stored as 0. Black cannot be mistaken for it, because qRgb
    // sets the alpha byte and gives 0xFF000000.
    g.fill = (r.fill & 0xFF000000u) == 0xFF000000u ? 0 : rgb(r.fill);
    page_.graphics.push_back(g);
    return 1;
}

// A picture is fitted into its box as the picture's pixels stand on the screen grid (96 to the
// inch): zoomed with its aspect kept, cropped at its own size, or stretched.
int PageDriver::PlacePicture(const qvreport::PictureRecord& r, bool visible) {
    if (!visible || !pageOpen_ || !setup_.images || r.entry >= setup_.pictures.size()) return 1;
    const PageSetup::Picture& use = setup_.pictures[r.entry];
    const QImage* image = setup_.images->Image(use.handle);
    if (!image) return 1;
    constexpr int kScreen = 96;
    // 96 pixels make one inch of units. The product is formed in 64 bits and capped, so a huge
    // image cannot overflow the fitting.
    const auto toUnits = [](int pixels) { return int(std::min<long long>((long long)pixels * kUnitsPerInch / kScreen, 1 << 30)); };
    const auto toPixels = [](int units) { return std::max(int((long long)units * kScreen / kUnitsPerInch), 1); };
    const qvimaging::PictureFit fit = qvimaging::FitPicture(use.fitMode, toUnits(image->width()), toUnits(image->height()), r.width, r.height);
    // A picture that cannot be fitted leaves the page unchanged, and the return value still lets
    // the output go on. The warning needs a path to name.
    if (fit.result != 0) {
        if (messages_ && r.path) {
            const auto [id, text] = PictureMessage(fit.result, *r.path);
            if (id != 0) messages_->Warning(id, text);
        }
        return 1;
    }
    PagePicture pic;
    pic.target = QRectF(setup_.left + r.x, r.y, fit.width, fit.height);
    // The crop comes back in units and is turned into image pixels; rounding could step past the
    // edge, so it is cut to the image. A null source means that the whole image is shown.
    if (!fit.crop.isNull())
        pic.source = QRect(0, 0, toPixels(fit.crop.width()), toPixels(fit.crop.height())) & image->rect();
    // QImage shares its pixels between copies, so a picture repeated on many pages does not repeat
    // its data.
    pic.image = *image;
    if (r.path) pic.path = *r.path;
    pic.fitMode = use.fitMode;
    pic.sized = r.width != 0 || r.height != 0;
    page_.pictures.push_back(std::move(pic));
    return 1;
}

QImage PageDriver::DrawingImage(const QRectF& box) {
    const double scale = kDrawingDotsPerInch / kUnitsPerInch;
    // Even a tiny box gets one pixel each way, since an image without pixels cannot be painted on.
    QImage image(std::max(1, int(std::lround(box.width() * scale))), std::max(1, int(std::lround(box.height() * scale))),
                 QImage::Format_RGB32);
    // A new QImage has undefined contents, so the background must be filled before painting.
    image.fill(Qt::white);
    return image;
}

// Objects arrive with an image and no drawing, charts with a drawing and an empty image. Painting
// looks at the drawing first, so one of the two is enough.
void PageDriver::AddDrawing(const QRectF& box, QImage image, std::shared_ptr<const PageDrawing> drawing,
                            std::string name) {
    PagePicture pic;
    pic.target = box;
    pic.image = std::move(image);
    pic.drawing = std::move(drawing);
    pic.path = std::move(name);
    pic.sized = true;
    pic.unique = true;
    page_.pictures.push_back(std::move(pic));
}

// Places the text so that its ascent and descent together are centred on the middle: with ascent
// 90, descent 30 and middle 500 the base line is 530, and the text spans 440 to 560.
PageText PageDriver::MiddledText(int slot, std::string text, double x, double middle) const {
    const PageFont& font = slots_[std::size_t(slot)];
    PageText t;
    t.font = slot;
    t.text = std::move(text);
    t.x = x;
    t.baseline = middle + (font.ascent - font.descent) / 2;
    return t;
}

void PaintDrawing(const PageDrawing& drawing, QPainter& painter) {
    // The outer save gives the caller its painter back unchanged; the inner one, renewed in the
    // loop, holds the clip of the current shapes.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Each shape within its own clip and whatever clip the painter had.
    bool first = true;
    QRectF clip;
    painter.save();
    for (const PageShape& shape : drawing.shapes) {
        // The old clip has to be undone before the new one is set, since clips are intersected and
        // would only shrink from shape to shape. Neighbouring shapes with the same clip share one
        // setting.
        if (first || shape.clip != clip) {
            painter.restore();
            painter.save();
            first = false;
            clip = shape.clip;
            if (!clip.isEmpty()) painter.setClipRect(clip, Qt::IntersectClip);
        }
        // A negative pen number turns into a huge unsigned one, so it too means no outline.
        painter.setPen(std::size_t(shape.pen) < drawing.pens.size() ? drawing.pens[std::size_t(shape.pen)]
                                                                    : QPen(Qt::NoPen));
        painter.setBrush(qAlpha(shape.fill) ? QBrush(QColor::fromRgba(shape.fill)) : QBrush(Qt::NoBrush));
        // An empty path marks a plain rectangle.
        if (shape.path.isEmpty()) painter.drawRect(shape.rect);
        else painter.drawPath(shape.path);
    }
    painter.restore();
    painter.restore();
}

// Renders a page picture at a given pixel size. A stored image is cropped and stretched to it,
// while a drawing is painted afresh, so its shapes stay sharp at any size.
QImage PictureImage(const PagePicture& picture, int width, int height) {
    if (!picture.drawing) {
        const QImage shown = picture.source.isNull() ? picture.image : picture.image.copy(picture.source);
        return shown.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    // The scale below divides by these sizes; an empty target leaves the image white.
    if (picture.target.width() > 0 && picture.target.height() > 0) {
        QPainter painter(&image);
        // Qt applies the last transformation first: a page position is moved so that the target's
        // corner is at 0,0, then scaled to pixels.
        painter.scale(image.width() / picture.target.width(), image.height() / picture.target.height());
        painter.translate(-picture.target.topLeft());
        PaintDrawing(*picture.drawing, painter);
    }
    return image;
}

// The presentation is a bitmap without its file header. A 14-byte header is put before it so that
// Qt's BMP reader can load it; data that does not add up gives a null image.
QImage ObjectPresentation(const qvreport::QvEmbeddedEntry& object) {
    const std::vector<std::uint8_t>& dib = object.presentation;
    if (object.presentationFormat != qvreport::PRESENT_BITMAP || dib.size() < 16) return {};
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(dib[at]) | std::uint32_t(dib[at + 1]) << 8 | std::uint32_t(dib[at + 2]) << 16 | std::uint32_t(dib[at + 3]) << 24;
    };
    const auto u16 = [&](std::size_t at) { return std::uint32_t(dib[at]) | std::uint32_t(dib[at + 1]) << 8; };
    const std::uint32_t header = u32(0);
    // The size bounds here and above keep the header reads below inside the data: a header of 40
    // or more lies wholly within it.
    if (header < 12 || header > dib.size()) return {};
    // Where the bits begin: after the header, the colour masks of a 40-byte header with bit
    // fields, and the colour table.
    std::uint64_t offset = 14ull + header;
    if (header >= 40) {
        const std::uint32_t bits = u16(14), compression = u32(16), used = header >= 36 ? u32(32) : 0;
        if (header == 40 && compression == 3) offset += 12;
        if (used > 256) return {};
        // Table entries take 4 bytes. An 8-bit image with no count given has 256 of them, so with
        // a 40-byte header its bits begin at 14 + 40 + 1024 = 1078.
        offset += 4ull * (used ? used : bits <= 8 ? (1u << bits) : 0);
    } else {
        const std::uint32_t bits = u16(10);
        // The short header's table has 3-byte entries and no count: with 4 bits and a 12-byte
        // header the bits begin at 14 + 12 + 48 = 74.
        offset += bits <= 8 ? 3ull * (1u << bits) : 0;
    }
    const std::uint64_t total = 14ull + dib.size();
    if (offset > total || total > 0x7FFFFFFF) return {};
    QByteArray file;
    file.reserve(qsizetype(total));
    file.append("BM", 2);
    // File size, a zero reserved field and the offset of the bits follow the two letters, each
    // written low byte first whatever the byte order of the machine.
    for (std::uint32_t v : {std::uint32_t(total), std::uint32_t(0), std::uint32_t(offset)})
        for (int i = 0; i < 4; ++i) file.append(char(v >> (8 * i)));
    file.append(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size()));
    QImage image;
    image.loadFromData(file, "BMP");
    return image;
}

// Tries the object's bitmap, then its metafile, and otherwise draws a frame with the object's
// name. Each way ends in a picture on the page.
int PageDriver::PlaceObject(const qvreport::ObjectRecord& r, bool visible) {
    if (!visible || !pageOpen_ || !r.object || r.width <= 0 || r.height <= 0) return 1;
    const qvreport::QvEmbeddedEntry& object = *r.object;
    const QRectF box(setup_.left + r.x, r.y, r.width, r.height);
    const double scale = kDrawingDotsPerInch / kUnitsPerInch;
    QImage image = DrawingImage(box);
    QImage shown = ObjectPresentation(object);
    if (shown.isNull() && object.presentationFormat == qvreport::PRESENT_METAFILE)
        shown = qvimaging::RenderMetafile(object.presentation, image.width(), image.height());
    {
        // The painter lives in its own block because it must be finished before the image is moved
        // into the page.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF all(0, 0, image.width(), image.height());
        if (!shown.isNull()) {
            QRectF target = all;
            // Clipped at its natural size: the picture keeps the scale the shown size gives it.
            const qvreport::EmbeddedItem& item = object.item;
            // An object naturally 200 wide and shown at 100 gets a target twice the width of the
            // image, and the clip below cuts off what lies beyond it.
            if (item.sizingMode == qvreport::SIZE_CLIP && item.shownWidth > 0 && item.shownHeight > 0)
                target.setSize({all.width() * item.naturalWidth / item.shownWidth, all.height() * item.naturalHeight / item.shownHeight});
            painter.setClipRect(all);
            if (item.sizingMode >= qvreport::SIZE_KEEP_PROPORTIONS && item.sizingMode <= qvreport::SIZE_STRETCH)
                painter.drawImage(target, shown);
        } else {
            // No picture that can be shown here: a frame that names the object.
            painter.setPen(QPen(QColor(128, 128, 128), std::max(1.0, scale * 10)));
            // Half a pixel inwards, so that the outermost part of the frame stays on the image.
            painter.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    AddDrawing(box, std::move(image), nullptr, "Object " + std::to_string(r.entry + 1));
    if (shown.isNull()) {
        // The name as a text of the page, centred in the frame.
        std::string name = object.className.empty() ? std::string("Object") : object.className;
        // Font -1 selects the default face, here at 8 points.
        const int slot = Slot(-1, 0, 80);
        const double width = slots_[std::size_t(slot)].Width(name);
        // Half of the smaller width is taken off the centre, so a name wider than the box starts
        // at its left edge. A real text is used instead of pixels, so the name stays text in the
        // stored page.
        page_.texts.push_back(
            MiddledText(slot, std::move(name), box.center().x() - std::min(width, box.width()) / 2, box.center().y()));
    }
    return 1;
}

int PageDriver::PlaceChart(const qvreport::ChartRecord& r, bool visible) {
    if (!visible || !pageOpen_ || !r.plan || r.width <= 0 || r.height <= 0) return 1;
    // The chart's drawing becomes a picture of the page kept as shapes, its texts texts of the
    // page: every device, the PDF file and the HTML page included, shows the one drawing at its
    // own resolution, and its words stay words.
    const QRectF box(setup_.left + r.x, r.y, r.width, r.height);
    std::vector<PageText> texts;
    DrawingRecorder recorder;
    {
        QPainter painter(&recorder);
        // Shapes are recorded at their page positions, which is why PaintPage can replay them
        // without moving the painter.
        painter.translate(box.topLeft());
        // The callback takes each chart text out of the drawing. Its rectangle is relative to the
        // chart, so the box's left and top are added to give a page position.
        qvchartpaint::PaintChart(painter, QRectF(0, 0, box.width(), box.height()), *r.plan, 10,
                                 [&](const QRectF& at, int alignment, const std::string& text, double points, bool bold) {
                                     int style = bold ? 1 : 0;
                                     // The size is turned into tenths of a point, so 8.5 points
                                     // ask for 85.
                                     const int slot = Slot(-1, style, int(std::lround(points * 10)));
                                     const PageFont& font = slots_[std::size_t(slot)];
                                     const double width = font.Width(text);
                                     const double x =
                                         box.left() + (alignment & Qt::AlignRight     ? at.right() - width
                                                       : alignment & Qt::AlignHCenter ? at.center().x() - width / 2
                                                                                      : at.left());
                                     // Alignment at the top or bottom is expressed as a middle
                                     // line, half the text's height inside that edge, because
                                     // MiddledText works from the middle.
                                     const double middle = alignment & Qt::AlignTop      ? at.top() + (font.ascent + font.descent) / 2
                                                           : alignment & Qt::AlignBottom ? at.bottom() - (font.ascent + font.descent) / 2
                                                                                         : at.center().y();
                                     texts.push_back(MiddledText(slot, text, x, box.top() + middle));
                                     return true;
                                 });
    }
    // Taken after the painter's block has closed, so that the recording is complete.
    AddDrawing(box, {}, std::make_shared<const PageDrawing>(recorder.Take()), "Chart " + std::to_string(r.entry + 1));
    for (PageText& t : texts) page_.texts.push_back(std::move(t));
    return 1;
}

// Paints pictures first, then lines and boxes, then texts, so later kinds cover earlier ones. The
// painter must already map page units to its device.
void PageDriver::PaintPage(const StoredPage& page, QPainter& painter) const {
    for (const PagePicture& pic : page.pictures) {
        if (pic.drawing) PaintDrawing(*pic.drawing, painter);
        else if (pic.source.isNull()) painter.drawImage(pic.target, pic.image);
        else painter.drawImage(pic.target, pic.image, pic.source);
    }
    for (const PageGraphic& g : page.graphics) {
        QPen pen(QColor::fromRgb(g.colour), g.thickness);
        pen.setStyle(g.lineStyle == 0 ? Qt::SolidLine : g.lineStyle == 1 ? Qt::DashLine : Qt::DotLine);
        // Flat caps end each line exactly at its end point; square ones would stick out by half
        // the thickness.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        if (g.line) {
            painter.drawLine(g.box.topLeft(), g.box.bottomRight());
            continue;
        }
        // Filled before the edges are drawn, as the fill would otherwise hide the inner half of
        // their lines.
        if (g.fill) painter.fillRect(g.box, QColor::fromRgb(g.fill));
        // The two sides are always drawn, while top and bottom depend on their bits; with both
        // bits clear the box is open above and below.
        painter.drawLine(g.box.topLeft(), g.box.bottomLeft());
        painter.drawLine(g.box.topRight(), g.box.bottomRight());
        if (g.edges & 0x04) painter.drawLine(g.box.topLeft(), g.box.topRight());
        if (g.edges & 0x08) painter.drawLine(g.box.bottomLeft(), g.box.bottomRight());
    }
    // Texts go as runs of glyphs with the driver's own advances (no shaping: the characters of a
    // report's code page need none), unless the font lacks a glyph.
    int font = -1;
    QRgb colour = 0;
    // The graphics above have left their own pen behind, so the first text sets its pen even if
    // its colour equals the initial value.
    bool penSet = false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    for (const PageText& t : page.texts) {
        const PageFont& slot = slots_[std::size_t(t.font)];
        if (t.font != font) {
            font = t.font;
            painter.setFont(slot.font);
        }
        if (!penSet || t.colour != colour) {
            colour = t.colour;
            penSet = true;
            painter.setPen(QColor::fromRgb(colour));
        }
        // Adds up the same widths as the layout did, so each text fills exactly the room planned
        // for it. Glyph 0 means that the font has no such character and ends the loop.
        bool complete = slot.raw.isValid();
        glyphs.resize(qsizetype(t.text.size()));
        positions.resize(qsizetype(t.text.size()));
        double x = 0;
        for (std::size_t i = 0; complete && i < t.text.size(); ++i) {
            const std::uint8_t c = std::uint8_t(t.text[i]);
            glyphs[qsizetype(i)] = slot.glyphs[c];
            positions[qsizetype(i)] = QPointF(x, 0);
            x += slot.widths[c];
            complete = slot.glyphs[c] != 0;
        }
        if (!complete) {
            // Qt draws the whole text itself here, which lets it take missing characters from
            // another font, but its advances may then differ from the planned ones.
            painter.drawText(QPointF(t.x, t.baseline), TextOf(t));
            continue;
        }
        QGlyphRun run;
        run.setRawFont(slot.raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        // A glyph run does not take these from the painter's font, so they are set on the run
        // itself.
        run.setUnderline(slot.font.underline());
        run.setStrikeOut(slot.font.strikeOut());
        painter.drawGlyphRun(QPointF(t.x, t.baseline), run);
    }
}

}  // namespace qvoutput
