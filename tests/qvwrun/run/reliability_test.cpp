// qvwrun started as a separate process on damaged, hostile or unusual input: a descending index,
// a table cut short, links planted where it writes, pipes named as its files, numbers beyond the
// integer range, a control table of a bad structure, a full disk, a worksheet with more rows than
// the format holds and work files left by a killed export. Each run ends with its message and
// status letter, never with a crash, a hang or a silent success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/program_process.h"
#include "tests/qvwrun/data/index_writers.h"
#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/support/tempdir.h"
#include "zephor/platform/table/dbserver.h"

using namespace outputtest;

namespace {

namespace fs = std::filesystem;

struct Limits {
    int seconds = 60;  // then the run is killed
};

// Starts qvwrun with the arguments in `dir`; its process id.
pid_t StartProgram(const fs::path& dir, const std::vector<std::string>& args) {
    return testsupport::StartProgram(testsupport::BuiltProgram("qvwrun"), dir, args);
}

// Runs qvwrun with the arguments in `dir`: its exit code, -1 when it died of a signal, -2 when it
// had to be killed.
int RunProgram(const fs::path& dir, const std::vector<std::string>& args, const Limits& limits = {}) {
    return testsupport::WaitForProgram(StartProgram(dir, args), limits.seconds);
}

std::string Read(const fs::path& p) { return testsupport::ReadFile(p); }

std::vector<std::string> Lines(const fs::path& p) { return testsupport::TextLines(testsupport::ReadFile(p)); }

// The result table's one record: RO_ECODE and RO_EMSG trimmed ('\0' without a record).
struct Result {
    char code = 0;
    std::string message;
};
Result ResultOf(const fs::path& table) {
    const std::string bytes = Read(table);
    if (bytes.size() < 292) return {};
    std::string message = bytes.substr(196, 80);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return {bytes[195], message};
}

// A control table with one record of these fields; each value is given as stored.
struct Column {
    std::string name;
    char type;
    int length;
    std::string value;
};
void WriteControlTable(const fs::path& path, const std::vector<Column>& columns) {
    std::vector<qvtest::DbfColumn> cols;
    qvtest::DbfRecord row;
    for (const Column& c : columns) {
        cols.push_back({c.name, c.type, c.length});
        row.values.push_back(
            c.type == 'N'
                ? std::string(std::size_t(c.length) - std::min(c.value.size(), std::size_t(c.length)), ' ') + c.value
                : qvtest::Text(c.value, c.length));
    }
    std::ofstream(path, std::ios::binary) << qvtest::WriteDbf(0x03, cols, {row});
}

// A record of the usual fields: report R of TEST.RP5 to `printer` into `outFile`.
std::vector<Column> Record(const std::string& printer, const std::string& outFile, std::vector<Column> more = {}) {
    std::vector<Column> c = {{"RI_REPORT", 'C', 40, "R"},
                             {"RI_LIBRARY", 'C', 120, "TEST.RP5"},
                             {"RI_PRINTER", 'C', 10, printer},
                             {"RI_OUTFILE", 'C', 120, outFile}};
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

// The orders of the scan fixture with the report library TEST.RP5 beside them.
struct Installation {
    scantest::Db db;
    explicit Installation(int orders = 120, const reportlib::ReportSpec& spec = GroupedReport()) {
        WriteOrders(db, orders);
        EXPECT_TRUE(Library(spec));
    }
    // Writes the library with the report of `spec`; whether the report then opens.
    bool Library(const reportlib::ReportSpec& spec) {
        qvreport::RecordingMessages messages;
        return OpenReport(db, spec, messages) != nullptr;
    }
    fs::path Path(const std::string& name) const { return db.dir / name; }
    fs::path Dir() const { return db.dir.path(); }
};

// A report of the order keys only, one line a record.
reportlib::ReportSpec KeyList() {
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {reporttest::Field("OKEY", 'C', 3, 0, 0)};
    return spec;
}

}  // namespace

// An index kept in descending key order keys the report: the records come highest key first.
TEST(QvwrunReliability, ADescendingIndexKeysTheReport) {
    reportlib::ReportSpec spec = KeyList();
    spec.masterIndex = "DESC.NTX";
    spec.orderLetter = 'C';
    Installation inst(120, KeyList());
    std::vector<qvtest::IndexKey> keys;
    for (int i = 120; i >= 1; --i) {
        char key[8];
        std::snprintf(key, sizeof key, "%03d", i);
        keys.push_back({key, i});
    }
    std::ofstream(inst.Path("DESC.NTX"), std::ios::binary)
        << qvtest::WriteNtx(keys, {.keyLen = 3, .expr = "OKEY", .descending = true, .maxKeys = 8});
    ASSERT_TRUE(inst.Library(spec));
    WriteControlTable(inst.Path("C.DBF"), Record("C", "keys"));
    ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N') << ResultOf(inst.Path("QVUNOUT.DBF")).message;
    const std::vector<std::string> lines = Lines(inst.Path("keys.CSV"));
    ASSERT_EQ(lines.size(), 121u);
    EXPECT_EQ(lines[1], "120");
    EXPECT_EQ(lines[2], "119");
    EXPECT_EQ(lines[120], "001");
}

// An index of the report's master table damaged in the ways a walk through it meets (a key out of
// order, a child page beyond the file, a record number beyond the table) ends the run with the
// index read error; never a report of some rows marked done.
TEST(QvwrunReliability, ADamagedMasterIndexEndsWithTheIndexReadError) {
    reportlib::ReportSpec spec = KeyList();
    spec.masterIndex = "KEYS.NTX";
    spec.orderLetter = 'C';
    auto keys = [](int swapped, int recordBeyond) {
        std::vector<qvtest::IndexKey> k;
        for (int i = 1; i <= 50; ++i) {
            char key[8];
            std::snprintf(key, sizeof key, "%03d", i);
            k.push_back({key, i});
        }
        if (swapped) std::swap(k[std::size_t(swapped)].key, k[std::size_t(swapped + 1)].key);
        if (recordBeyond) k[std::size_t(recordBeyond)].rec = 90;
        return qvtest::WriteNtx(k, {.keyLen = 3, .expr = "OKEY", .maxKeys = 8});
    };
    // The last child pointer of the root page (the page the header names) made to point past the end.
    auto childBeyond = [&] {
        std::string b = keys(0, 0);
        const std::uint32_t root = std::uint8_t(b[4]) | std::uint8_t(b[5]) << 8 | std::uint8_t(b[6]) << 16 |
                                   std::uint32_t(std::uint8_t(b[7])) << 24;
        const int n = std::uint8_t(b[root]) | std::uint8_t(b[root + 1]) << 8;
        const int item = std::uint8_t(b[root + 2 + 2 * n]) | std::uint8_t(b[root + 3 + 2 * n]) << 8;
        const std::uint32_t far = 0xFFFFFC00u;
        for (int i = 0; i < 4; ++i) b[root + item + i] = char(far >> (8 * i));
        return b;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a key out of order", keys(30, 0)},
        {"a child page beyond the file", childBeyond()},
        {"a record beyond the table", keys(0, 40)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Installation inst(50, KeyList());
        std::ofstream(inst.Path("KEYS.NTX"), std::ios::binary) << bytes;
        ASSERT_TRUE(inst.Library(spec));
        WriteControlTable(inst.Path("C.DBF"), Record("C", "keys"));
        ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
        const Result r = ResultOf(inst.Path("QVUNOUT.DBF"));
        EXPECT_NE(r.code, 'N') << Lines(inst.Path("keys.CSV")).size() << " lines";
        EXPECT_EQ(r.message, "Cannot read index file");
    }
}

// An index the database program's table layer built and then changed page by page (keys moved
// past all others, emptying the first pages, and records appended at the end, splitting the last)
// keys the report in the order the table layer holds.
TEST(QvwrunReliability, AnIndexTheDatabaseProgramChangedPageByPageKeysTheReport) {
    reportlib::ReportSpec spec = KeyList();
    spec.masterIndex = "KEYS.NTX";
    spec.orderLetter = 'C';
    Installation inst(600, KeyList());
    std::vector<std::pair<std::string, int>> expect;
    {
        zephor::table::DbServer t(inst.Path("ORDERS.DBF").string());
        ASSERT_TRUE(t.Used()) << t.LastError().message;
        ASSERT_TRUE(t.CreateIndex(inst.Path("KEYS").string(), "OKEY")) << t.LastError().message;
        for (int r = 1; r <= 300; ++r) {
            ASSERT_TRUE(t.GoTo(r));
            ASSERT_TRUE(t.FieldPut("OKEY", std::to_string(901 - r)));
        }
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(t.Append());
            char key[8];
            std::snprintf(key, sizeof key, "A%02d", 99 - i);
            ASSERT_TRUE(t.FieldPut("OKEY", std::string(key)));
        }
        ASSERT_TRUE(t.Commit());
        for (t.GoTop(); !t.Eof(); t.Skip()) expect.emplace_back(t.GetString("OKEY"), static_cast<int>(t.RecNo()));
    }
    ASSERT_EQ(expect.size(), 700u);
    ASSERT_TRUE(std::is_sorted(expect.begin(), expect.end()));
    ASSERT_TRUE(inst.Library(spec));
    WriteControlTable(inst.Path("C.DBF"), Record("C", "keys"));
    ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N') << ResultOf(inst.Path("QVUNOUT.DBF")).message;
    const std::vector<std::string> lines = Lines(inst.Path("keys.CSV"));
    ASSERT_EQ(lines.size(), expect.size() + 1);
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(lines[i + 1], expect[i].first) << i;
}

// A table whose header counts more records than the file holds ends the run with the engine's
// read error, in the result table and in the text result alike, whether the records are read
// in the table's order or sorted first.
TEST(QvwrunReliability, ATableCutShortEndsWithTheReadError) {
    for (const reportlib::ReportSpec& spec : {KeyList(), GroupedReport()}) {
        SCOPED_TRACE(spec.sortFields.empty() ? "in the table's order" : "sorted");
        Installation inst(120, spec);
        const fs::path orders = inst.Path("ORDERS.DBF");
        const std::string bytes = Read(orders);
        const std::size_t header = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8,
                          length = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
        fs::resize_file(orders, header + 50 * length + 7);
        WriteControlTable(inst.Path("C.DBF"), Record("", "cut.pdf"));
        ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'R');
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Cannot read ORDERS database");
        EXPECT_FALSE(fs::exists(inst.Path("cut.pdf")));

        std::ofstream(inst.Path("job.txt")) << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_OUTFILE=cut.pdf\n";
        ASSERT_EQ(RunProgram(inst.Dir(), {"/Tjob.txt"}), 0);
        EXPECT_NE(Read(inst.Path("qvwrun.out")).find("RO_ECODE=R\r\nRO_EMSG=Cannot read ORDERS database\r\n"),
                  std::string::npos)
            << Read(inst.Path("qvwrun.out"));
    }
}

