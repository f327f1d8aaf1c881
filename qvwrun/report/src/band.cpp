#include "report/band.h"

#include <algorithm>
#include <cstring>

#include "qvwrun/data/values/short_copy.h"
#include "report/measures.h"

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

// Positions and heights come from the report file: sums are taken wide and kept within a range
// no page reaches, so that a damaged report cannot overflow them.
int Clamp(std::int64_t v) { return int(std::clamp<std::int64_t>(v, -1000000000, 1000000000)); }

bool IsFooter(std::uint8_t band) { return IsGroupFooterBand(band); }
bool AlwaysKeepsLines(std::uint8_t band) {
    return band == BAND_TITLE || band == BAND_PAGE_HEADER || band == BAND_SUMMARY || band == BAND_PAGE_FOOTER;
}

bool IsWrapped(const QvField& f) {
    if (f.typeWord & FT_MEMO) return true;
    return (f.typeWord & (FT_NUMERIC | FT_DATE | FT_DATETIME | FT_TIME | FT_LOGICAL)) == 0 && (f.format & 0xF0) == 0x40;
}

// Alignment of an object: 1 left, 2 centre (justified when wrapped), 3 right.
int AlignmentOf(std::uint32_t typeWord, std::uint32_t format, bool field) {
    int code;
    if (!field) code = int((format >> 4) & 3);
    else if ((typeWord & (FT_NUMERIC | FT_DATE | FT_DATETIME | FT_TIME | FT_LOGICAL)) == 0 && (format & 0xF0) == 0x40)
        code = int((format >> 8) & 3);
    else if (typeWord & FT_NUMERIC) code = int((format >> 12) & 3);
    else if (typeWord & (FT_DATE | FT_DATETIME | FT_TIME)) code = int((format >> 8) & 3);
    else code = int((format >> 4) & 3);
    return code == 0 ? 1 : code;
}

}  // namespace

