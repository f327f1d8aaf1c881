// Scope of the master by record number and by key, the run's filter, the position files and the
// temporary files of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/query/query.h"
#include "scan_fixture.h"

using namespace qvscan;
using namespace qvdata;
using namespace qvvalues;
using namespace scantest;

namespace {

std::vector<std::string> Keys(ScanRun& run) {
    std::vector<std::string> got;
    const int r = run.ScanAll([&] { got.push_back(run.Text(0, "OKEY")); });
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    return got;
}

void Five(Db& db) {
    db.orders = {{"005", "AAA", 5, "N", ""}, {"001", "AAA", 1, "N", ""}, {"004", "BBB", 4, "S", ""},
                 {"002", "BBB", 2, "S", ""}, {"003", "AAA", 3, "S", ""}};
    db.Write();
}

}  // namespace

TEST(Scope, RecordNumbers) {
    Db db;
    Five(db);
    ScanRun run(db);
    run.scan->SetRecordScope(2, 4);
    EXPECT_EQ(Keys(run), (std::vector<std::string>{"001", "004", "002"}));
    EXPECT_EQ(run.scan->ScopeText(false, 0), "2");
    EXPECT_EQ(run.scan->ScopeText(true, 0), "4");
    run.scan->SetRecordScope(1, 2147483647);
    EXPECT_EQ(run.scan->ScopeText(false, 1), "<< Beginning of file >>");
    EXPECT_EQ(run.scan->ScopeText(true, 1), "<< End of file >>");
    EXPECT_EQ(Keys(run).size(), 5u);
}

TEST(Scope, KeysOfTheMasterIndex) {
    Db db;
    Five(db);
    struct Case {
        std::string low, high;
        std::vector<std::string> keys;
    } cases[] = {
        {"", "", {"001", "002", "003", "004", "005"}},
        {"002", "004", {"002", "003", "004"}},
        {"003", "", {"003", "004", "005"}},
        {"", "002", {"001", "002"}},
        {"009", "", {}},
    };
    for (const Case& c : cases) {
        ScanRun run(db);
        ASSERT_EQ(run.scan->OpenMasterIndex(db.Path("ORDERS.NTX")), 0);
        EXPECT_EQ(run.scan->m_scope.type, 'C');
        ASSERT_EQ(run.scan->AllocScopeValues(), 0);
        ASSERT_EQ(run.scan->SetKeyScope(c.low, c.high), 0);
        EXPECT_EQ(Keys(run), c.keys) << c.low << ".." << c.high;
        EXPECT_EQ(run.scan->ScopeText(false, 2).empty(), false);
    }
}

TEST(Scope, NumericBoundTexts) {
    Db db;
    Five(db);
    // A numeric index of 8 characters with 2 decimals.
    std::vector<qvtest::IndexKey> keys;
    for (int i = 1; i <= 5; ++i) keys.push_back({qvtest::NtxNumber(i, 8, 2), i});
    db.dir.write("AMT.NTX", qvtest::WriteNtx(keys, {.keyLen = 8, .type = 'N', .expr = "AMT", .decimals = 2}));
    ScanRun run(db);
    ASSERT_EQ(run.scan->OpenMasterIndex(db.Path("AMT.NTX")), 0);
    struct Case {
        std::string in, out;
        int result;
    } cases[] = {{"12.5", "00012.50", 0}, {"-3", "-0003.00", 0}, {"123456", "", 1}, {"1.2.3", "", 1}, {" +5", "00005.00", 0}};
    for (const Case& c : cases) {
        std::string t = c.in;
        EXPECT_EQ(run.scan->CheckNumericScope(t), c.result) << c.in;
        if (c.result == 0) {
            EXPECT_EQ(t, c.out) << c.in;
        }
    }
}

TEST(Filter, SelectsRecordsAndRejectsBadTexts) {
    Db db;
    Five(db);
    ScanRun run(db);
    EXPECT_EQ(run.scan->CompileFilter("AMT"), QVERR_FILTER_INVALID);
    EXPECT_EQ(run.scan->CompileFilter("(AMT > 1"), QVERR_FILTER_SYNTAX);
    EXPECT_NE(run.scan->m_nFilterError, 0);
    ASSERT_EQ(run.scan->CompileFilter("AMT > 2 .AND. REG = \"S\""), 0);
    EXPECT_EQ(Keys(run), (std::vector<std::string>{"004", "003"}));
    EXPECT_EQ(run.scan->m_nRecordsRead, 2);
}

