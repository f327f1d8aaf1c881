// Opening tables of every version with each memo kind, decoding every column type, the
// file-handle pool, the shared lock, and damaged tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/values/dates.h"
#include "tests/support/tempdir.h"
#include "table_writers.h"

using namespace qvdata;
using namespace qvvalues;
using namespace qvtest;

namespace {

// Cuts the default retry policy to two retries 20 ms apart before the first test runs, so that
// opens which are meant to fail on a locked table give up quickly. Tests that need more patience
// pass a policy of their own.
class FastRetries : public ::testing::Environment {
public:
    void SetUp() override {
        DefaultRetryPolicy().retries = 2;
        DefaultRetryPolicy().delay = std::chrono::milliseconds(20);
    }
};
// Initialised before main, which is what registers the environment in time; googletest takes
// ownership of the object, so it must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new FastRetries);

// Owns the engine, so the table stays open and locked as long as this object lives. The slot means
// something when the code is 0.
struct Opened {
    std::unique_ptr<CQvComposite> engine = std::make_unique<CQvComposite>();
    int slot = -1;
    int code = 0;
};

// The value buffers are prepared once the table is open, since decoding a record needs them. A
// failed open is returned as its code for the caller to check.
Opened Open(const std::string& path, QvEngineSettings settings = {}) {
    Opened o;
    o.engine = std::make_unique<CQvComposite>(settings);
    o.code = o.engine->OpenTables(path, o.slot, true);
    if (o.code == 0) o.engine->PrepareValueBuffers();
    return o;
}

// The field must exist, and its record must have been decoded, because the text is found through
// the position the decoding left in the field. A read error fails the test but still returns what
// was read.
std::string Memo(CQvComposite& e, int slot, const char* field) {
    std::string text;
    EXPECT_EQ(e.ReadMemoText(*e.FindField(slot, field), text), 0);
    return text;
}

std::int32_t Day(int y, int m, int d) { return qvvalues::DayNumberOf(y, m, d); }

}  // namespace

// Day 0 being 1 March puts the leap day at the end of a counting year. For 1 January 1901 the sum
// is 300 years of 365 days, 72 leap days (1700 and 1800 have none) and 306 days from March to the
// end of December: 109500 + 72 + 306 = 109878.
TEST(Dates, DayNumbersCountFromFirstOfMarch1600) {
    EXPECT_EQ(Day(1600, 3, 1), 0);
    EXPECT_EQ(Day(2000, 1, 1) + DAY_ZERO_JULIAN, 2451545);  // the Julian day number of 1 January 2000
    EXPECT_EQ(Day(1901, 1, 1), 109878);
}

// One table per version byte and memo kind; the memo file is written beside it.
struct MemoCase {
    const char* name;
    std::uint8_t version;
    // A plain function pointer, so the lambdas in the table may not capture; each fixes the block
    // size its case expects.
    MemoFile (*write)(const std::vector<std::string>&);
    const char* memoExt;
    // The memo bits expected in the slot's file flags; 0 is the plain DBT form, which sets none of
    // them.
    std::uint32_t flag;
    // 0 leaves the block size unchecked, as for DBV, whose pointers are byte offsets.
    std::uint16_t block;
};

