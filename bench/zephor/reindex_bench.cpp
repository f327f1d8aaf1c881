// The shell's RunReindex over an installation with 100,000 events, 20,000 packages and 40,000
// memos: every index of the six tables rebuilt and the tables packed, with the progress bar
// running, headless. The installation is made once in a temporary directory; the first run's
// deleted records are packed away, so every later run rebuilds the same tables.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/zephor/qt_benchmarks.h"
#include "tools/setup/installer.h"
#include "tests/support/child_windows.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/reindex_window.h"
#include "zephor/shell/shell_window.h"
#include "zephor/shell/startup.h"
#include "zephor/tables/data_server.h"

namespace {

namespace fs = std::filesystem;
using zephor::rt::Date;
using zephor::rt::Value;
using zephor::table::DbServer;

// Each benchmark call drives one static Installation: its constructor installs, fills the tables
// and opens the shell, and the benchmark then opens the reindex window and clicks its OK button
// once per iteration. The installation's constructor cannot return a failure, so it leaves a
// message in error, which must be checked before shell is used. After the timed loop the event
// table is walked through an index, so that a fast but incomplete rebuild does not pass as a
// result.
constexpr int kEvents = 100000;
constexpr int kPackages = 20000;
constexpr int kDeletedEvents = 1000;

// The key is padded, or cut, to 20 characters and the number right-aligned in two more.
// "DEU/B100000" with 1 gives its 11 characters, nine spaces, then " 1": 22 in all.
std::string memoKey(std::string key, int n) {
    key.resize(20, ' ');
    return key + (n < 10 ? " " + std::to_string(n) : std::to_string(n));
}

struct Installation {
    fs::path dir;
    std::string error;
    testsupport::ScriptedPrompts prompts;
    std::unique_ptr<zephor::gui::ScopedPrompts> installed;
    std::unique_ptr<zephor::shell::Zph2ShellWindow> shell;

    Installation() {
        dir = fs::temp_directory_path() / ("zephor-reindex-bench-" + std::to_string(::getpid()));
        zephor::setup::SetupOptions opt;
        opt.target = dir;
        // On failure the constructor still completes, with shell left null, so the destructor runs
        // later and removes whatever was installed.
        if (const auto r = zephor::setup::Install(opt); r.status != zephor::setup::SetupStatus::Ok) {
            error = r.message;
            return;
        }
        fill();
        zephor::rt::DirChange(dir.string());
        // Put in place before the shell exists, and taken away after it in the destructor, so the
        // scripted prompts cover the shell's whole life.
        installed = std::make_unique<zephor::gui::ScopedPrompts>(prompts);
        zephor::rt::SetDeleted(true);
        zephor::rt::SetExclusive(false);
        zephor::shell::INITPARAMS();
        shell = std::make_unique<zephor::shell::Zph2ShellWindow>();
        shell->show();
    }

    ~Installation() {
        shell.reset();
        installed.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Written straight into the files, past their indexes: the reindex makes them right.
    void fill() {
        const fs::path db = dir / "DBF";
        // The fixed seed gives the same rows in each process, so timings of separate runs compare
        // like with like.
        std::mt19937 rng(7);
        static const char* states[] = {"DEU", "FRA", "SWE", "AUT", "BEL", "CAN", "JPN", "USA"};
        DbServer events((db / "Event.dbf").string(), false);
        DbServer packages((db / "Package.dbf").string(), false);
        DbServer memos((db / "Memo.dbf").string(), false);
        for (int i = 0; i < kEvents; ++i) {
            const std::string state = states[rng() % 8];
            const std::string file = "B" + std::to_string(100000 + i);
            const std::string key = state + "/" + file;
            events.Append();
            events.FieldPut("EV1010", Value(key));
            events.FieldPut("EV1015", Value(state));
            events.FieldPut("EV1016", Value(file));
            // Days stop at 28 so that each one exists in every month; the years run from 1990 to
            // 2024.
            events.FieldPut("EV1020", Value(Date::FromYmd(1990 + rng() % 35, 1 + rng() % 12, 1 + rng() % 28)));
            events.FieldPut("EV1150", Value(i % 5 == 0 ? 1.0 : 0.0));
            // Every fifth event gets one package and two memos, numbered 1 for the event and 3 for
            // the package. The same padded key is stored in the owner's OP_MEMO and in the memo
            // record, which ties the two together.
            if (i % 5 == 0) {
                events.FieldPut("OP_MEMO1", Value(memoKey(key, 1)));
                memos.Append();
                memos.FieldPut("OP_MEMO", Value(memoKey(key, 1)));
                memos.FieldPut("MEMO1", Value(std::string("Consequences of event ") + key));
                packages.Append();
                packages.FieldPut("EV1010", Value(key));
                packages.FieldPut("OP_MEMO", Value(memoKey(key, 3)));
                memos.Append();
                memos.FieldPut("OP_MEMO", Value(memoKey(key, 3)));
                memos.FieldPut("MEMO1", Value(std::string("Package of event ") + key));
            }
            // Delete acts on the record just appended, so it must come before the next Append.
            // Packages and memos of these events stay.
            if (i < kDeletedEvents) events.Delete();
        }
        events.Commit();
        packages.Commit();
        memos.Commit();
    }
};

void BM_RunReindex100kEvents(benchmark::State& state) {
    static Installation install;
    if (!install.error.empty()) {
        state.SkipWithError(install.error.c_str());
        return;
    }
    zephor::shell::Zph2ShellWindow& shell = *install.shell;
    for (auto _ : state) {
        shell.REINDEX(false);
        zephor::shell::ReindexWindow* window = nullptr;
        // Windows already closing are passed over, so the one kept is the window that REINDEX has
        // just opened.
        for (auto* w : testsupport::childWindows(shell))
            if (auto* r = qobject_cast<zephor::shell::ReindexWindow*>(w); r && !r->isClosing()) window = r;
        if (!window) {
            state.SkipWithError("the reindex window did not open");
            return;
        }
        window->control<QAbstractButton>(QStringLiteral("OKBUTTON"))->click();  // "OK": the rebuild
        // Read straight after the click, which relies on the rebuild running to its end inside
        // click().
        if (window->failures() != 0 || install.prompts.unexpected() != 0) {
            state.SkipWithError("a table failed to rebuild");
            return;
        }
        state.PauseTiming();
        // The loop never returns to Qt's event loop, so deferred deletions are delivered here by
        // hand, outside the measured time. The window pointer must not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    // The rebuilt indexes must list what the table holds, the deleted events packed away.
    zephor::tables::DataServer events("EVENTS");
    long listed = 0;
    // Counts the entries met through the second order, not the records, so an event missing from
    // that index shows up as a difference from LastRec.
    for (events.SetOrder(2), events.GoTop(); !events.Eof(); events.Skip(1)) ++listed;
    if (events.LastRec() != kEvents - kDeletedEvents || listed != events.LastRec())
        state.SkipWithError("the rebuilt event table does not hold what it should");
    // Counts events alone: 99,000 for each iteration, without the packages and memos.
    state.SetItemsProcessed(state.iterations() * (kEvents - kDeletedEvents));
}
BENCHMARK(BM_RunReindex100kEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return zephorbench::RunWithQt(argc, argv); }
