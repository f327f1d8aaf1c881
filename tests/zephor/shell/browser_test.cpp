// The event browsers with their find, sort and filter windows and the deletion of an event.
#include "shell_fixture.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "tests/support/child_windows.h"
#include "tests/support/screenshot.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/filter_window.h"
#include "zephor/tables/data_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

#include <functional>

using namespace zephor::shell;
using namespace shelltest;
namespace gui = zephor::gui;
namespace cmd = zephor::gui::childcmd;

namespace {

// Opens event browsers in the shown shell and reads back what they list and where they stand. The
// four events come from ShellFixture::SetUp.
class Browsers : public ShownShellFixture {
protected:
    void TearDown() override {
        ShownShellFixture::TearDown();
        // The hooks are shared by all tests and hold lambdas that refer to a test's local
        // variables, so they must not stay set for the next test.
        hooks() = {};
    }
    // The browser is handed to the shell as a child window; the tests keep the plain pointer and
    // do not delete it.
    EventBrowser* open(EventBrowser::Kind kind) {
        auto* b = EventBrowser::create(*shell, kind);
        shell->openChild(b);
        return b;
    }
    // Reads the first column of the grid's model, so the result is what the list shows, in its
    // order and after its filter, and not what the table holds. Keys are stored padded with
    // blanks, hence the trimming.
    static QStringList keys(EventBrowser* b) {
        QStringList out;
        const auto& m = b->grid().model_();
        for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, 0), Qt::DisplayRole).toString().trimmed();
        return out;
    }
    // Reads the record the table stands on, which is separate from the row selected in the grid;
    // some tests check both.
    static QString current(EventBrowser* b) { return b->table().fieldGet("EV1010").toString().trimmed(); }
    // The filter window opened last by the browser's Filter command.
    FilterEventWindow* openFilter(EventBrowser* b) {
        b->menu()->trigger(cmd::FILTERBUTTON);
        FilterEventWindow* found = nullptr;
        // A filter window that was just closed can still be among the children, so closing ones
        // are passed over. The loop runs to the end and keeps the last match; with none the result
        // is null.
        for (auto* w : testsupport::childWindows(*shell))
            if (auto* f = qobject_cast<FilterEventWindow*>(w); f && !f->isClosing()) found = f;
        return found;
    }
};

TEST_F(Browsers, GridColumnsOrderAndDisabledCommands) {
    EventBrowser* b = open(EventBrowser::Kind::Events);
    // SetUp appends DE/3, AT/1, FR/2, AT/10, so this sequence shows that the list follows the key
    // index and not the record order.
    EXPECT_EQ(keys(b), (QStringList{"AT/1", "AT/10", "DE/3", "FR/2"}));
    const auto& m = b->grid().model_();
    QStringList headings;
    for (int c = 0; c < m.columnCount(); ++c) headings << m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headings, (QStringList{"Ev1010:", "Ev1011:", "Ev1015:", "Ev1016:", "Ev1020:", "Ev1022:"}));
    // Column 4 is EV1020. The grid shows four digits of the year, while dtoc in a filter
    // expression gives two.
    EXPECT_EQ(m.data(m.index(0, 4), Qt::DisplayRole).toString(), "1999.01.09") << "dates with their century";
    EXPECT_FALSE(b->menu()->isEnabled(cmd::COPY));
    EXPECT_TRUE(b->menu()->isEnabled(cmd::DELETEBUTTON));
    EXPECT_TRUE(shell->toolBar()->isVisibleTo(shell.get()));

    EventBrowser* r = open(EventBrowser::Kind::Report);
    // The report browser is there for printing, so the commands that change, sort, filter or
    // export events are off. The export browser below has printing off and exporting on.
    for (int n : {cmd::NEWBUTTON, cmd::EDITBUTTON, cmd::DELETEBUTTON, cmd::VIEWPACKAGE, cmd::SORTBUTTON, cmd::FILTERBUTTON, cmd::EXPORTEVENT})
        EXPECT_FALSE(r->menu()->isEnabled(n)) << n;
    EXPECT_TRUE(r->menu()->isEnabled(cmd::PRINTBUTTON));
    EventBrowser* x = open(EventBrowser::Kind::Export);
    EXPECT_FALSE(x->menu()->isEnabled(cmd::PRINTBUTTON));
    EXPECT_TRUE(x->menu()->isEnabled(cmd::EXPORTEVENT));
    EXPECT_TRUE(x->menu()->isEnabled(cmd::EDITFIND));
}

