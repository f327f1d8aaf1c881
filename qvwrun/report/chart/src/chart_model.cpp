/*
 * Reads a stored chart record into a Chart and makes it ready for output. Decoding follows the
 * stored order strictly, with later versions adding words in between. The field numbers read there
 * must go through TranslateChartFields before ValidateChart, because the check asks for fields by
 * position. The check changes the chart as it goes: it drops failing series and sets the levels
 * that its last comparisons use.
 */
#include "qvwrun/report/chart/chart_model.h"

#include <algorithm>

#include "qvwrun/report/archive_reader.h"

namespace qvchart {

namespace {

// Each stored series takes twelve 32-bit words.
constexpr std::size_t kStoredSeries = 12 * 4;

}  // namespace

// Reads are not tested one by one: the reader's state is asked before the series count is used and
// again at the end. Everything goes into a local chart, so a failure leaves `out` alone.
bool DecodeChart(std::span<const std::uint8_t> stored, std::uint32_t version, Chart& out) {
    if (version > 5) return false;
    qvreport::ArchiveReader r(stored);
    Chart c;
    c.level = r.I32();
    c.band = r.I32();
    c.anchor = r.I32();
    for (std::string& t : c.titles) t = r.Text();
    c.showLegend = r.I32();
    c.optionA = r.I32();
    c.optionB = r.I32();
    c.palette = r.I32();
    c.kind = r.I32();
    c.style = r.I32();
    for (std::int32_t& w : c.reservedA) w = r.I32();
    for (std::int32_t& w : c.reservedB) w = r.I32();
    // Options that an older layout lacks keep the defaults of Chart: a version 3 record has no
    // axis ends, so both stay null.
    if (version >= 2) c.swapAxisTitles = r.I32();
    if (version >= 3) c.combinePrimary = r.I32();
    if (version >= 4) {
        c.combineSubCategory = r.I32();
        c.showDataLabels = r.I32();
        c.titleBackground = r.I32();
        c.axisMinimum = r.F64();
        c.axisMaximum = r.F64();
    }
    if (version >= 5) c.manualScale = r.I32();
    const std::int32_t count = r.I32();
    // The count is checked against the bytes there before anything is made of it.
    if (!r.ok() || count < 0 || std::size_t(count) > r.Left() / kStoredSeries) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        ChartSeries s;
        s.labelKind = r.I32();
        s.sortKind = r.I32();
        s.valueField = r.I32();
        s.labelField = r.I32();
        s.sortField = r.I32();
        s.ascending = r.I32();
        // All twelve words are read before the sub-category is judged, so the next series starts
        // at the right place even when this sub-category is dropped.
        const std::int32_t subValue = r.I32(), subLabel = r.I32(), subSort = r.I32();
        const std::int32_t subLabelKind = r.I32(), subSortKind = r.I32(), subAscending = r.I32();
        // A sub-category is taken only whole.
        if (subValue != -1 && subLabel != -1 && subSort != -1) {
            s.subValueField = subValue;
            s.subLabelField = subLabel;
            s.subSortField = subSort;
            s.subAscending = subAscending;
        }
        s.subLabelKind = subLabelKind;
        s.subSortKind = subSortKind;
        c.series.push_back(s);
    }
    if (!r.ok()) return false;
    out = std::move(c);
    return true;
}

// The first matching bit decides, so a type with both 0x4 and 0x200 set is a number; with none of
// the bits it is text.
ValueKind KindOfType(std::uint32_t t) {
    if (t & 0x4) return KIND_NUMBER;
    if (t & 0x200) return KIND_DATE;
    if (t & 0x10000) return KIND_DATETIME;
    if (t & 0x20000) return KIND_TIME;
    if (t & 0x100) return KIND_LOGICAL;
    return KIND_TEXT;
}

bool TranslateChartFields(Chart& chart, const std::function<int(int)>& positionOf, const ChartFields& fields) {
    bool all = true;
    for (ChartSeries& s : chart.series) {
        for (std::int32_t* f : {&s.valueField, &s.labelField, &s.sortField, &s.subValueField, &s.subLabelField, &s.subSortField}) {
            if (*f == -1) continue;
            *f = positionOf(*f);
            // Every negative answer is made -1, the one value that HasSubCategory and the check
            // take for "no field".
            if (*f < 0) {
                *f = -1;
                all = false;
            }
        }
        // Must run after the loop above, as it looks fields up by position; a reference without a
        // field keeps its stored kind.
        const auto kind = [&](std::int32_t field, std::int32_t kept) {
            return field >= 0 && fields.Exists(field) ? std::int32_t(KindOfType(fields.TypeBits(field))) : kept;
        };
        s.labelKind = kind(s.labelField, s.labelKind);
        s.sortKind = kind(s.sortField, s.sortKind);
        s.subLabelKind = kind(s.subLabelField, s.subLabelKind);
        s.subSortKind = kind(s.subSortField, s.subSortKind);
    }
    return all;
}

