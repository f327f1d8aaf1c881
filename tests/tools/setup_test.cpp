// zephor-setup: a complete installation that ZEPHOR can start in, made in a temporary directory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "run.h"
#include "tools/setup/installer.h"
#include "tests/support/tempdir.h"
#include "zephor/codes/codes.h"
#include "zephor/codes/path_settings.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"
#include "tests/zephor/tables/layout_cases.h"

namespace fs = std::filesystem;
namespace zs = zephor::setup;
namespace zt = zephor::tables;
namespace zc = zephor::codes;
namespace rt = zephor::rt;
namespace tb = zephor::table;

namespace {

// The macro has to give a full path, since run() uses posix_spawn, which does not search PATH.
fs::path setupProgram() { return ZEPHOR_SETUP_PROGRAM; }

// One installation with the sample data for the whole suite; tests that change it make their own.
class Installed : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The directory and the result are static pointers
    // because this function has no fixture object, and TearDownTestSuite frees them after the last
    // test.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir;
        zs::SetupOptions o;
        o.target = dir_->path() / "inst";
        o.samples = testsupport::sourceDir() / "data" / "demo";
        result_ = new zs::SetupResult(zs::Install(o));
    }
    static void TearDownTestSuite() {
        delete result_;
        delete dir_;
    }
    // The installation is checked here and not where it is made: a fatal failure in SetUp keeps
    // googletest from running the test body, so no test works on a half-made installation.
    void SetUp() override {
        ASSERT_EQ(result_->status, zs::SetupStatus::Ok) << result_->message;
        // As ZEPHOR sets it at start: the database directory, then the start directory.
        rt::SetPath((start() / "DBF").string() + ";" + start().string());
        rt::SetExclusive(false);
        rt::SetDeleted(true);
    }
    // Runs after a failed assertion too, so the path into this suite's directory does not stay set
    // for later tests.
    void TearDown() override { rt::SetPath(""); }

    static fs::path start() { return dir_->path() / "inst"; }

    static testsupport::TempDir* dir_;
    static zs::SetupResult* result_;
};
testsupport::TempDir* Installed::dir_ = nullptr;
zs::SetupResult* Installed::result_ = nullptr;

// The record length a table file's header gives (bytes 10-11) and its count of field
// descriptors (32 bytes each after the 32-byte head, up to the terminator 0x0D).
int recordLengthOf(const fs::path& file, int* fieldCount) {
    // A file shorter than the 32-byte head gives -1 and leaves *fieldCount as the caller set it.
    std::ifstream in(file, std::ios::binary);
    char head[32] = {};
    if (!in.read(head, sizeof head)) return -1;
    *fieldCount = 0;
    // The first byte is read alone because the terminator is a single byte with no 31 bytes
    // promised after it. With 3 fields the loop takes descriptors at 32, 64 and 96, then meets
    // 0x0D at offset 128 and stops with a count of 3.
    for (char field[32]; in.read(field, 1) && field[0] != '\x0D' && in.read(field + 1, 31);) ++*fieldCount;
    // Low byte first: 0x2C and 0x01 give 44 + 256 = 300. Without the casts a byte above 127 could
    // turn negative and spoil the sum.
    return static_cast<unsigned char>(head[10]) | static_cast<unsigned char>(head[11]) << 8;
}

