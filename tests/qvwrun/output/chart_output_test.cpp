// Charts of a report printed into a PDF file: a pie of the regions' totals in the summary, a bar
// chart of each region's orders in its group footer, and one of the totals in the title (which
// takes its values in the charts' own pass before printing). Poppler reads the labels and
// legends back; the rendered pages show the charts' colours.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <sstream>

#include "qvwrun/platform/chart/chart_painter.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"
#include "tests/qvwrun/chart/chart_record.h"
#include "tools/reportlib/report_spec.h"
#include "tests/support/pixels.h"

namespace outputtest {
namespace {

using charttest::ChartEntryRecord;
using charttest::OneSeriesChart;

using testsupport::PixelsNear;

TEST(ChartOutput, ChartsInTheSummaryAFooterAndTheTitle) {
    scantest::Db db;
    WriteOrders(db, 12);
    reportlib::ReportSpec spec = GroupedReport();
    const std::uint32_t reg = reportlib::FieldId(spec, "REG"), okey = reportlib::FieldId(spec, "OKEY"),
                        amt = reportlib::FieldId(spec, "AMT"), sum = reportlib::FieldId(spec, "SUMAMT");
    spec.rawRecords = {
        {0x92, ChartEntryRecord(OneSeriesChart(1, "Share of regions", sum, reg), 4, 720, 2880, 1800)},
        {0x92, ChartEntryRecord(OneSeriesChart(3, "Orders of the region", amt, okey), 3, 720, 3600, 1800)},
        {0x92, ChartEntryRecord(OneSeriesChart(3, "Regions at a glance", sum, reg), 0, 3600, 2160, 1440)},
        {0x92, ChartEntryRecord(OneSeriesChart(8, "Orders to come \xE0 venir", amt, okey), 1, 3600, 2160, 1440)}};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->Definition().charts.size(), 4u);
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    qvoutput::PrintJob print(SystemFonts(), messages);
    const std::string pdf = db.Path("charts.pdf");
    ASSERT_EQ(print.Run(setup, {pdf, {}, {}}, [&](qvreport::PageOutput& out) { return job->Print(out); }), qvreport::RUN_OK);
    EXPECT_TRUE(messages.items.empty()) << messages.items[0].text;

    const std::string text = CommandOutput("pdftotext '" + pdf + "' -");
    // Titles (drawn over one another here: poppler may part their words); a title's accented
    // letter (stored in the report's 8-bit characters) reads back as that letter.
    for (const char* title :
         {"Share of regions", "Orders of the region", "Regions at a glance", "to come", "\u00E0 venir"})
        EXPECT_NE(text.find(title), std::string::npos) << title;
    // The footer charts of both regions: each with its own orders as points.
    std::size_t footers = 0;
    for (std::size_t at = 0; (at = text.find("Orders of the region", at)) != std::string::npos; ++at) ++footers;
    EXPECT_EQ(footers, 2u);
    // The header charts, filled in the charts' own pass: each region's chart shows that region's
    // orders (N the odd keys, S the even ones), one above each region's records.
    std::size_t headers = 0;
    for (std::size_t at = 0; (at = text.find("to come", at)) != std::string::npos; ++at) ++headers;
    EXPECT_EQ(headers, 2u);

    // The charts are drawn as shapes of the page: the file holds no image.
    const std::string images = CommandOutput("pdfimages -list '" + pdf + "'");
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;

    // The pages show the palette's first colours (the bars and slices).
    const std::string png = db.Path("page");
    CommandOutput("pdftoppm -r 40 -png '" + pdf + "' '" + png + "'");
    int first = 0, second = 0;
    for (const char* page : {"-1.png", "-01.png", "-2.png", "-02.png"}) {
        const QImage image(QString::fromStdString(png + page));
        if (image.isNull()) continue;
        first += PixelsNear(image, qvchartpaint::ChartColour(32));
        second += PixelsNear(image, qvchartpaint::ChartColour(48));
    }
    EXPECT_GT(first, 50);
    EXPECT_GT(second, 20);  // the pie's second slice
}

TEST(ChartOutput, AChartThatCannotPrintStopsTheOutput) {
    scantest::Db db;
    WriteOrders(db, 4);
    reportlib::ReportSpec spec = GroupedReport();
    // A chart of a text field: not numeric.
    spec.rawRecords = {{0x92, ChartEntryRecord(OneSeriesChart(3, "Customers", reportlib::FieldId(spec, "CUST"), reportlib::FieldId(spec, "REG")), 4,
                                         720, 2880, 1440)}};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    KeptPages kept;
    qvoutput::PageDriver driver(SystemFonts(), qvoutput::PageSetupOf(job->Definition(), 1), kept);
    EXPECT_EQ(job->Print(driver), qvreport::RUN_FAILED);
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].id, 356);
    EXPECT_EQ(messages.items[0].text,
              "Chart must be edited: 'Selected Fields' and 'Sub-category' Field must be numeric\r\nChart title is: "
              "Customers");
    EXPECT_TRUE(kept.pages.empty());
}

}  // namespace
}  // namespace outputtest