TEST(Filter, OnALookupColumn) {
    Db db;
    Five(db);
    ScanRun run(db);
    const int cust = run.Open(db, "CUST.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
    ASSERT_EQ(run.scan->CompileFilter("TRIM(CUST->NAME) = \"Beta\""), 0);
    EXPECT_EQ(Keys(run), (std::vector<std::string>{"004", "002"}));
}

TEST(Scan, CancelGivesCancelledAndRemovesTheTemporaryFiles) {
    Db db;
    Five(db);
    ScanRun run(db);
    QvField* amt = run.engine->FieldAt(run.Field(0, "AMT"));
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0};
    ASSERT_NE(run.AddTotal("SUMAMT", run.engine->FieldIndex(amt), TOTAL_SUM, 0, true), nullptr);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    int calls = 0;
    run.scan->m_pfnCancel = [&] { return ++calls > 3 ? 1 : 0; };
    EXPECT_EQ(run.scan->RunPrePasses(), QVERR_CANCELLED);
    EXPECT_EQ(run.scan->m_totalsFile.rebuild, 1);
    run.scan->DeleteTempFiles();
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(db.dir.path()))
        if (e.path().filename().string().rfind("DAV", 0) == 0) ++left;
    EXPECT_EQ(left, 0);
}

TEST(Scan, ComponentsFileReplaysThePassAndATruncatedOneIsAnError) {
    Db db;
    db.Write();
    ScanRun run(db);
    const int items = run.Open(db, "ITEMS.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_SKIP), 0);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    run.scan->m_nScanMode = 1;  // a pre-pass writes the components file
    std::vector<std::string> first;
    int r;
    while ((r = run.scan->ScanNext()) == 0) first.push_back(run.Text(0, "OKEY") + std::to_string(int(run.Number(items, "QTY"))));
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    const std::string tmp = run.scan->m_replay.positionFile;
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(std::filesystem::file_size(tmp), first.size() * 4 * 2);  // one record per composite record
    run.scan->m_nScanMode = 0;
    ASSERT_EQ(run.scan->OpenPositionFile(tmp), 0);
    std::vector<std::string> replay;
    while ((r = run.scan->ScanNext()) == 0) replay.push_back(run.Text(0, "OKEY") + std::to_string(int(run.Number(items, "QTY"))));
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    EXPECT_EQ(replay, first);
    run.scan->CloseTempFiles(false);

    std::filesystem::resize_file(tmp, 4 * 2 * 2 + 3);
    ASSERT_EQ(run.scan->OpenPositionFile(tmp), 0);
    int n = 0;
    while ((r = run.scan->ScanNext()) == 0) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(r, QVERR_READ_COMPONENTS);
    run.scan->CloseTempFiles(true);
    EXPECT_EQ(run.scan->OpenPositionFile((db.dir / "none.tmp").string()), QVERR_POSITION_FILE);
}

TEST(Scan, RecordCacheReplaysTheRecordsReadAhead) {
    Db db;
    Five(db);
    ScanRun run(db);
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(run.Text(0, "OKEY"), "005");
    ASSERT_EQ(run.scan->SaveRecordState(), 0);
    EXPECT_EQ(run.scan->SaveRecordState(), QVERR_RECORD_CACHE);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    ASSERT_EQ(run.scan->ScanNext(), 0);
    EXPECT_EQ(run.Text(0, "OKEY"), "004");
    ASSERT_EQ(run.scan->RestoreRecordState(), 0);
    EXPECT_EQ(run.Text(0, "OKEY"), "005");
    std::vector<std::string> rest;
    int r;
    while ((r = run.scan->ScanNext()) == 0) rest.push_back(run.Text(0, "OKEY"));
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    EXPECT_EQ(rest, (std::vector<std::string>{"001", "004", "002", "003"}));
    EXPECT_EQ(run.scan->RestoreRecordState(), QVERR_NOTHING_SAVED);
}

TEST(Scan, SortedRecordsAreReplayedInKeyOrder) {
    Db db;
    db.Write();
    ScanRun run(db);
    const int items = run.Open(db, "ITEMS.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, items, run.Field(0, "OKEY"), db.Path("ITEMS.NTX"), LINKTYPE_ONE_TO_MANY, LINK_BLANK), 0);
    run.scan->m_aSort[0] = {run.Field(0, "REG"), 0x02};     // descending
    run.scan->m_aSort[1] = {run.Field(items, "QTY"), 0x00};  // then ascending
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    const std::string sorted = (db.dir / "sorted.pos").string();
    ASSERT_EQ(run.scan->SortRecords(sorted), 0);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    ASSERT_EQ(run.scan->OpenPositionFile(sorted), 0);
    std::vector<std::string> got;
    int r;
    while ((r = run.scan->ScanNext()) == 0) {
        const double q = run.Number(items, "QTY");
        got.push_back(run.Text(0, "REG") + run.Text(0, "OKEY") + "/" + (q == NULL_NUMBER ? "-" : std::to_string(int(q))));
    }
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    EXPECT_EQ(got, (std::vector<std::string>{"S003/-", "N001/1", "N001/2", "N002/3", "N002/4", "N002/5"}));
}

// The sort pass over a master alone that only reads its keys takes a short walk of its own; it
// must write the same position file as the general walk, for record scopes, deleted records
// either way, keys with equal values, character keys, descending keys and a table cut short,
// and the replay must bring every column back.
TEST(Scan, PlainSortPassAgreesWithTheGeneralWalk) {
    Db db;
    db.orders = {{"006", "AAA", 5, "S", ""}, {"001", "AAA", 1, "N", ""}, {"004", "BBB", 4, "S", ""},
                 {"002", "BBB", 5, "S", ""}, {"007", "CCC", -2, "N", ""}, {"003", "AAA", 1, "S", ""},
                 {"005", "BBB", 0, "N", ""}, {"008", "CCC", 5, "N", ""}};
    db.orders[2].deleted = db.orders[5].deleted = true;
    db.Write();
    struct Sort {
        const char* first;
        std::uint8_t options;
        const char* second;  // or null
    };
    const Sort sorts[] = {{"AMT", 0x00, nullptr}, {"AMT", 0x02, nullptr}, {"REG", 0x00, "OKEY"}, {"CUST", 0x02, nullptr}};
    struct Scope {
        std::int32_t low, high;
        int includeDeleted, includeUndeleted;
    };
    const Scope scopes[] = {{1, 2147483647, 0, 1}, {2, 6, 0, 1}, {1, 2147483647, 1, 1}, {3, 8, 1, 0}, {9, 12, 0, 1}};
    auto run = [&](const Sort& sort, const Scope& scope, bool general, std::string& positions, std::vector<std::string>& replay) {
        ScanRun r(db);
        r.scan->SetRecordScope(scope.low, scope.high);
        r.scan->m_settings.includeDeleted = scope.includeDeleted;
        r.scan->m_settings.includeUndeleted = scope.includeUndeleted;
        r.scan->m_bSortGeneralWalk = general;
        r.scan->m_aSort[0] = {r.Field(0, sort.first), sort.options};
        if (sort.second) r.scan->m_aSort[1] = {r.Field(0, sort.second), 0x00};
        if (r.scan->BuildEvaluationOrder() != nullptr || r.scan->PrepareRun(true) != 0) return -1;
        const std::string file = (db.dir / (general ? "general.pos" : "plain.pos")).string();
        const int result = r.scan->SortRecords(file);
        if (result != 0) return result;
        std::ifstream in(file, std::ios::binary);
        positions.assign(std::istreambuf_iterator<char>(in), {});
        if (r.scan->PrepareRun(true) != 0 || r.scan->OpenPositionFile(file) != 0) return -2;
        int n;
        while ((n = r.scan->ScanNext()) == 0)
            replay.push_back(r.Text(0, "OKEY") + r.Text(0, "CUST") + r.Text(0, "REG") + std::to_string(r.Number(0, "AMT")));
        return n == QVERR_END_OF_DATA ? 0 : n;
    };
    for (const Sort& sort : sorts) {
        for (const Scope& scope : scopes) {
            SCOPED_TRACE(std::string(sort.first) + " " + std::to_string(sort.options) + " scope " + std::to_string(scope.low) + "-" +
                         std::to_string(scope.high) + " deleted " + std::to_string(scope.includeDeleted) +
                         std::to_string(scope.includeUndeleted));
            std::string plain, general;
            std::vector<std::string> plainReplay, generalReplay;
            ASSERT_EQ(run(sort, scope, false, plain, plainReplay), 0);
            ASSERT_EQ(run(sort, scope, true, general, generalReplay), 0);
            EXPECT_EQ(plain, general);
            EXPECT_EQ(plainReplay, generalReplay);
            if (scope.low == 9) EXPECT_TRUE(plain.empty());
            else EXPECT_FALSE(plain.empty());
        }
    }
    // A table file cut short inside the scope fails both ways.
    const auto path = db.dir / "ORDERS.DBF";
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
    std::string plain, general;
    std::vector<std::string> unused;
    const int plainResult = run(sorts[0], scopes[0], false, plain, unused);
    EXPECT_NE(plainResult, 0);
    EXPECT_EQ(plainResult, run(sorts[0], scopes[0], true, general, unused));
}

// The plain pass reads the master's records from the record bytes in blocks, and a lone numeric
// key straight into a flat array: over a master longer than a block, with number texts the usual
// conversion does not take (blank, signs, no number at all, equal values written apart, long
// digits) and deleted records, the position file and the replay agree with the general walk for
// a numeric key either way and for two keys; a cancel request in the middle cancels both ways and
// leaves no position file.
TEST(Scan, KeysReadFromTheRecordBytesAgreeWithTheGeneralWalk) {
    Db db;
    db.orders.clear();
    for (int i = 0; i < 9000; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "%03d", i % 1000);
        db.orders.push_back({key, "AAA", double((i * 7919) % 50) - 20.5, i % 3 ? "N" : "S", "", i % 13 == 0});
    }
    db.Write();
    // Odd column texts written over some records' AMT column (8 bytes at offset 8 of a record).
    const char* texts[] = {"        ", "  -0.00 ", "   abc  ", "1.2.3   ", " +7.50  ", "    7.5 ", "12345678", "  1e3   ",
                           "-       ", "   0.00 ", "  -3.25 ", "  .5    "};
    const auto path = db.dir / "ORDERS.DBF";
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char head[12];
        f.read(reinterpret_cast<char*>(head), 12);
        const int headerLen = head[8] | head[9] << 8, recordLen = head[10] | head[11] << 8;
        for (int i = 0; i < 9000; i += 37) {
            f.seekp(headerLen + std::int64_t(i) * recordLen + 8);
            f.write(texts[(i / 37) % std::size(texts)], 8);
        }
    }
    struct Sort {
        const char* first;
        std::uint8_t options;
        const char* second;  // or null
    };
    const Sort sorts[] = {{"AMT", 0x00, nullptr}, {"AMT", 0x02, nullptr}, {"REG", 0x02, "AMT"}};
    for (const Sort& sort : sorts) {
        for (int cancelAt : {0, 5000}) {
            SCOPED_TRACE(std::string(sort.first) + " " + std::to_string(sort.options) + " cancel " + std::to_string(cancelAt));
            std::string files[2];
            std::vector<std::string> replays[2];
            int results[2];
            for (bool general : {false, true}) {
                ScanRun r(db);
                r.scan->m_bSortGeneralWalk = general;
                r.scan->m_aSort[0] = {r.Field(0, sort.first), sort.options};
                if (sort.second) r.scan->m_aSort[1] = {r.Field(0, sort.second), 0x00};
                ASSERT_EQ(r.scan->BuildEvaluationOrder(), nullptr);
                ASSERT_EQ(r.scan->PrepareRun(true), 0);
                int calls = 0;
                if (cancelAt) r.scan->m_pfnCancel = [&] { return ++calls > cancelAt ? 1 : 0; };
                const std::string file = (db.dir / (general ? "general.pos" : "plain.pos")).string();
                results[general] = r.scan->SortRecords(file);
                r.scan->m_pfnCancel = nullptr;
                if (results[general] != 0) {
                    EXPECT_FALSE(std::filesystem::exists(file));
                    continue;
                }
                std::ifstream in(file, std::ios::binary);
                files[general].assign(std::istreambuf_iterator<char>(in), {});
                ASSERT_EQ(r.scan->PrepareRun(true), 0);
                ASSERT_EQ(r.scan->OpenPositionFile(file), 0);
                int n;
                while ((n = r.scan->ScanNext()) == 0)
                    replays[general].push_back(r.Text(0, "OKEY") + r.Text(0, "REG") + std::to_string(r.Number(0, "AMT")));
                EXPECT_EQ(n, QVERR_END_OF_DATA);
            }
            EXPECT_EQ(results[0], cancelAt ? QVERR_CANCELLED : 0);
            EXPECT_EQ(results[1], results[0]);
            if (cancelAt) continue;
            EXPECT_EQ(files[0].size(), 4u * (9000 - 9000 / 13 - 1));
            EXPECT_EQ(files[0], files[1]);
            EXPECT_EQ(replays[0], replays[1]);
        }
    }
}

