/*
 * Prepares and clears the state of an event window test and supplies helpers for working its
 * controls and for reading and writing the tables directly. SetUp installs the tables, puts the
 * installation in use and only then creates the shell; TearDown closes the windows and takes this
 * apart in reverse. The control helpers find widgets by object name and pass them to the support
 * functions. The record helpers open their own server on each call, so they read what is stored,
 * not what a window holds.
 */
#pragma once
// The fixture of the event window tests: an installation made by the installer in a temporary
// directory, found along the search path, a shell window, and scripted answers for every box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <map>
#include <string>
#include <memory>

#include "tests/support/child_windows.h"
#include "tests/support/tempdir.h"
#include "tests/support/zephor_controls.h"
#include "tests/support/zephor_installation.h"
#include "zephor/events/event_windows.h"
#include "zephor/events/memo_windows.h"
#include "zephor/platform/gui/controls.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"

namespace eventstest {

using namespace zephor;
using zephor::gui::BOXREPLY_NO;
using zephor::gui::BOXREPLY_OK;
using zephor::gui::BOXREPLY_YES;

class EventWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir_.path() / "zephor", false);
        // InstallZephor reports trouble as test failures, so this stops SetUp before a shell is
        // built on a broken installation.
        ASSERT_FALSE(HasFailure());
        db_ = installation.db;
        inUse_ = std::make_unique<testsupport::InstallationInUse>(installation);
        shell_ = std::make_unique<shell::Zph2ShellWindow>();
        shell_->resize(1400, 1000);
    }
    void TearDown() override {
        shell_->closeAllChildren();
        // Lets closes that are still pending finish while the shell exists; the second call does
        // the same for what its destruction leaves behind.
        QApplication::processEvents();
        shell_.reset();
        QApplication::processEvents();
        // The hooks are global and often hold lambdas that refer to a test's local variables, so
        // they must not last into the next test.
        shell::hooks() = {};
        events::eventHooks() = {};
        inUse_.reset();
        EXPECT_EQ(prompts_.unexpected(), 0) << "a box without a scripted answer";
    }

    // --- Working the controls as a user does ---
    static QWidget* find(QWidget* w, const char* name) {
        auto* found = w->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Gives null both for an unknown name and for a widget of another type; the name is passed on
    // beside it so that the support functions can say which control was meant.
    template <class T>
    static T* control(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    static void choose(QWidget* w, const char* box, const QString& value) {
        testsupport::ChooseCode(control<gui::CodeComboBox>(w, box), value, box);
    }
    static void type(QWidget* w, const char* edit, const QString& text) {
        testsupport::TypeText(control<QLineEdit>(w, edit), text, edit);
    }
    static void typeDate(QWidget* w, const char* edit, QDate date) {
        testsupport::TypeDate(control<gui::DateTextEdit>(w, edit), date, edit);
    }
    static void tick(QWidget* w, const char* box, bool on) { testsupport::Tick(control<QCheckBox>(w, box), on, box); }
    static void press(QWidget* w, const char* button) { testsupport::Press(control<QPushButton>(w, button), button); }
    static bool enabled(QWidget* w, const char* name) { return find(w, name)->isEnabled(); }
    static bool ticked(QWidget* w, const char* name) { return qobject_cast<QCheckBox*>(find(w, name))->isChecked(); }

    // The stored event with that key (the table stands on it), or an unopened server.
    static tables::DataServer storedEvent(const std::string& key) {
        tables::DataServer ev("EVENTS");
        std::string full = key;
        // Keys are stored padded to 20 characters, so an unpadded "AUT/1" could also match the
        // start of "AUT/10". A failed search closes the server, and callers test Used().
        full.resize(20, ' ');
        if (!ev.Seek(rt::Value(full))) ev.Close();
        return ev;
    }

    // --- Writers of stored records ---
    // Appends a record to a table class with the given fields; returns its record number.
    static long addRecord(const char* cls, const std::map<std::string, rt::Value>& fields) {
        tables::DataServer t(cls);
        EXPECT_TRUE(t.Used()) << cls;
        EXPECT_TRUE(t.Append());
        for (const auto& [f, v] : fields) EXPECT_TRUE(t.FieldPut(f, v)) << cls << "." << f;
        t.Commit();
        return t.RecNo();
    }
    // A stored event whose yes/no items all carry a code (91), as a save leaves them.
    static long addEvent(const std::string& state, const std::string& id, std::map<std::string, rt::Value> fields = {},
                         const char* cls = "EVENTS") {
        std::map<std::string, rt::Value> all = {{"EV1010", state + "/" + id}, {"EV1015", state}, {"EV1016", id},
                                                {"EV1030", 91}, {"EV1260", 91}, {"EV1360", 91}, {"EV1510", 91},
                                                {"EV1610", 91}};
        // The caller's values replace the defaults: passing EV1030 as 90 overrides the 91 above.
        for (auto& [k, v] : fields) all[k] = v;
        return addRecord(cls, all);
    }
    // The event key padded to 20 characters, then the number in two places: "AUT/1" and 4 give
    // "AUT/1", fifteen blanks and " 4".
    static std::string memoKey(const std::string& eventKey, int n) {
        std::string k = eventKey;
        k.resize(20, ' ');
        return k + (n < 10 ? " " : "") + std::to_string(n);
    }
    static void addMemo(const std::string& key, const std::string& line1, const char* cls = "MEMOTEXT") {
        addRecord(cls, {{"OP_MEMO", key}, {"MEMO1", line1}});
    }
    // Every field of a stored record, as text.
    static std::map<std::string, std::string> recordOf(const char* cls, long recno) {
        tables::DataServer t(cls);
        t.GoTo(recno);
        std::map<std::string, std::string> m;
        for (int i = 1; i <= t.FCount(); ++i) {
            const rt::Value v = t.FieldGet(i);
            m[t.FieldName(i)] = v.AsString() + "|" + std::to_string(v.AsNumber()) + "|" + std::to_string(v.AsDate().Julian()) + "|" + (v.AsLogical() ? "T" : "F");
        }
        return m;
    }
    static int visibleWithKey(const char* cls, const char* field, const std::string& prefix) {
        tables::DataServer t(cls);
        int n = 0;
        for (t.GoTop(); !t.Eof(); t.Skip(1))
            if (t.GetString(field).rfind(prefix, 0) == 0) ++n;
        return n;
    }

    template <class W>
    W* topWindow(const char* objectName) {
        // A window that is closing but not yet destroyed counts as gone. The result is also null
        // when the name fits but the type does not.
        for (gui::DataWindow* w : testsupport::childWindows(*shell_))
            if (w->objectName() == QLatin1String(objectName) && !w->isClosing()) return qobject_cast<W*>(w);
        return nullptr;
    }

    testsupport::TempDir dir_;
    std::filesystem::path db_;
    std::unique_ptr<testsupport::InstallationInUse> inUse_;
    testsupport::ScriptedPrompts prompts_;
    // Declared after prompts_, which it refers to, so that it is built later and destroyed
    // earlier.
    gui::ScopedPrompts scoped_{prompts_};
    std::unique_ptr<shell::Zph2ShellWindow> shell_;
};

}  // namespace eventstest
