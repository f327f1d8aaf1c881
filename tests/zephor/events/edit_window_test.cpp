// The edit window: loading a record into its pages, stepping through the table, saving exactly
// what the pages show, deleting an event, its packages and the import review.
#include <sys/wait.h>
#include <unistd.h>

#include "event_fixture.h"

#include <QTabWidget>

#include "zephor/platform/gui/menus.h"

namespace eventstest {
namespace {

using events::EventsEditWindow;

// A receiver in the shell's registry that notes the broadcasts.
class Listener : public gui::DataWindow, public gui::BroadcastReceiver {
public:
    explicit Listener(QWidget* owner) : gui::DataWindow(owner) {}
    void receiveBroadcastMessage(const QString& symbol) override { heard.append(symbol); }
    QStringList heard;
};

// The event key the window shows beside Save and Cancel.
QString shownKey(EventsEditWindow* w) { return w->control<QLineEdit>("EV1010")->text().trimmed(); }

// Each test starts with the same three stored events. They differ in the items that open or close
// other controls, so stepping between them shows whether a control really follows the record.
class EditWindowTest : public EventWindowTest {
protected:
    // The base SetUp has to run first: it installs the tables that addEvent appends to.
    void SetUp() override {
        EventWindowTest::SetUp();
        // In key order: AUT/1, BEL/2, DEU/3.
        recA_ = addEvent("AUT", "1",
                         {{"EV1030", 90}, {"EV1031", 2}, {"EV1110", "Road A"}, {"EV1130", 11}, {"EV1150", 2}, {"EV1220", 90},
                          {"EV1221", 1.5}, {"EV1250", 91}, {"EV1281", 98}, {"EV1280", -1}, {"EV1310", 97}, {"EV1410", 15},
                          {"EV1415", 10}, {"EV1416", 11}, {"EV1451", 98}, {"EV1450", -1}, {"EV1510", 90}, {"EV1511", 10},
                          {"EV1513", 98}, {"EV1512", -1}, {"EV1535", 90}, {"EV1610", 90}});
        // B gives a date for EV1020 but none for EV1022, which is why saving it asks about field
        // 1022. Its EV1150 of 1 is the starting package count that the save test builds on.
        recB_ = addEvent("BEL", "2", {{"EV1110", "Road B"}, {"EV1130", 10}, {"EV1150", 1}, {"EV1410", 10}, {"EV1450", 11},
                                      {"EV1020", rt::Date::FromYmd(2001, 2, 3)}});
        // C leaves EV1150 out, so it has no packages to view, and its EV1360 of 90 replaces the
        // fixture's 91 and opens DETAIL3BUTTON.
        recC_ = addEvent("DEU", "3", {{"EV1110", "Road C"}, {"EV1360", 90}});
    }
    // Record numbers returned by the append. Tests use them to open a window on an event and to
    // read the row back without going through its key.
    long recA_ = 0, recB_ = 0, recC_ = 0;
};

TEST_F(EditWindowTest, LoadsEveryControlOfTheRecord) {
    EventsEditWindow* w = events::openEditEvent(*shell_, recA_);
    EXPECT_EQ(w->windowTitle(), "Edit Event");
    EXPECT_EQ(shownKey(w), "AUT/1");
    EXPECT_FALSE(enabled(w, "EV1010"));
    EXPECT_TRUE(ticked(w, "EV1030CHECKBOX"));
    EXPECT_TRUE(enabled(w, "EV1031"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "EV1110"))->text().trimmed(), "Road A");
    EXPECT_EQ(qobject_cast<gui::CodeComboBox*>(find(w, "EV1130COMBOBOX"))->value().toString().trimmed(), "11");
    EXPECT_TRUE(ticked(w, "EV1281CHECKBOX"));
    // A stores 98 in EV1281 and -1 in EV1280: the code ticks the box, and the ticked box closes
    // the number entry beside it. EV1451 with EV1450 and EV1513 with EV1512 follow the same
    // pattern below.
    EXPECT_FALSE(enabled(w, "EV1280"));
    // EV1250 is 91 here, and EV1251 stays closed for that code.
    EXPECT_FALSE(enabled(w, "EV1251"));
    EXPECT_FALSE(enabled(w, "EV1320")) << "1310 is 97";
    // EV1410 is 15, a code that opens the lists 1415 and 1416. B has 10 there, and the stepping
    // test finds the same list closed.
    EXPECT_TRUE(enabled(w, "EV1415COMBOBOX"));
    EXPECT_TRUE(ticked(w, "EV1451CHECKBOX"));
    EXPECT_FALSE(enabled(w, "EV1450COMBOBOX"));
    EXPECT_TRUE(ticked(w, "EV1510CHECKBOX"));
    EXPECT_TRUE(ticked(w, "EV1513CHECKBOX"));
    EXPECT_FALSE(enabled(w, "EV1512"));
    EXPECT_TRUE(enabled(w, "EV1511COMBOBOX"));
    EXPECT_TRUE(ticked(w, "EV1610CHECKBOX"));
    // DETAIL2BUTTON follows EV1610, which A sets to 90. EV1260 keeps the fixture's default of 91,
    // so DETAIL1BUTTON stays closed.
    EXPECT_TRUE(enabled(w, "DETAIL2BUTTON"));
    EXPECT_FALSE(enabled(w, "DETAIL1BUTTON"));
    // The count is taken from EV1150 of the loaded record. No PACKAGE rows exist in this test, so
    // it can't come from counting them.
    EXPECT_EQ(w->NPACKAGES(), 2);
    EXPECT_FALSE(w->menu()->isEnabled(gui::childcmd::NEWBUTTON));
    EXPECT_TRUE(w->menu()->isEnabled(gui::childcmd::DELETEBUTTON));
    EXPECT_TRUE(w->menu()->isEnabled(gui::childcmd::SKIPNEXT));
}

TEST_F(EditWindowTest, SteppingReloadsEveryControlAndNeverSaves) {
    EventsEditWindow* w = events::openEditEvent(*shell_, recA_);
    // B is copied before the window first reaches it and compared again at the end, so a write
    // caused by arriving at, passing or leaving B would show.
    const auto storedB = recordOf("EVENTS", recB_);
    type(w, "EV1110", "typed, not saved");
    w->SKIPNEXT();
    EXPECT_EQ(shownKey(w), "BEL/2");
    EXPECT_EQ(recordOf("EVENTS", recA_).at("EV1110").substr(0, 6), "Road A") << "navigation never saves";
    // Every control shows B, also those A had set and B leaves empty.
    EXPECT_FALSE(ticked(w, "EV1030CHECKBOX"));
    // B has the default 91 in EV1030, so the box is clear and its number entry closed, although A
    // had just opened it.
    EXPECT_FALSE(enabled(w, "EV1031"));
    EXPECT_FALSE(ticked(w, "EV1510CHECKBOX"));
    EXPECT_FALSE(ticked(w, "EV1513CHECKBOX"));
    // A had chosen 11 in this list and B stores nothing for it. The loader must clear the old
    // choice, or a later save would write A's code into B.
    EXPECT_FALSE(qobject_cast<gui::CodeComboBox*>(find(w, "EV1511COMBOBOX"))->hasChoice());
    EXPECT_FALSE(enabled(w, "EV1511COMBOBOX"));
    EXPECT_FALSE(ticked(w, "EV1451CHECKBOX"));
    EXPECT_TRUE(enabled(w, "EV1450COMBOBOX"));
    EXPECT_EQ(qobject_cast<gui::CodeComboBox*>(find(w, "EV1450COMBOBOX"))->value().toString().trimmed(), "11");
    EXPECT_FALSE(enabled(w, "EV1415COMBOBOX"));
    EXPECT_FALSE(enabled(w, "EV1221"));
    EXPECT_EQ(w->NPACKAGES(), 1) << "the package count follows the record";
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "EV1110"))->text().trimmed(), "Road B");

    // From here the steps run to both ends of the table. C comes first and is the last in key
    // order, so the next SKIPNEXT has nowhere to go.
    w->SKIPNEXT();
    EXPECT_EQ(shownKey(w), "DEU/3");
    EXPECT_TRUE(enabled(w, "DETAIL3BUTTON"));
    w->SKIPNEXT();
    EXPECT_EQ(shownKey(w), "DEU/3") << "Next on the last record stays";
    w->GOTOP();
    EXPECT_EQ(shownKey(w), "AUT/1");
    w->SKIPPREVIOUS();
    EXPECT_EQ(shownKey(w), "AUT/1") << "Previous on the first record stays";
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "EV1110"))->text().trimmed(), "Road A");
    w->GOBOTTOM();
    EXPECT_EQ(shownKey(w), "DEU/3");
    EXPECT_EQ(recordOf("EVENTS", recB_), storedB);
}

