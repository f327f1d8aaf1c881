// Totals: the built-in accumulation (for runs without a band engine of their own), the totals
// pre-pass that writes the final value of every pre-processed total per group into the totals
// file, and the read-back of that file during the printing pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/values/compare.h"

namespace qvscan {

namespace {

// Aliases are left out, so a total reached under a second name is not reset or written to the file
// again.
bool IsTotal(const QvField& f) { return (f.m_bClass & 0x02) != 0 && !f.IsAlias(); }
bool IsText(const QvField& f) { return (f.m_dwKind & KIND_TYPE_MASK) == 0; }
// Besides BLANK_DATE, the lowest and highest 32-bit values count as no day.
bool IsBlankDay(std::int32_t d) {
    return d == static_cast<std::int32_t>(0x80000000u) || d == 0x7FFFFFFF || d == BLANK_DATE;
}
bool IsNullTime(double t) { return t == NULL_NUMBER || std::isinf(t); }

// A total starts empty: counts, sums and the like at 0; a minimum or maximum with no value yet
// (a logical minimum true and maximum false, so that the first value decides).
void ResetTotal(QvField& f) {
    f.m_nTotalCount = 0;
    f.m_dTotalAcc = 0;
    f.m_dTotalAcc2 = 0;
    // Without a value buffer the counters alone are cleared, and the null bits stay as they are.
    if (!f.m_pValue) return;
    const std::uint32_t kind = f.m_dwKind & KIND_TYPE_MASK;
    if (f.m_bTotalKind == TOTAL_MINIMUM || f.m_bTotalKind == TOTAL_MAXIMUM) {
        // NULL_NUMBER marks a minimum or maximum without a value; AccumulateTotal tests for it
        // before it compares, so the first number is taken whatever its size.
        if (kind == KIND_NUMERIC) StoreDouble(f.m_pValue, NULL_NUMBER);
        else if (kind & (KIND_DATE | KIND_DATETIME | KIND_TIME)) {
            std::int32_t blank = BLANK_DATE;
            std::memcpy(f.m_pValue, &blank, 4);
            // The day fills bytes 0 to 3 and the time the eight bytes from 4, the layout
            // AccumulateTotal reads back.
            StoreDouble(f.m_pValue + 4, NULL_NUMBER);
        } else if (kind == KIND_LOGICAL) {
            f.m_pValue[0] = f.m_bTotalKind == TOTAL_MINIMUM ? 1 : 0;
        } else {
            f.m_pValue[0] = 0;
        }
    } else {
        StoreDouble(f.m_pValue, 0.0);
    }
    // The three low state bits are the null marks a null source leaves on the total; a new group
    // starts without them.
    f.m_bValueState &= static_cast<std::uint8_t>(~0x07);
}

// A source value as the totals read it: whether it is blank, its number (a logical 1 or 0, any
// type but numbers and logicals 0), and the day and time of dates and times.
struct TotalSource {
    bool blank = false;
    double number = 0;
    std::int32_t day = BLANK_DATE;
    double time = NULL_NUMBER;
};

}  // namespace

// A variance of zero or below gives 0, so a slightly negative result from rounding does not reach
// the square root.
double TotalDeviation(std::int32_t count, double sum, double sumSquares) {
    const double variance = TotalVariance(count, sum, sumSquares);
    return variance <= 0 ? 0.0 : std::sqrt(variance);
}

// A handler set on the scan takes over the events completely; the built-in accumulation then sees
// none of them.
int CQvScan::UpdateTotals(QvField* total, int event) {
    if (m_pTotalsHandler) return m_pTotalsHandler->UpdateTotals(total, event);
    return DefaultUpdateTotals(total, event);
}

// Event 1 comes with a record, before its values are added: it finds the breaks and starts the
// totals of new groups again. Event 0 adds the source value of one total. Any other event does
// nothing. The order matters, since a reset after the adding would lose the first record of the
// group.
int CQvScan::DefaultUpdateTotals(QvField* total, int event) {
    CQvComposite& e = m_engine;
    // Pre-processed totals take their values from the totals file outside the pre-pass.
    auto handled = [&](const QvField& f) { return IsTotal(f) && f.m_pValue && (PrePass() || !(f.m_bClass & 0x10)); };
    if (event == 1) {
        // In the pre-pass the breaks must outlast this call, because WriteGroupTotals reads them
        // after the record is made; RunTotalsPass clears them then.
        if (!PrePass()) ClearGroupBreaks();
        DetectGroupBreaks();
        // The value 8 stands for no break, and used ends as the number of sort entries. With three
        // entries and breaks on 1 and 2, first is 1 and used is 3, so the loop below works out
        // level 2 and then level 1.
        int first = 8, used = 0;
        for (; used < 8 && m_aSort[static_cast<std::size_t>(used)].field >= 0; ++used)
            if (first == 8 && (m_aSort[static_cast<std::size_t>(used)].options & 0x01)) first = used;
        const bool firstRecord = m_nRecordsRead == 0;
        // Without a break no total of a group level starts again.
        if (!firstRecord && first == 8) return 0;
        // The groups that ended are worked out, innermost first: the totals taken once per group
        // take the ended group's values (the pre-pass does this while it writes its file).
        if (!firstRecord && !PrePass())
            for (int level = used - 1; level >= first; --level)
                if (m_apLevelChain[static_cast<std::size_t>(level)])
                    if (const int r = EvalGroupLevel(level); r != 0) return r;
        // The first record resets the totals of all levels, the report's included. Later a total
        // restarts if its level is at or inside the outermost break: with first at 1, reset levels
        // 1 and 2 start again and level 0 goes on.
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
            if (!handled(*f)) continue;
            if (firstRecord || (f->m_bResetLevel < 8 && first <= f->m_bResetLevel)) ResetTotal(*f);
        }
        return 0;
    }
    // A total without a source field is left as it is.
    if (event != 0 || !total || !handled(*total)) return 0;
    if (const QvField* src = e.FieldAt(total->m_iRefField)) AccumulateTotal(*total, *src);
    return 0;
}