// The layout is checked from two sides: through the server's own field functions, and straight
// from the header bytes on disk, so an error shared by the table writer and the table reader still
// shows.
TEST_F(Installed, EveryTableOpensByItsBareNameWithItsLayout) {
    for (const auto& c : layoutcases::kCases) {
        SCOPED_TRACE(c.cls);
        zt::DataServer t(c.cls);
        ASSERT_TRUE(t.Used()) << t.LastError().message;
        EXPECT_EQ(t.FCount(), c.fields);
        int fields = 0;
        EXPECT_EQ(recordLengthOf(t.FilePath(), &fields), c.recordLength);
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(t.OrderCount(), c.indexes);
        EXPECT_EQ(t.IndexOrd(), c.order);
        // The second server opens the table while t still holds it, which works because SetUp
        // turned exclusive use off.
        EXPECT_TRUE(zt::DataServer(c.cls).Used());  // opened shared
        // The file holds exactly the described fields, each with its type and width.
        for (const auto& f : t.Desc()->fields) {
            const int pos = t.FieldPos(f.name);
            // Fatal on purpose: FieldInfo must not be asked for a position that was not found.
            ASSERT_GT(pos, 0) << f.name;
            const tb::FieldDef* d = t.FieldInfo(pos);
            EXPECT_EQ(d->type, static_cast<char>(f.type)) << f.name;
            EXPECT_EQ(d->length, f.length) << f.name;
            EXPECT_EQ(d->decimals, f.decimals) << f.name;
        }
    }
}

// On a case-sensitive file system exists() takes the spelling as written, so these lists fix the
// letter case of the names as well. FindFile is asked for event.dbf although the file is
// Event.dbf, so that lookup has to ignore case.
TEST_F(Installed, FilesLieWhereTheProgramsLookForThem) {
    for (const char* f : {"PATH.DBF", "QVWRUNIN.DBF", "Qvwrunin.ntx", "Prntfile.dbf", "Prntfil2.dbf", "Prntfil3.dbf",
                          "ICAOCODE.NTX", "ICAOCOD2.ntx"}) {
        EXPECT_TRUE(fs::exists(start() / f)) << f;
    }
    for (const char* f : {"Event.dbf", "Event.ntx", "Event2.ntx", "Package.ntx", "Memo.NTX", "Tempmemo.ntx",
                          "Evcause.dbf", "TEMPPACK.DBF", "Ascitemp.dbf"}) {
        EXPECT_TRUE(fs::exists(start() / "DBF" / f)) << f;
    }
    // ZEPHOR warns at start when the database directory has no event table.
    EXPECT_TRUE(rt::FindFile((start() / "DBF" / "event.dbf").string()));
}

TEST_F(Installed, CodesTurnIntoTexts) {
    for (const auto& cls : zc::CodeTableClasses()) {
        // The first column of ISOTOPE holds nuclide names such as Cs-137 and not two-character
        // codes, so the checks below do not fit it; ListNuclides covers it in the next test.
        if (cls == "ISOTOPE") continue;
        SCOPED_TRACE(cls);
        zc::CodeStatus st;
        const auto rows = zc::ListRows(cls, &st);
        ASSERT_EQ(st, zc::CodeStatus::Ok);
        ASSERT_FALSE(rows.empty());
        zc::CodeLookup lk(cls);
        for (const auto& r : rows) {
            EXPECT_EQ(r.value, zc::FormatCode(r.code));  // every VALUE right-aligned
            // Text() gives the first row with the code. A code shipped twice with different texts
            // therefore fails here at its second row.
            EXPECT_EQ(lk.Text(r.code), r.text);
        }
        // The no-choice value must not have a row in a code table, or an unanswered item would get
        // a text.
        EXPECT_FALSE(lk.Text(zt::CODENOCHOICE));
    }
    EXPECT_EQ(zc::CodeText("YESNO", zt::CODEYES), "Yes");
    EXPECT_EQ(zc::CodeText("NAUNK", zt::CODEUNKNOWN), "Unknown");
    // The table named for printing secondary causes has to give the same text as the table they
    // are chosen from.
    EXPECT_EQ(zc::CodeText(zc::SECONDARYCAUSETEXTTABLE, 22), zc::CodeText("EVCAUSE2", 22));
}

