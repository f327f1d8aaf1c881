// Forms from control tables and the controls of the library.
#include "gui_fixtures.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/datetext.h"
#include "zephor/platform/gui/form.h"
#include "tests/support/scripted_prompts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zephor::gui;
using namespace guitest;

namespace {

// The columns are number, kind, name, then left, top, width and height in dialog units, then the
// text, the status tip, the flags and the longest text allowed. Columns left out at the end keep
// their defaults.
constexpr ControlSpec kReindexControls[] = {
    {100, ControlKind::ProgressBar, "PROGRESSBAR", 8, 30, 185, 10},
    {101, ControlKind::CentredText, "VFILETEXT", 8, 8, 185, 16, "Do You want to reindex the databases?"},
    {102, ControlKind::DefaultButton, "OKBUTTON", 40, 48, 50, 14, "OK"},
    {103, ControlKind::PushButton, "CANCELBUTTON", 110, 48, 50, 14, "Cancel", "Leave without reindexing"},
    {104, ControlKind::SingleLineEdit, "CWHAT", 0, 0, 30, 12, "", "", Hidden | Disabled, 6},
    {105, ControlKind::DateEdit, "EV1020", 8, 62, 40, 12},
    {106, ControlKind::ComboBox, "EV1015COMBOBOX", 60, 62, 80, 60},
    {107, ControlKind::CheckBox, "EV1030CHECKBOX", 150, 62, 40, 12, "Yes"},
    {108, ControlKind::TabControl, "TABCONTROLEDIT", 0, 80, 200, 40},
};
// In dialog units. At a base of 8 by 16 the window becomes 201 * 8 / 4 = 402 pixels wide and 68 *
// 16 / 8 = 136 high.
constexpr FormSpec kReindexForm{"ReindexWindow", "Reindex files.", 201, 68, kReindexControls};

TEST(Form, BuildsTheNamedControlsAtTheirPlaces) {
    DataWindow w;
    // A fixed base instead of one taken from a font, so that the expected pixels do not depend on
    // the fonts installed.
    const Form& form = w.buildForm(kReindexForm, DialogUnits{8, 16});
    EXPECT_EQ(w.windowTitle(), "Reindex files.");
    EXPECT_EQ(w.size(), QSize(402, 136));

    struct Case {
        const char* name;
        const char* className;
        QRect pixels;  // two pixels per horizontal unit, two per vertical one
    };
    // Each rectangle is the table's row doubled: OKBUTTON at 40, 48 with size 50 by 14 becomes 80,
    // 96 with size 100 by 28.
    const Case cases[] = {
        {"PROGRESSBAR", "zephor::gui::ProgressBar", {16, 60, 370, 20}},
        {"VFILETEXT", "QLabel", {16, 16, 370, 32}},
        {"OKBUTTON", "QPushButton", {80, 96, 100, 28}},
        {"CANCELBUTTON", "QPushButton", {220, 96, 100, 28}},
        {"CWHAT", "QLineEdit", {0, 0, 60, 24}},
        {"EV1020", "zephor::gui::DateTextEdit", {16, 124, 80, 24}},
        {"EV1015COMBOBOX", "zephor::gui::CodeComboBox", {120, 124, 160, 120}},
        {"EV1030CHECKBOX", "QCheckBox", {300, 124, 80, 24}},
        {"TABCONTROLEDIT", "zephor::gui::TabControl", {0, 160, 400, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = w.findChild<QWidget*>(c.name);
        // Ends the whole test when a control is missing, since the checks below dereference the
        // pointer.
        ASSERT_NE(widget, nullptr);
        // findChild compares names exactly, so getting the same widget for the lower-case name
        // shows that the form's own lookup ignores case.
        EXPECT_EQ(widget, form.control(QString(c.name).toLower())) << "names are found in any case";
        // The meta-object names the class of the object itself, so a plain QLineEdit in the place
        // of a DateTextEdit does not pass.
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        if (QString(c.name).endsWith("COMBOBOX")) {
            // Closed, a combo box is one line high; the form's height is that of its list.
            EXPECT_EQ(widget->geometry().topLeft(), c.pixels.topLeft());
            EXPECT_EQ(widget->width(), c.pixels.width());
            EXPECT_EQ(widget->height(), widget->sizeHint().height());
        } else {
            EXPECT_EQ(widget->geometry(), c.pixels);
        }
    }
    // The control's number from the table finds the same widget as its name.
    EXPECT_EQ(form.control(101), w.findChild<QLabel*>("VFILETEXT"));
    EXPECT_EQ(w.control<QLabel>("VFILETEXT")->text(), "Do You want to reindex the databases?");
    // The alignment also holds a vertical flag, so only the horizontal centre bit is compared.
    EXPECT_EQ(w.control<QLabel>("VFILETEXT")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(w.control("CANCELBUTTON")->statusTip(), "Leave without reindexing");
    auto* cwhat = w.control<QLineEdit>("CWHAT");
    EXPECT_FALSE(cwhat->isEnabled());
    EXPECT_EQ(cwhat->maxLength(), 6);
    // Children of a window that is not shown are all invisible. Only after this call does the next
    // check tell a hidden control from an ordinary one.
    w.show();
    EXPECT_FALSE(cwhat->isVisible());
    EXPECT_TRUE(w.control("OKBUTTON")->isVisible());
}

TEST(Form, DialogUnitsFollowTheFont) {
    QFont small("DejaVu Sans", 8), large("DejaVu Sans", 16);
    // Only the order of the two results is compared, because the pixel values depend on the font
    // the system really supplies.
    const DialogUnits s = DialogUnits::fromFont(small), l = DialogUnits::fromFont(large);
    EXPECT_GT(l.baseX, s.baseX);
    EXPECT_GT(l.baseY, s.baseY);
}

// A list box grows into free room towards its longest text, but never past the control beside
// it, out of its frame or its window, and never shrinks.
TEST(Form, AControlWidensOnlyIntoFreeRoom) {
    // FREE has nothing to its right on its own line, while BESIDE meets SC_NEXT at 80. SC_BELOW
    // stands further down and must not count as a neighbour of FREE.
    constexpr ControlSpec controls[] = {
        {100, ControlKind::GroupBox, "GROUPBOX1", 0, 0, 180, 60, "Frame"},
        {101, ControlKind::ComboBox, "FREE", 10, 10, 40, 12},
        {102, ControlKind::ComboBox, "BESIDE", 10, 30, 40, 12},
        {103, ControlKind::FixedText, "SC_NEXT", 80, 32, 40, 10, "Next"},
        {104, ControlKind::FixedText, "SC_BELOW", 55, 50, 40, 10, "Below"},
    };
    DataWindow w;
    // With a horizontal base of 4 one unit is one pixel, so the widths below can be read straight
    // from the table.
    w.buildForm({"Widen", "", 200, 80, controls}, DialogUnits{4, 16});
    QWidget* free = w.control("FREE");
    QWidget* beside = w.control("BESIDE");
    const QRect frame = w.control("GROUPBOX1")->geometry();
    const int nextLeft = w.control("SC_NEXT")->x();

    struct Case {
        QWidget* control;
        // The third case allows 0 + 180 - 8 - 10 = 162, which keeps 8 free before the frame's
        // edge. The fourth allows 80 - 8 - 10 = 62 before SC_NEXT.
        int wanted, width;
    } cases[] = {
        {free, 60, 60},                              // room enough
        {free, 30, 60},                              // never narrows
        {free, 400, frame.x() + frame.width() - 8 - free->x()},  // up to its frame
        {beside, 400, nextLeft - 8 - beside->x()},    // up to the control beside it
    };
    // The order of the cases matters, as they work on the same controls: the second expects 60
    // because the first has already widened FREE to that.
    for (const Case& c : cases) {
        widenIntoFreeRoom(c.control, c.wanted);
        EXPECT_EQ(c.control->width(), c.width) << c.control->objectName().toStdString() << " " << c.wanted;
    }
    // FREE now reaches from 10 to 172 and so passes above SC_BELOW, which starts at 55. Only their
    // different heights keep them apart.
    EXPECT_FALSE(free->geometry().intersects(w.control("SC_BELOW")->geometry()));
}

TEST(Form, PushButtonsSendTheirNameAndEnterPressesTheDefault) {
    DataWindow w;
    w.buildForm(kReindexForm, DialogUnits{8, 16});
    // The handlers write into one list, so the check at the end covers the order and the number of
    // calls as well.
    QStringList calls;
    w.onCommand("OKBUTTON", [&] { calls << "OK"; });
    w.onCommand("CANCELBUTTON", [&] { calls << "Cancel"; });
    w.show();
    QTest::mouseClick(w.control("CANCELBUTTON"), Qt::LeftButton);
    auto* date = w.control<QLineEdit>("EV1020");
    date->setFocus();
    // The key goes to the date field and not to a button, so the "OK" in the list can only come
    // through the default button.
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_EQ(calls, (QStringList{"Cancel", "OK"}));
}

TEST(Form, ATabPageSendsWhatItDoesNotHandleToItsWindow) {
    DataWindow w;
    w.buildForm(kReindexForm, DialogUnits{8, 16});
    auto* tabs = w.control<TabControl>("TABCONTROLEDIT");
    // Both pages are built from this table and so hold a button of the same name. Which handler
    // runs depends on the page clicked, not on the name.
    constexpr ControlSpec pageControls[] = {{100, ControlKind::PushButton, "DETAIL1BUTTON", 4, 4, 60, 14, "View/Edit Details"}};
    QStringList calls;
    for (const char* name : {"EDIT_PAGE1", "EDIT_PAGE2"}) {
        // The page belongs to the window under test, which is where a command the page has no
        // handler for is expected to arrive.
        auto* page = new DataWindow(&w);
        page->setObjectName(name);
        page->buildForm({name, "", 0, 0, pageControls}, DialogUnits{8, 16});
        // The QString on one side makes this a comparison of texts; two plain char pointers would
        // be compared by address.
        tabs->appendTab(page, name == QString("EDIT_PAGE1") ? "1000" : "1100");
    }
    // Only the second page gets a handler of its own. The first has none, so its click must reach
    // the window's handler.
    qobject_cast<DataWindow*>(tabs->page("EDIT_PAGE2"))->onCommand("DETAIL1BUTTON", [&] { calls << "page"; });
    w.onCommand("DETAIL1BUTTON", [&] { calls << "window"; });
    // Pages are chosen by their name, in any case, and not by the label on the tab, which is
    // "1100" here.
    EXPECT_TRUE(tabs->selectTab("edit_page2"));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "EDIT_PAGE2");
    // An unknown name is reported by the result.
    EXPECT_FALSE(tabs->selectTab("EDIT_PAGE9"));
    // The button is searched from its page, since a search from the window could find the one on
    // the other page.
    QTest::mouseClick(tabs->page("EDIT_PAGE2")->findChild<QPushButton*>("DETAIL1BUTTON"), Qt::LeftButton);
    QTest::mouseClick(tabs->page("EDIT_PAGE1")->findChild<QPushButton*>("DETAIL1BUTTON"), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"page", "window"}));
}

TEST(DateText, CountryTwoWithEpoch1990) {
    // Country 2 writes year, month and day with dots. The epoch starts the hundred years that two
    // digits can mean, here 1990 to 2089: "90" is 1990 and "89" is 2089.
    const DateSettings s{2, 1990};
    struct Case {
        const char* text;
        // There are three outcomes: a valid date, a null QDate for a blank text, and no value for
        // a text that cannot be read as a date.
        std::optional<QDate> date;
    };
    const Case cases[] = {
        {"95.03.17", QDate(1995, 3, 17)},
        {"90.01.01", QDate(1990, 1, 1)},
        {"89.12.31", QDate(2089, 12, 31)},
        {"04.12.31", QDate(2004, 12, 31)},
        {"2004.02.29", QDate(2004, 2, 29)},
        {"  .  .  ", QDate()},
        {"", QDate()},
        {"01.02.29", std::nullopt},  // no 29 February in 2001
        {"99.13.01", std::nullopt},
        {"99.1 .  ", std::nullopt},
        {"99/01/01", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = textToDate(c.text, s);
        // Checked first and ending the test on a difference, so that inside the branch below both
        // sides are known to hold a value.
        ASSERT_EQ(got.has_value(), c.date.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.date);
        }
    }
    EXPECT_EQ(dateToText(QDate(2004, 12, 31), s), "04.12.31");
    // The null date is written as blanks between the separators, the same text that the table
    // above reads back as the null date.
    EXPECT_EQ(dateToText(QDate(), s), "  .  .  ");
    EXPECT_EQ(dateToText(QDate(1999, 1, 9), DateSettings{5, 1990}), "09.01.99");
    // Country 1 puts the month first, so this is 1 September. The line before has the same digits
    // with the day first, where they mean 9 January.
    EXPECT_EQ(textToDate("09/01/99", DateSettings{1, 1990}), QDate(1999, 9, 1));
    // With the century on, a date never reads ambiguously; two-digit years typed still count.
    const DateSettings century{2, 1990, true};
    EXPECT_EQ(dateToText(QDate(2004, 12, 31), century), "2004.12.31");
    EXPECT_EQ(dateToText(QDate(1999, 1, 9), DateSettings{5, 1990, true}), "09.01.1999");
    // The year takes four blanks here, so the empty text is as wide as a written date.
    EXPECT_EQ(dateToText(QDate(), century), "    .  .  ");
    EXPECT_EQ(textToDate("    .  .  ", century), QDate());
    EXPECT_EQ(textToDate("04.12.31", century), QDate(2004, 12, 31));
}

// A number entry keeps what is typed, and refuses a text that is no number of its field when the
// editing ends: with a message, the text it had before, and the focus kept.
TEST(NumberEntry, ADecimalPointOrLetterInAWholeNumberIsRefused) {
    ScriptedPrompts prompts;
    // Declared after the prompts, so it is destroyed before the object it was given.
    ScopedPrompts scoped(prompts);
    QWidget window;
    auto* count = new QLineEdit(&window);
    auto* amount = new QLineEdit(&window);
    // An entry without number rules. It only serves to take the focus away from the others, which
    // ends their editing.
    auto* next = new QLineEdit(&window);
    // The numbers are the places of the field and its decimals. Sign and decimal point use up
    // places too: "-12.50" just fills the 6 of the amount, while "-123.45" needs 7.
    acceptNumbersOnly(count, 2, 0);
    acceptNumbersOnly(amount, 6, 2);
    window.show();
    // Qt gives the keyboard focus to widgets of the active window only. Without this the focus
    // changes that end the editing would not take place.
    QApplication::setActiveWindow(&window);
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* kept;  // what the entry holds afterwards
        const char* box;   // the refusal's title, "" for none
    } cases[] = {
        {count, "0.4", "7", "Whole number"},
        {count, "4a", "7", "Whole number"},
        {count, "123", "7", "Whole number"},  // more digits than the field holds
        {count, "-4", "-4", ""},
        {count, "-12", "7", "Whole number"},  // the sign is one of the field's two places
        {amount, "-12.50", "-12.50", ""},
        {amount, "-123.45", "7", "Number"},
        {count, "12", "12", ""},
        {amount, "1.25", "1.25", ""},
        {amount, "1.255", "7", "Number"},
        {amount, "1,5", "7", "Number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A valid starting text, and the one a refusal must bring back. After a refusal the entry
        // holds it again, so moving on to the other entry in the next case raises no further box.
        c.edit->setText("7");
        c.edit->setFocus();
        QApplication::processEvents();
        // What is typed replaces the 7. Without the selection "4a" would be added to it and give
        // "74a".
        c.edit->selectAll();
        QTest::keyClicks(c.edit, c.typed);
        EXPECT_EQ(c.edit->text(), c.typed) << "what is typed is seen";
        // The answer has to be in place before the focus moves, because the box opens during that
        // change.
        if (*c.box) prompts.answer(BOXREPLY_OK, c.box);
        // The boxes of all cases collect in one list, so each case counts from here.
        const size_t before = prompts.boxes().size();
        next->setFocus();
        // Lets queued events run, so that the checks see the entry after the focus has settled.
        QApplication::processEvents();
        EXPECT_EQ(c.edit->text(), c.kept);
        EXPECT_EQ(prompts.boxes().size(), before + (*c.box ? 1 : 0));
        if (*c.box) {
            EXPECT_TRUE(prompts.boxes().back().text.startsWith(QStringLiteral("\"%1\" is ").arg(c.typed)))
                << prompts.boxes().back().text.toStdString();
            EXPECT_EQ(QApplication::focusWidget(), c.edit) << "the entry keeps the focus";
        }
    }
    // The boxes are numbered by refusal and not by case. Number 3 below is the fifth case, "-12",
    // since "-4" before it raised none.
    EXPECT_EQ(prompts.boxes()[0].text,
              "\"0.4\" is not a whole number. This field takes digits only, at most 2 of them. A minus sign takes the "
              "place of one of them.");
    EXPECT_EQ(prompts.boxes()[3].text,
              "\"-12\" is too long for this field. It takes at most 2 digits. A minus sign takes the place of one of "
              "them.");
    EXPECT_EQ(prompts.unexpected(), 0);
}

TEST(KeyEntry, LettersAreTypedInUpperCase) {
    QLineEdit edit;
    typeInUpperCase(&edit);
    // Digits and the minus sign have no upper case and must come through unchanged.
    QTest::keyClicks(&edit, "abc-1x");
    EXPECT_EQ(edit.text(), "ABC-1X");
}

TEST(DateText, TypedIntoTheEditIncludingTheEmptyDate) {
    ScriptedPrompts prompts;
    ScopedPrompts scoped(prompts);
    DateTextEdit edit(nullptr, DateSettings{2, 1990});
    EXPECT_EQ(edit.displayText(), "  .  .  ");
    EXPECT_TRUE(edit.isEmptyDate());
    edit.show();
    QApplication::setActiveWindow(&edit);
    QList<QDate> changes;
    QObject::connect(&edit, &DateTextEdit::dateChanged, [&](const QDate& d) { changes << d; });

    // The empty date gives way to what is typed: the year in two digits, in four, or digits alone.
    const struct {
        const char* typed;
        QDate date;
    } typings[] = {{"950317", QDate(1995, 3, 17)}, {"2024.05.01", QDate(2024, 5, 1)}, {"24.05.02", QDate(2024, 5, 2)},
                   {"20240503", QDate(2024, 5, 3)}};
    for (const auto& t : typings) {
        // Each typing starts from the empty date, so a result cannot be left over from the typing
        // before.
        edit.setDate(QDate());
        // The field still has the focus from the last round, and setting it again would send no
        // event. Dropping it first makes the field go through gaining the focus each time.
        edit.clearFocus();
        edit.setFocus();
        // With the focus the blanks and dots of the empty date are gone. Otherwise the typed
        // characters would be mixed with them.
        EXPECT_EQ(edit.text(), "") << t.typed;
        QTest::keyClicks(&edit, t.typed);
        // Return ends the editing, and only then is the text read as a date.
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(edit.date(), t.date) << t.typed;
        EXPECT_EQ(edit.lastDate(), t.date) << t.typed;
    }
    // The slash is refused along with the letter, as country 2 separates with dots. The text also
    // shows that Return left the digits as they were typed.
    QTest::keyClicks(&edit, "x/");
    EXPECT_EQ(edit.text(), "20240503") << "only digits, separators and blanks are typed";

    // Clearing every digit gives the empty date.
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.displayText(), "  .  .  ");
    EXPECT_TRUE(edit.isEmptyDate());

