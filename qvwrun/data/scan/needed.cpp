// The fields a pass needs. A table's columns are decoded and a calculated field or total is
// computed only while it carries the active mark; a report that uses three columns of a wide
// table should not pay for the rest.
#include <cstdint>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "qvwrun/data/scan/qv_scan.h"

namespace qvscan {

void CQvScan::MarkNeededFields(std::span<const int> roots) {
    CQvComposite& e = m_engine;
    std::vector<int> pending(roots.begin(), roots.end());
    for (const QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        pending.push_back(s.field);
    }
    for (int g : m_aGroup) {
        if (g < 0) break;
        pending.push_back(g);
    }
    if (!e.m_queryCode.empty()) {
        std::vector<std::uint8_t> code = e.m_queryCode;
        qvscan::QvQueryRules::WalkQueryFields(code, [&](int n) {
            pending.push_back(n);
            return n;
        });
    }
    if (e.m_pFilterField) pending.push_back(e.FieldIndex(e.m_pFilterField));
    // A related table is found through its link field, whether or not the report shows it.
    for (int i = 1; i < QV_MAX_SLOTS; ++i)
        if (const QvTableSlot* s = e.Slot(i)) pending.push_back(s->m_iLinkField);
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) f->m_dwKind &= ~static_cast<std::uint32_t>(KIND_ACTIVE);
    // Everything a needed field is computed from: an alias's field, a calculated field's
    // references, a total's summarised field and condition.
    ActivateWithSources(std::move(pending));
}

void CQvScan::ActivateWithSources(std::vector<int> pending) {
    CQvComposite& e = m_engine;
    while (!pending.empty()) {
        QvField* f = e.FieldAt(pending.back());
        pending.pop_back();
        if (!f || (f->m_dwKind & KIND_ACTIVE)) continue;
        f->m_dwKind |= KIND_ACTIVE;
        if (f->IsAlias()) pending.push_back(f->m_iRefField);
        for (int r : ReferencedFields(*f)) pending.push_back(r);
    }
}

}  // namespace qvscan
