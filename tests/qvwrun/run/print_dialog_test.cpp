// The runtime's print dialog: it opens on the report's range (All for the whole report, Pages
// from its first page), refuses a page number beyond 65534 and stays open, and gives back the
// printer, range, copies and collation only when confirmed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "qvwrun/run/print_dialog.h"
#include "tests/support/widgets.h"

namespace {

using namespace qvrun;

using testsupport::Control;

// Each dialog is built from a PrintSettings, driven through its controls by number and then read
// back; clicking button 1 confirms and button 2 cancels.
TEST(RuntimePrintDialog, RangesCopiesAndTheLargestPage) {
    EXPECT_EQ(PageNumberOf("12"), 12);
    EXPECT_EQ(PageNumberOf("123456789"), 123456789);
    // Ten digits give -1 although 1234567890 would fit a 32-bit int, while the nine digits above
    // are accepted.
    EXPECT_EQ(PageNumberOf("1234567890"), -1);
    EXPECT_EQ(PageNumberOf("1a"), -1);
    EXPECT_EQ(PageNumberOf(""), -1);

    // The lambda holds this vector by reference and every dialog of the test shares it, so it must
    // be declared before them and outlive them.
    std::vector<std::pair<int, std::string>> told;
    const auto tell = [&](int id, const std::string& text) { told.emplace_back(id, text); };
    PrintSettings whole;
    whole.printer = "Office";
    {
        RuntimePrintDialog d(whole, tell, {"Office", "Lab"});
        EXPECT_TRUE(Control<QRadioButton>(d, 1056)->isChecked());
        EXPECT_EQ(Control<QComboBox>(d, 1139)->currentText(), "Office");
        Control<QPushButton>(d, 1)->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.PrinterChanged());
        EXPECT_EQ(d.Settings().firstPage, 1);
        EXPECT_EQ(d.Settings().lastPage, kWholeReportLast);
    }
    // Only the first page changes; lastPage keeps its default, which the range field shows as
    // 65535. Confirming untouched is therefore refused here, though the same default passed under
    // All.
    PrintSettings fromThree = whole;
    fromThree.firstPage = 3;
    RuntimePrintDialog d(fromThree, tell, {"Office", "Lab"});
    EXPECT_TRUE(Control<QRadioButton>(d, 1058)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(d, 1152)->text(), "3");
    EXPECT_EQ(Control<QLineEdit>(d, 1153)->text(), "65535");
    Control<QPushButton>(d, 1)->click();  // 65535 is beyond the largest page
    // The count also covers the first dialog, which must have reported nothing. ASSERT stops the
    // test before told[0] could index an empty vector.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, 1141);
    EXPECT_EQ(told[0].second, "The page number is too large.  Please enter a value less than or equal to 65534.");
    EXPECT_EQ(d.result(), 0);  // still open
    // The same dialog carries on after the refusal: the first page is still 3, and 65534 is the
    // largest value that passes.
    Control<QLineEdit>(d, 1153)->setText("65534");
    Control<QLineEdit>(d, 1154)->setText("3");
    Control<QCheckBox>(d, 1041)->setChecked(true);
    Control<QComboBox>(d, 1139)->setCurrentText("Lab");
    Control<QPushButton>(d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.PrinterChanged());
    EXPECT_EQ(d.Settings().printer, "Lab");
    EXPECT_EQ(d.Settings().firstPage, 3);
    EXPECT_EQ(d.Settings().lastPage, 65534);
    EXPECT_EQ(d.Settings().copies, 3);
    EXPECT_TRUE(d.Settings().collate);

    // Cancel leaves the settings as they were.
    RuntimePrintDialog cancelled(whole, tell, {"Office", "Lab"});
    // The printer is changed before cancelling so that a choice leaking into Settings() would show
    // as "Lab".
    Control<QComboBox>(cancelled, 1139)->setCurrentText("Lab");
    Control<QPushButton>(cancelled, 2)->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.Settings().printer, "Office");
}

TEST(RuntimePrintDialog, Screenshot) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    PrintSettings s;
    s.printer = "Office";
    s.firstPage = 2;
    s.lastPage = 5;
    // No button is clicked here, so an empty callback is enough.
    RuntimePrintDialog d(s, {}, {"Office", "Lab"});
    d.adjustSize();
    d.show();
    // save() returns false if the file cannot be written, and it does not create the target
    // directory, which must already exist.
    EXPECT_TRUE(d.grab().save(target + "/qvwrun_print_dialog.png"));
}

}  // namespace