TEST(OpenTable, EveryVersionWithItsMemoKind) {
    // The second text spans several blocks in the block-based forms: 703 bytes and an 8-byte head
    // take 12 blocks of 64. The third text then shows that its pointer skips them all.
    const std::vector<std::string> texts = {"first memo text", std::string(700, 'x') + "END", "third"};
    // Version 0x05 stands with four different memo files here, so for it the kind must come from
    // the file found beside the table, not from the version byte.
    const MemoCase cases[] = {
        {"dBASE III", 0x83, [](const auto& t) { return WriteDbt3(t); }, ".DBT", 0, 512},
        {"dBASE IV", 0x8B, [](const auto& t) { return WriteDbt4(t, 1024); }, ".DBT", FILE_MEMO_DBT4, 1024},
        {"FoxPro", 0xF5, [](const auto& t) { return WriteFpt(t, 64); }, ".FPT", FILE_MEMO_FPT, 64},
        {"extended", 0x30, [](const auto& t) { return WriteFpt(t, 32); }, ".FPT", FILE_MEMO_FPT, 32},
        {"SMT", 0x85, [](const auto& t) { return WriteSmt(t, 32); }, ".SMT", FILE_MEMO_SMT, 32},
        {"DBV", 0x03, [](const auto& t) { return WriteDbv(t); }, ".DBV", FILE_MEMO_DBV, 0},
        {"found FPT", 0x05, [](const auto& t) { return WriteFpt(t, 64); }, ".FPT", FILE_MEMO_FPT, 64},
        {"found SMT", 0x05, [](const auto& t) { return WriteSmt(t, 16); }, ".SMT", FILE_MEMO_SMT, 16},
        {"found DBV", 0x05, [](const auto& t) { return WriteDbv(t); }, ".DBV", FILE_MEMO_DBV, 0},
        {"default DBT", 0x05, [](const auto& t) { return WriteDbt3(t); }, ".DBT", 0, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        MemoFile memo = c.write(texts);
        // Taken from the writer's own pointer bytes, so that the column is as wide as the pointer
        // it holds.
        const int memoWidth = static_cast<int>(memo.columns[0].size());
        std::vector<DbfRecord> recs;
        for (std::size_t i = 0; i < texts.size(); ++i) recs.push_back({{Text("row" + std::to_string(i), 8), memo.columns[i]}});
        // A blank pointer means that the record has no memo.
        recs.push_back({{Text("blank", 8), std::string(static_cast<std::size_t>(memoWidth), ' ')}});
        dir.write("t.dbf", WriteDbf(c.version, {{"NAME", 'C', 8}, {"NOTES", 'M', memoWidth}}, recs));
        dir.write(std::string("t") + c.memoExt, memo.bytes);
        auto o = Open((dir / "T.DBF").string());  // bare names are found without regard to case
        ASSERT_EQ(o.code, 0);
        QvTableSlot* s = o.engine->Slot(o.slot);
        EXPECT_EQ(s->m_dwFileFlags & FILE_MEMO_BITS, c.flag);
        if (c.block) {
            EXPECT_EQ(s->m_wMemoBlock, c.block);
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(o.engine->GoToRecord(o.slot, static_cast<int>(i) + 1), 0);
            o.engine->DecodeRecord(o.slot);
            EXPECT_EQ(Memo(*o.engine, o.slot, "NOTES"), texts[i]);
        }
        // The record with the blank pointer gives an empty text, and the sticky error checked
        // below stays 0, so it does not count as a failed read.
        ASSERT_EQ(o.engine->GoToRecord(o.slot, 4), 0);
        o.engine->DecodeRecord(o.slot);
        EXPECT_EQ(Memo(*o.engine, o.slot, "NOTES"), "");
        EXPECT_EQ(o.engine->m_nStickyError, 0);
    }
}

// Version 0x8B goes with a DBT file in the test above; with just an FPT there, the flags and the
// block size must come from the FPT.
TEST(OpenTable, DbaseIvTableFallsBackToFptBesideIt) {
    testsupport::TempDir dir;
    MemoFile memo = WriteFpt({"from the fpt"}, 64);
    dir.write("t.dbf", WriteDbf(0x8B, {{"NOTES", 'M', 10}}, {{{memo.columns[0]}}}));
    dir.write("t.fpt", memo.bytes);
    auto o = Open((dir / "t.dbf").string());
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.engine->Slot(o.slot)->m_dwFileFlags & FILE_MEMO_BITS, FILE_MEMO_FPT);
    EXPECT_EQ(o.engine->Slot(o.slot)->m_wMemoBlock, 64);
    o.engine->GoToRecord(o.slot, 1);
    o.engine->DecodeRecord(o.slot);
    EXPECT_EQ(Memo(*o.engine, o.slot, "NOTES"), "from the fpt");
}

TEST(OpenTable, FieldRecordsFollowTheDescriptors) {
    testsupport::TempDir dir;
    QvEngineSettings settings;
    settings.longCharLimit = 20;
    // Widths and kinds are mixed on purpose: the positions below are sums of the widths in the
    // file, while a field's own width may be smaller.
    dir.write("f.dbf", WriteDbf(0x30, {{"A", 'C', 4, 0, true}, {"PIC", 'G', 4}, {"B", 'N', 5, 2}, {"C", 'C', 30, 0, true},
                                       {"WIDE", 'N', 30, 5}, {"Y", 'Y', 8, 4}, {"I", 'I', 4}, {"L", 'L', 1}, {"T", 'T', 8}},
                                  {}));
    auto o = Open((dir / "f.dbf").string(), settings);
    ASSERT_EQ(o.code, 0);
    auto& e = *o.engine;
    ASSERT_EQ(e.m_nFields, 8);  // G takes its width but gets no field; the null-flags column none
    QvField* a = e.FindField(0, "A");
    QvField* b = e.FindField(0, "B");
    QvField* c = e.FindField(0, "C");
    // Counted from 1 among the nullable columns, with 0 for a column that cannot be null; C is the
    // fourth column but the second nullable one.
    EXPECT_EQ(a->m_nNullBit, 1);
    EXPECT_EQ(b->m_nNullBit, 0);
    EXPECT_EQ(c->m_nNullBit, 2);
    // The deletion flag, A and the skipped PIC come before it, so B starts at byte 9.
    EXPECT_EQ(b->m_nRecPos, 1 + 4 + 4);
    // The point takes one of the five characters and is not counted in the width.
    EXPECT_EQ(b->m_nWidth, 4);
    EXPECT_EQ(b->m_bDecimals, 2);
    EXPECT_EQ(c->m_nWidth, 20);  // LongCharLimit
    EXPECT_EQ(e.FindField(0, "WIDE")->m_nWidth, 20);
    EXPECT_EQ(e.FindField(0, "WIDE")->m_bDecimals, 0);
    EXPECT_EQ(e.FindField(0, "Y")->m_wFormat, 0x3006u);
    EXPECT_EQ(e.FindField(0, "I")->m_nWidth, 6);
    EXPECT_EQ(e.FindField(0, "L")->m_nWidth, 5);  // "False"
    EXPECT_EQ(e.FindField(0, "T")->m_dwKind, 0x18000u);
    QvTableSlot* s = e.Slot(0);
    EXPECT_GT(s->m_nNullFlagsLen, 0);
    // The sum uses the full 30 bytes of C and WIDE, not their shortened field widths, and includes
    // PIC; it comes to 95. Using the field widths would put the null bits in the middle of the
    // data.
    EXPECT_EQ(s->m_nNullFlagsPos, 1 + 4 + 4 + 5 + 30 + 30 + 8 + 4 + 1 + 8);
    EXPECT_STREQ(s->m_szAlias, "f");
}

