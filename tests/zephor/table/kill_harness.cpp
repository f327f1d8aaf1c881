/*
 * Trials in which a forked child changes a DBF table with two NTX indexes and is killed after a
 * random delay, while the parent waits and then judges the files left behind. Append trials keep
 * one table through all their runs, so each run starts from what the last kill left; pack trials
 * start each run from a copy of one prepared table. Both use the same check, which works out from
 * the records what live rows and index entries to expect and compares that with cursor walks and
 * with Python and Perl output. Problems are collected as text and do not stop the runs.
 */
#include "kill_harness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"

namespace killharness {

namespace fs = std::filesystem;
using zephor::rt::Value;
using zephor::table::DbServer;

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    // If popen fails, p is null, the loop is skipped and the result is an empty string. The
    // command's exit status is dropped, so callers judge by the text alone.
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
}

// Splits the selected order's expression at "+" and joins the raw field contents, so the result
// depends on both the current order and the current record.
std::string StoredKey(const DbServer& table) {
    const std::string expr = table.IndexKey();
    std::string key;
    for (std::size_t begin = 0; begin <= expr.size();) {
        std::size_t end = expr.find('+', begin);
        if (end == std::string::npos) end = expr.size();
        std::string part = zephor::rt::Upper(zephor::rt::AllTrim(expr.substr(begin, end - begin)));
        const bool upper = part.rfind("UPPER(", 0) == 0;
        // Strips the function name and both parentheses: for "UPPER(NAME)" the bracket is at 5, so
        // 11 - 5 - 2 = 4 characters from position 6 give "NAME". DTOS needs no conversion
        // afterwards, since a DBF date field already holds YYYYMMDD text.
        if (upper || part.rfind("DTOS(", 0) == 0)
            part = part.substr(part.find('(') + 1, part.size() - part.find('(') - 2);
        const std::string stored = table.FieldGetRaw(table.FieldPos(part));
        key += upper ? zephor::rt::Upper(stored) : stored;
        begin = end + 1;
    }
    return key;
}

namespace {

const char* const kTable = "KILLS.DBF";
const char* const kIndexes[] = {"KILLKEY.NTX", "KILLNAME.NTX"};
const char* const kKeys[] = {"KEY", "UPPER(NAME)+KEY"};

// Zero padding makes text order equal number order: 21 gives "K0000021", which fits the
// ten-character KEY field.
std::string Key(long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "K%07ld", i);
    return buf;
}
// Names repeat every 97 records (5 and 102 both give "name 5"), so the second index must fall back
// on KEY to order them.
std::string Name(long i) { return "name " + std::to_string(i % 97); }

// Attaches the indexes in array order, which makes KILLKEY order 1 and KILLNAME order 2; Check
// relies on this numbering.
bool Open(DbServer& t, const fs::path& dir, bool shared) {
    if (!t.Open((dir / kTable).string(), shared)) return false;
    for (const char* idx : kIndexes)
        if (!t.SetIndex((dir / idx).string())) return false;
    return true;
}

void Create(const fs::path& dir, long records, int deleteEvery) {
    zephor::table::CreateTable(dir / kTable, std::vector<zephor::table::FieldDef>{{"KEY", 'C', 10, 0}, {"NUM", 'N', 8, 0}, {"NAME", 'C', 24, 0}}, true);
    DbServer t((dir / kTable).string(), false);
    // The indexes are made while the table is still empty, so the appends below have to fill them.
    for (int i = 0; i < 2; ++i) t.CreateIndex((dir / kIndexes[i]).string(), kKeys[i]);
    for (long i = 1; i <= records; ++i) {
        t.Append();
        t.FieldPut("KEY", Value(Key(i)));
        t.FieldPut("NUM", Value(i));
        t.FieldPut("NAME", Value(Name(i)));
        // Zero turns deletion off; 3 with 3000 records marks 1000 and leaves 2000 live.
        if (deleteEvery > 0 && i % deleteEvery == 0) t.Delete();
    }
    t.Commit();
}

