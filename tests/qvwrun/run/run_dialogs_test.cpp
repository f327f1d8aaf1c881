// The dialogs a run opens for what its control record leaves open: the report picker (sorted,
// OEM names shown in ANSI, preselection by the current name, OK only with reports), the
// destination (printer code also after Cancel), the value asked for a "?" control value, the
// scope dialog (ends of the table, descending order, hints, four-digit years), F1 and centring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/run_dialogs.h"
#include "qvwrun/run/scope_dialog.h"
#include "tests/support/widgets.h"

namespace {

using namespace qvrun;

using testsupport::Control;

// Builds one library entry for the picker tests. Only the year varies: month, day and time are
// fixed single digits, so the expected text "03/04/1998  07:05:09" also proves the zero padding.
// The default year of -1 stands for an entry without a save date, which the picker must show as an
// empty string.
qvreport::QvLibEntryNode Node(const std::string& name, std::uint32_t slot, int year = -1) {
    qvreport::QvLibEntryNode n;
    n.name = name;
    n.firstSlot = slot;
    qvreport::QvLibEntryInfo info;
    info.year = year;
    info.month = 3;
    info.day = 4;
    info.hour = 7;
    info.minute = 5;
    info.second = 9;
    n.info = info;
    return n;
}

TEST(ReportPicker, ListsSortedAndPreselectsByTheCurrentName) {
    // "\x8E" is an A with diaeresis in the OEM set.
    const auto entries = PickerEntries({Node("zeta", 3), Node("Alpha", 1, 1998), Node("\x8E" "rger", 5), Node("beta", 2)}, true);
    // An assertion, not an expectation, because the lines below index four entries and would read
    // past the end of a shorter list.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].shown, "Alpha");
    EXPECT_EQ(entries[1].shown, "beta");
    EXPECT_EQ(entries[2].shown, "zeta");
    EXPECT_EQ(entries[3].shown, "\xC4" "rger");  // the ANSI form
    EXPECT_EQ(entries[3].stored, "\x8E" "rger");  // opened by its stored name
    EXPECT_EQ(entries[0].saved, "03/04/1998  07:05:09");
    EXPECT_EQ(entries[1].saved, "");

    // The index counts in the sorted list, and a prefix in either case is enough: "BE" finds
    // "beta" in row 1. A name that matches nothing falls back to the first row, and an empty list
    // gives -1.
    EXPECT_EQ(PreselectedLine(entries, "BE"), 1);
    EXPECT_EQ(PreselectedLine(entries, "gamma"), 0);
    EXPECT_EQ(PreselectedLine({}, "x"), -1);

    ReportPickerDialog d("REPORTS.RP5", entries, "ze");
    EXPECT_EQ(d.windowTitle(), "Open");
    EXPECT_EQ(Control<QLabel>(d, 201)->text(), "REPORTS.RP5");
    EXPECT_EQ(Control<QListWidget>(d, 200)->currentRow(), 2);
    // Moving the row must refresh the save date and change what OK returns. The dialog opened on
    // "zeta", so getting "Alpha" with slot 1 shows that the choice follows the current row and
    // carries the entry's own slot, not its row number.
    Control<QListWidget>(d, 200)->setCurrentRow(0);
    EXPECT_EQ(Control<QLabel>(d, 208)->text(), "03/04/1998  07:05:09");
    Control<QPushButton>(d, 1)->click();
    ASSERT_TRUE(d.Chosen());
    EXPECT_EQ(d.Chosen()->stored, "Alpha");
    EXPECT_EQ(d.Chosen()->firstSlot, 1u);

    // A library without reports: an empty list and no OK.
    ReportPickerDialog empty("EMPTY.RP5", {}, "");
    EXPECT_FALSE(Control<QPushButton>(empty, 1)->isEnabled());
    EXPECT_EQ(empty.Chosen(), nullptr);
}

TEST(Destination, PrinterCodeOfTheCheckedButton) {
    // The report's caption wins; the second name is used when the caption is empty.
    EXPECT_EQ(RunDialogCaption("Monthly", "EVENTS"), "Monthly");
    EXPECT_EQ(RunDialogCaption("", "EVENTS"), "EVENTS");
    DestinationDialog d("Monthly");
    EXPECT_EQ(d.windowTitle(), "Monthly");
    EXPECT_TRUE(Control<QRadioButton>(d, 101)->isChecked());
    EXPECT_EQ(d.PrinterCode(), -2);
    Control<QRadioButton>(d, 103)->click();
    EXPECT_EQ(d.PrinterCode(), -5);
    // Another button is checked before Cancel, so the final 0 can only come from this last choice
    // and not from the -5 before it.
    Control<QRadioButton>(d, 102)->click();
    Control<QPushButton>(d, 2)->click();  // cancelled: the code is set all the same
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.PrinterCode(), 0);
}