// A link planted where the run writes its result or an HTML page's pictures is never written
// through: the file it points at stays as it was.
TEST(QvwrunReliability, LinksPlantedWhereTheRunWritesAreNotFollowed) {
    Installation inst;
    const fs::path victim = inst.Path("victim.txt");
    std::ofstream(victim) << "someone else's";
    WriteControlTable(inst.Path("C.DBF"), Record("", "a.pdf"));
    fs::create_symlink(victim, inst.Path("QVUNOUT.DBF"));
    EXPECT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 1);
    EXPECT_EQ(Read(victim), "someone else's");

    std::ofstream(inst.Path("job.txt")) << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_OUTFILE=b.pdf\n";
    fs::create_symlink(victim, inst.Path("qvwrun.out"));
    EXPECT_EQ(RunProgram(inst.Dir(), {"/Tjob.txt"}), 1);
    EXPECT_EQ(Read(victim), "someone else's");
    EXPECT_TRUE(fs::is_symlink(inst.Path("qvwrun.out")));
}

// A pipe (or any file that is not a plain file) named as a control table, master, memo or index
// is refused at once with the open error; the run never waits for a writer.
TEST(QvwrunReliability, PipesNamedAsFilesAreRefusedWithoutWaiting) {
    reportlib::ReportSpec keyed = KeyList();
    keyed.masterIndex = "PIPE.NTX";
    keyed.orderLetter = 'C';
    Installation inst(10, KeyList());
    inst.Library(keyed);  // its index is not there yet
    ASSERT_EQ(::mkfifo(inst.Path("PIPE.DBF").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(inst.Path("PIPE.NTX").c_str(), 0600), 0);
    WriteControlTable(inst.Path("C.DBF"), Record("C", "keys"));
    const Limits quick{.seconds = 20};
    EXPECT_EQ(RunProgram(inst.Dir(), {"PIPE.DBF", "1"}, quick), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'J');
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Cannot open control file PIPE.DBF");
    // The index named by the report.
    EXPECT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}, quick), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'R');
    EXPECT_FALSE(fs::exists(inst.Path("keys.CSV")));
    // The master table named by the control record.
    WriteControlTable(inst.Path("C.DBF"), Record("C", "keys", {{"RI_MASTER", 'C', 120, "PIPE.DBF"}}));
    ASSERT_TRUE(inst.Library(KeyList()));
    EXPECT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}, quick), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'R');
    EXPECT_FALSE(fs::exists(inst.Path("keys.CSV")));
}