// What an outside reader finds: dbfread's live records (KEY and NUM), Perl's index entries.
std::vector<std::string> DbfreadLive(const fs::path& dir) {
    // Error output is merged in, so a failing reader yields lines that do not match the expected
    // ones. The printed form, such as 'K0000005' 5, is the one Check builds.
    const std::string out = Run("/usr/bin/python3 -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1]): print(repr(r['KEY']), r['NUM'])\" '" +
                                (dir / kTable).string() + "' 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// A multiset ignores the order of the entries but keeps repeats, so an entry stored twice still
// shows up as a difference.
std::multiset<std::string> PerlEntries(const fs::path& ntx) {
    const std::string out = Run("perl -MXBase::Index -e 'my $i = XBase::Index->new($ARGV[0], type => \"char\") or die XBase::Index->errstr; $i->prepare_select; "
                                "while (my ($k, $r) = $i->fetch) { print \"$k\\t$r\\n\" }' '" + ntx.string() + "' 2>&1");
    std::multiset<std::string> entries;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) entries.insert(l);
    return entries;
}

// Checks the table as the next open finds it; appends a line per problem. Gives the live keys.
std::multiset<std::string> Check(const fs::path& dir, const std::string& run, std::vector<std::string>& problems) {
    auto problem = [&](const std::string& what) { problems.push_back(run + ": " + what); };
    std::multiset<std::string> live;
    std::vector<std::string> expectedDbfread;
    std::map<int, std::multiset<std::string>> entries;  // order -> "key\trecno"
    {
        const bool deleted = zephor::rt::GetDeleted();
        // Deleted records must be visible here because the indexes hold entries for them too. The
        // setting is process-wide, so both ways out of this block put it back.
        zephor::rt::SetDeleted(false);
        DbServer t;
        if (!Open(t, dir, true)) {
            problem("the table does not open: " + t.LastError().message);
            zephor::rt::SetDeleted(deleted);
            return live;
        }
        // Order 0 walks by record number, independent of the indexes under test. The inner loop
        // selects each order only to build its key, and order 0 must be selected again before the
        // next Skip.
        t.SetOrder(0);
        for (t.GoTop(); !t.Eof(); t.Skip(1)) {
            for (int order = 1; order <= 2; ++order) {
                t.SetOrder(order);
                entries[order].insert(StoredKey(t) + "\t" + std::to_string(t.RecNo()));
            }
            t.SetOrder(0);
            // A deleted record has already counted towards the index entries, but it is left out
            // of the live keys and the rows expected from dbfread.
            if (t.Deleted()) continue;
            const std::string key = zephor::rt::Trim(t.GetString("KEY"));
            const long num = static_cast<long>(t.GetNumber("NUM"));
            // NUM lets a record prove itself: 21 must go with "K0000021" and "name 21". A blank
            // record reads as 0 and fails, as its empty key is not "K0000000". NAME is compared
            // only over the expected length because the field is padded.
            if (key != Key(num) || t.GetString("NAME").substr(0, Name(num).size()) != Name(num))
                problem("record " + std::to_string(t.RecNo()) + " is blank or half written: '" + key + "' " + std::to_string(num));
            live.insert(key);
            expectedDbfread.push_back("'" + key + "' " + std::to_string(num));
        }
        // Each order holds every record once, in key order.
        for (int order = 1; order <= 2; ++order) {
            t.SetOrder(order);
            std::set<long> seen;
            std::string last;
            for (t.GoTop(); !t.Eof(); t.Skip(1)) {
                // Only a smaller key is an error; equal neighbours pass.
                if (StoredKey(t) < last)
                    problem(std::string(kIndexes[order - 1]) + " out of order at record " + std::to_string(t.RecNo()));
                if (!seen.insert(t.RecNo()).second) problem(std::string(kIndexes[order - 1]) + " holds record " + std::to_string(t.RecNo()) + " twice");
                last = StoredKey(t);
            }
            // With repeats reported above, a count equal to LastRec shows that no record is
            // missing from the order. LastRec includes deleted records.
            if (static_cast<long>(seen.size()) != t.LastRec())
                problem(std::string(kIndexes[order - 1]) + " holds " + std::to_string(seen.size()) + " of " + std::to_string(t.LastRec()) + " records");
        }
        zephor::rt::SetDeleted(deleted);
    }
    // Compared as sequences, so the rows must also come in record order.
    if (DbfreadLive(dir) != expectedDbfread) problem("python3-dbfread reads other live records than the layer");
    for (int order = 1; order <= 2; ++order)
        if (PerlEntries(dir / kIndexes[order - 1]) != entries[order]) problem(std::string("Perl's XBase reads other entries in ") + kIndexes[order - 1]);
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != kTable && name != kIndexes[0] && name != kIndexes[1]) problem("left behind: " + name);
    }
    return live;
}