void CQvScan::AccumulateTotal(QvField& t, const QvField& src) {
    const std::uint8_t* v = src.m_pValue;
    if (!v || !t.m_pValue) return;
    // A null source makes the total null and adds nothing; a count goes on counting values.
    const std::uint8_t nullBits = static_cast<std::uint8_t>(src.m_bValueState & 0x07);
    // The null bits stick: later values are not prevented from being added, but the total stays
    // marked null until ResetTotal clears it at the next group.
    if (nullBits && t.m_bTotalKind != TOTAL_COUNT) {
        t.m_bValueState |= nullBits;
        return;
    }
    // A total taken once per group takes the record on which its level broke.
    if (t.m_bTotalLevel < 8 && !(m_aSort[t.m_bTotalLevel].options & 0x01)) return;
    // The source's own type decides how the value is read and whether it is blank; the total's
    // type is used further down, where a minimum or maximum is stored.
    const std::uint32_t kind = src.m_dwKind & KIND_TYPE_MASK;
    TotalSource s;
    switch (kind) {
        case KIND_LOGICAL: s.number = v[0] ? 1 : 0; break;
        case KIND_NUMERIC:
            s.number = LoadDouble(v);
            s.blank = s.number == NULL_NUMBER || std::isinf(s.number);
            break;
        case KIND_DATE:
            std::memcpy(&s.day, v, 4);
            s.blank = IsBlankDay(s.day);
            break;
        case KIND_DATETIME:
        case KIND_TIME:
            std::memcpy(&s.day, v, 4);
            s.time = LoadDouble(v + 4);
            // A time is judged by its time part alone, while a date with time is blank only when
            // both parts are.
            s.blank = kind == KIND_TIME ? IsNullTime(s.time) : IsBlankDay(s.day) && IsNullTime(s.time);
            break;
        case KIND_MEMO: s.blank = IsValuePresent(const_cast<QvField&>(src)) == 0; break;
        default: {
            // The search for the terminator is bounded by the field's size. Trailing blanks and
            // the space substitute are then dropped, so a text of nothing but these is blank and
            // does not count.
            std::size_t n =
                strnlen(reinterpret_cast<const char*>(v), CQvComposite::ValueSize(src, m_engine.m_settings.longText));
            while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == m_settings.spaceSubstitute)) --n;
            s.blank = n == 0;
        }
    }
    // Blank values leave both sum and count alone: 4, blank, 6 averages to 10 / 2 = 5, not 10 / 3.
    if (s.blank) return;
    // A number shown blank when it is zero is no value, but for a sum.
    const bool zeroSkipped = kind == KIND_NUMERIC && s.number == 0 && (src.m_wFormat & 0x200);
    std::uint8_t* T = t.m_pValue;
    switch (t.m_bTotalKind) {
        case TOTAL_COUNT:
            // With the format bit 0x200 on the source, a zero is not counted: for 0 and 10 the
            // count is 1 and the average 10, without the bit 2 and 5.
            if (zeroSkipped) return;
            ++t.m_nTotalCount;
            StoreDouble(T, t.m_nTotalCount);
            return;
        case TOTAL_SUM:
            ++t.m_nTotalCount;
            t.m_dTotalAcc += s.number;
            StoreDouble(T, t.m_dTotalAcc);
            return;
        case TOTAL_AVERAGE:
            if (zeroSkipped) return;
            ++t.m_nTotalCount;
            t.m_dTotalAcc += s.number;
            StoreDouble(T, t.m_dTotalAcc / t.m_nTotalCount);
            return;
        case TOTAL_STD_DEVIATION:
        case TOTAL_VARIANCE:
            if (zeroSkipped) return;
            ++t.m_nTotalCount;
            t.m_dTotalAcc += s.number;
            // Count, sum and sum of squares are enough to work the result out anew at each record,
            // without keeping the values: 2 and 4 leave 2, 6 and 20.
            t.m_dTotalAcc2 += s.number * s.number;
            StoreDouble(T, t.m_bTotalKind == TOTAL_VARIANCE
                               ? TotalVariance(t.m_nTotalCount, t.m_dTotalAcc, t.m_dTotalAcc2)
                               : TotalDeviation(t.m_nTotalCount, t.m_dTotalAcc, t.m_dTotalAcc2));
            return;
        case TOTAL_MINIMUM:
        case TOTAL_MAXIMUM: break;
        default: return;
    }
    const bool wantMax = t.m_bTotalKind == TOTAL_MAXIMUM;
    // The comparison is strict, so of equal values the one met first stays.
    const auto better = [&](auto a, auto b) { return wantMax ? a > b : a < b; };
    const std::uint32_t own = t.m_dwKind & KIND_TYPE_MASK;
    bool replace = false;
    switch (own) {
        case KIND_LOGICAL:
            // One true value settles a maximum and one false value a minimum; other values leave
            // the starting value in place.
            if (wantMax ? s.number != 0 : s.number == 0) T[0] = wantMax ? 1 : 0;
            break;
        case KIND_NUMERIC: {
            if (zeroSkipped) return;
            const double cur = LoadDouble(T);
            // The total is stored here at once and replace stays false, so the copy at the end is
            // left to the types whose value is more than one number or day.
            if (cur == NULL_NUMBER || better(s.number, cur)) StoreDouble(T, s.number);
            break;
        }
        case KIND_DATE: {
            std::int32_t cur;
            std::memcpy(&cur, T, 4);
            if (cur == BLANK_DATE || better(s.day, cur)) std::memcpy(T, &s.day, 4);
            break;
        }
        case KIND_DATETIME: {
            std::int32_t cur;
            std::memcpy(&cur, T, 4);
            const double curTime = LoadDouble(T + 4);
            // The day decides first and the time only between equal days. Both parts are replaced
            // together, so the result is a moment that occurred in a record.
            replace = cur == BLANK_DATE || better(s.day, cur) || (s.day == cur && better(s.time, curTime));
            break;
        }
        case KIND_TIME: {
            const double cur = LoadDouble(T + 4);
            replace = IsNullTime(cur) || better(s.time, cur);
            break;
        }
        default: {
            // Texts compare under the run's collation and case rule.
            const int c =
                T[0] == 0 ? 0 : CompareTexts(reinterpret_cast<const char*>(v), reinterpret_cast<const char*>(T));
            // An empty total takes the first text without a comparison, which would otherwise put
            // the empty text before any other and keep a minimum empty.
            replace = T[0] == 0 || better(c, 0);
        }
    }
    // For a minimum or maximum the count tells how many values were looked at, also those that did
    // not replace it.
    ++t.m_nTotalCount;
    if (!replace) return;
    // Texts are copied whole, as far as the total holds them.
    const std::size_t n = std::min(CQvComposite::ValueSize(src, m_engine.m_settings.longText),
                                   CQvComposite::ValueSize(t, m_engine.m_settings.longText));
    // The smaller of the two sizes bounds the copy, so a long source cannot run past the total's
    // buffer. A text cut this way gets its terminator in the last byte copied.
    std::memcpy(T, v, n);
    if (IsText(t) && n > 0) T[n - 1] = 0;
}

