// The report-data check: refuses, before any record is read, the combinations of query, sort,
// groups and pre-processed totals that the run cannot serve.
#include <cstdint>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

namespace {

bool IsPreProcessed(const QvField& f) { return IsTotal(f) && (f.m_bClass & 0x10) != 0; }

}  // namespace

int CQvScan::HasPreProcessedTotals() const {
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext)
        if (!f->IsAlias() && (f->m_bClass & 0x10)) return 1;
    return 0;
}

// Answers 1 only when the report has some pre-processed total as well. The field must then be a
// total, or depend on one, without carrying the pre-processed bit itself.
int CQvScan::IsRunningTotalField(int field) const {
    const QvField* f = m_engine.FieldAt(field);
    if (!f || !HasPreProcessedTotals()) return 0;
    if (!IsTotal(*f) && !(f->m_dwKind & KIND_TOTAL_DEP)) return 0;
    return (f->m_bClass & 0x10) ? 0 : 1;
}

const QvField* CQvScan::TotalBehind(const QvField& f) const {
    const QvField* t = &f;
    // Follows the references until a total turns up; the field itself counts if it is one. The
    // guard ends the walk after as many steps as there are fields, so references in a circle
    // cannot hang it.
    for (int guard = 0; t && !IsTotal(*t) && guard < m_engine.m_nFields; ++guard) t = m_engine.FieldAt(t->m_iRefField);
    return t && IsTotal(*t) ? t : nullptr;
}

int CQvScan::CheckQueryTotals(std::span<const std::uint8_t> queryCode) const {
    if (queryCode.empty()) return 0;
    std::vector<int> used;
    // The walk runs on a copy and the callback returns each field number unchanged, so the
    // caller's query code is not touched.
    std::vector<std::uint8_t> code(queryCode.begin(), queryCode.end());
    qvscan::QvQueryRules::WalkQueryFields(code, [&](int n) {
        used.push_back(n);
        return n;
    });
    if (HasPreProcessedTotals())
        for (int n : used)
            if (IsRunningTotalField(n)) return QVERR_QUERY_RUNNING_TOTAL;
    const int highest = FirstPreTotalLevel();
    for (int n : used) {
        const QvField* f = m_engine.FieldAt(n);
        // Pre-processed totals used in the query must all reset at the one level that
        // FirstPreTotalLevel names.
        if (f && IsPreProcessed(*f) && f->m_bResetLevel != highest) return QVERR_QUERY_LOWER_TOTAL;
    }
    return 0;
}

int CQvScan::CheckPreTotalCombinations() const {
    for (const QvField* p = m_engine.m_pFieldList; p; p = p->m_pNext) {
        if (p->IsAlias() || !IsPreProcessed(*p)) continue;
        const QvField* direct = m_engine.FieldAt(p->m_iRefField);
        if (!direct || (!IsTotal(*direct) && !(direct->m_dwKind & KIND_TOTAL_DEP))) continue;
        if (p->m_bTotalLevel == OWNER_TEXT_FILE) {
            // Level 252: a total over a calculation that itself reads a total at the record.
            if ((direct->m_dwKind & KIND_CALC) && !direct->IsAlias() && (direct->m_dwRole & 0x0020)) return QVERR_PRE_TOTAL_COMBINATION;
            continue;
        }
        const QvField* t = TotalBehind(*direct);
        if (!t || !IsPreProcessed(*t)) continue;
        // Both levels go on one scale where the report is 0 and sort level n is n + 1;
        // accumulation level 253 ranks last as 9. The inner total must not reset at a wider level
        // than the outer one accumulates over: reset level 1 (2) under accumulation level 0 (1)
        // passes, a report reset (0) is refused.
        const int reset = t->m_bResetLevel == LEVEL_REPORT ? 0 : t->m_bResetLevel + 1;
        const int acc = p->m_bTotalLevel == LEVEL_REPORT ? 0 : p->m_bTotalLevel == 253 ? 9 : p->m_bTotalLevel + 1;
        if (reset < acc) return QVERR_PRE_TOTAL_COMBINATION;
    }
    return 0;
}

int CQvScan::CheckPreTotalLevels() const {
    // Sort entries are filled from the front, so the first negative field number ends the count.
    int entries = 0;
    while (entries < 8 && m_aSort[static_cast<std::size_t>(entries)].field >= 0) ++entries;
    for (const QvField* p = m_engine.m_pFieldList; p; p = p->m_pNext) {
        if (p->IsAlias() || !IsPreProcessed(*p)) continue;
        for (int level : {static_cast<int>(p->m_bTotalLevel), static_cast<int>(p->m_bResetLevel)}) {
            // Values above 7 do not index the sort table and need no sort entry.
            if (level > 7) continue;
            if (level >= entries) return QVERR_TOTAL_UNASSIGNED_LEVEL;
            const QvField* sf = m_engine.FieldAt(m_aSort[static_cast<std::size_t>(level)].field);
            if (sf && ((sf->m_bClass & 0x10) || (sf->m_dwKind & KIND_TOTAL_DEP))) return QVERR_TOTAL_RELATED_LEVEL;
        }
    }
    return 0;
}

// The first check that fails decides the code, and later ones do not run. The result is returned
// whether or not it is shown.
int CQvScan::CheckReportData(std::span<const std::uint8_t> queryCode, bool show) {
    int code = CheckQueryTotals(queryCode);
    if (code == 0) code = CheckPreTotalCombinations();
    if (code == 0) {
        const int sort = CheckSortAndGroup();
        // Results of 0 and 1 from the sort check let the report go on; only larger values are
        // error codes.
        if (sort > 1) code = sort;
    }
    if (code == 0) code = CheckPreTotalLevels();
    if (code != 0 && show) m_engine.ShowError(code);
    return code;
}

}  // namespace qvscan
