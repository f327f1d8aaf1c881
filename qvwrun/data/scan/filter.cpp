// The run's RI_FILTER as a hidden logical field, and the evaluation of the fields that belong to
// a group level, the page or the whole report.
#include <algorithm>
#include <cstring>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/expr/quick_test.h"

namespace qvscan {

int CQvScan::CompileFilter(const std::string& text) {
    FreeFilter();
    m_nFilterError = 0;
    m_nFilterErrorPos = 0;
    // QUERY() names the run's filter by its text.
    m_engine.m_szFilterText = text;
    if (text.empty()) return 0;
    qvexpr::QvCompileOutput out;
    int pos = 0;
    const int rc = m_calc->CompileExpressionProbing(text, pos, out);
    m_nFilterError = rc;
    m_nFilterErrorPos = pos;
    if (rc != 0) {
        m_engine.m_nFilterError = rc;
        m_engine.m_nFilterErrorPos = pos;
        return QVERR_FILTER_SYNTAX;
    }
    const std::uint32_t kind = out.analysis.resultFlags & KIND_TYPE_MASK;
    if (kind != KIND_LOGICAL) return QVERR_FILTER_INVALID;
    m_bFilterUsesTotals = 0;
    if (out.analysis.resultFlags & qvexpr::FR_DEPENDS_ON_TOTAL) {
        // Only a pre-processed total of the outermost level that holds any can select records.
        const QvField* t = m_engine.FieldAt(out.analysis.controllingTotal);
        for (int guard = 0; t && !(t->m_bClass & 0x02) && guard < m_engine.m_nFields; ++guard) t = m_engine.FieldAt(t->m_iRefField);
        if (!t || !(t->m_bClass & 0x10)) return QVERR_FILTER_INVALID;
        if (t->m_bResetLevel != FirstPreTotalLevel()) return QVERR_FILTER_INVALID;
        m_bFilterUsesTotals = 1;
    }
    QvField* f = m_engine.NewField();
    if (!f) return QVERR_NO_MEMORY;
    std::snprintf(f->m_szName, sizeof f->m_szName, "%s", "RI_FILTER");
    f->m_bClass = 0x01;
    f->m_dwKind = KIND_LOGICAL | 0x8088u | (m_bFilterUsesTotals ? static_cast<std::uint32_t>(KIND_TOTAL_DEP) : 0u);
    m_engine.LayoutChanged();
    f->m_pCode = out.code;
    f->m_nNullBit = static_cast<std::int32_t>(out.code.size());
    f->m_nKeepPrev = -1;  // hidden from the report's own expressions
    f->m_bTable = OWNER_NONE;
    m_engine.m_pFilterField = f;
    if (const qvexpr::QvFieldSource* fields = m_calc->Fields()) m_filterQuick.Prepare(f->m_pCode, *fields);
    ComputeTableLevels();
    BuildRelationTree();
    return 0;
}

void CQvScan::FreeFilter() {
    ForgetRunFilter();
    m_filterQuick.Clear();
    if (m_engine.m_pFilterField) m_engine.DeleteField(FilterField());
    m_engine.m_pFilterField = nullptr;
}

// The field's value becomes its previous one too; a memo hands over its header only. The two
// buffers may stand exchanged (group-level evaluation), so the size is their distance.
void CQvScan::CopyValueToPrevious(QvField& f) {
    const std::ptrdiff_t apart = f.m_pPrevValue - f.m_pValue;
    m_engine.CopyValueHalf(f, static_cast<std::size_t>(apart < 0 ? -apart : apart));
}

// The run's early filter test holds field pointers: a field that goes takes them with it, and the
// next run preparation finds them again.
void CQvScan::ForgetRunFilter() {
    m_pRunFilter = nullptr;
    m_filterOnlyMaster.clear();
    m_filterOtherColumns.clear();
}

// The filter is tried on every record of the master: a plain comparison of number fields with
// constants is worked out in place; anything else, or fields changed since it was compiled, takes
// the general way. Both leave the field as EvalCalcField does.
int CQvScan::EvalRunFilter(QvField& filter) {
    const qvexpr::QvFieldSource* fields = m_calc->Fields();
    if (!m_filterQuick.Ready() || !fields || !filter.m_pValue || filter.m_pCode.empty()) return EvalCalcField(filter);
    std::uint8_t result = 0;
    std::uint32_t state = 0;
    if (!m_filterQuick.Evaluate(*fields, m_calc->Run(), result, state)) return EvalCalcField(filter);
    filter.m_bClass &= static_cast<std::uint8_t>(~0x20);
    filter.m_bValueState = static_cast<std::uint8_t>((filter.m_bValueState & ~0x07) | (state & 0x07));
    filter.m_pValue[0] = result;
    return 0;
}

void CQvScan::ClearGroupBreaks() {
    for (QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        s.options &= static_cast<std::uint8_t>(~0x01);
    }
}

namespace {

// Group values are mostly numbers and dates, a word or two: compared without a library call.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    if (n == 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x == y;
    }
    return n == 0 || std::memcmp(a, b, n) == 0;
}

}  // namespace