// The end of the data closes the groups still open: each sort entry is marked as broken, the
// levels are worked out from the innermost outwards, so that an outer one can use the inner
// results, and the report's chain comes last. The first error stops it.
int CQvScan::EndAllLevels() {
    // Without any record the totals still start: a Summary over an empty table shows 0.
    if (m_nRecordsRead == 0)
        for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext)
            if (IsTotal(*f) && f->m_pValue && !(f->m_bClass & 0x10)) {
                // Pre-processed totals are left out, as their values come from the totals file.
                // The previous half is set as well, so a reader of the ended group's values also
                // finds the empty total.
                ResetTotal(*f);
                if (f->m_pPrevValue) CopyValueToPrevious(*f);
            }
    for (QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        s.options |= 0x01;
    }
    for (int level = 7; level >= 0; --level)
        if (m_aSort[static_cast<std::size_t>(level)].field >= 0 && m_apLevelChain[static_cast<std::size_t>(level)])
            if (const int r = EvalGroupLevel(level); r != 0) return r;
    return m_pReportChain ? EvalGroupLevel(LEVEL_REPORT) : 0;
}

// ---- The totals pre-pass

int CQvScan::TotalsValueSize(const QvField* f) const {
    // A size of 0 leaves the value out: a level whose group or sort width is 0 has no such part in
    // its file records.
    if (!f || !f->m_pValue) return 0;
    return static_cast<int>(CQvComposite::ValueSize(*f, m_engine.m_settings.longText));
}

// The outermost reset level among the pre-processed totals, or -1 if there are none. Totals that
// reset at 2 and 1 give 1, but one that resets with the report wins at once, whatever its number.
int CQvScan::FirstPreTotalLevel() const {
    int best = -1;
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) {
        if (f->IsAlias() || (f->m_bClass & 0x12) != 0x12) continue;
        if (f->m_bResetLevel == LEVEL_REPORT) return LEVEL_REPORT;
        if (best < 0 || f->m_bResetLevel < best) best = f->m_bResetLevel;
    }
    return best;
}

// The lists of totals go with the file; the order file made by SortGroupTotals is not closed here.
void CQvScan::CloseTotalsFile() {
    m_totalsFile.file.Close();
    for (QvTotalsLevel& l : m_totalsFile.levels) l.m_pTotals.clear();
}

// When a break is found the current values already belong to the new group, so the kept previous
// values are written, with their own state. A text on the last level takes its length and
// terminator only: "ABC" in a field of 20 bytes needs 2 + 4 + 1 bytes instead of 21. Outer levels
// need the full width, because their records are filled into room reserved earlier.
int CQvScan::WriteValue(const QvField* f, int width, bool lastLevel) {
    const std::uint8_t* v = f->m_pPrevValue ? f->m_pPrevValue : f->m_pValue;
    const std::uint8_t state = static_cast<std::uint8_t>((f->m_pPrevValue ? f->m_bPrevValueState : f->m_bValueState) & 0x07);
    if (lastLevel && IsText(*f)) {
        const std::uint16_t n = static_cast<std::uint16_t>(strnlen(reinterpret_cast<const char*>(v), static_cast<std::size_t>(width)) + 1);
        std::vector<std::uint8_t> buf(n, 0);
        std::memcpy(buf.data(), v, n - 1u);
        if (!m_totalsFile.file.Write(&n, 2) || !m_totalsFile.file.Write(buf.data(), n)) return QVERR_WRITE_TOTALS;
    } else if (!m_totalsFile.file.Write(v, static_cast<std::size_t>(width))) {
        return QVERR_WRITE_TOTALS;
    }
    return m_totalsFile.file.Write(&state, 1) ? 0 : QVERR_WRITE_TOTALS;
}

// The parts go out as level number, group value, sort value, totals and, on the last level, the
// record range. ReadTotalsRecord and SortGroupTotals walk them in the same order, so a change here
// must be made in both.
int CQvScan::WriteTotalsRecord(int level) {
    QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(level)];
    const bool last = level == m_totalsFile.lastLevel;
    const std::uint8_t lv = static_cast<std::uint8_t>(level);
    if (!m_totalsFile.file.Write(&lv, 1)) return QVERR_WRITE_TOTALS;
    if (l.m_wGroupWidth && WriteValue(l.m_pGroupField, l.m_wGroupWidth, last) != 0) return QVERR_WRITE_TOTALS;
    if (l.m_wSortWidth && WriteValue(l.m_pSortField, l.m_wSortWidth, last) != 0) return QVERR_WRITE_TOTALS;
    for (QvField* t : l.m_pTotals)
        if (WriteValue(t, TotalsValueSize(t), last) != 0) return QVERR_WRITE_TOTALS;
    if (last && (m_bTotalsSort || m_bQueryTotals)) {
        // Away from the end of the data, the record that caused the break is already read but
        // belongs to the next group. With a first record of 0 and 6 read, the count is 5 and the
        // next group starts at 5; if the data ends at 9 read, its count is 4.
        const std::int32_t count = m_nRecordsRead - l.m_nFirstRecord - (m_bEndOfData ? 0 : 1);
        if (!m_totalsFile.file.Write(&l.m_nFirstRecord, 4) || !m_totalsFile.file.Write(&count, 4))
            return QVERR_WRITE_TOTALS;
        l.m_nFirstRecord = m_nRecordsRead - 1;
    }
    return 0;
}