TEST_F(EditWindowTest, SaveChangesExactlyTheFieldsShown) {
    int packageWindows = 0;
    // The hook stands in for the package window, so the test can count the calls and check the key
    // handed over without opening further windows.
    shell::hooks().newPackage = [&](shell::Zph2ShellWindow&, const std::string& key, const std::string&) {
        ++packageWindows;
        EXPECT_EQ(key.substr(0, 5), "BEL/2");
    };
    auto* listener = new Listener(shell_.get());
    shell_->openChild(listener);
    const auto before = recordOf("EVENTS", recB_);
    const auto otherA = recordOf("EVENTS", recA_);
    EventsEditWindow* w = events::openEditEvent(*shell_, recA_);
    // A was loaded with two package types and B has one. Stepping first proves that the save works
    // from B's values: typing 3 must give 3 - 1 = 2 package windows, while a count left over from
    // A would give only one.
    w->SKIPNEXT();  // edit B after stepping to it
    type(w, "EV1110", "New road");
    choose(w, "EV1130COMBOBOX", "11");
    type(w, "EV1150", "3");
    // EV1015 also forms the first part of the key of a new event. Changing it here alters only
    // that field, and EV1010 remains BEL/2.
    choose(w, "EV1015COMBOBOX", "FRA");
    // B is incomplete: the first question (1022 has no date) answered Yes stores it.
    prompts_.answer(BOXREPLY_YES, "Information is Missing!");
    press(w, "OKBUTTON");
    // An ASSERT, because the next line reads the first box and would index an empty list if none
    // had been shown.
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, "Add information for field 1022! Do You want to save the incomplete event and quit?");
    EXPECT_EQ(packageWindows, 2) << "two package types added since the record was loaded";
    // The window closes through the event loop, so pending events are worked off before the test
    // looks for it and for the broadcast.
    QApplication::processEvents();
    EXPECT_EQ(topWindow<EventsEditWindow>("EVENTSEDITWINDOW"), nullptr);
    EXPECT_TRUE(listener->heard.contains("EVENTS"));

    auto after = recordOf("EVENTS", recB_);
    EXPECT_EQ(after.at("EV1110").substr(0, 8), "New road");
    // recordOf joins a field's text, number, Julian day and logical value. A numeric 11 has no
    // text and no date and therefore reads "|11.000000|0|F".
    EXPECT_EQ(after.at("EV1130"), "|11.000000|0|F");
    EXPECT_EQ(after.at("EV1150"), "|3.000000|0|F");
    EXPECT_EQ(after.at("EV1015").substr(0, 4), "FRA ");
    EXPECT_EQ(after.at("EV1010").substr(0, 5), "BEL/2") << "the key stays";
    // The edited fields, and COMPLETE, which the save may set anew, are taken out of both copies.
    // Whatever remains must match field by field, so an unintended write to another column fails
    // the comparison.
    for (const char* changed : {"EV1110", "EV1130", "EV1150", "EV1015", "COMPLETE"}) {
        after.erase(changed);
    }
    auto expected = before;
    for (const char* changed : {"EV1110", "EV1130", "EV1150", "EV1015", "COMPLETE"}) expected.erase(changed);
    EXPECT_EQ(after, expected);
    // A was on show before the step to B, and the save must not have reached it.
    EXPECT_EQ(recordOf("EVENTS", recA_), otherA);
}

