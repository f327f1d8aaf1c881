/*
 * Answers the expression engine's questions about fields, tables and the run by reading the table
 * engine at the moment of the call, so the answers follow the current record without a copy being
 * kept. Fields are reached by position and tables by slot, and an unknown one yields a blank, zero
 * or empty answer instead of an error. The constructor can install the object in a calculation
 * engine, and the destructor takes it out again. The state held here is small: the name focus and
 * the hidden columns, which steer name lookup through FieldInfo, and the query letter, which
 * steers QueryDescription.
 */
#include "qvwrun/data/bind/qv_engine_fields.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cctype>

#include "qvwrun/data/tables/qv_oem.h"
#include "qvwrun/data/values/language.h"
#include "qvwrun/data/query/query.h"

namespace qvscan {
namespace {

// Blank values for a field without a buffer: zero bytes read as an empty text, 0, false, day 0.
alignas(8) const std::uint8_t kBlank[600] = {};

// The bit of m_bLinkFlags at which OneToManyRoot stops climbing.
constexpr std::uint8_t LINK_STARTS_MANY = 0x80;

}  // namespace

// Both objects are held by reference or pointer and must outlive this one, since the destructor
// still calls calc. Without calc nothing is installed and the caller sets the field list itself,
// as QualifyDuplicateNames does.
QvEngineFields::QvEngineFields(CQvComposite& engine, qvexpr::QvCalcEngine* calc) : m_engine(engine), m_calc(calc) {
    if (m_calc) {
        m_calc->SetFields(this);
        m_calc->SetRunServices(this);
        m_calc->SetUseCheck(this);
    }
}

QvEngineFields::~QvEngineFields() {
    if (!m_calc) return;
    // Each role is cleared only if this object still holds it, so an adapter installed later stays
    // in place.
    if (m_calc->Fields() == this) m_calc->SetFields(nullptr);
    if (&m_calc->Run() == this) m_calc->SetRunServices(nullptr);
    if (m_calc->UseCheck() == this) m_calc->SetUseCheck(nullptr);
}

void QvEngineFields::HideFromNames(std::vector<const QvField*> columns) {
    // FieldInfo finds columns by binary search, so the list must be sorted with the same order.
    // std::less gives a total order even for pointers into different objects. Each call replaces
    // the former list, and an empty one hides nothing.
    std::sort(columns.begin(), columns.end(), std::less<>());
    m_hidden = std::move(columns);
}

qvexpr::QvFieldInfo QvEngineFields::FieldInfo(int position) const {
    qvexpr::QvFieldInfo info;
    const QvField* f = m_engine.FieldAt(position);
    if (!f) return info;
    info.name = f->m_szName;
    info.table = f->m_bTable;
    info.typeFlags = f->m_dwKind;
    info.flags2 = f->m_dwRole;  // the second flag word
    info.extra = f->m_bClass;   // the extra flag byte
    // A useWord of -1 hides a field from name lookup. With the focus on field 7 called NAME, a
    // field 3 called name gets -1 while field 7 keeps its default.
    if (m_nFocus >= 0 && position != m_nFocus) {
        const QvField* focus = m_engine.FieldAt(m_nFocus);
        if (focus && EqualNoCase(f->m_szName, focus->m_szName)) info.useWord = -1;
    }
    // This applies whatever the focus is: a focused field that is also in the list is hidden too.
    if (std::binary_search(m_hidden.begin(), m_hidden.end(), f, std::less<>())) info.useWord = -1;
    info.width = f->m_nWidth;
    info.decimals = f->m_bDecimals;
    info.format = f->m_wFormat;
    info.format2 = f->m_wTimeFormat;
    info.dataLength = f->m_nColLen;
    info.resetLevel = f->m_bResetLevel;
    return info;
}

uint32_t QvEngineFields::FieldKind(int position) const {
    const QvField* f = m_engine.FieldAt(position);
    return f ? f->m_dwKind & qvvalues::FT_KIND_MASK : 0;
}

// The result is never null, so callers can read it without a check. A request for the previous
// value falls back to the current one when the field keeps no previous buffer.
const uint8_t* QvEngineFields::FieldValue(int position, bool previous) const {
    const QvField* f = m_engine.FieldAt(position);
    if (!f) return kBlank;
    const uint8_t* v = previous && f->m_pPrevValue ? f->m_pPrevValue : f->m_pValue;
    return v ? v : kBlank;
}

uint8_t QvEngineFields::FieldStatusBits(int position, bool previous) const {
    const QvField* f = m_engine.FieldAt(position);
    if (!f) return 0;
    // The condition is the one FieldValue uses, so the bits describe the same value that it
    // returns.
    return static_cast<uint8_t>((previous && f->m_pPrevValue ? f->m_bPrevValueState : f->m_bValueState) & 0x07);
}

bool QvEngineFields::ReadMemoText(int position, bool previous, std::string& out) const {
    out.clear();
    const QvField* f = m_engine.FieldAt(position);
    if (!f) return false;
    // The header is chosen by whether a previous value buffer exists, in step with FieldValue.
    const QvMemoHeader& h = previous && f->m_pPrevValue ? f->m_prevMemo : f->m_memo;
    return m_engine.ReadMemoText(*f, h, out) == 0;
}

void QvEngineFields::SetFieldType(int position, uint32_t typeFlags, int width, int decimals) {
    QvField* f = m_engine.FieldAt(position);
    if (!f) return;
    // Only the bits under KIND_TYPE_MASK are replaced; the other flags of the field survive a
    // change of type.
    f->m_dwKind = (f->m_dwKind & ~KIND_TYPE_MASK) | (typeFlags & KIND_TYPE_MASK);
    f->m_nWidth = width;
    f->m_bDecimals = static_cast<std::uint8_t>(decimals);
    // Called last, when kind, width and decimals already hold their new values.
    m_engine.LayoutChanged();
}

void QvEngineFields::MarkPreviousNeeded(int position) {
    QvField* f = m_engine.FieldAt(position);
    if (!f) return;
    f->m_dwKind |= KIND_TWO_VALUES;
    // A larger count that is already set must not be lowered.
    if (f->m_nKeepPrev == 0) f->m_nKeepPrev = 1;
}

int QvEngineFields::TableSlotByAlias(std::string_view alias) const {
    // Only the first 8 characters count, so CUSTOMERS finds the alias CUSTOMER. Case is ignored,
    // and the lowest matching slot wins.
    alias = alias.substr(0, 8);
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (const QvTableSlot* s = m_engine.Slot(i); s && s->m_szAlias[0] && EqualNoCase(s->m_szAlias, alias)) return i;
    return -1;
}

std::string QvEngineFields::TableAlias(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    return s ? std::string(s->m_szAlias) : std::string();
}

// ---- Table levels

int QvEngineFields::OneToManyRoot(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    // The guard ends the climb if the parent links form a loop.
    for (int guard = 0; s && guard < QV_MAX_SLOTS; ++guard) {
        if ((s->m_bLinkFlags & LINK_STARTS_MANY) || !s->m_pParent) return m_engine.SlotIndex(s);
        s = s->m_pParent;
    }
    return slot;  // a broken tree: the table itself
}

// Reduces each slot to its one-to-many root and returns the deepest of these. With roots at depths
// 0, 2 and 1, the one at depth 2 wins; equal depths are settled by later().
int QvEngineFields::TableLevelRoot(const std::vector<int>& slots) const {
    auto depth = [this](const QvTableSlot* s) {
        int d = 0;
        for (; s && s->m_pParent && d < QV_MAX_SLOTS; s = s->m_pParent) ++d;
        return d;
    };
    // Of two chains at the same depth, the one read later in its parent's sibling chain changes
    // faster, so its level is the one where the value changes.
    auto later = [this, &depth](const QvTableSlot* a, const QvTableSlot* b) {
        int da = depth(a), db = depth(b);
        for (; da > db; --da) a = a->m_pParent;
        for (; db > da; --db) b = b->m_pParent;
        // Climbs both chains in step until they hang under the same parent, so that the two can be
        // compared as siblings.
        for (int guard = 0; a && b && a->m_pParent != b->m_pParent && guard < QV_MAX_SLOTS; ++guard) {
            a = a->m_pParent;
            b = b->m_pParent;
        }
        if (!a || !b || a == b) return false;
        // If a is met after b in the sibling chain, a is the later one.
        for (const QvTableSlot* s = b->m_pNextSibling; s; s = s->m_pNextSibling)
            if (s == a) return true;
        return false;
    };
    int best = -1;
    int bestDepth = -1;
    for (int slot : slots) {
        const int root = OneToManyRoot(slot);
        const QvTableSlot* r = m_engine.Slot(root);
        if (!r) continue;
        const int d = depth(r);
        if (best < 0 || d > bestDepth || (d == bestDepth && root != best && later(r, m_engine.Slot(best)))) {
            best = root;
            bestDepth = d;
        }
    }
    // If no slot led to a table, the first one given is returned, or 0 for an empty list.
    return best < 0 ? (slots.empty() ? 0 : slots.front()) : best;
}

// ---- Run facts

uint32_t QvEngineFields::TableRecordNumber(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    // A negative number becomes 0; cast directly, -1 would turn into 4294967295.
    return s ? static_cast<uint32_t>(std::max(s->m_nRecNo, 0)) : 0;
}

bool QvEngineFields::TableRecordDeleted(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    // The deleted flag counts only while the slot has a positive record number.
    return s && s->m_nRecNo > 0 && s->m_bDeleted;
}

uint32_t QvEngineFields::TableRecordCount(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    return s ? static_cast<uint32_t>(std::max(s->m_nRecords, 0)) : 0;
}

std::string QvEngineFields::TableFileName(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    return s ? s->m_szTablePath : std::string();
}

std::string QvEngineFields::ContainerTableName(int slot) const {
    const QvTableSlot* s = m_engine.Slot(slot);
    return s ? s->m_szContainerName : std::string();
}

std::string QvEngineFields::QueryDescription() const {
    const std::string kAll = NumberedText(1239, "Include all records");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(QueryLetter())));
    // With no filter text an 'O' run has no filter in place of the rules: nothing to add.
    if (letter == 'O' && !m_engine.m_szFilterText.empty())
        return NumberedText(1240, "Include all records where ") + m_engine.m_szFilterText;
    // A query described by its rules needs both the query code and a calculation engine; without
    // either, the text for all records is returned.
    if (letter == 'E' || m_engine.m_queryCode.empty() || !m_calc) return kAll;
    qvscan::QvQueryRules rules(*m_calc);
    std::string text = rules.QueryDescription(m_engine.m_queryCode);
    return text.empty() ? kAll : text;
}

std::string QvEngineFields::TableTextToAnsi(std::string_view text) const {
    std::string out(text);
    // Converts the copy in place, so the text keeps its length.
    if (m_engine.m_collation.DBCHARS == 0) OemToAnsi(out.data(), out.size());
    return out;
}

}  // namespace qvscan