// An outer group's totals are known after its inner groups are written, yet the reader needs them
// before. So room is filled with zeros here and its position kept until WriteGroupTotals returns
// to it.
int CQvScan::ReserveTotalsRecord(int level) {
    QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(level)];
    if (l.m_nRecordSize == 0) return 0;
    l.m_nFilePos = m_totalsFile.file.Tell();
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(l.m_nRecordSize), 0);
    return m_totalsFile.file.Write(zeros.data(), zeros.size()) ? 0 : QVERR_WRITE_TOTALS;
}

// A break writes the ended groups from the last level out to level b, then makes room for the new
// ones. With last level 2 and a break at 1, the record of level 2 is appended, level 1 is filled
// in where it was reserved, and new room for level 1 follows at the end. Level 0 stays open until
// the end of the data, where b is 0.
int CQvScan::WriteGroupTotals() {
    const int b = m_bEndOfData ? 0 : FirstBreakLevel();
    if (b < 0) return 0;
    std::int64_t end = -1;
    for (int L = m_totalsFile.lastLevel; L >= b; --L) {
        QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
        // The position -1 marks the last level, whose records are appended and not filled in
        // later.
        if (l.m_nFilePos == -1) {
            const int r = WriteTotalsRecord(L);
            if (r != 0) return r;
            end = m_totalsFile.file.Tell();
        } else if (l.m_nRecordSize != 0) {
            if (end < 0) end = m_totalsFile.file.Tell();
            if (!m_totalsFile.file.Seek(l.m_nFilePos)) return QVERR_WRITE_TOTALS;
            const int r = WriteTotalsRecord(L);
            if (r != 0) return r;
        }
    }
    if (!m_bEndOfData) {
        // Filling in an outer record leaves the file position in the middle, so the next records
        // would overwrite what follows unless it goes back to the end.
        if (end >= 0 && !m_totalsFile.file.Seek(end)) return QVERR_WRITE_TOTALS;
        for (int L = b; L < m_totalsFile.lastLevel; ++L) {
            const int r = ReserveTotalsRecord(L);
            if (r != 0) return r;
        }
    }
    return 0;
}

