#pragma once
// The output of a report once it is read and its questions answered: the progress the user
// watches, the exports (record exports, export libraries, the export dialog, the page exports),
// the print and the preview.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "qvwrun/output/export/export_options.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/report/band.h"
#include "qvwrun/run/read_progress.h"
#include "qvwrun/run/runtime.h"

namespace qvreport {
class CQvBandEngine;
class PageOutput;
}  // namespace qvreport

namespace qvexport {
class ExportLibraryHost;
}

namespace qvoutput {
class PreviewWindow;
}

namespace qvrun {

class PrintingDialog;
class StatusDialog;

class ReportOutput {
public:
    ReportOutput(Runtime& runtime, qvreport::ReportJob& job, std::string printer, bool toFile);
    // What stops the report refers to this output: it goes with it, and so does what the main
    // window does on a close.
    ~ReportOutput();
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // The report to the output its record chose; 1 goes on, 0 stops (as the message routine
    // does).
    int Run();

private:
    // A run the user watches shows the records read while they are selected and sorted (and
    // while the charts take theirs), and may be cancelled there; printing has its own dialog.
    void WatchReading();
    // An export the user watches: the printing dialog, exporting, to its file.
    void WatchExport(const std::string& destination, bool recordType);
    // An output's end: a run the user cancelled from a progress dialog ends as cancelled.
    int Finished(bool ok);
    void PageEnded();
    // An output file that cannot be made (a folder that is not there) is refused by the name
    // the record or the report gave.
    bool Creatable(const std::string& given);
    // An export's file: stored names are read by the one path rule; none at all is refused.
    bool ExportFile(std::string& file);

    // The exports (report_exports.cpp). Each gives what Run gives.
    int RunRecordExport(int type);
    // What the export libraries of the settings need.
    std::unique_ptr<qvexport::ExportLibraryHost> LibraryHost();
    int RunExportLibrary();
    int RunExportDialog();
    // The text, RTF, viewer and HTML exports; -1 when the printer code asks for none of them.
    int RunPageExport();

    // The print and the preview.
    int PrintOrPreview();
    // The pass of the report, or of the alignment test page.
    std::function<int(qvreport::PageOutput&)> PassOf(bool pattern, qvreport::CQvBandEngine** engine);
    int Print(bool fromPreview, bool pattern);
    // The preview: whether the user asked to print from it; -1 when it could not run.
    int Preview(bool pattern);

    Runtime& runtime_;
    RunValues& run_;
    const Environment& env_;
    qvreport::ReportJob& job_;
    qvreport::QvReportDefinition& def_;
    std::string printer_;
    bool toFile_;

    std::unique_ptr<StatusDialog> status_;
    std::array<int, 3> pendingCaptions_{};        // captions given before the status dialog came
    bool readingDone_ = false;                    // the records are ready: no status dialog any more
    qvoutput::PreviewWindow* preview_ = nullptr;  // while the report is previewed
    ReadProgress reading_;
    bool cancelledByUser_ = false;
    std::chrono::steady_clock::time_point polled_{};
    std::unique_ptr<PrintingDialog> exportProgress_;
    long exportedRecords_ = 0;
    long long passBase_ = 0;  // the records the scan had selected when the output's pass began
    long exportedRows_ = 0;   // rows of a record export, pages of a page export

    qvreport::BandRunOptions options_;
    qvoutput::PageSetup setup_;
    qvexport::ExportOptions exportOptions_;
    std::string settingsFile_;  // the settings file the export libraries are read from
    bool watched_ = false;      // the user watches the run
    qvoutput::PrintTarget target_;
};

}  // namespace qvrun
