// The report-data check: query, sort, groups and pre-processed totals the run cannot serve are
// refused before any record is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace scantest;

namespace {

// Builds compiled query code that compares one field with a numeric constant. The 16 bytes are the
// field opcode, four bytes for the field number, the number opcode with eight zero bytes, the
// comparison and the end mark.
std::vector<std::uint8_t> QueryOn(int field) {
    std::vector<std::uint8_t> code{
        qvscan::QI_FIELD, 0, 0, 0, 0, qvscan::QI_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0, qvscan::QC_EQUAL, qvscan::QI_END};
    const std::int32_t n = field;
    // The field number fills bytes 1 to 4. It is copied because that offset is not aligned for a
    // 32-bit store.
    std::memcpy(&code[1], &n, 4);
    return code;
}

// Each test starts with freshly written tables, a run over them and the number of AMT, and adds
// its own totals. The run is declared after the tables, so it is destroyed before them.
struct Checks : ::testing::Test {
    Db db;
    std::unique_ptr<ScanRun> run;
    int amt = -1;
    void SetUp() override {
        db.Write();
        run = std::make_unique<ScanRun>(db);
        amt = run->Field(0, "AMT");
    }
    CQvScan& Scan() { return *run->scan; }
    // Queries, groups and AddTotal take field numbers, while the tests hold the pointers that
    // AddTotal returns.
    int Number(const QvField* f) const { return run->engine->FieldIndex(f); }
};

}  // namespace

TEST_F(Checks, QueryOnTotals) {
    QvField* running = run->AddTotal("RUN", amt, TOTAL_SUM, LEVEL_REPORT);
    ASSERT_NE(running, nullptr);
    // Without pre-processed totals a running total may be queried.
    EXPECT_EQ(Scan().CheckReportData(QueryOn(Number(running))), 0);

    // BYREG resets at level 0, which is sort entry 0, so that entry has to be filled for the level
    // to exist.
    Scan().m_aSort[0] = {run->Field(0, "REG"), 0};
    QvField* grand = run->AddTotal("GRAND", amt, TOTAL_SUM, LEVEL_REPORT, true);
    QvField* byRegion = run->AddTotal("BYREG", amt, TOTAL_SUM, 0, true);
    ASSERT_TRUE(grand && byRegion);
    // Only the total added without the pre-processing argument counts as running; a pre-processed
    // total and a plain column both give 0.
    EXPECT_EQ(Scan().IsRunningTotalField(Number(running)), 1);
    EXPECT_EQ(Scan().IsRunningTotalField(Number(grand)), 0);
    EXPECT_EQ(Scan().IsRunningTotalField(amt), 0);

    std::vector<std::string> shown;
    run->engine->m_showMessage = [&](const std::string& s) { shown.push_back(s); };
    // The same query passed above. The pre-processed totals added since then make it fail, and the
    // second argument asks for the message as well as the code.
    EXPECT_EQ(Scan().CheckReportData(QueryOn(Number(running)), true), QVERR_QUERY_RUNNING_TOTAL);
    EXPECT_EQ(shown, std::vector<std::string>{"Cannot query on running total if any totals are pre-processed"});
    // BYREG starts again with each region and is refused, while GRAND, which resets at the report
    // level, may be queried.
    EXPECT_EQ(Scan().CheckReportData(QueryOn(Number(byRegion))), QVERR_QUERY_LOWER_TOTAL);
    EXPECT_EQ(Scan().CheckReportData(QueryOn(Number(grand))), 0);
    EXPECT_EQ(Scan().CheckReportData(QueryOn(amt)), 0);
    EXPECT_EQ(shown.size(), 1u);  // only asked once to show
}