// Another process saves the event while the window shows it: the window's save is refused with
// nothing overwritten, and after loading the stored record the user's next save goes through.
// A record deleted meanwhile is never written.
TEST_F(EditWindowTest, ASaveOverAnotherUsersChangeIsRefused) {
    const auto before = recordOf("EVENTS", recB_);
    // The window loads B before the fork, so it holds the state from before the other process's
    // change. That is what makes its later save out of date.
    EventsEditWindow* w = events::openEditEvent(*shell_, recB_);
    type(w, "EV1110", "Mine");
    const pid_t other = ::fork();
    // The child opens its own server, changes a field the user has not touched and reports the
    // commit through its exit status. It leaves by _exit, which skips the destructors and exit
    // handlers of the copied test process.
    if (other == 0) {
        tables::DataServer t("EVENTS");
        t.GoTo(recB_);
        t.FieldPut("EV1120", rt::Value("Theirs"));
        ::_exit(t.Commit() ? 0 : 1);
    }
    // Waiting for the child puts its commit before the press of OK, so the order of the two saves
    // doesn't depend on scheduling.
    int status = 0;
    ::waitpid(other, &status, 0);
    // If the other process could not commit there is no conflict to test, so the test stops here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    prompts_.answer(BOXREPLY_YES, "Save");
    press(w, "OKBUTTON");
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_TRUE(prompts_.boxes()[0].text.startsWith("This record has been changed by another user or window since you opened it."));
    auto stored = recordOf("EVENTS", recB_);
    // The whole text of EV1110 is compared, padding included, while EV1120 must keep what the
    // other process wrote: a refusal that had written some of the fields would fail one of the
    // two.
    EXPECT_EQ(stored.at("EV1110"), before.at("EV1110")) << "nothing of the refused save is written";
    EXPECT_EQ(stored.at("EV1120").substr(0, 6), "Theirs");
    // Loaded again, the window shows their change and saves the user's next one over it.
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "EV1120"))->text(), "Theirs");
    type(w, "EV1110", "Mine again");
    // B still has no date in EV1022, so this save asks the usual question. That box appearing
    // instead of the conflict message shows that the reload made the window current.
    prompts_.answer(BOXREPLY_YES, "Information is Missing!");
    press(w, "OKBUTTON");
    QApplication::processEvents();
    stored = recordOf("EVENTS", recB_);
    EXPECT_EQ(stored.at("EV1110").substr(0, 10), "Mine again");
    EXPECT_EQ(stored.at("EV1120").substr(0, 6), "Theirs");

    // Deleted meanwhile: said, the window closes, the record stays deleted and unwritten.
    prompts_.clear();
    // The earlier window closed with its successful save, so the variable is reused for a new
    // window on C.
    w = events::openEditEvent(*shell_, recC_);
    type(w, "EV1110", "Too late");
    {
        // The inner scope ends the server's life before OK is pressed, leaving only the deletion
        // itself for the window to find.
        tables::DataServer t("EVENTS");
        t.GoTo(recC_);
        t.Delete();
        t.Commit();
    }
    // The copy is taken after the deletion. Comparing with it later shows that "Too late" did not
    // reach the deleted row.
    const auto deleted = recordOf("EVENTS", recC_);
    prompts_.answer(BOXREPLY_OK, "Save");
    press(w, "OKBUTTON");
    QApplication::processEvents();
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, "This record has been deleted by another user or window. Nothing has been saved.");
    EXPECT_EQ(recordOf("EVENTS", recC_), deleted);
    EXPECT_EQ(topWindow<EventsEditWindow>("EVENTSEDITWINDOW"), nullptr);
}

