// Questions about the data model (which calculations use a field, whether a value is present,
// the tables in relation order) and the upkeep of fields: names, removal with renumbering, and
// the change of the report's RI_MEMO text file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/expr/code_walk.h"

namespace qvscan {

namespace {

// The owner is OWNER_TEXT_FILE for entries of the current text file and 240 for those of a file
// being replaced, so one test picks out either group.
bool IsEntry(const QvField& f, int owner) { return f.m_bTable == owner && !f.IsAlias() && !(f.m_dwKind & KIND_ORDERED); }

}  // namespace

// Takes one field out and closes the gap in the numbering: field numbers above the deleted one,
// kept in slots, fields, code and sort entries, drop by one. Deleting field 3 turns a reference to
// 5 into 4 and leaves 2 alone. The number is read first and the field goes last, because the steps
// between compare against that number and walk the list the field is still in.
void CQvScan::DeleteFieldRenumbered(QvField* f) {
    CQvComposite& e = m_engine;
    const int n = e.FieldIndex(f);
    if (n < 0) return;
    ForgetRunFilter();
    if (f == m_engine.m_pFilterField) m_engine.m_pFilterField = nullptr;
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = e.Slot(i); s && s->m_iLinkField > n) --s->m_iLinkField;
    for (QvField* g = e.m_pFieldList; g; g = g->m_pNext) {
        if (g == f) continue;
        if ((g->IsAlias() || (g->m_bClass & 0x02)) && g->m_iRefField > n) --g->m_iRefField;
        // When the renumbering returns false the code is emptied, so that no code stays behind
        // with numbers of the old count.
        if (!g->m_pCode.empty() && !qvexpr::RenumberFieldReferences(g->m_pCode, n)) g->m_pCode.clear();
        if (!g->m_pTotalExpr.empty() && !qvexpr::RenumberFieldReferences(g->m_pTotalExpr, n)) g->m_pTotalExpr.clear();
    }
    for (QvSortEntry& s : m_aSort)
        if (s.field > n) --s.field;
    if (m_iFirstTextField > n) --m_iFirstTextField;
    // The cursors are keyed by the field's address and the previous flag, so both keys go while
    // the address still belongs to this field.
    m_composeCursors.erase({f, false});
    m_composeCursors.erase({f, true});
    e.DeleteField(f);
}

static bool CodeUses(const std::vector<std::uint8_t>& code, const std::function<bool(std::uint8_t, std::uint32_t)>& match) {
    bool found = false;
    if (code.empty()) return false;
    qvexpr::WalkCode(code, [&](std::size_t at, std::uint8_t op) {
        if (op == qvexpr::CALC_FIELD || op == qvexpr::CALC_FIELD_PREV || op == qvexpr::CALC_TABLE) {
            // The operand is the four bytes right after the opcode and may lie at any alignment,
            // hence the copy.
            std::uint32_t v;
            std::memcpy(&v, code.data() + at + 1, 4);
            if (match(op, v)) found = true;
        }
        return !found;
    });
    return found;
}

// Returns the first user in list order, or null, and looks at both the value code and the total
// code. Fields that are neither calculations nor marked with class bit 0x02 are passed over, as
// are those with a kind bit of 0x32.
QvField* CQvScan::FindCalcUsingField(int field) const {
    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) {
        if (!((f->m_dwKind & KIND_CALC) || (f->m_bClass & 0x02)) || (f->m_dwKind & 0x32)) continue;
        auto match = [&](std::uint8_t op, std::uint32_t v) {
            // A table operand is a number of another sort: code that names table 4 must not count
            // as using field 4.
            return op != qvexpr::CALC_TABLE && static_cast<int>(v) == field;
        };
        if (CodeUses(f->m_pCode, match) || CodeUses(f->m_pTotalExpr, match)) return f;
    }
    return nullptr;
}

