#include "report_output.h"

#include <QPalette>

#include <algorithm>

#include "qvwrun/data/values/language.h"
#include "qvwrun/data/values/local_path.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/preview.h"
#include "qvwrun/platform/win/profile.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/file_choosing.h"
#include "qvwrun/run/main_frame.h"
#include "qvwrun/run/progress_dialogs.h"
#include "qvwrun/run/run_dialogs.h"

namespace qvrun {

namespace {

using qvreport::FormatMessage;

// Gives a value of the report back when the scope that changed it for a while ends.
class PutBack {
public:
    PutBack(std::int32_t& value, std::int32_t kept) : value_(value), kept_(kept) {}
    ~PutBack() { value_ = kept_; }
    PutBack(const PutBack&) = delete;
    PutBack& operator=(const PutBack&) = delete;

private:
    std::int32_t& value_;
    std::int32_t kept_;
};

// The export type a file-export printer code asks for; -1 for none.
int ExportTypeOf(int printerCode) {
    switch (printerCode) {
        case PRINT_TEXT: return qvexport::EXPORT_TEXT;
        case PRINT_XBASE: return qvexport::EXPORT_XBASE;
        case PRINT_WORKSHEET: return qvexport::EXPORT_WORKSHEET;
        case PRINT_RTF: return qvexport::EXPORT_RTF;
        case PRINT_MERGE: return qvexport::EXPORT_MERGE_FILE;
        case PRINT_DATA_FILE: return qvexport::EXPORT_DATA_FILE;
        case PRINT_HTML: return qvexport::EXPORT_HTML;
        case PRINT_VIEWER: return qvexport::EXPORT_VIEWER;
        default: return -1;
    }
}

}  // namespace

ReportOutput::ReportOutput(Runtime& runtime, qvreport::ReportJob& job, std::string printer, bool toFile)
    : runtime_(runtime),
      run_(runtime.run_),
      env_(runtime.env_),
      job_(job),
      def_(job.Definition()),
      printer_(std::move(printer)),
      toFile_(toFile) {}

ReportOutput::~ReportOutput() {
    runtime_.cancelCurrent_ = nullptr;
    if (runtime_.frame) {
        runtime_.frame->activity = MainFrame::IDLE;
        runtime_.frame->endPreview = nullptr;
    }
}

void ReportOutput::WatchReading() {
    reading_.show = [&](int caption, std::array<int, 3> captions, std::array<const std::string*, 3> values) {
        if (!status_) {
            // The dialog comes when the reading has something to show (a count, or the caption
            // of a pass of its own), not behind the questions asked before; the captions given
            // until then are kept for it.
            const bool somethingToShow =
                caption != 0 ||
                std::any_of(values.begin(), values.end(), [](const std::string* v) { return v && !v->empty(); });
            if (readingDone_ || !somethingToShow) {
                for (std::size_t i = 0; i < 3; ++i)
                    if (captions[i] != 0) pendingCaptions_[i] = captions[i];
                return;
            }
            status_ = std::make_unique<StatusDialog>(run_.windowTitle);
            status_->cancelled = [&] { cancelledByUser_ = true; };
            CentreOnScreen(status_.get());
            status_->show();
            status_->Update(0, pendingCaptions_, {nullptr, nullptr, nullptr});
            status_->Update(caption, captions, values);
            // Painted at once, and its Cancel taken from now on.
            LetClicksThrough(polled_, true);
            return;
        }
        status_->Update(caption, captions, values);
    };
    reading_.poll = [&] {
        LetClicksThrough(polled_);
        return cancelledByUser_;
    };
    // The scan counts what it reads; the display counts from where each pass began.
    const auto counts = [&job = job_] {
        const auto& c = job.Scan().m_readCounts;
        return ReadCounts{c.read, c.selected, c.groupTotals};
    };
    job_.Scan().m_engine.m_showProgress = [&, counts](const std::string& phase) {
        if (readingDone_) return;
        if (phase == qvvalues::NumberedText(214, "Sorting Totals")) {
            reading_.Finish(counts());
            reading_.StartGroupTotals(counts());
        } else {
            reading_.Start(counts());
        }
    };
    job_.recordRead = [&, counts] {
        if (!exportProgress_ || !readingDone_) return reading_.Read(counts()) ? 1 : 0;
        // An export shows the records it has processed, every ten; the pass asks once more at
        // the end of the records, which counts none.
        const long processed = long(counts().selected - passBase_);
        if (processed != exportedRecords_ && (exportedRecords_ = processed) % 10 == 0) {
            exportProgress_->SetRecords(exportedRecords_);
            exportProgress_->Poll();
        }
        return cancelledByUser_ ? 1 : 0;
    };
    runtime_.cancelCurrent_ = [&] { cancelledByUser_ = true; };
    job_.passBegins = [&, counts](int text) {
        if (text != 0) {
            reading_.Start(counts());
            reading_.show(text, {0, 0, -1}, {nullptr, nullptr, nullptr});
            return;
        }
        // The records are ready: the printing (or the export's dialog) takes over. A sorted
        // report's counts stay in the status bar of the preview while it is previewed.
        readingDone_ = !status_;
        passBase_ = counts().selected;
        reading_.Finish(counts());
        readingDone_ = true;
        if (def_.sortFields[0] >= 0) {
            const std::string counted = FormatMessage(217) + " " + std::to_string(reading_.Records()) + "   " +
                                        FormatMessage(218) + " " + std::to_string(reading_.Selected());
            if (runtime_.frame) runtime_.frame->SetStatusText(counted);
            if (preview_) {
                preview_->SetStatusText(counted);
                qCDebug(statusLog).noquote() << "preview status bar:" << QString::fromStdString(counted);
            }
        }
        status_.reset();
        if (!exportProgress_) job_.recordRead = nullptr;
    };
    reading_.Start(counts());
}

void ReportOutput::WatchExport(const std::string& destination, bool recordType) {
    if (!run_.statusDisplay || !env_.display) return;
    exportProgress_ =
        std::make_unique<PrintingDialog>(def_.reportName.empty() ? run_.report : def_.reportName, destination, true,
                                         run_.escapeAllowed, run_.windowTitle, nullptr, recordType);
    exportProgress_->cancelled = [&] { cancelledByUser_ = true; };
    CentreOnScreen(exportProgress_.get());
    exportProgress_->show();
    exportProgress_->Poll(true);
    // Its second count: the rows a record export has written, or the pages of a page export.
    exportedRows_ = 0;
    job_.exportRowWritten = [this] {
        if (++exportedRows_ % 10 != 0) return;
        exportProgress_->SetPage(exportedRows_);
        exportProgress_->Poll();
    };
}

int ReportOutput::Finished(bool ok) {
    if (exportProgress_) {
        // The counts as the export ended.
        exportProgress_->SetRecords(exportedRecords_);
        exportProgress_->SetPage(exportedRows_);
        job_.exportRowWritten = nullptr;
    }
    exportProgress_.reset();
    if (!ok && cancelledByUser_ && !runtime_.ended_) return runtime_.CancelRun();
    return ok && !runtime_.ended_ ? 1 : 0;
}

void ReportOutput::PageEnded() {
    // Once a message has ended the run its result is closed and holds the message.
    if (!runtime_.ended_ && !runtime_.result_->Write(nullptr, 'P')) runtime_.exitCode_ = 1;
    if (exportProgress_) {
        exportProgress_->SetPage(++exportedRows_);
        exportProgress_->Poll();
    }
}

bool ReportOutput::Creatable(const std::string& given) {
    if (CanCreateFile(qvvalues::LocalPath(given))) return true;
    runtime_.Report(620, FormatMessage(620, given));
    return false;
}

bool ReportOutput::ExportFile(std::string& file) {
    if (file.empty()) {
        runtime_.Report(1017, FormatMessage(1017));
        return false;
    }
    if (!Creatable(file)) return false;
    file = qvvalues::LocalPath(file);
    return true;
}

int ReportOutput::Run() {
    if (run_.statusDisplay && env_.display) WatchReading();

    // An export writes the report once, whatever the copies.
    if (!run_.exportName.empty() || (run_.printerCode < 0 && run_.printerCode != PRINT_PREVIEW)) def_.page.copies = 1;

    job_.exportPageEnded = [this] { PageEnded(); };
    if (run_.exportName.empty() && run_.printerCode < 0 && run_.printerCode != PRINT_PREVIEW) {
        if (const int type = ExportTypeOf(run_.printerCode); qvexport::IsRecordType(type)) return RunRecordExport(type);
    }
    if (run_.exportName.empty() && run_.printerCode < 0 && run_.printerCode != PRINT_PREVIEW &&
        run_.printerCode != PRINT_TEXT && run_.printerCode != PRINT_RTF && run_.printerCode != PRINT_HTML &&
        run_.printerCode != PRINT_VIEWER && run_.printerCode != PRINT_EXPORT_DIALOG) {
        runtime_.Report(0, "Export is not available in this version");
        return 0;
    }
    if (runtime_.command_.mode == MODE_FAX_REPORT) {
        // No fax modem can be probed here: the fax run ends as one without a device.
        run_.statusDisplay = false;
        runtime_.Report(8001, "Fax/modem device not detected on machine");
        return 0;
    }
    if (!qvoutput::CheckPrintable(def_, *env_.fonts, runtime_)) return 0;
    options_.measureSystem = env_.settings.measureSystem;
    options_.blankHeaderSwitch = runtime_.command_.blankHeader;
    setup_ = qvoutput::PageSetupOf(def_, env_.settings.measureSystem, &runtime_.images_, env_.settings.faceName,
                                   env_.settings.points);
    exportOptions_ = qvexport::ExportOptions::Of(def_.exports);
    settingsFile_ = qvwin::ResolveProfilePath(env_.settingsFile).string();
    watched_ = runtime_.command_.mode == MODE_INTERACTIVE || run_.statusDisplay;
    if (!run_.exportName.empty()) return RunExportLibrary();
    if (run_.printerCode == PRINT_EXPORT_DIALOG) return RunExportDialog();
    if (const int r = RunPageExport(); r >= 0) return r;
    return PrintOrPreview();
}

std::function<int(qvreport::PageOutput&)> ReportOutput::PassOf(bool pattern, qvreport::CQvBandEngine** engine) {
    return [this, pattern, engine](qvreport::PageOutput& out) {
        return pattern ? job_.PrintTestPattern(out, options_) : job_.Print(out, options_, engine);
    };
}

int ReportOutput::Print(bool fromPreview, bool pattern) {
    const qvoutput::CopyPlan copies = qvoutput::PlanCopies(std::max(def_.page.copies, 1), def_.page.collateCopies != 0,
                                                           toFile_, job_.UsesCopyFunction());
    const int plannedCopies = def_.page.copies;
    def_.page.copies = copies.engineCopies;
    const PutBack putBack(def_.page.copies, plannedCopies);
    target_.printerCopies = copies.printerCopies;
    target_.collate = def_.page.collateCopies != 0;
    target_.outputFile = toFile_ ? qvvalues::LocalPath(run_.outFile) : std::string();
    qvoutput::PrintJob printJob(*env_.fonts, runtime_);
    // A run the user watches shows its progress and may be cancelled from it.
    std::unique_ptr<PrintingDialog> progress;
    qvreport::CQvBandEngine* engine = nullptr;
    long page = std::max(def_.firstPage, 1) - 1;
    if (run_.statusDisplay && env_.display && !fromPreview) {
        const std::string destination = toFile_ ? run_.outFile : printer_;
        progress =
            std::make_unique<PrintingDialog>(pattern ? std::string(qvreport::MessageText(117)) : target_.documentName,
                                             destination, false, run_.escapeAllowed, run_.windowTitle);
        progress->cancelled = [&] {
            if (engine) engine->Cancel();
        };
        // A close of the main window while printing cancels like the dialog's Cancel.
        runtime_.cancelCurrent_ = [&] { progress->reject(); };
        progress->show();
        progress->Poll(true);
        job_.copyStarting = [&](int copy) { progress->SetCopy(copy + 1); };
    }
    printJob.pageEnded = [&] {
        PageEnded();
        if (!progress) return;
        progress->SetPage(++page);
        if (engine) progress->SetRecords(engine->RecordsPrinted());
        progress->Poll();
    };
    if (!progress)
        runtime_.cancelCurrent_ = [&] {
            if (engine) engine->Cancel();
        };
    MainFrame* const frame = runtime_.frame;
    if (frame) frame->activity = MainFrame::PRINTING;
    const int status = printJob.Run(setup_, target_, PassOf(pattern, &engine));
    if (frame) frame->activity = MainFrame::IDLE;
    runtime_.cancelCurrent_ = nullptr;
    job_.copyStarting = nullptr;
    progress.reset();
    if (status == qvreport::RUN_CANCELLED) return runtime_.CancelRun();
    return status == qvreport::RUN_OK && !runtime_.ended_ ? 1 : 0;
}

int ReportOutput::Preview(bool pattern) {
    if (!env_.display) {
        runtime_.Report(638, FormatMessage(638));
        return -1;
    }
    qvoutput::PreviewWindow window;
    // The caption is the run's window title (the report's name without one); the page number
    // has a pane of its own.
    window.setWindowTitle(QString::fromStdString(RunDialogCaption(run_.windowTitle, target_.documentName)));
    if (env_.settings.previewWindowColour) window.View().paper = window.palette().color(QPalette::Base);
    window.Shape(run_.windowBorder, run_.windowControl, run_.windowMaximize, run_.windowMinimize);
    window.ShowAt(
        run_.windowWidth > 0 && run_.windowHeight > 0
            ? QRect(std::max(run_.windowLeft, 0), std::max(run_.windowTop, 0), run_.windowWidth, run_.windowHeight)
            : QRect());
    options_.preview = true;
    // The preview lays out one copy; the copies are the print's.
    const PutBack oneCopy(def_.page.copies, def_.page.copies);
    def_.page.copies = 1;
    MainFrame* const frame = runtime_.frame;
    if (frame) {
        frame->activity = MainFrame::PREVIEW;
        frame->endPreview = [&] { return window.close(); };
        // The status bar's page pane follows the page the preview shows.
        window.View().changed = [&, frame, refresh = window.View().changed, first = std::max(def_.firstPage, 1)] {
            if (refresh) refresh();
            frame->ShowPage(window.View().ShownPage() + first);
        };
    }
    // The read counts are shown in the preview's own status bar, where the user looks.
    preview_ = &window;
    window.SetStatusText({});
    // A previewed page is shown, not put out: the result counts the pages a print after it makes.
    const bool printAfter = qvoutput::RunPreview(window.View(), *env_.fonts, setup_, def_.firstPage,
                                                 PassOf(pattern, nullptr), &runtime_, toFile_ ? nullptr : &target_);
    window.hide();
    preview_ = nullptr;
    if (frame) {
        frame->activity = MainFrame::IDLE;
        frame->endPreview = nullptr;
        frame->ShowPage(0);
    }
    options_.preview = false;
    return printAfter ? 1 : 0;
}

int ReportOutput::PrintOrPreview() {
    target_.printer = printer_;
    target_.documentName = def_.reportName.empty() ? run_.report : def_.reportName;
    if (toFile_ && !Creatable(run_.outFile)) return 0;
    // A preview is laid out for a printer: without any, nothing is laid out. A run that prints
    // into its output file needs none.
    if (run_.printerCode < 0 && !toFile_ && printer_.empty() && qvoutput::PrinterNames().empty()) {
        runtime_.Report(635, FormatMessage(635));
        return 0;
    }
    // The alignment test page, as often as the user asks, before the report itself.
    while (run_.testPattern && env_.display) {
        TestPatternDialog dialog;
        const int answer = ExecCentred(dialog);
        if (answer == 200) {
            run_.testPattern = false;
        } else if (answer == 1) {
            const int printed = run_.printerCode >= 0 ? Print(false, true) : Preview(true) == 1 ? Print(true, true) : 1;
            if (printed == 0 || runtime_.ended_) return 0;
        } else {
            return runtime_.CancelRun(false);
        }
    }
    if (run_.printerCode == PRINT_PREVIEW) {
        const int printAfter = Preview(false);
        if (printAfter < 0 || runtime_.ended_) return 0;
        if (cancelledByUser_) return runtime_.CancelRun();
        return printAfter == 1 ? Print(true, false) : 1;
    }
    return Print(false, false);
}

}  // namespace qvrun
