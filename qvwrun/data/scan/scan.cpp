// The composite-record scan: the walk over the relation tree that makes one composite record
// per call, the early query test and the rejection of a record, and the choice between the walk
// and the replay of a pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

// ---- Query tests

int CQvScan::EarlyQueryTest(int what, std::uint8_t& decided) {
    if (!m_queryTest || decided || m_engine.m_pFilterField) return 0;
    const int r = m_queryTest(what);
    if (r < 0) return -1;
    if (r > 0) decided = 1;
    return 0;
}

int CQvScan::Reject(const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    if (e.m_nStickyError == 0) {
        ++m_nRecordsMade;
        ++m_readCounts.read;
        if (cancel && cancel() != 0) {
            e.m_bStopRequested |= 0x1;
            return QVERR_CANCELLED;
        }
    }
    for (QvTableSlot* t : m_usedSlots) t->m_dwState |= ST_SKIP_REFRESH;
    return QVERR_REJECTED;
}

// Every table's path bit becomes its saved state (the print-when tests read it).
void CQvScan::SaveTableStates() {
    for (QvTableSlot* s : m_usedSlots) s->m_dwState = (s->m_dwState & ~0x1000u) | ((s->m_dwState & ST_ON_PATH) ? 0x1000u : 0u);
}

// ---- Making the next composite record

int CQvScan::PositionTable(QvTableSlot& t, bool enter) {
    CQvComposite& e = m_engine;
    const int slot = SlotOf(&t);
    if (slot == 0 && !t.m_pIndex) {
        for (;;) {
            if (t.m_nRecNo >= m_scope.highRecord) return 1;
            if (t.m_nRecNo >= t.m_nRecords) {
                // The header may promise records that the file no longer holds: that is a short
                // read, not the end of the data.
                std::uint8_t count[4] = {};
                if (t.m_fileTable.IsOpen() && t.m_fileTable.ReadExact(4, count)) {
                    const std::int64_t promised = Le32(count);
                    const std::int64_t held = t.m_nRecordLen > 0 ? (t.m_fileTable.Size() - t.m_nHeaderLen) / t.m_nRecordLen : 0;
                    if (promised > held && t.m_nRecNo < std::min<std::int64_t>(promised, m_scope.highRecord)) {
                        e.SetStickyError(QVERR_READ_RECORD, &t);
                        return QVERR_READ_RECORD;
                    }
                }
                return 1;
            }
            ++t.m_nRecNo;
            const int r = ReadRecord(0);
            if (r == 0) return 0;
            if (r > 1) return r;
            if (e.m_bStopRequested) return 0;
        }
    }
    if (slot == 0) return SkipIndexed(0, false);
    if (enter) {
        t.m_dwState |= ST_ON_PATH;
        const int r = SeekRelated(slot);
        if (r == 0) t.m_dwState |= ST_FOUND;
        return r;
    }
    return SkipRelated(slot);
}

int CQvScan::EvalRecordWithoutTables() {
    BeginRecord();
    const int r = EvalChain(m_pNoTableChain, 0);
    return r > 0 ? r : 0;
}

