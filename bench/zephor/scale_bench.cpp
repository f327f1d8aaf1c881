// How the table layer's steps grow with the event table: open (table and both event orders),
// one event appended and committed, one key changed and committed, and the rebuild of both
// orders, at each table size given on the command line (default 10000 and 1000000). Beside
// them, a whole sqlite3 process inserting one row into a database of the same rows and
// creating the same two indexes, measured in the same run.
//
//   zephor_scale_bench [records ...]
//
// Each step is timed five times; the median is shown. The lines at the end compare the sizes
// (each step within 2x from the smallest to the largest size) and the append with sqlite3's.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"

// For each size, Measure writes the same random rows to a table and a CSV file, loads the CSV into
// sqlite3, and times the steps on both sides. The order matters: the index files must be built
// before the table can be opened with them, and the sqlite3 table must be loaded before it is
// indexed or inserted into. One random generator and one serial counter run through all of a
// size's steps, so new keys never repeat old ones. Any failed step ends the process, and main
// compares the medians once all sizes are done.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zephor::rt::Date;
using zephor::rt::Value;
using zephor::table::DbServer;

// An odd count, so the median is a time really measured, not a point between two.
constexpr int kRepeats = 5;
const char* const kSqlite = "/usr/bin/sqlite3";

// Takes its own copy to sort. It needs at least one value; of five, it returns the one at index 2.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Elapsed time on a clock that is never set back, so waiting for a child process or the disk
// counts too.
double Seconds(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The step really runs five times and its effects add up: a step that inserts leaves five more
// rows behind.
double MedianOf(const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) times.push_back(Seconds(step));
    return Median(times);
}

// Runs sqlite3 on `db` with `sql` as its one command; false when it fails.
bool Sqlite(const fs::path& db, const std::string& sql) {
    std::vector<std::string> args = {kSqlite, db.string(), sql};
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until the spawn. No shell is
    // involved, so the SQL needs no quoting for one.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, kSqlite, nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal counts as failure, just like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Event {
    std::string key;
    Date date;
    int code;
};

// The serial keeps keys unique whatever the random parts are. Serial 42 may give "US/42/7";
// serials of up to 13 digits fit the 20 characters of EV1010.
std::string EventKey(std::mt19937& rng, long serial) {
    static const char* states[] = {"US", "DE", "FR", "GB", "JP", "CA", "BR", "ZA"};
    return std::string(states[rng() % 8]) + "/" + std::to_string(serial) + "/" + std::to_string(rng() % 1000);
}

Event NextEvent(std::mt19937& rng, long serial) {
    return {EventKey(rng, serial), Date::FromYmd(1990 + rng() % 35, 1 + rng() % 12, 1 + rng() % 28),
            static_cast<int>(rng() % 99)};
}

// Medians in seconds; main turns the short ones into milliseconds when printing.
struct Results {
    double open = 0, append = 0, keyChange = 0, reindex = 0, sqliteInsert = 0, sqliteIndex = 0;
};

// Does not return, so code after a failed check can take the step as done.
void Fail(const std::string& what) {
    std::fprintf(stderr, "zephor_scale_bench: %s\n", what.c_str());
    std::exit(1);
}

