// "Edit Package": what it shows of a stored package, the rules of its pages on the record, its
// save, and stepping through the packages.
#include "fixture.h"

#include "tests/support/memory_cursor.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/delete_event.h"

namespace pkgtest {
namespace {

using zephor::shell::EventBrowser;
namespace cmd = gui::childcmd;

// The sample installation: records 1 and 2 belong to DEU/SAMPLE-001, 3 to FRA/SAMPLE-002 and 4 to
// SWE/SAMPLE-003.
constexpr int kFra = 3;

// Opens its own server on PACKAGE for the call, so a test sees what is stored rather than the
// unsaved edits held by a window's cursor.
double field(long recno, const char* name) {
    tables::DataServer p("PACKAGE");
    p.GoTo(recno);
    return p.GetNumber(name);
}
std::string text(long recno, const char* name) {
    tables::DataServer p("PACKAGE");
    p.GoTo(recno);
    return p.GetString(name);
}

TEST_F(PackagesGui, ViewPackageOfAnEventWithOnePackageShowsItsRecord) {
    EventBrowser* browser = EventBrowser::create(*shell_, EventBrowser::Kind::Events);
    shell_->openChild(browser);
    // The table is sought with the padded key, since EV1010 holds the event key filled up with
    // blanks.
    ASSERT_TRUE(browser->table().seek(QString::fromStdString(key("FRA/SAMPLE-002"))));
    browser->VIEWPACKAGE();
    auto* w = window<zp::PackageEditWindow>("PACKAGEEDITWINDOW");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->table().recNo(), kFra);
    EXPECT_EQ(w->windowTitle(), "Edit Package");
    EXPECT_TRUE(w->CWHAT().isEmpty());
    EXPECT_TRUE(w->menu()->isEnabled(cmd::DELETEBUTTON));
    EXPECT_TRUE(w->menu()->isEnabled(cmd::SKIPNEXT));
    EXPECT_FALSE(w->menu()->isEnabled(cmd::NEWBUTTON));
    EXPECT_FALSE(w->menu()->isEnabled(cmd::VIEWPACKAGE));
    EXPECT_EQ(w->control<QLineEdit>("EV1010")->text(), "FRA/SAMPLE-002");

    zp::PackagePage& p1 = w->page(1);
    EXPECT_EQ(p1.value("EV1710COMBOBOX").toString(), "14");
    EXPECT_EQ(shown(p1, "EV1712"), "F/567/A");
    EXPECT_TRUE(enabled(p1, "EV1735"));
    EXPECT_FALSE(enabled(p1, "EV1740"));  // 1741 holds 97
    zp::PackagePage& p2 = w->page(2);
    EXPECT_EQ(p2.value("EV1830COMBOBOX").toString(), "F-18");
    EXPECT_TRUE(p2.value("EV1843CHECKBOX").toBool());
    // The ticked EV1843 box switches off only its own row, 1840 to 1845; the row of 1831 above it
    // stays open.
    EXPECT_FALSE(enabled(p2, "EV1840COMBOBOX"));
    EXPECT_FALSE(enabled(p2, "EV1845"));
    EXPECT_TRUE(enabled(p2, "EV1831"));
    zp::PackagePage& p3 = w->page(3);
    EXPECT_TRUE(p3.value("EV1910CHECKBOX").toBool());
    EXPECT_TRUE(enabled(p3, "EV1920"));
    EXPECT_EQ(shown(p3, "EV1920"), "2");
    EXPECT_EQ(p3.value("EV1942COMBOBOX").toString(), "90");
    zp::PackagePage& p4 = w->page(4);
    EXPECT_FALSE(p4.value("EV2010CHECKBOX").toBool());
    // The Details button follows the EV2010 box, so it is off while the box is clear.
    EXPECT_FALSE(enabled(p4, "DETAILBUTTON"));

