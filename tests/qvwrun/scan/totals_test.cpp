// The totals pre-pass: group totals written to the totals file in its level order and read back
// group by group in the printing pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/scan/record_source.h"
#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace qvvalues;
using namespace scantest;

namespace {

// The five orders stand in the table with their regions already together, N, N, S, S, S, but with
// keys out of order. A scan in table order therefore meets each region as one unbroken group,
// while the smallest key, 001, is the second record. The sums to expect are N 5 + 1 = 6, S 4 + 2 +
// 3 = 9 and 15 for the whole report.
void Regions(Db& db) {
    db.orders = {{"005", "AAA", 5, "N", ""}, {"001", "AAA", 1, "N", ""}, {"004", "BBB", 4, "S", ""},
                 {"002", "BBB", 2, "S", ""}, {"003", "AAA", 3, "S", ""}};
    db.Write();
}

// One decoded record of the totals file: the level byte and the one total stored behind it.
struct Record {
    int level;
    double value;
};

// Decodes the file in fixed steps of ten bytes: a level byte, an eight-byte double and one further
// byte that is skipped. This fits only files where each level written holds exactly one total. A
// tail shorter than ten bytes is dropped silently, so a caller that cares compares the size as
// well. A file that cannot be opened gives no records and size 0.
std::vector<Record> ReadTotalsFile(const std::string& path, std::size_t* size = nullptr) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (size) *size = bytes.size();
    std::vector<Record> out;
    for (std::size_t p = 0; p + 10 <= bytes.size(); p += 10) {
        double v;
        // The double starts at an odd offset behind the level byte, so it is copied out rather
        // than read through a cast pointer.
        std::memcpy(&v, bytes.data() + p + 1, 8);
        out.push_back({static_cast<unsigned char>(bytes[p]), v});
    }
    return out;
}

}  // namespace

TEST(Totals, PrePassWritesOneRecordPerGroupAndTheReportRecordFirst) {
    Db db;
    Regions(db);
    ScanRun run(db);
    // Sort entry 0 makes REG the outermost group. A total added with level 0 below belongs to this
    // group, one added with LEVEL_REPORT to the whole run.
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
    QvField* sum = run.AddTotal("SUMAMT", run.Field(0, "AMT"), TOTAL_SUM, 0, true);
    QvField* count = run.AddTotal("COUNT", run.Field(0, "AMT"), TOTAL_COUNT, LEVEL_REPORT, true);
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(count, nullptr);
    // BuildEvaluationOrder reports success with a null pointer, unlike the calls around it, which
    // return 0. It comes after the totals and sort fields are set and before the pre-pass that
    // works with them.
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->RunPrePasses(), 0);
    // Levels in the file are one higher than the sort index: 0 is the report and 1 is the group on
    // m_aSort[0].
    EXPECT_EQ(run.scan->m_totalsFile.lastLevel, 1);
    std::size_t size = 0;
    const auto records = ReadTotalsFile(run.scan->TempFileName("TOT"), &size);
    // Three records of ten bytes. The check on the size also shows that the reader has dropped no
    // odd bytes at the end.
    EXPECT_EQ(size, 30u);
    ASSERT_EQ(records.size(), 3u);
    // The report's count is final only after the fifth record has been read, yet it stands ahead
    // of both group records.
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].value, 5);  // five records in the report
    EXPECT_EQ(records[1].level, 1);
    EXPECT_EQ(records[1].value, 6);  // N: 5 + 1
    EXPECT_EQ(records[2].level, 1);
    EXPECT_EQ(records[2].value, 9);  // S: 4 + 2 + 3

    // The printing pass reads each group's totals when the group starts.
    run.scan->m_bTotalsOn = 1;
    // The pre-pass has already gone through the records, so the run is prepared again and the
    // printing pass starts from the first one.
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    std::vector<std::string> seen;
    int r;
    // Any nonzero code ends the loop, an error as well as the end of the data; the check on r
    // afterwards tells the two apart.
    while ((r = run.scan->ScanNext()) == 0) {
        ASSERT_EQ(run.scan->FinishTotals(), 0);
        seen.push_back(run.Text(0, "REG") + " " + std::to_string(int(run.scan->NumberOf(*sum))) + "/" +
                       std::to_string(int(run.scan->NumberOf(*count))));
    }
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    // The first N record already shows 6, the finished sum of its group, where a running total
    // would show 5. The sum changes to 9 with the first S record, and the report count is 5
    // throughout.
    EXPECT_EQ(seen, (std::vector<std::string>{"N 6/5", "N 6/5", "S 9/5", "S 9/5", "S 9/5"}));

    run.scan->DeleteTempFiles();
    EXPECT_FALSE(std::filesystem::exists(run.scan->TempFileName("TOT")));
}

