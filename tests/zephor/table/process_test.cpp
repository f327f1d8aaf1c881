// Opens across processes: the flock interlock and the fcntl record locks.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "ntx_pages.h"

using namespace tabletest;

namespace {

// A child process that opens the table (shared or exclusive), optionally takes the file lock,
// says "ready" and holds on until told to end.
class Holder {
public:
    Holder(const std::filesystem::path& table, bool shared, bool fileLock = false) {
        int up[2], down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            DbServer t(table.string(), shared);
            bool ok = t.Used() && (!fileLock || t.FLock());
            char c = ok ? 'R' : 'F';
            (void)!::write(up[1], &c, 1);
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild_ = down[1];
        char c = 0;
        EXPECT_EQ(::read(up[0], &c, 1), 1);
        ::close(up[0]);
        ready_ = c == 'R';
    }
    ~Holder() { Stop(); }
    bool ready() const { return ready_; }
    void Stop() {
        if (pid_ <= 0) return;
        char c = 'x';
        (void)!::write(toChild_, &c, 1);
        ::close(toChild_);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool ready_ = false;
};

}  // namespace

TEST(TableProcess, ExclusiveOpenFailsWhileAnotherProcessHoldsTheFile) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Prntfile.dbf", {{"line", Date{}, 0}});
    {
        Holder other(path, true);
        ASSERT_TRUE(other.ready());
        DbServer excl(path.string(), false);
        EXPECT_FALSE(excl.Used());
        EXPECT_EQ(excl.LastStatus(), Status::InUse);
        DbServer shared(path.string(), true);
        EXPECT_TRUE(shared.Used());  // sharing is fine
        shared.Close();
        other.Stop();
        DbServer again(path.string(), false);
        ASSERT_TRUE(again.Used());
        EXPECT_TRUE(again.Zap());
    }
    {
        Holder other(path, false);
        ASSERT_TRUE(other.ready());
        DbServer shared(path.string(), true);
        EXPECT_FALSE(shared.Used());
        EXPECT_EQ(shared.LastStatus(), Status::InUse);
    }
}

// Rebuilding an index rewrites it whole: while another process holds the table open (and may be
// writing it) a shared open may not do it.
TEST(TableProcess, ReindexAndIndexCreationNeedTheTableToThemselves) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Events.dbf", {{"b", Date{}, 2}, {"a", Date{}, 1}});
    const std::string index = (dir.path() / "Events.ntx").string();
    {
        DbServer alone(path.string(), true);
        ASSERT_TRUE(alone.CreateIndex(index, "EV1010"));  // alone: allowed on a shared open
    }
    // Opened after the other process (a child holds the descriptions open at the fork).
    Holder other(path, true);
    ASSERT_TRUE(other.ready());
    DbServer t(path.string(), true);
    ASSERT_TRUE(t.SetIndex(index));
    {
        EXPECT_FALSE(t.Reindex());
        EXPECT_EQ(t.LastStatus(), Status::InUse);
        EXPECT_EQ(t.LastError().message, "The file Events.dbf is in use");
        EXPECT_FALSE(t.CreateIndex(index, "EV1010"));
        EXPECT_EQ(t.LastStatus(), Status::InUse);
        // The table stays usable, shared, meanwhile.
        EXPECT_TRUE(t.GoTop());
        EXPECT_EQ(t.FieldGet("EV1010").AsString().substr(0, 1), "a");
    }
    other.Stop();
    EXPECT_TRUE(t.Reindex());
    DbServer excl(path.string(), false);
    EXPECT_EQ(excl.LastStatus(), Status::InUse) << "the shared open keeps its lock after the rebuild";
}

TEST(TableProcess, ForeignFlockHolderBlocksExclusiveOpen) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Prntfil2.dbf", {{"x", Date{}, 0}});
    // Another program (the report runtime has its own code) holding a shared flock.
    std::string cmd = "/usr/bin/python3 -c \"import fcntl,sys; f=open(sys.argv[1],'rb'); fcntl.flock(f, fcntl.LOCK_SH);"
                      " print('ready', flush=True); sys.stdin.read()\" " + path.string();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* out = nullptr;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[1]);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    (void)out;
    // Wait until the holder has its lock: poll with a non-blocking exclusive open.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        DbServer probe(path.string(), false);
        refused = !probe.Used() && probe.LastStatus() == Status::InUse;
        if (!refused) {
            probe.Close();
            ::usleep(20000);
        }
    }
    EXPECT_TRUE(refused);
    ::close(fds[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    DbServer after(path.string(), false);
    EXPECT_TRUE(after.Used());
}

TEST(TableProcess, FileLockAcrossProcesses) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Event.dbf", {{"a", Date{}, 0}, {"b", Date{}, 0}, {"c", Date{}, 0}});
    Holder other(path, true, true);
    ASSERT_TRUE(other.ready());
    DbServer t(path.string());
    EXPECT_FALSE(t.FLock());
    EXPECT_EQ(t.LastStatus(), Status::Locked);
    other.Stop();
    EXPECT_TRUE(t.FLock());
}