int CQvScan::NextRecord(const std::function<int()>& cancel, int previous) {
    CQvComposite& e = m_engine;
    BeginRecord();
    const bool prevRejected = previous == QVERR_REJECTED;
    if (cancel || m_pfnCancel) {
        m_pfnCancel = cancel;
        e.m_pfnCancel = cancel;
    }
    if (m_queryReset) m_queryReset();
    QvTableSlot* master = e.Slot(0);
    if (!master) return QVERR_END_OF_DATA;
    if (!prevRejected && m_nRecordsMade > 0) {
        if (const int r = ScanNewTextValues(); r != 0) return r == 1 ? QVERR_NO_MEMORY : r;
        if (!m_bSortSkipsPrevious) CopyToPrevious();
        SaveTableStates();
    }
    if (!prevRejected && m_nRecordsMade > 0 && !m_bLoneGeneralWalk && !m_pfnCancel && !e.m_pfnCancel && m_pCurTable == master &&
        LonePlanUsable(*master)) {
        const int r = NextLoneRecord(*master, cancel);
        if (r != kWalkOn) return r;
    }
    if (m_nRecordsMade == 0) {
        master->m_dwState |= ST_ON_PATH;
        for (int i = 0; i < QV_MAX_SLOTS; ++i)
            if (QvTableSlot* s = e.Slot(i)) s->m_dwState &= ~ST_VISITED;
        if (EvalChain(m_pNoTableChain, 0) < 0) return Reject(cancel);
    }
    if (!m_pCurTable) m_pCurTable = master;
    if (!prevRejected) {
        for (QvTableSlot* a = m_pCurTable; a; a = a == master ? nullptr : a->m_pParent)
            for (QvTableSlot* s = FirstSibling(a); s; s = s->m_pNextSibling) s->m_dwState &= ~ST_VISITED;
    }

    QvTableSlot* T = m_pCurTable;
    bool enter = false;
    for (;;) {
        if (e.m_bStopRequested) return QVERR_CANCELLED;
        QvTableSlot* first = FirstSibling(T);
        first->m_dwState |= ST_VISITED;
        const int slot = SlotOf(T);
        int r = (T == master && (T->m_dwState & ST_NO_MATCH)) ? 1 : PositionTable(*T, enter);
        if (r > 1) {
            m_pCurTable = T;
            return r;
        }
        if (e.m_bStopRequested) return QVERR_CANCELLED;
        if (r == 1 && enter) {
            int rule = T->m_bLinkFlags & LINK_RULE_MASK;
            bool groupFailure = false;
            if ((T->m_bLinkFlags & LINK_GROUP_FAIL) && !T->m_pNextSibling) {
                bool anyFound = false;
                for (QvTableSlot* s = first; s && s != T; s = s->m_pNextSibling) anyFound |= (s->m_dwState & ST_FOUND) != 0;
                if (!anyFound) {
                    groupFailure = true;
                    rule = 0;
                }
            }
            if (rule == LINK_BLANK) {
                e.GoToRecord(slot, 0);
            } else if (rule == LINK_SKIP) {
                T->m_dwState &= ~ST_ON_PATH;
                T->m_nRecNo = 0;
                if (T->m_pNextSibling) {
                    T = T->m_pNextSibling;
                    enter = true;
                } else {
                    T = T->m_pParent;
                    enter = false;
                    m_queryDecided = 0;
                }
                continue;
            } else {
                T->m_dwState &= ~ST_ON_PATH;
                e.m_pFailedSlot = T;
                m_pCurTable = T;
                return groupFailure ? QVERR_GROUP_SCAN : QVERR_SCAN;
            }
        } else if (r == 1) {
            // The end of T's group.
            T->m_dwState &= ~ST_ON_PATH;
            T->m_nRecNo = 0;
            DecodeTable(slot);
            T->m_dwState |= ST_SKIP_REFRESH;
            T->m_dwState &= ~ST_VISITED;
            if (T->m_pNextSibling) {
                T = T->m_pNextSibling;
                enter = true;
                continue;
            }
            if (first->m_iFirstChainField >= 0) {
                for (QvField* f = e.FieldAt(first->m_iFirstChainField); f; f = f->m_pNextEval) {
                    if (IsLookupColumn(*f)) {
                        QvTableSlot* L = e.Slot(f->m_bTable);
                        L->m_nRecNo = 0;
                        L->m_dwState |= ST_BLANK_PARENT;
                        DecodeTable(f->m_bTable);
                    } else if (IsCalc(*f)) {
                        BlankField(*f);
                    }
                }
            }
            if (T == master) {
                m_pCurTable = master;
                return QVERR_END_OF_DATA;
            }
            T = T->m_pParent;
            enter = false;
            continue;
        }

        // Reading T. The previous values were taken at the start of the record already.
        if (!prevRejected && m_nRecordsMade > 0) T->m_dwState |= ST_SKIP_REFRESH;
        m_bFilterDone = false;
        if (T == master && m_pRunFilter && !m_filterOnlyMaster.empty()) {
            // A filter on the master's own columns is tried on those columns first; the rest of
            // the record is decoded only for a record it keeps.
            const bool kept = (T->m_dwState & ST_KEPT) != 0;
            DecodeTable(slot, m_filterOnlyMaster);
            if (e.m_nStickyError) {
                m_pCurTable = T;
                return e.m_nStickyError;
            }
            EvalRunFilter(*m_pRunFilter);
            if (m_pRunFilter->m_pValue[0] == 0) {
                m_pCurTable = T;
                return Reject(cancel);
            }
            m_bFilterDone = true;
            if (!kept) e.DecodeColumns(slot, m_filterOtherColumns);
        } else {
            DecodeTable(slot);
        }
        if (e.m_nStickyError) {
            m_pCurTable = T;
            return e.m_nStickyError;
        }
        if (EarlyQueryTest(slot, m_queryDecided) < 0) {
            m_pCurTable = T;
            return Reject(cancel);
        }
        bool left = false;
        const int c = EvalChainOfTable(*T, 0, left);
        if (c < 0) {
            m_pCurTable = T;
            return Reject(cancel);
        }
        if (c != 0) {
            m_pCurTable = T;
            return c;
        }
        if (left) {
            if (T->m_pNextSibling) {
                T = T->m_pNextSibling;
                enter = true;
            } else {
                enter = false;
                m_queryDecided = 0;
                if (T == master) continue;
            }
            continue;
        }
        if (T->m_pFirstChild) {
            for (QvTableSlot* s = T->m_pFirstChild; s; s = s->m_pNextSibling) s->m_dwState &= ~ST_FOUND;
            T = T->m_pFirstChild;
            enter = true;
            continue;
        }
        m_pCurTable = T;
        return CompleteRecord(cancel);
    }
}