// Folder, drive and extension are dropped, whichever slash is used, and case is kept. A name of
// digits becomes QVFILE, '-' becomes '_', and eight characters are kept, which with the closing
// NUL fill the buffer of nine.
TEST(OpenTable, AliasesFromFileNames) {
    char alias[9];
    const std::pair<const char*, const char*> cases[] = {
        {"c:\\data\\orders.dbf", "orders"}, {"orders.dbf", "orders"}, {"123.dbf", "QVFILE"},
        {"c:\\my-file.dbf", "my_file"},     {"/x/y/Events.DBF", "Events"}, {"longernamehere.dbf", "longerna"}};
    for (auto [path, want] : cases) {
        CQvComposite::AliasFromFileName(path, alias);
        EXPECT_STREQ(alias, want) << path;
    }
}

TEST(Decode, EveryColumnType) {
    testsupport::TempDir dir;
    const std::vector<DbfColumn> cols = {
        {"NAME", 'C', 12, 0, true}, {"AMOUNT", 'N', 8, 2}, {"RATE", 'F', 6, 3}, {"DBL", 'B', 8, 2}, {"CUR", 'Y', 8, 4},
        {"CNT", 'I', 4},           {"DAY", 'D', 8},        {"OK", 'L', 1},     {"STAMP", 'T', 8}};
    const std::int32_t jd2000 = 2451545;
    // The first record holds good values, the second malformed ones, the third a null and extreme
    // ones, the fourth is deleted and partly blank. STAMP is a Julian day followed by the
    // milliseconds since midnight, both 32-bit.
    std::vector<DbfRecord> recs = {
        {{Text("Z\x81rich", 12), "   12.50", " 1.250", Double(-2.5), Le64(-15000), Le32(-7), Date(1999, 12, 31), "y",
          Le32(jd2000) + Le32(12 * 3600 * 1000)}},
        {{Text("", 12), "     1-2", "12.3.4", Double(0), std::string(8, '\xFF'), Le32(0), "        ", "?",
          Le32(jd2000) + Le32(999)}},
        {{Text("nulled", 12), "        ", "   -.5", Double(1e10), Le64(0), Le32(2147483647), "19991331", "T",
          Le32(jd2000) + Le32(1998)},
         false,
         {0}},
        {{Text("", 12), " +  3.5", "      ", Double(0), Le64(0), Le32(0), "20000229", "N", std::string(8, '\0')}, true},
    };
    dir.write("all.dbf", WriteDbf(0x30, cols, recs));
    auto o = Open((dir / "all.dbf").string());
    ASSERT_EQ(o.code, 0);
    auto& e = *o.engine;
    auto f = [&](const char* n) { return e.FindField(0, n); };
    auto num = [&](const char* n) { return CQvComposite::NumberValue(*f(n)); };

    ASSERT_EQ(e.GoToRecord(0, 1), 0);
    e.DecodeRecord(0);
    EXPECT_EQ(CQvComposite::TextValue(*f("NAME")), "Z\xFCrich");  // OEM 0x81 is u-umlaut
    EXPECT_DOUBLE_EQ(num("AMOUNT"), 12.5);
    EXPECT_DOUBLE_EQ(num("RATE"), 1.25);
    EXPECT_DOUBLE_EQ(num("DBL"), -2.5);
    // Currency is a 64-bit count of ten-thousandths: -15000 is -1.5. In the second record eight
    // 0xFF bytes are -1, hence -0.0001.
    EXPECT_DOUBLE_EQ(num("CUR"), -1.5);
    EXPECT_DOUBLE_EQ(num("CNT"), -7);
    EXPECT_EQ(CQvComposite::DateValue(*f("DAY")), Day(1999, 12, 31));
    EXPECT_TRUE(CQvComposite::LogicalValue(*f("OK")));
    std::int32_t day;
    double us;
    CQvComposite::DateTimeValue(*f("STAMP"), day, us);
    // The stored day is a Julian number, so the offset of day 0 comes off; the time turns from
    // milliseconds into microseconds.
    EXPECT_EQ(day, jd2000 - DAY_ZERO_JULIAN);
    EXPECT_DOUBLE_EQ(us, 12.0 * 3600 * 1e6);
    EXPECT_FALSE(e.Slot(0)->m_bDeleted);

    ASSERT_EQ(e.GoToRecord(0, 2), 0);
    e.DecodeRecord(0);
    EXPECT_EQ(CQvComposite::TextValue(*f("NAME")), "");
    EXPECT_DOUBLE_EQ(num("AMOUNT"), 0);
    // A malformed text reads as 0, and this bit is what tells it from a real 0.
    EXPECT_EQ(f("AMOUNT")->m_bValueState & 1, 1);
    EXPECT_DOUBLE_EQ(num("RATE"), 0);
    EXPECT_EQ(f("RATE")->m_bValueState & 1, 1);
    EXPECT_DOUBLE_EQ(num("CUR"), -0.0001);
    EXPECT_EQ(CQvComposite::DateValue(*f("DAY")), BLANK_DATE);
    EXPECT_FALSE(CQvComposite::LogicalValue(*f("OK")));
    CQvComposite::DateTimeValue(*f("STAMP"), day, us);
    // Times come out in whole seconds: 999 ms gives one second, and so does 1998 ms in the next
    // record. A time one millisecond short of a second counts as that second, but two short does
    // not.
    EXPECT_DOUBLE_EQ(us, 1e6);

    ASSERT_EQ(e.GoToRecord(0, 3), 0);
    e.DecodeRecord(0);
    EXPECT_EQ(CQvComposite::TextValue(*f("NAME")), "");  // its null bit is set
    // A blank column is missing, not malformed: it gives the marker value and leaves the state at
    // 0. The marker is compared exactly.
    EXPECT_EQ(num("AMOUNT"), NULL_NUMBER);
    EXPECT_EQ(f("AMOUNT")->m_bValueState, 0);
    EXPECT_DOUBLE_EQ(num("RATE"), -0.5);
    EXPECT_DOUBLE_EQ(num("CNT"), 2147483647.0);
    // Month 13 gives a value of its own, so a bad date can be told from a blank one.
    EXPECT_EQ(CQvComposite::DateValue(*f("DAY")), INVALID_DATE);
    CQvComposite::DateTimeValue(*f("STAMP"), day, us);
    EXPECT_DOUBLE_EQ(us, 1e6);

    ASSERT_EQ(e.GoToRecord(0, 4), 0);
    // GoToRecord alone sets the deleted state, from the record's first byte; DecodeRecord has not
    // run yet.
    EXPECT_TRUE(e.Slot(0)->m_bDeleted);
    EXPECT_TRUE(e.Slot(0)->m_dwState & 0x0008);
    e.DecodeRecord(0);
    EXPECT_DOUBLE_EQ(num("AMOUNT"), 0);  // blanks after the sign: not a number
    EXPECT_EQ(CQvComposite::DateValue(*f("DAY")), Day(2000, 2, 29));
    CQvComposite::DateTimeValue(*f("STAMP"), day, us);
    // Eight zero bytes mean no date and no time, not midnight on some day.
    EXPECT_EQ(day, BLANK_DATE);
    EXPECT_EQ(us, NULL_NUMBER);

    // No current record: every decoded field is blank.
    ASSERT_EQ(e.GoToRecord(0, 0), 0);
    e.DecodeRecord(0);
    EXPECT_EQ(num("AMOUNT"), NULL_NUMBER);
    EXPECT_EQ(CQvComposite::DateValue(*f("DAY")), BLANK_DATE);
    EXPECT_EQ(CQvComposite::TextValue(*f("NAME")), "");
    EXPECT_EQ(e.m_nStickyError, 0);
}