// Steps from instruction to instruction by their sizes, since a byte inside an operand could look
// like an operation. The bytes 10, 3, 0, 0, 0, 8 give the level of field 3: 10 carries a four-byte
// field number and 8 ends the walk.
int CalculatedFieldLevel(std::span<const std::uint8_t> code, int self, const std::function<int(int)>& levelOf) {
    int level = 0;
    std::size_t at = 0;
    const auto field = [&](std::size_t pos) {
        std::int32_t f = 0;
        // Put together byte by byte, low byte first, so neither alignment nor the machine's byte
        // order matters.
        for (int i = 0; i < 4; ++i) f |= std::int32_t(code[pos + std::size_t(i)]) << (8 * i);
        return f;
    };
    while (at < code.size() && level < 9) {
        const std::uint8_t op = code[at];
        std::size_t size = 1;
        switch (op) {
            case 8: return level;
            case 10:
            case 33:
                size = 5;
                if (at + 5 <= code.size()) {
                    const int f = field(at + 1);
                    // A field that refers to itself is passed over, as its level is the one being
                    // worked out.
                    if (f != self) level = std::max(level, levelOf(f));
                }
                break;
            case 11: case 39: case 40: case 41: size = 5; break;
            case 9: size = 10; break;
            case 12: case 36: size = 6; break;
            case 27: {
                size = 5;
                // The operand starts with its own length: a length of 3 makes the instruction 8
                // bytes. The unsigned cast keeps a length with the top bit set from turning
                // negative.
                if (at + 5 <= code.size()) size += std::size_t(std::uint32_t(field(at + 1)));
                break;
            }
            case 42: size = 13; break;
            case 43: size = 9; break;
            case 44: size = 3; break;
            default: break;
        }
        // Compared with the bytes left rather than as `at + size`, which could overflow for a huge
        // size.
        if (size > code.size() - at) break;  // a damaged expression ends the walk
        at += size;
    }
    return std::min(level, 9);
}

namespace {

// The check of one series (0, or the code of its message).
int CheckSeries(ChartSeries& s, ChartFields& fields) {
    const auto given = [&](std::int32_t f) { return f != -1 && fields.Exists(f); };
    if (!given(s.valueField) || !given(s.labelField) || !given(s.sortField)) return 1;
    if (s.subValueField == s.valueField) return 6;
    int result = 0;
    if (!(fields.TypeBits(s.valueField) & 0x4)) {
        // Not returned at once: the sub-category checks still run and may put their own code in
        // place of this one.
        result = 9;
    } else {
        s.valueLevel = fields.Level(s.valueField);
        fields.MarkSource(s.valueField, s.valueLevel - 1);
    }
    if (!s.HasSubCategory()) return result;
    if (!given(s.subLabelField) || !given(s.subSortField)) return 2;
    if (!given(s.subValueField) || !(fields.TypeBits(s.subValueField) & 0x4)) return 9;
    const int subLevel = fields.Level(s.subValueField);
    fields.MarkSource(s.subValueField, subLevel - 1);
    // Equal levels are refused too: with the value at level 2 the sub-category needs at least 3.
    if (subLevel <= s.valueLevel) return 5;
    return result;
}

}  // namespace

int ValidateChart(Chart& chart, int band, ChartFields& fields) {
    if (chart.series.empty()) return 1;
    const bool sub = chart.series.front().HasSubCategory();
    if (chart.series.size() > 1 && sub) return 3;
    chart.band = band;
    int error = 0;
    // A band error does not stop the series checks below, but the chart's level is then left as it
    // was.
    if (band == 60 && sub) error = 4;
    else if (band == 10 || band == 120) error = 10;
    if (error == 0) {
        // Group bands count from 1: band 72 gives level 3 and band 27 level 8.
        chart.level = band >= 70 && band <= 77   ? band - 69
                      : band >= 20 && band <= 27 ? band - 19
                      : band == 5 || band == 110 ? 0
                                                 : 9;
    }
    // Holds the code of the series checked last, not a number of series.
    int kept = 0;
    for (auto it = chart.series.begin(); it != chart.series.end();) {
        kept = CheckSeries(*it, fields);
        if (kept != 0) it = chart.series.erase(it);
        else ++it;
    }
    // When the last series lacked a field (code 1) but others remain, the chart goes on with
    // those.
    if (!chart.series.empty() && kept == 1) kept = 0;
    const int result = error ? error : kept;
    if (result != 0 || chart.series.empty()) return result;
    // A level 3 header with values of level 2 is refused, while values of level 3 or deeper pass.
    if (band >= 20 && band <= 27 && chart.level > chart.series.front().valueLevel) return 11;
    for (const ChartSeries& s : chart.series)
        if (s.valueLevel != chart.series.front().valueLevel) return 7;
    return 0;
}

const char* ChartRefusalText(int code) {
    switch (code) {
        case 1: return "Missing 'Selected Fields' or 'Label' or 'Sort' field";
        case 2: return "Incomplete 'Sub-category' information";
        case 3: return "Cannot specify both multiple 'Selected Fields' and a 'Sub-category'";
        case 4: return "Cannot specify a sub-category for a chart in the record band";
        case 5: return "'Sub-category' must have deeper group level than 'Selected Field'";
        case 6: return "'Sub-category' must differ from 'Selected Field'";
        case 7: return "All 'Selected Fields' must have the same group level";
        case 8: return "Due to database changes, some chart fields are now missing";
        case 9: return "'Selected Fields' and 'Sub-category' Field must be numeric";
        case 10: return "Cannot anchor a chart in a page header or page footer";
        case 11: return "'Selected Fields' must not be from shallower level than header band containing chart";
        default: return "";
    }
}

std::string ChartRefusalMessage(int code, const std::string& graphTitle) {
    // "%s %s\n%s %s" with the runtime's line end.
    return std::string("Chart must be edited: ") + ChartRefusalText(code) + "\r\nChart title is: " + graphTitle;
}

}  // namespace qvchart