TEST_F(Browsers, NavigationStaysOnTheLastEventAndTheKeysWork) {
    EventBrowser* b = open(EventBrowser::Kind::Events);
    b->menu()->trigger(cmd::GOBOTTOM);
    EXPECT_EQ(current(b), "FR/2");
    // The browser has to stay on the last record and not move past it: from the end of the file,
    // one step back would reach FR/2 again and not DE/3.
    b->menu()->trigger(cmd::SKIPNEXT);
    EXPECT_EQ(current(b), "FR/2") << "next on the last event stays there";
    EXPECT_FALSE(b->table().eof());
    b->menu()->trigger(cmd::SKIPPREVIOUS);
    EXPECT_EQ(current(b), "DE/3");
    // The selected row follows the table: DE/3 is the third of four, row 2 counted from 0.
    EXPECT_EQ(b->grid().selectionModel()->currentIndex().row(), 2);

    // Qt gives the keyboard focus just to widgets of the active window, so the shell is activated
    // before the grid asks for it.
    QApplication::setActiveWindow(shell.get());
    b->grid().setFocus();
    QTest::keyClick(&b->grid(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(current(b), "AT/1");
    QTest::keyClick(&b->grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(current(b), "FR/2");
}

// With a filter that leaves the list empty, the commands on the current record do nothing: no
// edit window, no question about deleting, no print of an event the list does not show.
TEST_F(Browsers, AnEmptyListHasNoRecordToActOn) {
    EventBrowser* events = open(EventBrowser::Kind::Events);
    int edited = 0, printed = 0;
    // The hooks take the place of the edit and print windows, so a call can be counted without
    // opening one.
    hooks().editEvent = [&](auto&&...) { ++edited; };
    hooks().printEvent = [&](auto&&...) { ++printed; };
    FilterEventWindow* filter = openFilter(events);
    ASSERT_NE(filter, nullptr);
    // None of the states AT, DE and FR begins with Q, so this filter matches no event.
    filter->control<gui::CodeComboBox>("EV1015COMBOBOX")->setEditText("Q*");
    QTest::mouseClick(filter->control("OKBUTTON"), Qt::LeftButton);
    ASSERT_TRUE(keys(events).isEmpty());
    // This script hides the fixture's member of the same name and starts with no boxes and no
    // answers, so whatever it records comes from the commands below.
    testsupport::ScriptedPrompts script;
    gui::ScopedPrompts scoped(script);
    // The record count of the table itself, whatever the list shows; an event copied by mistake
    // would raise it.
    const long before = zephor::tables::DataServer("EVENTS").LastRec();
    events->EDITBUTTON();
    events->DELETEBUTTON();
    events->PRINTBUTTON();
    EXPECT_EQ(edited, 0);
    EXPECT_EQ(printed, 0);
    EXPECT_TRUE(script.boxes().empty());
    // Copy Event tells why it copies nothing.
    int exported = 0;
    hooks().exportEvent = [&](auto&&...) { ++exported; };
    // The answer is queued just here: the three commands before must not open a box at all, while
    // this one must open exactly one.
    script.answer(gui::BOXREPLY_OK, "Copy Event");
    events->EXPORTEVENT();
    EXPECT_EQ(exported, 0);
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_TRUE(script.boxes()[0].text.startsWith("The list shows no event to copy"));
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(zephor::tables::DataServer("EVENTS").LastRec(), before);
}

// A filter the table cannot take is refused each time it is given, the same text again included,
// and the list keeps the events it showed.
TEST_F(Browsers, AnInvalidFilterIsRefusedEachTimeItIsGiven) {
    EventBrowser* events = open(EventBrowser::Kind::Events);
    // Taken before the filter is set, to compare with the list after both refusals.
    const int shown = keys(events).size();
    testsupport::ScriptedPrompts script;
    gui::ScopedPrompts scoped(script);
    // One answer for each of the two notices; a box without a matching answer would count as
    // unexpected.
    script.answer(gui::BOXREPLY_OK, "ERROR");
    script.answer(gui::BOXREPLY_OK, "ERROR");
    // A comparison without a right side, set directly in the globals. The browser reads GFILTER
    // when the EVENTS notice arrives, so no filter window is needed.
    globals().GFILTER = "EV1030 = ";
    events->receiveBroadcastMessage("EVENTS");
    events->receiveBroadcastMessage("EVENTS");
    // Two boxes for the same text show that a refused filter is not taken for one already in
    // force, which would make the second notice pass in silence.
    EXPECT_EQ(script.boxes().size(), 2u);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(keys(events).size(), shown);
    // The filter belongs to the shared globals and not to the browser, so the test takes its bad
    // text out again.
    globals().GFILTER.clear();
}

// The keyboard in the events list: Enter on a row opens it for editing, as a double click does;
// Escape closes the filter window; after Find the list keeps the focus.
TEST_F(Browsers, EnterOpensTheRowEscapeClosesTheFilterFindKeepsTheFocus) {
    EventBrowser* events = open(EventBrowser::Kind::Events);
    // Collects record numbers and not rows, since the edit window is told the record.
    std::vector<long> edited;
    hooks().editEvent = [&](Zph2ShellWindow&, long recno) { edited.push_back(recno); };
    QApplication::setActiveWindow(shell.get());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &events->grid()) << "the list has the focus as it opens";
    // The list opens on row 0; one step down makes Return open row 1.
    QTest::keyClick(&events->grid(), Qt::Key_Down);
    QTest::keyClick(&events->grid(), Qt::Key_Return);
    auto& grid = events->grid();
    const QModelIndex first = grid.model()->index(0, 0);
    // The single click moves back to row 0 and must not open anything. With the double click after
    // it, exactly two openings are expected: one by key, one by mouse.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(first).center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(first).center());
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[0], grid.model_().recnoAt(1));
    EXPECT_EQ(edited[1], grid.model_().recnoAt(0));

    FilterEventWindow* filter = openFilter(events);
    ASSERT_NE(filter, nullptr);
    // The key goes to the combo box and not to the window itself, because the window must also
    // close when one of its fields has the focus.
    QTest::keyClick(filter->control("EV1015COMBOBOX"), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(filter->isClosing());

    // The callback has to be in place before the command that opens the dialog, because it is what
    // fills in and closes the dialog.
    script.onDialog([](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("SEARCHSLE");
        edit->setText("DE");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    events->EDITFIND();
    QApplication::processEvents();
    EXPECT_EQ(current(events), "DE/3");
    // The focus widget of the shell is asked for and not that of the application, so the answer
    // holds even if the shell is not the active window at this moment.
    EXPECT_EQ(shell->focusWidget(), &events->grid()) << "the frame's focus is in the list searched";
}

TEST_F(Browsers, FilterWindowSearchAndResetReachTheEventsBrowsersOnly) {
    EventBrowser* events = open(EventBrowser::Kind::Events);
    EventBrowser* report = open(EventBrowser::Kind::Report);
    events->menu()->trigger(cmd::FILTERBUTTON);
    FilterEventWindow* filter = nullptr;
    // There is one filter window at this point, so the first match will do. Later searches must
    // skip the closing ones.
    for (auto* w : testsupport::childWindows(*shell))
        if ((filter = qobject_cast<FilterEventWindow*>(w))) break;
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->windowTitle(), "Event filtering screen");
    // The two are the events and the report browser.
    EXPECT_EQ(shell->registry().size(), 2u) << "the filter window is not registered";
    EXPECT_FALSE(filter->menu()->isEnabled(cmd::GOTOP));
    EXPECT_FALSE(filter->menu()->action(cmd::EDITFIND)->isVisible());
    EXPECT_TRUE(filter->menu()->isEnabled(cmd::PASTE));
    auto* states = filter->control<gui::CodeComboBox>("EV1015COMBOBOX");
    EXPECT_GT(states->count(), 100) << "filled from the state table";
    EXPECT_FALSE(states->hasChoice());

    // A trailing asterisk asks for a beginning: A* compares the first character with A. The lowest
    // date is written in the date format in force, year first with two digits.
    states->setEditText("A*");
    filter->control<gui::DateTextEdit>("DEV1020FROM")->setDate(QDate(1999, 1, 1));
    QTest::mouseClick(filter->control("OKBUTTON"), Qt::LeftButton);
    EXPECT_EQ(globals().GFILTER, "substr(EV1015,1,1)='A' .and. dtoc(EV1020)>='99.01.01'");
    // Both AT events are later than 1 January 1999. DE/3 is too, but its state does not begin with
    // A.
    EXPECT_EQ(keys(events), (QStringList{"AT/1", "AT/10"}));
    EXPECT_EQ(keys(report), (QStringList{"AT/1", "AT/10", "DE/3", "FR/2"})) << "the print browser is not filtered";
    EXPECT_TRUE(filter->isClosing());

    // A second filter window shows the criteria searched last; Cancel changes nothing.
    events->FILTERBUTTON();
    FilterEventWindow* again = nullptr;
    for (auto* w : testsupport::childWindows(*shell))
        if (auto* f = qobject_cast<FilterEventWindow*>(w); f && !f->isClosing()) again = f;
    ASSERT_NE(again, nullptr);
    // Criterion 1 is the reporting state and 2 the lowest date, in the order in which the window
    // joins them.
    EXPECT_EQ(again->criterion(1).AsString(), "A*");
    EXPECT_EQ(again->criterion(2).AsDate(), rt::Date::FromYmd(1999, 1, 1));
    again->CANCELBUTTON();
    EXPECT_EQ(keys(events).size(), 2);

    // A browser opened while the filter is in force lists every event until the next notice.
    EventBrowser* late = open(EventBrowser::Kind::Events);
    // GFILTER still holds the expression here; a new browser does not read it when it opens.
    EXPECT_EQ(keys(late).size(), 4);

    events->FILTERBUTTON();
    for (auto* w : testsupport::childWindows(*shell))
        if (auto* f = qobject_cast<FilterEventWindow*>(w); f && !f->isClosing()) again = f;
    // Reset empties the shared filter and notifies the browsers, so the filtered one goes from two
    // events back to four.
    again->CLEARBUTTON();
    EXPECT_TRUE(globals().GFILTER.empty());
    EXPECT_EQ(keys(events).size(), 4);
    EXPECT_EQ(keys(late).size(), 4);

    // After Reset the criteria come back empty.
    events->FILTERBUTTON();
    for (auto* w : testsupport::childWindows(*shell))
        if (auto* f = qobject_cast<FilterEventWindow*>(w); f && !f->isClosing()) again = f;
    EXPECT_EQ(again->criterion(1).AsString(), "");
    EXPECT_TRUE(again->criterion(2).AsDate().IsEmpty());
    again->CANCELBUTTON();
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Browsers, EachFilterCriterionAloneAndAllTogether) {
    {
        // The block closes this table object before the browser opens its own. SetUp leaves these
        // three fields unset, so the cases need them filled first.
        zt::DataServer events("EVENTS");
        struct Codes {
            const char* key;
            const char* stateOfEvent;
            double classification, cause;
        };
        // The values are spread so that each criterion drops at least one event: FR/2 differs in
        // state of event and classification, AT/10 in primary cause.
        for (const Codes& c : {Codes{"AT/1 ", "AUT", 11, 15}, Codes{"AT/10", "AUT", 11, 10}, Codes{"DE/3 ", "AUT", 11, 15},
                               Codes{"FR/2 ", "DEU", 12, 15}}) {
            // Keys are padded to five characters, so AT/1 with its blank cannot match AT/10.
            ASSERT_TRUE(events.Seek(rt::Value(c.key))) << c.key;
            events.Put("EV1111", c.stateOfEvent);
            events.Put("EV1420", c.classification);
            events.Put("EV1440", c.cause);
            ASSERT_TRUE(events.Commit());
        }
    }
    EventBrowser* b = open(EventBrowser::Kind::Events);
    using Set = std::function<void(FilterEventWindow&)>;
    const auto box = [](FilterEventWindow& f, const char* name) { return f.control<gui::CodeComboBox>(name); };
    const auto date = [](FilterEventWindow& f, const char* name) { return f.control<gui::DateTextEdit>(name); };
    // A case fills the window with set, then checks both the text of the filter and the events it
    // lists. The text alone would not show that the table understands it.
    struct Case {
        const char* what;
        Set set;
        const char* expression;
        QStringList listed;
    };
    // Text typed into a box is used as typed, so it may hold an asterisk or a comparison sign;
    // setValue picks an existing choice by its code and returns false if there is none.
    const Set state = [&](FilterEventWindow& f) { box(f, "EV1015COMBOBOX")->setEditText("DE"); };
    // With two-digit years the limit reads 00.01.01, yet AT/1 from 1999 is left out: the
    // comparison is by date, not by text.
    const Set from = [&](FilterEventWindow& f) { date(f, "DEV1020FROM")->setDate(QDate(2000, 1, 1)); };
    // AT/10, dated 7 July 2003, is the one event after this limit.
    const Set upto = [&](FilterEventWindow& f) { date(f, "DEV1020TO")->setDate(QDate(2002, 12, 31)); };
    const Set stateOfEvent = [&](FilterEventWindow& f) { EXPECT_TRUE(box(f, "EV1111COMBOBOX")->setValue("AUT")); };
    const Set classification = [&](FilterEventWindow& f) { EXPECT_TRUE(box(f, "EV1420COMBOBOX")->setValue("11")); };
    // The sign typed replaces the equals sign. Causes of 15 pass and the 10 of AT/10 does not.
    const Set cause = [&](FilterEventWindow& f) { box(f, "EV1440COMBOBOX")->setEditText(">12"); };
    const Case cases[] = {
        {"reporting state typed", state, "EV1015='DE'", {"DE/3"}},
        {"lowest date", from, "dtoc(EV1020)>='00.01.01'", {"AT/10", "DE/3"}},
        {"highest date", upto, "dtoc(EV1020)<='02.12.31'", {"AT/1", "DE/3", "FR/2"}},
        {"state of event picked", stateOfEvent, "EV1111='AUT'", {"AT/1", "AT/10", "DE/3"}},
        {"classification picked", classification, "EV1420=11", {"AT/1", "AT/10", "DE/3"}},
        {"primary cause typed with >", cause, "EV1440>12", {"AT/1", "DE/3", "FR/2"}},
        {"all six, filled backwards",
         [&](FilterEventWindow& f) {
             // The fields are filled from last to first, while the expected text still begins with
             // the reporting state: the order of the expression comes from the window and not from
             // the order of entry. Of the events, DE/3 alone meets all six conditions.
             for (const Set* s : {&cause, &classification, &stateOfEvent, &upto, &from}) (*s)(f);
             box(f, "EV1015COMBOBOX")->setEditText("D*");
         },
         "substr(EV1015,1,1)='D' .and. dtoc(EV1020)>='00.01.01' .and. dtoc(EV1020)<='02.12.31' .and. EV1111='AUT' .and. "
         "EV1420=11 .and. EV1440>12",
         {"DE/3"}},
    };
    for (const Case& c : cases) {
        FilterEventWindow* f = openFilter(b);
        ASSERT_NE(f, nullptr);
        f->CLEARBUTTON();  // every case starts from no criteria
        // A new window shows the criteria searched last, so it is opened after the reset and
        // starts empty.
        f = openFilter(b);
        c.set(*f);
        QTest::mouseClick(f->control("OKBUTTON"), Qt::LeftButton);
        EXPECT_EQ(globals().GFILTER, c.expression) << c.what;
        EXPECT_EQ(keys(b), c.listed) << c.what;
    }
    // Reset lists every event again.
    openFilter(b)->CLEARBUTTON();
    EXPECT_EQ(keys(b).size(), 4);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Browsers, SortWindowChangesTheOrderOfTheEventsBrowsers) {
    EventBrowser* events = open(EventBrowser::Kind::Events);
    EventBrowser* report = open(EventBrowser::Kind::Report);
    script.onDialog([](QDialog& d) {
        // The dialog opens with the order now in force, which is the key order at the start.
        EXPECT_TRUE(d.findChild<QRadioButton*>("ORDER1BUTTON")->isChecked());
        QTest::mouseClick(d.findChild<QRadioButton*>("ORDER2BUTTON"), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QPushButton*>("OKBUTTON"), Qt::LeftButton);
    }, "EVENTSORTWINDOW");
    events->menu()->trigger(cmd::SORTBUTTON);
    EXPECT_EQ(globals().GSORTORDER, SORTBYDATE);
    // By date: 1995, 1999, 2001, 2003. The report browser also gets the notice but keeps its key
    // order.
    EXPECT_EQ(keys(events), (QStringList{"FR/2", "AT/1", "DE/3", "AT/10"}));
    EXPECT_EQ(keys(report), (QStringList{"AT/1", "AT/10", "DE/3", "FR/2"}));

    // Escape (cancel) keeps the order; the same order again sends nothing.
    script.onDialog([](QDialog& d) {
        // The other order is chosen before Escape, so the test would fail if the choice took
        // effect on the click and not on OK.
        QTest::mouseClick(d.findChild<QRadioButton*>("ORDER1BUTTON"), Qt::LeftButton);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    events->SORTBUTTON();
    EXPECT_EQ(globals().GSORTORDER, SORTBYDATE);
    EXPECT_EQ(keys(events).front(), "FR/2");

    // Back to the key order through the dialog.
    script.onDialog([](QDialog& d) {
        EXPECT_TRUE(d.findChild<QRadioButton*>("ORDER2BUTTON")->isChecked());
        QTest::mouseClick(d.findChild<QRadioButton*>("ORDER1BUTTON"), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QPushButton*>("OKBUTTON"), Qt::LeftButton);
    });
    events->SORTBUTTON();
    EXPECT_EQ(globals().GSORTORDER, SORTBYKEY);
    EXPECT_EQ(keys(events), (QStringList{"AT/1", "AT/10", "DE/3", "FR/2"}));
    // Sets the order without the dialog and sends the notice that the browsers act on. This puts
    // the events browser back in date order for the step below.
    globals().GSORTORDER = SORTBYDATE;
    shell->broadcastMessage(nullptr, "EVENTS");

    // A browser opened now sets the shared order back to 1; the next change notice brings the
    // events browser back to key order.
    open(EventBrowser::Kind::Report);
    shell->broadcastMessage(nullptr, "EVENTS");
    EXPECT_EQ(keys(events), (QStringList{"AT/1", "AT/10", "DE/3", "FR/2"}));
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Browsers, FindMovesToTheFirstKeyThatBeginsWithTheText) {
    EventBrowser* b = open(EventBrowser::Kind::Events);
    // Finding goes by key, so the list is first put in another order, by date, to show that the
    // search switches the order and then restores it.
    b->table().setOrder(2);
    // Starts on the last event, so that the search has to move.
    b->GOBOTTOM();
    script.onDialog([](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("SEARCHSLE");
        // Typed in lower case and with blanks at the end; the edit raises the letters and keeps
        // the blanks.
        QTest::keyClicks(edit, "at/1  ");
        EXPECT_EQ(edit->text(), "AT/1  ") << "typed letters appear in upper case";
        QTest::keyClick(edit, Qt::Key_Return);
    }, "FINDDIALOG");
    b->menu()->trigger(cmd::EDITFIND);
    EXPECT_EQ(current(b), "AT/1");
    EXPECT_EQ(b->table().indexOrd(), 2) << "the order is restored";
    // In date order AT/1 stands second, after FR/2, so the row is 1 although it would be 0 by key.
    EXPECT_EQ(b->grid().selectionModel()->currentIndex().row(), 1);

    // Not found: back where it was, with the box.
    script.onDialog([](QDialog& d) {
        d.findChild<QLineEdit*>("SEARCHSLE")->setText("XX");
        QTest::mouseClick(d.findChild<QPushButton*>("FINDNEXTBUTTON"), Qt::LeftButton);
    });
    // Queued before the search, as the box appears while EDITFIND runs.
    script.answer(gui::BOXREPLY_OK, "Search for a post");
    b->EDITFIND();
    EXPECT_EQ(current(b), "AT/1");
    EXPECT_EQ(script.boxes().back().text, "Can't find the post!");
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Browsers, DeleteRemovesTheEventItsPackagesAndAllTheirMemos) {
    // AT/1 has two packages with memos and all three event memos; AT/10's package must stay.
    const std::string at1 = "AT/1";
    // Memo numbers 1 to 3 go into the fields of the event below, 3 and 4 into its packages. Number
    // 3 is therefore named twice, and deleting must cope with that.
    addPackage(at1, memoKey(at1, 3));
    addPackage(at1, memoKey(at1, 4));
    addPackage("AT/10", memoKey("AT/10", 3));
    for (int n : {1, 2, 3, 4}) addMemo(memoKey(at1, n));
    // Same number, other event: it would be lost if memos were deleted by the bare text AT/1, with
    // which this key begins too.
    addMemo(memoKey("AT/10", 3));
    {
        zt::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(rt::Value("AT/1 ")));
        // Fills OP_MEMO1 to OP_MEMO3 with the keys of the memos added above.
        for (int n : {1, 2, 3}) events.Put("OP_MEMO" + std::to_string(n), memoKey(at1, n));
        events.Commit();
    }
    EventBrowser* deleting = open(EventBrowser::Kind::Events);
    // A second browser that takes no part in the deletion; it can learn of it just through the
    // notice.
    EventBrowser* other = open(EventBrowser::Kind::Events);
    ASSERT_EQ(current(deleting), "AT/1");

    // The refusal comes first, because the record must still be there for the second round.
    script.answer(gui::BOXREPLY_NO, "Delete Record");
    deleting->menu()->trigger(cmd::DELETEBUTTON);
    EXPECT_EQ(script.boxes().back().text, "AT/1 and connected packages?");
    // The blank after AT/1 matters: count compares beginnings, and without it AT/10 would be
    // counted too.
    EXPECT_EQ(count("EVENTS", "EV1010", "AT/1 "), 1);

    script.answer(gui::BOXREPLY_YES, "Delete Record");
    deleting->DELETEBUTTON();
    EXPECT_EQ(count("EVENTS", "EV1010", "AT/1 "), 0);
    EXPECT_EQ(count("PACKAGE", "EV1010", "AT/1 "), 0);
    // The memo key holds the event key padded to 20 characters, so the blank after AT/1 tells the
    // two events apart here as well.
    EXPECT_EQ(count("MEMOTEXT", "OP_MEMO", "AT/1 "), 0);
    EXPECT_EQ(count("PACKAGE", "EV1010", "AT/10"), 1) << "another event's key that begins alike";
    EXPECT_EQ(count("MEMOTEXT", "OP_MEMO", "AT/10"), 1);
    EXPECT_EQ(keys(other), (QStringList{"AT/10", "DE/3", "FR/2"}));
    EXPECT_EQ(keys(deleting), (QStringList{"AT/10", "DE/3", "FR/2"}));
    EXPECT_EQ(current(deleting), "AT/10") << "the first event deleted: the new first one";
    EXPECT_EQ(script.unexpected(), 0);
}

// View Package hands the package windows the event (which of them opens is theirs to choose),
// and does nothing for an event without package types.
TEST_F(Browsers, ViewPackageHandsOnEveryEventWithPackageTypes) {
    QStringList viewed;
    EventBrowser* b = open(EventBrowser::Kind::Events);
    // Stands in for the package windows. It checks that the browser names itself as the asker,
    // passes its own shell and does not ask for import mode.
    hooks().viewPackages = [&](QWidget* asker, gui::ShellWindow& s, const std::string& key, const std::string&,
                               bool importMode) {
        EXPECT_EQ(asker, b);
        EXPECT_EQ(&s, shell.get());
        EXPECT_FALSE(importMode);
        viewed << QString::fromStdString(key).trimmed();
    };
    for (const char* key : {"DE/3", "FR/2", "AT/10", "AT/1 "}) {  // DE/3 has EV1150 0
        // Moves the table itself, which is enough because VIEWPACKAGE works on the table's current
        // record.
        b->table().seek(QString(key));
        b->VIEWPACKAGE();
    }
    // In the order visited, with DE/3 missing because it has no package types.
    EXPECT_EQ(viewed, (QStringList{"FR/2", "AT/10", "AT/1"}));
    EXPECT_EQ(script.unexpected(), 0);
}

// Pictures of the main windows for the documentation, when ZEPHOR_SCREENSHOTS names a directory.
TEST_F(Browsers, Screenshots) {
    const QString target = qEnvironmentVariable("ZEPHOR_SCREENSHOTS");
    // An ordinary run has no directory to write to and reports the test as skipped, not as passed.
    if (target.isEmpty()) GTEST_SKIP() << "ZEPHOR_SCREENSHOTS not set";
    EventBrowser* b = open(EventBrowser::Kind::Events);
    shell->resize(900, 520);
    // Lets Qt handle the pending resize and paint events before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(testsupport::saveScreenshot(shell.get(), target + "/events_browser.png"));
    b->FILTERBUTTON();
    QApplication::processEvents();
    EXPECT_TRUE(testsupport::saveScreenshot(shell.get(), target + "/filter_window.png"));
}

TEST_F(Browsers, TheHiddenFormViewOfTheGridFollowsTheRecord) {
    EventBrowser* b = open(EventBrowser::Kind::Events);
    EventsSubForm& sub = b->subForm();
    EXPECT_EQ(sub.windowTitle(), "DataWindow Caption");
    EXPECT_EQ(sub.control<QLabel>("SC_EV1022")->text(), "Ev1021:");
    // The same six fields as the grid's columns. Each needs a control that exists, stays hidden
    // and is bound to the table.
    for (const char* field : {"EV1010", "EV1011", "EV1015", "EV1016", "EV1020", "EV1022"}) {
        QWidget* edit = sub.control(field);
        ASSERT_NE(edit, nullptr) << field;
        EXPECT_FALSE(edit->isVisible()) << "the form view is never shown";
        EXPECT_TRUE(sub.binder().isBound(edit)) << field;
    }
    EXPECT_TRUE(b->grid().isVisible());

    b->GOBOTTOM();
    // Moving the browser is enough to refresh the hidden edit; the test does not touch the form.
    EXPECT_EQ(sub.control<QLineEdit>("EV1010")->text(), "FR/2") << "the bound edit follows the record";
}

TEST_F(Browsers, EventsDeleteStepsBackAndOthersAreIgnored) {
    EventBrowser* b = open(EventBrowser::Kind::Report);
    b->GOBOTTOM();
    // A notice about another table must leave the position alone.
    shell->broadcastMessage(nullptr, "PACKAGE");
    EXPECT_EQ(current(b), "FR/2");
    // Nothing is deleted here; the notice alone moves the browser one event back, from FR/2 to
    // DE/3. The report browser follows it although it ignores filter and sort changes.
    shell->broadcastMessage(nullptr, "EVENTSDELETE");
    EXPECT_EQ(current(b), "DE/3");
}

}  // namespace
