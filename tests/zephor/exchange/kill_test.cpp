// An acceptance ended by kill -9 at any point leaves the live tables either as they were or with
// the whole event, once the next start has undone what was cut off; every table then opens in an
// outside reader and agrees with its indexes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <variant>

#include "tests/support/program_process.h"
#include "tests/support/zephor_installation.h"
#include "tests/support/tempdir.h"
#include "tests/zephor/table/kill_harness.h"
#include "tests/zephor/table/ntx_pages.h"
#include "zephor/exchange/acceptance.h"
#include "zephor/exchange/exchange_file.h"
#include "zephor/exchange/staging.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/tables/data_server.h"

using namespace zephor;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "SWE/KILL-1          ";
constexpr const char* kLive[] = {"EVENTS", "PACKAGE", "MEMOTEXT"};

// An exchange file of an event with 99 packages and 99 texts.
std::string BigEventFile() {
    auto source = [](std::map<std::string, std::string> text, std::map<std::string, double> numbers) {
        auto t = std::make_shared<std::map<std::string, std::string>>(std::move(text));
        auto n = std::make_shared<std::map<std::string, double>>(std::move(numbers));
        exchange::FieldSource s;
        s.text = [t](std::string_view f) { auto it = t->find(std::string(f)); return it == t->end() ? std::string() : it->second; };
        s.number = [n](std::string_view f) { auto it = n->find(std::string(f)); return it == n->end() ? 0.0 : it->second; };
        s.date = [](std::string_view f) { return f == "EV1020" ? rt::Date::FromYmd(2026, 1, 2) : rt::Date{}; };
        return s;
    };
    std::string file = "EVENT\r\n" + exchange::ComposeLine(exchange::EventColumns(), source({{"EV1010", kKey}, {"EV1015", "SWE"}}, {{"EV1150", 99}})) +
                       "\r\nPACKAGE\r\n";
    for (int p = 1; p <= 99; ++p)
        file += exchange::ComposeLine(exchange::PackageColumns(), source({{"EV1010", kKey}, {"OP_MEMO", exchange::MemoKey(kKey, p)}}, {{"EV1710", p % 50}})) + "\r\n";
    file += "MEMO\r\n";
    for (int m = 1; m <= 99; ++m)
        file += exchange::ComposeLine(exchange::MemoColumns(), source({{"OP_MEMO", exchange::MemoKey(kKey, m)}, {"MEMO1", "text " + std::to_string(m)}}, {})) + "\r\n";
    return file;
}

// The visible records of a table, each as its stored bytes.
std::multiset<std::string> Visible(const char* cls) {
    std::multiset<std::string> out;
    tables::DataServer t(cls);
    t.SetOrder(0);
    for (t.GoTop(); !t.Eof(); t.Skip(1)) {
        std::string r;
        for (int f = 1; f <= t.FCount(); ++f) r += t.FieldGetRaw(f) + "|";
        out.insert(r);
    }
    return out;
}

// Stages the big event for acceptance; `before`: the rows each live table shows until then.
void StageBigEvent(std::map<std::string, std::multiset<std::string>>& before) {
    auto read = exchange::ReadExchangeFile(BigEventFile());
    ASSERT_TRUE(std::holds_alternative<exchange::ExchangeContent>(read)) << std::get<exchange::ReadError>(read).Text();
    ASSERT_FALSE(exchange::StageExchangeContent(std::get<exchange::ExchangeContent>(read)).failure);
    for (const char* t : kLive) before[t] = Visible(t);
}

// Every record, deleted ones included, stands in each order exactly once and in key order.
void ExpectIndexesMatch(const char* cls) {
    rt::SetDeleted(false);
    tables::DataServer t(cls);
    ASSERT_TRUE(t.Used()) << cls;
    ASSERT_GT(t.OrderCount(), 0) << cls;
    for (int order = 1; order <= t.OrderCount(); ++order) {
        t.SetOrder(order);
        std::set<long> seen;
        std::string last;
        for (t.GoTop(); !t.Eof(); t.Skip(1)) {
            const std::string key = killharness::StoredKey(t);
            EXPECT_LE(last, key) << cls << " order " << order << " record " << t.RecNo();
            EXPECT_TRUE(seen.insert(t.RecNo()).second) << cls << " record " << t.RecNo() << " twice";
            last = key;
        }
        EXPECT_EQ(static_cast<long>(seen.size()), t.LastRec()) << cls << " order " << order;
    }
    rt::SetDeleted(true);
}

