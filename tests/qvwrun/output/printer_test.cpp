// Printing to a printer's queue by name, through a scheduler the test starts: the job's bytes
// hold the report's lines as the PDF output does; an unknown queue is refused and prints nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "qvwrun/output/print_job.h"
#include "output_fixture.h"
#include "private_cups.h"

using namespace qvoutput;
using namespace outputtest;

TEST(PrinterOutput, AReportPrintedToAQueueByName) {
    PrivateCups cups;  // before anything asks for printers
    if (!cups.Running()) GTEST_SKIP() << cups.Why();
    const std::string job = cups.Path("jobs/report.prn");
    ASSERT_TRUE(cups.AddQueue("reports", job));
    scantest::Db db;
    WriteOrders(db, 120);

    // An unknown queue: the system would take another one; the job is refused.
    {
        qvreport::RecordingMessages messages;
        PrintJob print(SystemFonts(), messages);
        bool ran = false;
        EXPECT_EQ(print.Run(PageSetup{}, {"", "no-such-queue", "Orders"},
                            [&](qvreport::PageOutput&) {
                                ran = true;
                                return int(qvreport::RUN_OK);
                            }),
                  qvreport::RUN_FAILED);
        EXPECT_FALSE(ran);
        ASSERT_EQ(messages.items.size(), 1u);
        EXPECT_EQ(messages.items[0].text, "Unable to start print job");
    }

    qvreport::RecordingMessages messages;
    PrintJob print(SystemFonts(), messages);
    ASSERT_EQ(RunReport(db, GroupedReport(), messages,
                        [&](const auto& pass, const PageSetup& setup) { return print.Run(setup, {"", "reports", "Orders"}, pass); }),
              qvreport::RUN_OK);
    for (const auto& m : messages.items) ADD_FAILURE() << m.id << " " << m.text;
    ASSERT_TRUE(cups.WaitForJob(job));

    const std::string pdf = db.Path("same.pdf");
    PrintJob file(SystemFonts(), messages);
    ASSERT_EQ(RunReport(db, GroupedReport(), messages,
                        [&](const auto& pass, const PageSetup& setup) { return file.Run(setup, {pdf, {}, {}}, pass); }),
              qvreport::RUN_OK);
    EXPECT_EQ(PdfPages(job), file.PagesPrinted());
    EXPECT_EQ(PdfPages(job), print.PagesPrinted());
    const auto lines = PdfLines(job);
    EXPECT_EQ(lines, PdfLines(pdf));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Orders by region");
    // Nothing reached the queue's device from the refused job.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cups.Path("jobs")), {}), 1);

    // One stored page alone, as the preview prints its shown page.
    KeptPages kept;
    std::unique_ptr<PageDriver> keeper;
    ASSERT_EQ(RunReport(db, GroupedReport(), messages,
                        [&](const auto& pass, const PageSetup& setup) {
                            keeper = std::make_unique<PageDriver>(SystemFonts(), setup, kept);
                            return pass(*keeper);
                        }),
              qvreport::RUN_OK);
    ASSERT_GE(kept.pages.size(), 2u);
    const std::string single = cups.Path("jobs/page.prn");
    ASSERT_TRUE(cups.AddQueue("pages", single));
    EXPECT_EQ(PrintStoredPage(kept.pages[1], *keeper, {"", "pages", "Orders"}, messages), qvreport::RUN_OK);
    ASSERT_TRUE(cups.WaitForJob(single));
    EXPECT_EQ(PdfPages(single), 1);
    const auto pageLines = PdfLines(single);
    ASSERT_FALSE(pageLines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), pageLines.front()), lines.end());
    EXPECT_NE(pageLines.front(), lines.front());  // the second page, not the first

    // A queue that goes away while the report is laid out: the job fails and says so.
    const std::string gone = cups.Path("jobs/gone.prn");
    ASSERT_TRUE(cups.AddQueue("leaving", gone));
    qvreport::RecordingMessages lost;
    PrintJob leaving(SystemFonts(), lost);
    const int r = RunReport(db, GroupedReport(), lost, [&](const auto& pass, const PageSetup& setup) {
        return leaving.Run(setup, {"", "leaving", "Orders"}, [&](qvreport::PageOutput& out) {
            cups.RemoveQueue("leaving");
            return pass(out);
        });
    });
    EXPECT_EQ(r, qvreport::RUN_FAILED);
    ASSERT_EQ(lost.items.size(), 1u);
    EXPECT_EQ(lost.items[0].text, "General print spooler error");
    EXPECT_FALSE(cups.WaitForJob(gone, 2));
}
