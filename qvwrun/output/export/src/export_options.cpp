/*
 * Turns the export settings stored with a report into working options and finds the file name
 * belonging to an export type. FileOf returns a reference into the options, so a name can also be
 * changed through it.
 */
#include "qvwrun/output/export/export_options.h"

namespace qvexport {

ExportOptions ExportOptions::Of(const qvreport::QvExportSettings& stored) {
    ExportOptions o;
    o.type = stored.type;
    o.xbaseBand = ExportBandOf(stored, EXPORT_XBASE);
    o.worksheetBand = ExportBandOf(stored, EXPORT_WORKSHEET);
    o.dataFile = DataFileOptionsOf(stored, EXPORT_DATA_FILE);
    o.mergeFile = DataFileOptionsOf(stored, EXPORT_MERGE_FILE);
    o.textFile = stored.textFile;
    o.xbaseFile = stored.xbaseFile;
    o.worksheetFile = stored.worksheetFile;
    o.dataFileName = stored.delimitedFile;
    o.mergeFileName = stored.mergeFile;
    o.html = stored.html;
    // Works on the copy in o, leaving the stored settings alone.
    o.html.ToPlainFields();
    return o;
}

std::string& ExportOptions::FileOf(int exportType) {
    static std::string none;
    switch (exportType) {
        case EXPORT_TEXT: return textFile;
        case EXPORT_VIEWER: return viewerFile;
        case EXPORT_XBASE: return xbaseFile;
        case EXPORT_WORKSHEET: return worksheetFile;
        case EXPORT_RTF: return rtfFile;
        case EXPORT_DATA_FILE: return dataFileName;
        case EXPORT_MERGE_FILE: return mergeFileName;
        // Other types, EXPORT_HTML among them, share one static string. Clearing it discards
        // whatever was written through an earlier reference.
        default: none.clear(); return none;
    }
}

}  // namespace qvexport
