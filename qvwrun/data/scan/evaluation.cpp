// The evaluation of the field chains while a composite record is made: the path sweep and the
// two totals sweeps (with the short plan of a master alone), lookup columns, total conditions,
// the previous values, and the calculations computed again for another record or page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

void CQvScan::CopyToPrevious() {
    // Pre-processed totals read back in a replay keep the value the totals file gave.
    const bool keepReadTotals = ReplayPass() && (m_bTotalsSort || m_bQueryTotals);
    for (QvField* f : m_keptFields) {
        std::uint8_t* const prev = f->m_pPrevValue;
        const std::uint8_t* const cur = f->m_pValue;
        if (f->IsAlias() || !prev || !cur) continue;
        if (keepReadTotals && (f->m_bClass & 0x12) == 0x12) continue;
        if (prev - cur == 8 && !(f->m_dwKind & KIND_MEMO)) {
            // numbers and totals, most of what is kept: one word
            std::uint64_t w;
            std::memcpy(&w, cur, 8);
            std::memcpy(prev, &w, 8);
        } else if (f->m_dwKind & KIND_MEMO) {
            const auto attrs = f->m_prevMemo.attributes;
            const auto second = f->m_prevMemo.secondCopySize;
            f->m_prevMemo = f->m_memo;
            f->m_prevMemo.attributes = attrs;
            f->m_prevMemo.secondCopySize = second;
        } else {
            std::memcpy(f->m_pPrevValue, f->m_pValue, static_cast<std::size_t>(f->m_pPrevValue - f->m_pValue));
        }
        f->m_bPrevValueState = f->m_bValueState;
    }
}

// ---- Chains

int CQvScan::LookupColumn(QvField& column, bool pathMode, bool& leftChain) {
    CQvComposite& e = m_engine;
    const int slot = column.m_bTable;
    QvTableSlot* L = e.Slot(slot);
    leftChain = false;
    if (!L) return 0;
    const int r = SeekRelated(slot);
    if (r == 0) {
        DecodeLookupRecord(slot);
        return EarlyQueryTest(slot, m_queryDecided) < 0 ? -1 : 0;
    }
    if (r > 1) return r;
    const int rule = L->m_bLinkFlags & LINK_RULE_MASK;
    if (rule == LINK_BLANK) {
        e.GoToRecord(slot, 0);  // no record: no deletion mark of a record refused before
        DecodeTable(slot);
        return EarlyQueryTest(slot, m_queryDecided) < 0 ? -1 : 0;
    }
    if (rule == LINK_SKIP && pathMode) {
        leftChain = true;
        return 0;
    }
    if (rule == LINK_SKIP && m_engine.m_fatalError) m_engine.m_fatalError(33, 0);
    if (rule == LINK_SKIP) {
        e.GoToRecord(slot, 0);
        DecodeTable(slot);
        return 0;
    }
    e.m_pFailedSlot = L;
    return QVERR_LOOKUP;
}

// Evaluates one chain for the path (sweep 0: the fields that neither depend on a total nor are
// totals). Returns 0, -1 when the query rejects, or an engine code; leftChain when a lookup
// with the skip rule found nothing.
int CQvScan::EvalChain(QvField* chain, int sweep) {
    for (QvField* f = chain; f; f = f->m_pNextEval) {
        const bool related = TotalRelated(*f);
        if (sweep == 0 && related) continue;
        if (sweep > 0) {
            if (!related) continue;
            const bool pageLevel = f->m_bTotalLevel == LEVEL_PAGE || (f->m_dwRole & 0x0040);
            if ((sweep == 1) == pageLevel) continue;
        }
        const int r = EvalSweepField(*f, sweep);
        if (r != 0) return r;
    }
    return 0;
}

// One field of a chain in a sweep: 2 when a lookup left the chain, -1 when the record is
// rejected, else a scan status.
int CQvScan::EvalSweepField(QvField& field, int sweep) {
    QvField* f = &field;
    if (IsLookupColumn(*f)) {
        bool left = false;
        const int r = LookupColumn(*f, sweep == 0, left);
        if (r != 0) return r;
        if (left) return 2;
    } else if (IsTotal(*f)) {
        if (sweep > 0 && FieldInRun(*f) && TotalConditionTrue(*f)) {
            const int r = UpdateTotals(f, 0);
            if (r != 0) return r;
        }
    } else if (IsCalc(*f)) {
        if (!FieldInRun(*f)) return 0;
        if (f == m_engine.m_pFilterField && m_bFilterDone) return 0;
        if (!(f->m_dwKind & KIND_DEP1) || m_bTotalsOn) {
            if (f == m_engine.m_pFilterField) EvalRunFilter(*f);
            else EvalCalcField(*f);
            // A filter that fails on what is known rejects the record before the rest is read.
            if (sweep == 0 && f == m_engine.m_pFilterField && !m_bFilterUsesTotals && f->m_pValue[0] == 0) return -1;
            if (sweep == 0 && m_queryTest && EarlyQueryTest(-1 - m_engine.FieldIndex(f), m_queryDecided) < 0) return -1;
        }
    }
    return 0;
}

