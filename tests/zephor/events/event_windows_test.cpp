// The new-event and edit-event windows driven as a user drives them: controls found by name,
// boxes answered through the prompt service, the result read back from the installed tables.
#include "event_fixture.h"

#include <QComboBox>
#include <QLabel>

#include <cstdlib>

#include <QTabWidget>
#include <QTest>

#include "tests/support/screenshot.h"

namespace eventstest {
namespace {

using events::EventsEditWindow;
using events::EventsNewWindow;

// Fills every page of a new window with a complete event.
void fillComplete(QWidget* w, const QString& state, const QString& id, int packageTypes = 0) {
    // The fixture's helpers, reached from this free function.
    using T = EventWindowTest;
    // The helpers are protected members of the fixture. The using declarations in a derived struct
    // make them callable from here; no object of it is ever created, since they are static.
    struct Access : T {
        using T::choose;
        using T::tick;
        using T::type;
        using T::typeDate;
    };
    // One user action: what to do, the control's object name and the value to enter. Dates are
    // written in ISO form, and the value is ignored for Tick and Untick.
    struct Step {
        enum Kind { Choose, Type, Date, Tick, Untick } kind;
        const char* control;
        QString value;
    };
    // In the order a user goes: a tick enables the controls that follow it.
    const Step steps[] = {
        {Step::Choose, "EV1015COMBOBOX", state},
        {Step::Type, "CEV1016", id},
        {Step::Date, "DEV1020", "2003-04-05"},
        {Step::Date, "DEV1022", "2003-04-09"},
        {Step::Tick, "EV1030CHECKBOX", ""},
        {Step::Type, "NEV1031", "2"},
        {Step::Type, "CEV1110", "Harbour road"},
        {Step::Choose, "EV1111COMBOBOX", "AUT"},
        {Step::Type, "CEV1115", "Vienna"},
        {Step::Choose, "EV1116COMBOBOX", "BEL"},
        {Step::Type, "CEV1120", "Brussels"},
        {Step::Choose, "EV1121COMBOBOX", "FRA"},
        {Step::Choose, "EV1130COMBOBOX", "10"},
        {Step::Choose, "EV1140COMBOBOX", "90"},
        {Step::Choose, "EV1141COMBOBOX", "91"},
        {Step::Choose, "EV1142COMBOBOX", "90"},
        {Step::Type, "NEV1150", QString::number(packageTypes == 0 ? 1 : packageTypes)},
        {Step::Type, "NEV1151", "7"},
        {Step::Choose, "EV1220COMBOBOX", "90"},
        {Step::Type, "NEV1221", "1.25"},
        {Step::Type, "NEV1222", "-3"},
        {Step::Choose, "EV1230COMBOBOX", "91"},
        {Step::Choose, "EV1231COMBOBOX", "91"},
        {Step::Choose, "EV1240COMBOBOX", "91"},
        {Step::Choose, "EV1241COMBOBOX", "91"},
        {Step::Choose, "EV1242COMBOBOX", "91"},
        {Step::Choose, "EV1250COMBOBOX", "90"},
        {Step::Type, "NEV1251", "4"},
        {Step::Type, "NEV1252", "3"},
        {Step::Tick, "EV1260CHECKBOX", ""},
        {Step::Type, "NEV1280", "2"},
        {Step::Tick, "EV1291CHECKBOX", ""},
        {Step::Choose, "EV1310COMBOBOX", "90"},
        {Step::Type, "NEV1320", "5"},
        {Step::Type, "NEV1330", "12"},
        {Step::Tick, "EV1360CHECKBOX", ""},
        {Step::Choose, "EV1410COMBOBOX", "15"},
        {Step::Choose, "EV1415COMBOBOX", "10"},
        {Step::Choose, "EV1416COMBOBOX", "11"},
        {Step::Choose, "EV1420COMBOBOX", "11"},
        {Step::Choose, "EV1440COMBOBOX", "10"},
        {Step::Choose, "EV1441COMBOBOX", "11"},
        {Step::Choose, "EV1450COMBOBOX", "10"},
        {Step::Tick, "EV1510CHECKBOX", ""},
        {Step::Choose, "EV1511COMBOBOX", "11"},
        {Step::Type, "NEV1512", "12"},
        {Step::Choose, "EV1520COMBOBOX", "11"},
        {Step::Choose, "EV1521COMBOBOX", "10"},
        {Step::Type, "NEV1522", "21"},
        {Step::Type, "NEV1530", "40"},
        {Step::Untick, "EV1531CHECKBOX", ""},
        {Step::Choose, "EV1535COMBOBOX", "90"},
        {Step::Choose, "EV1536COMBOBOX", "91"},
        {Step::Choose, "EV1540COMBOBOX", "11"},
        {Step::Tick, "EV1610CHECKBOX", ""},
    };
    // The table is worked strictly from top to bottom. NEV1031, for example, can be typed into
    // only once EV1030CHECKBOX has been ticked, and EV1511COMBOBOX waits for EV1510CHECKBOX.
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Choose: Access::choose(w, step.control, step.value); break;
            case Step::Type: Access::type(w, step.control, step.value); break;
            case Step::Date: Access::typeDate(w, step.control, QDate::fromString(step.value, Qt::ISODate)); break;
            case Step::Tick: Access::tick(w, step.control, true); break;
            case Step::Untick: Access::tick(w, step.control, false); break;
        }
    }
}

