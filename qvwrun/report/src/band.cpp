#include "qvwrun/report/band.h"

#include <algorithm>
#include <cstring>

#include "qvwrun/report/line_composer.h"
#include "qvwrun/report/measures.h"
#include "page_line_bytes.h"

namespace qvreport {

namespace {

constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

bool IsFooter(std::uint8_t band) { return IsGroupFooterBand(band); }
bool AlwaysKeepsLines(std::uint8_t band) {
    return band == BAND_TITLE || band == BAND_PAGE_HEADER || band == BAND_SUMMARY || band == BAND_PAGE_FOOTER;
}

}  // namespace

namespace {

void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + n);  // no zero fill before the copy, as a resize would do
}

}  // namespace

void WriteEscape(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint8_t bytes[8];
    Append(out, bytes, EscapeBytes(bytes, code, a, b, c));
}

void WriteEscapeCode(std::vector<std::uint8_t>& out, std::uint8_t code) {
    out.push_back(27);
    out.push_back(code);
}

void AppendPageLine(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> line) {
    std::size_t n = std::min<std::size_t>(line.size(), 0xFFFF);
    Put16(stream, std::uint32_t(n));
    stream.insert(stream.end(), line.begin(), line.begin() + std::ptrdiff_t(n));
}

bool ReadPageLine(std::span<const std::uint8_t> stream, std::size_t& pos, std::span<const std::uint8_t>& line) {
    if (pos + 2 > stream.size()) return false;
    std::size_t n = std::size_t(stream[pos] | (stream[pos + 1] << 8));
    if (stream.size() - pos - 2 < n) return false;
    line = stream.subspan(pos + 2, n);
    pos += 2 + n;
    return true;
}

bool DecodePageLine(std::span<const std::uint8_t> line, std::vector<PageLinePiece>& out) {
    out.clear();
    std::size_t i = 0;
    auto values = [](std::uint8_t code, bool secondJustify) -> int {
        switch (code) {
            case ESC_LEFT_AT: return 1;
            case ESC_FONT: return 3;
            case ESC_JUSTIFY: return secondJustify ? 0 : 1;
            case ESC_RIGHT_BEGIN:
            case ESC_CENTER_BEGIN: return 0;
            case ESC_CENTER_AT: return 2;
            case ESC_RIGHT_AT: return 1;
            case ESC_VOFFSET: return 1;
            case ESC_COLOR: return 3;
            default: return -1;
        }
    };
    bool justifyOpen = false;
    while (i < line.size()) {
        if (line[i] == 27) {
            if (i + 1 >= line.size()) return false;
            PageLinePiece p;
            p.escape = true;
            p.code = line[i + 1];
            int n = values(p.code, justifyOpen);
            if (n < 0) return false;
            if (p.code == ESC_JUSTIFY) justifyOpen = !justifyOpen;
            i += 2;
            for (int k = 0; k < n; ++k) {
                if (i + 2 > line.size()) return false;
                p.values.push_back(std::uint16_t(line[i] | (line[i + 1] << 8)));
                i += 2;
            }
            out.push_back(std::move(p));
        } else {
            if (out.empty() || out.back().escape) out.push_back({});
            out.back().text += char(line[i++]);
        }
    }
    return true;
}

std::string PageLineText(std::span<const std::uint8_t> line) {
    std::vector<PageLinePiece> pieces;
    DecodePageLine(line, pieces);
    std::string text;
    for (const auto& p : pieces)
        if (!p.escape) text += p.text;
    return text;
}

std::vector<std::string> WrapText(std::string_view text, int width, bool semicolonsPrint, char sub,
                                  std::vector<bool>* forced) {
    if (width < 1) width = 1;
    WrapMeasure m;
    m.lineWidth = width;
    m.maxChars = width;
    m.semicolonBreaks = !semicolonsPrint;
    m.spaceSubstitute = sub;
    return WrapTextMeasured(text, m, forced);
}

