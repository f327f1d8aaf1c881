#pragma once
// A record-type export of an opened report (xBase table, text data file, merge file): the checks
// before anything is written, the export data pass feeding the type's record driver, and the
// messages of every refusal. The file takes its name only when the export has succeeded.
#include <string>
#include <vector>

#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"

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

// Report fields chosen by an export library, in the order of their columns. Each is its value,
// or with `grouped` a column of one row per group: kind 10 a field whose value makes the group,
// kinds 0 to 6 the count, sum, average, minimum, maximum, standard deviation or variance of the
// field over the group's records, any other kind the field's value in the group's last record.
// The fields are exported from the record band; grouped exports take the records in the order
// of their group fields.
struct SelectedField {
    int field = -1;
    int kind = -1;
};
inline constexpr int SELECT_GROUP = 10;
struct FieldSelection {
    std::vector<SelectedField> fields;
    bool grouped = false;
};

// Exports the report of `job` as `type` (1 xBase, 2 worksheet, 6 text data file, 7 merge file)
// into `outputFile`: the fields of its export band, or the `selection`. 1 when done (a report
// that selects no record writes no file), 0 when refused, failed or cancelled, after its message.
int RunRecordExport(qvreport::ReportJob& job, int type, const std::string& outputFile, qvreport::MessageSink& messages,
                    const FieldSelection* selection = nullptr);

}  // namespace qvexport