// Numbers of a control table beyond the integer range, and record numbers beyond 32 bits, are
// refused with their messages; a number shown is the largest integer, never a wrapped one.
TEST(QvwrunReliability, NumbersBeyondTheIntegerRangeAreRefused) {
    Installation inst(5);
    struct Case {
        const char* name;
        std::vector<Column> more;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"copies",
         {{"RI_COPIES", 'N', 20, "100000000000000000000"}},
         {"C.DBF", "1"},
         "Invalid number of copies: 2147483647"},
        {"negative copies",
         {{"RI_COPIES", 'N', 20, "-100000000000000000000"}},
         {"C.DBF", "1"},
         "Invalid number of copies: -2147483648"},
        {"window border",
         {{"RI_WBORDER", 'N', 20, "100000000000000000000"}},
         {"C.DBF", "1"},
         "Invalid RI_WCONTROL value"},
        {"window height",
         {{"RI_WHEIGHT", 'N', 20, "-100000000000000000000"}},
         {"C.DBF", "1"},
         "Invalid RI_WHEIGHT value"},
        {"window width", {{"RI_WWIDTH", 'N', 20, "4294967296"}}, {"C.DBF", "1"}, "Invalid RI_WWIDTH value"},
        {"window top", {{"RI_WTOP", 'N', 20, "4294967297"}}, {"C.DBF", "1"}, "Invalid RI_WTOP/RI_WLEFT value"},
        {"window left", {{"RI_WLEFT", 'N', 20, "99999999999"}}, {"C.DBF", "1"}, "Invalid RI_WTOP/RI_WLEFT value"},
        {"record number", {}, {"C.DBF", "4294967297"}, "Invalid control file record number: 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(inst.Path("x.pdf"));
        WriteControlTable(inst.Path("C.DBF"), Record("", "x.pdf", c.more));
        EXPECT_EQ(RunProgram(inst.Dir(), c.args), 0);
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'J');
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, c.message);
        EXPECT_FALSE(fs::exists(inst.Path("x.pdf")));
    }
}