TEST_F(EditWindowTest, CancelDropsWhatWasTyped) {
    const auto before = recordOf("EVENTS", recC_);
    EventsEditWindow* w = events::openEditEvent(*shell_, recC_);
    type(w, "EV1110", "typed");
    type(w, "EV1151", "9");
    press(w, "CANCELBUTTON");
    QApplication::processEvents();
    EXPECT_EQ(recordOf("EVENTS", recC_), before);
}

TEST_F(EditWindowTest, DeleteRemovesPackagesAndTexts) {
    const std::string key = "AUT/1";
    addRecord("PACKAGE", {{"EV1010", key}, {"OP_MEMO", memoKey(key, 4)}});
    addRecord("PACKAGE", {{"EV1010", key}, {"OP_MEMO", memoKey(key, 5)}});
    addRecord("PACKAGE", {{"EV1010", "AUT/10"}});  // another event whose key begins alike
    // Texts 1 to 3 belong to the event through OP_MEMO1 to OP_MEMO3, and 4 and 5 belong to its two
    // packages. Deleting the event has to reach both groups.
    for (int n : {1, 2, 3, 4, 5}) addMemo(memoKey(key, n), "text " + std::to_string(n));
    addMemo(memoKey("AUT/10", 1), "other event");
    {
        tables::DataServer ev("EVENTS");
        ev.GoTo(recA_);
        ev.FieldPut("OP_MEMO1", rt::Value(memoKey(key, 1)));
        ev.FieldPut("OP_MEMO2", rt::Value(memoKey(key, 2)));
        ev.FieldPut("OP_MEMO3", rt::Value(memoKey(key, 3)));
        ev.Commit();
    }
    auto* listener = new Listener(shell_.get());
    shell_->openChild(listener);
    EventsEditWindow* w = events::openEditEvent(*shell_, recA_);

    // The refusal is tried first, on the same window, so the deletion that follows also shows that
    // answering No leaves the window usable.
    prompts_.answer(BOXREPLY_NO, "Delete Record");
    w->execCommand("DELETEBUTTON");
    EXPECT_TRUE(storedEvent(key).Used()) << "No changes nothing";
    EXPECT_EQ(prompts_.boxes().back().text, "AUT/1 and connected packages?");

    prompts_.answer(BOXREPLY_YES, "Delete Record");
    w->execCommand("DELETEBUTTON");
    QApplication::processEvents();
    EXPECT_FALSE(storedEvent(key).Used());
    // Stored keys are padded with blanks, so the blank after the 1 ends the number: "AUT/1 "
    // matches the deleted event's rows and not those of AUT/10, which are counted separately.
    EXPECT_EQ(visibleWithKey("PACKAGE", "EV1010", "AUT/1 "), 0);
    EXPECT_EQ(visibleWithKey("PACKAGE", "EV1010", "AUT/10"), 1);
    EXPECT_EQ(visibleWithKey("MEMOTEXT", "OP_MEMO", "AUT/1 "), 0);
    EXPECT_EQ(visibleWithKey("MEMOTEXT", "OP_MEMO", "AUT/10"), 1);
    EXPECT_TRUE(storedEvent("BEL/2").Used());
    EXPECT_EQ(topWindow<EventsEditWindow>("EVENTSEDITWINDOW"), nullptr);
    EXPECT_TRUE(listener->heard.contains("EVENTSDELETE"));
}

