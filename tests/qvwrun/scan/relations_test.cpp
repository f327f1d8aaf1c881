// Composite records of a master with lookup and one-to-many tables: their order and number for
// each link kind and missing-record rule, calculated fields over related columns, deleted and
// damaged records.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace qvvalues;
using namespace scantest;

namespace {

std::string Describe(const ScanRun& run, int custSlot) {
    return run.Text(0, "OKEY") + ":" + run.Text(custSlot, "NAME");
}

}  // namespace

TEST(Relations, LookupByMissingRecordRule) {
    struct Case {
        std::uint8_t rule;
        int code;
        std::vector<std::string> records;
    } cases[] = {
        {LINK_BLANK, QVERR_END_OF_DATA, {"001:Alpha", "002:Beta", "003:"}},
        {LINK_SKIP, QVERR_END_OF_DATA, {"001:Alpha", "002:Beta"}},
        {0, QVERR_LOOKUP, {"001:Alpha", "002:Beta"}},
    };
    for (const Case& c : cases) {
        Db db;
        db.Write();
        ScanRun run(db);
        ASSERT_EQ(run.code, 0);
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, c.rule), 0);
        std::vector<std::string> got;
        const int r = run.ScanAll([&] { got.push_back(Describe(run, cust)); });
        EXPECT_EQ(r, c.code) << int(c.rule);
        EXPECT_EQ(got, c.records) << int(c.rule);
        if (r == QVERR_LOOKUP) {
            EXPECT_EQ(run.engine->m_pFailedSlot, run.engine->Slot(cust));
        }
    }
}

// A link value's hard spaces are blanks to the related table's index while SoftenDBFields is on,
// for kept lookups too, and stay what they are while it is off.
TEST(Relations, SoftenedLinkValues) {
    Db db;
    db.customers = {{"A B", "Spaced"}, {"AAB", "Plain"}};
    db.orders.clear();
    const std::string hardSpaced = std::string("A") + '\xFA' + "B";  // the hard space as the table's OEM text holds it
    for (int i = 0; i < 6; ++i) db.orders.push_back({"00" + std::to_string(i), i % 2 ? "AAB" : hardSpaced, 1, "N", ""});
    db.Write();
    for (const int soften : {1, 0}) {
        ScanRun run(db);
        ASSERT_EQ(run.code, 0);
        run.scan->m_settings.softenDBFields = soften;
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(
            run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK),
            0);
        std::vector<std::string> got;
        EXPECT_EQ(run.ScanAll([&] { got.push_back(run.Text(cust, "NAME")); }), QVERR_END_OF_DATA);
        const std::string spaced = soften ? "Spaced" : "";
        EXPECT_EQ(got, (std::vector<std::string>{spaced, "Plain", spaced, "Plain", spaced, "Plain"})) << soften;
    }
}

TEST(Relations, LookupTakesTheNextGreaterKeyOneToOneDoesNot) {
    Db db;
    // The key AB is met again after another: the second time its answer is the one kept.
    db.orders = {{"001", "AB", 1, "N", ""}, {"002", "AAA", 2, "N", ""}, {"003", "AB", 3, "N", ""}};
    db.Write();
    for (int type : {LINKTYPE_LOOKUP, LINKTYPE_ONE_TO_ONE}) {
        ScanRun run(db);
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), type, LINK_BLANK), 0);
        std::vector<std::string> got;
        EXPECT_EQ(run.ScanAll([&] { got.push_back(Describe(run, cust)); }), QVERR_END_OF_DATA);
        if (type == LINKTYPE_LOOKUP) EXPECT_EQ(got, (std::vector<std::string>{"001:Beta", "002:Alpha", "003:Beta"}));
        else EXPECT_EQ(got, (std::vector<std::string>{"001:", "002:Alpha", "003:"}));
    }
}