void CQvScan::DetectGroupBreaks() {
    // Called for every record: the values are compared where they stand with those of the last
    // record, and copied only when one changed (a text up to its end and a terminator, any other
    // value as stored).
    const bool longText = m_engine.m_settings.longText;
    auto valueOf = [&](const QvSortEntry& s, std::size_t& len, bool& text) -> const std::uint8_t* {
        const QvField* f = m_engine.FieldAt(s.field);
        len = 0;
        text = false;
        if (!f || !f->m_pValue) return nullptr;
        const std::size_t n = CQvComposite::ValueSize(*f, longText);
        text = (f->m_dwKind & KIND_TYPE_MASK) == 0 || (f->m_dwKind & KIND_MEMO);
        len = text ? strnlen(reinterpret_cast<const char*>(f->m_pValue), n) : n;
        return f->m_pValue;
    };
    std::size_t count = 0;
    while (count < m_aSort.size() && m_aSort[count].field >= 0) ++count;
    std::size_t broken = 0;
    if (m_haveGroupValues) {
        // The first entry whose value differs breaks, and every entry inside it with it.
        const std::vector<std::uint8_t>& old = m_lastGroupValues;
        std::size_t oldPos = 0;
        for (broken = 0; broken < count; ++broken) {
            std::size_t len;
            bool text;
            const std::uint8_t* p = valueOf(m_aSort[broken], len, text);
            const std::size_t piece = p && text ? len + 1 : len;
            if (oldPos + piece > old.size() || !SameBytes(old.data() + oldPos, p, len) ||
                (p && text && old[oldPos + len] != 0))
                break;
            oldPos += piece;
        }
    }
    for (std::size_t i = broken; i < count; ++i) m_aSort[i].options |= 0x01;
    if (m_haveGroupValues && broken == count) return;
    std::vector<std::uint8_t>& values = m_lastGroupValues;
    values.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t len;
        bool text;
        const std::uint8_t* p = valueOf(m_aSort[i], len, text);
        if (!p) continue;
        values.insert(values.end(), p, p + len);
        if (text) values.push_back(0);
    }
    m_haveGroupValues = true;
}