bool CQvScan::LonePlanUsable(const QvTableSlot& master) {
    CQvComposite& e = m_engine;
    // What may change between records or runs is looked at each time.
    if (e.m_pFilterField || m_pRunFilter || m_queryTest || m_queryEvaluate || m_queryReset || m_bHasKeptMemos ||
        !m_sortDecodeOnly.empty() || (master.m_dwState & (ST_NO_MATCH | ST_KEPT)) || !master.m_fileTable.IsOpen())
        return false;
    QvLonePlan& plan = m_lonePlan;
    if (plan.MadeFor(master.m_iFirstChainField, m_pSpecialChain)) return plan.usable;
    plan = QvLonePlan{};
    plan.Begin(master.m_iFirstChainField, m_pSpecialChain);
    if (master.m_pFirstChild || master.m_pIndex || e.SlotEnd() != 1 || !master.m_pNullFlagsCopy.empty() || master.m_nRecordLen <= 0)
        return false;
    // The first sweep of the walk works out what does not depend on the totals: with nothing of
    // that kind in the chains it has nothing to do.
    for (QvField* chain : {e.FieldAt(master.m_iFirstChainField), m_pSpecialChain})
        for (const QvField* f = chain; f; f = f->m_pNextEval)
            if (!TotalRelated(*f)) return false;
    // The active marks stay as they are for the run (a field added to one record gets its own
    // back): a column outside the run would only have its state cleared by the decoding.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
        if (f->m_bTable == 0 && !(f->m_dwKind & 0x82)) ((f->m_dwKind & e.m_dwActiveMask) ? plan.columns : plan.quiet).push_back(f);
    plan.usable = true;
    return true;
}

// The step of the general walk for a master alone: PositionTable and ReadRecord, then the
// decoding of DecodeRecord with the values already aged at the start of the record, then the
// record completed. The end of the scope or of the table is left to the general walk, which
// takes it from the record reached.
int CQvScan::NextLoneRecord(QvTableSlot& master, const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    const std::int32_t limit = std::min(m_scope.highRecord, master.m_nRecords);
    master.m_dwState |= ST_VISITED;
    const std::uint8_t* rec = nullptr;
    for (;;) {
        if (master.m_nRecNo >= limit) return kWalkOn;
        const std::int32_t recNo = ++master.m_nRecNo;
        if (!e.StepToRecord(master, recNo, rec)) return e.m_nStickyError;
        const bool deleted = rec[0] == '*';
        if ((deleted && !m_settings.includeDeleted) || (!deleted && !m_settings.includeUndeleted)) continue;
        break;
    }
    master.m_dwState &= ~ST_SKIP_REFRESH;
    m_bFilterDone = false;
    for (QvField* f : m_lonePlan.quiet) f->m_bValueState = 0;
    e.DecodeColumnsFrom(0, rec, m_lonePlan.columns);
    ++m_nLoneSteps;
    return CompleteRecord(cancel);
}

