#pragma once
// The viewer export: the report's pages as a PDF file (the viewer file) for a web browser, the
// list of the pictures it shows beside it, and the HTML page that embeds the viewer file. The
// values of that page are kept in the [Defaults] section of the settings file.
#include <functional>
#include <optional>
#include <string>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/platform/win/profile.h"

namespace qvexport {

// ---- The viewer file

// Exports the report of `job` as a viewer file into `outputFile` ("pdf" added when it has no
// extension). When pages show pictures, their files are listed once each in a settings file
// beside it (the same name with the extension "ini"): [Images] FileCount and File1, File2, ...
// The report's embedded objects are drawn on its pages when `withObjects` (bit 0 of the
// export's object flags). 1 when done, 0 when refused or failed (after its message); a failed
// export leaves the files that were there.
int RunViewerExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                    const qvoutput::PageSetup& setup, qvreport::MessageSink& messages, bool withObjects = true);

// ---- The viewer page

// The values of the page that embeds the viewer file.
struct ViewerPageValues {
    std::string controlUrl = "rurozede.vaz";  // where the viewer control comes from
    std::string documentName;                 // the HTML file to create
    std::string inputUrl;                     // the viewer file, seen from the page
    std::string imageUrl;                     // where the page's pictures are, seen from it
    int heightPercent = 85, widthPercent = 85;
};

// The Input File page's viewer file name when it opens: [Defaults] "PdiDir", then the run's
// viewer export name, or else the report's base name and ".pdf".
std::string ViewerFileName(const qvwin::ProfileFile& settings, const std::string& viewerExportName, const std::string& reportName);
// The Input File page's check of the name: 0 with `name` made a full path with ".pdf" added
// when it has no extension; 620 for a name that cannot take a file; -1 for an empty one.
int CheckViewerFileName(std::string& name);

// The Object Tag page's values when it opens.
ViewerPageValues ReadViewerPageValues(const qvwin::ProfileFile& settings, const std::string& viewerExportName,
                                      const std::string& reportName);
// The values' checks: 351 a control address without the control's file, 350 an input file
// address of less than two characters; 0 when they may be used, the input address then with
// ".pdf" when it has no extension.
int CheckViewerPageValues(ViewerPageValues& values);
// The values kept in the settings: `all` also the control's size (apply), else not (create).
void WriteViewerPageValues(qvwin::ProfileFile& settings, const ViewerPageValues& values, bool all);
// The page's text; none when the values are refused (`refusal` then holds the message id).
std::optional<std::string> BuildViewerHtmlPage(ViewerPageValues& values, int* refusal = nullptr);

// "&Create HTML Document": 353 for a name without ".htm" after its first character, -1 when an
// existing file is not to be replaced, 351 or 350 for refused values, 1066 when the file cannot
// be written; 0 when created (the file written beside its name and renamed when whole).
int CreateViewerHtmlDocument(ViewerPageValues& values, const std::function<bool(const std::string& file)>& replace);

}  // namespace qvexport