// A control table naming its report in both RI_REPORT and RI_REPPICK, or with a column of no
// bytes, is of a bad structure.
TEST(QvwrunReliability, ControlTablesOfABadStructureAreRefused) {
    Installation inst(5);
    const std::vector<Column> tables[] = {
        Record("", "x.pdf", {{"RI_REPPICK", 'C', 1, ""}}),
        {{"RI_MASTER", 'C', 0, ""},
         {"RI_REPORT", 'C', 40, "R"},
         {"RI_LIBRARY", 'C', 120, "TEST.RP5"},
         {"RI_OUTFILE", 'C', 120, "x.pdf"}},
    };
    for (const auto& columns : tables) {
        WriteControlTable(inst.Path("C.DBF"), columns);
        EXPECT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'J');
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Invalid control file structure");
        EXPECT_FALSE(fs::exists(inst.Path("x.pdf")));
    }
}

// A worksheet takes 8191 rows under its names: a report of more ends with a message saying the
// rows were cut and a status other than 'N'; the worksheet is written with the rows it holds.
TEST(QvwrunReliability, AWorksheetOfTooManyRowsSaysTheyWereCut) {
    Installation inst(8200, KeyList());
    WriteControlTable(inst.Path("C.DBF"), Record("W", "sheet"));
    ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
    const Result result = ResultOf(inst.Path("QVUNOUT.DBF"));
    EXPECT_NE(result.code, 'N');
    EXPECT_NE(result.message.find("8191 rows"), std::string::npos) << result.message;
    const std::string sheet = Read(inst.Path("sheet.WKS"));
    ASSERT_GT(sheet.size(), 16u);
    EXPECT_EQ(std::uint8_t(sheet[16]) | std::uint8_t(sheet[17]) << 8, 8191);  // the range's last row
}