    // Stored marks tick their boxes and switch their entries off.
    gui::TableCursor& t = w->table();
    // The marks go straight into the window's cursor, past the controls. The pages know nothing of
    // them until SETUPDATA reads the record again.
    for (const auto& [f, v] : {std::pair{"EV1713", 97.0}, {"EV1716", 98.0}, {"EV1833", 97.0}, {"EV1834", 98.0},
                               {"EV1910", 91.0}, {"EV1940", 90.0}})
        t.fieldPut(f, v);
    w->SETUPDATA();
    EXPECT_TRUE(p1.value("EV1713CHECKBOX").toBool());
    EXPECT_TRUE(p1.value("EV1716CHECKBOX").toBool());
    EXPECT_FALSE(enabled(p1, "EV1712"));
    EXPECT_FALSE(enabled(p1, "EV1715"));
    EXPECT_TRUE(p2.value("EV1833CHECKBOX").toBool());
    // Both row marks are stored here, 97 in EV1833 and 98 in EV1834, yet only the first shows as
    // ticked. Loading differs in this from clicking, which can leave both boxes ticked.
    EXPECT_FALSE(p2.value("EV1834CHECKBOX").toBool());
    for (const char* c : {"EV1830COMBOBOX", "EV1831", "EV1832", "EV1835"}) EXPECT_FALSE(enabled(p2, c)) << c;
    // EV1910 holds 91 for a clear box and 90 for a ticked one, so 91 switches off the whole of
    // page 3.
    EXPECT_FALSE(p3.value("EV1910CHECKBOX").toBool());
    for (const char* c : {"EV1920", "EV1921CHECKBOX", "EV1930", "EV1931CHECKBOX", "EV1940COMBOBOX", "EV1942COMBOBOX"})
        EXPECT_FALSE(enabled(p3, c)) << c;
    // A list that is switched off still shows its stored code: being disabled must not blank what
    // the record holds.
    EXPECT_EQ(p3.value("EV1940COMBOBOX").toString(), "90");
}

TEST_F(PackagesGui, EditPageRulesWriteTheRecordAndCancelPutsItBack) {
    auto* w = zp::openEditPackage(*shell_, kFra);
    gui::TableCursor& t = w->table();
    zp::PackagePage& p1 = w->page(1);
    click(p1, "EV1713CHECKBOX");
    EXPECT_FALSE(enabled(p1, "EV1712"));
    // Ticking the box only switches the entry off and leaves its text on view. After the box is
    // unticked the entry is open again, but the field in the record is blank, so the old text is
    // not brought back.
    EXPECT_EQ(shown(p1, "EV1712"), "F/567/A");
    click(p1, "EV1713CHECKBOX");
    EXPECT_TRUE(enabled(p1, "EV1712"));
    EXPECT_TRUE(t.fieldGet("EV1712").toString().trimmed().isEmpty());
    click(p1, "EV1716CHECKBOX");
    // A ticked EV1716 replaces the number in EV1715 with -1 at once, both in the record and on the
    // page. Code 98 in the list of 1736 does the same to EV1735.
    EXPECT_EQ(t.fieldGet("EV1715").toDouble(), -1);
    EXPECT_EQ(shown(p1, "EV1715"), "-1");
    choose(p1, "EV1736COMBOBOX", "98");
    EXPECT_EQ(t.fieldGet("EV1735").toDouble(), -1);
    EXPECT_FALSE(enabled(p1, "EV1735"));

    zp::PackagePage& p2 = w->page(2);
    choose(p2, "EV1861COMBOBOX", "98");
    EXPECT_EQ(t.fieldGet("EV1860").toDouble(), -1);
    EXPECT_FALSE(enabled(p2, "EV1860"));
    choose(p2, "EV1853COMBOBOX", "97");
    // Code 97 in this list switches the entry off but leaves its number alone, unlike code 98 in
    // the list of 1861 above, which writes -1.
    EXPECT_FALSE(enabled(p2, "EV1851"));
    EXPECT_EQ(t.fieldGet("EV1851").toDouble(), 15);  // kept
    // On the edit page both boxes of a row may be ticked; unticking one switches the row on.
    click(p2, "EV1833CHECKBOX");
    click(p2, "EV1834CHECKBOX");
    EXPECT_TRUE(p2.value("EV1833CHECKBOX").toBool());
    EXPECT_TRUE(p2.value("EV1834CHECKBOX").toBool());
    // EV1834 is still ticked at this point, so the row opens on the untick alone, whatever the
    // other box says.
    click(p2, "EV1833CHECKBOX");
    EXPECT_TRUE(enabled(p2, "EV1831"));

    zp::PackagePage& p3 = w->page(3);
    click(p3, "EV1921CHECKBOX");
    EXPECT_FALSE(enabled(p3, "EV1920"));
    // The tick turns the stored 2 into 0 in the cursor. The -1 that goes with a ticked EV1921
    // appears only once the window has been saved.
    EXPECT_EQ(t.fieldGet("EV1920").toDouble(), 0);
    click(p3, "EV1910CHECKBOX");
    EXPECT_FALSE(enabled(p3, "EV1942COMBOBOX"));
    EXPECT_TRUE(p3.value("EV1921CHECKBOX").toBool());  // the boxes keep their state
    click(p3, "EV1910CHECKBOX");
    EXPECT_TRUE(enabled(p3, "EV1920"));  // ENABLEALL does not look at "Unknown"

    press(w, "CANCELBUTTON");
    settle();
    // These reads go to the table, not to the window. EV1715 was -1 in the cursor and must be 8
    // again, and EV1920 went from 2 to 0 and must be 2. Only seven characters of EV1712 are
    // compared because the stored text may carry trailing blanks.
    EXPECT_EQ(text(kFra, "EV1712").substr(0, 7), "F/567/A");
    EXPECT_EQ(field(kFra, "EV1715"), 8);
    EXPECT_EQ(field(kFra, "EV1735"), 1);
    EXPECT_EQ(field(kFra, "EV1860"), 1);
    EXPECT_EQ(field(kFra, "EV1920"), 2);
}

// A package browser left open while its event is deleted elsewhere empties, and its commands on
// the current package then act on none: no window opens on a deleted package.
TEST_F(PackagesGui, ABrowserOfADeletedEventOpensNoPackage) {
    auto* browser = zp::openPackageBrowser(*shell_, "DEU/SAMPLE-001");
    ASSERT_EQ(browser->grid().model_().rowCount(), 2);
    {
        // The inner block closes this EVENTS server before the windows are told, so the browser
        // refreshes against a finished deletion.
        zephor::tables::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(zephor::rt::Value(std::string("DEU/SAMPLE-001"))));
        zephor::shell::deleteEventCascade(events);
    }
    // The cascade is handed nothing but a table, so the test sends the EVENTS broadcast itself.
    // The browser drops from two rows to none on hearing it.
    shell_->broadcastMessage(nullptr, QStringLiteral("EVENTS"));
    EXPECT_EQ(browser->grid().model_().rowCount(), 0);
    int printed = 0;
    // The hook stands in for the printing and only counts its calls. The open parameter list lets
    // it fit whatever arguments the hook is given.
    zp::packageHooks().printPackage = [&](auto&&...) { ++printed; };
    browser->EDITBUTTON();
    browser->DELETEBUTTON();
    browser->PRINTBUTTON();
    // The lambda refers to a local of this test, and the hook would outlive it, so it has to be
    // emptied before the test returns.
    zp::packageHooks().printPackage = {};
    settle();
    EXPECT_EQ(count("PACKAGEEDITWINDOW"), 0);
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(prompts_.unexpected(), 0);
}