int CQvScan::CompleteRecord(const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    if (e.m_nStickyError == 0) {
        ++m_nRecordsMade;
        if (cancel && cancel() != 0) {
            e.m_bStopRequested |= 0x1;
            return QVERR_CANCELLED;
        }
        if (!m_engine.m_pFilterField) {
            if (m_queryEvaluate && m_queryEvaluate(PrePass() || !m_bTotalsOn ? 1 : 0) != 0) {
                --m_nRecordsMade;
                return Reject(cancel);
            }
        } else if (!m_bFilterUsesTotals) {
            if (!m_engine.m_pFilterField->m_pValue || m_engine.m_pFilterField->m_pValue[0] == 0) {
                --m_nRecordsMade;
                return Reject(cancel);
            }
        }
    }
    m_bTotalsPending = 1;
    ++m_readCounts.read;
    ++m_readCounts.selected;
    if (!m_bTotalsOn) {
        ++m_nRecordsRead;
        return e.m_nStickyError;
    }
    int r = TotalsSweeps();
    if (r == 0) r = UpdateTablesOffPath();
    if (r != 0) return r;
    ++m_nRecordsRead;
    return e.m_nStickyError;
}

// The tables the walk did not pass through for this record (siblings of the path and their
// lookups) keep values that may depend on the totals just brought up to date.
int CQvScan::UpdateTablesOffPath() {
    CQvComposite& e = m_engine;
    const QvTableSlot* T = m_pCurTable;
    if (!T) return 0;
    for (QvTableSlot* t : m_usedSlots) {
        if (!t || (t->m_dwState & ST_ON_PATH) || t->m_nLevel > T->m_nLevel || t->m_iFirstChainField < 0) continue;
        int steps = 0;
        for (QvField* f = e.FieldAt(t->m_iFirstChainField); f && steps <= e.m_nFields; f = f->m_pNextEval, ++steps) {
            if (IsLookupColumn(*f)) {
                bool left = false;
                const int r = LookupColumn(*f, false, left);
                if (r > 0) return r;
            } else if (f->IsAlias()) {
                if ((f->m_dwKind & KIND_MEMO) && FieldInRun(*f))
                    if (const QvField* target = e.FieldAt(f->m_iRefField)) f->m_memo = target->m_memo;
            } else if (IsCalc(*f) && FieldInRun(*f)) {
                EvalCalcField(*f);
            }
        }
    }
    return 0;
}

int CQvScan::NextAccepted(const std::function<int()>& cancel) {
    int r;
    do r = NextRecord(cancel, m_nLastScanResult), m_nLastScanResult = r;
    while (r == QVERR_REJECTED);
    return r;
}

int CQvScan::ScanNext(const std::function<int()>& cancel) {
    const std::size_t n = 4 * static_cast<std::size_t>(m_engine.m_nSlots);
    int r;
    do {
        if (!m_cache.replay && !m_replay.positions.IsOpen() && m_return.walkEnd != 0) {
            // Taken at the start of every step, also the one that ends the data.
            if (m_nLastScanResult != QVERR_REJECTED && m_nRecordsMade > 0) {
                CopyToPrevious();
                SaveTableStates();
            }
            r = m_return.walkEnd;
            m_return.walkEnd = 0;
        } else if (!m_cache.replay && !m_replay.positions.IsOpen()) {
            r = NextRecord(cancel, m_nLastScanResult);
            if (r == 0) {
                std::vector<std::uint32_t> snap;
                if (PrePass()) {
                    if (!m_replay.components.IsOpen()) {
                        m_replay.positionFile = TempFileName("TMP");
                        DeleteFileIfExists(m_replay.positionFile);
                        if (!m_replay.components.Create(m_replay.positionFile)) r = QVERR_CREATE_COMPONENTS;
                        else m_replay.componentsCreated = 1;
                    }
                    if (r == 0) {
                        TakeSnapshot(snap);
                        if (!m_replay.components.Write(snap.data(), n)) r = QVERR_WRITE_COMPONENTS;
                    }
                } else if (m_cache.active) {
                    TakeSnapshot(snap);
                    if (!m_cache.Write(snap.data(), n)) r = QVERR_WRITE_CACHE;
                    else m_cache.writePos += static_cast<std::int64_t>(n);
                }
            } else if (r != QVERR_REJECTED && PrePass()) {
                m_replay.components.Close();
            }
        } else {
            if (cancel && cancel() != 0) return QVERR_CANCELLED;
            r = ReplayNext();
        }
        m_nLastScanResult = r;
    } while (r == QVERR_REJECTED);
    return r;
}

}  // namespace qvscan
