#pragma once
// The print job: a report's pages painted into a printer's queue or into a PDF file as the band
// engine finishes them (no page is kept once painted). A file is written beside its final name
// and takes that name only when the whole job has succeeded, so a failed or cancelled job never
// destroys the file that was there.
#include <functional>
#include <string>

#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"

namespace qvoutput {

// Who makes the copies: the printer (one pass, collated as the job says) or the band engine (one pass
// per copy). The engine makes them when the report asks for it, for a single copy, when the
// output goes to a file, and when the report's expressions use COPY().
struct CopyPlan {
    int printerCopies = 1;
    int engineCopies = 1;
};
CopyPlan PlanCopies(int copies, bool engineCopiesFlag, bool toFile, bool usesCopyFunction);

struct PrintTarget {
    std::string outputFile;    // print to file (PDF) when not empty
    std::string printer;       // the printer's queue name; "" the default printer
    std::string documentName;  // the job's name ("Untitled" when empty)
    int printerCopies = 1;
    bool collate = false;  // the printer's copies come as whole sets, else page by page
};

// The checks before a report is printed or previewed: text 633 when the output has no fonts,
// text 612 when an object stands on a line that begins a new page. True when it may go on.
bool CheckPrintable(const qvreport::QvReportDefinition& def, const FontTable& fonts, qvreport::MessageSink& messages);

// The names of the printers of the system and the default one ("" when there is none).
std::vector<std::string> PrinterNames();
std::string DefaultPrinterName();

// Prints one stored page of `driver` on a printer (the preview's Print Current Page). The
// run status, as PrintJob::Run gives it.
int PrintStoredPage(const StoredPage& page, const PageDriver& driver, const PrintTarget& target, qvreport::MessageSink& messages);

class PrintJob {
public:
    PrintJob(const FontTable& fonts, qvreport::MessageSink& messages) : fonts_(fonts), messages_(messages) {}

    // Runs `pass` (the band engine's report pass over the driver it is given) into the target.
    // Returns the run status: RUN_OK, RUN_CANCELLED (nothing reported, no file written), or
    // RUN_FAILED after its message (620 the file cannot be written, 635 no printer at all, 641
    // the job cannot start or the printer is unknown, 640 or 639 a failure while printing, 626
    // the output ran out of memory).
    int Run(const PageSetup& setup, const PrintTarget& target, const std::function<int(qvreport::PageOutput&)>& pass);
    int PagesPrinted() const { return pages_; }
    // Told at the end of every page of the job's pass.
    std::function<void()> pageEnded;

private:
    int RunToFile(const PageSetup& setup, const PrintTarget& target, const std::function<int(qvreport::PageOutput&)>& pass);
    int RunToPrinter(const PageSetup& setup, const PrintTarget& target, const std::function<int(qvreport::PageOutput&)>& pass);
    int Fail(int id, const std::string& argument = {});
    friend int PrintStoredPage(const StoredPage&, const PageDriver&, const PrintTarget&, qvreport::MessageSink&);

    const FontTable& fonts_;
    qvreport::MessageSink& messages_;
    int pages_ = 0;
};

}  // namespace qvoutput