std::vector<std::string> WrapTextMeasured(std::string_view text, const WrapMeasure& m, std::vector<bool>* forced,
                                          std::vector<std::vector<std::uint32_t>>* positions) {
    std::vector<std::string> lines;
    if (forced) forced->clear();
    if (positions) positions->clear();
    std::vector<std::uint32_t> at;  // the text positions of the line's characters
    int maxChars = std::max(m.maxChars, 1);
    char sub = m.spaceSubstitute;
    auto blank = [sub](char c) { return c == ' ' || c == sub; };
    auto widthOf = [&](std::size_t i, char c) {
        return m.charWidthAt ? std::max(m.charWidthAt(i, c), 0) : m.charWidth ? std::max(m.charWidth(c), 0) : 1;
    };
    std::size_t i = 0;
    bool afterForced = true;
    while (i < text.size()) {
        // A blank at the start of a continuation line is skipped.
        if (!afterForced)
            while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        std::string line;
        at.clear();
        std::int64_t x = 0;
        std::size_t breakAt = std::string::npos;  // characters of `line` kept at a break
        std::size_t breakNext = 0;                // where the text goes on after it
        bool seenNonBlank = false;
        bool isForced = false;
        while (i < text.size()) {
            char c = text[i];
            if ((c == ';' && m.semicolonBreaks) || c == '\n' || c == '\r') {
                ++i;
                if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
                isForced = true;
                break;
            }
            char shown = blank(c) ? ' ' : c;
            int w = widthOf(i, shown);
            if (int(line.size()) >= maxChars || x + w > m.lineWidth) {
                // A character wider than the whole line still takes a line of its own.
                if (line.empty()) {
                    line += shown;
                    at.push_back(std::uint32_t(i));
                    ++i;
                    break;
                }
                // The character that does not fit: a blank ends the line here; otherwise the
                // line is cut at the last break point, or the character starts the next line.
                if (blank(c)) break;
                if (breakAt != std::string::npos) {
                    line.resize(breakAt);
                    at.resize(breakAt);
                    i = breakNext;
                }
                break;
            }
            line += shown;
            at.push_back(std::uint32_t(i));
            x += w;
            ++i;
            if (!blank(c)) {
                if (c == '-' && seenNonBlank && line.size() >= 2 && line[line.size() - 2] != ' ' &&
                    line[line.size() - 2] != '(') {
                    breakAt = line.size();
                    breakNext = i;
                }
                seenNonBlank = true;
            } else if (seenNonBlank) {
                breakAt = line.size() - 1;
                breakNext = i;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        at.resize(line.size());
        lines.push_back(line);
        if (forced) forced->push_back(isForced);
        if (positions) positions->push_back(at);
        afterForced = isForced;
    }
    if (lines.empty()) {
        lines.emplace_back();
        if (forced) forced->push_back(false);
        if (positions) positions->emplace_back();
    }
    return lines;
}

int PageOutput::MeasureLine(std::span<const std::uint8_t> line, bool notCharMode) {
    std::vector<PageLinePiece> pieces;
    DecodePageLine(line, pieces);
    int tallest = 0;
    for (const auto& p : pieces)
        if (p.escape && p.code == ESC_FONT && p.values.size() == 3)
            tallest = std::max(tallest, FontHeight(p.values[0], p.values[1], p.values[2], notCharMode));
    return tallest & 0xFFFF;
}

std::uint32_t PaletteColour(int index) { return index >= 0 && index < 16 ? kPalette[index] : 0; }

CQvBandEngine::CQvBandEngine(QvReportDefinition& def, RecordSource& records, ValueSource& values, PageOutput& out,
                             BandRunOptions options)
    : def_(def),
      records_(records),
      values_(values),
      out_(out),
      opt_(options),
      boxes_(def),
      composer_(std::make_unique<LineComposer>(def, values, out, options.measureSystem, status_)) {
    composer_->suppressedRepeat = [this](int field) { return SuppressedRepeat(field); };
    composer_->groupLevels = [this] { return levelsInUse_; };
}

CQvBandEngine::~CQvBandEngine() = default;

void CQvBandEngine::ResetLayout() {
    composer_->Reset();
    boundKnown_.fill(false);
    clearNeed_ = -1;
}

int CQvBandEngine::FixedLineHeight(int line, int dflt) const { return composer_->FixedLineHeight(line, dflt); }

int CQvBandEngine::ComposeLine(int line, bool previous, ComposeMode mode, std::vector<std::uint8_t>& out, int& height,
                               int continuation, bool* continues) {
    if (!inRun_) ResetLayout();
    LineRequest request;
    request.line = line;
    request.previous = previous;
    request.mode = mode;
    request.continuation = continuation;
    request.xOffset = xOffset_;
    request.plans = inRun_ && opt_.linePlans;
    return composer_->Compose(request, out, height, continues);
}

int CQvBandEngine::BandLines(std::uint8_t band, int& first) const {
    if (inRun_ && composer_->LayoutReady()) {
        first = composer_->BandFirst(band);
        return composer_->BandCount(band);
    }
    first = -1;
    int count = 0;
    for (int i = 0; i < LINE_TABLE_SIZE && def_.lines[std::size_t(i)].band != BAND_END; ++i) {
        if (def_.lines[std::size_t(i)].band != band) continue;
        if (first < 0) first = i;
        ++count;
    }
    return count;
}

bool CQvBandEngine::ShouldPrintLine(int line, bool previous) {
    if (testMode_ == 1) return true;
    const QvLineEntry& e = def_.lines[std::size_t(line)];
    if (e.printWhen >= 0 && std::size_t(e.printWhen) < def_.fields.size()) {
        bool present = values_.Present(e.printWhen, previous);
        // A "when false" line prints exactly when the value is absent.
        if ((e.flags & LINE_WHEN_FALSE) ? present : !present) return false;
    }
    return e.printOn == 0 || values_.TableActive(e.printOn, PrintOnAsksCurrent(e.band));
}

// Whether a print-on line asks about the tables of the current record or of the record before
// the last break: the Record band and what prints for it ask about the current one; footers,
// the Summary and the Title about the one before.
bool CQvBandEngine::PrintOnAsksCurrent(std::uint8_t band) const {
    auto header = [](std::uint8_t b) { return b >= BAND_GROUP_HEADER1 && b <= BAND_GROUP_HEADER1 + 7; };
    if (band == BAND_RECORD) return true;
    if (band == BAND_PAGE_FOOTER)
        return bandInProgress_ == BAND_RECORD || header(bandInProgress_) || recordBandPrinted_ ||
               (breakBand_ != 0 && !IsFooter(breakBand_));
    if (band == BAND_PAGE_HEADER || header(band)) return !inFooter_ && band != repeatedHeaderBand_;
    return false;
}

int CQvBandEngine::LineHeight(int line) {
    int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
    int tallest = 0;
    auto consider = [&](const QvPlacement& p) {
        tallest = std::max(tallest, out_.FontHeight(p.font, p.style, p.size, def_.page.screenFonts == 0));
    };
    for (const auto& f : def_.fields)
        if (f.placed && f.place.line == line && (f.place.kind & OBJECT_FIELD)) consider(f.place);
    for (const auto& t : def_.texts)
        if (t.place.line == line) consider(t.place);
    return FixedLineHeight(line, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
}

int CQvBandEngine::BandHeight(std::uint8_t band, bool keepEmpty) {
    int first;
    int n = BandLines(band, first);
    int sum = 0;
    bool previous = IsFooter(band) || band == BAND_SUMMARY;
    std::vector<std::uint8_t> scratch;  // nothing is written while measuring
    for (int i = first; n > 0 && i < first + n; ++i) {
        if (!ShouldPrintLine(i, previous)) continue;
        int h = 0;
        int content = ComposeLine(i, previous, ComposeMode::MEASURE, scratch, h);
        const bool covered = boxes_.CoveredByBox(i);
        if (content == 2 || keepEmpty || def_.page.blankLinesKept || AlwaysKeepsLines(band) || covered || HasGraphics(i))
            sum += h;
    }
    return sum;
}

// Every line of a band that prints, at the height its fonts give it: at least what BandHeight
// counts. A line with a memo is as tall as the driver measures its text, so it has no bound.
int CQvBandEngine::BandHeightBound(std::uint8_t band, bool previous) {
    if (!inRun_) ResetLayout();
    // A band whose lines print unconditionally has the same bound all through the run.
    if (inRun_ && composer_->LayoutReady() && boundKnown_[band]) return bound_[band];
    int first;
    int n = BandLines(band, first);
    std::int64_t sum = 0;
    bool conditional = testMode_ == 1;
    for (int i = first; n > 0 && i < first + n; ++i) {
        const QvLineEntry& e = def_.lines[std::size_t(i)];
        if ((e.printWhen >= 0 && std::size_t(e.printWhen) < def_.fields.size()) || e.printOn != 0) conditional = true;
        if (!ShouldPrintLine(i, previous)) continue;
        LineComposer::LineLayout& l = composer_->LayoutOf(i);
        if (l.memo) return -1;
        int tallest = 0;
        for (LineComposer::LineObject& o : l.objects) {
            composer_->MeasureFont(o);
            tallest = std::max(tallest, o.wrapped ? o.wrappedHeight : o.height);
        }
        int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
        sum += FixedLineHeight(i, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
    }
    if (inRun_ && composer_->LayoutReady() && !conditional) {
        boundKnown_[band] = true;
        bound_[band] = Clamp(sum);
    }
    return Clamp(sum);
}

int CQvBandEngine::PrintBand(std::uint8_t band) {
    if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER) return PrintBandLines(band);
    if (bandStarting) bandStarting(band, band == BAND_RECORD || band == BAND_TITLE ? 9 : breakLevel_);
    std::uint8_t saved = bandInProgress_;
    bandInProgress_ = band;
    int rc = PrintBandLines(band);
    bandInProgress_ = saved;
    return rc;
}

int CQvBandEngine::PrintBandLines(std::uint8_t band) {
    int first;
    int n = BandLines(band, first);
    if (n == 0 || status_ != RUN_OK) return status_ != RUN_OK;
    if (band == BAND_RECORD && def_.page.recordsAcross > 0) return PrintRecordAcross();
    bool previous = inFooter_ || IsFooter(band) || band == BAND_SUMMARY;
    bool anyOutput = false;
    // Without lines, boxes, pictures or charts in the report nothing is opened, drawn or placed.
    const bool drawn = !def_.lineBoxes.empty() || !def_.pictures.empty() || !def_.charts.empty() || !def_.embedded.empty();
    for (int i = first; i < first + n && status_ == RUN_OK; ++i) {
        QvLineEntry& e = def_.lines[std::size_t(i)];
        bool prints = ShouldPrintLine(i, previous);
        e.flags = std::uint8_t(prints ? (e.flags | LINE_PRINTING) : (e.flags & ~LINE_PRINTING));
        if (!prints) continue;
        if (e.flags & LINE_PAGE_BREAK) {
            // With label slots the slot decides where the next record goes.
            if (band == BAND_RECORD && slotUnits_ > 0) continue;
            if (testMode_ == 1) return 1;  // a page-break line finishes a test page
            if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER || topOfPage_) continue;
            if (band == BAND_TITLE || band == BAND_SUMMARY) {
                bool firstOfSummary = band == BAND_SUMMARY && (i == first);
                if (BreakPage(band, firstOfSummary)) return 1;
                continue;
            }
            if (EjectPageFor(band)) return 1;
            continue;
        }
        // A line with wrapped objects is output again while they continue (at most the budget
        // of lines a band may produce), pushing the lines below it down.
        int top = 0;
        bool graphics = false;
        if (drawn) {
            boxes_.Resume(band, out_.CurrentY());
            top = out_.CurrentY();
            graphics = HasGraphics(i) || boxes_.Covers(i);
            boxes_.OpenOfLine(i, top);
        }
        bool printedLine = false;
        // A page end inside the loop prints other bands: each nesting has a buffer of its own.
        if (lineBufferDepth_ >= int(lineBuffers_.size()))
            lineBuffers_.push_back(std::make_unique<std::vector<std::uint8_t>>());
        std::vector<std::uint8_t>& text = *lineBuffers_[std::size_t(lineBufferDepth_)];
        struct Nesting {
            int& depth;
            explicit Nesting(int& d) : depth(d) { ++depth; }
            ~Nesting() { --depth; }
        } nesting(lineBufferDepth_);
        for (int continuation = 0; continuation < 30000 && status_ == RUN_OK; ++continuation) {
            text.clear();
            int height = 0;
            bool continues = false;
            int content = ComposeLine(i, previous, ComposeMode::PRINT, text, height, continuation, &continues);
            if (status_ != RUN_OK) return 1;
            // Continuation lines of a long field go on the next page when this one is full.
            if (continuation > 0 && !AlwaysKeepsLines(band) && WouldOverflow(height, footerReserve_)) {
                if (EjectPageFor(band)) return 1;
                if (drawn) {
                    boxes_.Resume(band, out_.CurrentY());
                    top = out_.CurrentY();
                }
            }
            if (content == 2 || def_.page.blankLinesKept || AlwaysKeepsLines(band) || (continuation == 0 && graphics)) {
                if (out_.OutputLine(text, band, height, Visible()) != 0) return 1;
                printedLine = true;
            }
            if (!continues) break;
        }
        if (!printedLine) {
            // The line's own objects were opened with it; nothing printed, so they are dropped.
            boxes_.DropOfLine(i);
            continue;
        }
        anyOutput = true;
        outputProduced_ = true;
        topOfPage_ = false;
        if (drawn && (CloseBoxesOfLine(i) || DrawGraphicsOfLine(i, top, out_.CurrentY() - top))) return 1;
    }
    if (drawn && CloseBoxesOfBand(band)) return 1;
    if (anyOutput && out_.EndBand(band, Visible()) == 0) status_ = RUN_DRIVER_FAILED;
    return status_ != RUN_OK;
}

// One record of a set printed across: its lines are composed at its column's offset and kept
// until the set is full (or a break, a page end or the end of data flushes it).
int CQvBandEngine::PrintRecordAcross() {
    int first;
    int n = BandLines(BAND_RECORD, first);
    across_.BeginRecord(n);
    UpdateOffset();
    for (int k = 0; k < n; ++k) {
        int line = first + k;
        if (!ShouldPrintLine(line, false) || (def_.lines[std::size_t(line)].flags & LINE_PAGE_BREAK)) continue;
        std::vector<std::uint8_t> text;
        int height = 0;
        int content = ComposeLine(line, false, ComposeMode::PRINT, text, height);
        // The record's pictures, charts and objects wait for the set's line, placed in its column.
        across_.Add(k, text, height, content == 2, GraphicsOfLine(line));
    }
    across_.EndRecord();
    UpdateOffset();
    if (across_.Records() > def_.page.recordsAcross) return FlushAcross();
    return status_ != RUN_OK;
}

int CQvBandEngine::FlushAcross() {
    if (across_.Records() == 0) return status_ != RUN_OK;
    int first = 0;
    BandLines(BAND_RECORD, first);
    std::vector<AcrossSet::Line>& lines = across_.Close();
    // Lines and boxes are drawn once per set, where the first column has them.
    UpdateOffset();
    bool any = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        AcrossSet::Line& c = lines[k];
        const int line = first + int(k);
        if (status_ == RUN_OK && (c.content || def_.page.blankLinesKept || !c.graphics.empty() || boxes_.Covers(line) ||
                                  HasGraphics(line))) {
            const int top = out_.CurrentY();
            boxes_.OpenOfLine(line, top);
            if (out_.OutputLine(c.text, BAND_RECORD, c.height, Visible()) != 0) return 1;
            any = true;
            if (CloseBoxesOfLine(line)) return 1;
            for (const LineGraphic& g : c.graphics)
                if (PlaceGraphic(g, top)) return 1;
        }
        c = AcrossSet::Line{};
    }
    if (any && CloseBoxesOfBand(BAND_RECORD)) return 1;
    if (any) {
        outputProduced_ = true;
        topOfPage_ = false;
        if (out_.EndBand(BAND_RECORD, Visible()) == 0) status_ = RUN_DRIVER_FAILED;
    }
    return status_ != RUN_OK;
}

std::vector<LineGraphic> CQvBandEngine::GraphicsOfLine(int line) const {
    std::vector<LineGraphic> found;
    for (std::size_t k = 0; k < def_.pictures.size(); ++k)
        if (def_.pictures[k].line == line) found.push_back({GRAPHIC_PICTURE, k, xOffset_});
    for (std::size_t k = 0; k < def_.charts.size(); ++k)
        if (def_.charts[k].line == line) found.push_back({GRAPHIC_CHART, k, xOffset_});
    for (std::size_t k = 0; k < def_.embedded.size(); ++k)
        if (def_.embedded[k].item.Line() == line && ObjectShown(def_.embedded[k])) found.push_back({GRAPHIC_OBJECT, k, xOffset_});
    return found;
}

// Pictures, charts and objects of a line are drawn after it, from the driver position at its top.
int CQvBandEngine::DrawGraphicsOfLine(int line, int top, int height) {
    for (const LineGraphic& g : GraphicsOfLine(line))
        if (PlaceGraphic(g, top)) return 1;
    (void)height;
    return 0;
}

int CQvBandEngine::PlaceGraphic(const LineGraphic& g, int top) {
    auto clamp16 = [](int v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
    if (g.kind == GRAPHIC_OBJECT) {
        const QvEmbeddedEntry& e = def_.embedded[g.index];
        ObjectRecord r;
        r.entry = std::uint32_t(g.index);
        r.object = &e;
        r.x = clamp16(Units(Clamp(std::int64_t(e.item.Left()) + g.offset)));
        r.y = clamp16(top);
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

void CQvBandEngine::PrepareBoxes() { boxes_.Prepare([this](int line) { return LineHeight(line); }); }

int CQvBandEngine::DrawBox(const QvLineBox& b, int top, int end, bool topEdge, bool bottomEdge) {
    auto clamp16 = [](int v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
    GraphicRecord g;
    g.left = clamp16(Units(Clamp(std::int64_t(b.left) + xOffset_)));
    g.right = clamp16(Units(Clamp(std::int64_t(b.right) + xOffset_)));
    g.topY = clamp16(top);
    g.endY = clamp16(std::max(end, top));
    g.thickness = std::int16_t(b.style[0] ? b.style[0] : 1);
    g.lineStyle = b.lineStyle;
    std::uint8_t style = b.style[1];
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

BoxTracker::Draw CQvBandEngine::DrawBoxes() {
    return [this](const QvLineBox& b, int top, int end, bool topEdge, bool bottomEdge) { return DrawBox(b, top, end, topEdge, bottomEdge); };
}

int CQvBandEngine::CloseBoxesOfLine(int line) {
    return boxes_.CloseOfLine(line, out_.CurrentY(), [this](int layout) { return Units(layout); }, DrawBoxes());
}

int CQvBandEngine::CloseBoxesOfBand(std::uint8_t band) { return boxes_.CloseOfBand(band, out_.CurrentY(), DrawBoxes()); }

// A page (or page column) ends with objects open: each is drawn down to the printable bottom,
// above the page footer, without its bottom edge.
int CQvBandEngine::BreakOpenBoxes() {
    if (boxes_.Empty()) return 0;
    const int bottom = Clamp(std::int64_t(out_.CurrentY()) + out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_));
    return boxes_.Break(bottom, DrawBoxes());
}

// Lines and boxes, pictures and charts give a line content of their own: a line that carries
// only a rule still prints.
bool CQvBandEngine::HasGraphics(int line) const {
    for (std::size_t k = 0; k < def_.lineBoxes.size(); ++k)
        if (def_.lineBoxes[k].line == line || boxes_.LastLine(k) == line) return true;
    for (const auto& p : def_.pictures)
        if (p.line == line) return true;
    for (const auto& c : def_.charts)
        if (c.line == line) return true;
    for (const auto& e : def_.embedded)
        if (e.item.Line() == line && ObjectShown(e)) return true;
    return false;
}

// A group field object of a level that suppresses repeated values prints once until the level
// breaks or a page begins.
bool CQvBandEngine::SuppressedRepeat(int field) {
    const QvField& f = def_.fields[std::size_t(field)];
    int source = f.role == FieldRole::Alias && f.target >= 0 ? f.target : field;
    for (int level = 0; level < levelsInUse_; ++level) {
        const QvGroupLevel& g = def_.groups[std::size_t(level)];
        if (g.field != source && g.field != field) continue;
        if (!(g.options & GROUP_OPT_SUPPRESS_REPEATS)) return false;
        if (printedSinceBreak_.size() < def_.fields.size()) printedSinceBreak_.resize(def_.fields.size(), false);
        if (printedSinceBreak_[std::size_t(field)]) return true;
        printedSinceBreak_[std::size_t(field)] = true;
        return false;
    }
    return false;
}

int CQvBandEngine::PrintRepeatedHeaders() {
    for (int level = 0; level < levelsInUse_ && status_ == RUN_OK; ++level) {
        QvGroupLevel& g = def_.groups[std::size_t(level)];
        if (!(g.options & GROUP_OPT_REPEAT_HEADER) || (g.options & GROUP_OPT_NEW_PAGE)) continue;
        if (g.state & (GROUP_STATE_HEADER_BUSY | GROUP_STATE_HEADER_REPEAT)) continue;
        g.state |= GROUP_STATE_HEADER_REPEAT;
        repeatedHeaderBand_ = std::uint8_t(BAND_GROUP_HEADER1 + level);
        int rc = PrintBand(repeatedHeaderBand_);
        repeatedHeaderBand_ = 0;
        g.state &= ~GROUP_STATE_HEADER_REPEAT;
        if (rc) return 1;
    }
    return status_ != RUN_OK;
}

// The room the current record's Record band needs on this page: only its first printing line
// has to fit (the rest may go on over the page), unless records are kept together; then all of
// it, with every line of its wrapped fields composed to count them. What follows a page-break
// line of the band goes on the next page anyway and is not counted.
int CQvBandEngine::RecordBandNeed() {
    if (!def_.page.recordBandPrints) return 0;
    int first;
    int n = BandLines(BAND_RECORD, first);
    bool keep = def_.page.keepRecordTogether != 0;
    int sum = 0;
    for (int i = first; n > 0 && i < first + n && status_ == RUN_OK; ++i) {
        if (!ShouldPrintLine(i, false)) continue;
        if (def_.lines[std::size_t(i)].flags & LINE_PAGE_BREAK) break;
        const bool graphics = HasGraphics(i) || boxes_.CoveredByBox(i);
        bool counted = false;
        std::vector<std::uint8_t> scratch;  // nothing is written while measuring
        for (int continuation = 0; continuation < 30000; ++continuation) {
            int h = 0;
            bool continues = false;
            int content = ComposeLine(i, false, ComposeMode::MEASURE, scratch, h, continuation, &continues);
            if (content == 2 || def_.page.blankLinesKept || (continuation == 0 && graphics)) {
                sum = Clamp(std::int64_t(sum) + h);
                counted = true;
            }
            if (!keep || !continues || status_ != RUN_OK) break;
        }
        if (counted && !keep) break;
    }
    return sum;
}

// The last record of a group is not left without its footers: when the record and the footers
// that follow it would not fit, the page ends before the record. The records after it are read
// ahead to find where the group ends (past records whose Record band prints nothing), and the
// scan goes back afterwards. A record that starts a group with headers is left to the check
// that keeps headers and record together.
int CQvBandEngine::RecordNeed() {
    if (!recordNeedKnown_) {
        recordNeed_ = RecordBandNeed();
        recordNeedKnown_ = true;
    }
    return recordNeed_;
}

// At least the need: every printing line of the band at its full height (continuation lines of
// records kept together have no bound).
int CQvBandEngine::RecordNeedBound() {
    if (recordNeedKnown_) return recordNeed_;
    if (!def_.page.recordBandPrints) return 0;
    if (def_.page.keepRecordTogether && recordBandWraps_) return -1;
    return BandHeightBound(BAND_RECORD, false);
}

bool CQvBandEngine::RecordMayNotFit(int extra) {
    int bound = RecordNeedBound();
    return bound < 0 || WouldOverflow(Clamp(std::int64_t(bound) + extra), footerReserve_);
}

int CQvBandEngine::ClearNeed() {
    if (clearNeed_ != -1 || !inRun_ || !composer_->LayoutReady()) return clearNeed_;
    const int record = RecordNeedBound();
    if (record < 0 || !boundKnown_[BAND_RECORD]) {
        clearNeed_ = -2;
        return clearNeed_;
    }
    int need = Units(Clamp(std::int64_t(record) + footerReserve_));
    if (lookAhead_) {
        std::int64_t footers = 0;
        for (int level = levelsInUse_ - 1; level >= 0; --level) {
            const std::uint8_t band = std::uint8_t(BAND_GROUP_FOOTER1 + level);
            const int b = BandHeightBound(band, true);
            if (b < 0 || !boundKnown_[band]) {
                clearNeed_ = -2;
                return clearNeed_;
            }
            footers = Clamp(footers + b);
        }
        need = std::max(need, Units(Clamp(std::int64_t(record) + footers + footerReserve_)));
    }
    clearNeed_ = std::max(need, 0);
    return clearNeed_;
}

bool CQvBandEngine::LookAheadKeepsGroupTogether(int brokenHere) {
    if (!lookAhead_ || topOfPage_) return false;
    // Most records are far from the page end: the record and the footers at their full height
    // fit as well, and nothing needs to be measured or read ahead.
    {
        int footerBound = 0;
        for (int level = levelsInUse_ - 1; level >= 0 && footerBound >= 0; --level) {
            int b = BandHeightBound(std::uint8_t(BAND_GROUP_FOOTER1 + level), true);
            footerBound = b < 0 ? -1 : Clamp(std::int64_t(footerBound) + b);
        }
        if (footerBound >= 0 && !RecordMayNotFit(footerBound)) return false;
    }
    int h = RecordNeed();
    if (h <= 0) return false;
    // A record that does not fit on its own goes on the next page whatever follows it.
    if (WouldOverflow(h, footerReserve_)) return false;
    if (brokenHere >= 0)
        for (int level = brokenHere; level < levelsInUse_; ++level)
            if (!(def_.groups[std::size_t(level)].options & GROUP_OPT_NEW_PAGE) &&
                BandHeight(std::uint8_t(BAND_GROUP_HEADER1 + level), false) > 0)
                return false;
    auto footers = [&](int from) {
        int f = 0;
        for (int level = levelsInUse_ - 1; level >= from; --level)
            f += BandHeight(std::uint8_t(BAND_GROUP_FOOTER1 + level), false);
        return f;
    };
    if (!WouldOverflow(h + footers(0), footerReserve_)) return false;
    if (!records_.SavePosition()) return false;
    std::vector<std::string>& keys = lookAheadKeys_;
    keys.resize(std::size_t(std::max(levelsInUse_, 0)));
    for (int level = 0; level < levelsInUse_; ++level)
        keys[std::size_t(level)] = values_.GroupKey(def_.groups[std::size_t(level)].field);
    bool verdict = false;
    for (;;) {
        int rc = records_.Next();
        composer_->RecordMoved();
        if (rc == SCAN_END_OF_DATA || rc == SCAN_END_OF_LEVEL) {
            verdict = WouldOverflow(h + footers(0), footerReserve_);
            break;
        }
        if (rc != SCAN_RECORD) {
            status_ = RUN_FAILED;
            break;
        }
        int broken = -1;
        for (int level = 0; level < levelsInUse_ && broken < 0; ++level)
            if (!values_.GroupKeyIs(def_.groups[std::size_t(level)].field, keys[std::size_t(level)])) broken = level;
        if (broken >= 0) {
            verdict = WouldOverflow(h + footers(broken), footerReserve_);
            break;
        }
        if (RecordBandNeed() > 0 || status_ != RUN_OK) break;
    }
    records_.RestorePosition();
    composer_->RecordMoved();
    if (!records_.PositionRestored()) {
        status_ = RUN_FAILED;
        return false;
    }
    return verdict;
}

// Label slots: after a record the rest of its slot is skipped, so that the next record starts
// in the next slot. A record that used whole slots exactly needs no skip.
int CQvBandEngine::SkipSlotRest(int used) {
    int s = slotUnits_ > 0 ? Units(slotUnits_) : 0;
    if (s <= 0 || used <= 0 || used == s) return 0;
    int d = used < s ? s - used : (used % s ? s - used % s : 0);
    int room = std::max(out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_), 0);
    d = std::min(d, room);
    if (d > 0 && out_.Skip(d, Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    return 0;
}

bool CQvBandEngine::WouldOverflow(int height, int reserve) {
    if (topOfPage_) return false;
    return out_.SpaceLeft(unitsBottom_) < Units(Clamp(std::int64_t(height) + reserve));
}

void CQvBandEngine::SetPage(int n) {
    pageNumber_ = n;
    values_.PageNumber(n);
}

int CQvBandEngine::PrintPageTop() {
    if (status_ != RUN_OK) return 1;
    if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    topOfPage_ = true;
    int saved = column_;
    column_ = 1;
    UpdateOffset();
    int rc = PrintBand(BAND_PAGE_HEADER);
    column_ = saved;
    UpdateOffset();
    columnTop_ = out_.CurrentY();
    return rc;
}

int CQvBandEngine::PrintPageBottom() {
    if (status_ != RUN_OK) return 1;
    if (footerReserve_ > 0) {
        int left = std::max(out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_), 0);
        if (left > 0 && out_.Skip(left, Visible()) == 0) {
            status_ = RUN_DRIVER_FAILED;
            return 1;
        }
    }
    bool saved = inFooter_;
    inFooter_ = false;
    int rc = PrintBand(BAND_PAGE_FOOTER);
    inFooter_ = saved;
    return rc;
}

int CQvBandEngine::EndPage(bool final) {
    if (status_ != RUN_OK) return 1;
    if (BreakOpenBoxes()) return 1;
    int r = out_.EndPage(Visible());
    ++pagesProduced_;
    values_.PageEnded();
    if (r < 0) {
        status_ = RUN_FAILED;
        return 1;
    }
    // The pass ends once the physical page reaches the last page of the range.
    if (!final && physicalPage_ >= def_.lastPage) return 1;
    return 0;
}

int CQvBandEngine::EjectPageFor(std::uint8_t band) {
    std::uint8_t saved = breakBand_;
    breakBand_ = band;
    int rc = EjectPage();
    breakBand_ = saved;
    return rc;
}

int CQvBandEngine::EjectPage() {
    if (FlushAcross()) return 1;
    if (topOfPage_) return status_ != RUN_OK;
    if (pageColumns_ > 1 && column_ < pageColumns_) {
        // The next page column: back up to the top of the columns, no footer, no header.
        if (BreakOpenBoxes()) return 1;
        int up = columnTop_ - out_.CurrentY();
        if (up != 0 && out_.Skip(up, Visible()) == 0) {
            status_ = RUN_DRIVER_FAILED;
            return 1;
        }
        ++column_;
        UpdateOffset();
        topOfPage_ = true;
        return 0;
    }
    column_ = 1;
    UpdateOffset();
    if (PrintPageBottom() || EndPage(false)) return 1;
    SetPage(restartNumbering_ ? 1 : pageNumber_ + 1);
    restartNumbering_ = false;
    ++physicalPage_;
    topOfPage_ = true;
    printedSinceBreak_.assign(def_.fields.size(), false);
    if (PrintPageTop()) return 1;
    // Headers marked for repetition come again at the top of the new page.
    if (!scanEnded_ || inFooter_) return PrintRepeatedHeaders();
    return 0;
}

// A page-break line inside the Title or the Summary: the Summary keeps its page footer unless it
// has a page of its own; the Title's next page gets no page header.
int CQvBandEngine::BreakPage(std::uint8_t band, bool firstLine) {
    if (FlushAcross()) return 1;
    column_ = 1;
    UpdateOffset();
    if (band == BAND_SUMMARY && (firstLine || !def_.page.summaryNewPage) && PrintPageBottom()) return 1;
    if (EndPage(false)) return 1;
    SetPage(pageNumber_ + 1);
    ++physicalPage_;
    topOfPage_ = true;
    if (band == BAND_SUMMARY && !def_.page.summaryNewPage) return PrintPageTop();
    if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    return 0;
}

int CQvBandEngine::PrintTitle() {
    if (def_.lines[0].band != BAND_TITLE) return 0;
    if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    return PrintBand(BAND_TITLE);
}

int CQvBandEngine::PrintGroupHeaders(int fromLevel) {
    breakLevel_ = fromLevel;
    for (int level = fromLevel; level < levelsInUse_ && status_ == RUN_OK; ++level) {
        std::uint8_t band = std::uint8_t(BAND_GROUP_HEADER1 + level);
        int h = BandHeight(band, false);
        if (h > 0 && (level > 0 || recordsPrinted_ > 0) && WouldOverflow(h, footerReserve_))
            if (EjectPageFor(band)) return 1;
        QvGroupLevel& g = def_.groups[std::size_t(level)];
        if (g.state & GROUP_STATE_HEADER_BUSY) continue;
        g.state |= GROUP_STATE_HEADER_BUSY;
        int rc = PrintBand(band);
        g.state &= ~GROUP_STATE_HEADER_BUSY;
        if (rc) return 1;
    }
    return status_ != RUN_OK;
}

int CQvBandEngine::PrintGroupFooters(int fromLevel, bool final) {
    if (FlushAcross()) return 1;
    breakLevel_ = fromLevel;
    bool breakAfter = false;
    inFooter_ = true;
    for (int level = levelsInUse_ - 1; level >= fromLevel && status_ == RUN_OK; --level) {
        std::uint8_t band = std::uint8_t(BAND_GROUP_FOOTER1 + level);
        const QvGroupLevel& g = def_.groups[std::size_t(level)];
        if (g.options & (GROUP_OPT_NEW_PAGE_NUMBERING | GROUP_OPT_FOOTER_AT_BOTTOM | GROUP_OPT_NEW_PAGE)) breakAfter = true;
        if (g.options & GROUP_OPT_NEW_PAGE_NUMBERING) restartNumbering_ = true;
        int h = BandHeight(band, true);
        if (h == 0) continue;
        bool atBottom = g.options & GROUP_OPT_FOOTER_AT_BOTTOM;
        if (WouldOverflow(h, atBottom ? 0 : footerReserve_) && EjectPageFor(band)) {
            inFooter_ = false;
            return 1;
        }
        if (atBottom) {
            int left = std::max(out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_) - Units(h), 0);
            if (left > 0 && out_.Skip(left, Visible()) == 0) {
                status_ = RUN_DRIVER_FAILED;
                inFooter_ = false;
                return 1;
            }
        }
        if (PrintBand(band)) {
            inFooter_ = false;
            return 1;
        }
    }
    inFooter_ = false;
    if (!final && breakAfter && EjectPageFor(std::uint8_t(BAND_GROUP_FOOTER1 + fromLevel))) return 1;
    return status_ != RUN_OK;
}

int CQvBandEngine::PrintSummary() {
    inFooter_ = true;
    breakLevel_ = 0;
    int h = BandHeight(BAND_SUMMARY, false);
    int first;
    bool hasSummary = BandLines(BAND_SUMMARY, first) > 0;
    if (h > 0 && (def_.page.summaryNewPage || WouldOverflow(h, footerReserve_))) {
        if (!topOfPage_) {
            if (!def_.page.summaryNewPage && PrintPageBottom()) return 1;
            if (EndPage(false)) return 1;
            SetPage(pageNumber_ + 1);
            ++physicalPage_;
            topOfPage_ = true;
            if (def_.page.summaryNewPage) {
                if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
                    status_ = RUN_DRIVER_FAILED;
                    return 1;
                }
            } else if (PrintPageTop()) {
                return 1;
            }
        }
    }
    if (PrintBand(BAND_SUMMARY)) return 1;
    inFooter_ = false;
    // A Summary on a page of its own gets no page footer.
    if (!hasSummary || !def_.page.summaryNewPage) return PrintPageBottom();
    return status_ != RUN_OK;
}

namespace {
// The layout of the lines and the fonts' measures are made once for the run and dropped after it.
struct RunScope {
    bool& flag;
    explicit RunScope(bool& f) : flag(f) { flag = true; }
    ~RunScope() { flag = false; }
};
}  // namespace

int CQvBandEngine::PrintReport() {
    ResetLayout();
    RunScope run(inRun_);
    status_ = RUN_OK;
    PageGeometry geo = ApplyPageFormatUnits(def_, opt_.measureSystem);
    topMargin_ = geo.pageStart;
    bottomReserve_ = geo.bottomReserve;
    unitsBottom_ = Units(bottomReserve_);
    levelsInUse_ = 0;
    while (levelsInUse_ < 8 && def_.groups[std::size_t(levelsInUse_)].field >= 0) ++levelsInUse_;
    footerReserve_ = 0;
    int first;
    int n = BandLines(BAND_PAGE_FOOTER, first);
    for (int i = first; n > 0 && i < first + n; ++i) footerReserve_ += LineHeight(i);
    pageColumns_ = std::max(def_.page.pageColumns, 1);
    {
        std::int64_t w = def_.page.acrossWidth;
        if (opt_.measureSystem != 1) w = ConvertLines(w, 0, 2, false);
        acrossUnits_ = Clamp(w * LAYOUT_UNITS_PER_INCH / 100);
    }
    PrepareBoxes();
    slotUnits_ = geo.slotHeight;
    int copies = std::max(def_.page.copies, 1);
    for (int copy = 0; copy < copies && status_ == RUN_OK; ++copy) {
        if (copy > 0 && !outputProduced_) break;
        if (copies > 1 && copyStarting) copyStarting(copy);
        RunPass();
    }
    return status_;
}

int CQvBandEngine::PrintTestPage(char fill) {
    ResetLayout();
    RunScope run(inRun_);
    status_ = RUN_OK;
    testMode_ = 1;
    composer_->SetTestFill(fill);
    PageGeometry geo = ApplyPageFormatUnits(def_, opt_.measureSystem);
    topMargin_ = geo.pageStart;
    bottomReserve_ = geo.bottomReserve;
    unitsBottom_ = Units(bottomReserve_);
    footerReserve_ = 0;
    int first;
    int n = BandLines(BAND_PAGE_FOOTER, first);
    for (int i = first; n > 0 && i < first + n; ++i) footerReserve_ += LineHeight(i);
    SetPage(1);
    physicalPage_ = 1;
    PrepareBoxes();
    slotUnits_ = geo.slotHeight;
    recordBandHeight_ = BandHeight(BAND_RECORD, true);
    int lines = BandLines(BAND_RECORD, first);
    if (lines > 0 && PrintPageTop() == 0) {
        for (int guard = 0; status_ == RUN_OK && recordBandHeight_ > 0 && guard < 10000; ++guard) {
            if (!topOfPage_ && WouldOverflow(recordBandHeight_, footerReserve_)) break;
            int slotTop = out_.CurrentY();
            if (PrintBand(BAND_RECORD)) break;
            if (SkipSlotRest(out_.CurrentY() - slotTop)) break;
        }
        if (status_ == RUN_OK && PrintPageBottom() == 0) EndPage(true);
    }
    testMode_ = 0;
    composer_->ClearTestFill();
    return status_;
}

int CQvBandEngine::RunPass() {
    boxes_.Clear();
    bandInProgress_ = breakBand_ = repeatedHeaderBand_ = 0;
    recordBandPrinted_ = false;
    SetPage(1);
    physicalPage_ = 1;
    recordsPrinted_ = 0;
    topOfPage_ = true;
    inFooter_ = false;
    scanEnded_ = false;
    restartNumbering_ = false;
    saved_.assign(std::size_t(levelsInUse_), std::string(255, '\x1F'));
    column_ = 1;
    across_.Reset();
    UpdateOffset();
    for (auto& g : def_.groups) g.state = 0;
    // The Record band's height by design: its lines less the trailing ones without objects.
    recordBandHeight_ = 0;
    if (def_.page.recordBandPrints) {
        int first;
        int n = BandLines(BAND_RECORD, first);
        int sum = 0;
        for (int i = first; n > 0 && i < first + n; ++i) {
            sum += LineHeight(i);
            bool hasObjects = std::any_of(def_.fields.begin(), def_.fields.end(), [&](const QvField& f) {
                return f.placed && f.place.line == i && (f.place.kind & OBJECT_FIELD);
            }) || std::any_of(def_.texts.begin(), def_.texts.end(), [&](const QvTextObject& t) { return t.place.line == i; });
            if (hasObjects) recordBandHeight_ = sum;
        }
    }
    // The keep-together look-ahead: only for a plain Record band with group footers that hold
    // objects and levels without page-break options.
    lookAhead_ = levelsInUse_ > 0 && def_.page.recordBandPrints && def_.page.keepRecordTogether &&
                 def_.page.recordsAcross == 0 && recordBandHeight_ > 0;
    for (int level = 0; lookAhead_ && level < levelsInUse_; ++level)
        if (def_.groups[std::size_t(level)].options &
            (GROUP_OPT_NEW_PAGE_NUMBERING | GROUP_OPT_FOOTER_AT_BOTTOM | GROUP_OPT_NEW_PAGE))
            lookAhead_ = false;
    {
        int f;
        int n = BandLines(BAND_RECORD, f);
        for (int i = f; lookAhead_ && n > 0 && i < f + n; ++i)
            if (def_.lines[std::size_t(i)].flags & LINE_PAGE_BREAK) lookAhead_ = false;
        bool footerObjects = false;
        for (const auto& fld : def_.fields)
            if (fld.placed && IsGroupFooterBand(def_.lines[fld.place.line].band))
                footerObjects = true;
        for (const auto& t : def_.texts)
            if (IsGroupFooterBand(def_.lines[t.place.line].band)) footerObjects = true;
        lookAhead_ = lookAhead_ && footerObjects;
    }
    recordBandWraps_ = false;
    {
        int f;
        int n = BandLines(BAND_RECORD, f);
        for (int i = f; n > 0 && i < f + n; ++i)
            for (const LineComposer::LineObject& o : composer_->LayoutOf(i).objects)
                recordBandWraps_ = recordBandWraps_ || o.wrapped;
    }
    bool noData = def_.sources.masterPath.empty();
    int rc = noData ? SCAN_RECORD : records_.First();
    composer_->RecordMoved();
    if (rc != SCAN_RECORD) {
        scanEnded_ = true;
        if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) {
            status_ = RUN_FAILED;
            return 1;
        }
        int f1, f2;
        bool hasTitle = BandLines(BAND_TITLE, f1) > 0;
        bool hasSummary = BandLines(BAND_SUMMARY, f2) > 0;
        if (opt_.blankHeaderSwitch || !(hasTitle || hasSummary)) return 0;
        values_.PageNumber(pageNumber_);
        if (PrintTitle()) return 1;
        if (!hasTitle && out_.BeginPage(Units(topMargin_), Visible()) == 0) {
            status_ = RUN_DRIVER_FAILED;
            return 1;
        }
        if (PrintSummary()) return 1;
        if (outputProduced_) EndPage(true);
        return status_ != RUN_OK;
    }
    // The first record: every level starts.
    for (int level = 0; level < levelsInUse_; ++level)
        saved_[std::size_t(level)] = values_.GroupKey(def_.groups[std::size_t(level)].field);
    values_.RecordRead();
    if (PrintTitle()) return 1;
    if (PrintPageTop()) return 1;
    if (PrintGroupHeaders(0)) return 1;
    bool firstRecordBand = true;
    int brokenHere = -1;
    for (;;) {
        int repeat = 1;
        if (def_.recordCopiesField >= 0 && std::size_t(def_.recordCopiesField) < def_.fields.size()) {
            double v = values_.Number(def_.recordCopiesField);
            repeat = v >= 2 ? int(std::min(v, 1e6)) : 1;
        } else if (def_.page.recordRepeatDefault > 1) {
            repeat = def_.page.recordRepeatDefault;
        }
        recordNeedKnown_ = def_.page.recordsAcross > 0;
        if (recordNeedKnown_) recordNeed_ = recordBandHeight_;
        // Copies of a record are measured once, before the first copy goes into the totals.
        else if (repeat > 1) RecordNeed();
        // Most records are far from the page end: one look at the room left settles it.
        bool clear = false;
        if (!firstRecordBand && !recordNeedKnown_ && !topOfPage_ && across_.Records() == 0) {
            const int need = ClearNeed();
            clear = need >= 0 && out_.SpaceLeft(unitsBottom_) >= need;
        }
        bool keepWithFooter = !clear && !firstRecordBand && !noData && LookAheadKeepsGroupTogether(brokenHere);
        if (status_ != RUN_OK) return 1;
        for (int r = 0; r < repeat && status_ == RUN_OK; ++r) {
            if (!firstRecordBand && across_.Records() == 0 && !(r == 0 && clear) &&
                ((r == 0 && keepWithFooter) || RecordMayNotFit(0)) && RecordNeed() > 0 &&
                ((r == 0 && keepWithFooter) || WouldOverflow(recordNeed_, footerReserve_)))
                if (EjectPageFor(BAND_RECORD)) return 1;
            // The record's values go into the totals only now: a record that starts a new page
            // belongs to that page's totals, not to the one its page footer closed.
            if (r == 0 && !firstRecordBand) values_.RecordRead();
            firstRecordBand = false;
            int slotTop = slotUnits_ > 0 ? out_.CurrentY() : 0, slotPage = pagesProduced_, slotColumn = column_;
            if (def_.page.recordBandPrints && PrintBand(BAND_RECORD)) {
                ++recordsPrinted_;
                return 1;
            }
            recordBandPrinted_ = true;
            if (slotUnits_ > 0 && pagesProduced_ == slotPage && column_ == slotColumn && SkipSlotRest(out_.CurrentY() - slotTop))
                return 1;
        }
        ++recordsPrinted_;
        recordBandPrinted_ = false;
        if (noData) break;
        rc = records_.Next();
        composer_->RecordMoved();
        if (status_ != RUN_OK) return 1;
        if (rc != SCAN_RECORD) {
            if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) {
                status_ = RUN_FAILED;
                return 1;
            }
            break;
        }
        int broken = -1;
        brokenHere = -1;
        for (int level = 0; level < levelsInUse_; ++level) {
            const int field = def_.groups[std::size_t(level)].field;
            if (broken < 0 && !values_.GroupKeyIs(field, saved_[std::size_t(level)])) broken = level;
            if (broken >= 0) saved_[std::size_t(level)] = values_.GroupKey(field);
        }
        brokenHere = broken;
        if (broken >= 0) {
            if (PrintGroupFooters(broken, false)) return 1;
            values_.GroupBroke(broken);
            printedSinceBreak_.assign(def_.fields.size(), false);
        }
        if (broken >= 0) {
            // Headers are not left alone at a page bottom: when they and the record do not fit
            // together, the page ends before them.
            int headers = 0;
            for (int level = broken; level < levelsInUse_; ++level) {
                if (def_.groups[std::size_t(level)].options & GROUP_OPT_NEW_PAGE) continue;
                headers += BandHeight(std::uint8_t(BAND_GROUP_HEADER1 + level), false);
            }
            int need = def_.page.recordsAcross > 0 ? recordBandHeight_ : RecordBandNeed();
            if (headers > 0 && WouldOverflow(headers + need, footerReserve_) && EjectPageFor(std::uint8_t(BAND_GROUP_HEADER1 + broken))) return 1;
            if (PrintGroupHeaders(broken)) return 1;
        }
    }
    scanEnded_ = true;
    if (status_ != RUN_OK || recordsPrinted_ == 0) return 1;
    // The end of the data blanked the record's calculations: the page's own are worked out
    // again for the last footers.
    values_.PageNumber(pageNumber_);
    if (PrintGroupFooters(0, true)) return 1;
    if (PrintSummary()) return 1;
    EndPage(true);
    return status_ != RUN_OK;
}

// ---- The export data pass

int CQvBandEngine::ExportReport(std::uint8_t band, ExportLineSink& sink) {
    ResetLayout();
    RunScope run(inRun_);
    status_ = RUN_OK;
    levelsInUse_ = 0;
    while (levelsInUse_ < 8 && def_.groups[std::size_t(levelsInUse_)].field >= 0) ++levelsInUse_;
    SetPage(1);
    recordsPrinted_ = 0;
    inFooter_ = false;
    scanEnded_ = false;
    saved_.assign(std::size_t(levelsInUse_), std::string(255, '\x1F'));
    printedSinceBreak_.assign(def_.fields.size(), false);
    for (auto& g : def_.groups) g.state = 0;
    const auto headersFrom = [&](int from) {
        for (int level = from; level < levelsInUse_ && status_ == RUN_OK; ++level)
            if (band == BAND_GROUP_HEADER1 + level) ExportBand(band, sink);
    };
    int rc = records_.First();
    if (rc != SCAN_RECORD) {
        // A report that selects no record never opens its output.
        if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) status_ = RUN_FAILED;
        return status_;
    }
    for (int level = 0; level < levelsInUse_; ++level)
        saved_[std::size_t(level)] = values_.GroupKey(def_.groups[std::size_t(level)].field);
    values_.RecordRead();
    if (!sink.Open()) return status_ = RUN_FAILED;
    // The Title is exported only when the report's first line is a Title line.
    if (band == BAND_TITLE && def_.lines[0].band == BAND_TITLE) ExportBand(band, sink);
    headersFrom(0);
    while (status_ == RUN_OK) {
        if (band == BAND_RECORD) ExportBand(band, sink);
        ++recordsPrinted_;
        if (status_ != RUN_OK) break;
        rc = records_.Next();
        if (status_ != RUN_OK) break;
        if (rc != SCAN_RECORD) {
            if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) status_ = RUN_FAILED;
            break;
        }
        int broken = -1;
        for (int level = 0; level < levelsInUse_; ++level) {
            const int field = def_.groups[std::size_t(level)].field;
            if (broken < 0 && !values_.GroupKeyIs(field, saved_[std::size_t(level)])) broken = level;
            if (broken >= 0) saved_[std::size_t(level)] = values_.GroupKey(field);
        }
        if (broken >= 0) {
            ExportGroupFooters(broken, band, sink);
            values_.GroupBroke(broken);
            printedSinceBreak_.assign(def_.fields.size(), false);
            headersFrom(broken);
        }
        values_.RecordRead();
    }
    scanEnded_ = true;
    if (status_ != RUN_OK) return status_;
    values_.PageNumber(pageNumber_);
    ExportGroupFooters(0, band, sink);
    if (status_ == RUN_OK && band == BAND_SUMMARY) {
        inFooter_ = true;
        ExportBand(band, sink);
        inFooter_ = false;
    }
    return status_;
}