pid_t Fork(const std::function<void()>& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child must never return into the test program; _exit ends it without running exit
        // handlers or flushing stdio buffers copied from the parent.
        child();
        ::_exit(0);
    }
    return pid;
}

void KillAfter(pid_t pid, long microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    ::kill(pid, SIGKILL);
    // Waiting reaps the child and ensures it is gone before the files are checked. A child that
    // finished early remains a zombie until here, so its pid cannot have been reused when the
    // signal is sent.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

Outcome AppendKills(const fs::path& dir, int runs, unsigned seed) {
    Outcome o;
    fs::create_directories(dir);
    Create(dir, 20, 0);
    std::mt19937 random(seed);
    for (int run = 0; run < runs; ++run) {
        const pid_t pid = Fork([&] {
            DbServer t;
            if (!Open(t, dir, true)) return;
            // Endless on purpose: once the table is open, only the kill ends this loop. Numbering
            // continues from the records found, so the first run starts at 21 after the 20
            // created.
            for (long i = t.LastRec() + 1;; ++i) {
                t.Append();
                t.FieldPut("KEY", Value(Key(i)));
                t.FieldPut("NUM", Value(i));
                t.FieldPut("NAME", Value(Name(i)));
                t.Commit();
            }
        });
        // The delay, up to 40 ms, also covers opening the files, so some kills may land before the
        // first append.
        KillAfter(pid, std::uniform_int_distribution<long>(0, 40000)(random));
        Check(dir, "append run " + std::to_string(run), o.problems);
        ++o.runs;
    }
    return o;
}

Outcome PackKills(const fs::path& dir, int runs, unsigned seed) {
    Outcome o;
    const fs::path pristine = dir / "pristine", work = dir / "work";
    fs::create_directories(pristine);
    Create(pristine, 3000, 3);
    std::multiset<std::string> live;
    {
        std::vector<std::string> ignored;
        // Only the live keys are kept, as the reference that every killed pack is compared with.
        live = Check(pristine, "before", ignored);
    }
    auto restore = [&] {
        // Removing the whole directory also clears any temporary files from the previous run, so a
        // leftover is reported against the run that caused it.
        fs::remove_all(work);
        fs::copy(pristine, work);
    };
    auto pack = [&] {
        DbServer t;
        // Packing needs the table opened exclusively, hence false for shared.
        if (Open(t, work, false)) t.Pack();
    };
    // The time a whole pack takes, from a child of its own.
    restore();
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(Fork(pack), &status, 0);
    // Includes forking and opening as well as packing, so delays drawn from 0 to this value spread
    // over the child's whole life.
    const long whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 random(seed);
    for (int run = 0; run < runs; ++run) {
        restore();
        KillAfter(Fork(pack), std::uniform_int_distribution<long>(0, whole)(random));
        const std::string name = "pack run " + std::to_string(run);
        // Pack removes only records marked deleted, so the live keys must be the same whether the
        // kill came before, during or after it.
        if (Check(work, name, o.problems) != live) o.problems.push_back(name + ": the live records changed");
        ++o.runs;
    }
    return o;
}

}  // namespace killharness
