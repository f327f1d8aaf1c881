#pragma once
// The export settings of a report run: the current type, the options of each built-in format
// and the file each one writes. The report's stored settings give the starting values; the
// option dialogs change them.
#include <cstdint>
#include <functional>
#include <string>

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/page_exports.h"
#include "qvwrun/report/document.h"

namespace qvexport {

// How a dialog tells a refusal: the message id and its text.
using DialogMessage = std::function<void(int id, const std::string& text)>;

// An export library of the settings file: its name and library text.
struct LibraryEntry {
    std::string name, library;
};

struct ExportOptions {
    int type = EXPORT_TEXT;
    std::uint8_t textOptions = TEXT_ANSI;
    std::uint8_t xbaseBand = qvreport::BAND_RECORD, worksheetBand = qvreport::BAND_RECORD;
    DataFileOptions dataFile, mergeFile;
    std::string textFile, rtfFile, xbaseFile, worksheetFile, dataFileName, mergeFileName;
    qvreport::QvHtmlExportOptions html;  // the HTML file among them
    std::string viewerFile;
    std::uint8_t objectFlags = 1;  // bit 0: embedded objects exported with the viewer file

    // The defaults of a new report with what the report stores over them.
    static ExportOptions Of(const qvreport::QvExportSettings& stored);
    // The file a type writes ("" for types without one here).
    std::string& FileOf(int exportType);
    DataFileOptions& DataOptionsOf(int exportType) { return exportType == EXPORT_MERGE_FILE ? mergeFile : dataFile; }
};

}  // namespace qvexport