int CQvBandEngine::ExportGroupFooters(int fromLevel, std::uint8_t band, ExportLineSink& sink) {
    inFooter_ = true;
    for (int level = levelsInUse_ - 1; level >= fromLevel && status_ == RUN_OK; --level)
        if (band == BAND_GROUP_FOOTER1 + level) ExportBand(band, sink);
    inFooter_ = false;
    return status_;
}

int CQvBandEngine::ExportBand(std::uint8_t band, ExportLineSink& sink) {
    if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER) return status_;
    int first;
    const int n = BandLines(band, first);
    if (n == 0) return status_;
    const bool previous = inFooter_ || IsFooter(band) || band == BAND_SUMMARY;
    for (int i = first; i < first + n && i < LINE_TABLE_SIZE && status_ == RUN_OK; ++i) {
        if (def_.lines[std::size_t(i)].flags & LINE_PAGE_BREAK) continue;
        if (!ShouldPrintLine(i, previous)) continue;
        for (std::size_t f = 0; f < def_.fields.size() && status_ == RUN_OK; ++f) {
            const QvField& field = def_.fields[f];
            if (!field.placed || field.place.line != i || !(field.place.kind & OBJECT_FIELD) || (field.place.kind & OBJECT_GRAPHICS)) continue;
            if (SuppressedRepeat(int(f))) continue;
            if (!sink.Field(int(f), previous)) status_ = RUN_FAILED;
        }
    }
    if (status_ == RUN_OK) sink.BandEnded();
    return status_;
}

}  // namespace qvreport