// A killed PDF run leaves its work file; the next run into the folder, a CSV export, removes it
// and the second name of a replaced file left there, and leaves alone a work file another run is
// still writing and every file whose name is not a work file's.
TEST(QvwrunReliability, WorkFilesOfAKilledRunOfAnyKindAreRemovedByTheNextRun) {
    Installation inst(20000, KeyList());
    const fs::path busy = inst.Path(".qvwrun-work-Busy99"), secondName = inst.Path(".qvwrun-work-DeF456.old"),
                   theirs = inst.Path(".list.pdf.XyZ789");
    std::ofstream(busy) << "being written";
    // The second name of a file an export replaced, whose removal after that run did not happen.
    std::ofstream(secondName) << "what an export replaced";
    std::ofstream(theirs) << "someone's own file";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& p : {busy, theirs}) fs::last_write_time(p, old);
    // Another run's work file: it holds its lock while it writes.
    const int held = ::open(busy.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The PDF run is killed while it writes its work file.
    const auto workFiles = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(inst.Dir())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".qvwrun-work-", 0) == 0 && name.size() == 19 && e.path() != busy) found.push_back(e.path());
        }
        return found;
    };
    WriteControlTable(inst.Path("C.DBF"), Record("", "list.pdf"));
    const pid_t pdf = testsupport::StartProgram(testsupport::BuiltProgram("qvwrun"), inst.Dir(), {"C.DBF", "1"});
    std::vector<fs::path> left;
    for (int i = 0; i < 6000 && left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        left = workFiles();
    }
    ::kill(pdf, SIGKILL);
    EXPECT_EQ(testsupport::WaitForProgram(pdf), -1);
    ASSERT_EQ(left.size(), 1u) << "the PDF run wrote no work file";
    ASSERT_TRUE(fs::exists(left[0]));
    EXPECT_FALSE(fs::exists(inst.Path("list.pdf")));
    // The next run begins after the killed one last wrote.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    WriteControlTable(inst.Path("C.DBF"), Record("C", "keys"));
    ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N');
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_FALSE(fs::exists(secondName));
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_TRUE(fs::exists(theirs));
    ::close(held);
    for (const auto& e : fs::directory_iterator(inst.Dir()))
        EXPECT_TRUE(e.path() == busy || e.path() == theirs || e.path().filename().string()[0] != '.') << e.path();
}

// On a full disk the text result is still written, saying what failed; the export's partial
// file is gone. The disk is a small file system of the test's own, in a mount namespace of its
// own (it needs the rights to make one).
TEST(QvwrunReliability, AFullDiskLeavesTheTextResult) {
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here";
    Installation inst(20000, KeyList());
    std::ofstream(inst.Path("job.txt")) << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_PRINTER=A\nRI_OUTFILE=big.txt\n";
    std::uintmax_t used = 0;
    for (const auto& e : fs::directory_iterator(inst.Dir())) used += (e.file_size() + 4095) / 4096 * 4096;
    const testsupport::TempDir disk, out;
    const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
    const std::string script = "mount --make-rprivate / && mount -t tmpfs -o size=" + std::to_string(used + 32768) +
                               " tmpfs '" + disk.path().string() + "' && cp -a '" + inst.Dir().string() + "/.' '" +
                               disk.path().string() + "' && cd '" + disk.path().string() +
                               "' && QT_QPA_PLATFORM=offscreen '" + program + "' /Tjob.txt; cp qvwrun.out '" +
                               out.path().string() + "'; ls -a > '" + (out.path() / "files").string() + "'";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/unshare", "unshare", "-m", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string result = Read(out.path() / "qvwrun.out");
    EXPECT_NE(result.find("RO_ECODE=R\r\nRO_EMSG="), std::string::npos) << result;
    EXPECT_EQ(result.find("RO_EMSG=\r\n"), std::string::npos) << result;
    const std::string files = Read(out.path() / "files");
    EXPECT_EQ(files.find("big.txt"), std::string::npos) << files;
    EXPECT_EQ(files.find(".qvwrun-work-"), std::string::npos) << files;
}

