#pragma once
// The command line of QVWRUN: what to run (a control table and its records, a text control
// file, a command file, a report file, a named report, or nothing, which makes the run
// interactive) and one-letter switches that override settings for this run. The database
// program passes "qvwrunin.dbf", one record number and "/WY".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvrun {

enum RunMode : int {
    MODE_CONTROL_TABLE = 0,
    MODE_TEXT_CONTROL = 1,  // a text control file, or control lines from a host
    MODE_COMMAND_FILE = 2,  // "@file": a list of text control files
    MODE_REPORT_FILE = 4,
    MODE_INTERACTIVE = 5,
    MODE_NAMED_REPORT = 66,  // /N
    MODE_FAX_REPORT = 67,    // /F
};

// A refusal of the command line: the message's id and text. Id 0 closes without a message.
struct CommandLineRefusal {
    int id = 0;
    std::string text;
};

struct CommandLine {
    std::vector<std::string> args;  // arguments from 1; args[0] is empty
    RunMode mode = MODE_CONTROL_TABLE;
    std::vector<std::uint32_t> records;  // the record list, in the order given
    bool banner = true;
    bool languageFlag = false;
    std::uint16_t languageId = 0;
    bool blankHeader = false;  // /H
    bool hostResultsToFile = false;  // /HO
    // Switch values, present when the switch was given.
    std::optional<std::string> addinLibrary;  // /AL
    std::optional<std::string> dataDir;       // /D, with a trailing separator
    std::optional<std::string> memoEditor;    // /E
    std::optional<std::string> faxReport;     // /F
    std::optional<std::string> imageDir;      // /I, with a trailing separator
    std::optional<std::string> namedReport;   // /N, or the report file of a bare name
    std::optional<std::string> resultPath;    // /O
    std::optional<std::string> libraryDir;    // /R, with a trailing separator
    std::optional<std::string> textControl;   // /T, "@" (the command file) or a bare ".TXT"/".QVS" name
    std::optional<std::string> allowWrites;   // /W
    std::optional<std::string> indexExtension;  // /X
    std::optional<std::string> hostInput;     // /HI
    std::optional<std::string> hostSuffix;    // /HS

    // The argument that names the control table (or the report of /F): argument 1.
    std::string First() const { return args.size() > 1 ? args[1] : std::string(); }
};

// The grammar over the arguments (argument 1 on): at most 53 of them, 200 characters in all with
// a blank after each; beyond, 1001. `isReportFile` tells a report file (a compound
// file) from other names. Applies nothing; a refusal carries its message.
std::optional<CommandLineRefusal> ParseCommandLine(const std::vector<std::string>& arguments,
                                                    const std::function<bool(const std::string&)>& isReportFile, CommandLine& out);

// The directory with a separator ("/" or "\\") at its end; "" stays "".
std::string WithSeparator(std::string dir);

}  // namespace qvrun