TEST(Relations, OneToManyByMissingRecordRule) {
    struct Case {
        std::uint8_t rule;
        int code;
        std::vector<std::string> records;
    } cases[] = {
        {LINK_BLANK, QVERR_END_OF_DATA, {"001/1", "001/2", "002/3", "002/4", "002/5", "003/"}},
        {LINK_SKIP, QVERR_END_OF_DATA, {"001/1", "001/2", "002/3", "002/4", "002/5"}},
        {0, QVERR_SCAN, {"001/1", "001/2", "002/3", "002/4", "002/5"}},
    };
    for (const Case& c : cases) {
        Db db;
        db.Write();
        ScanRun run(db);
        const int items = run.Open(db, "ITEMS.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, c.rule), 0);
        EXPECT_EQ(run.engine->Slot(0)->m_pFirstChild, run.engine->Slot(items));
        std::vector<std::string> got;
        const int r = run.ScanAll([&] {
            const double q = run.Number(items, "QTY");
            got.push_back(run.Text(0, "OKEY") + "/" + (q == NULL_NUMBER ? "" : std::to_string(int(q))));
        });
        EXPECT_EQ(r, c.code) << int(c.rule);
        EXPECT_EQ(got, c.records) << int(c.rule);
    }
}

TEST(Relations, SiblingChildrenAreWalkedOneAfterTheOther) {
    Db db;
    db.Write();
    ScanRun run(db);
    const int items = run.Open(db, "ITEMS.DBF");
    const int pays = run.Open(db, "PAYS.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_SKIP), 0);
    ASSERT_EQ(run.scan->RelinkTable(0, pays, run.Field(0, "OKEY"), db.Path("PAYS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_SKIP), 0);
    EXPECT_EQ(run.engine->Slot(items)->m_pNextSibling, run.engine->Slot(pays));
    QvField* tenfold = run.scan->AddCalcField("TENFOLD", "ITEMS->QTY * 10");
    ASSERT_NE(tenfold, nullptr);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    // With totals on, the table off the path (the items while the payments are walked) is
    // brought up to date after the record is complete: its values stay blank.
    for (int totals : {0, 1}) {
        std::vector<std::string> got;
        ASSERT_EQ(run.scan->PrepareRun(true), 0);
        run.scan->m_bTotalsOn = totals;
        int r;
        while ((r = run.scan->ScanNext()) == 0) {
            const double q = run.Number(items, "QTY");
            const double p = run.Number(pays, "PAY");
            const double t = run.scan->NumberOf(*tenfold);
            got.push_back(run.Text(0, "OKEY") + (q != NULL_NUMBER ? " q" + std::to_string(int(q)) : "") +
                          (p != NULL_NUMBER ? " p" + std::to_string(int(p)) : "") + (t != NULL_NUMBER && t != 0 ? " t" + std::to_string(int(t)) : ""));
        }
        EXPECT_EQ(r, QVERR_END_OF_DATA);
        // 001: two items then one payment; 002: three items, no payment; 003: no item, one payment.
        EXPECT_EQ(got, (std::vector<std::string>{"001 q1 t10", "001 q2 t20", "001 p100", "002 q3 t30", "002 q4 t40", "002 q5 t50", "003 p300"}))
            << totals;
    }
}

TEST(Relations, GroupFailureWhenNoSiblingFindsARecord) {
    Db db;
    db.orders.push_back({"004", "AAA", 1, "N", ""});
    db.Write();
    ScanRun run(db);
    const int items = run.Open(db, "ITEMS.DBF");
    const int pays = run.Open(db, "PAYS.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_SKIP), 0);
    ASSERT_EQ(run.scan->RelinkTable(0, pays, run.Field(0, "OKEY"), db.Path("PAYS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_SKIP | LINK_GROUP_FAIL), 0);
    int n = 0;
    EXPECT_EQ(run.ScanAll([&] { ++n; }), QVERR_GROUP_SCAN);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(run.engine->m_pFailedSlot, run.engine->Slot(pays));
}

TEST(Relations, CalculatedFieldsFollowTheirTables) {
    Db db;
    db.Write();
    ScanRun run(db);
    const int cust = run.Open(db, "CUST.DBF");
    const int items = run.Open(db, "ITEMS.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_LOOKUP, LINK_BLANK), 0);
    ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_BLANK), 0);
    QvField* label = run.scan->AddCalcField("LABEL", "TRIM(CUST->NAME) + \"#\" + ORDERS->OKEY");
    ASSERT_NE(label, nullptr) << run.scan->m_nCompileError;
    QvField* value = run.scan->AddCalcField("VALUE", "ITEMS->QTY * AMT");
    ASSERT_NE(value, nullptr) << run.scan->m_nCompileError;
    std::vector<std::string> got;
    EXPECT_EQ(
        run.ScanAll([&] { got.push_back(run.TextOf(*label) + " " + std::to_string(int(run.scan->NumberOf(*value)))); }),
        QVERR_END_OF_DATA);
    EXPECT_EQ(label->m_bTable, cust);
    EXPECT_EQ(value->m_bTable, items);
    EXPECT_EQ(got, (std::vector<std::string>{"Alpha#001 10", "Alpha#001 20", "Beta#002 60", "Beta#002 80", "Beta#002 100", "#003 0"}));
}

TEST(Relations, UnorderableFieldIsReportedByName) {
    Db db;
    db.Write();
    ScanRun run(db);
    QvField* a = run.scan->AddCalcField("A", "AMT + 1");
    ASSERT_NE(a, nullptr);
    QvField* b = run.scan->AddCalcField("B", "A * 2");
    ASSERT_NE(b, nullptr);
    a->m_pCode.clear();  // A can no longer be computed: B cannot be placed
    std::string shown;
    run.engine->m_showMessage = [&](const std::string& t) { shown = t; };
    QvField* bad = run.scan->BuildEvaluationOrder();
    ASSERT_EQ(bad, b);
    run.scan->ShowOrderError(bad);
    EXPECT_EQ(shown, "Calculation 'B' must be edited.  Unable to determine evaluation order");
}

TEST(Relations, DeletedRecordsByInclusionFlags) {
    Db db;
    db.orders[1].deleted = true;
    db.Write();
    struct Case {
        int includeDeleted, includeUndeleted;
        std::vector<std::string> keys;
    } cases[] = {{0, 1, {"001", "003"}}, {1, 1, {"001", "002", "003"}}, {1, 0, {"002"}}};
    for (const Case& c : cases) {
        ScanRun run(db);
        run.scan->m_settings.includeDeleted = c.includeDeleted;
        run.scan->m_settings.includeUndeleted = c.includeUndeleted;
        std::vector<std::string> got;
        EXPECT_EQ(run.ScanAll([&] { got.push_back(run.Text(0, "OKEY")); }), QVERR_END_OF_DATA);
        EXPECT_EQ(got, c.keys);
    }
}

TEST(Relations, ShortTableFileIsAReadErrorNotTheEnd) {
    Db db;
    db.Write();
    const auto path = db.dir / "ORDERS.DBF";
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);  // record 3 cut short
    ScanRun run(db);
    ASSERT_EQ(run.code, 0);
    int n = 0;
    EXPECT_EQ(run.ScanAll([&] { ++n; }), QVERR_READ_RECORD);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(run.engine->m_pFailedSlot, run.engine->Slot(0));
}

TEST(Relations, KeysAndNumericKeyOrder) {
    QvField f;
    std::vector<std::uint8_t> v(8);
    f.m_dwKind = KIND_NUMERIC;
    f.m_pValue = v.data();
    char out[64];
    const double minus123 = -123;
    std::memcpy(v.data(), &minus123, 8);
    ASSERT_EQ(CQvScan::MakeKey(5, 0, f, out), 0);
    EXPECT_STREQ(out, "-0123");
    const double minus12345 = -12345;
    std::memcpy(v.data(), &minus12345, 8);
    EXPECT_EQ(CQvScan::MakeKey(5, 0, f, out), 1);
    EXPECT_TRUE(CQvScan::NumericKeyGreater("00012", "-0003"));
    EXPECT_TRUE(CQvScan::NumericKeyGreater("-0003", "-0012"));
    EXPECT_FALSE(CQvScan::NumericKeyGreater("00003", "00012"));
}

TEST(Relations, RecordNumberLink) {
    Db db;
    db.Write();
    ScanRun run(db);
    // PAYS record n for order n: order 3 has no record 3 in PAYS (2 records).
    const int pays = run.Open(db, "PAYS.DBF");
    QvField* recno = run.scan->AddCalcField("N", "RECNO()");
    ASSERT_NE(recno, nullptr);
    ASSERT_EQ(run.scan->RelinkTable(0, pays, run.engine->FieldIndex(recno), std::string(1, '\xFF'), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
    EXPECT_EQ(run.engine->Slot(pays)->m_nKeyLen, 8);
    std::vector<int> got;
    EXPECT_EQ(run.ScanAll([&] {
        const double p = run.Number(pays, "PAY");
        got.push_back(p == NULL_NUMBER ? 0 : int(p));
    }), QVERR_END_OF_DATA);
    EXPECT_EQ(got, (std::vector<int>{100, 300, 0}));
}

TEST(Relations, RecordCountFieldsRecomputedForTheRecordBefore) {
    Db db;
    db.Write();
    ScanRun run(db);
    QvField* n = run.scan->AddCalcField("N", "RECNO()");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(run.scan->NumberOf(*n), 2);
    EXPECT_EQ(run.scan->m_nRecordsRead, 2);
    run.scan->RecomputeRecord();
    EXPECT_EQ(run.scan->m_nRecordsRead, 2);  // the counter is restored
}

// A lookup record met again is taken from what the run learned of it the first time, its deletion
// mark included: a deleted customer is blank every time without deleted records, and shows
// as deleted every time with them.
TEST(Relations, DeletedLookupRecordMetAgain) {
    Db db;
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "BBB", 2, "N", ""}, {"003", "BBB", 3, "N", ""}, {"004", "AAA", 4, "N", ""}};
    db.Write();
    db.dir.write("CUST.DBF", qvtest::WriteDbf(0x03, {{"CODE", 'C', 4}, {"NAME", 'C', 10}},
                                              {{{"AAA ", "Alpha     "}}, {{"BBB ", "Beta      "}, true}}));
    struct Case {
        int includeDeleted;
        std::vector<std::string> names;  // name, and "*" for a deleted customer record
    } cases[] = {{0, {"Alpha", "", "", "Alpha"}}, {1, {"Alpha", "Beta*", "Beta*", "Alpha"}}};
    for (const Case& c : cases) {
        ScanRun run(db);
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
        run.scan->m_settings.includeDeleted = c.includeDeleted;
        std::vector<std::string> got;
        EXPECT_EQ(run.ScanAll([&] {
            got.push_back(run.Text(cust, "NAME") + (run.engine->Slot(cust)->m_bDeleted ? "*" : ""));
        }), QVERR_END_OF_DATA);
        EXPECT_EQ(got, c.names) << c.includeDeleted;
    }
}

// The answers a run keeps for the keys it has sought agree with the index every time a key comes
// back: the same key twice in a row, a key met again after others, duplicate keys (the first in
// the index), keys with no record (blank, skipped, or for a lookup the next greater key), and more
// distinct keys than the run keeps answers for, so that answers are pushed out and sought again.
TEST(Relations, KeptLookupAnswersAgreeWithTheIndex) {
    constexpr int kCodes = 5000;
    auto code = [](int i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04d", i);
        return std::string(buf);
    };
    Db db;
    db.customers.clear();
    for (int i = 0; i < kCodes; ++i) db.customers.push_back({code(i), "N" + std::to_string(i)});
    db.customers.push_back({code(7), "Dup7"});  // a later record of a key: the index gives the first
    std::vector<std::string> wanted;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kCodes; i += 1 + pass) {
            wanted.push_back(code((i * 7919) % kCodes));
            if (i % 97 == 0) wanted.push_back(wanted.back());  // the same key twice in a row
            if (i % 250 == 0) wanted.push_back("000X");         // between 0009 and 0010
            if (i % 333 == 0) wanted.push_back("9999");         // past the last key
        }
    wanted.push_back("000X");
    wanted.push_back("000X");
    db.orders.clear();
    for (std::size_t i = 0; i < wanted.size(); ++i) db.orders.push_back({code(static_cast<int>(i % 1000)).substr(1), wanted[i], 1, "N", ""});
    db.Write();

    // What the index gives for a key: the first record of the key, or for a lookup the first of
    // the next greater key.
    auto answer = [&](const std::string& key, bool lookup) -> std::string {
        if (key.size() == 4 && key[3] != 'X' && key != "9999") return "N" + std::to_string(std::stoi(key));
        if (lookup && key == "000X") return "N10";
        return {};
    };
    struct Case {
        int type;
        std::uint8_t rule;
    } cases[] = {{LINKTYPE_ONE_TO_ONE, LINK_BLANK}, {LINKTYPE_ONE_TO_ONE, LINK_SKIP}, {LINKTYPE_LOOKUP, LINK_BLANK},
                 {LINKTYPE_LOOKUP, LINK_SKIP}};
    for (const Case& c : cases) {
        ScanRun run(db);
        ASSERT_EQ(run.code, 0);
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), c.type, c.rule), 0);
        std::vector<std::string> got;
        EXPECT_EQ(run.ScanAll([&] { got.push_back(run.Text(0, "CUST") + ":" + run.Text(cust, "NAME")); }), QVERR_END_OF_DATA);
        std::vector<std::string> expected;
        for (const std::string& key : wanted) {
            const std::string name = answer(key, c.type == LINKTYPE_LOOKUP);
            if (name.empty() && c.rule == LINK_SKIP) continue;
            expected.push_back(key + ":" + name);
        }
        ASSERT_EQ(got.size(), expected.size()) << c.type << "/" << int(c.rule);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i << " " << c.type << "/" << int(c.rule);
    }
}

namespace {

// A walk over the two children of every order with a look-ahead of `ahead` records taken at
// every record and gone back from. Gives the records met; `restored` stays true while every
// going back left every table's state, record number and file flags (beside the forced seek)
// and every field's stored values as they were before the look-ahead. A walk that repeats
// records is cut short.
std::vector<std::string> WalkWithLookAheads(const Db& db, int ahead, int& end, bool& restored) {
    struct Snapshot {
        std::vector<std::uint32_t> slots;
        std::vector<std::vector<std::uint8_t>> values;
        bool operator==(const Snapshot&) const = default;
    };
    std::vector<std::string> got;
    ScanRun run(db);
    const int items = run.Open(db, "ITEMS.DBF");
    const int pays = run.Open(db, "PAYS.DBF");
    end = -1;
    restored = false;
    if (run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_BLANK) != 0 ||
        run.scan->RelinkTable(0, pays, run.Field(0, "OKEY"), db.Path("PAYS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_BLANK) != 0 ||
        run.scan->BuildEvaluationOrder() != nullptr || run.scan->PrepareRun(true) != 0)
        return got;
    auto snapshot = [&] {
        Snapshot s;
        for (int i = 0; i < QV_MAX_SLOTS; ++i)
            if (const QvTableSlot* t = run.engine->Slot(i))
                s.slots.insert(s.slots.end(), {t->m_dwState, std::uint32_t(t->m_nRecNo), t->m_dwFileFlags & ~std::uint32_t(FILE_FORCE_SEEK)});
        for (const QvField* f = run.engine->m_pFieldList; f; f = f->m_pNext) s.values.push_back(f->m_valueStore);
        return s;
    };
    restored = true;
    while (got.size() < 20 && (end = run.scan->ScanNext()) == 0) {
        const double q = run.Number(items, "QTY");
        const double p = run.Number(pays, "PAY");
        got.push_back(run.Text(0, "OKEY") + (q != NULL_NUMBER ? " q" + std::to_string(int(q)) : "") +
                      (p != NULL_NUMBER ? " p" + std::to_string(int(p)) : ""));
        if (ahead == 0) continue;
        const Snapshot before = snapshot();
        if (run.scan->SaveRecordState() != 0) return got;
        for (int k = 0; k < ahead && run.scan->ScanNext() == 0; ++k) {
        }
        restored = run.scan->RestoreRecordState() == 0 && restored && snapshot() == before;
    }
    return got;
}

}  // namespace

// Going back after a look-ahead of one, two or three records over related tables, at every
// record of the walk and into the end of the data, puts every table and every field back.
TEST(Relations, LookAheadOverRelatedTablesPutsEveryTableBack) {
    Db db;
    db.Write();
    for (int ahead : {1, 2, 3}) {
        int end = 0;
        bool restored = false;
        const std::vector<std::string> got = WalkWithLookAheads(db, ahead, end, restored);
        EXPECT_FALSE(got.empty()) << ahead;
        EXPECT_TRUE(restored) << ahead;
    }
}

// After the replay of records read ahead over one-to-many children the walk moves on from the
// last of them: it neither reads it again nor skips one, also with a look-ahead at every record.
TEST(Relations, LookAheadOverRelatedTablesReadsTheSameRecordsAsAPlainWalk) {
    Db db;
    db.Write();
    int end = 0;
    bool restored = false;
    const std::vector<std::string> plain = WalkWithLookAheads(db, 0, end, restored);
    EXPECT_EQ(end, QVERR_END_OF_DATA);
    EXPECT_EQ(plain, (std::vector<std::string>{"001 q1", "001 q2", "001 p100", "002 q3", "002 q4", "002 q5", "002", "003", "003 p300"}));
    for (int ahead : {1, 2, 3}) {
        EXPECT_EQ(WalkWithLookAheads(db, ahead, end, restored), plain) << ahead;
        EXPECT_EQ(end, QVERR_END_OF_DATA) << ahead;
    }
}

// A sort that merges run files lets the tables' files go for the merge and takes the indexes
// back after it: the replay still finds every related record through its index.
TEST(Relations, SortMergeGivesTheFilesBack) {
    Db db;
    db.orders.clear();
    for (int i = 0; i < 3000; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "%03d", i % 1000);
        db.orders.push_back({key, i % 2 ? "AAA" : "BBB", double(i % 97), "N", ""});
    }
    db.Write();
    ScanRun run(db);
    run.scan->m_settings.sortPoolSize = 4096;
    run.scan->m_settings.sortMemoryBudget = 4096;
    const int cust = run.Open(db, "CUST.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_LOOKUP, LINK_BLANK),
              0);
    run.scan->m_aSort[0] = {run.Field(0, "AMT"), 0x00};
    run.scan->m_aSort[1] = {run.Field(0, "OKEY"), 0x00};
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    const std::string sorted = (db.dir / "sorted.pos").string();
    ASSERT_EQ(run.scan->SortRecords(sorted), 0);
    EXPECT_NE(run.engine->Slot(cust)->m_pIndex, nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->OpenPositionFile(sorted), 0);
    int records = 0, named = 0;
    double last = -1;
    bool ordered = true;
    while (run.scan->ScanNext() == 0) {
        ++records;
        const double amount = run.Number(0, "AMT");
        ordered = ordered && amount >= last;
        last = amount;
        const std::string name = run.Text(cust, "NAME");
        named += name == (run.Text(0, "CUST") == "AAA" ? "Alpha" : "Beta") ? 1 : 0;
    }
    EXPECT_EQ(records, 3000);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(named, 3000);
}
