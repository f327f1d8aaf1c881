// The site's data dictionary: an indexed table that removes or describes the columns of the
// tables a run opens and adds calculated fields to them, applied when the user edits the query.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/code_walk.h"
#include "qvwrun/expr/expr_text.h"

namespace qvscan {

namespace {

// Both slash styles are tried before the drive colon, and just the last extension is cut:
// "C:\data\orders.dbf" and "C:orders.dbf" both give "orders", while "a.b.dbf" gives "a.b".
std::string TableKeyName(const std::string& path) {
    auto cut = path.find_last_of("\\/");
    if (cut == std::string::npos) cut = path.find_last_of(':');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return name;
}

// The fields of one table as the whole list, so that a table's formula names its own columns
// even where another table has a column of the same name.
class TableFieldSource : public qvexpr::QvFieldSource {
public:
    TableFieldSource(const QvScanFields& all, std::vector<int> numbers) : all_(all), numbers_(std::move(numbers)) {}
    int FieldCount() const override { return static_cast<int>(numbers_.size()); }
    qvexpr::QvFieldInfo FieldInfo(int position) const override { return all_.FieldInfo(Map(position)); }
    const uint8_t* FieldValue(int position, bool previous) const override { return all_.FieldValue(Map(position), previous); }
    int TableSlotByAlias(std::string_view alias) const override { return all_.TableSlotByAlias(alias); }
    std::string TableAlias(int slot) const override { return all_.TableAlias(slot); }

private:
    // Turns a position in this table's list into the engine's field index. A position outside the
    // list becomes -1 and is passed on as such to the full field list.
    int Map(int position) const {
        return position >= 0 && position < FieldCount() ? numbers_[static_cast<std::size_t>(position)] : -1;
    }
    const QvScanFields& all_;
    std::vector<int> numbers_;
};

}  // namespace

// Resolves names against a field list holding this table's columns alone, then has them written
// with the table's alias. A table without an alias gets its text back unchanged.
std::string CQvScan::QualifyForTable(std::string_view text, int slot) {
    const QvTableSlot* t = m_engine.Slot(slot);
    if (!t || !t->m_szAlias[0]) return std::string(text);
    std::vector<int> numbers;
    for (const QvField* f : m_engine.FieldsOfTable(slot)) numbers.push_back(m_engine.FieldIndex(f));
    TableFieldSource fields(*m_fields, std::move(numbers));
    qvexpr::QvCalcEngine calc;
    calc.SetFields(&fields);
    return qvexpr::QualifyFieldNames(calc, text, t->m_szAlias);
}

int CQvScan::LoadGlobalFormulas() { return ApplyDataDictionary(-1); }

// Returns 0 when the dictionary was applied or does not come into play, 1 when it, its index or
// the table cannot be used, and QVERR_NO_SUPPORTED_FIELDS when the field loop leaves no column.
int CQvScan::ApplyDataDictionary(int slot) {
    const QvDictionarySettings& d = m_dictionary;
    if (d.dataDict.empty() || (m_runQueryLetter != "I" && m_runQueryLetter != "?")) return 0;
    // Without a table only the report's global formula rows apply (a run without a master).
    const bool noTable = slot < 0;
    QvTableSlot* target = noTable ? nullptr : m_engine.Slot(slot);
    if (!noTable && !target) return 1;
    // The dictionary is opened in a composite of its own, so it takes no slot among the run's
    // tables and its columns do not join the run's fields.
    CQvComposite dict;
    int dslot = -1;
    if (dict.OpenTables(d.dataDict, dslot, true) != 0) return 1;
    dict.PrepareValueBuffers();
    // A column of the wrong type counts as absent. Absent hide columns read as false in flag(),
    // and without a formula column no formulas are added; the table, field and comment columns are
    // required.
    auto column = [&](const std::string& name, char type) -> QvField* {
        QvField* f = dict.FindField(dslot, name);
        return f && f->m_chType == type ? f : nullptr;
    };
    QvField* tableCol = column(d.tableName, 'C');
    QvField* fieldCol = column(d.fieldName, 'C');
    QvField* commentCol = column(d.comment, 'C');
    QvField* formulaCol = column(d.formula, 'M');
    QvField* hideCol = column(d.fieldHide, 'L');
    QvField* filterCol = column(d.filterHide, 'L');
    QvField* instCol = column(d.instHide, 'L');
    if (!tableCol || !fieldCol || !commentCol) return 1;
    if (d.dataDictIndex.empty() || dict.OpenSlotIndex(dslot, d.dataDictIndex, UpperCase(TableKeyName(d.dataDict))) != 0)
        return 1;
    QvTableSlot* ds = dict.Slot(dslot);
    QvIndex* ix = ds->m_pIndex;
    if (ix->m_nKind == IDX || ix->m_nKind == COMPACT_IDX || ix->m_nKind == CDX) ix->SetKeyLetter('C');
    dict.m_index.AllocIndexCache(ix);
    const int L1 = tableCol->m_nColLen;
    const int L2 = std::min(fieldCol->m_nColLen, 11);
    // The seeks below compare whole fixed-width keys, so the index key must be exactly the table
    // column's width plus at most 11 characters of field name. Widths of 8 and 20 need a key of
    // 19.
    if (ix->m_nKeyLen != L1 + L2) return 1;
    // Each part is cut or padded with blanks to its width, then upper-cased. With widths 8 and 10,
    // "orders" and "qty" give "ORDERS", two blanks, "QTY" and seven blanks.
    auto makeKey = [&](const std::string& table, const std::string& field) {
        std::string k = table.substr(0, static_cast<std::size_t>(L1));
        k.resize(static_cast<std::size_t>(L1), ' ');
        k += field.substr(0, static_cast<std::size_t>(L2));
        k.resize(static_cast<std::size_t>(L1 + L2), ' ');
        return UpperCase(k);
    };
    // Decodes the row into the dictionary's shared column buffers, so flags and comments must be
    // taken before the next row is read. Deleted rows count as not found.
    auto readRow = [&](std::int32_t rec) -> bool {
        if (dict.GoToRecord(dslot, rec) != 0 || ds->m_bDeleted) return false;
        dict.DecodeRecord(dslot);
        return true;
    };
    auto flag = [](const QvField* f) { return f && f->m_pValue && f->m_pValue[0] != 0; };
    const std::string tableName = noTable ? std::string() : TableKeyName(target->m_szTablePath);

    int kept = 0;
    // The conditional yields a vector of its own, so deleting a field inside the loop does not
    // disturb the list being walked.
    for (QvField* f : noTable ? std::vector<QvField*>{} : m_engine.FieldsOfTable(slot)) {
        if (f->IsAlias() || (f->m_bClass & 0x02) || !f->m_comment.empty()) continue;
        // Calculated fields are passed over unless they carry 0x1, the mark addFormulas puts on
        // those it makes.
        if ((f->m_dwKind & KIND_CALC) && !(f->m_dwDictFlags & 0x1)) continue;
        std::int32_t rec = 0;
        const std::string key = makeKey(tableName, f->m_szName);
        // A column without a live dictionary row stays in the run, just without a description.
        if (dict.m_index.IndexSeek(ix, key.data(), rec) != IXR_DONE || !readRow(rec)) {
            ++kept;
            continue;
        }
        if (flag(hideCol)) {
            DeleteFieldRenumbered(f);
            continue;
        }
        ++kept;
        const std::string comment = std::string(TrimRightView(CQvComposite::TextValue(*commentCol))).substr(0, 80);
        if (!comment.empty()) f->m_comment = comment;
        if (flag(filterCol)) f->m_dwDictFlags |= 0x2;
        if (flag(instCol)) f->m_dwDictFlags |= 0x4;
    }

    // Formula rows: those of this table, then for the master the global ones (blank table name).
    auto addFormulas = [&](const std::string& table, bool global) {
        // The blank field part makes this the lowest key of the table, so the seek lands at the
        // start of its rows.
        const std::string start = makeKey(table, "");
        std::int32_t rec = 0;
        std::vector<char> key(static_cast<std::size_t>(QV_INDEX_KEY_MAX) + 16, 0);
        int r = dict.m_index.IndexSeek(ix, start.data(), rec);
        // An exact hit is a row with a blank field name, and the walk steps past it. After a near
        // hit the index already stands on the first candidate, which is read in place.
        if (r == IXR_DONE) {
            r = dict.m_index.IndexNext(ix, key.data(), rec);
        } else if (r == IXR_NEAR) {
            r = dict.m_index.IndexReadCurrent(ix, key.data(), rec);
        } else {
            return;
        }
        for (; r == IXR_DONE; r = dict.m_index.IndexNext(ix, key.data(), rec)) {
            // Keys are in order, so the first one with a different table part ends this table's
            // rows.
            if (std::memcmp(key.data(), start.data(), static_cast<std::size_t>(L1)) != 0) break;
            if (!readRow(rec) || !formulaCol) continue;
            std::string text;
            if (dict.ReadMemoText(*formulaCol, text, 515) != 0 || text.empty()) continue;
            // Control characters such as the memo's line breaks are removed without a blank in
            // their place: "a +", a line break and "b" become "a +b".
            text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }), text.end());
            const std::string name = std::string(TrimRightView(CQvComposite::TextValue(*fieldCol)));
            // A table's formula names that table's columns without an alias: the alias makes
            // them its own where another table has a column of the same name.
            if (!global) text = QualifyForTable(text, slot);
            // The field has to exist before its references can be listed, so it is added first and
            // deleted again if the test below refuses it.
            QvField* f = AddCalcField(name, text);
            if (!f) continue;
            bool usesTable = false;
            bool usesOther = false;
            for (int ref : ReferencedFields(*f)) {
                const QvField* g = m_engine.FieldAt(ref);
                if (g && g->m_bTable == slot) usesTable = true;
                else if (g && g->m_bTable < QV_MAX_SLOTS) usesOther = true;
            }
            // A table's formula must use at least one of that table's own columns and may use
            // others too; a global one may use no table's column. "qty * 2" suits the first, a
            // plain constant the second.
            if ((!global && !usesTable) || (global && (usesTable || usesOther))) {
                DeleteFieldRenumbered(f);
                continue;
            }
            f->m_bTable = global ? OWNER_NONE : static_cast<std::uint8_t>(slot);
            f->m_bClass |= 0x01;
            // The dictionary row is still the one readRow decoded, so its flags and comment belong
            // to this formula. With both flags set the value is 0x7.
            f->m_dwDictFlags = 0x1 | (flag(filterCol) ? 0x2 : 0) | (flag(instCol) ? 0x4 : 0);
            f->m_comment = std::string(TrimRightView(CQvComposite::TextValue(*commentCol))).substr(0, 80);
        }
    };
    if (!noTable) addFormulas(tableName, false);
    // Slot 0 gets its own formulas and then the global ones, slot 2 just its own, and slot -1 the
    // global ones alone.
    if (slot <= 0) addFormulas("", true);
    dict.m_index.FreeIndexCache(ix);
    // Formulas added above do not raise the count: a table whose columns were all hidden is
    // reported even if it gained calculated fields.
    if (kept == 0 && !noTable) return QVERR_NO_SUPPORTED_FIELDS;
    return 0;
}

}  // namespace qvscan