    // A text that is no date is refused with a message; the field keeps it to be put right.
    changes.clear();
    // This becomes the last good date, which the refusal below must leave alone. The list of
    // changes was emptied before this call, so the check at the end also shows that setting a date
    // from code sends no signal.
    edit.setDate(QDate(2001, 5, 1));
    edit.setText("2024.02.31");
    prompts.answer(BOXREPLY_OK, "Date");
    // Sent by hand, so the check of the text runs without any key or change of focus.
    emit edit.editingFinished();
    // Ends the test if no box came up, since the next line reads the first one.
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, "\"2024.02.31\" is not a date. Type the date as YYYY.MM.DD, the year in two or four digits.");
    EXPECT_EQ(edit.displayText(), "2024.02.31");
    EXPECT_EQ(edit.lastDate(), QDate(2001, 5, 1));
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(prompts.unexpected(), 0);
}

TEST(CodeCombo, FilledFromACodeTableWithARealNoChoiceState) {
    // Each entry is a text and its code. The code of "Air" is padded with a blank on the left, as
    // a number of two places would be written.
    const std::vector<CodeComboBox::Entry> codes{{"Yes", QString("90")}, {"No", QString("91")}, {"Air", QString(" 5")}};
    CodeComboBox box;
    box.fillUsing(codes);
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(2), "Air");
    // A plain QComboBox chooses its first item when it is filled. This one must stay without a
    // choice, and its value is then an invalid QVariant.
    EXPECT_FALSE(box.hasChoice());
    EXPECT_FALSE(box.value().isValid());

    QList<QVariant> seen;
    QObject::connect(&box, &CodeComboBox::valueChanged, [&](const QVariant& v) { seen << v; });
    EXPECT_TRUE(box.setValue(5.0)) << "the number 5 is the code \" 5\"";
    EXPECT_EQ(box.currentText(), "Air");
    EXPECT_TRUE(box.setValue(QString("91")));
    // No entry has the code 42. The call reports that and also drops the earlier choice of "91".
    EXPECT_FALSE(box.setValue(42.0));
    EXPECT_FALSE(box.hasChoice());
    EXPECT_FALSE(box.value().isValid());
    // One signal each for 5, "91" and the lost choice; the last carries the invalid value.
    EXPECT_EQ(seen.size(), 3);
    EXPECT_FALSE(seen.last().isValid());

    // The second argument sorts the entries by their text, where the first filling kept the order
    // of the table.
    box.fillUsing(codes, true);
    EXPECT_EQ(box.itemText(0), "Air");
    EXPECT_EQ(box.itemText(2), "Yes");
}

