/*
 * Holds the message texts under numeric ids and builds the final wording from them. A caller takes
 * a pattern from MessageText by id and hands it to FormatText with its arguments already turned
 * into text, since the conversion letters in the patterns never format anything themselves.
 * FatalErrorText shows the whole path: look up, convert the number, fill in. The table is constant
 * and the functions keep no state, so they can be called in any order.
 */
#include "qvwrun/report/messages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qvreport {

namespace {

// Pairs an id with its text. The view does not own its characters; in the table below it points at
// string literals, which live as long as the program, so the views handed out from there never
// dangle.
struct Entry {
    int id;
    std::string_view text;
};

// Element type and count are deduced from the initialisers, so a new message needs no size to be
// changed, but each line has to spell out Entry. The order is not by id (1141 stands before 1121,
// and 8 comes after 778), so a binary search would miss entries. The number and order of
// conversions in a text are a contract with the code that supplies the arguments, because
// arguments are matched by position alone.
constexpr std::array kMessages{
    Entry{120, "Untitled"},
    Entry{107, "Report Writer"},
    Entry{645, "Duplicate sort fields"},
    Entry{628, "Error retrieving printer information"},
    Entry{811, "Cannot display Windows common dialog"},
    Entry{677, "No master table specified"},
    Entry{752, "Invalid report library"},
    Entry{776, "Duplicate or invalid image file directory switch"},
    Entry{1000, "output status file"},
    Entry{1001, "Invalid or duplicate command line argument"},
    Entry{1002, "Invalid control file record number: %s"},
    Entry{1003, "Cannot open control file\r\n%s"},
    Entry{1004, "No records in file"},
    Entry{1005, "Invalid control file structure"},
    Entry{1006, "Invalid checkpoint value: %c"},
    Entry{1007, "Invalid printer indicator: %c"},
    Entry{1008, "Invalid query type: %c"},
    Entry{1011, "Invalid scope type: %c"},
    Entry{1012, "Insufficient memory for data buffers"},
    Entry{1013, "Invalid control file record number: %d"},
    Entry{1016, "Invalid number of copies: %d"},
    Entry{1017, "Invalid file name in RI_OUTFILE"},
    Entry{1018, "Insufficient memory: %s"},
    Entry{1023, "Report canceled"},
    Entry{1024, "%s reading report '%s'"},
    Entry{1027, "Library specified with no RI_REPORT or RI_REPPICK value"},
    Entry{1028, "Output file append is not supported in this version"},
    Entry{1029, "Cannot match printer or port in control file"},
    Entry{1033, "Duplicate or invalid %s switch"},
    Entry{1038, "text control file"},
    Entry{1040, "database directory"},
    Entry{1041, "memo editor"},
    Entry{1042, "allow writes"},
    Entry{1043, "default index extension"},
    Entry{1046, "%s not found"},
    Entry{1048, "Duplicate names found: %s"},
    Entry{1049, "No names in file: %s"},
    Entry{1050, "Bad input line, or invalid text control file: %s"},
    Entry{1053, "command file"},
    Entry{1064, "Cannot export to master or related file"},
    Entry{1065, "No fields to export on selected line"},
    Entry{1066, "Error creating or writing to %s"},
    Entry{1069, "Unknown or ambiguous sort field '%s'"},
    Entry{1070, "Unknown or ambiguous group field '%s'"},
    Entry{1071, "Invalid RI_WHEIGHT value"},
    Entry{1072, "Invalid RI_WWIDTH value"},
    Entry{1073, "Invalid RI_WTOP/RI_WLEFT value"},
    Entry{1075, "Invalid RI_WCONTROL value"},
    Entry{1076, "No Report Specified"},
    Entry{1077, "Invalid Report Specified"},
    Entry{1078, "Report File does not exist, %s"},
    Entry{1079, "Library File does not exist, %s"},
    Entry{1085, "Cannot open status file\r\n%s"},
    Entry{1120, "Error Loading DLL: %s"},
    Entry{1141, "The page number is too large.  Please enter a value less than or equal to 65534."},
    Entry{1121, "Error Loading Export DLL"},
    Entry{1122, "Incomplete parameter list or invalid export type for %s"},
    Entry{1124, "Could not locate Designer entry point in export DLL"},
    Entry{1125, "Could not locate Viewer entry point in DLL: %s"},
    Entry{824, "The file '%s' already exists.\r\n\r\nReplace existing file?"},
    Entry{605, "User function '%s' must be edited"},
    Entry{607, "Query must be edited: fields deleted"},
    Entry{612, "Object is positioned on new page line"},
    Entry{619, "Insufficient memory"},
    Entry{350, "Absolute or relative URL address required"},
    Entry{351, "The absolute or relative URL address must contain RUROZEDE.VAZ"},
    Entry{353, "You must specify either .HTM or .HTML extension"},
    Entry{354, "The HTML document has been created"},
    Entry{620, "Cannot open file: %s"},
    Entry{624, "Cannot load printer library file %s"},
    Entry{626, "Insufficient memory for print/preview"},
    Entry{633, "No printer fonts available"},
    Entry{635, "No printers installed or no default printer"},
    Entry{638, "Error creating Print Preview window"},
    Entry{639, "Print spooler out of disk space"},
    Entry{640, "General print spooler error"},
    Entry{641, "Unable to start print job"},
    Entry{642, "Print spooler out of memory"},
    Entry{643, "Printer initialization error (check available memory)"},
    Entry{650, "Insufficient memory for additional field"},
    Entry{651, "Insufficient memory for full instant report"},
    Entry{688, "Saved tag name is missing: '%s' of '%s'"},
    Entry{721, "%s reading report %s"},
    Entry{722, "Invalid report revision"},
    Entry{627, "Fatal error. Save your report, and exit the program"},
    Entry{723, "Error opening report:\r\n%s"},
    Entry{724, "Cannot open library file\r\n%s"},
    Entry{726, "Error reading report"},
    Entry{727, "Master index discrepancy"},
    Entry{728, "Calculated field '%s' must be edited"},
    Entry{729, "Total '%s' cannot be evaluated"},
    Entry{730, "Linking %s field '%s' is no longer in file '%s'"},
    Entry{731, "%s field '%s' is no longer in file '%s'"},
    Entry{702, "Invalid picture file format"},
    Entry{736, "Cannot open picture file\r\n%s"},
    Entry{741, "Query is too complex.  Simplify and try again"},
    Entry{742, "Insufficient memory for query evaluation"},
    Entry{764, "There is no bitmap in file \r\n%s.\r\n\r\nTo use this file as a picture, you must convert it to bitmap form.  See the help file for further details."},
    Entry{766, "Cannot create picture file %s"},
    Entry{778, "Total condition for '%s' must be edited"},
    Entry{8, "Numeric"},
    Entry{9, "Character"},
    Entry{10, "Date"},
    Entry{11, "Logical"},
    Entry{12, "Memo"},
    Entry{800, "DateTime"},
    Entry{801, "Time"},
    Entry{1010, "Invalid page range: %ld to %ld"},
    Entry{1015, "Invalid scope value: %s"},
    Entry{1020, "Invalid value in %s"},
    Entry{1113, "There is no master table, so no data to export"},
    Entry{1147, "Invalid parameter: %s\r\nScript line: %d"},
    Entry{1148, "Cannot open script file\r\n%s"},
    Entry{1149, "Cannot create band line"},
    Entry{1278, "Library error (%x)"},
    Entry{1279, "Library error (%s)"},
    Entry{1280, "disk error"},
    Entry{1281, "disk full"},
    Entry{1282, "cannot open file"},
    Entry{1283, "invalid file revision"},
    Entry{1284, "insufficient memory"},
    Entry{1285, "name in use"},
    Entry{1286, "no such name"},
    Entry{4210, "Invalid report type"},
    // The runtime's dialogs.
    Entry{1, "Report runtime"},
    Entry{3, "Runs reports from report libraries and report files."},
    Entry{5, "Prints, previews and exports them."},
    Entry{25, "Now Printing Copy %d of"},
    Entry{117, "Test Pattern"},
    Entry{118, "and"},
    Entry{146, "Verify"},
    Entry{196, "Enter alphanumeric scope values."},
    Entry{197, "Enter date scope values %s."},
    Entry{198, "Enter numeric scope values."},
    Entry{201, "&Beginning of Table"},
    Entry{202, "&End of Table"},
    Entry{203, "  Scope is in ascending order."},
    Entry{204, "  Scope is in descending order."},
    Entry{217, "Records Read:"},
    Entry{218, "Selected:"},
    Entry{220, "Group totals read:"},
    Entry{223, "or"},
    Entry{238, "Select a connector"},
    Entry{240, "Select a field"},
    Entry{245, " is "},
    Entry{246, "Edit Selection Rule"},
    Entry{247, "Insert Selection Rule"},
    Entry{248, "Append Selection Rule"},
    Entry{250, "equal to"},
    Entry{251, "not equal to"},
    Entry{252, "greater than"},
    Entry{253, "greater than or equal to"},
    Entry{254, "less than"},
    Entry{255, "less than or equal to"},
    Entry{256, "in the range"},
    Entry{257, "not in the range"},
    Entry{258, "in the list"},
    Entry{259, "not in the list"},
    Entry{260, "like"},
    Entry{261, "not like"},
    Entry{262, "is null"},
    Entry{263, "is not null"},
    Entry{267, "Enter value for "},
    Entry{300, "Query okay..."},
    Entry{320, "Version %s"},
    Entry{355, "Charting Pass"},
    Entry{631, "You must select a field name"},
    Entry{760, "Only left parentheses may be entered"},
    Entry{761, "Only right parentheses may be entered"},
    Entry{809, "You are attempting to remove the volume in drive %sin use by the current report.\r\nPlease close the report%s and try again"},
    Entry{810, "You have removed the volume in drive %sin use by the current report.\r\nPlease replace the volume or close the report%s"},
    Entry{812, "You are attempting to remove the volumes in drives %sin use by the current report.\r\nPlease close the report%s and try again"},
    Entry{813, "You have removed the volumes in drives %sin use by the current report.\r\nPlease replace the volumes or close the report%s"},
    Entry{927, "Range or list value is too long"},
    Entry{1127, "Select Directory"},
    Entry{1128, "%s\r\nFile does not exist.\r\n\r\nPlease verify that the correct file name is given."},
    Entry{1182, "You must select a DBF"},
    Entry{1183, "You must select a table from the DBC"},
    Entry{7020, "Creation of report libraries is no longer supported.  While you can save the report using this report library extension, we don't recommend it.\n\nSave report using library extension?"},
};

}  // namespace

