#include "report/band.h"

#include <algorithm>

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

bool IsFooter(std::uint8_t band) { return band >= 70 && band <= 77; }
bool AlwaysKeepsLines(std::uint8_t band) {
    return band == BAND_TITLE || band == BAND_PAGE_HEADER || band == BAND_SUMMARY || band == BAND_PAGE_FOOTER;
}

// Alignment of an object: 1 left, 2 centre, 3 right.
int AlignmentOf(std::uint32_t typeWord, std::uint32_t format, bool field) {
    int code;
    if (!field) code = int((format >> 4) & 3);
    else if (typeWord & FT_NUMERIC) code = int((format >> 12) & 3);
    else if (typeWord & (FT_DATE | FT_DATETIME | FT_TIME)) code = int((format >> 8) & 3);
    else code = int((format >> 4) & 3);
    return code == 0 ? 1 : code;
}

}  // namespace

void WriteEscape(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out.push_back(27);
    out.push_back(code);
    Put16(out, a);
    bool second = (b & 0xFFFF) != 0xFFFF;
    if (second) Put16(out, b);
    if (second && (c & 0xFFFF) != 0xFFFF) Put16(out, c);
}

void WriteEscapeCode(std::vector<std::uint8_t>& out, std::uint8_t code) {
    out.push_back(27);
    out.push_back(code);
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

std::uint32_t PaletteColour(int index) { return index >= 0 && index < 16 ? kPalette[index] : 0; }

CQvBandEngine::CQvBandEngine(QvReportDefinition& def, RecordSource& records, ValueSource& values, PageOutput& out,
                             BandRunOptions options)
    : def_(def), records_(records), values_(values), out_(out), opt_(options) {}

int CQvBandEngine::BandLines(std::uint8_t band, int& first) const {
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
    const QvLineEntry& e = def_.lines[std::size_t(line)];
    if (e.printWhen < 0 || std::size_t(e.printWhen) >= def_.fields.size()) return true;
    bool present = values_.Present(e.printWhen, previous);
    // A "when false" line prints exactly when the value is absent.
    return (e.flags & LINE_WHEN_FALSE) ? !present : present;
}

int CQvBandEngine::FixedLineHeight(int line, int dflt) const {
    const QvLineEntry& e = def_.lines[std::size_t(line)];
    if (e.fixedHeightUnit == 0) return dflt;
    int source = e.fixedHeightUnit == 1 ? MC_LAYOUT_UNITS : (opt_.measureSystem == 1 ? 0 : 2);
    int h = source == MC_LAYOUT_UNITS ? e.fixedHeight : ConvertLines(e.fixedHeight, MC_LAYOUT_UNITS, source, false);
    return std::max(h, 1);
}

int CQvBandEngine::LineHeight(int line) {
    int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
    int tallest = 0;
    auto consider = [&](const QvPlacement& p) {
        tallest = std::max(tallest, out_.FontHeight(p.font, p.style, p.size, def_.page.screenFonts == 0));
    };
    for (const auto& f : def_.fields)
        if (f.placed && f.place.line == line && (f.place.kind & 0x80)) consider(f.place);
    for (const auto& t : def_.texts)
        if (t.place.line == line) consider(t.place);
    return FixedLineHeight(line, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
}

int CQvBandEngine::BandHeight(std::uint8_t band, bool keepEmpty) {
    int first;
    int n = BandLines(band, first);
    int sum = 0;
    bool previous = IsFooter(band) || band == BAND_SUMMARY;
    for (int i = first; n > 0 && i < first + n; ++i) {
        if (!ShouldPrintLine(i, previous)) continue;
        std::vector<std::uint8_t> scratch;
        int h = 0;
        int content = ComposeLine(i, previous, scratch, h);
        if (content == 2 || keepEmpty || def_.page.blankLinesKept || AlwaysKeepsLines(band)) sum += h;
    }
    return sum;
}

// Composes one line into page line stream text. Returns 1 no objects, 0 only empty objects,
// 2 content; `height` receives the line's height in layout units.
int CQvBandEngine::ComposeLine(int line, bool previous, std::vector<std::uint8_t>& out, int& height) {
    struct Obj {
        const QvPlacement* place;
        std::string text;
        int align;
    };
    std::vector<Obj> objs;
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
        const QvField& f = def_.fields[i];
        if (!f.placed || f.place.line != line || !(f.place.kind & 0x80)) continue;
        objs.push_back({&f.place, values_.Text(int(i), previous), AlignmentOf(f.typeWord, f.format, true)});
    }
    for (const auto& t : def_.texts)
        if (t.place.line == line) objs.push_back({&t.place, t.text, AlignmentOf(0, t.format, false)});
    std::stable_sort(objs.begin(), objs.end(), [](const Obj& a, const Obj& b) { return a.place->left < b.place->left; });
    int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
    if (objs.empty()) {
        height = FixedLineHeight(line, LAYOUT_UNITS_PER_INCH / lpi);
        return 1;
    }
    int tallest = 0;
    bool content = false;
    for (const auto& o : objs) {
        const QvPlacement& p = *o.place;
        int style = p.style;
        out_.SelectFont(p.font, style);
        tallest = std::max(tallest, out_.FontHeight(p.font, style, p.size, def_.page.screenFonts == 0));
        std::string text = o.text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty() || (p.style & 0x0C)) content = true;
        WriteEscape(out, ESC_FONT, std::uint32_t(p.font), std::uint32_t(style), std::uint32_t(p.size));
        std::uint32_t rgb = PaletteColour(p.colour);
        WriteEscape(out, ESC_COLOR, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
        int left = Units(p.left), right = Units(p.right);
        // Device positions travel as 16-bit values.
        auto pos = [](int v) { return std::uint32_t(std::clamp(v, 0, 0xFFFE)); };
        switch (o.align) {
            case 2:
                WriteEscapeCode(out, ESC_CENTER_BEGIN);
                out.insert(out.end(), text.begin(), text.end());
                WriteEscape(out, ESC_CENTER_AT, pos(left + (right - left + 1) / 2), 0);
                break;
            case 3:
                WriteEscapeCode(out, ESC_RIGHT_BEGIN);
                out.insert(out.end(), text.begin(), text.end());
                WriteEscape(out, ESC_RIGHT_AT, pos(right));
                break;
            default:
                WriteEscape(out, ESC_LEFT_AT, pos(left));
                out.insert(out.end(), text.begin(), text.end());
                break;
        }
    }
    height = FixedLineHeight(line, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
    return content ? 2 : 0;
}

int CQvBandEngine::PrintBand(std::uint8_t band) {
    int first;
    int n = BandLines(band, first);
    if (n == 0 || status_ != RUN_OK) return status_ != RUN_OK;
    bool previous = inFooter_ || IsFooter(band) || band == BAND_SUMMARY;
    bool anyOutput = false;
    for (int i = first; i < first + n && status_ == RUN_OK; ++i) {
        QvLineEntry& e = def_.lines[std::size_t(i)];
        bool prints = ShouldPrintLine(i, previous);
        e.flags = std::uint8_t(prints ? (e.flags | LINE_PRINTING) : (e.flags & ~LINE_PRINTING));
        if (!prints) continue;
        if (e.flags & LINE_PAGE_BREAK) {
            if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER || topOfPage_) continue;
            if (EjectPage()) return 1;
            continue;
        }
        std::vector<std::uint8_t> text;
        int height = 0;
        int content = ComposeLine(i, previous, text, height);
        if (content != 2 && !def_.page.blankLinesKept && !AlwaysKeepsLines(band)) continue;
        int top = out_.CurrentY();
        if (out_.OutputLine(text, band, height, Visible()) != 0) return 1;
        anyOutput = true;
        outputProduced_ = true;
        topOfPage_ = false;
        // Lines and boxes of this line are drawn after it.
        for (const auto& b : def_.lineBoxes) {
            if (b.line != i) continue;
            GraphicRecord g;
            g.left = std::int16_t(std::clamp(Units(b.left), -32768, 32767));
            g.right = std::int16_t(std::clamp(Units(b.right), -32768, 32767));
            g.topY = std::int16_t(std::clamp(top, -32768, 32767));
            int h = b.height > 1 ? Units(b.height) : 0;
            g.endY = std::int16_t(std::clamp(top + h, -32768, 32767));
            g.thickness = std::int16_t(b.style[0] ? b.style[0] : 1);
            g.lineStyle = b.lineStyle;
            g.style = b.placement;
            g.colour = PaletteColour(b.style[2] & 0x0F);
            g.alignment = b.placement;
            if (out_.DrawGraphic(g, (b.kind & 0x100) != 0, Visible()) == 0) {
                status_ = RUN_FAILED;
                return 1;
            }
        }
    }
    if (anyOutput && out_.EndBand(band, Visible()) == 0) status_ = RUN_DRIVER_FAILED;
    return status_ != RUN_OK;
}

bool CQvBandEngine::WouldOverflow(int height, int reserve) {
    if (topOfPage_) return false;
    return out_.SpaceLeft(Units(bottomReserve_)) < Units(height + reserve);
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
    return PrintBand(BAND_PAGE_HEADER);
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

int CQvBandEngine::EjectPage() {
    if (topOfPage_) return status_ != RUN_OK;
    if (PrintPageBottom() || EndPage(false)) return 1;
    SetPage(restartNumbering_ ? 1 : pageNumber_ + 1);
    restartNumbering_ = false;
    ++physicalPage_;
    topOfPage_ = true;
    return PrintPageTop();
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
    for (int level = fromLevel; level < levelsInUse_ && status_ == RUN_OK; ++level) {
        std::uint8_t band = std::uint8_t(BAND_GROUP_HEADER1 + level);
        int h = BandHeight(band, false);
        if (h > 0 && (level > 0 || recordsPrinted_ > 0) && WouldOverflow(h, footerReserve_))
            if (EjectPage()) return 1;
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
        if (WouldOverflow(h, atBottom ? 0 : footerReserve_) && EjectPage()) {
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
    if (!final && breakAfter && EjectPage()) return 1;
    return status_ != RUN_OK;
}

int CQvBandEngine::PrintSummary() {
    inFooter_ = true;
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

int CQvBandEngine::PrintReport() {
    status_ = RUN_OK;
    PageGeometry geo = ApplyPageFormatUnits(def_, opt_.measureSystem);
    topMargin_ = geo.pageStart;
    bottomReserve_ = geo.bottomReserve;
    levelsInUse_ = 0;
    while (levelsInUse_ < 8 && def_.groups[std::size_t(levelsInUse_)].field >= 0) ++levelsInUse_;
    footerReserve_ = 0;
    int first;
    int n = BandLines(BAND_PAGE_FOOTER, first);
    for (int i = first; n > 0 && i < first + n; ++i) footerReserve_ += LineHeight(i);
    int copies = std::max(def_.page.copies, 1);
    for (int copy = 0; copy < copies && status_ == RUN_OK; ++copy) {
        if (copy > 0 && !outputProduced_) break;
        RunPass();
    }
    return status_;
}

int CQvBandEngine::RunPass() {
    SetPage(1);
    physicalPage_ = 1;
    recordsPrinted_ = 0;
    topOfPage_ = true;
    inFooter_ = false;
    scanEnded_ = false;
    restartNumbering_ = false;
    saved_.assign(std::size_t(levelsInUse_), std::string(255, '\x1F'));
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
                return f.placed && f.place.line == i && (f.place.kind & 0x80);
            }) || std::any_of(def_.texts.begin(), def_.texts.end(), [&](const QvTextObject& t) { return t.place.line == i; });
            if (hasObjects) recordBandHeight_ = sum;
        }
    }
    bool noData = def_.sources.masterPath.empty();
    int rc = noData ? SCAN_RECORD : records_.First();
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
    for (;;) {
        int repeat = 1;
        if (def_.recordCopiesField >= 0 && std::size_t(def_.recordCopiesField) < def_.fields.size()) {
            double v = values_.Number(def_.recordCopiesField);
            repeat = v >= 2 ? int(std::min(v, 1e6)) : 1;
        } else if (def_.page.recordRepeatDefault > 1) {
            repeat = def_.page.recordRepeatDefault;
        }
        for (int r = 0; r < repeat && status_ == RUN_OK; ++r) {
            if (!firstRecordBand && recordBandHeight_ > 0 && WouldOverflow(recordBandHeight_, footerReserve_))
                if (EjectPage()) return 1;
            firstRecordBand = false;
            if (def_.page.recordBandPrints && PrintBand(BAND_RECORD)) {
                ++recordsPrinted_;
                return 1;
            }
        }
        ++recordsPrinted_;
        if (noData) break;
        rc = records_.Next();
        if (status_ != RUN_OK) return 1;
        if (rc != SCAN_RECORD) {
            if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) {
                status_ = RUN_FAILED;
                return 1;
            }
            break;
        }
        int broken = -1;
        for (int level = 0; level < levelsInUse_; ++level) {
            std::string key = values_.GroupKey(def_.groups[std::size_t(level)].field);
            if (broken < 0 && key != saved_[std::size_t(level)]) broken = level;
            if (broken >= 0) saved_[std::size_t(level)] = key;
        }
        if (broken >= 0) {
            if (PrintGroupFooters(broken, false)) return 1;
            values_.GroupBroke(broken);
        }
        values_.RecordRead();
        if (broken >= 0 && PrintGroupHeaders(broken)) return 1;
    }
    scanEnded_ = true;
    if (status_ != RUN_OK || recordsPrinted_ == 0) return 1;
    if (PrintGroupFooters(0, true)) return 1;
    if (PrintSummary()) return 1;
    EndPage(true);
    return status_ != RUN_OK;
}

}  // namespace qvreport