// The result is 1 for a bad text. Blanks may stand in front but not between digits, a sign must
// come first, a second point is bad, and an empty text is fine.
TEST(Decode, NumberTexts) {
    const std::pair<const char*, int> cases[] = {{"12.5", 0}, {"  -3", 0}, {"-.5", 0}, {"", 0},   {"1-2", 1},
                                                 {"12.3.4", 1}, {"1 2", 1}, {"+4", 0}, {"4+", 1}, {"abc", 1}};
    for (auto [text, bad] : cases) EXPECT_EQ(CQvComposite::IsBadNumberText(text), bad) << text;
}

TEST(Decode, MemoPositionsAndTheNewValueBit) {
    testsupport::TempDir dir;
    MemoFile memo = WriteDbt3({"same"});
    std::vector<DbfRecord> recs = {{{memo.columns[0]}}, {{memo.columns[0]}}};
    dir.write("m.dbf", WriteDbf(0x83, {{"NOTES", 'M', 10}}, recs));
    dir.write("m.dbt", memo.bytes);
    auto o = Open((dir / "m.dbf").string());
    ASSERT_EQ(o.code, 0);
    auto& e = *o.engine;
    QvField* notes = e.FindField(0, "NOTES");
    e.GoToRecord(0, 1);
    e.DecodeRecord(0);
    // Block 1 of 512 bytes. The end is -1 because this memo form stores no length: the text runs
    // to its end mark.
    EXPECT_EQ(notes->m_memo.startOffset, 512);
    EXPECT_EQ(notes->m_memo.endOffset, -1);
    EXPECT_TRUE(notes->m_memo.flags & MEMO_NEW);
    // Set by hand, as reading records does not advance this count here; it stands for a record
    // already made, so that the next decoding has an earlier value to compare with.
    e.m_nRecordsMade = 1;
    e.GoToRecord(0, 2);
    e.DecodeRecord(0);
    EXPECT_FALSE(notes->m_memo.flags & MEMO_NEW);  // the same block again
}

// The pointer of an SMT column is binary, and ten blanks taken as such would give a length and a
// block of 0x20202020. They must be seen as blank first, which gives 0 for both start and end.
TEST(Decode, SmtBlankColumnIsAnEmptyMemo) {
    testsupport::TempDir dir;
    MemoFile memo = WriteSmt({"abc"});
    dir.write("s.dbf", WriteDbf(0x85, {{"NOTES", 'M', 10}}, {{{std::string(10, ' ')}}}));
    dir.write("s.smt", memo.bytes);
    auto o = Open((dir / "s.dbf").string());
    ASSERT_EQ(o.code, 0);
    o.engine->GoToRecord(0, 1);
    o.engine->DecodeRecord(0);
    QvField* notes = o.engine->FindField(0, "NOTES");
    EXPECT_EQ(notes->m_memo.startOffset, 0);
    EXPECT_EQ(notes->m_memo.endOffset, 0);
}