// The package's event is deleted while its edit window is open: the save writes nothing into the
// deleted record and the window closes.
TEST_F(PackagesGui, AnEditWindowNeverWritesADeletedPackage) {
    auto* browser = zp::openPackageBrowser(*shell_, "DEU/SAMPLE-001");
    browser->EDITBUTTON();
    auto* w = window<zp::PackageEditWindow>("PACKAGEEDITWINDOW");
    ASSERT_NE(w, nullptr);
    // The record number is noted now because the window, and its cursor with it, is gone by the
    // time the stored value is compared.
    const long rec = w->table().recNo();
    // This leaves an unsaved 7 in the window, which gives the later save something it could
    // wrongly write. No broadcast follows the deletion below, so the window first meets it when OK
    // is pressed.
    type(w->page(1), "EV1711", "7");
    {
        zephor::tables::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(zephor::rt::Value(std::string("DEU/SAMPLE-001"))));
        zephor::shell::deleteEventCascade(events);
    }
    // Read after the deletion and before the save, so that any difference at the end can come only
    // from the save.
    const double before = field(rec, "EV1711");
    prompts_.answer(gui::BOXREPLY_OK, "Save");
    press(w, "OKBUTTON");
    settle();
    // This has to be an ASSERT, since the next line indexes the first box and would read past an
    // empty list.
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, "This record has been deleted by another user or window. Nothing has been saved.");
    EXPECT_EQ(count("PACKAGEEDITWINDOW"), 0);
    EXPECT_EQ(field(rec, "EV1711"), before);
    EXPECT_EQ(prompts_.unexpected(), 0);
}