// The levels of the file are planned from the sort and group tables, then the whole selection is
// read once and the totals written at each break. Without a pre-processed total it returns 0
// before any file is made. The flag groupSortNeeded tells RunPrePasses that the groups must still
// be put in order of their totals.
int CQvScan::RunTotalsPass(int* groupSortNeeded, const std::string& positions) {
    CQvComposite& e = m_engine;
    if (groupSortNeeded) *groupSortNeeded = 0;
    CloseTotalsFile();
    m_bQueryTotals = m_engine.m_pFilterField ? m_bFilterUsesTotals : QueryUsesPreTotals();
    m_bTotalsSort = 0;
    for (QvTotalsLevel& l : m_totalsFile.levels) l = QvTotalsLevel{};
    m_totalsFile.sortLevel.fill(-1);
    // The references are followed until a total is met; the guard allows as many steps as there
    // are fields, so a circle of references ends too.
    auto totalOf = [&](const QvField* f) -> const QvField* {
        for (int guard = 0; f && !(f->m_bClass & 0x02) && guard < e.m_nFields; ++guard) f = e.FieldAt(f->m_iRefField);
        return f;
    };
    auto sortUsed = [&](int i) { return i >= 0 && i < 8 && m_aSort[static_cast<std::size_t>(i)].field >= 0; };
    // One group on a total, or on a field that depends on one, is enough: the order of the groups
    // is then known only after the totals are.
    for (int g : m_aGroup) {
        if (g < 0) break;
        const QvField* f = e.FieldAt(g);
        if (f && (IsTotal(*f) || (f->m_dwKind & KIND_TOTAL_DEP))) m_bTotalsSort = 1;
    }
    if (!m_bTotalsSort) {
        // Level 0 is kept for the totals of the report, so sort entry 0 has its totals on level 1,
        // entry 1 on level 2 and so on.
        for (int i = 0; sortUsed(i); ++i) m_totalsFile.sortLevel[static_cast<std::size_t>(i)] = i + 1;
    } else {
        // Levels follow the group table; a group on a total is sorted within the groups of the
        // sort entry at which that total resets.
        int deepest = 0;
        for (int L = 1; L <= 8 && m_aGroup[static_cast<std::size_t>(L - 1)] >= 0; ++L) {
            QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
            l.m_pGroupField = e.FieldAt(m_aGroup[static_cast<std::size_t>(L - 1)]);
            l.m_wGroupOrder = m_aGroupOrder[static_cast<std::size_t>(L - 1)];
            deepest = L;
            const QvField* g = l.m_pGroupField;
            if (!g || !(IsTotal(*g) || ((g->m_dwKind & KIND_TOTAL_DEP) && !(g->m_dwRole & 0x0002)))) continue;
            const QvField* t = totalOf(g);
            if (!t || t->m_bResetLevel >= 8 || !sortUsed(t->m_bResetLevel)) continue;
            // The field of that sort entry serves as a second key after the total, which keeps
            // groups with equal totals apart.
            l.m_pSortField = e.FieldAt(m_aSort[t->m_bResetLevel].field);
            l.m_wSortOrder = 1;
            const int next = L < 8 ? m_aGroup[static_cast<std::size_t>(L)] : -1;
            // If the next group is on the same field, its sort direction is used for this key.
            if (next < 0 || e.FieldAt(next) != l.m_pSortField) l.m_bSortNotKey = 1;
            else l.m_wSortOrder = m_aGroupOrder[static_cast<std::size_t>(L)];
        }
        for (int L = 1; L < deepest; ++L) {
            QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
            // Where neighbouring levels share a sort field, the key stays with the last of them.
            // For two totals that reset at the same entry the keys become first total, second
            // total, sort field.
            if (l.m_bSortNotKey && m_totalsFile.levels[static_cast<std::size_t>(L + 1)].m_pSortField != l.m_pSortField)
                l.m_bSortNotKey = 0;
        }
        if (deepest > 0) m_totalsFile.levels[static_cast<std::size_t>(deepest)].m_bSortNotKey = 0;
        int last = -1;
        for (int i = 0; sortUsed(i); ++i) {
            const QvField* f = e.FieldAt(m_aSort[static_cast<std::size_t>(i)].field);
            for (int L = 1; L <= 8; ++L) {
                const QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
                if (!l.m_pGroupField) {
                    // A sort entry that matches no group gets a new level below the groups, but
                    // one that is itself pre-processed gets none, and a total resetting there is
                    // refused further down.
                    m_totalsFile.sortLevel[static_cast<std::size_t>(i)] = (f && (f->m_bClass & 0x10)) ? -1 : ++deepest;
                    break;
                }
                if ((l.m_pSortField ? l.m_pSortField : l.m_pGroupField) == f) {
                    m_totalsFile.sortLevel[static_cast<std::size_t>(i)] = L;
                    break;
                }
            }
            const int level = m_totalsFile.sortLevel[static_cast<std::size_t>(i)];
            if (level >= 0) {
                // The levels may not fall from one sort entry to the next: entries that map to 2
                // and then 1 would nest the groups differently in the file and in the scan.
                if (level < last) return QVERR_SORT_GROUP_SYNC;
                last = level;
            }
        }
    }

    bool any = false;
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (!IsTotal(*f) || !(f->m_bClass & 0x10)) continue;
        f->m_dwRole |= 0x0010;
        // WriteValue needs the value from before the break, so one previous value must be kept.
        f->m_nKeepPrev = std::max(f->m_nKeepPrev, 1);
        int level;
        if (f->m_bResetLevel == LEVEL_REPORT) {
            level = 0;
        } else if (f->m_bResetLevel < 8) {
            level = m_totalsFile.sortLevel[f->m_bResetLevel];
            if (level < 0) return QVERR_TOTAL_UNASSIGNED_LEVEL;
            const QvField* sf = e.FieldAt(m_aSort[f->m_bResetLevel].field);
            // Groups cannot be formed on a value that this very pass is to work out.
            if (sf && (sf->m_bClass & 0x10)) return QVERR_TOTAL_RELATED_LEVEL;
        } else {
            // A page total has no level in the file: it cannot be pre-processed.
            return QVERR_TOTAL_UNASSIGNED_LEVEL;
        }
        // Putting each total in front reverses the field order. Writer and readers share this
        // list, so the order in the file agrees.
        m_totalsFile.levels[static_cast<std::size_t>(level)].m_pTotals.insert(
            m_totalsFile.levels[static_cast<std::size_t>(level)].m_pTotals.begin(), f);
        any = true;
    }
    // Nothing is pre-processed, so no file is needed and the scan is not started.
    if (!any) return 0;

    // A copy is taken because rewinding the scan forgets the callback, and the loop below still
    // polls it.
    const std::function<int()> cancel = m_pfnCancel;
    for (QvTotalsLevel& l : m_totalsFile.levels)
        for (QvField* f : {l.m_pGroupField, l.m_pSortField})
            if (f) {
                // The group and sort values are written at a break like the totals, so they must
                // be read in this pass and keep a previous value. Both are set before PrepareRun.
                f->m_dwKind |= KIND_ACTIVE;
                f->m_nKeepPrev = std::max(f->m_nKeepPrev, 1);
            }
    const int prep = PrepareRun(true);
    if (prep != 0) return prep == 1 ? QVERR_NO_MEMORY : prep;
    m_totalsFile.lastLevel = 0;
    for (int L = 0; L < 9; ++L) {
        QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
        l.m_wGroupWidth = static_cast<std::uint16_t>(TotalsValueSize(l.m_pGroupField));
        l.m_wSortWidth = static_cast<std::uint16_t>(TotalsValueSize(l.m_pSortField));
        // Levels below the deepest one with a total or a sort field are not written.
        if (!l.m_pTotals.empty() || l.m_pSortField) m_totalsFile.lastLevel = L;
    }
    for (int L = 0; L < 9; ++L) {
        QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
        // Each value takes one more byte for its state. A group value of 20 bytes and one total of
        // 8 make 1 + 21 + 9 = 31. On the last level texts may take less, but no room is reserved
        // there.
        int size = 1 + (l.m_wGroupWidth ? l.m_wGroupWidth + 1 : 0) + (l.m_wSortWidth ? l.m_wSortWidth + 1 : 0);
        for (QvField* t : l.m_pTotals) size += TotalsValueSize(t) + 1;
        if (L == m_totalsFile.lastLevel && (m_bTotalsSort || m_bQueryTotals)) size += 8;
        l.m_nRecordSize = L <= m_totalsFile.lastLevel ? size : 0;
    }
    const std::string name = TempFileName("TOT");
    m_totalsFile.created = 1;
    // Unless a rebuild is asked for, a file that can be opened is used as it stands and the data
    // is not read again.
    if (!m_totalsFile.rebuild && m_totalsFile.file.OpenExisting(name, false)) return 0;
    if (!m_totalsFile.rebuild) {
        CloseTotalsFile();
        return QVERR_OPEN_TOTALS;
    }
    e.ShowProgressPhase(2);
    std::error_code ec;
    if (!m_totalsFile.file.Create(name)) {
        CloseTotalsFile();
        return QVERR_CREATE_TOTALS;
    }
    int code = 0;
    // The outermost groups are open from the start, so their room must come before the first
    // detail record.
    for (int L = 0; L < m_totalsFile.lastLevel && code == 0; ++L) code = ReserveTotalsRecord(L);
    if (code != 0) return code;
    m_totalsFile.levels[static_cast<std::size_t>(m_totalsFile.lastLevel)].m_nFilePos = -1;
    ClearGroupBreaks();
    m_haveGroupValues = false;
    m_nBreakCounter = 0;
    const std::int32_t savedCounter = m_nDocRecordCounter;
    m_nDocRecordCounter = 0;
    m_bEndOfData = 0;
    const std::int32_t savedTotalsOn = m_bTotalsOn;
    m_nScanMode = SCAN_TOTALS_PREPASS;
    m_bTotalsOn = 1;
    m_replay.positionFile.clear();
    code = OpenReplayFiles(positions, true);
    if (code == 0) {
        for (;;) {
            code = ScanNext(cancel);
            if (code != 0) break;
            m_nDocRecordCounter = 1;
            // The order is fixed: ScanNext finds the breaks, WriteGroupTotals uses them and only
            // then are they cleared. Cleared earlier, the ended groups would not be written.
            code = WriteGroupTotals();
            if (code != 0) break;
            ClearGroupBreaks();
        }
        m_replay.components.Close();
        // A sorted position file stays for the printing pass.
        if (code != QVERR_END_OF_DATA && positions.empty()) {
            // A position file this pass made itself is removed when the pass fails. After a full
            // pass it stays, since BeginReplay falls back on it when there is no sorted one.
            if (!m_settings.keepTempFiles && !m_replay.positionFile.empty()) std::remove(m_replay.positionFile.c_str());
            m_replay.positionFile.clear();
        }
    }
    if (code == QVERR_END_OF_DATA) {
        m_bEndOfData = 1;
        // The last groups have no following record to break them, so each sort entry is marked
        // here and the levels are worked out before the final write, which m_bEndOfData extends to
        // level 0.
        for (QvSortEntry& s : m_aSort) {
            if (s.field < 0) break;
            s.options |= 0x01;
        }
        code = 0;
        for (int i = 7; i >= 0 && code == 0; --i)
            if (m_aSort[static_cast<std::size_t>(i)].field >= 0) code = EvalGroupLevel(i);
        if (code == 0 && (EvalGroupLevel(LEVEL_PAGE) != 0 || EvalGroupLevel(LEVEL_REPORT) != 0)) code = 1;
        if (code == 0) code = WriteGroupTotals();
    } else {
        m_bEndOfData = 0;
    }
    ClearGroupBreaks();
    m_nDocRecordCounter = savedCounter;
    m_nScanMode = SCAN_PLAIN;
    m_bTotalsOn = savedTotalsOn;
    m_haveGroupValues = false;
    // An error of the pass itself has priority over one of the rewind.
    if (Rewind() != 0 && code == 0) code = QVERR_READ_TOTALS;
    // A failed pass may leave a file with unfilled room, so the next call must make it again
    // instead of opening it.
    if (code != 0) m_totalsFile.rebuild = 1;
    if (groupSortNeeded && m_bEndOfData && m_bTotalsSort) *groupSortNeeded = 1;
    return code;
}

