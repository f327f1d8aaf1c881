#pragma once
// The report script (".QVS"): a report described in settings-file form, sections and
// "Statement=value" lines, interpreted into the report definition. Database fields are those
// already in the definition's field list (the master table's, put there by the table side);
// calculated fields and totals are created with their expression texts for the engine.
#include <functional>
#include <string>

#include "qvwrun/report/docops.h"
#include "qvwrun/report/document.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

struct ScriptEnvironment {
    MessageSink* messages = nullptr;
    std::string labelsFile = "qvlabels.ini";  // as the locator gives it
    int measureSystem = 1;
    bool showFieldNames = false;  // place field names instead of fill texts
    // Makes the named file the report's text data file and its entries fields of the report;
    // false refuses the TextFile statement. None: the statement only keeps the name.
    std::function<bool(const std::string& file)> openTextFile;
    // Whether a calculated field or total may take the name; none: every name is taken.
    std::function<bool(const std::string& name)> fieldNameValid;
};

// Interprets the script at `path` into `def`. Returns 1 when the whole script was taken, 0 when
// it cannot be opened, is empty, or a line is rejected (after message 1147 or 1149).
int RunScript(QvReportDefinition& def, const std::string& path, const ScriptEnvironment& env);

// Builds the report from a script: the page settings of a report without a layout first (the
// fields the table side put into `def` are left for the script to place), then the script,
// then the run's page values. Returns 1, or 0 when a step failed (after its message).
int LoadScript(QvReportDefinition& def, const std::string& path, const ScriptEnvironment& env,
               const PageDefaults& defaults, const RunPageValues& run);

// The master table named by the script's [Report] MasterTable (at most 260 characters); "" when
// none. Shows 1148 when the file does not exist.
std::string GetScriptMasterTable(const std::string& path, MessageSink* messages, bool& exists);

}  // namespace qvreport