// Every sample package marked complete passes the save checks unchanged.
TEST_F(PackagesGui, TheSamplePackagesMarkedCompleteAreComplete) {
    std::vector<long> complete;
    {
        // The record numbers are collected first and the server is closed with its block, so no
        // second cursor is walking the table while the windows save into it.
        tables::DataServer p("PACKAGE");
        p.SetOrder(0);
        for (p.GoTop(); !p.Eof(); p.Skip(1))
            if (p.GetLogical("COMPLETE")) complete.push_back(p.RecNo());
    }
    // Without this floor the loop below could run zero times and the test would pass having
    // checked nothing.
    ASSERT_GE(complete.size(), 3u);
    for (long rec : complete) {
        auto* w = zp::openEditPackage(*shell_, rec);
        press(w, "OKBUTTON");
        settle();
        // The text of the first box is read only when the check fails, that is when there is a
        // box, so front() is not called on an empty list.
        EXPECT_TRUE(prompts_.boxes().empty()) << "package " << rec << ": " << prompts_.boxes().front().text.toStdString();
        // Emptied after each package, so that a box raised by one is not reported against the
        // next.
        prompts_.clear();
    }
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, EditSaveStoresThePagesAndRefreshesTheBrowser) {
    auto* browser = zp::openPackageBrowser(*shell_, "DEU/SAMPLE-001");
    ASSERT_EQ(browser->grid().model_().rowCount(), 2);
    browser->EDITBUTTON();
    auto* w = window<zp::PackageEditWindow>("PACKAGEEDITWINDOW");
    ASSERT_NE(w, nullptr);
    const long rec = w->table().recNo();
    // EDITBUTTON acts on the browser's current row, which is the first of the two packages just
    // after opening.
    EXPECT_EQ(rec, 1);
    choose(w->page(1), "EV1710COMBOBOX", "10");
    type(w->page(1), "EV1711", "7");
    click(w->page(3), "EV1910CHECKBOX");
    choose(w->page(3), "EV1940COMBOBOX", "90");
    choose(w->page(3), "EV1942COMBOBOX", "91");
    // Ticking 1910 asks for the activity of 1920, which is not given.
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    // The answer above has to be queued before the press, because the question comes up while the
    // press is being handled. Yes saves the package although it is incomplete.
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.unexpected(), 0);
    EXPECT_EQ(prompts_.boxes().back().text, "Add information for field 1920! Do You want to save the incomplete package and quit?");
    settle();
    EXPECT_EQ(count("PACKAGEEDITWINDOW"), 0);
    EXPECT_EQ(field(rec, "EV1710"), 10);
    EXPECT_EQ(field(rec, "EV1711"), 7);
    EXPECT_EQ(field(rec, "EV1910"), 90);
    EXPECT_EQ(field(rec, "EV1940"), 90);
    EXPECT_EQ(field(rec, "EV1920"), 0);
    {
        tables::DataServer p("PACKAGE");
        p.GoTo(rec);
        EXPECT_FALSE(p.GetLogical("COMPLETE"));
    }
    const auto& model = browser->grid().model_();
    // Rows are found by record number, as a refresh may reorder them. The new code 10 must show in
    // the browser that was already open, without opening it again.
    const int row = model.rowOf(static_cast<int>(rec));
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.data(model.index(row, 1), Qt::DisplayRole).toString().trimmed(), "10");
}

