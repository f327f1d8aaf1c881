// The run state a look-ahead past the current record disturbs, kept and put back.
#include "qvwrun/data/scan/qv_scan.h"

namespace qvdata {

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

}  // namespace qvdata
