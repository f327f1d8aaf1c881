// Position records: the snapshot of where every table stands for a composite record, and the
// replay of a pass from the position file of a sort or the components file of the totals
// pre-pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

// ---- Position records

void CQvScan::TakeSnapshot(std::vector<std::uint32_t>& out) const {
    out.clear();
    for (int i = 0; i < m_engine.SlotEnd(); ++i) {
        const QvTableSlot* s = m_engine.Slot(i);
        if (!s) continue;
        std::uint32_t w = static_cast<std::uint32_t>(s->m_nRecNo) & 0x1FFFFFFFu;
        if (s->m_dwState & ST_VISITED) w |= 1u << 29;
        if (s->m_dwState & ST_ON_PATH) w |= 1u << 30;
        if (s->m_dwState & 0x0008) w |= 1u << 31;
        out.push_back(w);
    }
}

int CQvScan::NextRecordAt(const std::vector<std::uint32_t>& position, int previous) {
    CQvComposite& e = m_engine;
    BeginRecord();
    const bool prevRejected = previous == QVERR_REJECTED;
    const bool firstRecord = m_nRecordsMade == 0;
    if (!prevRejected && !firstRecord) {
        if (const int r = ScanNewTextValues(); r != 0) return r == 1 ? QVERR_NO_MEMORY : r;
        CopyToPrevious();
        SaveTableStates();
    }
    if (!prevRejected && !firstRecord && !m_bLoneGeneralWalk && !e.m_pfnCancel && !position.empty())
        if (QvTableSlot* master = e.Slot(0); master && LonePlanUsable(*master))
            if (const int r = NextLoneRecordAt(*master, position[0]); r != kWalkOn) return r;
    for (int i = 0; i < e.SlotEnd(); ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        s->m_dwState &= ~ST_VISITED;
        if (s->m_bLinkFlags & LINK_MANY) s->m_dwState &= ~ST_NO_MATCH;
    }
    if (firstRecord) EvalChain(m_pNoTableChain, 0);
    bool changed = false;
    std::size_t k = 0;
    for (int i = 0; i < e.SlotEnd(); ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        if (k >= position.size()) return QVERR_READ_COMPONENTS;
        const std::uint32_t w = position[k++];
        const std::int32_t rec = static_cast<std::int32_t>(w & 0x1FFFFFFFu);
        s->m_dwState &= ~0x0014u;
        if (s->m_nRecNo == rec && !firstRecord && !changed) {
            s->m_dwState |= ST_KEPT;
        } else {
            s->m_dwFileFlags |= FILE_FORCE_SEEK;
            changed = true;
        }
        if (w & (1u << 29)) FirstSibling(s)->m_dwState |= ST_VISITED;
        s->m_nRecNo = rec;
        if (rec > 0 && !(s->m_dwState & ST_KEPT) && e.GoToRecord(i, rec) != 0) {
            e.SetStickyError(QVERR_READ_RECORD, s);
            return e.m_nStickyError;
        }
        if (changed && !(s->m_dwState & 0x4000)) {
            // The previous values were taken at the start of the record already.
            if (!prevRejected && !firstRecord) s->m_dwState |= ST_SKIP_REFRESH;
            DecodeTable(i);
        }
        s->m_dwState &= ~0x040Cu;
        if (w & (1u << 31)) s->m_dwState |= 0x0008;
        if (w & (1u << 30)) s->m_dwState |= ST_ON_PATH;
    }
    // Sweep 0: the fields of the path; then the query or filter; then the totals.
    auto sweepZero = [&](QvTableSlot* first) {
        if (first->m_iFirstChainField >= 0) EvalChain(e.FieldAt(first->m_iFirstChainField), 0);
        if (!first->m_pFirstChild) EvalChain(m_pSpecialChain, 0);
    };
    if (QvTableSlot* master = e.Slot(0); master && !master->m_pFirstChild) {
        sweepZero(master);  // a master without related tables is the whole walk
    } else {
        ResetTreeWalk();
        for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk()) {
            if (!(FirstSibling(t)->m_dwState & ST_VISITED) && t != e.Slot(0)) continue;
            QvTableSlot* first = FirstSibling(t);
            if (first != t) continue;
            sweepZero(first);
        }
    }
    if (e.m_nStickyError) return e.m_nStickyError;
    if (m_engine.m_pFilterField && (!m_bFilterUsesTotals || ReplayPass())) {
        // A filter on pre-processed totals is tested once the group's totals are read back.
        if (QvField* filter = FilterField(); m_bFilterUsesTotals && filter && filter->m_pValue) EvalCalcField(*filter);
        if (!m_engine.m_pFilterField->m_pValue || m_engine.m_pFilterField->m_pValue[0] == 0) return Reject({});
    } else if (!m_engine.m_pFilterField && m_queryEvaluate && m_bQueryTotals && m_queryEvaluate(0) != 0) {
        return Reject({});
    }
    return CountMadeRecord();
}

// A record the replay or the lone step made: its totals swept, then counted as made and read.
int CQvScan::CountMadeRecord() {
    if (m_bTotalsOn) {
        const int r = TotalsSweeps();
        if (r != 0) return r;
    }
    ++m_nRecordsMade;
    ++m_nRecordsRead;
    ++m_readCounts.read;
    ++m_readCounts.selected;
    m_bTotalsPending = 1;
    return m_engine.m_nStickyError;
}

