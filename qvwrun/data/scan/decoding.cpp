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

void CQvScan::DecodeTable(int slot) {
    // The plain sort pass reads the master's key columns alone.
    if (slot == 0 && !m_sortDecodeOnly.empty()) {
        m_engine.DecodeRecord(slot, m_sortDecodeOnly);
        return;
    }
    m_engine.DecodeRecord(slot);
}

void CQvScan::DecodeTable(int slot, const std::vector<QvField*>& only) { m_engine.DecodeRecord(slot, only); }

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