TEST_F(EditWindowTest, ViewPackageHandsOnTheEventShown) {
    std::vector<std::string> viewed;
    shell::hooks().viewPackages = [&](QWidget*, gui::ShellWindow&, const std::string& key, const std::string& ev1016,
                                      bool importMode) {
        // The key, EV1016 and the mode are joined into one string, so a single comparison at the
        // end checks the arguments, the number of calls and their order.
        viewed.push_back(rt::RTrim(key) + " " + rt::RTrim(ev1016) + (importMode ? " import" : ""));
    };
    EventsEditWindow* w = events::openEditEvent(*shell_, recC_);  // EV1150 = 0: nothing
    w->execCommand("VIEWPACKAGE");
    EXPECT_TRUE(viewed.empty());
    w->SKIPPREVIOUS();  // B: one package type
    w->execCommand("VIEWPACKAGE");
    const long staged = addEvent("ITA", "78", {{"EV1150", 1}}, "TEMPEVENTS");
    events::openImportReview(*shell_, staged)->execCommand("VIEWPACKAGE");
    // Two entries for three commands: C, without packages, added none. Only the window opened for
    // import review passes the import flag.
    EXPECT_EQ(viewed, (std::vector<std::string>{"BEL/2 2", "ITA/78 78 import"}));
}

TEST_F(EditWindowTest, ImportReviewAcceptsTheStagedEventOnce) {
    // The staged event has no dates, so OK first asks about missing information and then asks for
    // the import to be confirmed. The answers below are queued in that order.
    const long staged = addEvent("ITA", "77", {{"EV1150", 1}, {"OP_MEMO2", memoKey("ITA/77", 2)}, {"EV1610", 90}}, "TEMPEVENTS");
    addRecord("TEMPPACKAGE", {{"EV1010", "ITA/77"}, {"FILENO", 1}});
    addMemo(memoKey("ITA/77", 2), "staged narrative", "TEMPMEMO");

    EventsEditWindow* w = events::openImportReview(*shell_, staged);
    EXPECT_EQ(w->windowTitle(), "Import Event data - Edit mode");
    EXPECT_EQ(w->CWHAT(), "IMPORT");
    prompts_.answer(BOXREPLY_YES, "Information is Missing!");
    prompts_.answer(BOXREPLY_YES, "Import Event");
    press(w, "OKBUTTON");
    QApplication::processEvents();
    EXPECT_TRUE(storedEvent("ITA/77").Used());
    // The staged package and its text must arrive in the stored tables together with the event,
    // one row each.
    EXPECT_EQ(visibleWithKey("PACKAGE", "EV1010", "ITA/77"), 1);
    EXPECT_EQ(visibleWithKey("MEMOTEXT", "OP_MEMO", "ITA/77"), 1);
    EXPECT_EQ(topWindow<EventsEditWindow>("EVENTSEDITWINDOW"), nullptr);

    // The same staged event a second time is refused and nothing is appended.
    EventsEditWindow* again = events::openImportReview(*shell_, staged);
    prompts_.answer(BOXREPLY_YES, "Information is Missing!");
    prompts_.answer(BOXREPLY_YES, "Import Event");
    prompts_.answer(BOXREPLY_OK, "Import Event");
    press(again, "OKBUTTON");
    EXPECT_EQ(prompts_.boxes().back().text, "This event have already been imported! Edit the existing event!");
    EXPECT_EQ(visibleWithKey("EVENTS", "EV1010", "ITA/77"), 1);
    EXPECT_EQ(visibleWithKey("PACKAGE", "EV1010", "ITA/77"), 1);
    // A refused import leaves the window open, whereas the accepted one above closed it.
    EXPECT_NE(topWindow<EventsEditWindow>("EVENTSEDITWINDOW"), nullptr);
}