int CQvScan::EvalGroupLevel(int level) {
    CQvComposite& e = m_engine;
    int first = 8;
    for (int i = 0; i < 8 && m_aSort[static_cast<std::size_t>(i)].field >= 0; ++i)
        if (m_aSort[static_cast<std::size_t>(i)].options & 0x01) {
            first = i;
            break;
        }
    const bool replay = ReplayPass() && (m_bTotalsSort || m_bQueryTotals);
    auto swaps = [&](QvField& f) {
        if (!(f.m_dwKind & KIND_ACTIVE) || f.IsAlias() || !f.m_pPrevValue) return false;
        if (!(f.m_dwKind & KIND_ORDERED)) return true;
        if (!replay) return false;
        auto resetsInside = [&](const QvField& t) { return (t.m_bClass & 0x12) == 0x12 && t.m_bResetLevel < 8 && t.m_bResetLevel >= first; };
        if (resetsInside(f)) return true;
        if ((f.m_dwKind & KIND_CALC) && (f.m_bClass & 0x10)) {
            const QvField* t = e.FieldAt(f.m_iRefField);
            for (int guard = 0; t && !(t->m_bClass & 0x02) && guard < e.m_nFields; ++guard) t = e.FieldAt(t->m_iRefField);
            return t && resetsInside(*t);
        }
        return false;
    };
    // The calculations of the tables on the first-child path keep the ended group's values in
    // their previous-value buffers too, unless they depend on a total.
    auto swapsOnPath = [&](const QvField& f) {
        return (f.m_dwKind & KIND_ACTIVE) && !f.IsAlias() && f.m_pPrevValue && (f.m_dwKind & KIND_CALC) && !(f.m_dwKind & KIND_TOTAL_DEP);
    };
    auto swap = [&] {
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
            if (swaps(*f)) std::swap(f->m_pValue, f->m_pPrevValue);
        int guard = 0;
        for (QvTableSlot* t = e.Slot(0); t && guard < QV_MAX_SLOTS; t = t->m_pFirstChild, ++guard) {
            if (t->m_iFirstChainField < 0) continue;
            int steps = 0;
            for (QvField* f = e.FieldAt(t->m_iFirstChainField); f && steps <= e.m_nFields; f = f->m_pNextEval, ++steps)
                if (swapsOnPath(*f) && !swaps(*f)) std::swap(f->m_pValue, f->m_pPrevValue);
        }
    };
    swap();
    QvField* chain = level == LEVEL_REPORT ? m_pReportChain : level == LEVEL_PAGE ? m_pPageChain
                     : (level >= 0 && level < 8 ? m_apLevelChain[static_cast<std::size_t>(level)] : nullptr);
    int result = 0;
    // A value worked out again at the end of a group stands for that group in both of its
    // buffers (the page level only reads).
    const bool keep = level != LEVEL_PAGE;
    for (QvField* f = chain; f && result == 0; f = f->m_pNextEval) {
        if (f->IsAlias()) {
            if ((f->m_dwKind & KIND_MEMO) && (f->m_dwKind & e.m_dwActiveMask))
                if (const QvField* target = e.FieldAt(f->m_iRefField)) f->m_memo = target->m_memo;
            continue;
        }
        if (f->m_bClass & 0x02) {
            if (m_bTotalsOn && (f->m_dwKind & e.m_dwActiveMask) && TotalConditionTrue(*f)) result = UpdateTotals(f, 0);
            if (keep && !(replay && (f->m_bClass & 0x12) == 0x12)) CopyValueToPrevious(*f);
        } else if (f->m_dwKind & KIND_CALC) {
            if (!(f->m_dwKind & e.m_dwActiveMask)) continue;
            EvalCalcField(*f);
            if (keep) CopyValueToPrevious(*f);
        } else if (f->m_bTable < QV_MAX_SLOTS) {
            QvTableSlot* t = e.Slot(f->m_bTable);
            const int r = SeekRelated(f->m_bTable);
            if (r != 0) {
                if (e.m_nStickyError) {
                    result = e.m_nStickyError;
                    break;
                }
                if ((t->m_bLinkFlags & LINK_RULE_MASK) != LINK_BLANK) {
                    e.m_pFailedSlot = t;
                    result = QVERR_LOOKUP;
                    break;
                }
                t->m_nRecNo = 0;
            }
            DecodeTable(f->m_bTable);
            if (keep)
                for (QvField* g : e.FieldsOfTable(f->m_bTable))
                    if (!g->IsAlias()) CopyValueToPrevious(*g);
        }
    }
    swap();
    return result;
}

}  // namespace qvscan