TEST_F(Installed, StatesAndNuclides) {
    EXPECT_EQ(zc::StateName("DEU"), "Germany");
    // The blank after CIV must not disturb the lookup. The table is stored in code page 850, so
    // the match also needs the ô converted on reading.
    EXPECT_EQ(zc::StateName("CIV "), "Côte d'Ivoire");
    const auto states = zc::ListStates();
    EXPECT_GT(states.size(), 240u);
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end(), [](auto& a, auto& b) { return a.name < b.name; }));
    zt::DataServer ic("ICAOCODE");
    EXPECT_EQ(rt::Trim(ic.Get("STATE").AsString()), states.front().name);  // name order selected
    const auto nuclides = zc::ListNuclides();
    EXPECT_NE(std::find(nuclides.begin(), nuclides.end(), "Cs-137"), nuclides.end());
    // Seven characters is the longest name allowed, as in Th(nat).
    for (const auto& n : nuclides) EXPECT_LE(n.size(), 7u);
}

// Nothing opens these two, but they open like every other table and keep their decimals.
TEST_F(Installed, NuclideLimitAndUnitTablesKeepTheirDecimals) {
    zt::DataServer a("ATABLE");
    ASSERT_TRUE(a.Used());
    // Order 0 means no index is in control, so the first record shown is record 1.
    EXPECT_EQ(a.IndexOrd(), 0);
    EXPECT_EQ(a.RecNo(), 1);
    EXPECT_EQ(rt::Trim(a.Get("ELEMENT").AsString()), "H");
    // The value needs six decimals: a field with five would give back 0.00012. Commit and GoTop
    // come before the check so that it follows a finished write and a fresh positioning.
    EXPECT_TRUE(a.Put("A2", 0.000123));
    EXPECT_TRUE(a.Put("M", "m"));
    a.Commit();
    a.GoTop();
    EXPECT_DOUBLE_EQ(a.Get("A2").AsNumber(), 0.000123);
    EXPECT_EQ(a.Get("M").AsString(), "m");
    zt::DataServer u("UNITS");
    ASSERT_TRUE(u.Used());
    // The loop has no body; it just moves on to the row with VALUE 13. If there is none it ends at
    // Eof, which the assertion after it turns into a failure before FACTOR is read.
    for (u.GoTop(); !u.Eof() && u.Get("VALUE").AsString() != "13"; u.Skip()) {
    }
    ASSERT_FALSE(u.Eof());
    EXPECT_DOUBLE_EQ(u.Get("FACTOR").AsNumber(), 0.000000001);
}

TEST_F(Installed, SettingsTableStartsBlankAndTakesTheDefault) {
    const std::string startDir = start().string() + "/";
    // Peek has to come first: it reads without writing, whereas ReadPathSettings fills the blank
    // DBFPATH with the default and so ends the state tested here.
    auto s = zc::PeekPathSettings(startDir);
    EXPECT_EQ(s.dbfPath, "");
    EXPECT_EQ(s.ioPath, "");
    zc::PathStatus st;
    s = zc::ReadPathSettings(startDir, &st);
    EXPECT_EQ(st, zc::PathStatus::WroteDefault);
    EXPECT_EQ(s.dbfPath, startDir + "DBF/");
    EXPECT_TRUE(fs::exists(rt::NormalizePath(s.dbfPath) + "Event.dbf"));
    // Put back as shipped, for the other tests.
    zt::OpenArgs a;
    a.file = startDir + "PATH.DBF";
    zt::DataServer w("WHATPATH", a);
    // Without this a later or repeated run on the same installation would find the directory
    // stored, and ReadPathSettings would no longer report WroteDefault. IOPATH was not changed and
    // needs no reset.
    w.Put("DBFPATH", "");
    w.Commit();
}

TEST_F(Installed, RunControlRecordsAreShipped) {
    zt::DataServer q("QVWRUNTABLE");
    ASSERT_TRUE(q.Used());
    EXPECT_EQ(q.LastRec(), 3);
    for (long rec = 1; rec <= 3; ++rec) {
        q.GoTo(rec);
        EXPECT_FALSE(rt::Trim(q.Get("RI_REPORT").AsString()).empty());
        EXPECT_EQ(rt::Trim(q.Get("RI_LIBRARY").AsString()), "");
        EXPECT_EQ(rt::Trim(q.Get("RI_MASTER").AsString()), "");
        EXPECT_EQ(q.Get("RI_COPIES").AsNumber(), 1);
        EXPECT_TRUE(q.Get("RI_DISPERR").AsLogical());
    }
    // Rows are reached by record number, so their order in the shipped data counts: the package
    // form has to be record 2.
    q.GoTo(2);
    EXPECT_EQ(rt::Trim(q.Get("RI_REPORT").AsString()), "PACKAGE FORM");
    // Holds with and without the report library, as long as the result says truly whether
    // ZEPHOR.RP5 is in the start directory.
    EXPECT_EQ(result_->reportLibrary, fs::exists(start() / "ZEPHOR.RP5"));
}