class Driver {
public:
    Driver(const fs::path& db, const fs::path& start) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            const std::string exe = (fs::path(ZEPHOR_BINARY_DIR) / "tests/zephor/exchange/accept_driver").string();
            ::execl(exe.c_str(), exe.c_str(), db.c_str(), start.c_str(), kKey.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Driver() { ::close(out_); }
    // Waits for "go".
    bool Started() {
        char buf[3] = {};
        return ::read(out_, buf, 3) == 3 && std::string(buf, 2) == "go";
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    void Signal(int signal) { ::kill(pid_, signal); }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace

// The program started while another process's acceptance is at work (held still half-way through)
// leaves that acceptance alone: once it goes on, the event is saved whole.
TEST(AcceptanceRacingAStart, TheStartLeavesAnAcceptanceAtWorkAlone) {
    testsupport::TempDir dir;
    const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir.path() / "zephor", true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path start = installation.start, db = installation.db, pristine = dir.path() / "pristine",
                   config = dir.path() / "config";
    const testsupport::InstallationInUse inUse(installation);
    std::map<std::string, std::multiset<std::string>> before;
    ASSERT_NO_FATAL_FAILURE(StageBigEvent(before));
    fs::copy(db, pristine);
    fs::create_directories(config);

    int held = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const auto& e : fs::directory_iterator(pristine))
            fs::copy_file(e.path(), db / e.path().filename(), fs::copy_options::overwrite_existing);
        Driver d(db, start);
        ASSERT_TRUE(d.Started());
        // Held still as soon as its journal is written (a journal still empty names nothing yet).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool standing = false;
        for (std::error_code ec; !standing && std::chrono::steady_clock::now() < until;)
            standing = fs::file_size(db / exchange::kAcceptJournal, ec) > 0 && !ec;
        if (standing) {
            d.Signal(SIGSTOP);
            ++held;
            const pid_t zephor = testsupport::StartProgram(testsupport::BuiltProgram("zephor"), start, {},
                                                           {{"XDG_CONFIG_HOME", config.string()}});
            EXPECT_TRUE(testsupport::WaitUntilIdle(zephor));
            ::kill(zephor, SIGKILL);
            testsupport::WaitForProgram(zephor);
            EXPECT_TRUE(fs::exists(db / exchange::kAcceptJournal))
                << "the start took the journal of an acceptance at work";
            d.Signal(SIGCONT);
        }
        const int status = d.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(fs::exists(db / exchange::kAcceptJournal));
        EXPECT_EQ(Visible("PACKAGE").size(), before["PACKAGE"].size() + 99);
        EXPECT_EQ(Visible("MEMOTEXT").size(), before["MEMOTEXT"].size() + 99);
        EXPECT_EQ(Visible("EVENTS").size(), before["EVENTS"].size() + 1);
    }
    EXPECT_GE(held, 10);
}

// Links another user put at the names of the journal and of its old work file beside the tables
// are never written through: the acceptance goes on and the files they lead to keep their bytes.
TEST(AcceptanceJournal, NoLinkPlantedAtItsNameIsWrittenThrough) {
    testsupport::TempDir dir;
    const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir.path() / "zephor", true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const testsupport::InstallationInUse inUse(installation);
    std::map<std::string, std::multiset<std::string>> before;
    ASSERT_NO_FATAL_FAILURE(StageBigEvent(before));
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "the other user's file";
    for (const char* name : {"ACCEPT.JNL", "ACCEPT.JNL.part"}) fs::create_symlink(victim, installation.db / name);
    Driver d(installation.db, installation.start);
    ASSERT_TRUE(d.Started());
    const int status = d.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::ReadFile(victim), "the other user's file");
    EXPECT_EQ(Visible("PACKAGE").size(), before["PACKAGE"].size() + 99);
    EXPECT_FALSE(fs::exists(installation.db / exchange::kAcceptJournal));
}

TEST(AcceptanceKilled, LeavesTheTablesAsBeforeOrWithTheWholeEvent) {
    testsupport::TempDir dir;
    const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir.path() / "zephor", true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path start = installation.start, db = installation.db, pristine = dir.path() / "pristine";
    const testsupport::InstallationInUse inUse(installation);

    std::map<std::string, std::multiset<std::string>> before;
    ASSERT_NO_FATAL_FAILURE(StageBigEvent(before));
    fs::copy(db, pristine);
    auto restore = [&] {
        for (const auto& e : fs::directory_iterator(pristine)) fs::copy_file(e.path(), db / e.path().filename(), fs::copy_options::overwrite_existing);
        fs::remove(db / exchange::kAcceptJournal);
    };

    // A run to its end: the time it takes, and the tables with the whole event.
    const auto t0 = std::chrono::steady_clock::now();
    {
        Driver d(db, start);
        ASSERT_TRUE(d.Started());
        const int status = d.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    std::map<std::string, std::multiset<std::string>> after;
    for (const char* t : kLive) after[t] = Visible(t);
    ASSERT_EQ(after["PACKAGE"].size(), before["PACKAGE"].size() + 99);
    ASSERT_EQ(after["MEMOTEXT"].size(), before["MEMOTEXT"].size() + 99);

    std::mt19937 random(20261217);
    int cut = 0, done = 0, midway = 0;  // midway: killed while the journal stood
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        restore();
        {
            Driver d(db, start);
            ASSERT_TRUE(d.Started());
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole)(random)));
            d.Kill();
            d.Wait();
        }
        midway += fs::exists(db / exchange::kAcceptJournal) ? 1 : 0;
        std::string why;
        ASSERT_TRUE(exchange::RecoverUnfinishedAcceptance(&why)) << why;
        EXPECT_FALSE(fs::exists(db / exchange::kAcceptJournal));
        std::map<std::string, std::multiset<std::string>> now;
        for (const char* t : kLive) now[t] = Visible(t);
        if (now == before) ++cut;
        else if (now == after) ++done;
        else ADD_FAILURE() << "a part of the event: " << now["EVENTS"].size() << " events, " << now["PACKAGE"].size() << " packages, "
                           << now["MEMOTEXT"].size() << " texts";
        for (const char* t : kLive) ExpectIndexesMatch(t);
        // An outside reader opens every table and sees the same number of live records.
        for (const auto& [file, cls] : std::map<std::string, std::string>{{"Event.dbf", "EVENTS"}, {"Package.dbf", "PACKAGE"}, {"Memo.dbf", "MEMOTEXT"}}) {
            const std::string count = killharness::Run(
                "/usr/bin/python3 -c \"import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1], "
                "char_decode_errors='replace'))))\" '" +
                (db / file).string() + "' 2>&1");
            EXPECT_EQ(count, std::to_string(now[cls].size()) + "\n") << file;
        }
    }
    RecordProperty("cut", cut);
    RecordProperty("done", done);
    RecordProperty("midway", midway);
    EXPECT_EQ(cut + done, 30);
}