int CQvScan::RunPrePasses(const std::string& positions) {
    int sortNeeded = 0;
    // The totals pass rewinds the scan, which forgets the callback: the sort of the group totals
    // polls the same one.
    const std::function<int()> cancel = m_pfnCancel;
    int r = RunTotalsPass(&sortNeeded, positions);
    if (r == 0 && sortNeeded) {
        m_engine.ShowProgressPhase(1);
        m_pfnCancel = cancel;
        r = SortGroupTotals();
        m_pfnCancel = nullptr;
    }
    // The file may be used again only after both the pass and the sort of the groups succeeded.
    if (r == 0) m_totalsFile.rebuild = 0;
    return r;
}

int CQvScan::BeginReplay(const std::string& positions, bool pages) {
    // Group by group replay needs the record ranges, which the totals file holds when one of these
    // two flags is set.
    const bool byGroups = (m_bTotalsSort || m_bQueryTotals) && m_totalsFile.file.IsOpen();
    if (positions.empty() && !byGroups) return 0;
    // The groups read back from the totals file point into the records the pre-pass read.
    const std::string name = positions.empty() ? m_replay.positionFile : positions;
    // Without a position file the scan mode stays as it was and the records are read directly.
    if (name.empty()) return 0;
    m_nScanMode = pages ? SCAN_REPLAY_PAGE_TOTALS : SCAN_REPLAY;
    return OpenReplayFiles(name, true);
}

// ---- Sort on pre-processed totals

namespace {

// The flag number tells which of the two halves is compared; the other keeps its default.
struct GroupKeyValue {
    bool number = false;
    double value = 0;
    std::string text;
};

struct GroupEntry {
    std::vector<std::uint32_t> positions;  // level records 0..last
    std::vector<GroupKeyValue> keys;
};

}  // namespace

