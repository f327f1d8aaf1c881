// The printing dialog of a watched run: its lines and captions for printing and exporting, a
// destination too long for its line shown by its file name, Cancel told once, and no Cancel at
// all when the run may not be escaped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "qvwrun/run/progress_dialogs.h"

namespace {

using namespace qvrun;

QString Text(QWidget& d, int id) { return d.findChild<QLabel*>(QString::number(id))->text(); }

TEST(StatusDialog, TheReadCountEveryTenRecordsAndCancel) {
    StatusDialog status("");
    ReadProgress reading;
    std::vector<std::string> shown;
    reading.show = [&](int caption, std::array<int, 3> captions, std::array<const std::string*, 3> values) {
        status.Update(caption, captions, values);
        if (values[0] && !values[0]->empty()) shown.push_back(*values[0]);
    };
    bool cancel = false;
    reading.poll = [&] { return cancel; };
    // Counted from where the pass begins.
    ReadCounts now{100, 40, 3};
    reading.Start(now);
    EXPECT_EQ(Text(status, 200), "Records Read:");
    EXPECT_EQ(Text(status, 201), "Selected:");
    EXPECT_EQ(Text(status, 203), "");
    for (int i = 0; i < 25; ++i) {
        ++now.read;
        if (i % 3 == 0) ++now.selected;
        EXPECT_FALSE(reading.Read(now));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(Text(status, 204), "7");  // the selected records with the read count of 20
    reading.Finish(now);                // the last five only when forced
    EXPECT_EQ(shown.back(), "25");
    EXPECT_EQ(Text(status, 204), "9");
    // The group totals read back for their sort, on the third line as they come.
    reading.StartGroupTotals(now);
    EXPECT_EQ(Text(status, 202), "Group totals read:");
    now.groupTotals += 2;
    reading.Read(now);
    EXPECT_EQ(Text(status, 205), "2");
    EXPECT_EQ(Text(status, 203), "25");
    // A caption of its own, and an emptied third line.
    reading.show(355, {0, 0, -1}, {nullptr, nullptr, nullptr});
    EXPECT_EQ(status.windowTitle(), "Charting Pass");
    EXPECT_EQ(Text(status, 202), "");
    // Cancel: told once, and every later record answers cancelled.
    int told = 0;
    status.cancelled = [&] {
        ++told;
        cancel = true;
    };
    status.findChild<QPushButton*>("2")->click();
    status.reject();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(reading.Read(now));
    cancel = false;
    EXPECT_TRUE(reading.Read(now));
    // The record's window title stays the caption.
    StatusDialog titled("Nightly");
    titled.Update(355, {0, 0, 0}, {nullptr, nullptr, nullptr});
    EXPECT_EQ(titled.windowTitle(), "Nightly");
}

TEST(PrintingDialog, LinesCaptionsAndCancel) {
    PrintingDialog printing("Weekly", "/home/user/out/weekly.pdf", false, true, "");
    EXPECT_EQ(Text(printing, 206), "Printing");
    EXPECT_EQ(Text(printing, 200), "\"Weekly\"");
    EXPECT_EQ(Text(printing, 201), "/home/user/out/weekly.pdf");
    EXPECT_EQ(Text(printing, 204), "Records Processed:");
    EXPECT_EQ(Text(printing, 205), "Current Page:");
    printing.SetRecords(120);
    printing.SetPage(3);
    EXPECT_EQ(Text(printing, 202), "120");
    EXPECT_EQ(Text(printing, 203), "3");
    printing.SetCopy(2);
    EXPECT_EQ(Text(printing, 206), "Now Printing Copy 2 of");
    int told = 0;
    printing.cancelled = [&] { ++told; };
    printing.findChild<QPushButton*>("2")->click();
    printing.reject();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(printing.Cancelled());

    PrintingDialog exporting("", "x.dbf", true, false, "Nightly");
    EXPECT_EQ(exporting.windowTitle(), "Nightly");
    EXPECT_EQ(Text(exporting, 200), "\"Untitled\"");
    EXPECT_EQ(Text(exporting, 206), "Now Exporting");
    EXPECT_EQ(Text(exporting, 204), "Records Read:");
    EXPECT_EQ(Text(exporting, 205), "Records Exported:");
    EXPECT_FALSE(exporting.findChild<QPushButton*>("2")->isVisibleTo(&exporting));  // RI_NOESC
    exporting.reject();  // Escape does nothing
    EXPECT_FALSE(exporting.Cancelled());
}

TEST(PrintingDialog, DestinationsThatDoNotFit) {
    EXPECT_EQ(FittedDestination("short.pdf", 48), "short.pdf");
    EXPECT_EQ(FittedDestination("/a/very/long/directory/path/of/the/output/of/weekly/report.pdf", 20), "report.pdf");
    EXPECT_EQ(FittedDestination("C:\\reports\\weekly.txt", 5), "weekly.txt");
    EXPECT_EQ(FittedDestination("aname-without-any-directory-at-all-and-long", 10), "File");
}

TEST(StatusDialog, Screenshot) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    StatusDialog status("");
    const std::string read = "1250", selected = "312";
    status.Update(355, {217, 218, -1}, {&read, &selected, nullptr});
    status.adjustSize();
    status.show();
    EXPECT_TRUE(status.grab().save(target + "/qvwrun_status_dialog.png"));
}

}  // namespace