TEST(Query, RulesSelectAndRejectEarly) {
    Db db;
    Five(db);
    ScanRun run(db);
    const int cust = run.Open(db, "CUST.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, 0), 0);
    // AMT > 2 and CUST->NAME = "Beta"; order 001 has amount 1 and no lookup failure may come of it.
    qvscan::QvQueryRules rules(run.scan->Calc());
    std::vector<qvscan::QvQueryLine> lines(2);
    lines[0].field = run.Field(0, "AMT");
    lines[0].comparison = qvscan::QC_GREATER;
    lines[0].valueText = "2";
    lines[1].connector = 1;
    lines[1].field = run.Field(cust, "NAME");
    lines[1].comparison = qvscan::QC_EQUAL;
    lines[1].valueText = "'Beta'";
    std::vector<std::uint8_t> code;
    ASSERT_TRUE(rules.BuildQueryCode(lines, code));
    ASSERT_EQ(run.scan->AttachQuery(code), 0);
    EXPECT_EQ(Keys(run), (std::vector<std::string>{"004"}));
}

// The scan's filter and query rules sit in the engine, so a QUERY() field they read is refused.
TEST(Filter, QueryFieldReadByTheFilterOrTheRulesIsRefused) {
    Db db;
    Five(db);
    ScanRun run(db);
    QvField* q = run.scan->AddCalcField("Q", "QUERY()");
    ASSERT_NE(q, nullptr);
    const int qn = run.engine->FieldIndex(q);
    auto compileQ = [&](const std::string& text) {
        qvexpr::QvCompileOutput out;
        int offset = 0;
        return run.scan->Calc().CompileExpressionProbing(text, offset, out, qn);
    };
    EXPECT_EQ(compileQ("QUERY()"), 0);
    EXPECT_EQ(compileQ("ISBLANK(QUERY())"), qvexpr::CALC_ERR_QUERY_NOT_ALONE);

    qvscan::QvQueryRules rules(run.scan->Calc());
    std::vector<qvscan::QvQueryLine> lines(1);
    lines[0].field = qn;
    lines[0].valueText = ".T.";
    std::vector<std::uint8_t> code;
    ASSERT_TRUE(rules.BuildQueryCode(lines, code));
    ASSERT_EQ(run.scan->AttachQuery(code), 0);
    EXPECT_EQ(run.engine->m_queryCode, code);
    EXPECT_EQ(compileQ("QUERY()"), qvexpr::CALC_ERR_QUERY_IN_FILTER);

    // A filter replaces the rules; only a filter that is the field itself would read it.
    ASSERT_EQ(run.scan->CompileFilter("AMT > 2"), 0);
    EXPECT_EQ(run.engine->m_pFilterField, run.scan->FilterField());
    EXPECT_EQ(compileQ("QUERY()"), 0);
    run.scan->FreeFilter();
    EXPECT_EQ(run.engine->m_pFilterField, nullptr);
    EXPECT_EQ(compileQ("QUERY()"), qvexpr::CALC_ERR_QUERY_IN_FILTER);
}

TEST(Scan, TemporaryFileIsNeverMadeThroughALink) {
    testsupport::TempDir dir;
    const auto victim = dir / "victim";
    dir.write("victim", "keep me");
    const auto link = dir / "DAVx.TMP";
    std::filesystem::create_symlink(victim, link);
    QvTempFile f;
    ASSERT_TRUE(f.Create(link.string()));
    ASSERT_TRUE(f.Write("new", 3));
    f.Close();
    EXPECT_EQ(dir.read("victim"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// Plain comparisons with constants take the filter's short form, on the master's columns and on
// a lookup's alike; the records kept are those the general evaluation keeps.
TEST(Filter, PlainComparisonsOnMasterAndLookupColumns) {
    struct Case {
        const char* filter;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"CUST->NAME = 'Beta'", {"004", "002"}},
        {"'B' <= CUST->NAME", {"004", "002"}},
        {"CUST->NAME > 'Alpha' .OR. AMT = 5", {"005", "004", "002"}},
        {"CUST->NAME = 'Alpha' .AND. AMT > 1", {"005", "003"}},
        {"AMT >= 3 .AND. REG <> 'N'", {"004", "003"}},
        {"AMT < -1", {}},
    };
    for (const Case& c : cases) {
        Db db;
        Five(db);
        ScanRun run(db);
        const int cust = run.Open(db, "CUST.DBF");
        ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
        ASSERT_EQ(run.scan->CompileFilter(c.filter), 0) << c.filter;
        EXPECT_EQ(Keys(run), c.keys) << c.filter;
    }
}

TEST(Filter, OnMasterColumnsBeforeTheLookupIsRead) {
    Db db;
    db.customers = {{"BBB", "Beta"}};  // customer AAA is missing
    Five(db);
    ScanRun run(db);
    const int cust = run.Open(db, "CUST.DBF");
    // Rule 0: a missing customer fails the run, but only in a record the filter keeps.
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, 0), 0);
    ASSERT_EQ(run.scan->CompileFilter("REG = \"S\" .AND. AMT <> 3"), 0);
    std::vector<std::string> got;
    const int r = run.ScanAll([&] { got.push_back(run.Text(0, "OKEY") + run.Text(0, "CUST") + run.Text(cust, "NAME")); });
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    EXPECT_EQ(got, (std::vector<std::string>{"004BBBBeta", "002BBBBeta"}));
}

// The filter's columns are decoded first and the rest of a kept record after: a column the run
// reads only as a link must come along with the rest, and a field that goes between the run's
// preparation and the next one takes the early test's field pointers with it.
TEST(Filter, KeptRecordsGetTheirOtherColumnsAndLinkOnlyColumns) {
    Db db;
    Five(db);
    ScanRun run(db);
    const int cust = run.Open(db, "CUST.DBF");
    ASSERT_EQ(run.scan->RelinkTable(0, cust, run.Field(0, "CUST"), db.Path("CUST.NTX"), LINKTYPE_ONE_TO_ONE, LINK_BLANK), 0);
    run.F(0, "CUST").m_dwKind &= ~KIND_ACTIVE;  // read as the link of the lookup only
    ASSERT_EQ(run.scan->CompileFilter("AMT >= 3"), 0);
    std::vector<std::string> got;
    EXPECT_EQ(run.ScanAll([&] { got.push_back(run.Text(0, "OKEY") + run.Text(0, "REG") + run.Text(cust, "NAME")); }), QVERR_END_OF_DATA);
    EXPECT_EQ(got, (std::vector<std::string>{"005NAlpha", "004SBeta", "003SAlpha"}));

    QvField* extra = run.scan->AddCalcField("EXTRA", "AMT * 2");
    ASSERT_NE(extra, nullptr);
    run.scan->DeleteFieldRenumbered(extra);
    got.clear();
    EXPECT_EQ(run.ScanAll([&] { got.push_back(run.Text(0, "OKEY")); }), QVERR_END_OF_DATA);
    EXPECT_EQ(got, (std::vector<std::string>{"005", "004", "003"}));
}

TEST(Scope, DateTimeBounds) {
    Db db;
    db.Write();
    ScanRun run(db);
    CQvScan& scan = *run.scan;
    scan.m_scope.type = 'A';
    struct Case {
        std::string text;
        bool low;
        int code;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{{"03/15/2024 10:30:00", true, 0, "03/15/2024 10:30:00"},
                                           {"03/15/2024", true, 0, "03/15/2024 00:00:00"},
                                           {"03/15/2024", false, 0, "03/15/2024 23:59:59"},
                                           {"", false, 0, ""},
                                           {"", true, 0, ""},
                                           {"not a date", true, 1, ""}}) {
        qvvalues::QvDateTime value;
        ASSERT_EQ(scan.ParseScopeTime(c.text, value, c.low), c.code) << c.text;
        if (c.code != 0) continue;
        scan.SetScopeDate(!c.low, value);
        EXPECT_EQ(scan.ScopeText(!c.low, 0), c.shown) << c.text;
    }
    // Bounds out of order or unreadable are refused; an open end is not.
    EXPECT_EQ(scan.CheckDateTimeScope("03/15/2024 10:30:00", "03/15/2024"), 0);
    EXPECT_EQ(scan.CheckDateTimeScope("03/15/2024 10:30:00", "03/15/2024 10:29:59"), 1);
    EXPECT_EQ(scan.CheckDateTimeScope("03/16/2024", "03/15/2024"), 1);
    EXPECT_EQ(scan.CheckDateTimeScope("", "03/15/2024"), 0);
    EXPECT_EQ(scan.CheckDateTimeScope("03/15/2024", "13/45/2024"), 1);
    EXPECT_EQ(scan.ScopeText(true, 1), "<< Highest in file >>");
    EXPECT_EQ(LoadDouble(scan.m_scope.high.data()), SCOPE_HIGHEST);
    EXPECT_EQ(LoadDouble(scan.m_scope.low.data()), NULL_NUMBER);
    // Shown to the second: 23:59:59.6 rounds up to 24:00:00 of the same day.
    qvvalues::QvDateTime late;
    ASSERT_EQ(scan.ParseScopeTime("03/15/2024", late, true), 0);
    late.time = 86399600000.0;
    scan.SetScopeDate(true, late);
    EXPECT_EQ(scan.ScopeText(true, 0), "03/15/2024 24:00:00");
    QvSplitTime t{1, 59, 59, 499999};
    RoundTimeToSecond(t);
    EXPECT_EQ(std::vector<int>({t.hours, t.minutes, t.seconds, t.micros}), std::vector<int>({1, 59, 59, 0}));
    t = {1, 59, 59, 500000};
    RoundTimeToSecond(t);
    EXPECT_EQ(std::vector<int>({t.hours, t.minutes, t.seconds, t.micros}), std::vector<int>({2, 0, 0, 0}));
}

// Look-aheads of a few records and of more than the cache holds in memory, one inside the replay
// of another and one into the end of the data: every record comes back in order, and the cache
// file kept at the end holds every position record written.
TEST(Scan, RecordCacheLookAheadsShortLongAndNested) {
    constexpr int kRecords = 20000;
    Db db;
    db.orders.clear();
    for (int i = 1; i <= kRecords; ++i) db.orders.push_back({"001", "AAA", double(i), "N", ""});
    db.Write();
    ScanRun run(db);
    run.scan->m_settings.keepTempFiles = true;
    ASSERT_EQ(run.scan->BuildEvaluationOrder(), nullptr);
    ASSERT_EQ(run.scan->PrepareRun(true), 0);
    const std::map<int, int> lookAheads = {{3, 2}, {10, 17000}, {12, 5}, {9000, 3}, {17005, 10}, {kRecords - 3, 10}};
    std::vector<int> seen;
    int r;
    while ((r = run.scan->ScanNext()) == 0) {
        const int at = static_cast<int>(run.Number(0, "AMT"));
        seen.push_back(at);
        const auto it = lookAheads.find(at);
        if (it == lookAheads.end()) continue;
        ASSERT_EQ(run.scan->SaveRecordState(), 0);
        for (int k = 1; k <= it->second; ++k) {
            const int ahead = run.scan->ScanNext();
            if (at + k > kRecords) {
                EXPECT_EQ(ahead, QVERR_END_OF_DATA);
                break;
            }
            ASSERT_EQ(ahead, 0) << at << "+" << k;
            ASSERT_EQ(run.Number(0, "AMT"), at + k);
        }
        ASSERT_EQ(run.scan->RestoreRecordState(), 0);
        EXPECT_EQ(run.Number(0, "AMT"), at);
    }
    EXPECT_EQ(r, QVERR_END_OF_DATA);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    const std::int64_t written = run.scan->m_cache.writePos;
    EXPECT_GT(written, 64 * 1024);
    run.scan->CloseTempFiles(true);
    std::error_code ec;
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(run.scan->TempFileName("CAC"), ec)), written);
    std::filesystem::remove(run.scan->TempFileName("CAC"), ec);
}

