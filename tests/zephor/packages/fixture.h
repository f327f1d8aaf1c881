/*
 * Gives a package test a private installation to work on and the means to drive its windows like a
 * user. SetUp installs the sample data, marks the installation as in use and only then builds the
 * shell, because the windows read their tables from it; TearDown goes the opposite way. Tests
 * queue answers in prompts_ before the action that asks, work the controls through the static
 * helpers, and call settle before they count windows, since closed ones go only when events are
 * processed. Results are then read through separate data servers.
 */
#pragma once
// The fixture of the package window tests: a fresh installation with the sample data made by the
// installer in a temporary directory, a shell window, and the prompt service answered by script.
#include "tests/support/tempdir.h"
#include "tests/support/zephor_controls.h"
#include "tests/support/zephor_installation.h"
#include "zephor/packages/package_windows.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace pkgtest {

namespace zp = zephor::packages;
namespace gui = zephor::gui;
namespace rt = zephor::rt;
namespace tables = zephor::tables;

// An event key as EV1010 holds it.
inline std::string key(std::string_view k) {
    // Pads to the 20 characters of the field: "FRA/SAMPLE-002" has 14 and gains 6 blanks. A longer
    // key would be cut to 20.
    std::string s(k);
    s.resize(20, ' ');
    return s;
}

class PackagesGui : public ::testing::Test {
protected:
    void SetUp() override {
        const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir_.path() / "inst", true);
        // A failed assertion inside the installer helper does not end this method, so its failure
        // is checked here before anything is built on a broken installation.
        ASSERT_FALSE(HasFailure());
        inUse_ = std::make_unique<testsupport::InstallationInUse>(installation);
        // The globals outlive a single test, so the access level is set afresh for each one.
        zephor::shell::globals().GACCESSLEVEL = 0;
        shell_ = std::make_unique<zephor::shell::Zph2ShellWindow>();
        shell_->resize(900, 700);
        zp::installPackageWindows();
    }
    void TearDown() override {
        // The shell goes first and its leftover events are run while the installation is still in
        // use; the other way round, closing windows could reach for tables already released.
        shell_.reset();
        settle();
        inUse_.reset();
    }

    std::filesystem::path db() const { return dir_.path() / "inst" / "DBF"; }

    // Lets closed windows go.
    static void settle() {
        // Several rounds, because handling one event may post others. Deferred deletions are sent
        // explicitly, as processEvents alone may leave them waiting when no event loop is running.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The last open child window of that class and name.
    template <class T>
    T* window(const QString& name) const {
        T* found = nullptr;
        for (QMdiSubWindow* sub : shell_->mdiArea()->subWindowList()) {
            auto* w = qobject_cast<T*>(sub->widget());
            // A closed window can stay in the list until it is deleted, so only live ones count. A
            // later match replaces an earlier one.
            if (w && w->objectName() == name && gui::isLiveWindow(w)) found = w;
        }
        return found;
    }
    int count(const QString& name) const {
        int n = 0;
        for (QMdiSubWindow* sub : shell_->mdiArea()->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == name && gui::isLiveWindow(sub->widget())) ++n;
        return n;
    }

    // Works the controls as the user does.
    static void choose(zp::PackagePage& page, const QString& list, const QString& code) {
        testsupport::ChooseCode(page.control<gui::CodeComboBox>(list), code, list);
    }
    static void type(zp::PackagePage& page, const QString& entry, const QString& text) {
        auto* e = page.control<QLineEdit>(entry);
        // A failure here returns from this helper only; the calling test carries on with the entry
        // unfilled.
        ASSERT_TRUE(e && e->isEnabled()) << entry.toStdString();
        testsupport::TypeText(e, text, entry);
    }
    // Qt ignores click() on a disabled button, so a box that is switched off keeps its state
    // without any error.
    static void click(zp::PackagePage& page, const QString& box) { page.control<QCheckBox>(box)->click(); }
    static bool enabled(zp::PackagePage& page, const QString& name) { return page.control(name)->isEnabled(); }
    static QString shown(zp::PackagePage& page, const QString& entry) { return page.control<QLineEdit>(entry)->text(); }
    static void press(QWidget* window, const QString& button) {
        testsupport::Press(window->findChild<QPushButton*>(button), button);
    }

    // Saves a filled new-package window that asks nothing more. The lists drawn alike one under
    // the other stay alike once filled (1813's longest entry widens its neighbours too).
    void saveFilledNewWindow(zp::PackageNewWindow* w) {
        const int width = w->page(2).control("EV1811COMBOBOX")->width();
        for (const char* list : {"EV1812COMBOBOX", "EV1813COMBOBOX"})
            EXPECT_EQ(w->page(2).control(list)->width(), width) << list;
        // Boxes answered earlier stay in the list, so the number before the press is the baseline,
        // not zero.
        const size_t asked = prompts_.boxes().size();
        press(w, "OKBUTTON");
        EXPECT_EQ(prompts_.boxes().size(), asked);
        EXPECT_EQ(prompts_.unexpected(), 0);
    }

    // The package records of an event, in key order.
    static std::vector<long> packagesOf(std::string_view eventKey, const char* table = "PACKAGE") {
        tables::DataServer p(table);
        std::vector<long> out;
        for (p.GoTop(); !p.Eof(); p.Skip(1))
            if (p.GetString("EV1010") == key(eventKey)) out.push_back(p.RecNo());
        return out;
    }
    static bool memoExists(const std::string& memoKey) {
        tables::DataServer m("MEMOTEXT");
        return m.Seek(tables::Value(memoKey));
    }
    static void addEvent(std::string_view state, std::string_view fileNo, int packageTypes) {
        tables::DataServer ev("EVENTS");
        ASSERT_TRUE(ev.Append());
        ev.Put("EV1010", tables::Value(tables::EventKey(state, fileNo)));
        ev.Put("EV1015", tables::Value(std::string(state)));
        ev.Put("EV1016", tables::Value(std::string(fileNo)));
        ev.Put("EV1150", tables::Value(packageTypes));
        ASSERT_TRUE(ev.Commit());
    }

    // Members are destroyed from the last to the first, so the directory outlasts everything that
    // uses files in it, and prompts_ outlasts scoped_, which refers to it.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::InstallationInUse> inUse_;
    testsupport::ScriptedPrompts prompts_;
    gui::ScopedPrompts scoped_{prompts_};
    std::unique_ptr<zephor::shell::Zph2ShellWindow> shell_;
};

}  // namespace pkgtest