TEST(Totals, TwoNestedGroupsReserveAndFillTheOuterRecords) {
    Db db;
    // Region N holds customers AAA with 1 + 2 = 3 and BBB with 4, together 7. Region S holds one
    // customer group of 8, so its outer and inner sums are equal.
    db.orders = {{"001", "AAA", 1, "N", ""}, {"002", "AAA", 2, "N", ""}, {"003", "BBB", 4, "N", ""},
                 {"004", "AAA", 8, "S", ""}};
    db.Write();
    ScanRun run(db);
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
    run.scan->m_aSort[1] = {run.Field(0, "CUST"), 0};
    ASSERT_NE(run.AddTotal("BYREG", run.Field(0, "AMT"), TOTAL_SUM, 0, true), nullptr);
    ASSERT_NE(run.AddTotal("BYCUST", run.Field(0, "AMT"), TOTAL_SUM, 1, true), nullptr);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->RunPrePasses(), 0);
    EXPECT_EQ(run.scan->m_totalsFile.lastLevel, 2);
    // The file is decoded here by hand because its first record is a single byte. ReadTotalsFile
    // steps by ten from offset 0 and would take every later record one byte out of place.
    std::ifstream in(run.scan->TempFileName("TOT"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Level 0 holds no total (1 byte); levels 1 and 2 hold one total each (10 bytes).
    std::vector<std::pair<int, double>> got;
    std::size_t p = 0;
    ASSERT_GE(bytes.size(), 1u);
    EXPECT_EQ(bytes[0], 0);
    p = 1;
    while (p + 10 <= bytes.size()) {
        double v;
        std::memcpy(&v, bytes.data() + p + 1, 8);
        got.push_back({bytes[p], v});
        p += 10;
    }
    // One byte for the report and five records of ten make 51 bytes; ending exactly at the size
    // rules out a partial record.
    EXPECT_EQ(p, bytes.size());
    // Each region comes before its customers although its sum is complete only after theirs: 7 is
    // written ahead of 3 and 4, then 8 ahead of 8.
    EXPECT_EQ(got, (std::vector<std::pair<int, double>>{{1, 7}, {2, 3}, {2, 4}, {1, 8}, {2, 8}}));
}

TEST(Totals, ConditionsAndKinds) {
    Db db;
    Regions(db);
    ScanRun run(db);
    const int amt = run.Field(0, "AMT");
    // The condition lets 5, 4 and 3 through, so the count ends at 3. The average has no condition
    // and comes to 15 / 5 = 3.
    QvField* big = run.AddTotal("BIG", amt, TOTAL_COUNT, LEVEL_REPORT, false, "AMT >= 3");
    QvField* avg = run.AddTotal("AVG", amt, TOTAL_AVERAGE, LEVEL_REPORT);
    QvField* mx = run.AddTotal("MAX", amt, TOTAL_MAXIMUM, LEVEL_REPORT);
    // A minimum over a text column holds text itself, so it is read with TextOf and not NumberOf.
    // The answer, 001, comes from the second record, which shows that the first value is replaced.
    QvField* mn = run.AddTotal("MINKEY", run.Field(0, "OKEY"), TOTAL_MINIMUM, LEVEL_REPORT);
    ASSERT_TRUE(big && avg && mx && mn);
    run.scan->m_bTotalsOn = 1;
    int n = 0;
    EXPECT_EQ(run.ScanAll([&] { ++n; }), QVERR_END_OF_DATA);
    EXPECT_EQ(n, 5);
    // The values of the last record stay in the previous-value buffers after the end.
    EXPECT_EQ(run.scan->NumberOf(*big, true), 3);
    EXPECT_EQ(run.scan->NumberOf(*avg, true), 3);
    EXPECT_EQ(run.scan->NumberOf(*mx, true), 5);
    EXPECT_EQ(run.TextOf(*mn, true), "001");
}

TEST(Totals, PreProcessedPageTotalIsRefused) {
    Db db;
    Regions(db);
    ScanRun run(db);
    ASSERT_NE(run.AddTotal("PAGE", run.Field(0, "AMT"), TOTAL_SUM, LEVEL_PAGE, true), nullptr);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    // Adding the total and building the order both succeed; the page level is refused only when
    // the pre-pass is asked to run.
    EXPECT_EQ(run.scan->RunPrePasses(), QVERR_TOTAL_UNASSIGNED_LEVEL);
}

TEST(RecordSource, PassWithGroupBreaksAndTotalsReadBack) {
    Db db;
    Regions(db);
    ScanRun run(db);
    // The source is made before the sort field and the totals exist, so the pass has to take them
    // up when it begins and not when the source is constructed.
    QvScanRecordSource source(*run.scan);
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
    // Fields are addressed here by alias and name, and the result is a number to pass to GroupKey.
    // The check on its sign comes before any use of it.
    const int reg = source.FieldNumber("ORDERS->REG");
    ASSERT_GE(reg, 0);
    QvField* sum = run.AddTotal("SUMAMT", run.Field(0, "AMT"), TOTAL_SUM, 0, true);
    QvField* running = run.AddTotal("RUN", run.Field(0, "AMT"), TOTAL_SUM, LEVEL_REPORT);
    ASSERT_TRUE(sum && running);
    // This one call replaces the steps the other tests take singly: building the order, running
    // the pre-pass and preparing the printing pass. The finished group sums in the result could
    // not be there without the pre-pass.
    ASSERT_EQ(source.BeginPass(), 0);
    std::vector<std::string> seen;
    int r;
    while ((r = source.Next()) == 0)
        seen.push_back(source.GroupKey(reg) + " " + std::to_string(int(source.Number(run.engine->FieldIndex(sum)))) +
                       " " + std::to_string(int(source.Number(run.engine->FieldIndex(running)))));
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    // The middle number is the finished group sum, read back from the pre-pass. The last is the
    // running report sum, 5, 6, 10, 12, 15, which goes on across the change from N to S.
    EXPECT_EQ(seen, (std::vector<std::string>{"N 6 5", "N 6 6", "S 9 10", "S 9 12", "S 9 15"}));
    // Ending the pass removes both temporary files without a call to DeleteTempFiles.
    source.EndPass();
    EXPECT_FALSE(std::filesystem::exists(run.scan->TempFileName("TOT")));
    EXPECT_FALSE(std::filesystem::exists(run.scan->TempFileName("TMP")));
}

TEST(Totals, KeptTemporaryFilesStayAndOthersGo) {
    for (bool keep : {true, false}) {
        Db db;
        Regions(db);
        // The names are kept outside the inner block because the run that can supply them is gone
        // when the files are looked for. The Db also outlives the run, so what happens to the
        // files follows from the end of the run alone.
        std::string tot, tmp;
        {
            ScanRun run(db);
            run.scan->m_settings.keepTempFiles = keep;
            run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
            ASSERT_NE(run.AddTotal("SUMAMT", run.Field(0, "AMT"), TOTAL_SUM, 0, true), nullptr);
            ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
            ASSERT_EQ(run.scan->RunPrePasses(), 0);
            tot = run.scan->TempFileName("TOT");
            tmp = run.scan->TempFileName("TMP");
            EXPECT_TRUE(std::filesystem::exists(tot));
            EXPECT_TRUE(std::filesystem::exists(tmp));
        }  // the run ends without an explicit clean-up
        // One comparison serves both rounds: the file must exist when keep is true and be gone
        // when it is false.
        EXPECT_EQ(std::filesystem::exists(tot), keep);
        EXPECT_EQ(std::filesystem::exists(tmp), keep);
    }
}

TEST(Totals, GroupsOrderedByTheirPreProcessedTotal) {
    for (std::uint16_t order : {std::uint16_t(1), std::uint16_t(2)}) {
        Db db;
        // The sums are A 15, B 3 and C 5. Neither direction of sorting by them gives the
        // alphabetical order of the regions, so a replay that ignored the totals would fail in
        // both rounds.
        db.orders = {{"001", "AAA", 7, "A", ""}, {"002", "AAA", 8, "A", ""}, {"003", "BBB", 1, "B", ""},
                     {"004", "BBB", 2, "B", ""}, {"005", "AAA", 5, "C", ""}};
        db.Write();
        ScanRun run(db);
        run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
        QvField* sum = run.AddTotal("SUMAMT", run.Field(0, "AMT"), TOTAL_SUM, 0, true);
        ASSERT_NE(sum, nullptr);
        // The group is pointed at the total's own field while m_aSort[0] stays on REG: records are
        // still gathered by region, and the regions are then ordered by their sums.
        run.scan->m_aGroup[0] = run.engine->FieldIndex(sum);  // the report groups on the total
        run.scan->m_aGroupOrder[0] = order;
        ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
        // A user watching: the phases shown, the group totals counted while they are read back.
        std::vector<std::string> phases;
        run.engine->m_showProgress = [&](const std::string& phase) { phases.push_back(phase); };
        std::int64_t polledGroupTotals = 0;
        // Returning 0 lets the run go on. Each poll overwrites the figure, so after the run it
        // holds the count seen at the last poll, and 3 means that a poll came after the last group
        // total was counted.
        run.scan->m_pfnCancel = [&] {
            polledGroupTotals = run.scan->m_readCounts.groupTotals;
            return 0;
        };
        ASSERT_EQ(run.scan->RunPrePasses(), 0);
        EXPECT_EQ(phases, (std::vector<std::string>{"Totaling", "Sorting Totals"}));
        // Five records are read and selected in the pre-pass, and one total is read back for each
        // of the three regions.
        EXPECT_EQ(run.scan->m_readCounts.read, 5);
        EXPECT_EQ(run.scan->m_readCounts.selected, 5);
        EXPECT_EQ(run.scan->m_readCounts.groupTotals, 3);
        EXPECT_EQ(polledGroupTotals, 3);
        EXPECT_EQ(run.scan->m_bTotalsSort, 1);
        const std::string tmp = run.scan->TempFileName("TMP");
        ASSERT_TRUE(std::filesystem::exists(run.scan->TempFileName("GF#")));
        run.scan->m_nScanMode = 2;
        ASSERT_EQ(run.scan->PrepareRun(true), 0);
        // The TMP file left by the pre-passes holds the records in their final order. It is opened
        // after PrepareRun, and ScanNext then follows it instead of the table.
        ASSERT_EQ(run.scan->OpenPositionFile(tmp), 0);
        std::vector<std::string> got;
        int r;
        while ((r = run.scan->ScanNext()) == 0)
            got.push_back(run.Text(0, "REG") + run.Text(0, "OKEY") + "=" + std::to_string(int(run.scan->NumberOf(*sum))));
        EXPECT_EQ(r, QVERR_END_OF_DATA);
        if (order == 1) {
            // Only whole groups change places. Within a region the records keep their order, 003
            // before 004 and 001 before 002, in both directions.
            EXPECT_EQ(got, (std::vector<std::string>{"B003=3", "B004=3", "C005=5", "A001=15", "A002=15"}));
        } else {
            EXPECT_EQ(got, (std::vector<std::string>{"A001=15", "A002=15", "C005=5", "B003=3", "B004=3"}));
        }
        // The replay has the position file open, so the files are closed first and deleted
        // afterwards.
        run.scan->CloseTempFiles(true);
        run.scan->DeleteTempFiles();
        EXPECT_FALSE(std::filesystem::exists(run.scan->TempFileName("GF#")));
    }
}

TEST(GroupLevel, CalculationsOfThePathShowTheEndedGroupsLastRecord) {
    Db db;
    db.Write();
    ScanRun run(db);
    QvField* twice = run.scan->AddCalcField("TWICE", "AMT * 2");
    ASSERT_NE(twice, nullptr);
    // The calculation must keep its previous value, since the total at the end of the group is
    // worked out from the record before the current one.
    twice->m_nKeepPrev = 1;
    // Summed when the group ends: it must see the value of the record before the break.
    QvField* atEnd = run.AddTotal("ATEND", run.engine->FieldIndex(twice), TOTAL_SUM, LEVEL_REPORT);
    ASSERT_NE(atEnd, nullptr);
    // The total is added at report level and then moved to group level 0 by hand, so that
    // EvalGroupLevel(0) below is what works it out.
    atEnd->m_bTotalLevel = 0;
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    run.scan->m_bTotalsOn = 1;
    ASSERT_EQ(run.scan->ScanNext(), 0);  // 001: 10
    ASSERT_EQ(run.scan->ScanNext(), 0);  // 002: 20
    EXPECT_EQ(run.scan->NumberOf(*twice), 40);
    // The test marks the break at level 0 itself, so the call does not depend on the regions of
    // the two records read.
    run.scan->m_aSort[0].options |= 0x01;
    ASSERT_EQ(run.scan->EvalGroupLevel(0), 0);
    // The amount of record 001 is 10, so its doubled value is 20. Using the current record would
    // give 40, and adding both records would give 60.
    EXPECT_EQ(run.scan->NumberOf(*atEnd), 20);
    // The buffers are as they were before the call.
    EXPECT_EQ(run.scan->NumberOf(*twice), 40);
    EXPECT_EQ(run.scan->NumberOf(*twice, true), 20);
}

// Fields worked out again when a group ends: a lookup column re-read with the ended group's link
// value and a calculation evaluated at the level both stand in their two buffers afterwards; the
// page level only reads and leaves the other buffer alone.
TEST(GroupLevel, ValuesWorkedOutAtTheLevelBecomeThePreviousOnes) {
    struct Case {
        int level;
        const char* name;  // the lookup column afterwards: current and previous value
        const char* prevName;
        double prevFive;   // the calculation's previous value afterwards
    };
    // The group level replaces both buffers, so the lookup reads Alpha twice and the planted 99
    // turns into 5. The page level keeps Beta as the current name, Alpha as the previous one, and
    // the 99.
    for (const Case& c : {Case{0, "Alpha", "Alpha", 5}, Case{LEVEL_PAGE, "Beta", "Alpha", 99}}) {
        Db db;
        db.Write();  // 001 AAA Alpha, 002 BBB Beta, ...
        ScanRun run(db);
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
        QvField& name = run.F(cust, "NAME");
        run.F(0, "CUST").m_nKeepPrev = 1;  // the link gives the ended group's value
        name.m_nKeepPrev = 1;
        QvField* five = run.scan->AddCalcField("FIVE", "2 + 3");
        ASSERT_NE(five, nullptr);
        five->m_nKeepPrev = 1;
        // OKEY differs from record to record, so each record is a group of its own and reading 002
        // ends the group of 001.
        run.scan->m_aSort[0] = {run.Field(0, "OKEY"), 0};
        ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
        ASSERT_EQ(run.scan->PrepareRun(true), 0);
        ASSERT_EQ(run.scan->ScanNext(), 0);
        ASSERT_EQ(run.scan->ScanNext(), 0);
        ASSERT_EQ(run.TextOf(name), "Beta");
        ASSERT_EQ(run.TextOf(name, true), "Alpha");
        ASSERT_EQ(run.scan->NumberOf(*five), 5);
        const double stale = 99;  // a previous value the level must replace
        std::memcpy(five->m_pPrevValue, &stale, sizeof stale);
        // The level's chain: the lookup table (by its column) and the calculation.
        name.m_pNextEval = five;
        five->m_pNextEval = nullptr;
        // The page has a chain pointer of its own. LEVEL_PAGE is not a sort index and must not be
        // used as one in m_apLevelChain.
        if (c.level == LEVEL_PAGE) run.scan->m_pPageChain = &name;
        else run.scan->m_apLevelChain[static_cast<std::size_t>(c.level)] = &name;
        run.scan->m_aSort[0].options |= 0x01;
        ASSERT_EQ(run.scan->EvalGroupLevel(c.level), 0) << c.level;
        EXPECT_EQ(run.TextOf(name), c.name) << c.level;
        EXPECT_EQ(run.TextOf(name, true), c.prevName) << c.level;
        EXPECT_EQ(run.scan->NumberOf(*five), 5) << c.level;
        EXPECT_EQ(run.scan->NumberOf(*five, true), c.prevFive) << c.level;
    }
}

// The running totals of a pass, record by record, over a master alone and over a master with a
// lookup table: a report total, a group total, a conditional count, a page total, and (with the
// lookup) a total of a related column. A total added between two passes counts in the second.
TEST(Totals, RunningTotalsRecordByRecord) {
    for (bool related : {false, true}) {
        SCOPED_TRACE(related ? "with a lookup table" : "master alone");
        Db db;
        db.orders = {{"001", "AAA", 5, "N", ""}, {"002", "AAA", 1, "N", ""}, {"003", "BBB", 4, "S", ""},
                     {"004", "BBB", 2, "S", ""}, {"005", "AAA", 3, "S", ""}};
        db.Write();
        ScanRun run(db);
        int cust = -1;
        if (related) {
            cust = run.Open(db, "CUST.DBF");
            ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
        }
        run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
        const int amt = run.Field(0, "AMT");
        QvField* all = run.AddTotal("ALL", amt, TOTAL_SUM, LEVEL_REPORT);
        QvField* group = run.AddTotal("GRP", amt, TOTAL_SUM, 0);
        QvField* big = run.AddTotal("BIG", amt, TOTAL_COUNT, LEVEL_REPORT, false, "AMT >= 3");
        QvField* page = run.AddTotal("PAGE", amt, TOTAL_SUM, LEVEL_PAGE);
        QvField* name = related ? run.AddTotal("NAME", run.Field(cust, "NAME"), TOTAL_MAXIMUM, LEVEL_REPORT) : nullptr;
        // The total over the lookup column is null on purpose when the master runs alone, so a
        // null counts as a failure only in the round with the lookup.
        ASSERT_TRUE(all && group && big && page && (name || !related));
        run.scan->m_bTotalsOn = 1;
        std::vector<std::string> seen;
        auto number = [&](QvField* f) { return std::to_string(int(run.scan->NumberOf(*f))); };
        ASSERT_EQ(run.ScanAll([&] {
            std::string line = number(all) + " " + number(group) + " " + number(big) + " " + number(page);
            if (name) line += " " + run.TextOf(*name).substr(0, 5);
            seen.push_back(line);
        }),
                  QVERR_END_OF_DATA);
        // At the third record the region changes: the group sum starts again at 4 while the report
        // sum goes on to 10. The page sum equals the report sum throughout, as no page ends during
        // the scan.
        std::vector<std::string> want = {"5 5 1 5", "6 6 1 6", "10 4 2 10", "12 6 2 12", "15 9 3 15"};
        if (related)
            for (std::size_t i = 0; i < want.size(); ++i) want[i] += i < 2 ? " Alpha" : " Beta";
        // The last order belongs to AAA, whose name is Alpha, but the maximum has already reached
        // Beta and stays there.
        EXPECT_EQ(seen, want);

        QvField* small = run.AddTotal("SMALL", amt, TOTAL_COUNT, 0, false, "AMT < 3");
        ASSERT_NE(small, nullptr);
        seen.clear();
        ASSERT_EQ(run.ScanAll([&] { seen.push_back(number(all) + " " + number(small)); }), QVERR_END_OF_DATA);
        // The report sum starts again from 5, so nothing is carried over from the first pass. The
        // new count takes the amounts 1 and 2 and returns to 0 at the first S record; the amount 3
        // leaves it at 1.
        EXPECT_EQ(seen, (std::vector<std::string>{"5 0", "6 1", "10 0", "12 1", "15 1"}));
    }
}

// A sorted replay: each record's previous values are those of the record before it in the
// sorted order, whether the sort pass worked anything out (a calculation in the run) or only
// read its keys.
TEST(Totals, PreviousValuesInASortedReplay) {
    for (bool calculation : {false, true}) {
        SCOPED_TRACE(calculation ? "with a calculation" : "keys alone");
        Db db;
        db.orders = {{"001", "AAA", 5, "S", ""}, {"002", "AAA", 1, "N", ""}, {"003", "BBB", 4, "S", ""},
                     {"004", "BBB", 2, "N", ""}, {"005", "AAA", 3, "S", ""}};
        db.Write();
        ScanRun run(db);
        run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
        QvField* all = run.AddTotal("ALL", run.Field(0, "AMT"), TOTAL_SUM, LEVEL_REPORT);
        QvField* group = run.AddTotal("GRP", run.Field(0, "AMT"), TOTAL_SUM, 0);
        ASSERT_TRUE(all && group);
        if (calculation) {
            // Neither total uses this field. It is there so that the sort pass has something to
            // work out besides its keys.
            ASSERT_NE(run.scan->AddCalcField("TWICE", "AMT * 2"), nullptr);
        }
        ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
        ASSERT_EQ(run.scan->PrepareRun(true), 0);
        const std::string sorted = (db.dir / "sorted.pos").string();
        ASSERT_EQ(run.scan->SortRecords(sorted), 0);
        // Sorting has run through the records, so the run is prepared again before the position
        // file is opened. Totals are switched on only after that, for the replay.
        ASSERT_EQ(run.scan->PrepareRun(true), 0);
        ASSERT_EQ(run.scan->OpenPositionFile(sorted), 0);
        run.scan->m_bTotalsOn = 1;
        QvField& reg = run.F(0, "REG");
        std::vector<std::string> now, before;
        int r;
        while ((r = run.scan->ScanNext()) == 0) {
            now.push_back(run.TextOf(reg) + run.Text(0, "OKEY") + " " + std::to_string(int(run.scan->NumberOf(*all))) +
                          " " + std::to_string(int(run.scan->NumberOf(*group))));
            // The first record has none before it, so its previous values are left unchecked; five
            // records give four entries.
            if (now.size() > 1)
                before.push_back(run.TextOf(reg, true) + " " + std::to_string(int(run.scan->NumberOf(*all, true))) +
                                 " " + std::to_string(int(run.scan->NumberOf(*group, true))));
        }
        EXPECT_EQ(r, QVERR_END_OF_DATA);
        // Equal regions keep their table order: 002, 004, then 001, 003, 005. The group sum
        // restarts at 5 with S001, while the report sum goes on from 3 to 8.
        EXPECT_EQ(now, (std::vector<std::string>{"N002 1 1", "N004 3 3", "S001 8 5", "S003 12 9", "S005 15 12"}));
        // Each entry repeats the line before it in the replay, without the key. At S001 the
        // previous values are still N 3 3, so the reset of the group total does not touch the
        // ended group's value.
        EXPECT_EQ(before, (std::vector<std::string>{"N 1 1", "N 3 3", "S 8 5", "S 12 9"}));
    }
}

// A master alone adds its plain sums and counts in place of the general way; the worked-out
// values must be those of the built-in totals: over a blank amount (a sum passes over it, a count
// counts it), a text summarised, a condition, an average, group and page levels.
TEST(Totals, PlainSumsAndCountsRecordByRecord) {
    // Both rounds are held to the same table of results, so adding a lookup that no total uses
    // must not change a single value.
    for (bool related : {false, true}) {
        SCOPED_TRACE(related ? "with a lookup table" : "master alone");
        Db db;
        db.orders = {{"001", "AAA", 5, "N", ""}, {"002", "AAA", 1, "N", ""}, {"003", "BBB", 4, "S", ""},
                     {"004", "BBB", 2, "S", ""}, {"005", "AAA", 3, "S", ""}};
        db.Write();
        {
            // The amount of the third record blank: no number at all.
            std::fstream file(db.Path("ORDERS.DBF"), std::ios::in | std::ios::out | std::ios::binary);
            // A DBF header stores the header length in bytes 8 and 9 and the record length in
            // bytes 10 and 11, low byte first. Reading them here keeps the patch right if the
            // table gets more columns behind the amount.
            unsigned char h[12];
            file.read(reinterpret_cast<char*>(h), 12);
            const int headerLen = h[8] | h[9] << 8, recordLen = h[10] | h[11] << 8;
            // Skips the header, two whole records, the deletion flag and the seven bytes of
            // columns ahead of the amount, which is eight bytes wide. The seek is also needed
            // because a file stream may not go straight from reading to writing.
            file.seekp(headerLen + 2 * recordLen + 1 + 3 + 4);
            file.write("        ", 8);
        }
        // The table is opened only after the block above has closed its stream, so the blanked
        // amount is in the file by then.
        ScanRun run(db);
        if (related) {
            const int cust = run.Open(db, "CUST.DBF");
            ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
        }
        run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
        const int amt = run.Field(0, "AMT");
        // The order of this list is the order of the columns in the expected rows; a total added
        // here needs a column at the same place in each row.
        const std::vector<QvField*> totals = {
            run.AddTotal("SUM", amt, TOTAL_SUM, LEVEL_REPORT),
            run.AddTotal("GSUM", amt, TOTAL_SUM, 0),
            run.AddTotal("COUNT", amt, TOTAL_COUNT, LEVEL_REPORT),
            run.AddTotal("GCOUNT", amt, TOTAL_COUNT, 0),
            run.AddTotal("TEXTSUM", run.Field(0, "OKEY"), TOTAL_SUM, LEVEL_REPORT),
            run.AddTotal("TEXTCNT", run.Field(0, "OKEY"), TOTAL_COUNT, LEVEL_REPORT),
            run.AddTotal("BIGSUM", amt, TOTAL_SUM, LEVEL_REPORT, false, "AMT >= 3"),
            run.AddTotal("AVG", amt, TOTAL_AVERAGE, LEVEL_REPORT),
            run.AddTotal("PAGE", amt, TOTAL_SUM, LEVEL_PAGE),
            run.AddTotal("PCOUNT", amt, TOTAL_COUNT, LEVEL_PAGE),
        };
        for (QvField* t : totals) ASSERT_NE(t, nullptr);
        run.scan->m_bTotalsOn = 1;
        std::vector<std::vector<double>> seen;
        ASSERT_EQ(run.ScanAll([&] {
            std::vector<double> line;
            // Rounding to three decimals allows an exact comparison of whole rows: 8 / 3 becomes
            // 2.667.
            for (QvField* t : totals) line.push_back(std::round(run.scan->NumberOf(*t) * 1000) / 1000);
            seen.push_back(line);
        }),
                  QVERR_END_OF_DATA);
        //                SUM GSUM COUNT GCOUNT TEXTSUM TEXTCNT BIGSUM  AVG   PAGE PCOUNT
        // The blank amount is no value: the counts pass over it as the sums do.
        const std::vector<std::vector<double>> want = {{5, 5, 1, 1, 0, 1, 5, 5, 5, 1},
                                                       {6, 6, 2, 2, 0, 2, 5, 3, 6, 2},
                                                       {6, 0, 2, 0, 0, 3, 5, 3, 6, 2},
                                                       {8, 2, 3, 1, 0, 4, 5, 2.667, 8, 3},
                                                       {11, 5, 4, 2, 0, 5, 8, 2.75, 11, 4}};
        // In the third row the new group has seen only the blank amount, so its sum and count are
        // both 0 and the average stays 6 / 2 = 3. The key of that record is not blank, so the text
        // count still rises to 3. Summing the keys gives 0, although they consist of digits.
        EXPECT_EQ(seen, want);
    }
}

namespace {

// A value buffer of its own for a field made up in the test.
struct Value {
    QvField f;
    explicit Value(std::uint32_t kind, int width = 10) {
        f.m_dwKind = kind | 0x8000;
        f.m_nColLen = width;
        // The size is worked out from the field itself, so kind and width are set first.
        f.m_valueStore.assign(CQvComposite::ValueSize(f, false), 0);
        // The value pointer points into the field's own store, so the store must not be resized
        // after this.
        f.m_pValue = f.m_valueStore.data();
    }
    // The setters return the object so that a value can be set and its field passed on in one
    // expression.
    Value& Number(double v) {
        StoreDouble(f.m_pValue, v);
        return *this;
    }
    Value& Day(std::int32_t d) {
        std::memcpy(f.m_pValue, &d, 4);
        return *this;
    }
    // The whole store is cleared first, or the end of a longer text would remain: Cherry written
    // over banana2 would read Cherry2. The text must be shorter than the store, which also leaves
    // it ending in a zero byte.
    Value& Text(const std::string& s) {
        std::memset(f.m_pValue, 0, f.m_valueStore.size());
        std::memcpy(f.m_pValue, s.data(), s.size());
        return *this;
    }
};

}  // namespace

// The totals' rules, a source's values at a time: blanks are no values, logicals count 1 and 0, a
// zero shown blank is no value but for a sum, text extremes compare with case folded, a
// deviation of one value is 0, and a null source makes a sum null without changing it.
TEST(Totals, AccumulationRules) {
    // The database and the run are needed only to have a scan to call. No record is read; the
    // values come from the made-up fields.
    Db db;
    Regions(db);
    ScanRun run(db);
    struct Case {
        const char* what;
        std::uint32_t sourceKind, totalKind;
        std::uint8_t total;
        std::uint32_t format;
        // The index runs from 0 to count - 1, so count must not be larger than the list of values
        // a case was given.
        std::function<void(Value&, int)> set;  // the i-th value of the source
        int count;
        std::function<void(const QvField&)> check;
    };
    const auto number = [](std::initializer_list<double> values) {
        // The values are copied into the closure because the array behind an initializer list does
        // not outlive the call that builds the case.
        return [v = std::vector<double>(values)](Value& s, int i) { s.Number(v[std::size_t(i)]); };
    };
    const auto texts = [](std::initializer_list<const char*> values) {
        return [v = std::vector<const char*>(values)](Value& s, int i) { s.Text(v[std::size_t(i)]); };
    };
    const auto is = [](double want) {
        return [want](const QvField& t) { EXPECT_NEAR(LoadDouble(t.m_pValue), want, 1e-9); };
    };
    const auto text = [](const char* want) {
        return [want](const QvField& t) { EXPECT_STREQ(reinterpret_cast<const char*>(t.m_pValue), want); };
    };
    // The deviation divides by the number of values: 0.1 and 0.3 each lie 0.1 from their mean,
    // giving 0.1, where dividing by one less would give about 0.141. The average that leaves out
    // the zero is 3 / 2, not 3 / 3. Among the texts, plain byte order would put banana2 above
    // Cherry, as small letters sort after capitals.
    const Case cases[] = {
        {"count passes over a zero shown blank", KIND_NUMERIC, KIND_NUMERIC, TOTAL_COUNT, 0x200, number({1, 0, 2}), 3,
         is(2)},
        {"count takes zeros", KIND_NUMERIC, KIND_NUMERIC, TOTAL_COUNT, 0, number({1, 0, 2}), 3, is(3)},
        {"count passes over blank numbers", KIND_NUMERIC, KIND_NUMERIC, TOTAL_COUNT, 0, number({1, NULL_NUMBER, 2}), 3,
         is(2)},
        {"count passes over blank texts", 0, KIND_NUMERIC, TOTAL_COUNT, 0, texts({"a", "  ", "", "b"}), 4, is(2)},
        {"sum takes the zero shown blank", KIND_NUMERIC, KIND_NUMERIC, TOTAL_SUM, 0x200, number({1, 0, 2}), 3, is(3)},
        {"average leaves the zero shown blank out", KIND_NUMERIC, KIND_NUMERIC, TOTAL_AVERAGE, 0x200, number({1, 0, 2}),
         3, is(1.5)},
        {"average of logicals is the share of true", KIND_LOGICAL, KIND_NUMERIC, TOTAL_AVERAGE, 0,
         [](Value& s, int i) { s.f.m_pValue[0] = i != 1; }, 4, is(0.75)},
        {"deviation of one value", KIND_NUMERIC, KIND_NUMERIC, TOTAL_STD_DEVIATION, 0, number({0.1}), 1, is(0)},
        {"deviation of two values", KIND_NUMERIC, KIND_NUMERIC, TOTAL_STD_DEVIATION, 0, number({0.1, 0.3}), 2, is(0.1)},
        {"minimum passes over the zero shown blank", KIND_NUMERIC, KIND_NUMERIC, TOTAL_MINIMUM, 0x200,
         number({3, 0, 2}), 3, is(2)},
        {"text maximum with case folded", 0, 0, TOTAL_MAXIMUM, 0,
         texts({"apple", "Banana", "banana2", "Cherry", "avocado"}), 5, text("Cherry")},
        {"text minimum passes over blanks", 0, 0, TOTAL_MINIMUM, 0, texts({"", "pear", "Apple"}), 3, text("Apple")},
        {"date minimum of blank days stays blank", KIND_DATE, KIND_DATE, TOTAL_MINIMUM, 0,
         [](Value& s, int) { s.Day(BLANK_DATE); }, 2,
         [](const QvField& t) {
             std::int32_t d;
             std::memcpy(&d, t.m_pValue, 4);
             EXPECT_EQ(d, BLANK_DATE);
         }},
        {"date maximum", KIND_DATE, KIND_DATE, TOTAL_MAXIMUM, 0,
         [](Value& s, int i) { s.Day(i == 1   ? 900
                                     : i == 2 ? BLANK_DATE
                                              : 800); }, 3,
         [](const QvField& t) {
             std::int32_t d;
             std::memcpy(&d, t.m_pValue, 4);
             // The blank day comes last, after 800 and 900, and must not replace the largest day
             // found.
             EXPECT_EQ(d, 900);
         }},
        {"logical minimum", KIND_LOGICAL, KIND_LOGICAL, TOTAL_MINIMUM, 0,
         [](Value& s, int i) { s.f.m_pValue[0] = i != 1; }, 3, [](const QvField& t) { EXPECT_EQ(t.m_pValue[0], 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Source and total are made anew for each case, so no amount, count or state carries over.
        Value source(c.sourceKind);
        source.f.m_wFormat = c.format;
        Value total(c.totalKind);
        total.f.m_bClass = 0x02;
        total.f.m_bTotalKind = c.total;
        total.f.m_bTotalLevel = 253;
        // Empty as a total starts: extremes with no value yet.
        if (c.total == TOTAL_MINIMUM || c.total == TOTAL_MAXIMUM) {
            // A numeric minimum that started at a plain 0 would never rise to the 2 expected from
            // 3, 0, 2. Texts need no step here, since a cleared store is already an empty text.
            if (c.totalKind == KIND_NUMERIC) total.Number(NULL_NUMBER);
            if (c.totalKind == KIND_DATE) total.Day(BLANK_DATE);
            // A logical has no blank to start from, so it begins at the value that any other one
            // replaces: true for a minimum, false for a maximum.
            if (c.totalKind == KIND_LOGICAL) total.f.m_pValue[0] = c.total == TOTAL_MINIMUM;
        }
        for (int i = 0; i < c.count; ++i) {
            c.set(source, i);
            run.scan->AccumulateTotal(total.f, source.f);
        }
        // The result is read straight after the last value, with no closing step, so averages and
        // deviations must be up to date after each call.
        c.check(total.f);
    }

    // A null source: the sum turns null and keeps its amount.
    Value source(KIND_NUMERIC);
    Value total(KIND_NUMERIC);
    total.f.m_bTotalKind = TOTAL_SUM;
    total.f.m_bTotalLevel = 253;
    run.scan->AccumulateTotal(total.f, source.Number(5).f);
    // The state bit marks the source as null although its buffer holds 1; that 1 must not reach
    // the sum.
    source.f.m_bValueState = 0x01;
    run.scan->AccumulateTotal(total.f, source.Number(1).f);
    source.f.m_bValueState = 0;
    run.scan->AccumulateTotal(total.f, source.Number(2).f);
    // 5 + 2 = 7: values that follow the null are still added.
    EXPECT_EQ(LoadDouble(total.f.m_pValue), 7);
    // The sum stays null even though the last source was not, so one null marks it for good. The
    // mask limits the comparison to the lowest three bits of the state.
    EXPECT_EQ(total.f.m_bValueState & 0x07, 0x01);
}
