// The engine object: its settings, table slots and the field list. Opening tables is in
// qv_table_open.cpp, the file-handle pool in qv_file_handles.cpp.
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_container.h"
#include "qvwrun/data/tables/qv_oem.h"

namespace qvdata {

// The flags are tested in a fixed order, so FPT wins over SMT and SMT over DBV; with none of them
// set the memo file is taken to be a .DBT beside the table.
std::string QvTableSlot::MemoPath() const {
    const char* ext = (m_dwFileFlags & FILE_MEMO_FPT)   ? ".FPT"
                      : (m_dwFileFlags & FILE_MEMO_SMT) ? ".SMT"
                      : (m_dwFileFlags & FILE_MEMO_DBV) ? ".DBV"
                                                        : ".DBT";
    return CQvComposite::ReplaceExtension(m_szTablePath, ext);
}

// The comparer captures this and reads m_collation at each call, so a collation set later applies
// to index searches too. The captured pointer is one reason the object must stay uncopied.
CQvComposite::CQvComposite(QvEngineSettings settings) : m_settings(std::move(settings)) {
    m_nShareMode = m_settings.allowWrites ? 0x40 : 0x20;
    m_index.m_keyCompare = [this](const char* a, const char* b, int n, int x, int c) {
        return m_collation.CompareKeyN(a, b, n, x, c);
    };
}

CQvComposite::~CQvComposite() { CloseAll(); }

void CQvComposite::UseSettings(QvEngineSettings settings) {
    m_settings = std::move(settings);
    m_nShareMode = m_settings.allowWrites ? 0x40 : 0x20;
}

// ---- Slots and fields

int CQvComposite::NewTableSlot() {
    // The lowest free number is reused, so slot numbers don't tell the order of opening; -1 means
    // all are taken.
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        auto& p = m_apSlots[static_cast<std::size_t>(i)];
        if (!p) {
            p = std::make_unique<QvTableSlot>();
            ++m_nSlots;
            SlotsChanged();
            return i;
        }
    }
    return -1;
}

void CQvComposite::FreeTableSlot(int slot) {
    QvTableSlot* s = Slot(slot);
    if (!s) return;
    // The index goes first, its cache before the index itself, while the slot that holds the
    // pointer still exists.
    if (s->m_pIndex) {
        m_index.FreeIndexCache(s->m_pIndex);
        m_index.CloseIndex(s->m_pIndex);
        s->m_pIndex = nullptr;
        --m_nOpenFiles;
    }
    // Both files are counted off before reset() destroys the slot, since IsOpen can't be asked
    // afterwards.
    if (s->m_fileTable.IsOpen()) --m_nOpenFiles;
    if (s->m_fileMemo.IsOpen()) --m_nOpenFiles;
    if (m_pFailedSlot == s) m_pFailedSlot = nullptr;
    m_apSlots[static_cast<std::size_t>(slot)].reset();
    --m_nSlots;
    SlotsChanged();
}

// Finds the end by walking down from the top: with slots 0 and 2 in use it gives 3, with none 0.
// Empty slots can lie below it, so walks must still test for null.
void CQvComposite::SlotsChanged() {
    m_nSlotEnd = QV_MAX_SLOTS;
    while (m_nSlotEnd > 0 && !m_apSlots[static_cast<std::size_t>(m_nSlotEnd - 1)]) --m_nSlotEnd;
}

// Expects a non-null pointer, because empty slots hold null and would match it.
int CQvComposite::SlotIndex(const QvTableSlot* slot) const {
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (m_apSlots[static_cast<std::size_t>(i)].get() == slot) return i;
    return -1;
}

// Rebuilds the head, the m_pNext links and m_nFields from m_fields, the owner. It must follow
// every insertion or removal, as FieldAt checks its bounds against m_nFields.
void CQvComposite::RelinkFields() {
    m_pFieldList = m_fields.empty() ? nullptr : m_fields.front().get();
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->m_pNext = i + 1 < m_fields.size() ? m_fields[i + 1].get() : nullptr;
    m_nFields = static_cast<std::int32_t>(m_fields.size());
}

QvField* CQvComposite::NewField(int /*flags*/) {
    m_fields.push_back(std::make_unique<QvField>());
    RelinkFields();
    LayoutChanged();
    return m_fields.back().get();
}

// A pointer that isn't in the list is ignored; otherwise the field is destroyed and the caller's
// pointer is dead.
void CQvComposite::DeleteField(QvField* field) {
    auto it = std::find_if(m_fields.begin(), m_fields.end(), [field](const auto& p) { return p.get() == field; });
    if (it == m_fields.end()) return;
    if (m_pFirstNewField == field) m_pFirstNewField = nullptr;
    m_fields.erase(it);
    RelinkFields();
    LayoutChanged();  // the fields behind the later numbers moved
}

int CQvComposite::FieldIndex(const QvField* field) const {
    if (!field) return -1;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].get() == field) return static_cast<int>(i);
    return -1;
}

std::vector<QvField*> CQvComposite::FieldsOfTable(int slot) const {
    std::vector<QvField*> out;
    for (const auto& f : m_fields)
        if (f->m_bTable == slot) out.push_back(f.get());
    return out;
}

// With duplicate names in one table, the first in list order is returned.
QvField* CQvComposite::FindField(int slot, std::string_view name) const {
    for (const auto& f : m_fields) {
        if (f->m_bTable != slot) continue;
        if (EqualNoCase(f->m_szName, name)) return f.get();
    }
    return nullptr;
}

}  // namespace qvdata
