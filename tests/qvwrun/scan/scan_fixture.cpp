/*
 * Builds small database files on disk from in-memory rows and opens them through an engine and a
 * scan for the tests. Rows are turned into fixed-width column texts, memo texts go to a separate
 * file, and each index maps padded keys to record numbers counted from 1. Files must be written
 * before a ScanRun is constructed, because its constructor opens the master at once. Related
 * tables, totals and sort settings are then added, and ScanAll prepares the run and steps through
 * it, with the values of the current record read back through the engine.
 */
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qvtest;

namespace scantest {

void Db::Write() {
    std::vector<std::string> notes;
    // Only non-empty notes go into the memo file, so its columns have no entry for an order
    // without one.
    for (const Order& o : orders)
        if (!o.note.empty()) notes.push_back(o.note);
    MemoFile memo = WriteDbt3(notes);
    std::vector<DbfRecord> rows;
    std::size_t memoIndex = 0;
    for (const Order& o : orders) {
        // memoIndex moves on only for an order with a note, which keeps it in step with the list
        // above. With the default rows, order 001 takes columns[0], and 002 and 003 get ten
        // blanks.
        std::string noteColumn = o.note.empty() ? std::string(10, ' ') : memo.columns[memoIndex++];
        rows.push_back({{Text(o.key, 3), Text(o.cust, 4), Num(o.amount, 8, 2), Text(o.reg, 2), noteColumn}, o.deleted});
    }
    dir.write("ORDERS.DBF", WriteDbf(0x83, {{"OKEY", 'C', 3}, {"CUST", 'C', 4}, {"AMT", 'N', 8, 2}, {"REG", 'C', 2}, {"NOTE", 'M', 10}}, rows));
    dir.write("ORDERS.DBT", memo.bytes);
    std::vector<IndexKey> okeys;
    for (std::size_t i = 0; i < orders.size(); ++i) okeys.push_back({Padded(orders[i].key, 3), static_cast<std::int32_t>(i + 1)});
    // The record number is paired with its key before sorting, so it still points at the physical
    // row. Orders written as 005, 001, 004 give the index 001 to record 2, 004 to 3, 005 to 1.
    std::sort(okeys.begin(), okeys.end(), [](const IndexKey& a, const IndexKey& b) { return a.key < b.key; });
    dir.write("ORDERS.NTX", WriteNtx(okeys, {.keyLen = 3, .type = 'C', .expr = "OKEY"}));

    // Writes a table of two columns and its index. The second value of each pair must already be
    // formatted to its column's width, and the first column serves as the index key.
    auto keyed = [&](const std::string& table, const std::vector<DbfColumn>& cols, const std::vector<std::pair<std::string, std::string>>& data,
                     int keyLen) {
        std::vector<DbfRecord> recs;
        std::vector<IndexKey> keys;
        for (std::size_t i = 0; i < data.size(); ++i) {
            recs.push_back({{Text(data[i].first, cols[0].length), data[i].second}});
            keys.push_back({Padded(data[i].first, keyLen), static_cast<std::int32_t>(i + 1)});
        }
        // A stable sort keeps children with the same key in record order: the items of order 002
        // stay at records 3, 4, 5 with quantities 3, 4, 5.
        std::stable_sort(keys.begin(), keys.end(), [](const IndexKey& a, const IndexKey& b) { return a.key < b.key; });
        dir.write(table + ".DBF", WriteDbf(0x03, cols, recs));
        dir.write(table + ".NTX", WriteNtx(keys, {.keyLen = keyLen, .type = 'C', .expr = cols[0].name}));
    };
    std::vector<std::pair<std::string, std::string>> c, it, pa;
    for (auto& [k, v] : customers) c.push_back({k, Text(v, 10)});
    for (auto& [k, v] : items) it.push_back({k, Num(v, 3, 0)});
    for (auto& [k, v] : pays) pa.push_back({k, Num(v, 5, 0)});
    keyed("CUST", {{"CODE", 'C', 4}, {"NAME", 'C', 10}}, c, 4);
    keyed("ITEMS", {{"OKEY", 'C', 3}, {"QTY", 'N', 3}}, it, 3);
    keyed("PAYS", {{"OKEY", 'C', 3}, {"PAY", 'N', 5}}, pa, 3);
}

ScanRun::ScanRun(const Db& db, const std::string& master) {
    int slot = -1;
    // The result is only stored in code, so a test that cares about a failed open must look there.
    code = engine->OpenTables(db.Path(master), slot, true);
    scan = std::make_unique<qvscan::CQvScan>(*engine);
    // Temporary files land beside the tables, where a test can count them and they share the
    // directory's lifetime.
    scan->m_settings.tempDirectory = db.dir.path().string();
}

int ScanRun::Open(const Db& db, const std::string& table) {
    int slot = -1;
    char alias[sizeof qvdata::QvTableSlot{}.m_szAlias];
    qvdata::CQvComposite::AliasFromFileName(table, alias);
    const int r = engine->OpenTables(db.Path(table), slot, true, alias);
    // A failed open is recorded without stopping the test, and the slot is returned all the same.
    EXPECT_EQ(r, 0) << table;
    return slot;
}

int ScanRun::Field(int slot, const char* name) const {
    qvdata::QvField* f = engine->FindField(slot, name);
    // Gives -1 for an unknown name. F() dereferences the field it looks up, so Text and Number
    // need a name that exists.
    return f ? engine->FieldIndex(f) : -1;
}

// Never returns 0: a complete pass ends with the scan's end-of-data code, and any other value is a
// failure. Pass prepare as false when the run is already prepared and a position file opened for
// replay.
int ScanRun::ScanAll(const std::function<void()>& visit, bool prepare) {
    if (prepare) {
        if (qvdata::QvField* bad = scan->BuildEvaluationOrder()) {
            ADD_FAILURE() << "unordered field " << bad->m_szName;
            return -1;
        }
        const int p = scan->PrepareRun(true);
        if (p != 0) return p;
    }
    // The bound turns a scan that never ends into -1 after 100000 visits instead of a hanging
    // test.
    for (int guard = 0; guard < 100000; ++guard) {
        const int r = scan->ScanNext();
        if (r != 0) return r;
        visit();
    }
    return -1;
}

std::string ScanRun::Text(int slot, const char* name) const {
    std::string s(qvdata::CQvComposite::TextValue(F(slot, name)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

double ScanRun::Number(int slot, const char* name) const { return qvdata::CQvComposite::NumberValue(F(slot, name)); }

std::string ScanRun::TextOf(const qvdata::QvField& f, bool previous) const {
    std::string s = scan->FormattedValue(f, previous);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

qvdata::QvField* ScanRun::AddTotal(const std::string& name, int summarised, qvscan::QvTotalKind kind, int resetLevel,
                                   bool preProcessed, const std::string& condition) {
    using namespace qvdata;
    qvdata::QvField* source = engine->FieldAt(summarised);
    if (!source) return nullptr;
    qvexpr::QvCompileOutput out;
    // The condition is compiled before the field is created, so a text that does not compile
    // leaves no half-built total in the engine.
    if (!condition.empty()) {
        int pos = 0;
        scan->m_nCompileError = scan->Calc().CompileExpressionProbing(condition, pos, out);
        if (scan->m_nCompileError != 0) return nullptr;
    }
    qvdata::QvField* f = engine->NewField();
    std::snprintf(f->m_szName, sizeof f->m_szName, "%s", name.c_str());
    f->m_bClass = static_cast<std::uint8_t>(0x02 | 0x01 | (preProcessed ? 0x10 : 0));
    f->m_iRefField = summarised;
    f->m_bTotalKind = kind;
    f->m_bResetLevel = static_cast<std::uint8_t>(resetLevel);
    f->m_bTotalLevel = 253;
    f->m_pTotalText = condition;
    f->m_pTotalExpr = out.code;
    f->m_nTotalCondType = condition.empty() ? 0 : static_cast<std::int32_t>(out.analysis.resultFlags & KIND_TYPE_MASK);
    const std::uint32_t sourceKind = source->m_dwKind & KIND_TYPE_MASK;
    // A minimum or maximum is one of the source's own values and keeps its kind and width, except
    // for a memo. Other totals are numeric with width 12.
    const bool keepsKind = (kind == qvscan::TOTAL_MINIMUM || kind == qvscan::TOTAL_MAXIMUM) && sourceKind != KIND_MEMO;
    f->m_dwKind = (keepsKind ? sourceKind : KIND_NUMERIC) | 0x8080;
    f->m_nWidth = keepsKind ? source->m_nWidth : 12;
    f->m_nColLen = keepsKind ? std::max(source->m_nColLen, source->m_nWidth) : 0;
    // A count has no decimals, an average or any kind from TOTAL_STD_DEVIATION upwards has 2, and
    // the rest follow the source. This relies on the order of the kind values.
    f->m_bDecimals =
        kind == qvscan::TOTAL_COUNT
            ? 0
            : (kind == qvscan::TOTAL_AVERAGE || kind >= qvscan::TOTAL_STD_DEVIATION ? 2 : source->m_bDecimals);
    f->m_bTable = qvscan::OWNER_SPECIAL;
    if (preProcessed) f->m_nKeepPrev = 1;
    // Called once the kind, widths and owner are set, so the engine is told of the finished field.
    engine->LayoutChanged();
    return f;
}

void WriteDictionary(const Db& db, const std::vector<DictionaryRow>& rows) {
    std::vector<std::string> formulas;
    for (const DictionaryRow& r : rows)
        if (!r.formula.empty()) formulas.push_back(r.formula);
    MemoFile memo = WriteDbt3(formulas);
    std::vector<DbfRecord> recs;
    std::vector<IndexKey> keys;
    std::size_t m = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DictionaryRow& r = rows[i];
        // As with the order notes, m advances only on rows with a formula, so both loops must go
        // through rows in the same order.
        recs.push_back({{Text(r.table, 10), Text(r.field, 10), Text(r.comment, 20),
                         r.formula.empty() ? std::string(10, ' ') : memo.columns[m++], r.hide ? "T" : "F",
                         r.filterHide ? "T" : "F", "F"}});
        // Both parts are padded to 10 to match the 20-character key of TABLE_NAME+FIELD_NAME. For
        // ORDERS and AMT, four blanks follow the table name and seven the field name.
        keys.push_back({Padded(r.table, 10) + Padded(r.field, 10), static_cast<std::int32_t>(i + 1)});
    }
    std::sort(keys.begin(), keys.end(), [](const IndexKey& a, const IndexKey& b) { return a.key < b.key; });
    db.dir.write("DICT.DBF", WriteDbf(0x83,
                                      {{"TABLE_NAME", 'C', 10},
                                       {"FIELD_NAME", 'C', 10},
                                       {"COMMENT", 'C', 20},
                                       {"FORMULA", 'M', 10},
                                       {"FIELD_HIDE", 'L', 1},
                                       {"FILTR_HIDE", 'L', 1},
                                       {"INST_HIDE", 'L', 1}},
                                      recs));
    db.dir.write("DICT.DBT", memo.bytes);
    db.dir.write("DICT.NTX", WriteNtx(keys, {.keyLen = 20, .type = 'C', .expr = "TABLE_NAME+FIELD_NAME"}));
}

}  // namespace scantest
