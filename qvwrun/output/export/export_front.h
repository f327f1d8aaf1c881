#pragma once
// The export chosen in the export dialogs: the options stored back into the report's settings,
// where the exports read them, and the export of the chosen built-in type run into its file.
#include "qvwrun/output/export/export_options.h"
#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"

namespace qvexport {

void StoreExportOptions(const ExportOptions& options, qvreport::QvExportSettings& stored);

// Runs the export of `options.type` (a built-in type) into the type's file, the settings stored
// first. 1 when done, 0 when refused or failed (after its message).
int RunExportOfType(qvreport::ReportJob& job, ExportOptions& options, const qvoutput::FontTable& fonts,
                    const qvoutput::PageSetup& setup, qvreport::MessageSink& messages);

}  // namespace qvexport
