// The browser of one event's packages, the deletion of a package with its memo from the browser
// and from the edit window, and the same windows over the staging tables of an import.
#include "fixture.h"

#include "zephor/codes/codes.h"
#include "zephor/packages/delete_package.h"
#include "tests/support/screenshot.h"

#include <QHeaderView>
#include <QLabel>

namespace pkgtest {
namespace {

// Drives the package browser and the edit and new windows as a user would, through menu commands,
// button presses and scripted prompt answers, then checks the tables behind them. Each answer is
// queued before the command that asks for it, and a zero count of unexpected prompts shows that no
// other question came up. The tests lean on the fixture's records: packages 1 and 2 belong to
// kDeu, package 3 to FRA/SAMPLE-002, and only package 1 of kDeu has a memo. The import tests open
// the same windows with a final true argument, which moves their work from PACKAGE to TEMPPACKAGE.
const std::string kDeu = "DEU/SAMPLE-001";
namespace cmd = gui::childcmd;

int rows(zp::PackageBrowser* b) { return b->grid().model_().rowCount(); }

// Walks the whole table through a server opened anew for each call. The deletion tests compare
// counts from before and after, so a deleted memo has to drop out of this walk.
int memoCount() {
    tables::DataServer m("MEMOTEXT");
    int n = 0;
    for (m.GoTop(); !m.Eof(); m.Skip(1)) ++n;
    return n;
}

TEST_F(PackagesGui, BrowserListsOneEventsPackagesAndOpensThem) {
    auto* b = zp::openPackageBrowser(*shell_, kDeu);
    EXPECT_EQ(b->windowTitle(), "Packages types involved");
    ASSERT_EQ(rows(b), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(b->grid().model_().data(b->grid().model_().index(r, 0), Qt::DisplayRole).toString().trimmed(),
                  QString::fromStdString(kDeu));
    EXPECT_FALSE(b->menu()->isEnabled(cmd::NEWBUTTON));
    EXPECT_TRUE(b->menu()->isEnabled(cmd::EDITBUTTON));
    EXPECT_TRUE(b->menu()->isEnabled(cmd::DELETEBUTTON));
    EXPECT_TRUE(b->menu()->isEnabled(cmd::PRINTBUTTON));
    b->menu()->trigger(cmd::SKIPNEXT);
    EXPECT_EQ(b->table().recNo(), 2);
    b->menu()->trigger(cmd::SKIPNEXT);  // stays on the last package of the list
    EXPECT_EQ(b->table().recNo(), 2);
    EXPECT_FALSE(b->table().eof());
    b->menu()->trigger(cmd::EDITBUTTON);
    auto* w = window<zp::PackageEditWindow>("PACKAGEEDITWINDOW");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->table().recNo(), 2);
    // A package saved for the same event shows up; one of another event never does.
    auto* n = zp::openNewPackage(*shell_, key(kDeu), "SAMPLE-001");
    choose(n->page(1), "EV1710COMBOBOX", "14");
    // Saving an incomplete package asks first, and Yes saves it all the same. Without a queued
    // answer the question would be answered No and counted as unexpected.
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(n, "OKBUTTON");
    // The browser is not told to refresh here; the save itself has to reach it.
    EXPECT_EQ(rows(b), 3);
    auto* o = zp::openNewPackage(*shell_, key("GBR/T-7"), "T-7");
    choose(o->page(1), "EV1710COMBOBOX", "14");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(o, "OKBUTTON");
    EXPECT_EQ(rows(b), 3);
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, BrowserSubFormFollowsTheWindowSize) {
    shell_->show();
    auto* b = zp::openPackageBrowser(*shell_, kDeu);
    settle();
    b->resize(200, 150);
    settle();
    // From a 200 by 150 window the sub-window gets 168 by 70, that is 32 less in width and 80 less
    // in height, starting at (10, 18).
    EXPECT_EQ(b->subForm().geometry(), QRect(10, 18, 168, 70));
    EXPECT_EQ(b->grid().geometry(), QRect(0, 0, 168, 70)) << "the grid fills its sub-window";
}

TEST_F(PackagesGui, BrowserSubFormShowsAGridAndHidesItsFormView) {
    // A child is visible only when its whole chain of parents is. With the shell shown, the
    // visibility checks below speak for the grid and the form controls themselves.
    shell_->show();
    auto* b = zp::openPackageBrowser(*shell_, kDeu);
    settle();
    zp::PackageSubForm& sub = b->subForm();
    EXPECT_EQ(sub.objectName(), "PACKAGESUB_FORM");
    EXPECT_EQ(sub.windowTitle(), "DataWindow Caption");
    EXPECT_TRUE(b->grid().isVisible());
    // Runs only when the environment names a directory. The resizing happens in this branch alone,
    // so the checks after it must hold at either size.
    if (const QByteArray dir = qgetenv("ZEPHOR_SCREENSHOT_DIR"); !dir.isEmpty()) {
        shell_->resize(900, 420);
        b->parentWidget()->resize(760, 300);
        settle();
        EXPECT_TRUE(testsupport::saveScreenshot(shell_.get(), QString::fromUtf8(dir) + "/packages-browser.png"));
    }

    const auto& model = b->grid().model_();
    const char* captions[] = {"1010 KELO File Number:", "1710 Package type:", "1810 General description of material:"};
    ASSERT_EQ(model.columnCount(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]) << c;
        // The size hint is the width a heading needs to be shown in full, so a narrower column
        // would cut its caption.
        EXPECT_GE(b->grid().columnWidth(c), b->grid().horizontalHeader()->sectionSizeHint(c)) << c << ": heading cut";
    }