// A sorted run on a disk too small for its sort ends with a message that names the table whose
// records were being sorted.
TEST(QvwrunReliability, ASortOutOfRoomNamesItsTable) {
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here";
    Installation inst(20000, GroupedReport());
    std::ofstream(inst.Path("job.txt")) << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_PRINTER=C\nRI_OUTFILE=big\n";
    std::uintmax_t used = 0;
    for (const auto& e : fs::directory_iterator(inst.Dir())) used += (e.file_size() + 4095) / 4096 * 4096;
    const testsupport::TempDir disk, out;
    const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
    const std::string script = "mount --make-rprivate / && mount -t tmpfs -o size=" + std::to_string(used + 8192) +
                               " tmpfs '" + disk.path().string() + "' && cp -a '" + inst.Dir().string() + "/.' '" +
                               disk.path().string() + "' && cd '" + disk.path().string() + "' && TMPDIR='" +
                               disk.path().string() + "' QT_QPA_PLATFORM=offscreen '" + program +
                               "' /Tjob.txt; cp qvwrun.out '" + out.path().string() + "'";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/unshare", "unshare", "-m", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    const std::string result = Read(out.path() / "qvwrun.out");
    EXPECT_NE(result.find("RO_ECODE=R\r\nRO_EMSG="), std::string::npos) << result;
    EXPECT_EQ(result.find("  database"), std::string::npos) << result;
}