namespace {

// An escape record into `to` (room for 8 bytes); returns its length.
std::size_t EscapeBytes(std::uint8_t* to, std::uint8_t code, std::uint32_t a, std::uint32_t b = 0xFFFF,
                        std::uint32_t c = 0xFFFF) {
    const std::uint8_t bytes[8] = {27, code, std::uint8_t(a), std::uint8_t(a >> 8), std::uint8_t(b), std::uint8_t(b >> 8),
                                   std::uint8_t(c), std::uint8_t(c >> 8)};
    bool second = (b & 0xFFFF) != 0xFFFF;
    std::size_t n = !second ? 4 : (c & 0xFFFF) != 0xFFFF ? 8 : 6;
    std::memcpy(to, bytes, n);
    return n;
}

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
    : def_(def), records_(records), values_(values), out_(out), opt_(options), boxes_(def) {}

int CQvBandEngine::BandLines(std::uint8_t band, int& first) const {
    if (inRun_ && layoutReady_) {
        first = bandFirst_[band];
        return bandCount_[band];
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

int CQvBandEngine::FixedLineHeight(int line, int dflt) const {
    const QvLineEntry& e = def_.lines[std::size_t(line)];
    if (e.fixedHeightUnit == 0) return dflt;
    int source = e.fixedHeightUnit == 1 ? MC_LAYOUT_UNITS : (opt_.measureSystem == 1 ? 0 : 2);
    int h = source == MC_LAYOUT_UNITS ? e.fixedHeight : ConvertLines(e.fixedHeight, MC_LAYOUT_UNITS, source, false);
    return std::clamp(h, 1, 0xFFFF);
}

// Where a text starts below the top of a line of fixed height, in driver units; -1 for none.
// Objects are laid from the top of their line and are as tall as their font, so the text is set
// at the line's foot; each further line of a wrapped object sits one of its lines higher.
int CQvBandEngine::VerticalOffset(int line, int objectHeight, int lineCounter) const {
    if (def_.lines[std::size_t(line)].fixedHeightUnit == 0) return -1;
    const std::int64_t dy = std::int64_t(FixedLineHeight(line, 0)) - objectHeight - std::int64_t(lineCounter) * objectHeight;
    if (dy < 0) return -1;
    return std::clamp(out_.UnitsToDriver(Clamp(dy)), 0, 0xFFFE);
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
        measuring_ = true;
        int content = ComposeLine(i, previous, scratch, h);
        measuring_ = false;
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
    if (inRun_ && layoutReady_ && boundKnown_[band]) return bound_[band];
    int first;
    int n = BandLines(band, first);
    std::int64_t sum = 0;
    bool conditional = testMode_ == 1;
    for (int i = first; n > 0 && i < first + n; ++i) {
        const QvLineEntry& e = def_.lines[std::size_t(i)];
        if ((e.printWhen >= 0 && std::size_t(e.printWhen) < def_.fields.size()) || e.printOn != 0) conditional = true;
        if (!ShouldPrintLine(i, previous)) continue;
        LineLayout& l = LayoutOf(i);
        if (l.memo) return -1;
        int tallest = 0;
        for (LineObject& o : l.objects) {
            MeasureFont(o);
            tallest = std::max(tallest, o.wrapped ? o.wrappedHeight : o.height);
        }
        int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
        sum += FixedLineHeight(i, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
    }
    if (inRun_ && layoutReady_ && !conditional) {
        boundKnown_[band] = true;
        bound_[band] = Clamp(sum);
    }
    return Clamp(sum);
}

// A memo is read in pieces of at most 254 characters, as the engine hands them out.
bool CQvBandEngine::ReadMemo(int field, bool previous, std::string& text) {
    constexpr std::size_t kPiece = 254;
    constexpr std::size_t kLimit = std::size_t(1) << 24;  // no memo block of the formats is larger
    text.clear();
    while (text.size() < kLimit) {
        std::string piece;
        if (!values_.MemoText(field, previous, text.size(), kPiece, piece)) return false;
        if (piece.size() > kPiece) piece.resize(kPiece);
        text += piece;
        if (piece.size() < kPiece) break;
    }
    return true;
}

// The lines of a wrapped field or memo: made at the object's first line, kept for its
// continuation lines so that a memo is read once per record.
const CQvBandEngine::WrappedLines* CQvBandEngine::WrapField(int field, bool previous, int continuation) {
    const QvField& f = def_.fields[std::size_t(field)];
    const QvPlacement& p = f.place;
    bool memo = (f.typeWord & FT_MEMO) != 0;
    auto cached = wrapCache_.find(field);
    bool valid = cached != wrapCache_.end() && cached->second.record == recordSerial_ &&
                 cached->second.previous == previous && cached->second.test == (testMode_ == 1);
    // The lines made when the band was measured serve its print as well; a memo is not read again.
    if (valid && (continuation > 0 || memo)) {
        if (continuation == 0 && !previous && !measuring_ && SuppressedRepeat(field)) {
            cached->second.lines.assign(1, std::string());
            cached->second.forced.assign(1, false);
            cached->second.styles.clear();
            cached->second.attributes.clear();
        }
        return &cached->second;
    }
    std::string text;
    std::vector<std::uint8_t> styles;
    std::vector<std::uint32_t> attributes;
    if (testMode_ == 1) {
        text = TestFill(f);
    } else if (memo) {
        if (!ReadMemo(field, previous, text) || !values_.MemoStyles(field, previous, styles, attributes)) {
            status_ = RUN_DRIVER_FAILED;
            return nullptr;
        }
        // Styles that do not cover the text are of no use: it prints in the object's font.
        if (styles.size() < text.size() || attributes.size() < text.size()) styles.clear();
    } else {
        text = values_.Text(field, previous);
    }
    if (!previous && continuation == 0 && !measuring_ && SuppressedRepeat(field)) text.clear();
    const bool styled = !styles.empty() && !text.empty();
    WrapMeasure m;
    m.semicolonBreaks = !memo && def_.page.semicolonsPrint == 0;
    m.spaceSubstitute = char(def_.hardSpace);
    int font = p.font, style = p.style & 0x07, size = p.size;
    m.charWidth = [this, font, style, size](char c) { return out_.CharWidth(c, font, style, size); };
    if (styled)
        m.charWidthAt = [this, &styles, &attributes](std::size_t i, char c) {
            return out_.CharWidth(c, int(attributes[i] & 0xFFFF), styles[i] & 0x07, int(attributes[i] >> 16));
        };
    if (f.width > 0) {
        // Sized in characters: so many of the font's "x" ("m" for memos).
        m.lineWidth = Clamp(std::int64_t(std::max(out_.CharWidth(memo ? 'm' : 'x', font, style, size), 1)) * f.width);
        m.maxChars = std::min(f.width, 254);
    } else {
        m.lineWidth = Units(Clamp(std::int64_t(p.right) - p.left + 1));
        m.maxChars = 253;
    }
    WrappedLines w;
    std::vector<std::vector<std::uint32_t>> positions;
    w.lines = WrapTextMeasured(text, m, &w.forced, styled ? &positions : nullptr);
    if (styled) {
        w.styles.resize(positions.size());
        w.attributes.resize(positions.size());
        for (std::size_t k = 0; k < positions.size(); ++k)
            for (std::uint32_t at : positions[k]) {
                w.styles[k].push_back(std::uint8_t(styles[at] & 0x07));
                w.attributes[k].push_back(attributes[at]);
            }
    }
    w.record = recordSerial_;
    w.previous = previous;
    w.test = testMode_ == 1;
    wrapCache_[field] = std::move(w);
    return &wrapCache_[field];
}

// The fill characters of the alignment test: the field's width in characters, or as many as its
// extent holds.
std::string CQvBandEngine::TestFill(const QvField& f) {
    int n = f.width;
    if (n <= 0) {
        int w = std::max(out_.CharWidth(fill_, f.place.font, f.place.style, f.place.size), 1);
        n = Units(Clamp(std::int64_t(f.place.right) - f.place.left + 1)) / w;
    }
    return std::string(std::size_t(std::clamp(n, 1, 254)), fill_);
}

CQvBandEngine::LineLayout& CQvBandEngine::LayoutOf(int line) {
    if (!layoutReady_) {
        layout_.assign(std::size_t(LINE_TABLE_SIZE), {});
        // Fields in their list order, then texts; a stable sort by position keeps that order
        // among objects that start at the same place.
        for (std::size_t i = 0; i < def_.fields.size(); ++i) {
            const QvField& f = def_.fields[i];
            if (!f.placed || !(f.place.kind & OBJECT_FIELD) || f.place.line >= LINE_TABLE_SIZE) continue;
            LineObject o;
            o.place = &f.place;
            o.field = int(i);
            o.align = AlignmentOf(f.typeWord, f.format, true);
            o.wrapped = IsWrapped(f);
            o.memo = (f.typeWord & FT_MEMO) != 0;
            LineLayout& l = layout_[f.place.line];
            l.objects.push_back(o);
            l.memo = l.memo || o.memo;
        }
        for (const auto& t : def_.texts) {
            if (t.place.line >= LINE_TABLE_SIZE) continue;
            LineObject o;
            o.place = &t.place;
            o.text = &t.text;
            o.align = AlignmentOf(0, t.format, false);
            layout_[t.place.line].objects.push_back(o);
        }
        bandFirst_.fill(-1);
        bandCount_.fill(0);
        for (int i = 0; i < LINE_TABLE_SIZE && def_.lines[std::size_t(i)].band != BAND_END; ++i) {
            std::uint8_t band = def_.lines[std::size_t(i)].band;
            if (bandFirst_[band] < 0) bandFirst_[band] = i;
            ++bandCount_[band];
        }
        for (auto& l : layout_) {
            std::stable_sort(l.objects.begin(), l.objects.end(),
                             [](const LineObject& a, const LineObject& b) { return a.place->left < b.place->left; });
            int lastWrapped = -1;
            for (const LineObject& o : l.objects) {
                if (!o.wrapped) continue;
                l.wraps = true;
                if (o.field < lastWrapped) l.wrapsInFieldOrder = false;
                lastWrapped = o.field;
            }
        }
        layoutReady_ = true;
    }
    return layout_[std::size_t(line)];
}

void CQvBandEngine::MeasureFont(LineObject& o) {
    if (o.measured) return;
    const QvPlacement& p = *o.place;
    bool notCharMode = def_.page.screenFonts == 0;
    int style = p.style;
    out_.SelectFont(p.font, style);
    o.style = style;
    if (o.wrapped) o.wrappedHeight = out_.FontHeight(p.font, style & 0x07, p.size, notCharMode);
    else o.height = out_.FontHeight(p.font, style, p.size, notCharMode);
    o.measured = true;
}

// Composes one line into page line stream text. Returns 1 no objects, 0 only empty objects,
// 2 content; `height` receives the line's height in layout units. While measuring only the
// height and whether the line has content are wanted: no text is written, and once an object
// gave content the texts of the others are not asked for (their heights come from their fonts).
int CQvBandEngine::ComposeLine(int line, bool previous, std::vector<std::uint8_t>& out, int& height, int continuation,
                               bool* continues) {
    if (continues) *continues = false;
    if (!inRun_) ResetLayout();
    LineLayout& layout = LayoutOf(line);
    int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
    // Continuation lines carry only the wrapped objects.
    if (layout.objects.empty() || (continuation > 0 && !layout.wraps)) {
        height = FixedLineHeight(line, LAYOUT_UNITS_PER_INCH / lpi);
        return 1;
    }
    // A line without wrapped objects comes from its plan while none of its values is empty.
    // Records across compose the Record band at a new offset for every record: no plan there.
    if (inRun_ && opt_.linePlans && !planning_ && !measuring_ && !layout.wraps && testMode_ != 1 &&
        !(def_.page.recordsAcross > 0 && def_.lines[std::size_t(line)].band == BAND_RECORD)) {
        if (!layout.plan.made || layout.plan.offset != xOffset_) MakePlan(line, layout);
        if (layout.plan.usable) {
            if (ComposePlanned(layout, previous, out)) {
                height = layout.plan.height;
                return layout.plan.result;
            }
            prefetched_ = true;
        }
    }
    struct PrefetchEnd {
        bool& flag;
        ~PrefetchEnd() { flag = false; }
    } prefetchEnd{prefetched_};
    // The wrapped objects' lines first, in field order: a memo is read once per record.
    wrapRefs_.assign(layout.objects.size(), nullptr);
    auto wrapOne = [&](std::size_t k) -> bool {
        const LineObject& o = layout.objects[k];
        const WrappedLines* w = WrapField(o.field, previous, continuation);
        if (!w) {
            height = FixedLineHeight(line, LAYOUT_UNITS_PER_INCH / 6);
            return false;
        }
        wrapRefs_[k] = w;
        if (continuation + 1 < int(w->lines.size()) && continues) *continues = true;
        return true;
    };
    if (layout.wrapsInFieldOrder) {
        for (std::size_t k = 0; layout.wraps && k < layout.objects.size(); ++k)
            if (layout.objects[k].wrapped && !wrapOne(k)) return 1;
    } else {
        std::vector<std::pair<int, std::size_t>> order;
        for (std::size_t k = 0; k < layout.objects.size(); ++k)
            if (layout.objects[k].wrapped) order.push_back({layout.objects[k].field, k});
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [field, k] : order)
            if (!wrapOne(k)) return 1;
    }
    int tallest = 0;
    bool content = false;
    bool notCharMode = def_.page.screenFonts == 0;
    // Device positions travel as 16-bit values.
    auto pos = [](int v) { return std::uint32_t(std::clamp(v, 0, 0xFFFE)); };
    // Objects side by side with the same right or centred alignment are aligned as one text: the
    // run stays open while they follow each other and is closed at the last one's right edge
    // (right) or at the middle of their common extent (centred).
    int run = 0, runLeft = 0, runRight = 0;  // run: 0 none, 2 centred, 3 right
    auto closeRun = [&] {
        if (run == 3) WriteEscape(out, ESC_RIGHT_AT, pos(runRight));
        else if (run == 2)
            WriteEscape(out, ESC_CENTER_AT, pos(Clamp(std::int64_t(runLeft) + (std::int64_t(runRight) - runLeft + 1) / 2)), 0);
        run = 0;
    };
    // What the line's text is set in so far, so that a text object repeats no font or colour;
    // -1 not known.
    int curFont = -1, curStyle = -1, curSize = -1, curColour = -1;
    bool firstObject = true, prevWrapped = false;
    int prevHeight = 0;
    const bool fixedLine = def_.lines[std::size_t(line)].fixedHeightUnit != 0;
    auto trimmed = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    for (std::size_t k = 0; k < layout.objects.size(); ++k) {
        LineObject& o = layout.objects[k];
        if (!o.wrapped && continuation > 0) continue;  // printed on the object's first line
        MeasureFont(o);
        const QvPlacement& p = *o.place;
        int style = o.style;
        if (o.wrapped) {
            const WrappedLines* w = wrapRefs_[k];
            std::size_t c = std::size_t(continuation);
            bool more = c + 1 < w->lines.size();
            bool justify = o.align == 2 && more && !(c < w->forced.size() && w->forced[c]);
            bool keepsHeight = c < w->lines.size() && w->lines.size() > 1;
            std::string_view text = trimmed(c < w->lines.size() ? std::string_view(w->lines[c]) : std::string_view());
            if (!text.empty() || (p.style & 0x0C) || keepsHeight) content = true;
            if (measuring_ && !o.memo) {
                tallest = std::max(tallest, o.wrappedHeight);
                continue;
            }
            // A wrapped line carries only the low three style bits; a justified line is spread
            // over the object's width by the driver.
            int left = Units(Clamp(std::int64_t(p.left) + xOffset_)), right = Units(Clamp(std::int64_t(p.right) + xOffset_));
            std::uint32_t rgb = PaletteColour(p.colour);
            if (!measuring_) closeRun();
            std::vector<std::uint8_t>& dst = measuring_ ? memoScratch_ : out;
            if (measuring_) dst.clear();
            std::size_t start = dst.size();
            if (o.align != 3) WriteEscape(dst, ESC_LEFT_AT, pos(left));
            if (justify) WriteEscape(dst, ESC_JUSTIFY, pos(Clamp(std::int64_t(right) - left + 1)));
            else if (o.align == 3) WriteEscapeCode(dst, ESC_RIGHT_BEGIN);
            WriteEscape(dst, ESC_COLOR, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
            if (!measuring_ && fixedLine) {
                if (int dy = VerticalOffset(line, o.wrappedHeight, continuation); dy >= 0) WriteEscape(dst, ESC_VOFFSET, std::uint32_t(dy));
            }
            const bool styledLine = c < w->styles.size() && !text.empty();
            if (!styledLine) {
                WriteEscape(dst, ESC_FONT, std::uint32_t(p.font), std::uint32_t(style & 0x07), std::uint32_t(p.size));
                curFont = p.font;
                curStyle = style & 0x07;
                curSize = p.size;
                std::size_t room = dst.size() - start < kObjectTextLimit ? kObjectTextLimit - (dst.size() - start) : 0;
                if (text.size() > room) text = text.substr(0, room);
                dst.insert(dst.end(), text.begin(), text.end());
            } else {
                // A memo in fonts of its own: a font record wherever the font changes; the line
                // stops where a record or a character would pass its limit.
                const auto& sts = w->styles[c];
                const auto& attrs = w->attributes[c];
                std::uint32_t lastAttr = 0;
                int lastStyle = -1;
                for (std::size_t j = 0; j < text.size() && j < sts.size(); ++j) {
                    const bool change = sts[j] != lastStyle || attrs[j] != lastAttr;
                    if (dst.size() - start + (change ? 8 : 0) + 1 > kObjectTextLimit) break;
                    if (change) {
                        WriteEscape(dst, ESC_FONT, attrs[j] & 0xFFFF, sts[j], attrs[j] >> 16);
                        lastStyle = sts[j];
                        lastAttr = attrs[j];
                    }
                    dst.push_back(std::uint8_t(text[j]));
                }
                curFont = int(lastAttr & 0xFFFF);
                curStyle = lastStyle;
                curSize = int(lastAttr >> 16);
            }
            if (justify) WriteEscapeCode(dst, ESC_JUSTIFY);
            else if (o.align == 3) WriteEscape(dst, ESC_RIGHT_AT, pos(right));
            int h;
            if (o.memo) {
                h = out_.MeasureLine(std::span<const std::uint8_t>(dst.data() + start, dst.size() - start), notCharMode) & 0xFFFF;
            } else {
                h = o.wrappedHeight;
            }
            tallest = std::max(tallest, h);
            firstObject = false;
            prevWrapped = true;
            prevHeight = o.wrappedHeight;
            curColour = p.colour;
            continue;
        }
        tallest = std::max(tallest, o.height);
        if (measuring_ && content) continue;
        std::string_view text;
        if (o.field < 0) {
            text = *o.text;
        } else {
            const QvField& f = def_.fields[std::size_t(o.field)];
            if (testMode_ == 1) {
                valueText_ = TestFill(f);
                text = valueText_;
            } else if (planning_) {
                text = "X";  // a value that is not empty; it is left out of the plan
            } else if (prefetched_) {
                text = planTexts_[k];
            } else {
                values_.TextInto(o.field, previous, valueText_);
                text = valueText_;
            }
            if (o.suppressible < 0) {
                // Whether a group level that suppresses repeats holds the field: fixed for the run.
                const int source = f.role == FieldRole::Alias && f.target >= 0 ? f.target : o.field;
                o.suppressible = 0;
                for (int level = 0; level < levelsInUse_; ++level) {
                    const QvGroupLevel& g = def_.groups[std::size_t(level)];
                    if (g.field != source && g.field != o.field) continue;
                    o.suppressible = (g.options & GROUP_OPT_SUPPRESS_REPEATS) ? 1 : 0;
                    break;
                }
            }
            // A repeated group value produces nothing at all.
            if (o.suppressible && !previous && !measuring_ && !planning_ && SuppressedRepeat(o.field)) continue;
        }
        text = trimmed(text);
        if (!text.empty() || (p.style & 0x0C)) content = true;
        if (measuring_) continue;
        if (!o.placeMade || o.placeOffset != xOffset_) {
            o.left = Units(Clamp(std::int64_t(p.left) + xOffset_));
            o.right = Units(Clamp(std::int64_t(p.right) + xOffset_));
            o.placeOffset = xOffset_;
            o.placeMade = true;
        }
        const int left = o.left, right = o.right;
        // An object continues the open run only where it can be set as one text with the
        // objects before it: not after a wrapped object, not in the alignment test, and on a
        // line of fixed height only at the same height.
        const bool continuing = run != 0 && o.align == run && !firstObject && !prevWrapped && testMode_ != 1 &&
                                !(p.kind & (OBJECT_GRAPHICS | OBJECT_MADE_AT_RUN)) && (!fixedLine || o.height == prevHeight);
        firstObject = false;
        prevWrapped = false;
        prevHeight = o.height;
        if (o.field >= 0 && text.empty()) {
            // An empty field still gives the line its height.
            closeRun();
            WriteEscape(out, ESC_LEFT_AT, pos(left));
            WriteEscape(out, ESC_FONT, std::uint32_t(p.font), 0, std::uint32_t(p.size));
            curFont = p.font;
            curSize = p.size;
            curStyle = -1;
            continue;
        }
        if (!continuing) closeRun();
        std::uint8_t head[32];
        std::size_t n = 0;
        auto position = [&] {
            switch (o.align) {
                case 2:
                case 3:
                    head[n++] = 27;
                    head[n++] = o.align == 2 ? ESC_CENTER_BEGIN : ESC_RIGHT_BEGIN;
                    run = o.align;
                    runLeft = left;
                    break;
                default: n += EscapeBytes(head + n, ESC_LEFT_AT, pos(left)); break;
            }
        };
        if (o.field >= 0) {
            // A field always sets its font and colour, then its position (none inside a run).
            if (!o.recordsMade) {
                std::uint32_t rgb = PaletteColour(p.colour);
                o.recordsLength = std::uint8_t(EscapeBytes(o.records, ESC_FONT, std::uint32_t(p.font), std::uint32_t(style),
                                                           std::uint32_t(p.size)));
                o.recordsLength = std::uint8_t(o.recordsLength + EscapeBytes(o.records + o.recordsLength, ESC_COLOR, rgb & 0xFF,
                                                                             (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
                o.recordsMade = true;
            }
            std::memcpy(head, o.records, sizeof o.records);  // a fixed size copies fastest
            n = o.recordsLength;
            if (!continuing) position();
            // What the value formatting leaves set: its font, size and colour; the style it
            // may have changed.
            curFont = p.font;
            curSize = p.size;
            curStyle = -1;
            curColour = p.colour;
        } else {
            // A text object: its position, then only the font and colour that change.
            if (!continuing) position();
            if (p.font != curFont || style != curStyle || p.size != curSize) {
                n += EscapeBytes(head + n, ESC_FONT, std::uint32_t(p.font), std::uint32_t(style), std::uint32_t(p.size));
                curFont = p.font;
                curStyle = style;
                curSize = p.size;
            }
            if (p.colour != curColour) {
                std::uint32_t rgb = PaletteColour(p.colour);
                n += EscapeBytes(head + n, ESC_COLOR, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
                curColour = p.colour;
            }
        }
        if (run != 0) runRight = right;
        if (fixedLine) {
            if (int dy = VerticalOffset(line, o.height, 0); dy >= 0) n += EscapeBytes(head + n, ESC_VOFFSET, std::uint32_t(dy));
        }
        if (planning_ && o.field >= 0) {
            planning_->slots.push_back({std::uint32_t(out.size() + n), int(k), o.field});
            text = {};
        }
        // One growth of the line for the object's records and its text.
        const std::size_t at = out.size();
        out.resize(at + n + text.size());
        std::uint8_t* dst = out.data() + at;
        std::memcpy(dst, head, n);
        if (!text.empty()) std::memcpy(dst + n, text.data(), text.size());
    }
    if (!measuring_) closeRun();
    height = FixedLineHeight(line, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
    return content ? 2 : 0;
}

// The plan is the line as the object by object path composes it with a stand-in for every
// value: with no value empty, nothing else in it depends on the values.
void CQvBandEngine::MakePlan(int line, LineLayout& layout) {
    LinePlan& plan = layout.plan;
    plan.made = true;
    plan.usable = false;
    plan.offset = xOffset_;
    plan.bytes.clear();
    plan.slots.clear();
    planning_ = &plan;
    int height = 0;
    plan.result = ComposeLine(line, false, plan.bytes, height);
    planning_ = nullptr;
    plan.height = height;
    plan.usable = status_ == RUN_OK && std::all_of(layout.objects.begin(), layout.objects.end(), [](const LineObject& o) {
        return o.field < 0 || o.suppressible == 0;
    });
    if (planTexts_.size() < layout.objects.size()) planTexts_.resize(layout.objects.size());
}

bool CQvBandEngine::ComposePlanned(LineLayout& layout, bool previous, std::vector<std::uint8_t>& out) {
    const LinePlan& plan = layout.plan;
    const std::size_t fixed = plan.bytes.size();
    // The line is put together in a buffer that only grows, each value written where its slot
    // is, and appended in one copy. Room for the usual value is made first; a longer one makes
    // more and is asked for again.
    constexpr std::size_t kValueRoom = 256;
    if (planLine_.size() < fixed + plan.slots.size() * kValueRoom) planLine_.resize(fixed + plan.slots.size() * kValueRoom);
    planLengths_.resize(plan.slots.size());
    const std::uint8_t* src = plan.bytes.data();
    std::size_t len = 0, from = 0;
    bool whole = true;
    for (std::size_t s = 0; s < plan.slots.size(); ++s) {
        const std::size_t at = plan.slots[s].at;
        qv::CopyShort(planLine_.data() + len, src + from, at - from);
        len += at - from;
        from = at;
        // What stays free for this value once the rest of the fixed bytes has its place.
        const std::size_t room = planLine_.size() - len - (fixed - from);
        std::size_t n = values_.WriteText(plan.slots[s].field, previous, planLine_.data() + len, room);
        if (n > room) {
            planLine_.resize(len + n + (fixed - from) + (plan.slots.size() - s) * kValueRoom);
            n = values_.WriteText(plan.slots[s].field, previous, planLine_.data() + len, n);
        }
        planLengths_[s] = std::uint32_t(n);
        len += n;
        whole = whole && n > 0;
    }
    if (!whole) {
        // An empty value: the object by object path takes the texts asked for here.
        std::size_t pos = 0;
        from = 0;
        for (std::size_t s = 0; s < plan.slots.size(); ++s) {
            pos += plan.slots[s].at - from;
            from = plan.slots[s].at;
            planTexts_[std::size_t(plan.slots[s].object)].assign(reinterpret_cast<const char*>(planLine_.data() + pos),
                                                                 planLengths_[s]);
            pos += planLengths_[s];
        }
        return false;
    }
    qv::CopyShort(planLine_.data() + len, src + from, fixed - from);
    len += fixed - from;
    out.insert(out.end(), planLine_.data(), planLine_.data() + len);
    return true;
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
            int content = ComposeLine(i, previous, text, height, continuation, &continues);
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
    if (int(across_.size()) != n) across_.assign(std::size_t(n), {});
    UpdateOffset();
    for (int k = 0; k < n; ++k) {
        int line = first + k;
        if (!ShouldPrintLine(line, false) || (def_.lines[std::size_t(line)].flags & LINE_PAGE_BREAK)) continue;
        std::vector<std::uint8_t> text;
        int height = 0;
        int content = ComposeLine(line, false, text, height);
        AcrossCell& c = across_[std::size_t(k)];
        c.text.insert(c.text.end(), text.begin(), text.end());
        c.height = std::max(c.height, height);
        c.content = c.content || content == 2;
        // The record's pictures, charts and objects wait for the set's line, placed in its column.
        for (const LineGraphic& g : GraphicsOfLine(line)) c.graphics.push_back(g);
    }
    ++acrossColumn_;
    UpdateOffset();
    if (acrossColumn_ > def_.page.recordsAcross) return FlushAcross();
    return status_ != RUN_OK;
}

int CQvBandEngine::FlushAcross() {
    if (acrossColumn_ == 0) return status_ != RUN_OK;
    // Lines and boxes are drawn once per set, where the first column has them.
    acrossColumn_ = 0;
    UpdateOffset();
    int first = 0;
    BandLines(BAND_RECORD, first);
    bool any = false;
    for (std::size_t k = 0; k < across_.size(); ++k) {
        AcrossCell& c = across_[k];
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
        c = AcrossCell{};
    }
    if (any && CloseBoxesOfBand(BAND_RECORD)) return 1;
    if (any) {
        outputProduced_ = true;
        topOfPage_ = false;
        if (out_.EndBand(BAND_RECORD, Visible()) == 0) status_ = RUN_DRIVER_FAILED;
    }
    return status_ != RUN_OK;
}

std::vector<CQvBandEngine::LineGraphic> CQvBandEngine::GraphicsOfLine(int line) const {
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
        measuring_ = true;
        std::vector<std::uint8_t> scratch;  // nothing is written while measuring
        for (int continuation = 0; continuation < 30000; ++continuation) {
            int h = 0;
            bool continues = false;
            int content = ComposeLine(i, false, scratch, h, continuation, &continues);
            if (content == 2 || def_.page.blankLinesKept || (continuation == 0 && graphics)) {
                sum = Clamp(std::int64_t(sum) + h);
                counted = true;
            }
            if (!keep || !continues || status_ != RUN_OK) break;
        }
        measuring_ = false;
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
    if (clearNeed_ != -1 || !inRun_ || !layoutReady_) return clearNeed_;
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
        ++recordSerial_;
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
    ++recordSerial_;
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
    fill_ = fill;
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
    acrossColumn_ = 0;
    across_.clear();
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
            for (const LineObject& o : LayoutOf(i).objects) recordBandWraps_ = recordBandWraps_ || o.wrapped;
    }
    bool noData = def_.sources.masterPath.empty();
    int rc = noData ? SCAN_RECORD : records_.First();
    ++recordSerial_;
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
        if (!firstRecordBand && !recordNeedKnown_ && !topOfPage_ && acrossColumn_ == 0) {
            const int need = ClearNeed();
            clear = need >= 0 && out_.SpaceLeft(unitsBottom_) >= need;
        }
        bool keepWithFooter = !clear && !firstRecordBand && !noData && LookAheadKeepsGroupTogether(brokenHere);
        if (status_ != RUN_OK) return 1;
        for (int r = 0; r < repeat && status_ == RUN_OK; ++r) {
            if (!firstRecordBand && acrossColumn_ == 0 && !(r == 0 && clear) && ((r == 0 && keepWithFooter) || RecordMayNotFit(0)) &&
                RecordNeed() > 0 && ((r == 0 && keepWithFooter) || WouldOverflow(recordNeed_, footerReserve_)))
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
        ++recordSerial_;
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