// The totals file itself is not rewritten: its groups are read, sorted in memory, and the
// positions of their records written to an order file that ReadTotalsDetail follows.
int CQvScan::SortGroupTotals() {
    m_bTotalsOn = 0;
    struct Key {
        int level;
        bool sortField;
        bool descending;
    };
    std::vector<Key> keys;
    int lastSortKey = -1;
    for (int L = 1; L <= m_totalsFile.lastLevel; ++L) {
        const QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
        if (l.m_pGroupField) keys.push_back({L, false, l.m_wGroupOrder == 2});
        if (l.m_pSortField && !(l.m_bSortNotKey & 0x01)) {
            keys.push_back({L, true, l.m_wSortOrder == 2});
            lastSortKey = static_cast<int>(keys.size()) - 1;
        }
    }
    // Keys after the last sort field are dropped, because the stable sort leaves those groups in
    // the order of the pass. With keys total, customer, date and the sort field at customer, two
    // remain. With no sort field none remain, and the file is read from front to back.
    keys.resize(static_cast<std::size_t>(lastSortKey + 1));
    if (keys.empty()) return m_totalsFile.file.Seek(0) ? 0 : QVERR_READ_TOTALS;

    // One entry per detail group, with the positions of its level records and its key values.
    if (!m_totalsFile.file.Seek(0)) return QVERR_READ_TOTALS;
    std::vector<GroupEntry> groups;
    std::vector<std::uint32_t> current(static_cast<std::size_t>(m_totalsFile.lastLevel + 1), 0);
    std::vector<std::array<GroupKeyValue, 2>> values(9);
    // It must consume exactly what WriteValue put out: on the last level a text has its length
    // first, and the extra byte in the buffer takes the state. With no out the value is just
    // passed over.
    auto readValue = [&](const QvField* f, int width, bool last, GroupKeyValue* out) -> bool {
        std::uint16_t n = static_cast<std::uint16_t>(width);
        if (last && IsText(*f) && m_totalsFile.file.Read(&n, 2) != 2) return false;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(n) + 1);
        if (m_totalsFile.file.Read(buf.data(), buf.size()) != static_cast<std::int64_t>(buf.size())) return false;
        if (!out) return true;
        const std::uint32_t kind = f->m_dwKind & KIND_TYPE_MASK;
        out->number = kind != 0 && kind != KIND_MEMO;
        if (kind == KIND_NUMERIC || kind == KIND_TIME) out->value = LoadDouble(buf.data() + (kind == KIND_TIME ? 4 : 0));
        else if (kind & (KIND_DATE | KIND_DATETIME)) {
            std::int32_t d;
            std::memcpy(&d, buf.data(), 4);
            // A blank date gets a value below any real one and so comes first in ascending order.
            // The time is added as a fraction of the day, 4.32e10 giving 0.5, so one number orders
            // both.
            out->value = d == BLANK_DATE ? -1e300 : d + (kind == KIND_DATETIME ? LoadDouble(buf.data() + 4) / 8.64e10 : 0);
        } else if (kind == KIND_LOGICAL) out->value = buf[0] ? 1 : 0;
        else {
            out->text.assign(reinterpret_cast<const char*>(buf.data()), strnlen(reinterpret_cast<const char*>(buf.data()), n));
            for (char& c : out->text)
                if (static_cast<std::uint8_t>(c) == m_settings.spaceSubstitute) c = ' ';
        }
        return true;
    };
    for (;;) {
        const std::int64_t pos = m_totalsFile.file.Tell();
        std::uint8_t lv = 0;
        const std::int64_t got = m_totalsFile.file.Read(&lv, 1);
        if (got == 0) break;
        if (got != 1 || lv > m_totalsFile.lastLevel) return QVERR_READ_TOTALS;
        const int L = lv;
        const QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(L)];
        const bool last = L == m_totalsFile.lastLevel;
        // Outer records stand before their inner ones, so when a detail record arrives this array
        // holds the full path to it. With last level 1 and records at 0, 31 and 60, the entries
        // are {0, 31} and {0, 60}.
        current[static_cast<std::size_t>(L)] = static_cast<std::uint32_t>(pos);
        if (l.m_wGroupWidth && !readValue(l.m_pGroupField, l.m_wGroupWidth, last, &values[static_cast<std::size_t>(L)][0])) return QVERR_READ_TOTALS;
        if (l.m_wSortWidth && !readValue(l.m_pSortField, l.m_wSortWidth, last, &values[static_cast<std::size_t>(L)][1])) return QVERR_READ_TOTALS;
        for (QvField* t : l.m_pTotals)
            if (!readValue(t, TotalsValueSize(t), last, nullptr)) return QVERR_READ_TOTALS;
        if (!last) continue;
        std::uint8_t tail[8];
        // The record range is not a key, but its 8 bytes must be read to reach the next level
        // number.
        if ((m_bTotalsSort || m_bQueryTotals) && m_totalsFile.file.Read(tail, 8) != 8) return QVERR_READ_TOTALS;
        GroupEntry g;
        g.positions = current;
        for (const Key& k : keys) g.keys.push_back(values[static_cast<std::size_t>(k.level)][k.sortField ? 1 : 0]);
        groups.push_back(std::move(g));
        ++m_readCounts.groupTotals;
        if (m_pfnCancel && m_pfnCancel() != 0) return QVERR_CANCELLED;
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const GroupEntry& a, const GroupEntry& b) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const GroupKeyValue& x = a.keys[i];
            const GroupKeyValue& y = b.keys[i];
            // Texts compare byte by byte here, not under the run's collation.
            const int c = x.number ? (x.value < y.value ? -1 : x.value > y.value ? 1 : 0) : x.text.compare(y.text);
            if (c != 0) return keys[i].descending ? c > 0 : c < 0;
        }
        return false;
    });
    const std::string name = TempFileName("GF#");
    m_totalsFile.order.Close();
    if (!m_totalsFile.order.Create(name)) return QVERR_WRITE_TOTALS_INDEX;
    m_totalsFile.orderCreated = 1;
    std::vector<std::uint32_t> written(static_cast<std::size_t>(m_totalsFile.lastLevel + 1), 0xFFFFFFFFu);
    for (const GroupEntry& g : groups) {
        // Positions shared with the group before are left out, so an outer record is read again
        // only when its group changes. The paths {0, 40, 70}, {0, 40, 95} and {0, 10, 25} are
        // written as 0, 40, 70, 95, 10, 25.
        std::size_t from = 0;
        while (from < g.positions.size() && g.positions[from] == written[from]) ++from;
        for (std::size_t L = from; L < g.positions.size(); ++L) {
            if (!m_totalsFile.order.Write(&g.positions[L], 4)) return QVERR_WRITE_TOTALS_INDEX;
            written[L] = g.positions[L];
        }
    }
    if (!m_totalsFile.order.Seek(0) || !m_totalsFile.file.Seek(0)) return QVERR_READ_TOTALS;
    return 0;
}

// ---- Reading the totals file back

