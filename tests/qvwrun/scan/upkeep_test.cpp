// Data-model questions and field upkeep: value presence, field names, the calculations that use
// a field, removing fields with renumbering, and changing the RI_MEMO text file.
#include <gtest/gtest.h>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/values/text.h"
#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace qvvalues;
using namespace scantest;

TEST(Upkeep, ValuePresence) {
    Db db;
    db.orders[1].note = " \r\n \r\n ";
    db.Write();
    ScanRun run(db);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(run.scan->IsValuePresent(run.F(0, "AMT")), 1);
    EXPECT_EQ(run.scan->IsValuePresent(run.F(0, "NOTE")), 1);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(run.scan->IsValuePresent(run.F(0, "NOTE")), 0);  // blanks and line breaks only
    QvField& reg = run.F(0, "REG");
    std::memcpy(reg.m_pValue, " \xB7", 3);  // a blank and a space substitute
    EXPECT_EQ(run.scan->IsValuePresent(reg), 0);
    EXPECT_EQ(reg.m_pValue[0], 0);  // cut in place
    StoreDouble(run.F(0, "AMT").m_pValue, 0.0);
    EXPECT_EQ(run.scan->IsValuePresent(run.F(0, "AMT")), 0);
}

TEST(Upkeep, FieldNamesAndUsers) {
    Db db;
    db.Write();
    ScanRun run(db);
    const int cust = run.Open(db, "CUST.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_LOOKUP, LINK_BLANK), 0);
    QvField* a = run.scan->AddCalcField("A", "CUST->NAME + \"x\"");
    ASSERT_NE(a, nullptr);
    QvField* b = run.scan->AddCalcField("B", "A + \"y\"");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(run.scan->FindCalcUsingField(run.engine->FieldIndex(a)), b);
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"and", 44}, {"1X", 44}, {"A-B", 44}, {"", 44}, {"AMT", 45}, {"NEW_1", 0}, {"b", 0}};
    for (const Case& c : cases) EXPECT_EQ(run.scan->ValidateFieldName(c.name, b), c.result) << c.name;
    EXPECT_EQ(CQvScan::IsInvalidAlias("MY TXT"), 1);
    EXPECT_EQ(CQvScan::IsInvalidAlias("MYTXT"), 0);

    // Removing a column before A keeps A's and B's references and the link on the same fields.
    const int linkBefore = run.engine->Slot(cust)->m_iLinkField;
    run.scan->DeleteFieldRenumbered(&run.F(0, "OKEY"));
    EXPECT_EQ(run.engine->Slot(cust)->m_iLinkField, linkBefore - 1);
    EXPECT_EQ(run.engine->FieldAt(run.engine->Slot(cust)->m_iLinkField)->m_szName, std::string("CUST"));
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(run.TextOf(*b), "Alpha     xy");
}

TEST(Upkeep, TextFileChangeKeepsEntriesOfTheSameName) {
    Db db;
    db.Write();
    db.dir.write("one.txt", ".A\n{first A}\n.B\n{first B}\n");
    db.dir.write("two.txt", ".A\n{second A}\n.C\n{new C}\n");
    ScanRun run(db);
    ASSERT_EQ(run.scan->OpenTextFile(db.Path("one.txt"), "TXT"), 0);
    int count = 0;
    EXPECT_EQ(run.scan->ChangeTextFile(db.Path("two.txt"), "ORDERS", count), QVERR_DUPLICATE_ALIAS);
    EXPECT_EQ(run.scan->ChangeTextFile(db.Path("two.txt"), "T X", count), QVERR_INVALID_ALIAS);
    ASSERT_EQ(run.scan->ChangeTextFile(db.Path("two.txt"), "TXT", count), 0);
    EXPECT_EQ(count, 1);  // B goes
    run.scan->CancelTextFileChange();
    int index = -1;
    ASSERT_TRUE(run.scan->FindFieldByName("TXT::B", index, true));

    ASSERT_EQ(run.scan->ChangeTextFile(db.Path("two.txt"), "TXT", count), 0);
    run.scan->CommitTextFile(false);
    EXPECT_FALSE(run.scan->FindFieldByName("TXT::B", index, true));
    ASSERT_TRUE(run.scan->FindFieldByName("TXT::A", index, true));
    QvComposedText text;
    ASSERT_EQ(run.scan->ComposeText(*run.engine->FieldAt(index), false, false, text), 0);
    EXPECT_EQ(text.text, "second A");
    ASSERT_TRUE(run.scan->FindFieldByName("TXT::C", index, true));

    ASSERT_EQ(run.scan->ChangeTextFile("", "", count), 0);
    EXPECT_EQ(count, 2);
    run.scan->CommitTextFile(false);
    EXPECT_FALSE(run.scan->FindFieldByName("TXT::A", index, true));
}

// The same file under another alias: a file without named entries is one field named by its
// alias, and the expressions that name the field or qualify by the alias follow the new name.
TEST(Upkeep, TextFileAliasChangeRenamesExpressions) {
    Db db;
    db.Write();
    db.dir.write("plain.txt", "just one text\n");
    ScanRun run(db);
    ASSERT_EQ(run.scan->OpenTextFile(db.Path("plain.txt"), "TXT"), 0);
    QvField* bare = run.scan->AddCalcField("C", "TXT");
    ASSERT_NE(bare, nullptr);
    QvField* qualified = run.scan->AddCalcField("D", "TXT::TXT");
    ASSERT_NE(qualified, nullptr);
    int count = 0;
    ASSERT_EQ(run.scan->ChangeTextFile(db.Path("plain.txt"), "NOTE", count), 0);
    EXPECT_EQ(count, 0);
    run.scan->CommitTextFile(true);
    EXPECT_EQ(TrimRight(bare->m_pExprText), "NOTE");
    EXPECT_EQ(TrimRight(qualified->m_pExprText), "NOTE::NOTE");
    int index = -1;
    EXPECT_TRUE(run.scan->FindFieldByName("NOTE::NOTE", index, true));
    EXPECT_FALSE(run.scan->FindFieldByName("TXT", index, true));
}