// The two sweeps' fields of a lone master: its own chain, then the special chain, each field
// where the sweep test of EvalChain puts it. A lookup column leaves the plan unused (its chain
// may be left part way), as does a master that is not the first of its siblings.
bool CQvScan::SweepPlanOfMaster(const QvTableSlot& master) {
    QvSweepPlan& plan = m_sweepPlan;
    if (plan.MadeFor(master.m_iFirstChainField, m_pSpecialChain)) return plan.usable;
    plan = QvSweepPlan{};
    plan.Begin(master.m_iFirstChainField, m_pSpecialChain);
    if (FirstSibling(const_cast<QvTableSlot*>(&master)) != &master) return false;
    for (QvField* chain : {m_engine.FieldAt(master.m_iFirstChainField), m_pSpecialChain}) {
        for (QvField* f = chain; f; f = f->m_pNextEval) {
            if (!TotalRelated(*f)) continue;
            if (IsLookupColumn(*f)) return false;
            const bool pageLevel = f->m_bTotalLevel == LEVEL_PAGE || (f->m_dwRole & 0x0040);
            QvSweepStep step;
            step.field = f;
            if (IsTotal(*f) && !f->IsAlias() && f->m_pTotalExpr.empty()) {
                const QvField* src = m_engine.FieldAt(f->m_iRefField);
                if (f->m_bTotalKind == TOTAL_COUNT && src) {
                    step.op = QvSweepStep::COUNT;
                    step.source = src;
                } else if (f->m_bTotalKind == TOTAL_SUM && src && (src->m_dwKind & KIND_TYPE_MASK) == KIND_NUMERIC) {
                    step.op = QvSweepStep::SUM;
                    step.source = src;
                }
            }
            plan.steps[pageLevel ? 1 : 0].push_back(step);
        }
    }
    plan.usable = true;
    return true;
}

// One totals sweep of a lone master by its plan. The plain sums and counts add in place by the
// built-in totals' rules: a total outside the run, one the pre-pass works out, or one without a
// value buffer is left alone.
int CQvScan::RunSweepSteps(int sweep) {
    const bool own = m_pTotalsHandler == nullptr;
    const std::uint32_t mask = m_engine.m_dwActiveMask;
    const bool prePass = PrePass();
    for (const QvSweepStep& step : m_sweepPlan.steps[static_cast<std::size_t>(sweep - 1)]) {
        QvField& t = *step.field;
        if (step.op == QvSweepStep::GENERAL || !own) {
            if (const int r = EvalSweepField(t, sweep); r != 0) return r;
            continue;
        }
        if (!(t.m_dwKind & mask) || !t.m_pValue || (!prePass && (t.m_bClass & 0x10))) continue;
        AccumulateTotal(t, *step.source);
    }
    return 0;
}

int CQvScan::EvalChainOfTable(QvTableSlot& t, int sweep, bool& leftChain) {
    leftChain = false;
    QvTableSlot* first = FirstSibling(&t);
    if (first->m_iFirstChainField >= 0) {
        const int r = EvalChain(m_engine.FieldAt(first->m_iFirstChainField), sweep);
        if (r == 2) {
            leftChain = true;
            return 0;
        }
        if (r != 0) return r;
    }
    if (!first->m_pFirstChild) {
        const int r = EvalChain(m_pSpecialChain, sweep);
        if (r == 2) {
            leftChain = true;
            return 0;
        }
        return r;
    }
    return 0;
}

