#pragma once
// The report script (".QVS"): a report described in settings-file form, sections and
// "Statement=value" lines, interpreted into the report definition. Database fields are those
// already in the definition's field list (the master table's, put there by the table side);
// calculated fields and totals are created with their expression texts for the engine.
#include <string>

#include "report/document.h"
#include "report/repio.h"

namespace qvreport {

struct ScriptEnvironment {
    MessageSink* messages = nullptr;
    std::string labelsFile = "qvlabels.ini";  // as the locator gives it
    int measureSystem = 1;
    bool showFieldNames = false;  // place field names instead of fill texts
};

// Interprets the script at `path` into `def`. Returns 1 when the whole script was taken, 0 when
// it cannot be opened, is empty, or a line is rejected (after message 1147 or 1149).
int RunScript(QvReportDefinition& def, const std::string& path, const ScriptEnvironment& env);

// The master table named by the script's [Report] MasterTable (at most 260 characters); "" when
// none. Shows 1148 when the file does not exist.
std::string GetScriptMasterTable(const std::string& path, MessageSink* messages, bool& exists);

}  // namespace qvreport
