/*
 * Prepares and removes the surroundings of a shell test in two layers. ShellFixture installs the
 * tables, changes into their directory, puts its script in charge of prompts, runs INITPARAMS and
 * adds four events; ShownShellFixture puts a visible shell window on top. The order counts:
 * prompts are redirected before startup can ask anything, and the window goes before the prompts
 * and directory are given back. The add helpers and count open a table of their own for each call,
 * so they work on stored records, whatever an open browser shows.
 */
#pragma once
// An installation in a temporary directory, made current, with a few events, packages and memos,
// started as the program starts; every message box and dialog is answered by a script.
#include "tests/support/tempdir.h"
#include "tests/support/zephor_installation.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/shell/startup.h"
#include "zephor/tables/data_server.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace shelltest {

namespace zt = zephor::tables;
namespace rt = zephor::rt;
using testsupport::ScriptedPrompts;

// One row for addEvents. The memo key may be left out, and the field then stays unset.
struct EventRow {
    const char* key;  // EV1010
    const char* state;
    rt::Date date;
    double packageTypes;  // EV1150
    const char* memo1 = "";
};

// Joins the event key, padded or cut to 20 characters, and the number in two places: AT/1 and 3
// give AT/1, 16 blanks, a blank and 3, 22 characters in all.
inline std::string memoKey(const std::string& key, int n) {
    std::string k = key;
    k.resize(20, ' ');
    return k + (n < 10 ? " " + std::to_string(n) : std::to_string(n));
}

class ShellFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ScriptedPrompts script;
    // Held by pointer so that it can start after the installation and end in TearDown, before the
    // script it refers to is destroyed.
    std::unique_ptr<zephor::gui::ScopedPrompts> installed;
    std::string savedCwd;

    void SetUp() override {
        testsupport::InstallZephor(dir.path(), false);
        // A fatal assertion inside the helper leaves just the helper, so its failure is checked
        // for here.
        ASSERT_FALSE(HasFailure());
        // Read before the change of directory, as TearDown returns to it.
        savedCwd = rt::CurDirFull();
        ASSERT_TRUE(rt::DirChange(dir.path().string()));
        installed = std::make_unique<zephor::gui::ScopedPrompts>(script);
        // Hides deleted records; count relies on this to report a deleted event as gone.
        rt::SetDeleted(true);
        rt::SetExclusive(false);
        zephor::shell::INITPARAMS();
        ASSERT_EQ(script.unexpected(), 0);
        // Neither in key order nor in date order, so a list that is sorted shows that an index was
        // used.
        addEvents({{"DE/3", "DE", rt::Date::FromYmd(2001, 5, 1), 0},
                   {"AT/1", "AT", rt::Date::FromYmd(1999, 1, 9), 2},
                   {"FR/2", "FR", rt::Date::FromYmd(1995, 3, 3), 1},
                   {"AT/10", "AT", rt::Date::FromYmd(2003, 7, 7), 1}});
    }

    void TearDown() override {
        installed.reset();
        rt::DirChange(savedCwd);
    }

    // Each row is committed singly, so a failure names the record at which it happened.
    void addEvents(std::initializer_list<EventRow> rows) {
        zt::DataServer events("EVENTS");
        ASSERT_TRUE(events.Used()) << events.LastError().message;
        for (const EventRow& r : rows) {
            ASSERT_TRUE(events.Append());
            events.Put("EV1010", r.key);
            events.Put("EV1015", r.state);
            events.Put("EV1020", r.date);
            events.Put("EV1150", r.packageTypes);
            if (*r.memo1) events.Put("OP_MEMO1", r.memo1);
            ASSERT_TRUE(events.Commit()) << events.LastError().message;
        }
    }

    void addPackage(const std::string& eventKey, const std::string& memo) {
        zt::DataServer packages("PACKAGE");
        ASSERT_TRUE(packages.Used());
        ASSERT_TRUE(packages.Append());
        packages.Put("EV1010", eventKey);
        packages.Put("OP_MEMO", memo);
        ASSERT_TRUE(packages.Commit());
    }

    void addMemo(const std::string& key) {
        zt::DataServer memos("MEMOTEXT");
        ASSERT_TRUE(memos.Used());
        ASSERT_TRUE(memos.Append());
        memos.Put("OP_MEMO", key);
        ASSERT_TRUE(memos.Commit());
    }

    // Visible records of a table class whose field begins with the text.
    static int count(const char* cls, const char* field, const std::string& prefix) {
        zt::DataServer t(cls);
        int n = 0;
        for (t.GoTop(); !t.Eof(); t.Skip(1))
            if (t.GetString(field).rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// The fixture with the program's shell window shown at a fixed size.
class ShownShellFixture : public ShellFixture {
protected:
    std::unique_ptr<zephor::shell::Zph2ShellWindow> shell;
    void SetUp() override {
        ShellFixture::SetUp();
        shell = std::make_unique<zephor::shell::Zph2ShellWindow>();
        shell->resize(1000, 700);
        shell->show();
    }
    void TearDown() override {
        // Takes away the question asked on closing, so that destroying the window cannot wait for
        // an answer.
        shell->setQueryClose({});
        shell.reset();
        ShellFixture::TearDown();
    }
};

}  // namespace shelltest
