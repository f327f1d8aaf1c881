/*
 * Converts report measurements between inch, metric, column and line units, and keeps the report's
 * line table in band order. The horizontal and vertical converters share a paper table and give
 * 16-bit results; the page routines build on them. For the line table, the band search yields an
 * index that the insertion routine can use to open a row and renumber the objects placed below it.
 * Insertion relies on the stored last line index, so that must be current beforehand.
 */
#include "qvwrun/report/measures.h"

#include <algorithm>

namespace qvreport {

namespace {

// Indexed by code minus MC_LETTER, so the order must follow the codes. Each row holds width and
// height in hundredths of an inch, then in tenths of a millimetre. The two pairs are separate
// figures: A4's 2100 would convert to 827, not 830.
constexpr PaperSize kPapers[] = {
    {850, 1100, 2159, 2794},  // Letter
    {850, 1400, 2159, 3556},  // Legal
    {725, 1050, 1840, 2670},  // Executive
    {830, 1170, 2100, 2970},  // A4
};

// Rounds to nearest for non-negative input: 2159 gives 8504983 / 10000 = 850.
std::int64_t TenthsToHundredths(std::int64_t v) { return (v * 3937 + 5000) / 10000; }
// Keeps the low 16 bits, so larger values wrap, whereas Cap saturates at 0 and 65535.
std::uint16_t U16(std::int64_t v) { return std::uint16_t(v & 0xFFFF); }
std::uint16_t Cap(std::int64_t v) { return std::uint16_t(std::min<std::int64_t>(std::max<std::int64_t>(v, 0), 0xFFFF)); }

bool IsPaper(int code) { return code >= MC_LETTER && code <= MC_A4; }

}  // namespace

const PaperSize* PaperOfCode(int code) { return IsPaper(code) ? &kPapers[code - MC_LETTER] : nullptr; }

// With a paper code as source, v is ignored and the paper's own size is returned for inch and
// metric targets. A pair without a rule returns the low 16 bits of v.
std::uint16_t ConvertMeasure(std::int64_t v, int target, int source, int pitch, bool heightFlag) {
    if (target == source) return U16(v);
    std::int64_t p = pitch ? pitch : 10;
    // Columns per inch times 100; pitch 10 gives 1000, so 850 hundredths become 85 columns.
    std::int64_t e = (p * 100) & 0xFFFF;
    // The mask can produce zero, for example at pitch 16384, and e is a divisor below.
    if (e == 0) e = 1000;
    const PaperSize* paper = PaperOfCode(source);
    switch (target) {
        case MC_COLUMNS:
            if (source == 1) return U16((v * e + 5000) / 10000);
            if (source == 2) return U16((e * TenthsToHundredths(v)) / 10000);
            break;
        case MC_H_HUNDREDTHS:
            if (source == 0) return U16((v * 10000 + e / 2) / e);
            if (source == 2) return U16(TenthsToHundredths(v));
            if (paper) return U16(heightFlag ? paper->heightHundredths : paper->widthHundredths);
            break;
        case MC_TENTHS_MM:
            if (source == 0) return U16(((v * 10000 + e / 2) / e) * 10000 / 3937);
            if (source == 1) return U16((v * 10000 + 1968) / 3937);
            if (paper) return U16(heightFlag ? paper->heightTenths : paper->widthTenths);
            break;
        default:
            break;
    }
    return U16(v);
}

// Hundredths of an inch are code 0 here but code 1 in ConvertMeasure. Code 1 counts lines at six
// per inch, and code 10 counts units of 1/720 inch, so 100 hundredths become 720.
std::uint16_t ConvertLines(std::int64_t v, int target, int source, bool widthFlag) {
    if (target == source) return U16(v);
    const PaperSize* paper = PaperOfCode(source);
    auto paperHundredths = [&](const PaperSize* ps) {
        return std::int64_t(widthFlag ? ps->widthHundredths : ps->heightHundredths);
    };
    if (IsPaper(target)) return U16(paperHundredths(PaperOfCode(target)));
    switch (target) {
        case 0:
            if (source == 1) return Cap((v * 100 + 3) / 6);
            if (source == 2) return U16(TenthsToHundredths(v));
            if (paper) return U16(paperHundredths(paper));
            if (source == 10) return Cap((v * 10 + 36) / 72);
            break;
        case 1:
            if (source == 0) return U16((v * 6 + 50) / 100);
            if (source == 2) return U16((TenthsToHundredths(v) * 6 + 50) / 100);
            if (paper) return U16((paperHundredths(paper) * 6 + 50) / 100);
            break;
        case 2:
            if (source == 0) return U16((v * 10000 + 1968) / 3937);
            if (source == 1) return U16(((v * 100 + 3) / 6) * 10000 / 3937);
            if (paper) return U16(widthFlag ? paper->widthTenths : paper->heightTenths);
            if (source == 10) return U16((((v * 10) / 72) * 10000 + 1968) / 3937);
            break;
        case 10:
            if (source == 0) return Cap(v * 72 / 10);
            if (source == 2) return Cap(TenthsToHundredths(v) * 72 / 10);
            break;
        default:
            break;
    }
    return U16(v);
}

void ClearLineEntry(QvLineEntry& e) {
    e.printWhen = -1;
    e.flags = 0;
    e.printOn = 0;
    e.fixedHeightUnit = 0;
    e.fixedHeight = 0;
}

// An empty table and a one-line table both give 0; callers tell them apart by looking at the first
// band.
void QvReportDefinition::UpdateLastLineIndex() {
    int i = 0;
    while (i < LINE_TABLE_SIZE && lines[i].band != BAND_END) ++i;
    lastLineIndex = std::min(i == 0 ? 0 : i - 1, 255);
}

// With after set, index lands just past the band's first consecutive run, which can be 256. On
// false, index is untouched.
bool FindBandLine(const QvReportDefinition& def, std::uint8_t band, int& index, bool after) {
    const auto& L = def.lines;
    for (int i = 0; i < 256 && L[i].band != BAND_END; ++i) {
        if (L[i].band == band) {
            if (after)
                while (i + 1 < 256 && L[i + 1].band == band) ++i;
            index = after ? i + 1 : i;
            return true;
        }
    }
    // The band has no lines: where it belongs.
    bool footer = band >= 70 && band <= 77;
    // Footer bands run in descending order. With 72 and 70 present, 71 goes before 70. Waiting for
    // the first footer stops lower-numbered bands above from matching too early.
    int firstFooter = -1;
    for (int i = 0; i < 256; ++i) {
        std::uint8_t code = L[i].band;
        if (footer) {
            if (firstFooter < 0 && code >= 70 && code <= 77) firstFooter = i;
            if ((firstFooter >= 0 && code < band) || code >= 110) {
                index = i;
                return true;
            }
        } else if (code > band) {
            index = i;
            return true;
        }
    }
    return false;
}

// Neither clears the opened row, which keeps its former contents, nor updates lastLineIndex; both
// are left to the caller.
void InsertLineAt(QvReportDefinition& def, int index) {
    int last = def.lastLineIndex;
    if (def.lines[0].band == BAND_END) last = -1;
    if (index < 0 || index > 255) return;
    auto moveDown = [&](std::uint8_t& line) {
        // Only references to rows in use move; numbers beyond the last line stay as they are.
        if (line >= index && line <= last) ++line;
    };
    for (auto& f : def.fields) moveDown(f.place.line);
    for (auto& t : def.texts) moveDown(t.place.line);
    for (auto& b : def.lineBoxes) moveDown(b.line);
    for (auto& p : def.pictures) moveDown(p.line);
    for (auto& c : def.charts) moveDown(c.line);
    int end = std::min(std::max(last, index - 1) + 1, 255);
    // Copies from the bottom up so no row is overwritten before it is moved. With last 5 and index
    // 3, rows 5 to 3 go to 6 to 4.
    for (int i = end; i > index; --i) def.lines[i] = def.lines[i - 1];
}

bool IsPageBoundBand(const QvReportDefinition& def, std::uint8_t band) {
    if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER) return true;
    // Band codes 20 to 27 and 70 to 77 both map to groups 0 to 7, so 73 reads group 3.
    if (band >= 20 && band <= 27) return def.groups[band - 20].options & GROUP_OPT_NEW_PAGE;
    if (band >= 70 && band <= 77) return def.groups[band - 70].options & GROUP_OPT_FOOTER_AT_BOTTOM;
    return false;
}