    // The labels reuse the column captions, so grid and form view must agree word for word. A null
    // text marks an entry control, which is checked for its binding instead.
    const struct {
        const char* name;
        const char* text;  // labels only
    } controls[] = {{"SC_EV1010", captions[0]}, {"SC_EV1710", captions[1]}, {"SC_EV1810", captions[2]},
                    {"EV1010", nullptr},        {"EV1710", nullptr},        {"EV1810", nullptr}};
    for (const auto& c : controls) {
        QWidget* w = sub.control(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->objectName(), c.name);
        EXPECT_FALSE(w->isVisible()) << c.name << ": the form view is never shown";
        if (c.text) EXPECT_EQ(qobject_cast<QLabel*>(w)->text(), c.text);
        else EXPECT_TRUE(sub.binder().isBound(w)) << c.name;
    }

    // The hidden entries follow the current package.
    b->GOBOTTOM();
    EXPECT_EQ(sub.control<QLineEdit>("EV1010")->text().trimmed(), QString::fromStdString(key(kDeu)).trimmed());
}

TEST_F(PackagesGui, DeleteFromTheBrowserAsksThenTakesThePackageAndItsMemo) {
    auto* b = zp::openPackageBrowser(*shell_, kDeu);
    ASSERT_EQ(b->table().recNo(), 1);
    // The question quotes the text of the package's type code, so it is looked up here rather than
    // written out; the ASSERT keeps an empty text from weakening the comparison.
    const std::string type = zephor::codes::CodeText("PKGTYPE", 14).value_or("");
    ASSERT_FALSE(type.empty());
    const int memos = memoCount();

    // No comes first, to show that asking changes nothing: both packages must still be there
    // before the same command is answered with Yes.
    prompts_.answer(gui::BOXREPLY_NO, "Delete Record");
    b->menu()->trigger(cmd::DELETEBUTTON);
    EXPECT_EQ(prompts_.boxes().back().text.toStdString(), kDeu + "/" + type + "?");
    EXPECT_EQ(prompts_.boxes().back().icon, gui::BoxIcon::Question);
    EXPECT_EQ(packagesOf(kDeu).size(), 2u);

    prompts_.answer(gui::BOXREPLY_YES, "Delete Record");
    b->menu()->trigger(cmd::DELETEBUTTON);
    // Record numbers do not shift after a deletion: the package left is still number 2.
    EXPECT_EQ(packagesOf(kDeu), std::vector<long>{2});
    // Memo 4 of this event belongs to package 1, the one just deleted.
    EXPECT_FALSE(memoExists(tables::MemoKey(key(kDeu), 4)));
    EXPECT_EQ(memoCount(), memos - 1);  // the event's own memos stay
    EXPECT_EQ(rows(b), 1);
    EXPECT_EQ(packagesOf("FRA/SAMPLE-002").size(), 1u);

    // A package without a memo leaves the memo table as it is.
    prompts_.answer(gui::BOXREPLY_YES, "Delete Record");
    // Nothing moves the browser in between, so the first deletion must have left it on package 2
    // for this command to take that one.
    b->menu()->trigger(cmd::DELETEBUTTON);
    EXPECT_TRUE(packagesOf(kDeu).empty());
    EXPECT_EQ(memoCount(), memos - 1);
    EXPECT_EQ(rows(b), 0);
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, DeleteFromTheEditWindowClosesItAndRefreshesBrowsers) {
    auto* b = zp::openPackageBrowser(*shell_, "FRA/SAMPLE-002");
    ASSERT_EQ(rows(b), 1);
    auto* w = zp::openEditPackage(*shell_, 3);
    prompts_.answer(gui::BOXREPLY_YES, "Delete Record");
    w->menu()->trigger(cmd::DELETEBUTTON);
    // Lets pending events run, so that the closed window is really gone before the windows are
    // counted.
    settle();
    EXPECT_EQ(count("PACKAGEEDITWINDOW"), 0);
    EXPECT_TRUE(packagesOf("FRA/SAMPLE-002").empty());
    EXPECT_EQ(rows(b), 0);
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, RefusedAboveTheEditAccessLevel) {
    // A higher number means fewer rights: level 3 is refused both commands, which level 0 may use.
    // The value is global and outlives the test.
    zephor::shell::globals().GACCESSLEVEL = 3;
    auto* b = zp::openPackageBrowser(*shell_, kDeu);
    prompts_.answer(gui::BOXREPLY_OK, "Option Not Available");
    b->menu()->trigger(cmd::DELETEBUTTON);
    prompts_.answer(gui::BOXREPLY_OK, "Option Not Available");
    b->menu()->trigger(cmd::EDITBUTTON);
    EXPECT_EQ(prompts_.boxes().back().text, "Check Your Access Level!");
    EXPECT_EQ(packagesOf(kDeu).size(), 2u);
    EXPECT_EQ(count("PACKAGEEDITWINDOW"), 0);
    EXPECT_EQ(prompts_.unexpected(), 0);
    // Puts the shared level back for the tests that follow. The checks above are EXPECTs, which do
    // not return early; a failing ASSERT would skip this line.
    zephor::shell::globals().GACCESSLEVEL = 0;
}

// Staged packages of an import are listed, edited and saved in the staging table.
TEST_F(PackagesGui, ImportModeWorksOnTheStagingTable) {
    const std::string event = "NOR/IMP-1";
    {
        // The block closes this server before the browser opens the same table. The rows become
        // records 1 and 2, and the GoTo(1) further down counts on that.
        tables::DataServer t("TEMPPACKAGE");
        ASSERT_TRUE(t.Used());
        for (int type : {14, 10}) {
            t.Append();
            t.Put("EV1010", tables::Value(key(event)));
            t.Put("EV1710", tables::Value(type));
            t.Put("EV1910", tables::Value(91));
        }
        t.Commit();
    }
    const auto packageFile = db() / "Package.ntx";
    // Taken after the staging rows are written and before any import window opens, so a changed
    // time at the end could only come from the work of those windows.
    const auto before = std::filesystem::last_write_time(packageFile);
    auto* b = zp::openPackageBrowser(*shell_, event, true);
    EXPECT_EQ(b->windowTitle(), "Import Package data - Browse multiple packages");
    ASSERT_EQ(rows(b), 2);
    b->menu()->trigger(cmd::EDITBUTTON);
    auto* w = window<zp::PackageEditWindow>("PACKAGEEDITWINDOW");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Import Package data - Edit mode");
    EXPECT_EQ(w->CWHAT(), "IMPORT");
    type(w->page(1), "EV1711", "5");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.unexpected(), 0);
    {
        // A fresh server shows what OK stored in the table rather than what the window held.
        // COMPLETE stays false because the package was saved with information missing.
        tables::DataServer t("TEMPPACKAGE");
        t.GoTo(1);
        EXPECT_EQ(t.GetNumber("EV1711"), 5);
        EXPECT_FALSE(t.GetLogical("COMPLETE"));
    }
    // The live table must hold nothing for this event, while the staging table still has its two
    // rows: the edit changed a row and added none.
    EXPECT_TRUE(packagesOf(event).empty());
    EXPECT_EQ(packagesOf(event, "TEMPPACKAGE").size(), 2u);

