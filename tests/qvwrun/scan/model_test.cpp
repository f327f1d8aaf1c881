// Report editing on the data model: recompiling a field, the master's description, the order of
// sibling tables and the description of a relation.
#include <gtest/gtest.h>

#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace qvvalues;
using namespace scantest;

TEST(Model, RecompileField) {
    Db db;
    db.Write();
    ScanRun run(db);
    CQvScan& scan = *run.scan;
    QvField* calc = scan.AddCalcField("CALC", "AMT * 2");
    ASSERT_NE(calc, nullptr);
    calc->m_pExprText = "AMT * 3   ";
    EXPECT_EQ(scan.RecompileField(*calc, false), 0);
    EXPECT_EQ(calc->m_pExprText, "AMT * 3");  // trailing blanks cut
    ASSERT_EQ(scan.RecompileField(*calc, true), 0);
    ASSERT_EQ(scan.BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(scan.PrepareRun(true), 0);
    ASSERT_EQ(scan.ScanNext(), 0);
    EXPECT_EQ(scan.NumberOf(*calc), 30);

    const std::vector<std::uint8_t> code = calc->m_pCode;
    for (const char* bad : {"AMT +", "REG"}) {  // a compile error; another value type
        calc->m_pExprText = bad;
        EXPECT_EQ(scan.RecompileField(*calc, true), 1) << bad;
        EXPECT_EQ(calc->m_pCode, code) << bad;  // the old code stays
    }
    // Short names take room when written out: a text near the limit no longer fits.
    std::string longText = "AMT";
    while (longText.size() < 1000) longText += " + AMT";
    calc->m_pExprText = longText;
    EXPECT_EQ(scan.RecompileField(*calc, true), 25);
    EXPECT_EQ(calc->m_pCode, code);

    QvField* total = run.AddTotal("T", run.Field(0, "AMT"), TOTAL_SUM, LEVEL_REPORT);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(scan.RecompileField(*total, true), 0);  // no condition: unchanged
    QvField* cond = run.AddTotal("TC", run.Field(0, "AMT"), TOTAL_SUM, LEVEL_REPORT, false, "AMT > 1");
    ASSERT_NE(cond, nullptr);
    cond->m_pTotalText = "AMT > 15";
    cond->m_pTotalExpr.clear();
    EXPECT_EQ(scan.RecompileField(*cond, true), 0);
    EXPECT_FALSE(cond->m_pTotalExpr.empty());
    cond->m_pTotalText = "AMT";  // numeric where a logical condition stood
    EXPECT_EQ(scan.RecompileField(*cond, true), 1);
}

TEST(Model, MasterInfoAndScopeTexts) {
    Db db;
    db.Write();
    ScanRun run(db);
    CQvScan& scan = *run.scan;
    EXPECT_EQ(scan.SaveScopeText("", false), 0);
    EXPECT_EQ(scan.SaveScopeText("002", true), 0);
    QvMasterInfo info;
    scan.GetMasterInfo(info);
    EXPECT_EQ(info.tablePath, db.Path("ORDERS.DBF"));
    EXPECT_EQ(info.scopeLow, "");
    EXPECT_EQ(info.scopeHigh, "002");
    EXPECT_EQ(info.keyBits, 0);  // no index
    EXPECT_EQ(scan.OpenMasterIndex(db.Path("ORDERS.NTX")), 0);
    scan.GetMasterInfo(info);
    EXPECT_EQ(info.indexPath, db.Path("ORDERS.NTX"));
    EXPECT_EQ(info.scopeKind, 1);
    EXPECT_EQ(info.keyBits, 1 | 4);  // a 3-character NTX key: character or numeric
    scan.FreeScopeTexts();
    scan.GetMasterInfo(info);
    EXPECT_EQ(info.scopeHigh, "");
}