// Tables written by an independent writer (python3-dbf) read back with the same values.
TEST(Decode, TablesOfTheIndependentWriter) {
    testsupport::TempDir dir;
    // The rows are built from k so that the checks below can work out the same values again:
    // amounts -5, 5.25 and 15.5, and the last three days of December 1999.
    const std::string script = R"PY(
import dbf, datetime, sys
d = sys.argv[1]
for t, spec in [('db3', 'name C(10); amt N(8,2); d D; ok L; note M'),
                ('fp', 'name C(10); amt N(8,2); f F(8,2); d D; ok L; note M'),
                ('vfp', 'name C(10) NULL; amt N(8,2); cur Y; i I; b B; d D; ok L; note M')]:
    tb = dbf.Table(d + '/py_' + t, spec, dbf_type=t)
    tb.open(mode=dbf.READ_WRITE)
    for k in range(3):
        row = ['n%d' % k, 10.25 * k - 5]
        if t == 'fp': row.append(1.5 * k)
        if t == 'vfp': row += [12.3456 * k, -5 + k, 2.5 * k]
        row += [datetime.date(1999, 12, 29 + k), k % 2 == 0, 'memo %d ' % k * (k * 40 + 1)]
        tb.append(tuple(row))
    tb.close()
)PY";
    dir.write("make.py", script);
    // Needs Python 3 with its dbf module on the machine; without them the test stops here as
    // failed.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + dir.path().string()).c_str()), 0);
    for (const char* t : {"db3", "fp", "vfp"}) {
        SCOPED_TRACE(t);
        auto o = Open((dir / (std::string("py_") + t + ".dbf")).string());
        ASSERT_EQ(o.code, 0);
        auto& e = *o.engine;
        ASSERT_EQ(e.Slot(0)->m_nRecords, 3);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(e.GoToRecord(0, k + 1), 0);
            e.DecodeRecord(0);
            EXPECT_EQ(CQvComposite::TextValue(*e.FindField(0, "NAME")), "n" + std::to_string(k));
            EXPECT_DOUBLE_EQ(CQvComposite::NumberValue(*e.FindField(0, "AMT")), 10.25 * k - 5);
            EXPECT_EQ(CQvComposite::DateValue(*e.FindField(0, "D")), Day(1999, 12, 29 + k));
            EXPECT_EQ(CQvComposite::LogicalValue(*e.FindField(0, "OK")), k % 2 == 0);
            std::string want;
            // The text repeats 1, 41 and 81 times. The last one is 567 bytes, so it runs past the
            // end of a 512-byte block.
            for (int r = 0; r < k * 40 + 1; ++r) want += "memo " + std::to_string(k) + " ";
            // Trailing blanks are taken off both sides, since the text itself ends in a blank and
            // the comparison is not about padding.
            std::string memo = Memo(e, 0, "NOTE");
            while (!memo.empty() && memo.back() == ' ') memo.pop_back();
            while (!want.empty() && want.back() == ' ') want.pop_back();
            EXPECT_EQ(memo, want);
            if (std::string(t) == "vfp") {
                EXPECT_NEAR(CQvComposite::NumberValue(*e.FindField(0, "CUR")), 12.3456 * k, 1e-4);  // the writer truncates
                EXPECT_DOUBLE_EQ(CQvComposite::NumberValue(*e.FindField(0, "I")), -5 + k);
                EXPECT_DOUBLE_EQ(CQvComposite::NumberValue(*e.FindField(0, "B")), 2.5 * k);
            }
        }
        EXPECT_EQ(e.m_nStickyError, 0);
    }
}