// Whether a program holds the byte the table layer locks to write into the table open as `probe`.
static bool WriteLockHeld(int probe) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 999999999;
    lock.l_len = 1;
    return ::fcntl(probe, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// With writes by others switched off (/WN) the database program's table layer cannot append to
// the report's table while the run holds it open: its append waits until the run lets go.
TEST(QvwrunReliability, WritesSwitchedOffHoldAgainstTheDatabaseProgramsAppends) {
    Installation inst(20000, KeyList());
    WriteControlTable(inst.Path("C.DBF"), Record("", "list.pdf"));
    const fs::path table = inst.Path("ORDERS.DBF");
    const int probe = ::open(table.c_str(), O_RDWR);
    const auto held = [&] { return WriteLockHeld(probe); };
    const pid_t run = StartProgram(inst.Dir(), {"C.DBF", "1", "/WN"});
    int status = 0;
    bool ended = false;
    while (!held() && !(ended = ::waitpid(run, &status, WNOHANG) == run)) {
    }
    ASSERT_FALSE(ended) << "the run ended before it held the table";
    // The append starts while the run holds the table and returns only once it has let go.
    zephor::table::DbServer t(table.string());
    ASSERT_TRUE(t.Used()) << t.LastError().message;
    const bool heldBefore = held();
    EXPECT_TRUE(t.Append()) << t.LastError().message;
    const bool heldAfter = held();
    t.Close();
    ::close(probe);
    EXPECT_TRUE(heldBefore);
    EXPECT_FALSE(heldAfter) << "the append went through while the run held the table";
    if (!ended) ::waitpid(run, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N');
}

// A record edited while a run that allows no changes reads the table waits for the run (or, past
// a few seconds, is refused with a message): the run's report never shows the edit.
TEST(QvwrunReliability, WritesSwitchedOffHoldAgainstTheDatabaseProgramsEdits) {
    Installation inst(20000, KeyList());
    WriteControlTable(inst.Path("C.DBF"), Record("", "list.pdf"));
    const fs::path table = inst.Path("ORDERS.DBF");
    const int probe = ::open(table.c_str(), O_RDWR);
    const auto held = [&] { return WriteLockHeld(probe); };
    const pid_t run = StartProgram(inst.Dir(), {"C.DBF", "1", "/WN"});
    int status = 0;
    bool ended = false;
    while (!held() && !(ended = ::waitpid(run, &status, WNOHANG) == run)) {
    }
    ASSERT_FALSE(ended) << "the run ended before it held the table";
    zephor::table::DbServer t(table.string());
    ASSERT_TRUE(t.Used()) << t.LastError().message;
    ASSERT_TRUE(t.GoTo(19990));
    ASSERT_TRUE(t.FieldPut("OKEY", std::string("ZZZ")));
    const bool written = t.Commit();
    const bool heldAfter = held();
    const std::string message = t.LastError().message;
    t.Close();
    ::close(probe);
    if (written) EXPECT_FALSE(heldAfter) << "the edit went through while the run held the table";
    else EXPECT_NE(message.find("is being read by a report that allows no changes"), std::string::npos) << message;
    if (!ended) ::waitpid(run, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N');
    EXPECT_EQ(std::system(("pdftotext '" + inst.Path("list.pdf").string() + "' - | grep -q ZZZ").c_str()), 256)
        << "the edit shows in the report";
}

// A NUL byte in a value of the text control file never reaches the text result, whose reader
// would take it for the end of the line.
TEST(QvwrunReliability, NulBytesOfControlValuesStayOutOfTheTextResult) {
    Installation inst;
    std::ofstream(inst.Path("job.txt"), std::ios::binary)
        << std::string("RI_REPORT=R\nRI_LIBRARY=NO\0SUCH\nRI_OUTFILE=x.pdf\n", 48);
    ASSERT_EQ(RunProgram(inst.Dir(), {"/Tjob.txt"}), 0);
    const std::string result = Read(inst.Path("qvwrun.out"));
    EXPECT_NE(result.find("RO_EMSG="), std::string::npos) << result;
    EXPECT_EQ(result.find('\0'), std::string::npos) << result;
}

// A PDF file or an export that a run replaces keeps the mode its owner gave it.
TEST(QvwrunReliability, AReplacedOutputKeepsItsMode) {
    Installation inst(20, KeyList());
    for (const auto& [printer, file] : {std::pair<std::string, std::string>{"", "kept.pdf"}, {"C", "kept.CSV"}}) {
        SCOPED_TRACE(file);
        std::ofstream(inst.Path(file)) << "old";
        fs::permissions(inst.Path(file), fs::perms::owner_read | fs::perms::owner_write);
        WriteControlTable(inst.Path("C.DBF"), Record(printer, file == "kept.pdf" ? file : "kept"));
        ASSERT_EQ(RunProgram(inst.Dir(), {"C.DBF", "1"}), 0);
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N') << ResultOf(inst.Path("QVUNOUT.DBF")).message;
        EXPECT_NE(Read(inst.Path(file)), "old");
        EXPECT_EQ(fs::status(inst.Path(file)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

// The work folder of a sorted run that was killed is removed by the next run that works in the
// same place, also one killed the instant it made its folder (an empty folder, its lock file not
// yet in it); the folder of a run still at work stays, and so does a folder holding files that no
// run marked as its own.
TEST(QvwrunReliability, WorkFoldersOfAKilledRunAreRemovedByTheNextRun) {
    Installation inst(200, GroupedReport());
    const testsupport::TempDir temp;
    const auto folder = [&](const std::string& name) {
        fs::create_directories(temp / name);
        std::ofstream(temp / name / "DAV1.SRT") << std::string(4096, 'x');
        return ::open((temp / name / ".owner").c_str(), O_RDWR | O_CREAT, 0600);
    };
    ::close(folder("qvwrun-killed"));
    fs::create_directories(temp / "qvwrun-justmd");
    fs::create_directories(temp / "qvwrun-notrun");
    std::ofstream(temp / "qvwrun-notrun" / "keep.txt") << "a user's file";
    const int alive = folder("qvwrun-atwork");
    ASSERT_EQ(::flock(alive, LOCK_EX | LOCK_NB), 0);
    WriteControlTable(inst.Path("C.DBF"), Record("C", "sorted"));
    const pid_t run = testsupport::StartProgram(testsupport::BuiltProgram("qvwrun"), inst.Dir(), {"C.DBF", "1"},
                                                {{"TMPDIR", temp.path().string()}});
    ASSERT_EQ(testsupport::WaitForProgram(run), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N') << ResultOf(inst.Path("QVUNOUT.DBF")).message;
    EXPECT_FALSE(fs::exists(temp / "qvwrun-killed"));
    EXPECT_FALSE(fs::exists(temp / "qvwrun-justmd"));
    EXPECT_TRUE(fs::exists(temp / "qvwrun-atwork" / "DAV1.SRT"));
    EXPECT_TRUE(fs::exists(temp / "qvwrun-notrun" / "keep.txt"));
    ::close(alive);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(temp.path()))
        if (e.path().filename().string().rfind("qvwrun-", 0) == 0) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"qvwrun-atwork", "qvwrun-notrun"}))
        << "the run's own folder went with it";
}
