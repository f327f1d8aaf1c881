/*
 * Turns a label stock entry of a profile file into page settings of a report. The entry is a
 * comma-separated text of ten items, which is parsed into whole numbers in the unit of its sheet
 * kind, converted to the unit of the wanted measure system, and then spread over margins, widths
 * and records across. A matching paper is looked up last. Parsing fills a local stock and hands it
 * over only when every item is good, so a bad entry leaves the report as it was.
 */
#include "qvwrun/report/labels.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "qvwrun/report/measures.h"
#include "qvwrun/platform/win/profile.h"

namespace qvreport {

namespace {

bool SkippedLead(unsigned char c) { return c < '!' || c == '\t' || c == '=' || c > 165; }
bool TrimmedTail(unsigned char c) { return c < '!' || c == '\t' || c == ';' || c > 165; }

std::string TrimStockText(std::string s, std::size_t max) {
    // The cut comes before the trim, so blanks that the cut leaves at the end go too.
    if (s.size() > max) s.resize(max);
    while (!s.empty() && TrimmedTail(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// Signs, inner blanks and a second point fail. An empty text passes, and the parsers below read it
// as zero.
bool IsDecimalText(const std::string& s) {
    int dots = 0;
    for (char c : s) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// number x scale (10 or 100), half up, at most 9999; exact on the decimal digits.
bool ParseStockMeasure(const std::string& raw, int scaleDigits, std::uint16_t& out) {
    // With two scale digits "2.625" becomes 2, 26, 262, and the next digit, 5, rounds it up to
    // 263. With one digit "63.5" becomes 635.
    std::string s = TrimStockText(raw, 25);
    if (!IsDecimalText(s)) return false;
    std::size_t dot = s.find('.');
    std::string whole = s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    long long v = 0;
    // The cap at each step keeps a long row of digits from overflowing; it lies far above the
    // final limit of 9999.
    for (char c : whole) v = std::min<long long>(v * 10 + (c - '0'), 100000);
    for (int i = 0; i < scaleDigits; ++i) v = v * 10 + (std::size_t(i) < frac.size() ? frac[std::size_t(i)] - '0' : 0);
    if (frac.size() > std::size_t(scaleDigits) && frac[std::size_t(scaleDigits)] >= '5') ++v;
    out = std::uint16_t(std::min<long long>(v, 9999));
    return true;
}

bool ParseStockCount(const std::string& raw, int max, std::uint16_t& out) {
    std::string s = TrimStockText(raw, 25);
    if (!IsDecimalText(s)) return false;
    long long v = 0;
    for (char c : s) {
        if (c == '.') break;
        v = std::min<long long>(v * 10 + (c - '0'), 100000);
    }
    // Zero or an empty text counts as one, and a fraction is dropped: "3.9" gives 3.
    if (v < 2) v = 1;
    out = std::uint16_t(std::min<long long>(v, max));
    return true;
}

}  // namespace

bool ParseLabelStock(std::string_view name, std::string_view valueIn, QvLabelStock& out) {
    std::string value(valueIn.substr(0, std::min<std::size_t>(valueIn.size(), 75)));
    if (value.empty()) return false;
    // Items: each begins after skipped characters and ends at the next comma.
    std::vector<std::string> items;
    std::size_t pos = 0;
    // A comma is not a skipped character, so an empty item stays in its place and the later ones
    // do not shift. The first nine items must end in a comma; the tenth may end with the text, and
    // whatever follows a further comma is ignored.
    for (int i = 0; i < 10; ++i) {
        while (pos < value.size() && SkippedLead(static_cast<unsigned char>(value[pos]))) ++pos;
        std::size_t comma = value.find(',', pos);
        if (i < 9) {
            if (comma == std::string::npos) return false;
            items.push_back(value.substr(pos, comma - pos));
            pos = comma + 1;
        } else {
            items.push_back(value.substr(std::min(pos, value.size()), comma == std::string::npos ? std::string::npos : comma - pos));
        }
    }
    QvLabelStock s;
    s.name = std::string(name.substr(0, std::min<std::size_t>(name.size(), 15)));
    s.description = TrimStockText(items[0], 25);
    if (items[1].empty()) return false;
    // Only the first letter counts, in either case, so "Letter" and "l" are the same kind.
    switch (std::toupper(static_cast<unsigned char>(items[1][0]))) {
        case 'U': s.kind = SHEET_NONE; break;
        case 'L': s.kind = SHEET_LETTER; break;
        case 'A': s.kind = SHEET_A4; break;
        case 'P': s.kind = SHEET_FORM; break;
        case 'M': s.kind = SHEET_M; break;
        default: return false;
    }
    // A4 stocks are measured in tenths of a millimetre, the others in hundredths.
    // ConvertStockUnits relies on the same split.
    int digits = s.kind == SHEET_A4 ? 1 : 2;
    if (!ParseStockMeasure(items[2], digits, s.labelHeight) || !ParseStockMeasure(items[3], digits, s.labelWidth) ||
        !ParseStockCount(items[4], 99, s.across) || !ParseStockCount(items[5], 999, s.down) ||
        !ParseStockMeasure(items[6], digits, s.topMargin) || !ParseStockMeasure(items[7], digits, s.leftMargin) ||
        !ParseStockMeasure(items[8], digits, s.hPitch) || !ParseStockMeasure(items[9], digits, s.vPitch))
        return false;
    out = s;
    return true;
}

bool ReadLabelStock(const std::string& labelsFile, std::string_view name, QvLabelStock& out) {
    std::string value = qvwin::GetPrivateProfileString("Labels", name, "", labelsFile, 75);
    return ParseLabelStock(name, value, out);
}

// Converts in place and leaves the kind alone, though the kind is what tells the source unit, so
// call it once per parsed stock. The two counts have no unit and stay.
void ConvertStockUnits(QvLabelStock& s, int system) {
    int from = s.kind == SHEET_A4 ? MC_TENTHS_MM : MC_H_HUNDREDTHS;
    int to = system == 1 ? MC_H_HUNDREDTHS : MC_TENTHS_MM;
    for (std::uint16_t* v : {&s.labelHeight, &s.labelWidth, &s.topMargin, &s.leftMargin, &s.hPitch, &s.vPitch})
        *v = ConvertMeasure(*v, to, from, 0, true);
}

// Page columns hold the full count, but recordsAcross holds the records beyond the first: n = 3
// gives either pageColumns 3 or recordsAcross 2.
void SetRecordsAcross(QvReportDefinition& def, bool pageColumns, int n) {
    if (pageColumns) {
        def.page.pageColumnMode = 1;
        def.page.recordsAcross = 0;
        def.page.pageColumns = n;
    } else {
        def.page.pageColumnMode = 0;
        def.page.recordsAcross = n - 1;
        def.page.pageColumns = 1;
    }
}

std::vector<QvPaper> NamedPapers() {
    std::vector<QvPaper> papers;
    for (int code = MC_LETTER; code <= MC_A4; ++code) {
        // The result is used unchecked, so every code from MC_LETTER to MC_A4 needs an entry in
        // the paper table.
        const PaperSize* p = PaperOfCode(code);
        papers.push_back({code, p->widthTenths, p->heightTenths});
    }
    return papers;
}

bool SelectStockPaper(QvReportDefinition& def, std::uint8_t kind, std::span<const QvPaper> papers) {
    int length, width;
    if (kind == SHEET_LETTER) {
        length = 2794;
        width = 2159;
    } else if (kind == SHEET_A4) {
        length = 2970;
        width = 2100;
    } else {
        return false;
    }
    for (const QvPaper& p : papers) {
        // Sizes are in tenths of a millimetre and may differ by 0.3 mm each way: 2156 by 2797
        // still passes as letter. The first match wins, so the order of the papers matters.
        if (std::abs(p.widthTenths - width) > 3 || std::abs(p.lengthTenths - length) > 3) continue;
        def.paperCode = p.code;
        def.page.paperLength = p.lengthTenths;
        def.page.paperWidth = p.widthTenths;
        // The stock's margins and pitches are those of the sheet held upright.
        def.page.landscape = 0;
        return true;
    }
    return false;
}

int ApplyLabelStock(QvReportDefinition& def, std::string_view name, bool pageColumns, const std::string& labelsFile,
                    int system) {
    std::vector<QvPaper> papers = NamedPapers();
    return ApplyLabelStock(def, name, pageColumns, labelsFile, system, papers);
}

int ApplyLabelStock(QvReportDefinition& def, std::string_view name, bool pageColumns, const std::string& labelsFile,
                    int system, std::span<const QvPaper> papers) {
    if (name.empty()) {
        def.labelStock.clear();
        return 0;
    }
    QvLabelStock s;
    // An entry that cannot be read changes nothing, not even the stock name.
    if (!ReadLabelStock(labelsFile, name, s)) return 0;
    def.labelStock = std::string(name);
    // Must come before the page fields are filled, since they take the values as they stand.
    ConvertStockUnits(s, system);
    SetRecordsAcross(def, pageColumns, s.across);
    auto& P = def.page;
    P.acrossWidth = s.hPitch;
    P.slotHeight = s.vPitch;
    P.margin1 = P.margin2 = s.leftMargin;
    P.topMargin = P.bottomMargin = s.topMargin;
    P.measureUnit = 0;
    // For this kind the margins are worked out from the gaps, with leftMargin serving as the full
    // width. With vPitch 100 and labelHeight 90, top and bottom get 5. With leftMargin 850, two
    // across, hPitch 400 and labelWidth 350, 750 is used and each side gets 50.
    if (s.kind == SHEET_FORM) {
        std::uint16_t tb = std::uint16_t(std::uint16_t(s.vPitch - s.labelHeight) / 2);
        P.topMargin = P.bottomMargin = tb;
        std::uint16_t used = std::uint16_t((s.across - 1) * s.hPitch + s.labelWidth);
        std::uint16_t lr = std::uint16_t(std::uint16_t(s.leftMargin - used) / 2);
        P.margin1 = P.margin2 = lr;
    }
    // The result is not used: the stock counts as applied even when no paper fits, and the paper
    // then stays as it was.
    SelectStockPaper(def, s.kind, papers);
    return 1;
}

}  // namespace qvreport
