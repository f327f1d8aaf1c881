#pragma once
// One report run from its file to its pages: the report read from a report file or a library
// entry with its tables opened, the report's own fields made on the scan, the selection
// prepared, and the band engine printing into whatever page output the caller gives. The run
// driver and the tests go through this one road.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_container.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/record_source.h"
#include "qvwrun/expr/settings.h"
#include "qvwrun/report/band.h"
#include "qvwrun/libfile/libfile.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/script.h"
#include "qvwrun/report/engine/chart_run.h"
#include "qvwrun/report/engine/scan_band_source.h"

namespace qvreport {

// The data engine's settings of a run: "dav.ini" with the command line's switches over it, the
// file handles the run was granted and the collation of the sort-order file.
struct EngineSetup {
    qvdata::QvEngineSettings tables;
    qvscan::QvDictionarySettings dictionary;
    std::int32_t softenDBFields = 1;         // [Defaults] SoftenDBFields
    std::int32_t blankThruDBFieldsOnly = 1;  // [Database] BlankThruDBFieldsOnly
    std::int32_t memoEditor = 1;             // [Preferences] MemoEd, or /E
    std::size_t sortPoolSize = 524288;       // [Special] SortPoolSize
    qvdata::QvCollation collation;
};

// The report's own international records (separators, currency, date pictures, time format,
// logical texts) over the document's settings from the platform and the settings file.
void ApplyReportInternational(const QvReportDefinition& def, qvexpr::QvDocSettings& settings);

class ReportJob {
public:
    // `messages` receives every refusal of the road; `tempDirectory` holds the scan's work files.
    ReportJob(MessageSink& messages, std::string tempDirectory);
    ~ReportJob();
    ReportJob(const ReportJob&) = delete;
    ReportJob& operator=(const ReportJob&) = delete;

    // The run's settings, taken when the report is opened.
    RunValues run;
    std::string filter;   // RI_FILTER
    std::string dataDir;  // [Defaults] DataDir
    std::string imageDir; // [Defaults] ImgDir
    int measureSystem = 1;  // the document's: 1 inch system, 0 metric ([Defaults] DefMeas or the platform's)
    std::string libraryDir;              // [Defaults] LibDir: where a database container is looked for next
    // The program's directory, with its trailing separator: the user-function library "qv.udf"
    // lies there (UDFNAME() names it).
    std::string programDirectory;
    // The outside libraries CDLL may call (the site's allowed list); none: CDLL calls nothing.
    qvexpr::QvExternalLibraries* externalCalls = nullptr;
    PictureService* pictures = nullptr;  // loads the report's pictures; none: pictures are not loaded
    // Told for every record a pass reads, the sort of the selection and the charting pass
    // included; a non-zero answer cancels the run.
    std::function<int()> recordRead;
    // Told when the records of a pass are ready: 355 ("Charting Pass") before the charts' own pass,
    // 0 when the printing pass begins (selected and sorted).
    std::function<void(int text)> passBegins;
    // Told at the end of every page a page-type export lays out (the run's page events); a
    // printer or a preview has its own.
    std::function<void()> exportPageEnded;
    // Told for every row a record-type export has written.
    std::function<void()> exportRowWritten;
    // Told before each copy (from 0) of a report printed two or more times.
    std::function<void(int copy)> copyStarting;
    // The document's international and display settings for the report's expressions; none: the
    // engine's defaults.
    std::optional<qvexpr::QvDocSettings> documentSettings;
    // The data engine's settings; none: the engine's defaults.
    std::optional<EngineSetup> engine;

    // Reads the report (a compound report file, or `entry` of a library) and makes its fields.
    // 0, or the step's failure after its message: -1 unreadable report, else the engine's code.
    int Open(const std::string& path, const std::string& entry);
    // Builds the report from a report script over its master table (the script's MasterTable):
    // the table opens, its fields become the report's, the script places them and adds its
    // own. 0, or -1 after the step's message (the table's, or the script's 1147, 1149, ...).
    int OpenScript(const std::string& path, const std::string& masterTable, const ScriptEnvironment& script,
                   const PageDefaults& page);
    // Prepares the selection and the pass and prints every copy into `out`. Returns the band
    // engine's run status (RUN_OK, RUN_CANCELLED, ...), or RUN_FAILED when the selection or the
    // pass could not be prepared (after its message). `engine`, when given, receives the band
    // engine while it runs (for a cancel from outside).
    int Print(PageOutput& out, const BandRunOptions& options = {}, CQvBandEngine** engine = nullptr);

    // The alignment test page: every line of the page with its fields as fill characters and the
    // Record band repeated while it fits; no record is read.
    int PrintTestPattern(PageOutput& out, const BandRunOptions& options = {});

    // The export data pass over the same prepared selection: the printing lines of `band`
    // handed to `sink`, which reads their values from `Values()` while it runs.
    int Export(std::uint8_t band, ExportLineSink& sink);
    // The values of the current record while a pass runs (none otherwise).
    ScanBandSource* Values() { return values_; }

    // True when a calculated field, a total or a user function of the report calls COPY(): the
    // copies are then passes of the band engine, each with its copy number.
    bool UsesCopyFunction();

    // The engine field holding the value of each report field (-1 where the engine has none).
    std::vector<int> EngineFieldNumbers();

    QvReportDefinition& Definition() { return report_.def; }
    const OpenedReport& Report() const { return report_; }
    qvscan::CQvScan& Scan() { return *scan_; }
    int PagesPrinted() const { return pages_; }
    int RecordsPrinted() const { return records_; }

private:
    // A new scan over the report's tables, with the engine's and the document's settings.
    void NewScan();
    // Loads the user functions of "qv.udf" into the new scan's expressions; false after the
    // library's error as a warning.
    bool LoadUserFunctions();
    MessageSink& messages_;
    std::string tempDirectory_;
    qvdata::QvDbcContainer container_;  // the report's database container, when it names one
    qvdata::CQvComposite tables_;
    std::unique_ptr<qvscan::CQvScan> scan_;
    CQvLibrary library_;
    OpenedReport report_;
    std::vector<int> engineFields_;
    bool opened_ = false;
    ScanBandSource* values_ = nullptr;
    ChartRun charts_;
    // Prepares the selection and the pass and runs `pass` over the band engine.
    // `printing`: the pass produces the output (passBegins hears when its records are ready).
    int RunPass(PageOutput& out, const BandRunOptions& options, const std::function<int(CQvBandEngine&)>& pass,
                bool printing = true);
    int pages_ = 0, records_ = 0;
};

}  // namespace qvreport
