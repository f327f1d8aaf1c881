// The run state a look-ahead past the current record disturbs, kept and put back: the record
// cache of the composite records read ahead, the record state and the walk's position.
#include <algorithm>
#include <cstring>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

void CQvScan::SaveLookAheadState(QvLookAheadState& out) const {
    out.groupValues = m_lastGroupValues;
    out.haveGroupValues = m_haveGroupValues;
    out.sort = m_aSort;
    out.breakCounter = m_nBreakCounter;
    out.totalsPos = m_totalsFile.file.IsOpen() ? m_totalsFile.file.Tell() : -1;
    out.totalsOrderPos = m_totalsFile.order.IsOpen() ? m_totalsFile.order.Tell() : -1;
    out.totalsPending = m_bTotalsPending;
    out.counts.clear();
    out.sums.clear();
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) {
        out.counts.push_back(f->m_nTotalCount);
        out.sums.push_back(f->m_dTotalAcc);
        out.sums.push_back(f->m_dTotalAcc2);
    }
}

void CQvScan::RestoreLookAheadState(const QvLookAheadState& in) {
    m_lastGroupValues = in.groupValues;
    m_haveGroupValues = in.haveGroupValues;
    m_aSort = in.sort;
    m_nBreakCounter = in.breakCounter;
    if (in.totalsPos >= 0 && m_totalsFile.file.IsOpen()) m_totalsFile.file.Seek(in.totalsPos);
    if (in.totalsOrderPos >= 0 && m_totalsFile.order.IsOpen()) m_totalsFile.order.Seek(in.totalsOrderPos);
    m_bTotalsPending = in.totalsPending;
    std::size_t i = 0;
    for (QvField* f = m_engine.m_pFieldList; f && i < in.counts.size(); f = f->m_pNext, ++i) {
        f->m_nTotalCount = in.counts[i];
        f->m_dTotalAcc = in.sums[2 * i];
        f->m_dTotalAcc2 = in.sums[2 * i + 1];
    }
}

// ---- Record cache

// The look-ahead writes a record or two to the cache and reads them back straight away, at
// nearly every page end: the newest part of the cache stays in memory and goes to the file in
// blocks, so that a look-ahead costs no file access. The file holds the same bytes in the end.
bool QvRecordCache::FlushTail() {
    if (tail.empty()) return true;
    const bool ok = file.Seek(tailBase) && file.Write(tail.data(), tail.size());
    tail.clear();
    return ok;
}

bool QvRecordCache::Write(const void* data, std::size_t n) {
    constexpr std::size_t kTailBytes = 64 * 1024;
    if (!tail.empty() && writePos != tailBase + static_cast<std::int64_t>(tail.size()) && !FlushTail()) return false;
    if (tail.empty()) tailBase = writePos;
    const auto* p = static_cast<const std::uint8_t*>(data);
    tail.insert(tail.end(), p, p + n);
    return tail.size() < kTailBytes || FlushTail();
}

bool QvRecordCache::Read(void* data, std::size_t n) {
    const std::int64_t end = tailBase + static_cast<std::int64_t>(tail.size());
    if (!tail.empty() && readPos >= tailBase && readPos + static_cast<std::int64_t>(n) <= end) {
        std::memcpy(data, tail.data() + (readPos - tailBase), n);
        return true;
    }
    if (!FlushTail() || !file.Seek(readPos)) return false;
    return file.Read(data, n) == static_cast<std::int64_t>(n);
}

int CQvScan::SaveRecordState() {
    if (m_cache.active) return QVERR_RECORD_CACHE;
    if (!m_replay.positions.IsOpen() && !m_cache.file.IsOpen()) {
        m_cache.tail.clear();
        if (!m_cache.file.Create(TempFileName("CAC"))) return QVERR_CREATE_CACHE;
        m_cache.created = 1;
    }
    m_return.counters = {m_nRecordsRead, m_nGroupRemaining, static_cast<std::int32_t>(m_cache.readPos), m_nRecordsMade,
                         m_pCurTable ? SlotOf(m_pCurTable) : 0};
    m_return.slots.clear();
    // No slot past the last one in use holds a table; the look-ahead saves at nearly every page end.
    for (int i = 0, end = m_engine.SlotEnd(); i < end; ++i)
        if (const QvTableSlot* s = m_engine.Slot(i)) {
            m_return.slots.push_back(s->m_dwState);
            m_return.slots.push_back(static_cast<std::uint32_t>(s->m_nRecNo));
            m_return.slots.push_back(s->m_dwFileFlags);
        }
    // The look-ahead saves at nearly every page end: the buffers are kept from save to save.
    std::size_t saved = 0;
    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext, ++saved) {
        if (saved == m_return.values.size()) m_return.values.emplace_back();
        m_return.values[saved].assign(f->m_valueStore.begin(), f->m_valueStore.end());
    }
    m_return.values.resize(saved);
    m_return.counters.push_back(static_cast<std::int32_t>(m_replay.positions.IsOpen() ? m_replay.positions.Tell() : 0));
    m_cache.active = 1;
    ++m_nRecordsRead;
    return 0;
}