TEST(TableProcess, IndexChangesOfAnotherProcessAreSeen) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Event.dbf", {{"US/1", Date{}, 0}, {"DE/2", Date{}, 0}});
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    EXPECT_FALSE(t.Seek(Value("FR/3")));
    pid_t pid = ::fork();
    if (pid == 0) {
        DbServer c(path.string());
        bool ok = c.Used() && c.SetIndex((dir / "Event.ntx").string()) && c.Seek(Value("US/1")) &&
                  c.FieldPut("EV1010", std::string("AA/1")) && c.Append() && c.FieldPut("EV1010", std::string("FR/3")) &&
                  c.Commit();
        c.Close();
        ::_exit(ok ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(t.LastRec(), 3);
    EXPECT_TRUE(t.Seek(Value("FR/3")));
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"AA/1", "DE/2", "FR/3"}));
}

// An append the index cannot take (the disk full) is refused with the index's message and leaves
// the table as it was: no blank record outside the order, and the order in step.
TEST(TableProcess, AnAppendRefusedOnAFullDiskLeavesTheTableAsItWas) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Event.dbf", {{"US/1", Date{}, 0}, {"DE/2", Date{}, 0}, {"FR/3", Date{}, 0}});
    {
        DbServer t(path.string());
        ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    }
    const auto tableSize = std::filesystem::file_size(path);
    ASSERT_LT(tableSize + 256, std::filesystem::file_size(dir / "Event.ntx"));
    pid_t pid = ::fork();
    if (pid == 0) {
        // Files may grow past the table's next record, but an index file is larger than that.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{rlim_t(tableSize + 256), rlim_t(tableSize + 256)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        DbServer c(path.string());
        const bool refused = c.Used() && c.SetIndex((dir / "Event.ntx").string()) && !c.Append() &&
                             c.LastError().message.find("Cannot write index file") != std::string::npos;
        const bool closed = c.Close();
        ::_exit(refused && closed ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(std::filesystem::file_size(path), tableSize);
    DbServer t(path.string());
    ASSERT_TRUE(t.SetIndex((dir / "Event.ntx").string()));
    EXPECT_EQ(t.LastRec(), 3);
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"DE/2", "FR/3", "US/1"}));
    const std::string count =
        RunCommand("/usr/bin/python3 -c \"import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1]))))\" '" +
                   path.string() + "'");
    EXPECT_EQ(count, "3\n");
}

// Index files left out of step by a writer that was killed are rebuilt by the next open, even
// when it is the start of a program that never opens that table itself.
TEST(TableProcess, WorkAKilledWriterLeftIsRepairedAtTheStart) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Package.dbf", {{"US/1", Date{}, 0}, {"DE/2", Date{}, 0}});
    {
        DbServer t(path.string());
        ASSERT_TRUE(t.CreateIndex((dir / "Package").string(), "EV1010"));
    }
    const std::string stale = dir.read("Package.ntx");
    // A writer that appends and is killed once the index is listed as in flight: its note stays.
    pid_t pid = ::fork();
    if (pid == 0) {
        DbServer c(path.string());
        c.SetIndex((dir / "Package.ntx").string());
        c.Append();
        c.FieldPut("EV1010", std::string("AA/3"));
        c.Commit();
        ::kill(::getpid(), SIGKILL);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Put back the index as it stood before the writer's change reached it.
    std::ofstream(dir / "Package.ntx", std::ios::binary) << stale;
    std::ofstream(dir / ("Package.dbf." + std::to_string(pid) + ".intent"))
        << "INDEX " << (dir / "Package.ntx").string() << "\n";
    zephor::table::RepairUnfinishedWork(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / ("Package.dbf." + std::to_string(pid) + ".intent")));
    DbServer t(path.string());
    ASSERT_TRUE(t.SetIndex((dir / "Package.ntx").string()));
    EXPECT_EQ(Walk(t), (std::vector<std::string>{"AA/3", "DE/2", "US/1"}));
}