TEST(Parameter, PromptAndLength) {
    // A leading "?" marks the rest as the prompt itself; without it the prompt is built around the
    // value's name.
    EXPECT_EQ(ParameterPrompt("?Which region"), "Which region");
    EXPECT_EQ(ParameterPrompt("RI_PARAM1"), "Enter value for RI_PARAM1");
    // A length of 0 means no limit of its own and gives the maximum of 254; larger lengths such as
    // 400 are cut to it.
    EXPECT_EQ(ParameterLength(0), 254);
    EXPECT_EQ(ParameterLength(10), 10);
    EXPECT_EQ(ParameterLength(400), 254);

    ParameterDialog d("EVENTS", "?Which region", "", 5);
    EXPECT_EQ(Control<QLabel>(d, 100)->text(), "Which region");
    Control<QLineEdit>(d, 101)->setText("North-East");
    EXPECT_EQ(d.Answer(), "North");  // no longer than the field
}

TEST(ScopeDialogRules, TypesHintsAndYears) {
    // The key bits name the type: 1 alphanumeric, 2 date, 4 numeric, 8 date-time. The 0x10 bit
    // marks descending order and must not disturb the type, so 0x12 is still a date. The second
    // argument is the type kept when the bits do not settle it.
    EXPECT_EQ(ScopeTypeOf(1, SCOPE_NUMERIC), SCOPE_ALPHANUMERIC);
    EXPECT_EQ(ScopeTypeOf(2 | 0x10, SCOPE_NUMERIC), SCOPE_DATE);
    EXPECT_EQ(ScopeTypeOf(4, SCOPE_DATE), SCOPE_NUMERIC);
    EXPECT_EQ(ScopeTypeOf(8, SCOPE_NUMERIC), SCOPE_DATETIME);
    EXPECT_EQ(ScopeTypeOf(3, SCOPE_DATE), SCOPE_DATE);  // two bits: the type stays

    EXPECT_EQ(ScopeHint(false, true, SCOPE_DATE, false, "m/d/y"), "");
    EXPECT_EQ(ScopeHint(true, true, SCOPE_DATE, false, "m/d/y"), "Enter date scope values m/d/y.  Scope is in ascending order.");
    EXPECT_EQ(ScopeHint(true, true, SCOPE_ALPHANUMERIC, true, ""), "Enter alphanumeric scope values.  Scope is in descending order.");
    // With the second flag off the hint says numeric, even though the type passed is alphanumeric.
    EXPECT_EQ(ScopeHint(true, false, SCOPE_ALPHANUMERIC, false, ""), "Enter numeric scope values.  Scope is in ascending order.");

    const qvexpr::QvDateOrder mdy = qvexpr::ParseDatePicture("M/D/Y");
    EXPECT_EQ(ExpandScopeYear("1/5/2098", mdy), "1/5/2098");
    // A one-digit year is completed into the 2000s. This text has five characters, just over the
    // length that is left alone.
    EXPECT_EQ(ExpandScopeYear("1/5/7", mdy), "1/5/2007");
    EXPECT_EQ(ExpandScopeYear("1/5", mdy), "1/5");  // four characters or fewer stay
}