TEST_F(Installed, SamplesAreLinkedByTheirKeys) {
    zt::DataServer ev("EVENTS");
    zt::DataServer pk("PACKAGE");
    zt::DataServer memo("MEMOTEXT");
    ASSERT_EQ(ev.LastRec(), 3);
    int packages = 0, memos = 0;
    for (ev.GoTop(); !ev.Eof(); ev.Skip()) {
        // EV1010 repeats what EV1015 and EV1016 say. It must equal the key built from them,
        // because packages and memos are found through it.
        const std::string key = ev.Get("EV1010").AsString();
        EXPECT_EQ(key, zt::EventKey(ev.Get("EV1015").AsString(), ev.Get("EV1016").AsString()));
        // Seek goes to the event's first package and Skip follows the index, where equal keys lie
        // together. The key is compared on each turn because Skip runs on into the next event's
        // packages; a missed seek gives no turn at all.
        for (pk.Seek(rt::Value(key)); !pk.Eof() && pk.Get("EV1010").AsString() == key; pk.Skip()) {
            ++packages;
            EXPECT_EQ(pk.Get("EV1016").AsString(), ev.Get("EV1016").AsString());
        }
        for (const char* f : {"OP_MEMO1", "OP_MEMO2", "OP_MEMO3"}) {
            const std::string mk = ev.Get(f).AsString();
            if (rt::Trim(mk).empty()) continue;
            // A memo key begins with the 20 characters of its event's key, padding blanks
            // included; the memo's number follows.
            EXPECT_EQ(mk.substr(0, 20), key);
            EXPECT_TRUE(memo.Seek(rt::Value(mk))) << mk;
            EXPECT_NE(memo.Get("MEMO1").AsString().find("SAMPLE"), std::string::npos);
            ++memos;
        }
    }
    // The totals prove that the loops above really ran. With a broken index the package loop would
    // have no turns and its checks would pass unseen.
    EXPECT_EQ(packages, 4);
    EXPECT_EQ(memos, 5);
    // The first package in index order belongs to SAMPLE-001 and its memo has number 4, while the
    // event's OP_MEMO2 uses number 2. Both kinds share one memo table, so their numbers must not
    // meet.
    pk.GoTop();
    EXPECT_EQ(pk.Get("OP_MEMO").AsString(), zt::MemoKey("DEU/SAMPLE-001", 4));
    EXPECT_TRUE(memo.Seek(rt::Value(zt::MemoKey("DEU/SAMPLE-001", 4))));
}