// Finds a text by scanning the table from the front. The result refers to the literal itself, so
// it can be kept without copying. Patterns come back raw, with their conversions still in place:
// 1046 gives "%s not found", which needs FormatText before it is shown.
std::string_view MessageText(int id) {
    // The scan stops at the first match, so if an id were entered twice, the later entry would
    // never be reached.
    auto it = std::find_if(kMessages.begin(), kMessages.end(),
                           [id](const Entry& e) { return e.id == id; });
    // An unknown id gives an empty view and no error. Passed on to FormatText as the pattern, it
    // yields an empty string whatever the arguments are.
    return it == kMessages.end() ? std::string_view{} : it->text;
}

// Replaces the conversions of the pattern, left to right, with the given texts. Only their
// position counts: %s, %d, %c and %x are treated alike, and flags, width and length are dropped,
// so "%-5s" pads nothing and a number meant as hexadecimal must arrive in hexadecimal. For
// example, "Invalid page range: %ld to %ld" with "2" and "9" gives "Invalid page range: 2 to 9".
// The argument views need to stay valid only during the call, as the result owns its characters.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    // Only the pattern is scanned, never the inserted text, so a file name that contains a percent
    // sign comes out unchanged.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Everything outside a conversion is copied as it is, including the \r\n pairs that break
        // a message into lines.
        if (c != '%') {
            out += c;
            continue;
        }
        // This test has to come before the search for a conversion letter, or the second percent
        // sign would itself be taken as the letter and use up an argument. A literal percent sign
        // must be doubled in a pattern: in "5% of" the space counts as a flag and the "o" as the
        // letter, so both would vanish.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            // Steps over the second percent sign; the loop's own increment then moves on to the
            // character after the pair.
            ++i;
            continue;
        }
        // Skip flags, width and length up to the conversion letter.
        std::size_t j = i + 1;
        // For "%ld" the scan passes the "l" and stops at the "d". A character outside this set
        // ends the scan and is taken as the conversion letter, whatever it is.
        while (j < pattern.size() && std::string_view("0123456789-+ .lh").find(pattern[j]) !=
                                          std::string_view::npos)
            ++j;
        // The pattern ended inside a conversion, so the unfinished piece is dropped and the text
        // built so far is returned: "100%" gives "100".
        if (j >= pattern.size()) break;
        // With too few arguments the conversion simply disappears from the result, and surplus
        // arguments are ignored. Nothing reports the mismatch.
        if (arg != args.end()) out += *arg++;
        // Puts i on the conversion letter, which the loop increment then skips. Exactly one letter
        // is consumed, so in "drive %sin use" the words "in use" survive, and the argument has to
        // bring its own trailing space, as in "A: ".
        i = j;
    }
    return out;
}

// The temporary string from to_string lives until the end of the full expression, so the view of
// it is still valid while FormatText copies it. Code 5 gives "Fatal error. Save your report, and
// exit the program (5)".
std::string FatalErrorText(int code) { return FormatText("%s (%d)", {MessageText(627), std::to_string(code)}); }

}  // namespace qvreport
