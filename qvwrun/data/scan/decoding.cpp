// Decoding the tables' records into field values during the walk: the chart side told of the
// fields that change, and the kept values of lookup records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

namespace {

// The lookup records whose values are kept: record numbers up to the limit, and no more bytes
// than these for one table.
constexpr std::size_t kLookupValueLimit = 65536;
constexpr std::size_t kLookupValueBytes = 16u << 20;

}  // namespace

// ---- Chart notification

bool CQvScan::ChartWantsField(const QvField& f) const {
    if (!m_notifyChart || (!ReplayPass())) return false;
    if (!(f.m_dwRole & ROLE_FEEDS_CHART) || m_cache.active || m_bPrevRejected || m_bBlanking) return false;
    return !f.IsAlias() && !(f.m_bClass & 0x02) && !(f.m_dwKind & KIND_TOTAL_DEP) && f.m_pValue;
}

// A field is told of once per composite record, whether the scan decodes its table, the engine
// ages it before decoding or evaluating it, or the scan evaluates it.
void CQvScan::NotifyChartField(const QvField& f) {
    if (!ChartWantsField(f)) return;
    const int n = m_engine.FieldIndex(&f);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) >= m_chartToldAt.size()) m_chartToldAt.resize(static_cast<std::size_t>(n) + 1, -1);
    if (m_chartToldAt[static_cast<std::size_t>(n)] == m_nChartRound) return;
    m_chartToldAt[static_cast<std::size_t>(n)] = m_nChartRound;
    m_notifyChart(n);
}

// The engine ages values in its own decoding too (before it decodes a table or evaluates a
// chain); with a chart in the report it tells the scan of every field it ages.
void CQvScan::HookChartToEngine() {
    if (m_notifyChart)
        m_engine.m_onKeepPrevious = [this](const QvField& f) {
            if (!m_bBlankDecode) NotifyChartField(f);
        };
    else m_engine.m_onKeepPrevious = nullptr;
    m_chartToldAt.clear();
}

void CQvScan::DecodeTable(int slot) {
    if (m_notifyChart) {
        DecodeTableTold(slot, nullptr);
        return;
    }
    // The plain sort pass reads the master's key columns alone.
    if (slot == 0 && !m_sortDecodeOnly.empty()) {
        m_engine.DecodeRecord(slot, m_sortDecodeOnly);
        return;
    }
    m_engine.DecodeRecord(slot);
}

void CQvScan::DecodeTable(int slot, const std::vector<QvField*>& only) {
    if (m_notifyChart) {
        DecodeTableTold(slot, &only);
        return;
    }
    m_engine.DecodeRecord(slot, only);
}

// The decoding with a chart in the report: the columns of a table that moves to a record are
// told of first; a blank record (number 0) is no change a chart is told of, neither in the
// columns nor in what the engine ages for it.
void CQvScan::DecodeTableTold(int slot, const std::vector<QvField*>* only) {
    CQvComposite& e = m_engine;
    const QvTableSlot* t = e.Slot(slot);
    if (t && t->m_nRecNo > 0)
        for (const QvField* f : e.FieldsOfTable(slot))
            if (!(f->m_dwKind & KIND_CALC)) NotifyChartField(*f);
    m_bBlankDecode = !t || t->m_nRecNo <= 0;
    if (!only && slot == 0 && !m_sortDecodeOnly.empty()) only = &m_sortDecodeOnly;
    if (only) e.DecodeRecord(slot, *only);
    else e.DecodeRecord(slot);
    m_bBlankDecode = false;
}

// A lookup table's record decodes to the same values every time it is met in a run: the
// values of its columns are kept by record number and copied back instead of decoded again.
// Tables with memo or null-flag columns are always decoded.
void CQvScan::DecodeLookupRecord(int slot) {
    CQvComposite& e = m_engine;
    QvTableSlot* t = e.Slot(slot);
    if (slot >= static_cast<int>(m_lookupValues.size()) || !t->m_pNullFlagsCopy.empty() || t->m_nRecNo <= 0 ||
        (t->m_dwState & (ST_KEPT | ST_SKIP_REFRESH))) {
        DecodeTable(slot);
        return;
    }
    QvLookupValues& cache = m_lookupValues[static_cast<std::size_t>(slot)];
    if (cache.columns.empty() && !cache.refused) {
        for (QvField* f : e.FieldsOfTable(slot)) {
            if (f->m_dwKind & 0x82) continue;
            if ((f->m_dwKind & KIND_MEMO) || !f->m_pValue) {
                cache.refused = true;
                break;
            }
            if (f->m_dwKind & e.m_dwActiveMask)
                cache.columns.push_back({f, CQvComposite::ValueSize(*f, e.m_settings.longText)});
        }
        if (cache.refused) cache.columns.clear();
        for (const auto& c : cache.columns) cache.width += c.second + 1;
    }
    if (cache.refused || cache.columns.empty()) {
        DecodeTable(slot);
        return;
    }
    const std::size_t rec = static_cast<std::size_t>(t->m_nRecNo);
    if (rec < cache.present.size() && cache.present[rec]) {
        const std::uint8_t* p = cache.values.data() + rec * cache.width;
        for (const auto& [f, size] : cache.columns) {
            std::memcpy(f->m_pValue, p, size);
            f->m_bValueState = p[size];
            p += size + 1;
        }
        t->m_dwState &= ~0x0001u;
        return;
    }
    DecodeTable(slot);
    if (e.m_nStickyError || rec > kLookupValueLimit || cache.width * (rec + 1) > kLookupValueBytes) return;
    if (rec >= cache.present.size()) {
        const std::size_t size = std::max<std::size_t>(
            rec + 1, std::min<std::size_t>(static_cast<std::size_t>(t->m_nRecords) + 1, kLookupValueLimit + 1));
        cache.present.resize(size, 0);
        cache.values.resize(size * cache.width);
    }
    std::uint8_t* p = cache.values.data() + rec * cache.width;
    for (const auto& [f, size] : cache.columns) {
        std::memcpy(p, f->m_pValue, size);
        p[size] = f->m_bValueState;
        p += size + 1;
    }
    cache.present[rec] = 1;
}

}  // namespace qvscan
