// Printing to a printer's queue by name, through a scheduler the test starts: the job's bytes
// hold the report's lines as the PDF output does; an unknown queue is refused and prints nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/print_job.h"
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
}
