#pragma once
// A run-control record: which report to run, from which library, on which master table, where
// the output goes and how the run behaves. It comes as a record of a control table (the
// database program's "QVWRUNIN.DBF") or as NAME=value lines of a text control file; both give
// the same run values, checked here with the messages of their refusals.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvrun {

struct AliasEntry {
    int number = 0;  // RI_ALIASn
    std::string alias, table, index, tag;
};

struct MasterIndex {
    std::string file;
    int letter = -1;  // -1 none, 0 record order ('R'), else the letter
    std::string tag;
};

// One name and value of the current record (RIPARAM reads them); width 0 for text values.
struct ControlValue {
    std::string name, value;
    int width = 0;
};

// Printer codes of RI_PRINTER.
enum PrinterCode : int {
    PRINT_PRINTER = 0,
    PRINT_ASK = 63,
    PRINT_TEXT = -1,
    PRINT_PREVIEW = -2,
    PRINT_XBASE = -3,
    PRINT_WORKSHEET = -4,
    PRINT_EXPORT_DIALOG = -5,
    PRINT_RTF = -6,
    PRINT_MERGE = -7,
    PRINT_DATA_FILE = -8,
    PRINT_HTML = -9,
    PRINT_VIEWER = -11,
};

struct RunValues {
    bool displayErrors = true, statusDisplay = false;
    std::string dbc, master, memo, fontFile, library, report;
    char picking = 0;  // RI_REPPICK: '?' asks again and again, 'R' once
    std::string outFile;
    bool appendOutput = false;
    char checkpoint = 'R';
    bool escapeAllowed = true;
    int printerCode = 0;
    std::string exportName, exportDestination;
    int copies = 0, firstPage = 0, lastPage = 0;
    bool testPattern = false;
    char preview = 'N', query = 'S', scope = 'S';
    std::string lowScope, highScope;
    MasterIndex masterIndex;
    std::string printerName, portName, windowTitle;
    int windowBorder = -1, windowHeight = -1, windowLeft = -1, windowTop = -1, windowWidth = -1;
    bool windowControl = true, windowMaximize = true, windowMinimize = true;
    std::array<std::string, 8> sorts, groups;
    std::vector<AliasEntry> aliases;
    std::string filter;
    std::vector<ControlValue> values;
    std::int32_t recordNumber = 0;
};

// A field of a control table as its record holds it.
struct ControlField {
    std::string name;
    char type = 'C';  // C, N (and F), L, D, M
    std::string text;  // character and memo fields
    double number = 0;
    bool blank = false;  // a number column without a value
    bool logical = false;
    int width = 0;
};

// Where refusals go: true when the run goes on after it (the report is being picked with "?").
class RecordMessages {
public:
    virtual ~RecordMessages() = default;
    virtual bool Report(int id, const std::string& text) = 0;
};

// What the report source check needs of the outside: the library directory, and whether a file
// can be read, is a report library or a report file, and a script's master table.
struct ReportFiles {
    std::string libraryDir;   // [Defaults] LibDir, with a trailing separator
    std::string currentDir;   // for bare RI_OUTFILE names
    std::function<bool(const std::string&)> readable, isLibrary, isReportFile, isLocked;
    std::function<std::string(const std::string&)> scriptMasterTable;
    // Shows RI_WTITLE as the main window's caption the moment the record gives it.
    std::function<void(const std::string&)> caption;
};

// The run-control names that hold texts: RI_MASTER, RI_REPORT, ... and every RI_ALIAS, RI_SORT
// and RI_GROUP name (case ignored).
bool IsCharacterName(const std::string& name);

// The structure check of a control table: RI_REPORT or RI_REPPICK once as a character field,
// and no field of a known name with the wrong type.
bool CheckTableStructure(const std::vector<ControlField>& fields);

// The values of a table record (false after a refusal that ends the run). The character fields
// become the record's control values.
bool InterpretTableRecord(const std::vector<ControlField>& fields, const ReportFiles& files, RecordMessages& messages, RunValues& run);
// The values of the text form, from the record's control values.
bool InterpretTextRecord(const ReportFiles& files, RecordMessages& messages, RunValues& run);

// The library or report file of the run values completed and checked (with their refusals).
bool ResolveReportSource(const ReportFiles& files, RecordMessages& messages, RunValues& run);

// alias=file[,index[,tag]]; false with the message text naming the field.
bool ParseAlias(const std::string& value, const std::string& field, AliasEntry& entry, std::string& message);
// index-file[,letter[,tag]]; false when a part is too long.
bool ParseMasterIndex(const std::string& value, MasterIndex& index);
// The printer code of a single RI_PRINTER character; false for an unknown one.
bool PrinterCodeOf(char letter, bool tableForm, int& code);
// A name given the default extension when it has none.
std::string WithDefaultExtension(const std::string& name, const std::string& extension);
// A library ("RP5") or report file ("DAV") name completed with the library directory.
std::string BuildReportPath(const std::string& name, const std::string& libraryDir, const std::string& extension);

}  // namespace qvrun