// An independent reader sees the same tables: names, field counts, record lengths and rows.
TEST_F(Installed, AnotherDbfReaderReadsTheTables) {
    // A missing interpreter skips the test, but a missing dbfread module fails it: the script then
    // exits with an error, and the traceback is in r.output.
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    const fs::path script = dir_->write("read.py", R"(
import sys, glob, os
import dbfread
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*.[dD][bB][fF]')) + glob.glob(os.path.join(sys.argv[1], 'DBF', '*.[dD][bB][fF]'))):
    t = dbfread.DBF(f, encoding='cp850')
    rows = list(t)
    print(os.path.basename(f), len(t.field_names), t.header.recordlen, len(rows))
t = dbfread.DBF(os.path.join(sys.argv[1], 'DBF', 'ICAOCODE.DBF'), encoding='cp850')
print('CIV', [r['STATE'] for r in t if r['ICAOCODE'] == 'CIV'][0])
t = dbfread.DBF(os.path.join(sys.argv[1], 'DBF', 'Event.dbf'), encoding='cp850')
r = list(t)[0]
print('EVENT', r['EV1010'], r['EV1020'].isoformat(), r['COMPLETE'], r['OP_MEMO2'])
)");
    const auto r = setuptest::run("/usr/bin/python3", {script.string(), start().string()}, dir_->path() / "py.out");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> seen;
    std::istringstream lines(r.output);
    // Splits at the first blank alone, so "CIV Côte d'Ivoire" gives the key CIV and a text that
    // keeps its own blank. File names in the output must therefore hold no blanks.
    for (std::string line; std::getline(lines, line);) seen[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    for (const auto& c : layoutcases::kCases) {
        // Checked before seen[c.file] is used, since operator[] would add an empty entry for a
        // missing file and the numbers would read as 0.
        ASSERT_TRUE(seen.count(c.file)) << c.file;
        std::istringstream in(seen[c.file]);
        int fields = 0, reclen = 0, rows = 0;
        in >> fields >> reclen >> rows;
        EXPECT_EQ(fields, c.fields) << c.file;
        EXPECT_EQ(reclen, c.recordLength) << c.file;
        zt::DataServer t(c.cls);
        EXPECT_EQ(rows, t.LastRec()) << c.file;
    }
    EXPECT_EQ(seen["CIV"], "Côte d'Ivoire");
    // dbfread strips trailing blanks, so EV1010 appears without its padding, whereas the memo key
    // keeps the blanks before its number. The script takes the first record in file order, without
    // an index.
    EXPECT_EQ(seen["EVENT"], "DEU/SAMPLE-001 2024-03-12 True " + zt::MemoKey("DEU/SAMPLE-001", 2));
}

class Setup : public ::testing::Test {
protected:
    // A new fixture object is made for every test, so each starts with an empty directory of its
    // own.
    testsupport::TempDir dir_;
};

TEST_F(Setup, RefusesAnExistingInstallationUnlessForced) {
    zs::SetupOptions o;
    o.target = dir_ / "inst";
    o.samples = testsupport::sourceDir() / "data" / "demo";
    ASSERT_EQ(zs::Install(o).status, zs::SetupStatus::Ok);
    const auto size = fs::file_size(o.target / "DBF" / "Event.dbf");
    // The second call asks for no samples, so an event table written anew would be empty and its
    // size would give it away.
    o.samples.reset();
    const auto again = zs::Install(o);
    EXPECT_EQ(again.status, zs::SetupStatus::Exists);
    EXPECT_NE(again.message.find("--force"), std::string::npos);
    EXPECT_EQ(fs::file_size(o.target / "DBF" / "Event.dbf"), size);  // untouched

    // A leftover table whose name differs only in case would be found instead of the new one.
    fs::rename(o.target / "DBF" / "Event.dbf", o.target / "DBF" / "EVENT.DBF");
    o.force = true;
    ASSERT_EQ(zs::Install(o).status, zs::SetupStatus::Ok);
    EXPECT_FALSE(fs::exists(o.target / "DBF" / "EVENT.DBF"));
    // Opened by its full path because this fixture sets no search path.
    tb::DbServer ev((o.target / "DBF" / "Event.dbf").string());
    ASSERT_TRUE(ev.Used());
    EXPECT_EQ(ev.LastRec(), 0);  // replaced: no samples this time
}

TEST_F(Setup, PartOfAnInstallationCountsAsOne) {
    fs::create_directories(dir_ / "a");
    EXPECT_FALSE(zs::HasInstallation(dir_ / "a"));
    // The name is enough, in lower case too: a file holding just "x" is no valid table, yet it
    // counts. Further down, an empty DBF directory counts as well.
    dir_.write("a/path.dbf", "x");
    EXPECT_TRUE(zs::HasInstallation(dir_ / "a"));
    fs::create_directories(dir_ / "b" / "DBF");
    EXPECT_TRUE(zs::HasInstallation(dir_ / "b"));
    dir_.write("c/notes.txt", "x");  // a directory with other files is not an installation
    zs::SetupOptions o;
    o.target = dir_ / "c";
    EXPECT_EQ(zs::Install(o).status, zs::SetupStatus::Ok);
    dir_.write("file", "x");
    // The target is an ordinary file here, so no directory can be made in its place.
    o.target = dir_ / "file";
    EXPECT_EQ(zs::Install(o).status, zs::SetupStatus::BadTarget);
}

TEST_F(Setup, SampleDataTheTablesCannotHoldIsRefusedByLine) {
    struct C {
        const char* events;
        const char* where;
    };
    const C cases[] = {
        {"[event]\nEV1015=DEU\nEV1016=X\nEV1110=" "0123456789012345678901234567890\n", "line 1"},  // 31 > 30
        {"[event]\nEV1015=DEU\nEV1016=X\nEV1150=123\n", "EV1150"},                                   // N 2
        {"[event]\nEV1015=DEU\nEV1016=X\nEV1020=20241341\n", "not a date"},
        {"[event]\nEV1015=DEU\nEV1016=X\nEV1150=ten\n", "not a number"},
        {"[event]\nEV1015=DEU\nEV1016=X\nNOFIELD=1\n", "no field NOFIELD"},
        {"[event]\nEV1016=X\n", "EV1015 and EV1016"},
        {"[package]\nEV1015=DEU\nEV1016=X\n", "[package]"},
    };
    int i = 0;
    for (const C& c : cases) {
        SCOPED_TRACE(c.events);
        const fs::path samples = dir_ / ("s" + std::to_string(i));
        dir_.write("s" + std::to_string(i) + "/events.txt", c.events);
        // The other two files are present but empty, so that the refusal can come from events.txt
        // alone.
        dir_.write("s" + std::to_string(i) + "/packages.txt", "");
        dir_.write("s" + std::to_string(i) + "/memos.txt", "");
        zs::SetupOptions o;
        // The number goes up at its last use, so s0 goes with t0 and s1 with t1. A new target for
        // every case keeps an earlier one's leftovers from giving Exists in place of BadData.
        o.target = dir_ / ("t" + std::to_string(i++));
        o.samples = samples;
        const auto r = zs::Install(o);
        EXPECT_EQ(r.status, zs::SetupStatus::BadData);
        EXPECT_NE(r.message.find("events.txt"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(c.where), std::string::npos) << r.message;
    }
}

TEST_F(Setup, CommandLine) {
    const fs::path out = dir_ / "out.txt";
    // run() empties the output file at each start, so reusing out is fine and every search sees
    // the latest run's text.
    auto r = setuptest::run(setupProgram(), {(dir_ / "inst").string()}, out);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("installation ready"), std::string::npos);
    r = setuptest::run(setupProgram(), {(dir_ / "inst").string()}, out);
    EXPECT_EQ(r.exitCode, static_cast<int>(zs::SetupStatus::Exists));
    EXPECT_NE(r.output.find("already holds an installation"), std::string::npos);
    r = setuptest::run(setupProgram(), {"--force", (dir_ / "inst").string()}, out);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A wrong command line gives 64: no target, an unknown option, or --samples with no folder
    // after it.
    EXPECT_EQ(setuptest::run(setupProgram(), {}, out).exitCode, 64);
    EXPECT_EQ(setuptest::run(setupProgram(), {"--bogus", "x"}, out).exitCode, 64);
    EXPECT_EQ(setuptest::run(setupProgram(), {"--samples"}, out).exitCode, 64);
    // The command line is well formed here but the sample folder does not exist, so the exit code
    // is the installer's status and not 64.
    r = setuptest::run(setupProgram(), {"--samples", (dir_ / "none").string(), (dir_ / "x").string()}, out);
    EXPECT_EQ(r.exitCode, static_cast<int>(zs::SetupStatus::BadData));
}

}  // namespace