    // A new staged package goes to the staging table and builds no index.
    auto* n = zp::openNewPackage(*shell_, key(event), "IMP-1", true);
    choose(n->page(1), "EV1710COMBOBOX", "14");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(n, "OKBUTTON");
    EXPECT_EQ(packagesOf(event, "TEMPPACKAGE").size(), 3u);
    EXPECT_TRUE(packagesOf(event).empty());
    EXPECT_EQ(std::filesystem::last_write_time(packageFile), before);
}

TEST_F(PackagesGui, ViewPackageOfAStagedEvent) {
    const std::string event = "NOR/IMP-2";
    // The event has no staged package yet, so viewPackages asks first and Yes leads to the new
    // window.
    prompts_.answer(gui::BOXREPLY_YES, "View Package");
    zp::viewPackages(*shell_, key(event), "IMP-2", true);
    auto* n = window<zp::PackageNewWindow>("PACKAGENEWWINDOW");
    ASSERT_NE(n, nullptr);
    choose(n->page(1), "EV1710COMBOBOX", "14");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(n, "OKBUTTON");
    ASSERT_EQ(packagesOf(event, "TEMPPACKAGE").size(), 1u);
    // With one package staged, the same call goes straight to the edit window. No answer is
    // queued, so a question here would show up in the unexpected count.
    zp::viewPackages(*shell_, key(event), "IMP-2", true);
    auto* w = window<zp::PackageEditWindow>("PACKAGEEDITWINDOW");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->CWHAT(), "IMPORT");
    EXPECT_EQ(w->page(1).value("EV1710COMBOBOX").toString(), "14");
    EXPECT_EQ(prompts_.unexpected(), 0);
}

}  // namespace
}  // namespace pkgtest
