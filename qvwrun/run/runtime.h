#pragma once
// The run: the run driver walks the control records the command line names, runs each record's
// report to the output its printer code chooses, and reports every page, report end and message
// to the result output. Every message goes through one routine: it is shown when the run allows
// it and a display exists, always written to the result, and then ends the run unless the report
// is being picked with "?".
#include <functional>
#include <memory>
#include <string>

#include "qvwrun/data/tables/qv_collation.h"
#include "qvwrun/platform/imaging/image_table.h"
#include "qvwrun/output/font_table.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/expr/settings.h"
#include "qvwrun/run/command_line.h"
#include "qvwrun/run/control_record.h"
#include "qvwrun/run/result_output.h"
#include "qvwrun/run/settings.h"

namespace qvreport {
class ReportJob;
struct QvReportDefinition;
}

namespace qvrun {

class MainFrame;

struct Environment {
    std::string programDir, currentDir, homeDir;
    std::string settingsFile = "dav.ini";  // as the library locator found it
    Settings settings;
    int fileHandles = 55;           // granted by the system
    qvdata::QvCollation collation;  // of the sort-order file, when there is one
    qvexpr::QvDocSettings intl;  // numbers, dates, times of the system and "dav.ini" [intl]
    const qvoutput::FontTable* fonts = nullptr;
    bool display = false;  // a screen exists: boxes and the preview can be shown
};

class Runtime : public RecordMessages, public qvreport::MessageSink {
public:
    Runtime(CommandLine command, Environment environment);
    ~Runtime() override;

    // The run driver; the process's exit code: 0 after a run (also one a message ended), 1 when
    // the run could not start or its result could not be written.
    int Run();

    // The message routine.
    bool Report(int id, const std::string& text) override;
    void Error(int id, const std::string& text) override { Report(id, text); }
    void Warning(int id, const std::string& text) override { Report(id, text); }

    // Shows a message box (set by the program when a display exists).
    std::function<void(const std::string& text, bool warning)> showBox;
    // Opens a finished document (an HTML page) in the program the desktop has for it (set by the
    // program when a display exists).
    std::function<void(const std::string& file)> openDocument;
    // The main window when a display exists: minimised while reports run, its title banner shown
    // before a preview run, a close turned into a cancel.
    MainFrame* frame = nullptr;
    // Lets the user choose a report file or library when a report is picked without a library;
    // "" when cancelled. The program sets a file dialog.
    std::function<std::string(const std::string& directory)> chooseReportFile;

    const RunValues& Values() const { return run_; }

private:
    int RunRecords();
    int RunNamedReport();
    // Text control files, command files, host input and the interactive run.
    int RunTextControl();
    // One text control record: number 0 keeps the host's earlier values.
    int RunTextControlFile(int number, const std::string& file);
    // One record read and its report run: false when the walk ends.
    bool RunRecord(std::int32_t record, bool allRecords, bool& beyond);
    // The report of the current run values; 1 goes on, 0 stops (as the message routine does): a
    // report picked with "?" that failed with a message goes back to the picker, a cancelled one
    // ends the run.
    int RunReport();
    int RunPickedReport();
    // Reads the record's report: a library entry, a report file or a report script; false when
    // it could not be read (the message has been given).
    bool OpenPickedReport(qvreport::ReportJob& job);
    // The record's run-time sorts and groups on the report; false after the message that ends
    // the run.
    bool ApplySortsAndGroups(qvreport::QvReportDefinition& def);
    // The printer the record names (or the system's default), matched by name among the print
    // system's queues; `toFile` is cleared for a printer code that does not print to a file.
    // False after the message that ends the run.
    bool ChoosePrinter(std::string& printer, bool& toFile);
    // A window that asks the user cannot open without a screen: its text ("Cannot display Windows
    // common dialog" for the print dialog, else the dialog text of the modal wrapper) goes to
    // standard error and the result, and the run ends. 0.
    int NoScreenFor(bool commonDialog);
    // Ends the report as cancelled ('C', "Report canceled"); `tell`: shown too when the run shows
    // its messages.
    int CancelRun(bool tell = true);
    // The report picked by the user (RI_REPPICK): from the record's library, else from a file
    // the user chooses; false when cancelled or the library could not be listed.
    bool PickReport();
    // The questions the record leaves open: scope, query, destination, printer, values. 1 goes
    // on, 0 when the user cancelled (the run is then cancelled).
    int PromptBeforeRun(qvreport::ReportJob& job);
    bool AskParameters(const std::string& caption);
    // A printer or port left open ("?"): the print dialog chooses it with the page range and
    // copies. 1 goes on, 0 when cancelled or without a screen.
    int AskPrintSettings(qvreport::QvReportDefinition& def);
    // The preview window's placement the record gives, checked against the screen; false after
    // the message that ends the run.
    bool CheckWindowPlacement();
    // The files a run uses, for the volumes that may not go away under it.
    std::vector<std::string> PathsInUse() const;
    // A volume holding a file of the run went away: a warning of the run, which then ends unless
    // the report is picked with "?".
    void VolumesRemoved(const std::vector<std::string>& removed, const std::vector<std::string>& mounted);
    // The message routine for an error or, `warning`, a warning: the box tells which.
    bool Tell(const std::string& text, bool warning);
    // A refusal the user corrects where it was made (a dialog that stays open): shown, neither
    // written to the result nor ending the run.
    void Box(const std::string& text);
    bool OpenResult();
    bool Ended() const { return ended_; }
    ReportFiles Files() const;

    // The output of a report once it is read and its questions answered.
    friend class ReportOutput;

    CommandLine command_;
    Environment env_;
    RunValues run_;
    std::unique_ptr<ResultOutput> result_;
    qvimaging::ImageTable images_;
    std::vector<ControlValue> hostValues_;
    bool ended_ = false;
    bool cancelled_ = false;  // the current report was cancelled
    int exitCode_ = 0;
    // The run values of the report being read: a value the reader refuses sets its letter.
    const qvreport::RunValues* reading_ = nullptr;
    // Stops what the report is doing now (printing, preview, reading); set while it runs.
    std::function<void()> cancelCurrent_;
};

}  // namespace qvrun