bool CQvScan::TotalConditionTrue(QvField& total) {
    if (total.m_pTotalExpr.empty()) return true;
    alignas(8) std::uint8_t buffer[520] = {};
    std::uint32_t state = 0;
    int second = 0;
    const int rc = m_calc->EvaluateExpression(total.m_pTotalExpr, buffer, 512, state, second);
    if (rc != 0) {
        if (m_engine.m_nOverflowKind == 0) m_engine.m_nOverflowKind = rc;
        m_engine.SetStickyError(QVERR_CALC_FAILED);
        m_engine.m_pOverflowField = &total;
        return false;
    }
    switch (static_cast<std::uint32_t>(total.m_nTotalCondType)) {
        case KIND_NUMERIC: {
            const double v = LoadDouble(buffer);
            return v != 0 && v != NULL_NUMBER && !std::isinf(v);
        }
        case KIND_LOGICAL: return buffer[0] != 0;
        case KIND_DATE: {
            std::int32_t d;
            std::memcpy(&d, buffer, 4);
            return d != BLANK_DATE && d != INVALID_DATE;
        }
        case KIND_DATETIME:
        case KIND_TIME: {
            const double t = LoadDouble(buffer + 4);
            return t != NULL_NUMBER && !std::isinf(t);
        }
        default: {
            std::size_t n = strnlen(reinterpret_cast<const char*>(buffer), 512);
            while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == m_settings.spaceSubstitute)) --n;
            return n > 0;
        }
    }
}

int CQvScan::TotalsSweeps() {
    int r = UpdateTotals(nullptr, 1);
    if (r != 0) return r;
    // A master without related tables is the whole walk.
    QvTableSlot* master = m_engine.Slot(0);
    const bool alone = master && !master->m_pFirstChild;
    for (int sweep = 1; sweep <= 2; ++sweep) {
        if (alone && SweepPlanOfMaster(*master)) {
            if ((master->m_dwState & ST_VISITED) && (r = RunSweepSteps(sweep)) != 0) return r;
        } else if (alone) {
            bool left = false;
            if ((master->m_dwState & ST_VISITED) && (r = EvalChainOfTable(*master, sweep, left)) != 0) return r;
        } else {
            ResetTreeWalk();
            for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk()) {
                if (!(t->m_dwState & ST_VISITED)) continue;
                bool left = false;
                r = EvalChainOfTable(*t, sweep, left);
                if (r != 0) return r;
            }
        }
        if (sweep == 1 && m_nScanMode == SCAN_REPLAY_PAGE_TOTALS) {
            r = UpdateTotals(nullptr, 2);
            if (r != 0) return r;
        }
    }
    return 0;
}

// The fields that count records or pages (dependency bit 0x0800) are computed again for the
// current record. Their previous values stay: they are the record before's and are computed
// again apart.
int CQvScan::EvalCountDependent() { return EvalDependentOn(0x0800, false); }

// A new page: the current record's calculations that depend on the page number, and those of
// the record before (which the footers printed on the new page show), take the new number.
void CQvScan::SetPageNumber(std::int32_t page) {
    m_nPageNumber = page;
    if (m_nRecordsRead > 0) RecomputeRecord();
    else EvalDependentOn(0x0800, false);
}

// The calculations of the run whose type word has `bit`, in evaluation order; with
// `keepPrevious` each one's value moves to its previous half first. 1 when there were none.
int CQvScan::EvalDependentOn(std::uint32_t bit, bool keepPrevious) {
    bool any = false;
    auto chain = [&](QvField* f) {
        for (; f; f = f->m_pNextEval) {
            if (f->IsAlias() || !(f->m_dwKind & KIND_CALC) || !(f->m_dwKind & bit) || !FieldInRun(*f) || !f->m_pValue)
                continue;
            if (keepPrevious && f->m_pPrevValue && !(f->m_dwKind & KIND_MEMO)) {
                std::memcpy(f->m_pPrevValue, f->m_pValue, static_cast<std::size_t>(f->m_pPrevValue - f->m_pValue));
                f->m_bPrevValueState = f->m_bValueState;
            }
            EvalCalcField(*f);
            any = true;
        }
    };
    chain(m_pNoTableChain);
    ResetTreeWalk();
    for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk())
        if (t->m_iFirstChainField >= 0) chain(m_engine.FieldAt(t->m_iFirstChainField));
    chain(m_pSpecialChain);
    return any ? 0 : 1;
}

void CQvScan::RecomputeRecord() {
    --m_nRecordsRead;
    if (EvalCountDependent() == 0) {
        // The previous values are computed the same way, one record further back.
        const auto swapValues = [this] {
            for (QvField* f : m_keptFields) {
                std::swap(f->m_pValue, f->m_pPrevValue);
                std::swap(f->m_bValueState, f->m_bPrevValueState);
            }
        };
        swapValues();
        m_nRecordsRead -= 1;
        EvalCountDependent();
        m_nRecordsRead += 1;
        swapValues();
    }
    ++m_nRecordsRead;
}

}  // namespace qvscan