// The printing pass over a master alone takes a short step per record where the general walk
// has nothing to work out; after every record both must leave the same values (current and
// previous, with their states), totals, table state, counters and break bits, for record
// scopes, deleted records either way, totals plain and conditioned, a calculation in the run
// (which keeps the general walk), the replay of the records sorted, and a table cut short.
TEST(Scan, LoneMasterStepAgreesWithTheGeneralWalk) {
    Db db;
    db.orders = {{"006", "AAA", 5, "S", "One"}, {"001", "AAA", 1, "N", ""},  {"004", "BBB", 4, "S", "Two"},
                 {"002", "BBB", 5, "S", ""},    {"007", "CCC", -2, "N", ""}, {"003", "AAA", 1, "S", ""},
                 {"005", "BBB", 0, "N", ""},    {"008", "CCC", 5, "N", ""}};
    db.orders[2].deleted = db.orders[5].deleted = true;
    db.Write();
    struct Case {
        const char* name;
        bool totals;
        bool conditioned;  // a total with a condition and a maximum beside the plain ones
        const char* calc;  // a calculated field in the run, or null
        bool shortStep;    // the short step is expected to be taken
        bool sorted;       // the records sorted on AMT descending and replayed
        bool narrow = false;  // the run needs OKEY and what its totals read: CUST and NOTE are left out
    };
    const Case cases[] = {{"plain", false, false, nullptr, true, false},
                          {"totals", true, false, nullptr, true, false},
                          {"conditioned totals", true, true, nullptr, true, false},
                          {"calculation", true, false, "AMT * 2", false, false},
                          {"columns left out", true, false, nullptr, true, false, true},
                          {"sorted replay", false, false, nullptr, true, true},
                          {"sorted replay with totals", true, true, nullptr, true, true},
                          {"sorted replay with a calculation", true, false, "AMT * 2", false, true},
                          {"sorted replay with columns left out", true, true, nullptr, true, true, true}};
    struct Scope {
        std::int32_t low, high;
        int includeDeleted, includeUndeleted;
    };
    const Scope scopes[] = {{1, 2147483647, 0, 1}, {2, 6, 0, 1}, {1, 2147483647, 1, 1}, {3, 8, 1, 0}, {9, 12, 0, 1}};
    auto snapshot = [](ScanRun& r, int result) {
        std::string s = std::to_string(result) + "|";
        const CQvScan& scan = *r.scan;
        const QvTableSlot* m = r.engine->Slot(0);
        s += std::to_string(m->m_dwState) + "," + std::to_string(m->m_nRecNo) + "," + std::to_string(m->m_bDeleted) + "," +
             std::to_string(m->m_nTableStamp) + "," + std::to_string(r.engine->m_nUseCounter) + "," +
             std::to_string(scan.m_nRecordsMade) + "," + std::to_string(scan.m_nRecordsRead) + ",";
        for (const QvSortEntry& e : scan.m_aSort) s += std::to_string(e.options);
        for (const QvField* f = r.engine->m_pFieldList; f; f = f->m_pNext) {
            s += std::string("|") + f->m_szName + ":" + std::to_string(f->m_bValueState) + "," + std::to_string(f->m_bPrevValueState) + "," +
                 std::to_string(f->m_nTotalCount) + "," + std::to_string(f->m_dTotalAcc) + "," + std::to_string(f->m_memo.startOffset) +
                 "," + std::to_string(f->m_memo.flags) + ",";
            s.append(f->m_valueStore.begin(), f->m_valueStore.end());
        }
        return s;
    };
    auto run = [&](const Case& c, const Scope& scope, bool general, std::vector<std::string>& states, std::int32_t& shortSteps) {
        ScanRun r(db);
        r.scan->SetRecordScope(scope.low, scope.high);
        r.scan->m_settings.includeDeleted = scope.includeDeleted;
        r.scan->m_settings.includeUndeleted = scope.includeUndeleted;
        r.scan->m_bLoneGeneralWalk = general;
        const int amt = r.Field(0, "AMT");
        if (c.totals) {
            r.scan->m_aSort[0] = {r.Field(0, "REG"), 0};
            if (!r.AddTotal("SUMREG", amt, TOTAL_SUM, 0) || !r.AddTotal("COUNT", amt, TOTAL_COUNT, LEVEL_REPORT))
                return -3;
            r.scan->m_bTotalsOn = 1;
        }
        if (c.conditioned && (!r.AddTotal("BIG", amt, TOTAL_COUNT, LEVEL_REPORT, false, "AMT >= 3") ||
                              !r.AddTotal("MAX", amt, TOTAL_MAXIMUM, 0)))
            return -3;
        if (c.calc && !r.scan->AddCalcField("TWICE", c.calc)) return -3;
        if (c.narrow) {
            std::vector<int> roots = {r.Field(0, "OKEY")};
            for (const QvField* f = r.engine->m_pFieldList; f; f = f->m_pNext)
                if (f->m_bTable != 0) roots.push_back(r.engine->FieldIndex(f));
            r.scan->MarkNeededFields(roots);
            if (r.engine->FindField(0, "CUST")->m_dwKind & KIND_ACTIVE) return -4;
        }
        bool prepare = true;
        if (c.sorted) {
            // Sorted on the amount, then on the region that the totals break on.
            r.scan->m_aSort[1] = r.scan->m_aSort[0];
            r.scan->m_aSort[0] = {amt, 0x02};
            if (r.scan->m_aSort[1].field < 0) r.scan->m_aSort[1] = {r.Field(0, "REG"), 0};
            if (r.scan->BuildEvaluationOrder() != nullptr || r.scan->PrepareRun(true) != 0) return -1;
            const std::string file = (db.dir / (general ? "general.pos" : "lone.pos")).string();
            if (const int sorted = r.scan->SortRecords(file); sorted != 0) return sorted;
            if (r.scan->PrepareRun(true) != 0 || r.scan->OpenPositionFile(file) != 0) return -2;
            prepare = false;
        }
        const int result = r.ScanAll([&] { states.push_back(snapshot(r, 0)); }, prepare);
        states.push_back(snapshot(r, result));
        shortSteps = r.scan->m_nLoneSteps;
        return result;
    };
    for (const Case& c : cases) {
        for (const Scope& scope : scopes) {
            SCOPED_TRACE(std::string(c.name) + " scope " + std::to_string(scope.low) + "-" + std::to_string(scope.high) + " deleted " +
                         std::to_string(scope.includeDeleted) + std::to_string(scope.includeUndeleted));
            std::vector<std::string> lone, general;
            std::int32_t loneSteps = 0, generalSteps = 0;
            EXPECT_EQ(run(c, scope, false, lone, loneSteps), QVERR_END_OF_DATA);
            EXPECT_EQ(run(c, scope, true, general, generalSteps), QVERR_END_OF_DATA);
            EXPECT_EQ(lone, general);
            EXPECT_EQ(generalSteps, 0);
            // Every record after the first takes the short step where it applies.
            if (c.shortStep && lone.size() > 2) {
                EXPECT_EQ(loneSteps, static_cast<std::int32_t>(lone.size()) - 2);
            } else if (!c.shortStep) {
                EXPECT_EQ(loneSteps, 0);
            }
        }
    }
    // A table file cut short inside the scope fails both ways, at the same record.
    const auto path = db.dir / "ORDERS.DBF";
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
    std::vector<std::string> lone, general;
    std::int32_t loneSteps = 0, generalSteps = 0;
    const int loneResult = run(cases[1], scopes[0], false, lone, loneSteps);
    EXPECT_NE(loneResult, QVERR_END_OF_DATA);
    EXPECT_EQ(loneResult, run(cases[1], scopes[0], true, general, generalSteps));
    EXPECT_EQ(lone, general);
    EXPECT_GT(loneSteps, 0);
}