TEST(CodeCombo, ATypedEntryIsItsOwnValue) {
    CodeComboBox box;
    box.setTypedEntry(true);
    box.fillUsing({{"Austria", QString("AT  ")}, {"Germany", QString("DE  ")}}, true);
    EXPECT_FALSE(box.value().isValid());
    // Matches no entry's text, so the text itself is the value.
    box.setEditText("D*");
    EXPECT_EQ(box.value().toString(), "D*");
    box.setEditText("Germany");
    EXPECT_EQ(box.value().toString(), "DE  ") << "the text of an entry chooses it";
    // The code in the list is "AT  ", so blanks at its end do not count in the search.
    EXPECT_TRUE(box.setValue(QString("AT")));
    EXPECT_EQ(box.currentText(), "Austria");
    // False means only that no entry was chosen. The text is still taken over, as the next check
    // shows.
    EXPECT_FALSE(box.setValue(QString(">5")));
    EXPECT_EQ(box.value().toString(), ">5") << "a typed value comes back as typed";
    box.clearChoice();
    EXPECT_FALSE(box.value().isValid());
}

TEST(Progress, RangePositionAndStep) {
    ProgressBar bar;
    // The unit size must not affect the counting: one step still moves the position from 1 to 2.
    bar.setUnitSize(100);
    bar.setRange(1, 3);
    bar.setPosition(1);
    bar.advance();
    EXPECT_EQ(bar.position(), 2);
    EXPECT_EQ(bar.value(), 2);
    // From 2 this would lead to 7, beyond the end of the range at 3.
    bar.advance(5);
    EXPECT_EQ(bar.value(), 3) << "shown at most full";
    // A table without records: range 1 to 0, an empty bar that never moves.
    bar.setRange(1, 0);
    bar.setPosition(1);
    bar.advance();
    EXPECT_EQ(bar.value(), bar.minimum());
}

}  // namespace