int CQvScan::IsValuePresent(QvField& f, bool previous) {
    // Without a buffer for the previous value the current value is tested, even when the previous
    // one was asked for.
    std::uint8_t* v = previous && f.m_pPrevValue ? f.m_pPrevValue : f.m_pValue;
    if (!v) return 0;
    switch (f.m_dwKind & KIND_TYPE_MASK) {
        case KIND_NUMERIC: {
            const double d = LoadDouble(v);
            // Zero, NULL_NUMBER and plus infinity count as absent; minus infinity counts as
            // present.
            return d != 0 && d != NULL_NUMBER && !(std::isinf(d) && d > 0) ? 1 : 0;
        }
        case KIND_LOGICAL: return v[0] != 0 ? 1 : 0;
        case KIND_DATE:
        case KIND_DATETIME:
        case KIND_TIME: {
            std::int32_t day;
            std::memcpy(&day, v, 4);
            if ((f.m_dwKind & KIND_TYPE_MASK) == KIND_DATE) return day != BLANK_DATE && day != INVALID_DATE ? 1 : 0;
            const double t = LoadDouble(v + 4);
            // The day takes four bytes and the time follows as a double at offset 4. One usable
            // part is enough, so a blank day with a real time is still present.
            return (day != BLANK_DATE && day != INVALID_DATE) || (t != NULL_NUMBER && !std::isinf(t)) ? 1 : 0;
        }
        case KIND_MEMO: {
            // The flag is on only while ComposeText runs and must be cleared before either return
            // below, or later composing would still run as a blank test.
            m_bBlankTest = 1;
            QvComposedText text;
            const int r = ComposeText(f, previous, false, text);
            m_bBlankTest = 0;
            if (r != 0) return 1;  // a memo that cannot be read counts as present
            return std::any_of(text.text.begin(), text.text.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); }) ? 1 : 0;
        }
        default: {
            const std::size_t cap = CQvComposite::ValueSize(f, m_engine.m_settings.longText);
            std::size_t n = strnlen(reinterpret_cast<const char*>(v), cap);
            while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == m_settings.spaceSubstitute)) --n;
            // The test also changes the value: trailing blanks are cut off in the field's own
            // buffer, so "AB  " becomes "AB". A value that fills the whole capacity has no room
            // for a terminator and stays as it is.
            if (n < cap) v[n] = 0;
            return n > 0 ? 1 : 0;
        }
    }
}

QvTableSlot* CQvScan::SlotByAlias(std::string_view alias) const {
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = m_engine.Slot(i); s && EqualNoCase(s->m_szAlias, alias)) return s;
    return nullptr;
}

// Returns 1 when the text holds one of the listed characters, the blank among them. An empty text
// holds none and gives 0.
int CQvScan::IsInvalidAlias(std::string_view text) {
    static constexpr std::string_view bad = ": +-/*^%(),=#<>$!\"'[{";
    return text.find_first_of(bad) != std::string_view::npos ? 1 : 0;
}

// Gives 0 for a usable name, 44 for a malformed or reserved one and 45 for a name another field
// has. A field may keep its own name, whatever its form, since that is settled before the other
// tests; changing only its case passes too.
int CQvScan::ValidateFieldName(std::string_view name, const QvField* field) const {
    if (field && EqualNoCase(name, field->m_szName)) return 0;
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return 44;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return 44;
    for (std::string_view word : {"TRUE", "YES", "ON", "FALSE", "NO", "OFF", "AND", "OR", "NOT"})
        if (EqualNoCase(name, word)) return 44;
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext)
        if (f != field && !f->IsAlias() && EqualNoCase(name, f->m_szName)) return 45;
    return 0;
}

QvField* CQvScan::FindTextFileEntry(const QvField& field) const {
    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext)
        if (IsEntry(*f, OWNER_TEXT_FILE) && EqualNoCase(f->m_szName, field.m_szName)) return f;
    return nullptr;
}

// Marks a field and, transitively, every calculation, total and alias that depends on it; a
// link field cannot go (3126).
static int MarkWithDependents(CQvScan& scan, CQvComposite& e, std::vector<char>& marked) {
    // Passes repeat until one adds nothing, since a field may depend on one with a higher number.
    // With 5 marked, 2 using 5 and 1 using 2, the first pass marks 2 and the second marks 1. Newly
    // marked fields get the link test in the next pass.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < e.m_nFields; ++i) {
            if (!marked[static_cast<std::size_t>(i)]) continue;
            const QvField* f = e.FieldAt(i);
            if (f->m_dwKind & KIND_LINK) {
                e.m_pErrorField = const_cast<QvField*>(f);
                return QVERR_DELETE_LINK_FIELD;
            }
            for (int j = 0; j < e.m_nFields; ++j) {
                if (marked[static_cast<std::size_t>(j)]) continue;
                const QvField* g = e.FieldAt(j);
                const bool refers = ((g->IsAlias() || (g->m_bClass & 0x02)) && g->m_iRefField == i) ||
                                    (scan.FindCalcUsingField(i) == g);
                if (refers || qvexpr::CodeReferencesField(g->m_pCode, i)) {
                    marked[static_cast<std::size_t>(j)] = 1;
                    changed = true;
                }
            }
        }
    }
    return 0;
}