TEST_F(PackagesGui, EditWindowQuestionsOnTypeAndLossData) {
    auto* w = zp::openEditPackage(*shell_, kFra);
    // Clearing the field in the cursor and reloading gives a package without a type, the state
    // that the first question is about.
    w->table().fieldPut("EV1710", 0.0);
    w->SETUPDATA();
    prompts_.answer(gui::BOXREPLY_NO, "Information is Missing!");
    press(w, "OKBUTTON");
    // For field 1710 the text ends without the offer to save the incomplete package, although the
    // box still has Yes and No. With No the window stays open.
    EXPECT_EQ(prompts_.boxes().back().text, "Add information for field 1710!");
    EXPECT_EQ(prompts_.boxes().back().buttons, gui::BoxButtons::YesNo);
    EXPECT_TRUE(gui::isLiveWindow(w));
    choose(w->page(1), "EV1710COMBOBOX", "14");
    // Section 19 on with both lists but no time lost: only the edit window asks.
    type(w->page(3), "EV1920", "0");
    // setText sends neither textEdited nor editingFinished, unlike a user's typing. The 2 must
    // still be in the record at the end, so the save cannot depend on those signals.
    w->page(2).control<QLineEdit>("EV1835")->setText("2");
    prompts_.answer(gui::BOXREPLY_NO, "Information is Missing!");
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.boxes().back().text,
              "Add information for field 1920! Do You want to save the incomplete package and quit?");
    // The question also brings forward the page that holds the gap; the test had not changed tabs
    // itself.
    EXPECT_EQ(w->tabs().currentWidget()->objectName(), "EDITPACKAGE_PAGE3");
    // Ticking EV1921 settles field 1920 without a number, so the next question moves on to 1930.
    click(w->page(3), "EV1921CHECKBOX");
    type(w->page(3), "EV1930", "0");
    prompts_.answer(gui::BOXREPLY_NO, "Information is Missing!");
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.boxes().back().text,
              "Add information for field 1930! Do You want to save the incomplete package and quit?");
    type(w->page(3), "EV1930", "6");
    // No answer is queued this time: a further question would count as unexpected and fail the
    // next line.
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.unexpected(), 0);
    settle();
    EXPECT_EQ(field(kFra, "EV1930"), 6);
    EXPECT_EQ(field(kFra, "EV1921"), 98);
    // Saved with EV1921 at 98, the activity is stored as -1, although the tick alone puts 0 into
    // the record.
    EXPECT_EQ(field(kFra, "EV1920"), -1);
    EXPECT_EQ(field(kFra, "EV1835"), 2);
    tables::DataServer p("PACKAGE");
    p.GoTo(kFra);
    EXPECT_TRUE(p.GetLogical("COMPLETE"));
}

TEST_F(PackagesGui, StepsThroughEveryPackageInKeyOrder) {
    auto* w = zp::openEditPackage(*shell_, 1);
    gui::CommandSet& menu = *w->menu();
    EXPECT_TRUE(menu.trigger(cmd::GOTOP));
    EXPECT_EQ(w->table().recNo(), 1);
    // The command still reports that it was handled at the first package; it just does not move.
    // The same holds at the other end, where SKIPNEXT stays on record 4 and must not leave the
    // cursor at end of file.
    EXPECT_TRUE(menu.trigger(cmd::SKIPPREVIOUS));
    EXPECT_EQ(w->table().recNo(), 1);
    // What was ticked and not saved gives way to the record reached.
    click(w->page(1), "EV1716CHECKBOX");
    menu.trigger(cmd::SKIPNEXT);
    EXPECT_EQ(w->table().recNo(), 2);
    EXPECT_EQ(w->page(1).value("EV1710COMBOBOX").toString(), "10");
    EXPECT_TRUE(w->page(1).value("EV1713CHECKBOX").toBool());
    EXPECT_FALSE(w->page(1).value("EV1716CHECKBOX").toBool());
    menu.trigger(cmd::SKIPNEXT);
    EXPECT_EQ(w->table().recNo(), kFra);  // on into the packages of the next event
    EXPECT_EQ(w->control<QLineEdit>("EV1010")->text(), "FRA/SAMPLE-002");
    EXPECT_TRUE(w->page(3).value("EV1910CHECKBOX").toBool());
    menu.trigger(cmd::GOBOTTOM);
    EXPECT_EQ(w->table().recNo(), 4);
    menu.trigger(cmd::SKIPNEXT);
    EXPECT_EQ(w->table().recNo(), 4);
    EXPECT_FALSE(w->table().eof());
    menu.trigger(cmd::SKIPPREVIOUS);
    EXPECT_EQ(w->table().recNo(), kFra);
    EXPECT_EQ(prompts_.unexpected(), 0);
}

