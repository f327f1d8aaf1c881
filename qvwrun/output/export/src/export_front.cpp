/*
 * Sends one export request to the routine for its type, after copying the choices into the report
 * definition. RunExportOfType stores the options first, then checks for a target file name, and
 * last hands the job to a record, text, RTF, HTML or viewer export. The definition therefore holds
 * the new choices even when the run ends with an error.
 */
#include "qvwrun/output/export/export_front.h"

#include "qvwrun/output/export/html_export.h"
#include "qvwrun/output/export/page_exports.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/viewer_export.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

void StoreExportOptions(const ExportOptions& o, qvreport::QvExportSettings& s) {
    // A type of 100 or more leaves the stored type as it was: 7 replaces it, 120 does not.
    s.type = std::uint8_t(o.type < 100 ? o.type : s.type);
    s.options[0] = o.xbaseBand;
    s.options[1] = o.worksheetBand;
    for (int type : {EXPORT_DATA_FILE, EXPORT_MERGE_FILE}) {
        const DataFileOptions& d = type == EXPORT_MERGE_FILE ? o.mergeFile : o.dataFile;
        auto& stored = type == EXPORT_MERGE_FILE ? s.mergeOptions : s.delimitedOptions;
        // The last byte combines two flags, so names and dosCharacters together store 0x11.
        stored = {d.band, std::uint8_t(d.kind), std::uint8_t((d.names ? 0x01 : 0) | (d.dosCharacters ? 0x10 : 0))};
        (type == EXPORT_MERGE_FILE ? s.mergeText : s.delimitedText) = d.separator;
    }
    s.textFile = o.textFile;
    s.xbaseFile = o.xbaseFile;
    s.worksheetFile = o.worksheetFile;
    s.delimitedFile = o.dataFileName;
    s.mergeFile = o.mergeFileName;
    s.html = o.html;
}

int RunExportOfType(qvreport::ReportJob& job, ExportOptions& options, const qvoutput::FontTable& fonts,
                    const qvoutput::PageSetup& setup, qvreport::MessageSink& messages) {
    StoreExportOptions(options, job.Definition().exports);
    const int type = options.type;
    // FileOf has no case for EXPORT_HTML and would give an empty name, so that name comes from the
    // HTML options.
    const std::string& file = type == EXPORT_HTML ? options.html.outputFile : options.FileOf(type);
    if (file.empty()) {
        messages.Error(620, qvreport::FormatMessage(620, file));
        return 0;
    }
    if (IsRecordType(type)) return RunRecordExport(job, type, options.FileOf(type), messages);
    switch (type) {
        case EXPORT_TEXT: return RunTextExport(job, options.textFile, fonts, setup, options.textOptions, messages);
        case EXPORT_RTF: return RunRtfExport(job, options.rtfFile, fonts, setup, messages);
        case EXPORT_HTML: return RunHtmlExport(job, options.html, fonts, setup, messages);
        case EXPORT_VIEWER:
            return RunViewerExport(job, options.viewerFile, fonts, setup, messages, options.objectFlags & 1);
        default: messages.Error(641, qvreport::FormatMessage(641)); return 0;
    }
}

}  // namespace qvexport