// Damaged or hostile tables each give their code, and leave no slot, file or field behind.
TEST(OpenTable, DamagedTablesGiveTheirCodes) {
    // The table the cases damage: descriptors at bytes 32 and 64, the end mark at 96, records of
    // 13 bytes from 97 on, 124 bytes in all.
    const std::string good = WriteDbf(0x03, {{"NAME", 'C', 8}, {"N", 'N', 4}}, {{{"a", "1"}}, {{"b", "2"}}});
    // Overwrites bytes in place, so the file keeps its size. Bytes that include a NUL need a
    // string of explicit length; as a plain literal they would stop at the NUL.
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* name;
        std::string table;
        int code;
        const char* memoExt = nullptr;
        std::string memo = {};
    };
    // The patched numbers against the 124-byte table: a header of 0x7FFF = 32767 bytes is longer
    // than the file, a column of 0xF0 = 240 bytes is wider than the 13-byte record, and a header
    // of 0x41 = 65 bytes has room for one descriptor and not for two. Four decimals in a column of
    // width 4 leave no place for a digit before the point.
    const Case cases[] = {
        {"short file", good.substr(0, 20), QVERR_NOT_DBF},
        {"empty file", "", QVERR_NOT_DBF},
        {"encrypted", patched(15, "\x01"), QVERR_ENCRYPTED},
        {"header beyond file", patched(8, std::string("\xFF\x7F", 2)), QVERR_NOT_DBF},
        {"record length 0", patched(10, std::string("\0\0", 2)), QVERR_NOT_DBF},
        {"column beyond record", patched(32 + 16, "\xF0"), QVERR_NOT_DBF},
        {"descriptors past the header", patched(8, std::string("\x41\0", 2)), QVERR_NOT_DBF},
        {"unknown type", patched(32 + 11, "X"), QVERR_UNKNOWN_FIELD_TYPE},
        {"no integer digits", patched(64 + 17, "\x04"), QVERR_UNKNOWN_FIELD_TYPE},
        {"only G and P", WriteDbf(0x03, {{"G", 'G', 4}, {"P", 'P', 4}}, {}), QVERR_NO_SUPPORTED_FIELDS},
        {"memo file missing", WriteDbf(0x83, {{"M", 'M', 10}}, {}), QVERR_OPEN_MEMO},
        {"memo file empty", WriteDbf(0x83, {{"M", 'M', 10}}, {}), QVERR_OPEN_MEMO, ".dbt", ""},
        {"DBV signature", WriteDbf(0x03, {{"M", 'M', 10}}, {}), QVERR_OPEN_MEMO, ".dbv", std::string(16, '\0')},
        {"FPT without block size", WriteDbf(0xF5, {{"M", 'M', 10}}, {}), QVERR_OPEN_MEMO, ".fpt", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        dir.write("bad.dbf", c.table);
        // A missing memo file and an empty one are separate cases, so the extension decides
        // whether a file is written, not the length of its bytes.
        if (c.memoExt) dir.write(std::string("bad") + c.memoExt, c.memo);
        CQvComposite e;
        int slot = -1;
        EXPECT_EQ(e.OpenTables((dir / "bad.dbf").string(), slot, true), c.code);
        EXPECT_EQ(e.m_nSlots, 0);
        EXPECT_EQ(e.m_nFields, 0);
        EXPECT_EQ(e.m_nOpenFiles, 0);
    }
    CQvComposite e;
    int slot = -1;
    EXPECT_EQ(e.OpenTables("/nonexistent/none.dbf", slot, true), QVERR_OPEN_TABLE);

    testsupport::TempDir dir;
    dir.write("u.dbf", patched(32 + 11, "X"));
    QvEngineSettings ignore;
    // Unknown column types are passed over instead of failing the open.
    ignore.ignoreU = 1;
    {
        // The largest header without the mark that ends its descriptors, even where unknown
        // columns are passed over.
        std::string big = patched(8, std::string("\xFF\xFF", 2));
        // Clears the end mark at 96 and puts zeros in front of the records up to byte 65535, the
        // header length just patched in. The search for the mark must stop at the header's end and
        // not run on into the records.
        big[96] = '\0';
        big.insert(97, std::string(65535 - 97, '\0'));
        dir.write("big.dbf", big);
        CQvComposite engine;
        engine.m_settings = ignore;
        int bigSlot = -1;
        EXPECT_EQ(engine.OpenTables((dir / "big.dbf").string(), bigSlot, true), QVERR_NOT_DBF);
    }
    auto o = Open((dir / "u.dbf").string(), ignore);
    EXPECT_EQ(o.code, 0);
    // The column of type X is passed over, and the number column after it still gets its field.
    EXPECT_EQ(o.engine->m_nFields, 1);
}

TEST(OpenTable, RecordCountIsKeptWithinTheFile) {
    testsupport::TempDir dir;
    dir.write("c.dbf", WriteDbf(0x03, {{"NAME", 'C', 8}}, {{{"a"}}, {{"b"}}}, 1000000));
    auto o = Open((dir / "c.dbf").string());
    ASSERT_EQ(o.code, 0);
    // The file is 84 bytes: a header of 65, two records of 9 and the end mark. (84 - 65) / 9 gives
    // 2, whatever the header claims.
    EXPECT_EQ(o.engine->Slot(0)->m_nRecords, 2);
    EXPECT_EQ(o.engine->GoToRecord(0, 3), QVERR_READ_RECORD);
    // The error stays on the engine after the call that caused it; its text names the table by its
    // alias.
    EXPECT_EQ(o.engine->m_nStickyError, QVERR_READ_RECORD);
    EXPECT_STREQ(o.engine->ErrorText(QVERR_READ_RECORD), "Cannot read c database");
}

TEST(Memo, DamagedPointersReadAsShortOrEmptyTexts) {
    testsupport::TempDir dir;
    MemoFile fpt = WriteFpt({"abc"}, 64);
    std::string huge = fpt.bytes;
    // The text is in block 8, at byte 512, and its length is the big-endian number at 516. The new
    // top byte makes 3 into 0x7F000003, over two billion.
    huge[512 + 4] = 0x7F;  // a block length far beyond the file
    // The second pointer has a number too large for 32 bits, the third has letters; both must read
    // as no text.
    std::vector<DbfRecord> recs = {{{fpt.columns[0]}}, {{"9999999999"}}, {{"   abc    "}}};
    dir.write("d.dbf", WriteDbf(0xF5, {{"NOTES", 'M', 10}}, recs));
    dir.write("d.fpt", huge);
    auto o = Open((dir / "d.dbf").string());
    ASSERT_EQ(o.code, 0);
    for (int r = 1; r <= 3; ++r) {
        o.engine->GoToRecord(0, r);
        o.engine->DecodeRecord(0);
        std::string text;
        EXPECT_EQ(o.engine->ReadMemoText(*o.engine->FindField(0, "NOTES"), text), 0);
        EXPECT_LE(text.size(), huge.size());
        if (r == 1) {
            // The length is cut to what the file holds, so padding may follow the three letters;
            // just the start is compared.
            EXPECT_EQ(text.substr(0, 3), "abc");
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// The runtime's open takes a shared lock: ZEPHOR's exclusive open fails while it holds the table,
// and a table held exclusively elsewhere is tried again before the open gives up.
TEST(Sharing, SharedLockKeepsExclusiveOpensOut) {
    testsupport::TempDir dir;
    const auto path = dir.write("p.dbf", WriteDbf(0x03, {{"NAME", 'C', 8}}, {{{"a"}}}));
    // LOCK_NB makes the attempt return at once instead of waiting, and closing the descriptor
    // gives up a lock it did get.
    auto tryExclusive = [&] {
        int fd = ::open(path.c_str(), O_RDONLY);
        bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return ok;
    };
    {
        auto o = Open(path.string());
        ASSERT_EQ(o.code, 0);
        EXPECT_FALSE(tryExclusive());
    }
    // The engine went away at the end of the block, and its shared lock with it.
    EXPECT_TRUE(tryExclusive());

    // A flock lock belongs to the open file, not to the process, so this second open conflicts
    // with the engine's even inside one program.
    int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Open(path.string()).code, QVERR_OPEN_TABLE);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ::close(holder);
    });
    // Twenty retries 10 ms apart outlast the 25 ms the holder keeps its lock; the two retries of
    // the default policy just above run out while it is held.
    QvRetryPolicy patient{20, std::chrono::milliseconds(10), {}};
    QvFile f;
    EXPECT_EQ(f.Open(path.string(), patient), QvFile::OpenResult::Ok);
    release.join();

    // Records another program is writing (a write lock on their bytes) are read once it is done.
    int writer = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    // Covers bytes 2 to 4, so a read from byte 5 is free and a read from 0 overlaps. It must be a
    // lock of the open file (F_OFD_SETLK): ordinary record locks do not conflict within one
    // process.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 2;
    lock.l_len = 3;
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    std::uint8_t bytes[8];
    EXPECT_EQ(f.ReadRecordsAt(5, bytes, patient), 8);  // the bytes after the lock
    // With no retries the overlapping read fails at once.
    EXPECT_EQ(f.ReadRecordsAt(0, bytes, QvRetryPolicy{0, std::chrono::milliseconds(10), {}}), -1);
    std::thread unlock([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ::close(writer);
    });
    EXPECT_EQ(f.ReadRecordsAt(0, bytes, patient), 8);
    unlock.join();
}