int CQvScan::ReadTotalsRecord(int level) {
    // FirstPreTotalLevel counts sort entries, the file counts from the report at 0, so an entry
    // moves up by one. Once that outermost level is read, the totals no longer count as pending.
    int first = FirstPreTotalLevel();
    first = first == LEVEL_REPORT ? 0 : (first >= 0 ? first + 1 : -1);
    std::uint8_t lv = 0;
    const std::int64_t got = m_totalsFile.file.Read(&lv, 1);
    // The results are 0 for a record read, 1 for the end of the file, 2 for an error and 3 when
    // the record range still follows. A level of 255 accepts whichever level comes next; for a
    // level asked for by number, the end of the file is an error.
    if (got == 0 && level == 255) return 1;
    if (got != 1) return 2;
    if (level == 255) level = lv;
    if (level < 0 || level > 8) return 2;
    if (level == first) m_bTotalsPending = 0;
    const QvTotalsLevel& l = m_totalsFile.levels[static_cast<std::size_t>(level)];
    const bool last = level == m_totalsFile.lastLevel;
    auto skipValue = [&](const QvField* f, int width) -> bool {
        std::uint16_t n = static_cast<std::uint16_t>(width);
        if (last && f && IsText(*f) && m_totalsFile.file.Read(&n, 2) != 2) return false;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(n) + 1);
        return m_totalsFile.file.Read(buf.data(), buf.size()) == static_cast<std::int64_t>(buf.size());
    };
    if (l.m_wGroupWidth && !skipValue(l.m_pGroupField, l.m_wGroupWidth)) return 2;
    if (l.m_wSortWidth && !skipValue(l.m_pSortField, l.m_wSortWidth)) return 2;
    for (QvField* t : l.m_pTotals) {
        int width = TotalsValueSize(t);
        std::uint16_t n = static_cast<std::uint16_t>(width);
        if (last && IsText(*t)) {
            if (m_totalsFile.file.Read(&n, 2) != 2) return 2;
            // A stored length above the field's size is refused before the read, which would
            // otherwise run past the value's buffer.
            if (n > width) return 2;
        }
        if (!t->m_pValue) {
            // The length is already read at this point; passing no field keeps skipValue from
            // reading it a second time.
            if (!skipValue(nullptr, n)) return 2;
            continue;
        }
        // A replay group by group keeps the previous values itself (ReplayNext).
        if (t->m_pPrevValue && level != 0 && !(ReplayPass() && (m_bTotalsSort || m_bQueryTotals)))
            std::memcpy(t->m_pPrevValue, t->m_pValue, static_cast<std::size_t>(width));
        if (m_totalsFile.file.Read(t->m_pValue, n) != n) return 2;
        // The report's totals have one record for the whole run, so the previous half gets the
        // same value at once.
        if (level == 0 && t->m_pPrevValue) std::memcpy(t->m_pPrevValue, t->m_pValue, static_cast<std::size_t>(width));
        std::uint8_t state = 0;
        if (m_totalsFile.file.Read(&state, 1) != 1) return 2;
        t->m_bValueState = static_cast<std::uint8_t>((t->m_bValueState & ~0x07) | (state & 0x07));
    }
    if (last && (m_bTotalsSort || m_bQueryTotals)) return 3;
    return 0;
}

int CQvScan::FinishTotals() {
    if (!m_bTotalsSort && !m_bQueryTotals && !PrePass() && m_totalsFile.file.IsOpen()) {
        int b;
        // At position 0 nothing is read yet, so the report level and the first group of each level
        // are due. Later the outermost broken sort entry decides: with last level 2, a break at
        // entry 0 reads levels 1 and 2, one at entry 1 reads level 2, and no break reads nothing.
        // This matches the order in which WriteGroupTotals laid them out.
        if (m_totalsFile.file.Tell() == 0) {
            b = 0;
        } else {
            b = -1;
            for (int i = 0; i < 8 && m_aSort[static_cast<std::size_t>(i)].field >= 0; ++i)
                if (m_aSort[static_cast<std::size_t>(i)].options & 0x01) {
                    b = m_totalsFile.sortLevel[static_cast<std::size_t>(i)];
                    break;
                }
        }
        if (b >= 0)
            for (int L = b; L <= m_totalsFile.lastLevel; ++L)
                if (ReadTotalsRecord(L) == 2) return QVERR_READ_TOTALS;
    }
    for (QvField* chain : {m_pSpecialChain}) {
        // These calculated fields use pre-processed totals, so they are worked out after the new
        // values are in.
        for (QvField* f = chain; f; f = f->m_pNextEval)
            if ((f->m_dwKind & 0x800A) == 0x8008 && (f->m_bClass & 0x10) && !(f->m_dwRole & 0x0002)) EvalCalcField(*f);
    }
    return 0;
}

// Records are read until a detail record turns up; the outer ones met on the way load their totals
// into the fields, so these are current when the range is returned.
int CQvScan::ReadTotalsDetail(std::int32_t& firstRecord, std::int32_t& count) {
    for (;;) {
        if (m_totalsFile.order.IsOpen()) {
            std::uint32_t pos = 0;
            const std::int64_t got = m_totalsFile.order.Read(&pos, 4);
            if (got == 0) return QVERR_END_OF_DATA;
            if (got != 4) return QVERR_READ_TOTALS_INDEX;
            // Outer and detail positions stand in the order file alike, and each turn of the loop
            // follows one of them.
            if (!m_totalsFile.file.Seek(pos)) return QVERR_READ_TOTALS;
        }
        const int r = ReadTotalsRecord(255);
        if (r == 3) {
            if (m_totalsFile.file.Read(&firstRecord, 4) != 4 || m_totalsFile.file.Read(&count, 4) != 4)
                return QVERR_READ_TOTALS;
            return 0;
        }
        if (r == 2) return QVERR_READ_TOTALS;
        // Reading straight through, the end of the totals file is the normal end. With an order
        // file it means that a position led to no record, and the end is told by the order file
        // instead.
        if (r == 1)
            return m_totalsFile.order.IsOpen() ? static_cast<int>(QVERR_READ_TOTALS)
                                               : static_cast<int>(QVERR_END_OF_DATA);
    }
}

}  // namespace qvscan