// The work files the table library makes beside a table, under names another user of the shared
// folder can foresee, never write through a link planted at those names, and a table replaced by
// its packed copy is never replaced by such a link.
TEST(TableProcess, WorkFilesNeverWriteThroughAPlantedLink) {
    TableSettings settings;
    testsupport::TempDir dir;
    const std::string pid = std::to_string(::getpid());
    struct Case {
        const char* planted;  // the name, with <pid> for this process's number
        std::function<bool(DbServer&)> work;
    };
    const std::vector<Case> cases = {
        {"Package.dbf.tmp<pid>", [](DbServer& t) { return t.Pack(); }},
        {"Package.ntx.tmp<pid>", [](DbServer& t) { return t.Reindex(); }},
        {"Package.dbf.<pid>.intent",
         [](DbServer& t) { return t.Append() && t.FieldPut("EV1010", std::string("AA/3")) && t.Commit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        testsupport::TempDir db;
        auto path = MakeTable(db, "Package.dbf", {{"US/1", Date{}, 0}, {"DE/2", Date{}, 0}});
        {
            DbServer t(path.string());
            ASSERT_TRUE(t.CreateIndex((db / "Package").string(), "EV1010"));
        }
        const std::filesystem::path victim = dir / "victim.txt";
        std::ofstream(victim) << "the other user's file";
        std::string name = c.planted;
        name.replace(name.find("<pid>"), 5, pid);
        std::filesystem::create_symlink(victim, db / name);

        DbServer t(path.string(), false);
        ASSERT_TRUE(t.SetIndex((db / "Package.ntx").string()));
        EXPECT_TRUE(c.work(t)) << t.LastError().message;
        t.Close();
        EXPECT_EQ(dir.read("victim.txt"), "the other user's file");
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_FALSE(std::filesystem::is_symlink(db / "Package.ntx"));
        DbServer again(path.string());
        ASSERT_TRUE(again.SetIndex((db / "Package.ntx").string()));
        EXPECT_GE(Walk(again).size(), 2u);
    }
}

// A report run that allows no changes holds the table's write lock (a preview left open): an edit
// waits a few seconds for it, then is refused with a message, and the record keeps its bytes.
TEST(TableProcess, AnEditWaitsForARunThatAllowsNoChangesOnlyAWhile) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Package.dbf", {{"US/1", Date{}, 0}, {"DE/2", Date{}, 0}});
    const std::string before = dir.read("Package.dbf");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t run = ::fork();
    if (run == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 999999999;
        lock.l_len = 1;
        const char c = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::sleep(30);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    DbServer t(path.string());
    ASSERT_TRUE(t.GoTo(2));
    ASSERT_TRUE(t.FieldPut("EV1010", std::string("XX/9")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.Commit());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(t.LastError().message.find("is being read by a report that allows no changes"), std::string::npos)
        << t.LastError().message;
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(dir.read("Package.dbf"), before);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
}

// A change whose Commit failed is refused whole, and stays refused: a move or a close afterwards
// drops it instead of writing it after the user was told it failed, while Commit asked again, or
// the field written anew, still writes it. Each editor is a process of its own; the table is read
// back afterwards by another process and by an outside reader.
TEST(TableProcess, AChangeWhoseCommitFailedIsNeverWrittenBehindTheUsersBack) {
    TableSettings settings;
    enum class Cause { FullDisk, RunAllowingNoChanges };
    struct Case {
        const char* name;
        Cause cause;
        // After the failed Commit, with room or the lock back: what the editor does.
        std::function<bool(DbServer&)> then;
        bool written;
    };
    const std::vector<Case> cases = {
        {"a move, then a close", Cause::FullDisk, [](DbServer& t) { return t.GoTop() && t.Skip() && t.Close(); },
         false},
        {"Commit once more", Cause::FullDisk, [](DbServer& t) { return t.Commit() && t.GoTop(); }, true},
        {"a move once the run has ended", Cause::RunAllowingNoChanges,
         [](DbServer& t) { return t.GoTop() && t.Close(); }, false},
        {"the field written anew, then a move", Cause::RunAllowingNoChanges,
         [](DbServer& t) { return t.FieldPut("EV1010", std::string("XX/9")) && t.GoTop(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        auto path = MakeTable(dir, "Event.dbf", {{"US/1", Date{}, 0}, {"DE/2", Date{}, 0}, {"FR/3", Date{}, 0}});
        {
            DbServer t(path.string());
            ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
        }
        const std::string before = dir.read("Event.dbf");
        const auto tableSize = std::filesystem::file_size(path);
        ASSERT_LT(tableSize + 256, std::filesystem::file_size(dir / "Event.ntx"));
        // A report run that allows no changes holds the table's write lock until told to end.
        int run = -1;
        if (c.cause == Cause::RunAllowingNoChanges) {
            run = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 999999999;
            lock.l_len = 1;
            ASSERT_EQ(::fcntl(run, F_OFD_SETLK, &lock), 0);
        }
        int failed[2], resume[2];
        ASSERT_EQ(::pipe(failed), 0);
        ASSERT_EQ(::pipe(resume), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (run >= 0) ::close(run);  // the lock stays the run's alone
            // The table may still be written, its index no longer (its pages lie past the limit).
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit full{rlim_t(tableSize + 256), RLIM_INFINITY}, room{RLIM_INFINITY, RLIM_INFINITY};
            if (c.cause == Cause::FullDisk) ::setrlimit(RLIMIT_FSIZE, &full);
            DbServer t(path.string());
            const bool refused = t.Used() && t.SetIndex((dir / "Event.ntx").string()) && t.GoTo(2) &&
                                 t.FieldPut("EV1010", std::string("XX/9")) && !t.Commit();
            char ch = refused ? 'y' : 'n';
            (void)!::write(failed[1], &ch, 1);
            (void)!::read(resume[0], &ch, 1);
            ::setrlimit(RLIMIT_FSIZE, &room);
            ::_exit(refused && c.then(t) ? 0 : 1);
        }
        char ch = 0;
        ASSERT_EQ(::read(failed[0], &ch, 1), 1);
        EXPECT_EQ(ch, 'y');
        // Nothing of the refused change is in the file meanwhile.
        EXPECT_EQ(dir.read("Event.dbf"), before);
        if (run >= 0) ::close(run);
        (void)!::write(resume[1], "x", 1);
        int st = 0;
        ::waitpid(pid, &st, 0);
        for (int fd : {failed[0], failed[1], resume[0], resume[1]}) ::close(fd);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

        const std::vector<std::string> keys = c.written ? std::vector<std::string>{"FR/3", "US/1", "XX/9"}
                                                        : std::vector<std::string>{"DE/2", "FR/3", "US/1"};
        DbServer t(path.string());
        ASSERT_TRUE(t.SetIndex((dir / "Event.ntx").string()));
        EXPECT_EQ(t.LastRec(), 3);
        EXPECT_EQ(Walk(t), keys);
        const std::string second = RunCommand(
            "/usr/bin/python3 -c \"import dbfread,sys; print(list(dbfread.DBF(sys.argv[1]))[1]['EV1010'])\" '" +
            path.string() + "'");
        EXPECT_EQ(second, c.written ? "XX/9\n" : "DE/2\n");
    }
}

// A key change whose index page must split when the disk has no room for the new page: no page
// is written that points to the page that could not be, so the file keeps a whole tree, and the
// change is refused whole. The editor is a process of its own; the index is read afterwards from
// the file.
TEST(TableProcess, AnIndexThatCannotGrowKeepsAWholeTree) {
    TableSettings settings;
    testsupport::TempDir dir;
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i) rows.push_back({"K" + std::to_string(1000 + i), Date{}, 0});
    auto path = MakeTable(dir, "Event.dbf", rows);
    {
        DbServer t(path.string());
        ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    }
    const auto ntxSize = std::filesystem::file_size(dir / "Event.ntx");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Index pages may be written again, but none added; the records changed lie below the limit too.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{rlim_t(ntxSize), rlim_t(ntxSize)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        DbServer t(path.string());
        bool refused = t.Used() && t.SetIndex((dir / "Event.ntx").string());
        // Keys moved, one after another, to the middle of the order, which fills a page there.
        for (int i = 0; refused && i < 40; ++i)
            refused = t.GoTo(1 + i) && t.FieldPut("EV1010", std::string("K1200-") + std::to_string(i)) && t.Commit();
        ::_exit(refused ? 1 : t.LastError().message.find("Cannot write index file") != std::string::npos ? 0 : 2);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0) << "no key change was refused";
    EXPECT_EQ(ChildrenOutsideTheFile(dir / "Event.ntx"), std::vector<std::string>{});
    DbServer t(path.string());
    ASSERT_TRUE(t.SetIndex((dir / "Event.ntx").string()));
    const std::vector<std::string> keys = Walk(t);
    EXPECT_EQ(t.LastStatus(), Status::Ok) << t.LastError().message;
    EXPECT_EQ(keys.size(), 400u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}