TEST(FilePool, ClosesTheMostRecentFileAndReopensOnDemand) {
    testsupport::TempDir dir;
    QvEngineSettings settings;
    settings.fileLimit = 3;
    CQvComposite e(settings);
    for (int i = 0; i < 2; ++i)
        dir.write("t" + std::to_string(i) + ".dbf", WriteDbf(0x03, {{"NAME", 'C', 8}}, {{{"row" + std::to_string(i)}}}));
    int s0 = -1, s1 = -1;
    ASSERT_EQ(e.OpenTables((dir / "t0.dbf").string(), s0, true), 0);
    ASSERT_EQ(e.OpenTables((dir / "t1.dbf").string(), s1, true), 0);
    EXPECT_EQ(e.m_nOpenFiles, 2);
    // Gives up a handle but keeps the slot and its fields; the record read below has to open the
    // file again by itself, which brings the count back to 2.
    EXPECT_EQ(e.FreeFileHandle(), 0);
    EXPECT_FALSE(e.Slot(s1)->m_fileTable.IsOpen());  // the more recently stamped file
    EXPECT_TRUE(e.Slot(s0)->m_fileTable.IsOpen());
    e.PrepareValueBuffers();
    ASSERT_EQ(e.GoToRecord(s1, 1), 0);
    e.DecodeRecord(s1);
    EXPECT_EQ(CQvComposite::TextValue(*e.FindField(s1, "NAME")), "row1");
    EXPECT_EQ(e.m_nOpenFiles, 2);
    // At the limit, opening a third table fails: two slots already leave no room.
    int s2 = -1;
    dir.write("t2.dbf", WriteDbf(0x03, {{"NAME", 'C', 8}}, {}));
    EXPECT_EQ(e.OpenTables((dir / "t2.dbf").string(), s2, true), QVERR_FILE_HANDLES);

    QvEngineSettings closed;
    closed.allowWrites = false;
    CQvComposite strict(closed);
    // Neither this engine nor the next has a file open; with allowWrites off the answer is 1, with
    // the default settings it is QVERR_NO_HANDLE_TO_FREE.
    EXPECT_EQ(strict.FreeFileHandle(), 1);
    CQvComposite empty;
    EXPECT_EQ(empty.FreeFileHandle(), QVERR_NO_HANDLE_TO_FREE);
}

TEST(Slots, NewSlotsAndFields) {
    CQvComposite e;
    for (int i = 0; i < QV_MAX_SLOTS; ++i) ASSERT_EQ(e.NewTableSlot(), i);
    EXPECT_EQ(e.NewTableSlot(), -1);
    EXPECT_EQ(e.m_nSlots, 100);
    // A freed slot is handed out again even when the table of slots was full, and comes back with
    // its links reset.
    e.FreeTableSlot(42);
    EXPECT_EQ(e.NewTableSlot(), 42);
    EXPECT_EQ(e.Slot(42)->m_iFirstChainField, -1);
    EXPECT_EQ(e.Slot(42)->m_pParent, nullptr);
    QvField* a = e.NewField();
    QvField* b = e.NewField();
    EXPECT_EQ(a->m_dwObjFlags, 0x80u);
    EXPECT_EQ(a->m_dwKind, 0u);
    EXPECT_EQ(e.FieldAt(1), b);
    EXPECT_EQ(e.FieldAt(2), nullptr);
    QvField stranger;
    // A field the engine did not make has no index, so -1 must be checked before using the result.
    EXPECT_EQ(e.FieldIndex(&stranger), -1);
    EXPECT_EQ(e.FieldIndex(b), 1);
    // Fields are linked in the order they were made.
    EXPECT_EQ(a->m_pNext, b);
}