PageGeometry ApplyPageFormatUnits(const QvReportDefinition& def, int system) {
    auto toUnits = [&](std::int32_t v) {
        // System 1 is already in hundredths of an inch; other systems are taken as tenths of a
        // millimetre. A margin of 254 becomes 100, then 720 units.
        std::int64_t h = system == 1 ? v : ConvertLines(v, 0, 2, false);
        return int(std::clamp<std::int64_t>(h * 720 / 100, -1000000000, 1000000000));
    };
    PageGeometry g;
    g.pageStart = toUnits(def.page.topMargin);
    g.bottomReserve = toUnits(def.page.bottomMargin);
    g.slotHeight = toUnits(def.page.slotHeight);
    return g;
}

void ConvertPageUnits(QvPageFormat& page, int from, int to) {
    if (from == to || from < 0) return;
    // Two code pairs are needed because the vertical and horizontal converters number hundredths
    // of an inch differently.
    int src = from == 1 ? 0 : 2, dst = to == 1 ? 0 : 2;
    int hsrc = from == 1 ? 1 : 2, hdst = to == 1 ? 1 : 2;
    page.topMargin = ConvertLines(page.topMargin, dst, src, false);
    page.bottomMargin = ConvertLines(page.bottomMargin, dst, src, false);
    page.slotHeight = ConvertLines(page.slotHeight, dst, src, false);
    page.margin1 = ConvertMeasure(page.margin1, hdst, hsrc, 10, false);
    page.margin2 = ConvertMeasure(page.margin2, hdst, hsrc, 10, false);
    page.acrossWidth = ConvertMeasure(page.acrossWidth, hdst, hsrc, 10, false);
}

}  // namespace qvreport