// An acceptance that fails because the disk is full, wherever it fills up, leaves the tables as
// they were and in step with their indexes. The database lies on a small file system of the
// test's own, in a mount namespace of its own (it needs the rights to make one), with room for
// a little more each time. The tables are as they were as soon as the acceptance has failed, not
// only once the next start has undone it.
TEST(AcceptanceOnAFullDisk, LeavesTheTablesAsTheyWereAndInStep) {
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here";
    testsupport::TempDir dir;
    const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir.path() / "zephor", true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path start = installation.start, db = installation.db, pristine = dir.path() / "pristine",
                   after = dir.path() / "after";
    const testsupport::InstallationInUse inUse(installation);
    std::map<std::string, std::multiset<std::string>> before;
    ASSERT_NO_FATAL_FAILURE(StageBigEvent(before));
    fs::copy(db, pristine);
    std::uintmax_t used = 0;
    for (const auto& e : fs::directory_iterator(db)) used += (e.file_size() + 4095) / 4096 * 4096;
    const std::string driver = (fs::path(ZEPHOR_BINARY_DIR) / "tests/zephor/exchange/accept_driver").string();
    int failed = 0;
    int midway = 0;  // failed once records were appended
    // The acceptance sets room for undoing aside before it starts; past that, the disk fills up
    // part-way through the appends.
    for (std::uintmax_t room = 0; room <= 192 * 1024; room += room < 64 * 1024 ? 16384 : 4096) {
        SCOPED_TRACE("room for " + std::to_string(room) + " more bytes");
        fs::remove_all(after);
        fs::create_directories(after);
        // The database directory becomes the small disk, the acceptance runs on it, and what it
        // left is copied out.
        const std::string script = "mount --make-rprivate / && mount -t tmpfs -o size=" + std::to_string(used + room) +
                                   " tmpfs '" + db.string() + "' && cp -a '" + pristine.string() + "/.' '" +
                                   db.string() + "' && '" + driver + "' '" + db.string() + "' '" + start.string() +
                                   "' '" + kKey + "' > /dev/null; echo $? > '" + (after / "status").string() +
                                   "'; cp -a '" + db.string() + "/.' '" + after.string() + "'";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/usr/bin/unshare", "unshare", "-m", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::waitpid(pid, nullptr, 0);
        std::ifstream statusFile(after / "status");
        int status = -1;
        statusFile >> status;
        fs::remove(after / "status");
        ASSERT_TRUE(status == 0 || status == 1) << status;
        if (status == 0) continue;  // there was room enough
        ++failed;
        if (fs::file_size(after / "Package.dbf") > fs::file_size(pristine / "Package.dbf")) ++midway;
        for (const auto& e : fs::directory_iterator(db)) fs::remove(e.path());
        fs::copy(after, db);
        // No page of an index points past what the full disk let it write.
        for (const auto& e : fs::directory_iterator(db))
            if (e.path().extension() == ".ntx" || e.path().extension() == ".NTX")
                EXPECT_EQ(tabletest::ChildrenOutsideTheFile(e.path()), std::vector<std::string>{})
                    << e.path().filename();
        // As the program that failed left them, before any start.
        for (const char* t : kLive) EXPECT_EQ(Visible(t).size(), before[t].size()) << t << " right after the failure";
        // As the next start finds them.
        std::string why;
        ASSERT_TRUE(exchange::RecoverUnfinishedAcceptance(&why)) << why;
        for (const char* t : kLive) {
            EXPECT_EQ(Visible(t), before[t]) << t;
            ExpectIndexesMatch(t);
        }
    }
    EXPECT_GT(failed, 2);
    EXPECT_GT(midway, 2);
}