TEST(ScopeDialogWindow, OpensOnTheSavedScopeAndGivesTheValues) {
    const qvexpr::QvDateOrder mdy = qvexpr::ParseDatePicture("M/D/Y");
    // No master table: everything disabled, no hint, both ends of the table.
    {
        ScopeDialog d("Events", ScopeMaster{}, mdy);
        for (int id : {203, 204, 206, 207}) EXPECT_FALSE(Control<QRadioButton>(d, id)->isEnabled()) << id;
        EXPECT_TRUE(Control<QRadioButton>(d, 203)->isChecked());
        EXPECT_TRUE(Control<QRadioButton>(d, 206)->isChecked());
        EXPECT_EQ(Control<QLabel>(d, 217)->text(), "");
        Control<QPushButton>(d, 1)->click();
        EXPECT_EQ(d.Low(), "");
        EXPECT_EQ(d.High(), "");
    }
    // A saved start value and no end value, on a descending date index.
    ScopeMaster m;
    m.table = "EVENTS.DBF";
    m.index = "EVDATE.NTX";
    m.low = "1/5/26";
    // A date key (2) in descending order (0x10). The order swaps the captions of the two table
    // ends below, while the ids and the low and high roles stay where they are.
    m.keyBits = 2 | 0x10;
    ScopeDialog d("Events", m, mdy);
    EXPECT_EQ(Control<QRadioButton>(d, 203)->text(), "&End of Table");
    EXPECT_EQ(Control<QRadioButton>(d, 206)->text(), "&Beginning of Table");
    EXPECT_TRUE(Control<QRadioButton>(d, 204)->isChecked());
    // The saved text appears as stored; the year is widened only when OK is clicked, as the checks
    // after that click show.
    EXPECT_EQ(Control<QLineEdit>(d, 205)->text(), "1/5/26");
    EXPECT_TRUE(Control<QRadioButton>(d, 206)->isChecked());
    EXPECT_FALSE(Control<QLineEdit>(d, 208)->isEnabled());
    EXPECT_EQ(Control<QLabel>(d, 217)->text(), "Enter date scope values m/d/y.  Scope is in descending order.");
    Control<QRadioButton>(d, 207)->click();
    EXPECT_TRUE(Control<QLineEdit>(d, 208)->isEnabled());
    Control<QLineEdit>(d, 208)->setText("12/31/26");
    Control<QPushButton>(d, 1)->click();
    EXPECT_EQ(d.Low(), "1/5/2026");  // shown and given with four digits
    EXPECT_EQ(Control<QLineEdit>(d, 205)->text(), "1/5/2026");
    EXPECT_EQ(d.High(), "12/31/2026");
    // Choosing the end of the table empties the value.
    ScopeDialog again("Events", m, mdy);
    Control<QRadioButton>(again, 203)->click();
    EXPECT_EQ(Control<QLineEdit>(again, 205)->text(), "");
    // Neither end holds a value now, so there is nothing to hint at and the label is emptied.
    EXPECT_EQ(Control<QLabel>(again, 217)->text(), "");
}

TEST(DialogSupport, F1AsksForTheHelpContextAndDialogsAreCentred) {
    // The exact centre would be 362 across, (1024 - 300) / 2, but 360 is expected: the horizontal
    // position is rounded down. The vertical one, (768 - 100) / 2 = 334, stays exact.
    EXPECT_EQ(CentredPosition({300, 100}, {1024, 768}), QPoint(360, 334));
    std::vector<int> asked;
    InstallHelpKey([&](int context) { asked.push_back(context); });
    DestinationDialog destination("x");  // no help context: F1 does nothing
    ScopeDialog scope("x", ScopeMaster{}, qvexpr::QvDateOrder{});
    for (QWidget* w : std::initializer_list<QWidget*>{&destination, &scope}) {
        w->show();
        QApplication::setActiveWindow(w);
        w->setFocus();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // The key goes to the focused widget, as real typing would, or to the dialog itself when
        // nothing has the focus.
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : w, &f1);
        QKeyEvent ctrlF1(QEvent::KeyPress, Qt::Key_F1, Qt::ControlModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : w, &ctrlF1);
        w->hide();
    }
    // Four key presses were sent and one request is expected: plain F1 in the scope dialog.
    // Ctrl+F1 must ask for nothing in either dialog.
    EXPECT_EQ(asked, std::vector<int>{1003});
}

TEST(RunDialogs, Screenshots) {
    // Names the folder for the pictures. It must already exist, since saving an image does not
    // create folders and the save is expected to succeed.
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    ReportPickerDialog picker("REPORTS.RP5", PickerEntries({Node("EVENTS", 1, 2026), Node("PACKAGES", 2, 2026), Node("TEXTS", 3)}, false),
                              "PACK");
    DestinationDialog destination("Monthly events");
    ParameterDialog parameter("Monthly events", "?Which region", "North", 20);
    TestPatternDialog pattern;
    ScopeMaster m;
    m.table = "EVENTS.DBF";
    m.index = "EVDATE.NTX";
    m.low = "1/5/2026";
    m.keyBits = 2;
    ScopeDialog scope("Monthly events", m, qvexpr::ParseDatePicture("M/D/Y"));
    const std::pair<QWidget*, const char*> shots[] = {{&picker, "qvwrun_report_picker"},
                                                      {&destination, "qvwrun_destination"},
                                                      {&parameter, "qvwrun_parameter"},
                                                      {&pattern, "qvwrun_test_pattern"},
                                                      {&scope, "qvwrun_scope"}};
    for (auto [w, name] : shots) {
        // Fits the dialog to its contents before it is grabbed, so that the picture has the size
        // the layout asks for.
        w->adjustSize();
        w->show();
        EXPECT_TRUE(w->grab().save(target + "/" + name + ".png"));
    }
}

}  // namespace