Results Measure(const fs::path& dir, long records) {
    fs::create_directories(dir);
    const fs::path table = dir / "Event.dbf";
    const fs::path csv = dir / "events.csv";
    const fs::path db = dir / "events.sqlite";
    std::mt19937 rng(static_cast<unsigned>(records));
    {
        const std::vector<zephor::table::FieldDef> fields = {
            {"EV1010", 'C', 20, 0}, {"EV1020", 'D', 8, 0}, {"EV1030", 'N', 2, 0}};
        zephor::table::CreateTable(table, fields, true);
        DbServer t(table.string(), false);
        // Closed with the table at the end of this block, so the file is complete before sqlite3
        // imports it.
        std::ofstream rows(csv);
        for (long i = 0; i < records; ++i) {
            const Event e = NextEvent(rng, i);
            t.Append();
            t.FieldPut("EV1010", Value(e.key));
            t.FieldPut("EV1020", Value(e.date));
            t.FieldPut("EV1030", Value(static_cast<double>(e.code)));
            rows << e.key << ',' << zephor::rt::DToS(e.date) << ',' << e.code << '\n';
        }
        if (!t.Commit()) Fail("cannot write " + table.string());
    }
    Results r;
    // Opens the table anew each time, so opening and closing it are part of the measured rebuild.
    // DTOS writes the date as year, month, day, so sorting the second order's text sorts by date,
    // then by key.
    const auto buildOrders = [&] {
        DbServer t(table.string(), false);
        if (!t.CreateIndex((dir / "Event").string(), "EV1010") ||
            !t.CreateIndex((dir / "Event2").string(), "DTOS(EV1020)+EV1010"))
            Fail("cannot build the orders of " + table.string());
    };
    r.reindex = MedianOf(buildOrders);

    // The table is created first, since .import would otherwise take the first row for column
    // names.
    if (!Sqlite(db, "CREATE TABLE events(ev1010 TEXT, ev1020 TEXT, ev1030 INTEGER);") ||
        !Sqlite(db, ".import --csv " + csv.string() + " events"))
        Fail("sqlite3 cannot load the rows");
    r.sqliteIndex = MedianOf([&] {
        // Dropping the indexes makes the step repeatable; IF EXISTS covers the first round, when
        // there are none.
        Sqlite(db, "DROP INDEX IF EXISTS byKey; DROP INDEX IF EXISTS byDate;");
        if (!Sqlite(db, "CREATE INDEX byKey ON events(ev1010); CREATE INDEX byDate ON events(ev1020, ev1010);"))
            Fail("sqlite3 cannot create the indexes");
    });
    // Carries on after the loaded rows: with 10000 records, the sqlite3 inserts take 10000 to
    // 10004, the appends 10005 to 10009 and the key changes 10010 to 10014.
    long serial = records;
    r.sqliteInsert = MedianOf([&] {
        const Event e = NextEvent(rng, serial++);
        if (!Sqlite(db, "INSERT INTO events VALUES('" + e.key + "','" + zephor::rt::DToS(e.date) + "'," +
                            std::to_string(e.code) + ");"))
            Fail("sqlite3 cannot insert");
    });

    const auto open = [&](DbServer& t) {
        if (!t.Open(table.string()) || !t.SetIndex((dir / "Event.ntx").string()) ||
            !t.SetIndex((dir / "Event2.ntx").string()) || !t.GoTop())
            Fail("cannot open " + table.string());
    };
    // The server is local to the step, so each round starts from a closed table and its closing is
    // timed too.
    r.open = MedianOf([&] {
        DbServer t;
        open(t);
    });
    // Opened once outside the timing, with both orders attached, so the steps below pay for
    // updating both but not for opening.
    DbServer t;
    open(t);
    r.append = MedianOf([&] {
        const Event e = NextEvent(rng, serial++);
        if (!t.Append() || !t.FieldPut("EV1010", Value(e.key)) || !t.FieldPut("EV1020", Value(e.date)) ||
            !t.FieldPut("EV1030", Value(static_cast<double>(e.code))) || !t.Commit())
            Fail("cannot append: " + t.LastError().message);
    });
    r.keyChange = MedianOf([&] {
        // Records are numbered from 1, so this picks one of the rows first loaded, never an
        // appended one. EV1010 is part of both orders, so both change.
        if (!t.GoTo(1 + static_cast<long>(rng() % records)) || !t.FieldPut("EV1010", Value(EventKey(rng, serial++))) ||
            !t.Commit())
            Fail("cannot change a key: " + t.LastError().message);
    });
    // Closed by hand because t lives until the function returns, after its files are removed.
    t.Close();
    fs::remove_all(dir);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {10000, 1000000};
    // atol gives 0 for text that is no number, so such arguments are refused here as well.
    if (std::any_of(sizes.begin(), sizes.end(), [](long n) { return n < 1; })) Fail("table sizes are counts of records");
    zephor::rt::SetDeleted(true);
    const fs::path root = fs::temp_directory_path() / ("zephor-scale-bench-" + std::to_string(::getpid()));
    std::map<long, Results> all;
    std::printf("%10s %10s %10s %12s %10s %16s %14s\n", "events", "open ms", "append ms", "key ms", "reindex s",
                "sqlite3 insert ms", "sqlite3 index s");
    for (long n : sizes) {
        const Results r = Measure(root / std::to_string(n), n);
        // The map sorts by size, so its ends are the smallest and largest whatever the order of
        // the arguments.
        all[n] = r;
        std::printf("%10ld %10.2f %10.2f %12.2f %10.3f %16.2f %14.3f\n", n, r.open * 1e3, r.append * 1e3,
                    r.keyChange * 1e3, r.reindex, r.sqliteInsert * 1e3, r.sqliteIndex);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    const Results& small = all.begin()->second;
    const Results& large = all.rbegin()->second;
    // The verdict is only printed; a ratio over its limit leaves the exit code at 0.
    const auto line = [](const char* what, double ratio, double limit) {
        std::printf("%-44s %6.2fx  %s\n", what, ratio, ratio <= limit ? "within" : "NOT within");
    };
    // With a single size, smallest and largest are the same entry and each ratio would be 1.
    if (all.size() > 1) {
        line("open, largest size against smallest (2x)", large.open / small.open, 2);
        line("append, largest size against smallest (2x)", large.append / small.append, 2);
        line("key change, largest size against smallest (2x)", large.keyChange / small.keyChange, 2);
    }
    line("append against a sqlite3 insert, largest (2x)", large.append / large.sqliteInsert, 2);
    line("reindex against sqlite3 indexes, largest (1.5x)", large.reindex / large.sqliteIndex, 1.5);
    return 0;
}