void CQvScan::KeepWalkPosition() {
    QvWalkResume& w = m_return.walk;
    w.slots.clear();
    for (int i = 0, end = m_engine.SlotEnd(); i < end; ++i)
        if (const QvTableSlot* s = m_engine.Slot(i))
            w.slots.insert(w.slots.end(), {s->m_dwState, static_cast<std::uint32_t>(s->m_nRecNo), s->m_dwFileFlags});
    w.curSlot = m_pCurTable ? SlotOf(m_pCurTable) : 0;
    // Only the slots in use hold a group mark; the look-ahead runs at nearly every page end.
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(m_engine.SlotEnd()), m_groupAhead.size());
    w.groupAhead.assign(m_groupAhead.begin(), m_groupAhead.begin() + static_cast<std::ptrdiff_t>(used));
    w.ended = m_nLastScanResult != QVERR_REJECTED ? m_nLastScanResult : 0;
    w.pending = true;
}

// The replay has made the last record the walk read ahead: the tables stand on the same
// records, so the walk's own marks of where it is go back in place and its next step moves on
// from that record.
void CQvScan::ResumeWalkAfterReplay() {
    QvWalkResume& w = m_return.walk;
    if (!w.pending) return;
    w.pending = false;
    std::size_t k = 0;
    for (int i = 0, end = m_engine.SlotEnd(); i < end && k + 3 <= w.slots.size(); ++i)
        if (QvTableSlot* s = m_engine.Slot(i)) {
            s->m_dwState = w.slots[k++];
            s->m_nRecNo = static_cast<std::int32_t>(w.slots[k++]);
            s->m_dwFileFlags = w.slots[k++];
        }
    m_pCurTable = m_engine.Slot(w.curSlot);
    std::copy_n(w.groupAhead.begin(), std::min(w.groupAhead.size(), m_groupAhead.size()), m_groupAhead.begin());
    m_return.walkEnd = w.ended;
}

int CQvScan::RestoreRecordState() {
    if (m_return.counters.empty()) return QVERR_NOTHING_SAVED;
    // A look-ahead that ended inside an earlier replay left the walk where that replay's
    // position says; one that went on with the walk left it here.
    if (!m_return.walk.pending && !m_replay.positions.IsOpen()) KeepWalkPosition();
    std::size_t k = 0;
    for (int i = 0, end = m_engine.SlotEnd(); i < end; ++i)
        if (QvTableSlot* s = m_engine.Slot(i); s && k + 2 < m_return.slots.size() + 1) {
            s->m_dwState = m_return.slots[k++];
            s->m_nRecNo = static_cast<std::int32_t>(m_return.slots[k++]);
            s->m_dwFileFlags = m_return.slots[k++] | FILE_FORCE_SEEK;
        }
    std::size_t j = 0;
    for (QvField* f = m_engine.m_pFieldList; f && j < m_return.values.size(); f = f->m_pNext, ++j)
        // A field that gained its previous value since the save (a memo's reference) gets its
        // current value back in the first half.
        if (!m_return.values[j].empty() && f->m_valueStore.size() >= m_return.values[j].size())
            std::copy(m_return.values[j].begin(), m_return.values[j].end(), f->m_valueStore.begin());
    m_nRecordsRead = m_return.counters[0];
    m_nGroupRemaining = m_return.counters[1];
    m_cache.readPos = m_return.counters[2];
    m_nRecordsMade = m_return.counters[3];
    m_pCurTable = m_engine.Slot(m_return.counters[4]);
    if (m_replay.positions.IsOpen()) m_replay.positions.Seek(m_return.counters[5]);
    if (m_cache.readPos < m_cache.writePos) m_cache.replay = 1;
    else if (m_return.walk.pending) {
        // Nothing read ahead: the walk goes on from the record it was saved at, and a step
        // that ended the data there ends it again.
        m_return.walk.pending = false;
        m_return.walkEnd = m_return.walk.ended;
    }
    m_cache.active = 0;
    m_return.counters.clear();
    return 0;
}

}  // namespace qvscan