TEST_F(EventWindowTest, CompleteNewEventStoresEveryItem) {
    int packageWindows = 0;
    std::string packageKey;
    // Replaces the package window, so that the test can count how often one is asked for and keep
    // the key it would be given.
    shell::hooks().newPackage = [&](shell::Zph2ShellWindow&, const std::string& ev1010, const std::string&) {
        ++packageWindows;
        packageKey = ev1010;
    };
    QStringList heard;
    EventsNewWindow* w = events::openNewEvent(*shell_);
    EXPECT_EQ(w->windowTitle(), "New Event");
    // In a new window the controls that depend on a tick or a code start closed. These are checked
    // before the filling opens them.
    EXPECT_FALSE(enabled(w, "NEV1031"));
    EXPECT_FALSE(enabled(w, "DETAIL1BUTTON"));
    EXPECT_FALSE(enabled(w, "EV1511COMBOBOX"));
    EXPECT_FALSE(enabled(w, "EV1415COMBOBOX"));
    // Two package types, so the save must ask for exactly two package windows, both for the new
    // key.
    fillComplete(w, "DEU", "A-17", 2);
    EXPECT_EQ(w->C1015().trimmed(), "DEU");
    EXPECT_EQ(w->C1016(), "A-17");

    // A picture of every page, filled in: into the build tree, and into the documentation when
    // ZEPHOR_SCREENSHOTS is set (so that an ordinary test run leaves the sources alone).
    const std::filesystem::path shots = qEnvironmentVariableIsSet("ZEPHOR_SCREENSHOTS")
                                            ? std::filesystem::path(ZEPHOR_SOURCE_DIR) / "docs" / "screenshots"
                                            : std::filesystem::path(ZEPHOR_BINARY_DIR) / "screenshots";
    // The folder may be missing in a fresh build tree; an existing one is no error.
    std::filesystem::create_directories(shots);
    shell_->show();
    for (int p = 1; p <= 7; ++p) {
        // Tab positions count from 0 and the page names go by hundreds: p = 1 selects tab 0 and
        // gives events-page1000.png, p = 7 selects tab 6 and gives events-page1600.png. Events are
        // processed before the picture so that the page has been laid out and drawn.
        w->tabs().setCurrentIndex(p - 1);
        QApplication::processEvents();
        const auto file = shots / ("events-page" + std::to_string(1000 + (p - 1) * 100) + ".png");
        EXPECT_TRUE(testsupport::saveScreenshot(w, QString::fromStdString(file.string()))) << file;
    }
    // The lists of a page stand as one column of one width, each opens with at least fifteen
    // entries, and the two-row label of 1410 starts level with its list.
    int width = 0;
    for (const char* list : {"EV1410COMBOBOX", "EV1415COMBOBOX", "EV1416COMBOBOX", "EV1420COMBOBOX", "EV1440COMBOBOX",
                             "EV1441COMBOBOX", "EV1450COMBOBOX"}) {
        auto* box = qobject_cast<QComboBox*>(find(w, list));
        ASSERT_NE(box, nullptr) << list;
        // The first list sets the width that the others are compared with, so no pixel number is
        // fixed here.
        if (width == 0) width = box->width();
        EXPECT_EQ(box->width(), width) << list;
        EXPECT_GE(box->maxVisibleItems(), 15) << list;
    }
    auto* label = qobject_cast<QLabel*>(find(w, "SC_EV1410"));
    auto* list = find(w, "EV1410COMBOBOX");
    ASSERT_NE(label, nullptr);
    // The text begins below the label's top margin. Half a line further down is the middle of the
    // first row, which is compared with the middle of the list: a text top of 100 with a height of
    // 16 gives 108, a list at 96 with a height of 26 gives 109, and a difference of 1 passes.
    const int textTop = label->y() + label->contentsMargins().top();
    EXPECT_LE(std::abs((textTop + label->fontMetrics().height() / 2) - (list->y() + list->height() / 2)), 3)
        << "the label's first row is level with the list";

    press(w, "OKBUTTON");
    QApplication::processEvents();
    // A complete event is stored without any question. The message reads the first box only when
    // the check fails, and then there is one.
    EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes().front().text.toStdString();
    EXPECT_EQ(packageWindows, 2);
    EXPECT_EQ(packageKey.substr(0, 8), "DEU/A-17");
    EXPECT_EQ(topWindow<EventsNewWindow>("EVENTSNEWWINDOW"), nullptr) << "the window closes after the save";

    // A server of its own finds the event by key, so the values below come from the table and not
    // from the closed window.
    tables::DataServer ev = storedEvent("DEU/A-17");
    ASSERT_TRUE(ev.Used());
    // The map also fixes what boxes store. The tick on EV1030 becomes 90; the tick on EV1291
    // becomes 98 and puts -1 in EV1290. EV1281, EV1451, EV1513 and EV1523, never touched, store 0,
    // and so does the unticked EV1531.
    const std::map<std::string, double> numbers = {
        {"EV1030", 90}, {"EV1031", 2},   {"EV1130", 10},  {"EV1140", 90}, {"EV1141", 91}, {"EV1142", 90}, {"EV1150", 2},
        {"EV1151", 7},  {"EV1220", 90},  {"EV1221", 1.25}, {"EV1222", -3}, {"EV1230", 91}, {"EV1231", 91}, {"EV1240", 91},
        {"EV1241", 91}, {"EV1242", 91},  {"EV1250", 90},  {"EV1251", 4},  {"EV1252", 3},  {"EV1260", 90}, {"EV1280", 2},
        {"EV1281", 0},  {"EV1290", -1},  {"EV1291", 98},  {"EV1310", 90}, {"EV1320", 5},  {"EV1330", 12}, {"EV1360", 90},
        {"EV1410", 15}, {"EV1415", 10},  {"EV1416", 11},  {"EV1420", 11}, {"EV1440", 10}, {"EV1441", 11}, {"EV1450", 10},
        {"EV1451", 0},  {"EV1510", 90},  {"EV1511", 11},  {"EV1512", 12}, {"EV1513", 0},  {"EV1520", 11}, {"EV1521", 10},
        {"EV1522", 21}, {"EV1523", 0},   {"EV1530", 40},  {"EV1531", 0},  {"EV1535", 90}, {"EV1536", 91}, {"EV1540", 11},
        {"EV1610", 90}};
    for (const auto& [field, value] : numbers) EXPECT_DOUBLE_EQ(ev.GetNumber(field), value) << field;
    // State, slash and number take 8 characters, and 12 blanks fill the key to its width of 20.
    EXPECT_EQ(ev.GetString("EV1010"), "DEU/A-17            ");
    EXPECT_EQ(ev.GetString("EV1015"), "DEU ");
    EXPECT_EQ(ev.GetString("EV1016").substr(0, 4), "A-17");
    EXPECT_EQ(ev.GetString("EV1110").substr(0, 12), "Harbour road");
    EXPECT_EQ(ev.GetString("EV1111"), "AUT ");
    EXPECT_EQ(ev.GetString("EV1116"), "BEL ");
    EXPECT_EQ(ev.GetString("EV1121"), "FRA ");
    EXPECT_EQ(ev.GetDate("EV1020"), rt::Date::FromYmd(2003, 4, 5));
    EXPECT_EQ(ev.GetDate("EV1022"), rt::Date::FromYmd(2003, 4, 9));
    // The three text keys are written with the event itself, although no text was entered: the
    // padded event key followed by the number in two places.
    const std::string base = "DEU/A-17" + std::string(12, ' ');
    EXPECT_EQ(ev.GetString("OP_MEMO1"), base + " 1");
    EXPECT_EQ(ev.GetString("OP_MEMO2"), base + " 2");
    EXPECT_EQ(ev.GetString("OP_MEMO3"), base + " 3");
    EXPECT_TRUE(ev.GetLogical("COMPLETE"));
    // Both indexes hold the new record.
    ev.SetOrder(2);
    EXPECT_TRUE(ev.Seek(rt::Value(std::string("20030405DEU/A-17"))));
}

