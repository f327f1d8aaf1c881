// The printing dialog of a watched run: its lines and captions for printing and exporting, a
// destination too long for its line shown by its file name, Cancel told once, and no Cancel at
// all when the run may not be escaped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "run/progress_dialogs.h"

namespace {

using namespace qvrun;

QString Text(QWidget& d, int id) { return d.findChild<QLabel*>(QString::number(id))->text(); }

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

}  // namespace