TEST_F(Checks, PreProcessedTotalOfAPreProcessedTotal) {
    Scan().m_aSort[0] = {run->Field(0, "REG"), 0};
    Scan().m_aSort[1] = {run->Field(0, "CUST"), 0};
    // INNER resets at level 1 (CUST) and OUTER adds up INNER's values, resetting at level 0 (REG).
    // Both sort entries are needed for these levels.
    QvField* inner = run->AddTotal("INNER", amt, TOTAL_SUM, 1, true);
    ASSERT_NE(inner, nullptr);
    QvField* outer = run->AddTotal("OUTER", Number(inner), TOTAL_SUM, 0, true);
    ASSERT_NE(outer, nullptr);
    // r: the inner total's reset level + 1 (255 counts 0); l: the outer's accumulation level + 1
    // (255 counts 0, 253 the record counts 9). r < l is refused.
    struct Case {
        int innerReset, outerAcc, code;
    };
    // With LEVEL_REPORT as 255, the first case has r = 1 + 1 = 2 and l = 9, so it is refused. The
    // pair 1, 1 gives 2 and 2 and passes, 0, 1 gives 1 < 2 and is refused, and two report levels
    // give 0 and 0 and pass.
    for (const Case& c : std::vector<Case>{{1, 253, QVERR_PRE_TOTAL_COMBINATION},
                                           {1, 0, 0},
                                           {1, 1, 0},
                                           {0, 1, QVERR_PRE_TOTAL_COMBINATION},
                                           {LEVEL_REPORT, 0, QVERR_PRE_TOTAL_COMBINATION},
                                           {LEVEL_REPORT, LEVEL_REPORT, 0}}) {
        // The levels are written straight into the two totals, so nothing else differs from case
        // to case.
        inner->m_bResetLevel = static_cast<std::uint8_t>(c.innerReset);
        outer->m_bTotalLevel = static_cast<std::uint8_t>(c.outerAcc);
        EXPECT_EQ(Scan().CheckReportData(), c.code) << c.innerReset << " " << c.outerAcc;
    }
    // A running inner total is no combination of pre-processed totals.
    inner->m_bClass &= static_cast<std::uint8_t>(~0x10);
    // The loop left INNER at the report level, so r = 0 against l = 9 would be refused if its 0x10
    // class bit were still set.
    outer->m_bTotalLevel = 253;
    EXPECT_EQ(Scan().CheckReportData(), 0);
}

TEST_F(Checks, TotalOverACalculationAtTheTextLevel) {
    QvField* calc = Scan().AddCalcField("CALC", "AMT * 2");
    ASSERT_NE(calc, nullptr);
    // The kind bit is set by hand, since AMT * 2 itself uses no total.
    calc->m_dwKind |= KIND_TOTAL_DEP;
    QvField* total = run->AddTotal("T", Number(calc), TOTAL_SUM, LEVEL_REPORT, true);
    ASSERT_NE(total, nullptr);
    total->m_bTotalLevel = OWNER_TEXT_FILE;
    EXPECT_EQ(Scan().CheckReportData(), 0);
    // This role bit is the only change between the accepted and the refused check.
    calc->m_dwRole |= 0x0020;
    EXPECT_EQ(Scan().CheckReportData(), QVERR_PRE_TOTAL_COMBINATION);
}

TEST_F(Checks, LevelsOfPreProcessedTotalsAndTheSortCheck) {
    QvField* byRegion = run->AddTotal("BYREG", amt, TOTAL_SUM, 0, true);
    ASSERT_NE(byRegion, nullptr);
    EXPECT_EQ(Scan().CheckReportData(), QVERR_TOTAL_UNASSIGNED_LEVEL);  // no sort entry 0
    Scan().m_aSort[0] = {run->Field(0, "REG"), 0};
    EXPECT_EQ(Scan().CheckReportData(), 0);
    QvField* grand = run->AddTotal("GRAND", amt, TOTAL_SUM, LEVEL_REPORT, true);
    ASSERT_NE(grand, nullptr);
    // BYREG's level 0 now hangs on a field that is itself a pre-processed total, which is refused
    // with a code of its own.
    Scan().m_aSort[0] = {Number(grand), 0};
    EXPECT_EQ(Scan().CheckReportData(), QVERR_TOTAL_RELATED_LEVEL);
    // A group on a running total is the sort check's refusal, before the levels are looked at.
    QvField* running = run->AddTotal("RUN", amt, TOTAL_SUM, LEVEL_REPORT);
    ASSERT_NE(running, nullptr);
    // Sort entry 0 still holds GRAND, which alone gives QVERR_TOTAL_RELATED_LEVEL. Getting the
    // group's code instead proves which check comes first.
    Scan().m_aGroup[0] = Number(running);
    EXPECT_EQ(Scan().CheckReportData(), QVERR_GROUP_RUNNING_TOTAL);
}