TEST_F(EventWindowTest, IncompleteEventWalksThroughEveryQuestion) {
    EventsNewWindow* w = events::openNewEvent(*shell_);
    // Kept to check that each question also brings the page it concerns to the front.
    auto* tabs = qobject_cast<QTabWidget*>(find(w, "TABCONTROLNEW"));
    // Each step: the box Save shows, answered No, then what the user adds before the next Save.
    struct Step {
        // The page and text are what Save must show. A hard stop offers only OK, because without
        // state and number there is no key to store the event under; the other questions can be
        // answered Yes to save anyway.
        const char* page;
        const char* text;
        bool hardStop;
        std::function<void()> add;
    };
    // The order is that in which Save checks the items, and each addition settles just the
    // question before it. Some answers decide what comes next: ticking EV1030 leads to the
    // question on 1031, the code 16 in 1410 still asks for 1415-1416, and 91 in 1310 avoids a
    // question on 1320-1330.
    const std::vector<Step> steps = {
        {"NEW_PAGE1", "Add information for Field 1015!", true, [&] { choose(w, "EV1015COMBOBOX", "FRA"); }},
        {"NEW_PAGE1", "Add information for Field 1016!", true, [&] { type(w, "CEV1016", "F9"); }},
        {"NEW_PAGE1", "Add information for Field 1020!", false, [&] { typeDate(w, "DEV1020", QDate(1999, 1, 2)); }},
        {"NEW_PAGE1", "Add information for Field 1022!", false, [&] { typeDate(w, "DEV1022", QDate(1999, 1, 3)); tick(w, "EV1030CHECKBOX", true); }},
        {"NEW_PAGE1", "Add information for Field 1031!", false, [&] { type(w, "NEV1031", "3"); }},
        {"NEW_PAGE2", "Add information for section 1110-1130!", false,
         [&] {
             // The section is asked about as a whole, so its three texts, three countries and the
             // code of 1130 are all supplied before the next Save.
             type(w, "CEV1110", "x"), type(w, "CEV1115", "y"), type(w, "CEV1120", "z");
             choose(w, "EV1111COMBOBOX", "AUT"), choose(w, "EV1116COMBOBOX", "AUT"), choose(w, "EV1121COMBOBOX", "AUT");
             choose(w, "EV1130COMBOBOX", "11");
         }},
        {"NEW_PAGE2", "Add information for section 1140-1151!", false,
         [&] {
             type(w, "NEV1150", "1"), type(w, "NEV1151", "1");
             for (const char* b : {"EV1140COMBOBOX", "EV1141COMBOBOX", "EV1142COMBOBOX"}) choose(w, b, "91");
         }},
        {"NEW_PAGE3", "Add information for section 1220-1250!", false,
         [&] {
             // The code 90 is chosen on purpose: in 1220 it makes 1221 required and in 1250 it
             // makes 1251-1252 required, which produces the next two questions.
             for (const char* b : {"EV1220COMBOBOX", "EV1230COMBOBOX", "EV1231COMBOBOX", "EV1240COMBOBOX", "EV1241COMBOBOX",
                                   "EV1242COMBOBOX", "EV1250COMBOBOX"})
                 choose(w, b, "90");
         }},
        {"NEW_PAGE3", "Add information for Field 1221!", false, [&] { type(w, "NEV1221", "2"); }},
        {"NEW_PAGE3", "Add information for section 1251-1252!", false, [&] { type(w, "NEV1251", "1"), type(w, "NEV1252", "1"); }},
        {"NEW_PAGE4", "Add information for section 1320-1330!", false, [&] { choose(w, "EV1310COMBOBOX", "91"); }},
        {"NEW_PAGE5", "Add information for Field 1410!", false, [&] { choose(w, "EV1410COMBOBOX", "16"); }},
        {"NEW_PAGE5", "Add information for Fields 1415-1416!", false,
         [&] { choose(w, "EV1415COMBOBOX", "10"), choose(w, "EV1416COMBOBOX", "10"); }},
        {"NEW_PAGE5", "Add information for Field 1420!", false, [&] { choose(w, "EV1420COMBOBOX", "10"); }},
        {"NEW_PAGE5", "Add information for Field 1440!", false, [&] { choose(w, "EV1440COMBOBOX", "10"); }},
        {"NEW_PAGE5", "Add information for Field 1450!", false, [&] { tick(w, "EV1451CHECKBOX", true); tick(w, "EV1510CHECKBOX", true); }},
        {"NEW_PAGE6", "Add information for section 1511-1540!", false, [&] {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        // Boxes from the previous step are dropped, so that exactly one box per Save can be
        // demanded and front() is the one just shown.
        prompts_.clear();
        // The answer has to be queued before the press, because the box is answered while the
        // press is being handled.
        prompts_.answer(step.hardStop ? BOXREPLY_OK : BOXREPLY_NO, "Information is missing!");
        press(w, "OKBUTTON");
        ASSERT_EQ(prompts_.boxes().size(), 1u);
        const auto& box = prompts_.boxes().front();
        const QString expected = QString::fromLatin1(step.text) +
                                 (step.hardStop ? QString() : QStringLiteral(" Do You want to save the incomplete event and quit?"));
        EXPECT_EQ(box.text, expected);
        EXPECT_EQ(box.icon, gui::BoxIcon::Stop);
        EXPECT_EQ(box.buttons, step.hardStop ? gui::BoxButtons::Ok : gui::BoxButtons::YesNo);
        EXPECT_EQ(tabs->currentWidget()->objectName(), step.page);
        // Looks for the final key at every step. Once state and number are known this would find
        // an event stored too early, in spite of the answer No.
        EXPECT_FALSE(storedEvent("FRA/F9").Used()) << "nothing is written before the user agrees";
        // Runs last, so the page and text are checked before the additions change anything. The
        // last step adds nothing, which leaves its question open for the answer Yes below.
        step.add();
    }
    // The last question answered Yes stores the event as incomplete.
    prompts_.clear();
    prompts_.answer(BOXREPLY_YES, "Information is missing!");
    press(w, "OKBUTTON");
    tables::DataServer ev = storedEvent("FRA/F9");
    ASSERT_TRUE(ev.Used());
    // The event is stored with its gaps, and COMPLETE records that it has them.
    EXPECT_FALSE(ev.GetLogical("COMPLETE"));
    // Ticking EV1451 stores 98 there and -1 in EV1450, and that pair was enough to settle the
    // question on 1450.
    EXPECT_EQ(ev.GetNumber("EV1451"), 98);
    EXPECT_EQ(ev.GetNumber("EV1450"), -1);
    EXPECT_EQ(ev.GetNumber("EV1510"), 90);
    // The section switch EV1510 was ticked but no code was chosen in it: the missing choice is
    // stored as 0.
    EXPECT_EQ(ev.GetNumber("EV1511"), 0);
    EXPECT_EQ(ev.GetNumber("EV1310"), 91);
    EXPECT_EQ(ev.GetNumber("EV1031"), 3);
}

TEST_F(EventWindowTest, NewEventWithAnExistingKeyIsRefused) {
    EventsNewWindow* first = events::openNewEvent(*shell_);
    fillComplete(first, "DEU", "K1");
    press(first, "OKBUTTON");
    ASSERT_TRUE(storedEvent("DEU/K1").Used());
    // The row count after the first save. If it is unchanged after the second attempt, the refusal
    // appended nothing, not even an empty row.
    const long before = tables::DataServer("EVENTS").LastRec();

    EventsNewWindow* second = events::openNewEvent(*shell_);
    // The same state and number with all items filled in, so that no question about missing
    // information comes before the check of the key.
    fillComplete(second, "DEU", "K1");
    prompts_.answer(BOXREPLY_OK, "New Event");
    press(second, "OKBUTTON");
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes().back().text, "This event already exists! Edit the existing event!");
    EXPECT_EQ(tables::DataServer("EVENTS").LastRec(), before);
    EXPECT_NE(topWindow<EventsNewWindow>("EVENTSNEWWINDOW"), nullptr) << "the window stays open";

    // Nor does its detail button open the stored event's text.
    tick(second, "EV1260CHECKBOX", true);
    prompts_.answer(BOXREPLY_OK, "New Event");
    press(second, "DETAIL1BUTTON");
    // The detail button makes the same check of the key as Save and, after the message, opens no
    // text window.
    EXPECT_EQ(topWindow<events::MemoNewWindow>("MEMONEWWINDOW"), nullptr);
}

// The entries open empty for typing (the blanks that pad their values are not shown), and Enter in
// an entry keeps the window and what was typed.
TEST_F(EventWindowTest, EnterInAnEntryKeepsWhatWasTyped) {
    // The shell is shown so that the entries can take the focus and the visibility check below
    // means something.
    shell_->show();
    EventsNewWindow* w = events::openNewEvent(*shell_);
    QApplication::processEvents();
    ASSERT_TRUE(find(w, "CANCELBUTTON")->isVisible());
    auto* edit = qobject_cast<QLineEdit*>(find(w, "CEV1110"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "Hamburg");
    QTest::keyClick(edit, Qt::Key_Return);
    // Enter is sent once to the entry and once to the window itself. Neither may set off a button
    // such as Cancel, which would close the window and lose the text.
    QTest::keyClick(w, Qt::Key_Enter);
    QApplication::processEvents();
    EXPECT_EQ(topWindow<EventsNewWindow>("EVENTSNEWWINDOW"), w);
    EXPECT_EQ(edit->text().trimmed(), "Hamburg");
    // A number entry takes digits only, as many as its field holds: other text is refused with
    // a message when the editing ends, and the entry is as it was.
    auto* packages = qobject_cast<QLineEdit*>(find(w, "NEV1150"));
    ASSERT_NE(packages, nullptr);
    // The entry is enabled and emptied directly, so the test depends neither on the page's rules
    // nor on the starting value.
    packages->setEnabled(true);
    packages->setText(QString());
    packages->setFocus();
    QTest::keyClicks(packages, "x3");
    // A wrong character is not blocked while typing: the check comes only when the editing ends,
    // here with Return.
    EXPECT_EQ(packages->text(), "x3");
    prompts_.answer(gui::BOXREPLY_OK, "Whole number");
    QTest::keyClick(packages, Qt::Key_Return);
    QApplication::processEvents();
    // The refused "x3" is replaced as a whole by the former empty text; the digit in it is not
    // kept.
    EXPECT_EQ(packages->text(), "");
    // After the refusal the entry accepts a proper number as before.
    QTest::keyClicks(packages, "3");
    EXPECT_EQ(packages->text(), "3");
}

TEST_F(EventWindowTest, GoverningRulesOfThePages) {
    EventsNewWindow* w = events::openNewEvent(*shell_);
    tick(w, "EV1030CHECKBOX", true);
    EXPECT_TRUE(enabled(w, "NEV1031"));
    type(w, "NEV1031", "4");
    tick(w, "EV1030CHECKBOX", false);
    EXPECT_FALSE(enabled(w, "NEV1031"));
    // Compare 1220 and 1310 below, where closing the entry also resets its number.
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "NEV1031"))->text(), "4") << "unticking keeps the number";

    choose(w, "EV1220COMBOBOX", "90");
    EXPECT_TRUE(enabled(w, "NEV1221"));
    type(w, "NEV1221", "3");
    type(w, "NEV1222", "2");
    // Going from 90 to 91 closes 1221 and resets it, while 1222 keeps its 2.
    choose(w, "EV1220COMBOBOX", "91");
    EXPECT_FALSE(enabled(w, "NEV1221"));
    // Compared as a number, since an empty text and any way of writing zero both convert to 0.0.
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "NEV1221"))->text().toDouble(), 0.0);
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "NEV1222"))->text(), "2") << "1222 is never cleared";

    // The box works in reverse: a tick closes the number entry beside it and clearing the box
    // opens it again.
    tick(w, "EV1281CHECKBOX", true);
    EXPECT_FALSE(enabled(w, "NEV1280"));
    tick(w, "EV1281CHECKBOX", false);
    EXPECT_TRUE(enabled(w, "NEV1280"));

    choose(w, "EV1310COMBOBOX", "90");
    // A number is typed first so that the change to 97 has something to reset.
    type(w, "NEV1320", "5");
    EXPECT_TRUE(enabled(w, "NEV1330"));
    choose(w, "EV1310COMBOBOX", "97");
    EXPECT_FALSE(enabled(w, "NEV1320"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, "NEV1320"))->text().toDouble(), 0.0);

    choose(w, "EV1410COMBOBOX", "15");
    EXPECT_TRUE(enabled(w, "EV1415COMBOBOX") && enabled(w, "EV1416COMBOBOX"));
    // A choice is made while the list is open, to show that closing it through 1410 only disables
    // it.
    choose(w, "EV1415COMBOBOX", "11");
    choose(w, "EV1410COMBOBOX", "10");
    EXPECT_FALSE(enabled(w, "EV1415COMBOBOX") || enabled(w, "EV1416COMBOBOX"));
    EXPECT_TRUE(qobject_cast<gui::CodeComboBox*>(find(w, "EV1415COMBOBOX"))->hasChoice()) << "choices stay";

    // A code is chosen first, so that the tick has a choice to remove. Unlike 1415, this list
    // loses its choice when it closes.
    choose(w, "EV1450COMBOBOX", "10");
    tick(w, "EV1451CHECKBOX", true);
    EXPECT_FALSE(enabled(w, "EV1450COMBOBOX"));
    EXPECT_FALSE(qobject_cast<gui::CodeComboBox*>(find(w, "EV1450COMBOBOX"))->hasChoice());
    EXPECT_EQ(qobject_cast<gui::CodeComboBox*>(find(w, "EV1450COMBOBOX"))->placeholderText(), "-1")
        << "the list shows the value an unknown severity stores";

    tick(w, "EV1510CHECKBOX", true);
    EXPECT_TRUE(enabled(w, "EV1540COMBOBOX") && enabled(w, "NEV1512"));
    // Within the open section the tick on 1513 closes 1512 alone.
    tick(w, "EV1513CHECKBOX", true);
    EXPECT_FALSE(enabled(w, "NEV1512"));
    tick(w, "EV1510CHECKBOX", false);
    EXPECT_FALSE(enabled(w, "EV1540COMBOBOX"));
    // 1513 is still ticked at this point, yet switching the section off and on opens 1512 again:
    // the switch does not look at 1513.
    tick(w, "EV1510CHECKBOX", true);
    EXPECT_TRUE(enabled(w, "NEV1512")) << "the section switch enables all twelve";

    tick(w, "EV1610CHECKBOX", true);
    // The button for this text follows its own box, independently of the rules above.
    EXPECT_TRUE(enabled(w, "DETAIL2BUTTON"));
}

}  // namespace
}  // namespace eventstest