// Number columns give exactly what the standard decimal conversion gives.
TEST(Decode, NumbersMatchTheStandardConversion) {
    testsupport::TempDir dir;
    std::vector<std::string> texts = {"-", ".", "12.", "-.5", "-0", "0.1", "999999999999999", "123456789.012345",
                                      "0.000000000000001", "1234567890123456", "   -12.30"};
    // A fixed start value for the shift generator, so a failure can be repeated with the same
    // texts.
    std::uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const int decimals = static_cast<int>(x % 8);
        // Whole numbers from -10^12 up to 10^12, divided by 10^4: at most nine digits before the
        // point. With a sign and up to 7 decimals that is 18 characters, which fits the column of
        // 20.
        const double v = static_cast<double>(static_cast<std::int64_t>(x % 2000000000000ULL) - 1000000000000LL) / 1e4;
        texts.push_back(Num(v, 20, decimals));
    }
    std::vector<DbfRecord> recs;
    for (const auto& t : texts) recs.push_back({{Text(t, 20)}});
    // right-aligned as the writers of tables store them
    for (auto& r : recs) {
        std::string t = r.values[0];
        while (!t.empty() && t.back() == ' ') t.pop_back();
        // Moves the padding from the right to the left; no text is longer than 20, so the count of
        // blanks cannot go below zero.
        r.values[0] = std::string(20 - t.size(), ' ') + t;
    }
    dir.write("n.dbf", WriteDbf(0x03, {{"N", 'N', 20, 8}}, recs));
    auto o = Open((dir / "n.dbf").string());
    ASSERT_EQ(o.code, 0);
    QvField* f = o.engine->FindField(0, "N");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(o.engine->GoToRecord(0, static_cast<int>(i) + 1), 0);
        o.engine->DecodeRecord(0);
        const double got = CQvComposite::NumberValue(*f);
        const double want = std::strtod(texts[i].c_str(), nullptr);
        // Compared byte by byte, because == would take -0 and +0 as equal: "-0" must keep its
        // sign, while "-" and "." convert to a plain 0.
        EXPECT_EQ(std::memcmp(&got, &want, 8), 0) << "'" << texts[i] << "' " << got << " " << want;
    }
}

// A scan reads whole blocks of records ahead. Numbered records read in order, after jumps back
// and forth across block ends, from the short final block, after another program appended
// records, and past the end of the file: every read gives the record the file holds there.
TEST(Tables, RecordsReadAheadAgreeWithTheFile) {
    testsupport::TempDir dir;
    constexpr int kRecords = 20000;  // about three blocks, the last one short
    std::vector<DbfRecord> rows;
    for (int i = 1; i <= kRecords; ++i) rows.push_back({{Num(i, 8, 0)}});
    const std::string path = (dir / "SEQ.DBF").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << WriteDbf(0x03, {{"N", 'N', 8, 0}}, rows);
    }
    Opened o = Open(path);
    ASSERT_EQ(o.code, 0);
    CQvComposite& e = *o.engine;
    QvField& n = *e.FindField(o.slot, "N");
    // A failed move gives -1, a value no record holds, so it shows up as a mismatch.
    auto read = [&](int r) -> double {
        if (e.GoToRecord(o.slot, r) != 0) return -1;
        e.DecodeRecord(o.slot);
        return CQvComposite::NumberValue(n);
    };
    for (int r = 1; r <= kRecords; ++r) ASSERT_EQ(read(r), r);
    // A record is 9 bytes, and 7281 of them are the most that fit in 65536. The numbers lie on
    // both sides of that limit and of its double: 7282 would begin the second block and 14563 the
    // third.
    for (int r : {7000, 7281, 7282, 7283, 1, 2, kRecords, kRecords - 1, 5, 14563, 14564, 3, 4, kRecords})
        EXPECT_EQ(read(r), r) << r;
    for (int r = 7270; r <= 7300; ++r) ASSERT_EQ(read(r), r);
    // Windows read near the last one: backwards from the end to the first record (across block
    // ends and the start of the data), forwards and backwards in steps of a few records and of
    // about a window, and in an order that jumps anywhere.
    for (int r = kRecords; r >= 1; --r) ASSERT_EQ(read(r), r);
    // Steps just under, at and just over a block's worth of records, so that successive reads land
    // near block ends from both directions.
    for (int step : {3, 7000, 7281, 7282, 7283}) {
        for (int r = 2; r <= kRecords; r += step) ASSERT_EQ(read(r), r) << step;
        for (int r = kRecords - 1; r >= 1; r -= step) ASSERT_EQ(read(r), r) << step;
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        const int r = 1 + static_cast<int>(rng() % kRecords);
        ASSERT_EQ(read(r), r);
    }

    // Another program appends records behind the last one (the header still counts the old ones).
    ASSERT_EQ(read(kRecords), kRecords);
    {
        // Opened for reading as well as writing, since writing alone would empty the file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(-1, std::ios::end);  // over the end-of-file mark
        // The blank is the deletion flag; without it the later records would be shifted by a byte.
        for (int i = kRecords + 1; i <= kRecords + 3; ++i) f << ' ' << Num(i, 8, 0);
        f.put(0x1A);
    }
    // These lie beyond the count taken when the table was opened, so the engine has to look at the
    // file's size again.
    for (int r = kRecords + 1; r <= kRecords + 3; ++r) EXPECT_EQ(read(r), r) << r;
    EXPECT_EQ(read(kRecords - 2), kRecords - 2);
    // Behind the last appended record there is just the end mark, too little for a record.
    EXPECT_EQ(e.GoToRecord(o.slot, kRecords + 4), QVERR_READ_RECORD);
}