int CQvScan::OpenReplayFiles(const std::string& name, bool readOnly) {
    m_nLastScanResult = 0;
    m_replay.positionFile = name;
    m_replay.components.Close();
    m_nGroupRemaining = 0;
    if (m_totalsFile.order.IsOpen() && !m_totalsFile.order.Seek(0)) return QVERR_OPEN_TOTALS_ORDER;
    if (!name.empty()) {
        if (!m_replay.positions.IsOpen() && !m_replay.positions.OpenExisting(name, readOnly)) {
            m_engine.m_pMissingFile = name;
            return QVERR_POSITION_FILE;
        }
        ResetScanState();
    }
    m_cache.readPos = m_cache.writePos = 0;
    m_cache.replay = 0;
    m_return.walk.pending = false;
    m_return.walkEnd = 0;
    return 0;
}

int CQvScan::ReplayNext() {
    const std::size_t n = 4 * static_cast<std::size_t>(m_engine.m_nSlots);
    std::vector<std::uint32_t>& words = m_replay.words;
    std::vector<std::uint8_t>& bytes = m_replay.bytes;
    words.resize(n / 4);
    bytes.resize(n);
    if (m_cache.replay) {
        if (!m_cache.Read(bytes.data(), n)) return QVERR_READ_CACHE;
        m_cache.readPos += static_cast<std::int64_t>(n);
        if (m_cache.readPos >= m_cache.writePos) m_cache.replay = 0;
    } else {
        if (ReplayPass() && (m_bTotalsSort || m_bQueryTotals) && m_totalsFile.file.IsOpen()) {
            while (m_nGroupRemaining == 0) {
                // The footers of a group print the totals of the last group that had records;
                // groups whose records were all rejected leave them alone.
                if (m_bTotalsPending) {
                    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext)
                        if (!f->IsAlias() && (f->m_bClass & 0x12) == 0x12 && f->m_pValue && f->m_pPrevValue) {
                            CopyValueToPrevious(*f);
                            f->m_bPrevValueState = f->m_bValueState;
                        }
                    m_bTotalsPending = 0;
                }
                std::int32_t firstRecord = 0, count = 0;
                const int r = ReadTotalsDetail(firstRecord, count);
                if (r != 0) return r;
                if (!m_replay.positions.Seek(static_cast<std::int64_t>(firstRecord) * static_cast<std::int64_t>(n)))
                    return QVERR_READ_COMPONENTS;
                m_nGroupRemaining = count;
            }
            --m_nGroupRemaining;
        }
        const std::int64_t got = m_replay.positions.Read(bytes.data(), n);
        if (got == 0) {
            if (m_nLastScanResult != QVERR_REJECTED) {
                CopyToPrevious();
                SaveTableStates();
            }
            return QVERR_END_OF_DATA;
        }
        // A partial record is a damaged file, not the end of the data.
        if (got != static_cast<std::int64_t>(n)) return QVERR_READ_COMPONENTS;
    }
    std::memcpy(words.data(), bytes.data(), n);
    const bool lastReplayed = m_return.walk.pending && !m_cache.replay;
    const int r = NextRecordAt(words, m_nLastScanResult);
    if (lastReplayed) ResumeWalkAfterReplay();
    return r;
}

// The general replay of the one slot of a lone master that moves to another record: positioned,
// its columns decoded from the plan with the values already aged at the start of the record,
// then the totals. A word that keeps the record, or one the table may not hold, is left to the
// general replay, which also checks it against the file.
int CQvScan::NextLoneRecordAt(QvTableSlot& master, std::uint32_t word) {
    CQvComposite& e = m_engine;
    const std::int32_t rec = static_cast<std::int32_t>(word & 0x1FFFFFFFu);
    if (rec <= 0 || rec > master.m_nRecords || rec == master.m_nRecNo || (master.m_dwState & 0x4000)) return kWalkOn;
    master.m_dwState &= ~0x0014u;
    if (master.m_bLinkFlags & LINK_MANY) master.m_dwState &= ~ST_NO_MATCH;
    master.m_dwFileFlags |= FILE_FORCE_SEEK;
    if (word & (1u << 29)) master.m_dwState |= ST_VISITED;
    master.m_nRecNo = rec;
    const std::uint8_t* bytes = nullptr;
    if (!e.StepToRecord(master, rec, bytes)) return e.m_nStickyError;
    master.m_dwState &= ~ST_SKIP_REFRESH;
    for (QvField* f : m_lonePlan.quiet) f->m_bValueState = 0;
    e.DecodeColumnsFrom(0, bytes, m_lonePlan.columns);
    ++m_nLoneSteps;
    master.m_dwState &= ~0x040Cu;
    if (word & (1u << 31)) master.m_dwState |= 0x0008;
    if (word & (1u << 30)) master.m_dwState |= ST_ON_PATH;
    if (e.m_nStickyError) return e.m_nStickyError;
    return CountMadeRecord();
}

}  // namespace qvscan