// Hears the broadcasts of the shell.
class Listener : public gui::DataWindow, public gui::BroadcastReceiver {
public:
    using gui::DataWindow::DataWindow;
    // Keeps the symbols in the order they arrive, so a test can check both what was announced and
    // how often.
    void receiveBroadcastMessage(const QString& symbol) override { heard << symbol; }
    QStringList heard;
};

TEST_F(PackagesGui, AChangedRecordLeftByAMoveIsAnnounced) {
    auto* listener = new Listener(shell_.get());
    shell_->showChild(listener);
    shell_->addChildWindow(listener);
    auto* w = zp::openEditPackage(*shell_, 1);
    w->menu()->trigger(cmd::SKIPNEXT);
    // Record 1 was left unchanged, so moving off it must stay silent. The entry typed next belongs
    // to record 2, and leaving that one gives the single PACKAGE broadcast.
    EXPECT_TRUE(listener->heard.isEmpty());
    type(w->page(1), "EV1711", "9");
    w->menu()->trigger(cmd::SKIPNEXT);
    EXPECT_EQ(listener->heard, QStringList{"PACKAGE"});
    w->menu()->trigger(cmd::SKIPPREVIOUS);
    // The step back leaves record 3, which was not touched, so the count stays at one.
    EXPECT_EQ(listener->heard.size(), 1);
}

}  // namespace
}  // namespace pkgtest

namespace pkgtest {
namespace {

// The package table in memory, whose writes fail.
class UnwritablePackages : public testsupport::MemoryCursor {
public:
    // Builds one record that has only its event key. The base class commit is named outright
    // because a plain commit() here would already reach the override below and return false,
    // leaving the record unstored.
    UnwritablePackages() : testsupport::MemoryCursor(fields()) {
        Record r(static_cast<size_t>(fieldCount()));
        addRecord(r);
        fieldPut("EV1010", QString::fromStdString(key("GBR/RO-1")));
        testsupport::MemoryCursor::commit();
        goTop();
    }
    // Only the final write fails. fieldPut still works, so the window can load and edit the record
    // as usual and meets the failure when it saves.
    bool commit() override { return false; }

private:
    // Static because it is called to build the argument of the base constructor, before this
    // object exists. The layout comes from the real PACKAGE definition, so the field names the
    // window asks for are there.
    static std::vector<gui::FieldInfo> fields() {
        std::vector<gui::FieldInfo> out;
        for (const auto& f : tables::findTable("PACKAGE")->fields)
            out.push_back({QString::fromStdString(f.name), static_cast<gui::FieldType>(f.type), f.length, f.decimals});
        return out;
    }
};

TEST_F(PackagesGui, ASaveThatCannotBeWrittenSaysSoAndKeepsTheWindow) {
    auto table = std::make_unique<UnwritablePackages>();
    // The window takes over the table, which is why it is built by hand here: openEditPackage
    // accepts only a record number. SETUP then loads record 1 as the opener otherwise would.
    auto* w = new zp::PackageEditWindow(*shell_, std::move(table));
    shell_->showChild(w);
    w->SETUP(1);
    choose(w->page(1), "EV1710COMBOBOX", "14");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    // Two boxes are expected in this order: first the question about the missing information,
    // answered Yes, then the error from the failed write.
    prompts_.answer(gui::BOXREPLY_OK, "ERROR");
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.unexpected(), 0);
    EXPECT_EQ(prompts_.boxes().back().text, "The package could not be saved.");
    settle();
    EXPECT_TRUE(gui::isLiveWindow(w));
    // The choice made before the failed save is still on the page, so the user can try again
    // without entering it anew.
    EXPECT_EQ(w->page(1).value("EV1710COMBOBOX").toString(), "14");
}

}  // namespace
}  // namespace pkgtest