// First half of a change that CommitTextFile or CancelTextFileChange completes. An empty path asks
// for removal, and count tells how many fields the change would cost. m_nTextChange records what
// is pending: 1 for a replacement, 2 for a removal, 0 for nothing.
int CQvScan::ChangeTextFile(const std::string& path, const std::string& alias, int& count) {
    CQvComposite& e = m_engine;
    count = 0;
    m_nTextChange = 0;
    m_bTextAliasOnly = 0;
    if (!path.empty()) {
        if (IsInvalidAlias(alias)) return QVERR_INVALID_ALIAS;
        if (SlotByAlias(alias)) return QVERR_DUPLICATE_ALIAS;
    }
    std::vector<char> marked(static_cast<std::size_t>(e.m_nFields), 0);
    auto countMarked = [&](int owner, bool withNamesakes) -> int {
        for (int i = 0; i < e.m_nFields; ++i) {
            const QvField* f = e.FieldAt(i);
            if (IsEntry(*f, owner) && (!withNamesakes || !FindTextFileEntry(*f))) marked[static_cast<std::size_t>(i)] = 1;
        }
        const int r = MarkWithDependents(*this, e, marked);
        if (r != 0) return r;
        // Aliases are marked along with their fields but left out of the count.
        for (int i = 0; i < e.m_nFields; ++i)
            if (marked[static_cast<std::size_t>(i)] && !e.FieldAt(i)->IsAlias()) ++count;
        return 0;
    };
    if (path.empty()) {
        if (m_pszTextFile.empty()) return 0;
        m_nTextChange = 2;
        return countMarked(OWNER_TEXT_FILE, false);
    }
    if (!m_pszTextFile.empty()) {
        m_szOldTextAlias = m_szTextAlias;
        m_szNewTextAlias = alias;
        if (path == m_pszTextFile && EqualNoCase(alias, m_szTextAlias)) return 0;
        m_nTextChange = 1;
        // The same file without entries needs no reopening; only the alias is new, and the commit
        // does the renaming.
        if (path == m_pszTextFile && !m_bTextHasEntries) {
            m_bTextAliasOnly = 1;
            return 0;
        }
        m_pszOldTextFile = m_pszTextFile;
        m_fileText.Close();
        // Old entries are parked under owner 240, so that they can be told from the entries of the
        // new file while both are in the list.
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
            if (IsEntry(*f, OWNER_TEXT_FILE)) f->m_bTable = 240;
        // On failure m_nTextChange stays 1, so CancelTextFileChange can still bring back the old
        // file and its entries.
        const int r = OpenTextFile(path, alias);
        if (r != 0) return r;
        // The field count may have changed with the opening, so the marks are sized anew before
        // they are used by number.
        marked.assign(static_cast<std::size_t>(e.m_nFields), 0);
        // Only old entries without a namesake in the new file count as lost; the others are
        // carried over on commit.
        return countMarked(240, true);
    }
    m_nTextChange = 0;
    return OpenTextFile(path, alias);
}

// Rewrites the expression and total texts only; the compiled code holds numbers and is not touched
// here.
void CQvScan::RenameInExpressions(qvexpr::QvRenameWhat what, int number, const std::string& newName) {
    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) {
        if (f->IsAlias()) continue;
        for (std::string* text : {&f->m_pExprText, &f->m_pTotalText})
            if (!text->empty()) *text = qvexpr::RenameInExpressionText(*m_calc, *text, what, number, newName);
    }
}