TEST_F(EditWindowTest, ImportDeleteRemovesTheStagedEventOnly) {
    // The staged event deliberately has the key of the stored event A, so a delete that went by
    // key in the wrong table would remove A or its text.
    addEvent("AUT", "1", {}, "TEMPEVENTS");
    // The number of the row just appended: it is the first one in TEMPEVENTS of this test's own
    // installation.
    const long staged = 1;
    addMemo(memoKey("AUT/1", 1), "stored text");
    EventsEditWindow* w = events::openImportReview(*shell_, staged);
    prompts_.answer(BOXREPLY_YES, "Delete Record");
    w->execCommand("DELETEBUTTON");
    EXPECT_TRUE(storedEvent("AUT/1").Used());
    EXPECT_EQ(visibleWithKey("MEMOTEXT", "OP_MEMO", "AUT/1 "), 1);
    EXPECT_EQ(visibleWithKey("TEMPEVENTS", "EV1010", "AUT/1"), 0);
}

TEST_F(EditWindowTest, ChangedFieldsAreAnnouncedOnceAtTheNextRecordChange) {
    auto* listener = new Listener(shell_.get());
    shell_->openChild(listener);
    EventsEditWindow* w = events::openEditEvent(*shell_, recA_);
    w->SKIPNEXT();
    // The first step leaves A with nothing typed, which gives the silent case to compare with.
    EXPECT_FALSE(listener->heard.contains("EVENTS")) << "moving alone tells nobody";
    type(w, "EV1110", "x");
    type(w, "EV1115", "y");
    w->SKIPNEXT();
    // Two fields were typed on B before leaving it. One broadcast covers both, so the count must
    // be exactly 1.
    EXPECT_EQ(listener->heard.count("EVENTS"), 1);
}

// The access check belongs to the print routine (it refuses in its own words, for every print
// button alike): the window hands the record over at every level.
TEST_F(EditWindowTest, PrintGoesToThePrintRoutine) {
    int printed = 0;
    std::string printedKey;
    // The hook receives the server and reads the key from it, which shows that it stands on the
    // event on display.
    events::eventHooks().printEvent = [&](QWidget*, table::DbServer& ev) {
        ++printed;
        printedKey = ev.GetString("EV1010");
    };
    EventsEditWindow* w = events::openEditEvent(*shell_, recB_);
    w->execCommand("PRINTBUTTON");
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(printedKey.substr(0, 5), "BEL/2");
    // The level is a global shared by the tests of one process, so it is put back to 0 straight
    // after the command.
    shell::globals().GACCESSLEVEL = 4;
    w->execCommand("PRINTBUTTON");
    shell::globals().GACCESSLEVEL = 0;
    EXPECT_EQ(printed, 2);
    EXPECT_TRUE(prompts_.boxes().empty());
}

TEST_F(EditWindowTest, ShellCommandsOpenTheEventWindows) {
    // Connects the shell's commands to the event windows. It comes before the first command
    // because the commands below depend on it.
    events::installEventWindows();
    shell_->NEWEVENT();
    EXPECT_NE(topWindow<events::EventsNewWindow>("EVENTSNEWWINDOW"), nullptr);
    // Edit Record of the events browser opens the browser's current event.
    shell_->BROWSEEVENTS();
    auto* browser = topWindow<gui::DataWindow>("EVENTSBROWSER");
    ASSERT_NE(browser, nullptr);
    // Moves the browser to the last event in key order, DEU/3, so that an edit window opened on
    // the first record by default would be noticed.
    browser->execCommand("GOBOTTOM");
    browser->execCommand("EDITBUTTON");
    auto* edit = topWindow<EventsEditWindow>("EVENTSEDITWINDOW");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(shownKey(edit), "DEU/3");
    // The registry's last entry is the newest window, so the edit window must have been added
    // after the browser.
    EXPECT_EQ(shell_->registry().back(), edit) << "registered with the shell";
}

}  // namespace
}  // namespace eventstest
