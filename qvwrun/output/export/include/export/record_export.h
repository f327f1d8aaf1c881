#pragma once
// A record-type export of an opened report (xBase table, text data file, merge file): the checks
// before anything is written, the export data pass feeding the type's record driver, and the
// messages of every refusal. The file takes its name only when the export has succeeded.
#include <string>

#include "report/repio.h"
#include "report_engine/report_job.h"

namespace qvexport {

// The output name of an export: the type's extension added when the name has none.
std::string WithDefaultExtension(const std::string& name, int type, int kind);

// Whether `name` is one of the report's tables, their indexes or memo files (compared without
// regard to case, after "." and ".." are resolved).
bool IsReportFile(qvreport::ReportJob& job, const std::string& name);

// Whether a file of that name can be made: one that is there must be a writable file; one that
// is not is made for the trial and removed again.
bool CanTakeFile(const std::string& name);

// The checks every export makes of its output name before it writes: not one of the report's
// files (1064), and a name that can take a file (620; a file made for the trial is removed).
bool CheckExportTarget(qvreport::ReportJob& job, const std::string& file, qvreport::MessageSink& messages);

// Exports the report of `job` as `type` (1 xBase, 6 text data file, 7 merge file) into
// `outputFile`. 1 when done (a report that selects no record writes no file), 0 when refused,
// failed or cancelled, after its message.
int RunRecordExport(qvreport::ReportJob& job, int type, const std::string& outputFile, qvreport::MessageSink& messages);

}  // namespace qvexport