void CQvScan::CommitTextFile(bool ansi) {
    CQvComposite& e = m_engine;
    // A removal leaves no text file for the setting to describe, so the argument is ignored then.
    if (m_nTextChange != 2) m_settings.textFileAnsi = ansi ? 1 : 0;
    if (m_nTextChange == 1 && m_bTextAliasOnly) {
        // The whole-file field bears the alias: the expressions follow both the qualifier and the
        // field's name, each while the other still names what it named.
        int wholeFile = -1;
        for (int i = 0; i < e.m_nFields; ++i)
            if (IsEntry(*e.FieldAt(i), OWNER_TEXT_FILE) && !(e.FieldAt(i)->m_dwKind & KIND_CALC)) wholeFile = i;
        RenameInExpressions(qvexpr::RENAME_TABLE_ALIAS, OWNER_TEXT_FILE, m_szNewTextAlias);
        m_szTextAlias = m_szNewTextAlias;
        if (wholeFile >= 0) RenameInExpressions(qvexpr::RENAME_FIELD, wholeFile, m_szNewTextAlias);
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
            if (IsEntry(*f, OWNER_TEXT_FILE) && !(f->m_dwKind & KIND_CALC))
                std::snprintf(f->m_szName, sizeof f->m_szName, "%s", m_szNewTextAlias.c_str());
    } else if (m_nTextChange == 1) {
        // Old entries with a namesake in the new file keep their place in the report.
        std::vector<QvField*> drop;
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
            if (!IsEntry(*f, 240)) continue;
            if (QvField* fresh = FindTextFileEntry(*f)) {
                // The old field takes over the position and length of its namesake, then returns
                // to the normal owner. The new field is dropped in its place, so references to the
                // old one stay valid.
                f->m_nRecPos = fresh->m_nRecPos;
                f->m_nColLen = fresh->m_nColLen;
                e.LayoutChanged();
                f->m_memo.startOffset = f->m_memo.currentOffset = fresh->m_nRecPos;
                f->m_memo.endOffset = fresh->m_nColLen;
                f->m_bTable = OWNER_TEXT_FILE;
                drop.push_back(fresh);
            } else {
                drop.push_back(f);
            }
        }
        std::vector<char> marked(static_cast<std::size_t>(e.m_nFields), 0);
        // The numbers are looked up only now, before the first deletion shifts them.
        for (QvField* f : drop) marked[static_cast<std::size_t>(e.FieldIndex(f))] = 1;
        // Deleting from the highest number down keeps the remaining marks valid: with 3 and 7
        // marked, removing 7 leaves 3 in place. If a link field is among the dependents, nothing
        // is deleted.
        if (MarkWithDependents(*this, e, marked) == 0)
            for (int i = e.m_nFields - 1; i >= 0; --i)
                if (marked[static_cast<std::size_t>(i)]) DeleteFieldRenumbered(e.FieldAt(i));
        m_pszOldTextFile.clear();
        // Found afresh because the deletions and the changed owners move it; -1 stands for no
        // entry.
        m_iFirstTextField = -1;
        for (int i = 0; i < e.m_nFields; ++i)
            if (IsEntry(*e.FieldAt(i), OWNER_TEXT_FILE)) {
                m_iFirstTextField = i;
                break;
            }
    } else if (m_nTextChange == 2) {
        std::vector<char> marked(static_cast<std::size_t>(e.m_nFields), 0);
        for (int i = 0; i < e.m_nFields; ++i)
            if (IsEntry(*e.FieldAt(i), OWNER_TEXT_FILE)) marked[static_cast<std::size_t>(i)] = 1;
        if (MarkWithDependents(*this, e, marked) == 0)
            for (int i = e.m_nFields - 1; i >= 0; --i)
                if (marked[static_cast<std::size_t>(i)]) DeleteFieldRenumbered(e.FieldAt(i));
        m_fileText.Close();
        m_pszTextFile.clear();
        m_iFirstTextField = -1;
    }
    // An alias change leaves the dependencies as they were, so only the other changes rebuild the
    // order.
    if (m_nTextChange != 0 && !m_bTextAliasOnly)
        if (QvField* bad = BuildEvaluationOrder()) ShowOrderError(bad);
    m_nTextChange = 0;
    m_bTextAliasOnly = 0;
}

void CQvScan::CancelTextFileChange() {
    CQvComposite& e = m_engine;
    // A pending removal or alias change has not touched any field yet, so clearing the two flags
    // undoes it.
    if (m_nTextChange == 1 && !m_bTextAliasOnly) {
        // This must come before the owners are restored: until then the old entries bear 240 and
        // are distinct from those of the new file.
        DeleteTextFields();
        m_fileText.Close();
        m_szTextAlias = m_szOldTextAlias;
        m_pszTextFile = m_pszOldTextFile;
        if (!m_pszTextFile.empty()) m_fileText.Open(m_pszTextFile);
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
            if (IsEntry(*f, 240)) f->m_bTable = OWNER_TEXT_FILE;
        m_pszOldTextFile.clear();
    }
    m_nTextChange = 0;
    m_bTextAliasOnly = 0;
}

}  // namespace qvscan
