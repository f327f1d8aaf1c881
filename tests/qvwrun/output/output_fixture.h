#pragma once
// A report over the scan fixture's orders, run through the report job into any page output, and
// the readers of what the output wrote: poppler's pdftotext and pdfinfo.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/scan/scan_fixture.h"

namespace outputtest {

// Orders 001..n over regions N and S with amounts, a grouped report with a title, group
// headers and footers with sums, the record line in two fonts and a summary.
void WriteOrders(scantest::Db& db, int count);
reportlib::ReportSpec GroupedReport();

// Runs the report of `spec` (written as library entry "R" of TEST.RP5 beside the tables) through
// `pass`, which gets the report job's print call; returns the pass's result.
int RunReport(scantest::Db& db, const reportlib::ReportSpec& spec, qvreport::RecordingMessages& messages,
              const std::function<int(const std::function<int(qvreport::PageOutput&)>&, const qvoutput::PageSetup&)>& pass,
              const std::function<void(qvreport::QvReportDefinition&)>& adjust = {});

// The report of `spec` written as library entry "R" of TEST.RP5 beside the tables and opened;
// none when it could not be written or opened.
std::unique_ptr<qvreport::ReportJob> OpenReport(scantest::Db& db, const reportlib::ReportSpec& spec,
                                                qvreport::MessageSink& messages);

// The grouped report over `count` orders, opened, with the messages it gave; `job` is none when
// the report could not be written or opened.
struct OpenedOrders {
    scantest::Db db;
    qvreport::RecordingMessages messages;
    std::unique_ptr<qvreport::ReportJob> job;
    explicit OpenedOrders(int count);
};

// Prints the job's report with `setup` into the PDF file `pdf`; the run's result.
int PrintPdf(qvreport::ReportJob& job, const qvoutput::PageSetup& setup, const std::string& pdf,
             qvreport::MessageSink& messages);

// Keeps every finished page.
class KeptPages : public qvoutput::PageSink {
public:
    std::vector<qvoutput::StoredPage> pages;
    int PageDone(qvoutput::StoredPage&& page) override {
        pages.push_back(std::move(page));
        return 0;
    }
};

// What a command prints on its standard output.
std::string CommandOutput(const std::string& command);

// A file's bytes; "" when it cannot be read.
std::string FileBytes(const std::string& path);
// The lines of a text, split at LF (a CR before it is kept).
std::vector<std::string> SplitLines(const std::string& text);

// The words of a PDF file, page by page, with their boxes in points.
struct PdfWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};
std::vector<std::vector<PdfWord>> PdfWords(const std::string& pdf);
int PdfPages(const std::string& pdf);
// The text of a PDF file (or of one page of it, counted from 1) as poppler lays it out, a line
// each, blanks between words made one.
std::vector<std::string> PdfLines(const std::string& pdf, int page = 0);

const qvoutput::FontTable& SystemFonts();

}  // namespace outputtest
