/*
 * Turns one control record, read from a table or from a text, into checked RunValues.
 * CheckTableStructure judges the fields of a table, InterpretTableRecord reads such a record from
 * its fields, and InterpretTextRecord reads the name and value pairs already placed in run.values.
 * Both interpreters pass their values through Checker, which stores them and reports refusals to
 * RecordMessages; the answer of Report decides whether reading continues. The order of steps
 * matters: report, library and picking come before the report path is resolved, and the output
 * file, printer and export destination come before the checks that combine them.
 */
#include "qvwrun/run/control_record.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "qvwrun/messages/messages.h"
#include "qvwrun/run/command_line.h"

namespace qvrun {

namespace {

using qvreport::FormatMessage;

using qvvalues::EqualNoCase;
using qvvalues::StartsWithNoCase;

// Text of nothing but blanks becomes empty, and blanks inside the text are kept.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool AllBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// A number of the control table cut to an integer; one beyond the integer range is held at its
// end, so that a message shows the largest integer rather than a wrapped value.
int IntegerOf(double value) {
    // NaN needs its own case: clamp would let it through, and converting it to int is undefined.
    if (std::isnan(value)) return 0;
    // The fraction is dropped towards zero, so 2.9 gives 2 and -2.9 gives -2. The clamp must come
    // before the conversion, which is undefined for a double outside the integer range.
    return int(std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

bool FitsInteger(double value) {
    // The fraction is cut first, so 2147483647.5 still fits. NaN fails both comparisons and so
    // does not fit.
    return std::trunc(value) >= double(std::numeric_limits<int>::min()) &&
           std::trunc(value) <= double(std::numeric_limits<int>::max());
}

// Fixed names only; the numbered RI_ALIAS, RI_SORT and RI_GROUP fields are matched by prefix in
// IsCharacterName. A new character field belongs here too, or CheckTableStructure will not notice
// it with the wrong type.
const char* const kCharacterNames[] = {"RI_MASTER", "RI_LIBRARY", "RI_REPORT", "RI_OUTFILE", "RI_CHKTIME", "RI_PRINTER", "RI_QUERY",
                                       "RI_FILTER", "RI_MEMO",    "RI_FONTFIL", "RI_LOSCOPE", "RI_HISCOPE", "RI_SCOPE",   "RI_MINDEX",
                                       "RI_PREVIEW", "RI_DBC",    "RI_WPTR",   "RI_WPORT",   "RI_WTITLE",  "RI_EXPDST",  "RI_REPPICK"};
const char* const kLogicalNames[] = {"RI_OUTAPPN", "RI_PEQUIT", "RI_NOESC", "RI_TEST", "RI_DISPERR", "RI_STATUS", "RI_WCTRL", "RI_WMIN", "RI_WMAX"};
const char* const kNumericNames[] = {"RI_BEGPAGE", "RI_ENDPAGE", "RI_COPIES", "RI_WBORDER", "RI_WHEIGHT", "RI_WLEFT", "RI_WPARENT", "RI_WTOP", "RI_WWIDTH"};

// The array length is deduced from the argument, so a list can grow without a count to keep in
// step.
template <std::size_t N>
bool InList(const std::string& name, const char* const (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* n) { return EqualNoCase(name, n); });
}


// The checks and refusals both forms share. Each Refuse answers whether the run goes on.
class Checker {
public:
    // Only references are kept, so the files, messages and run must outlive the Checker.
    Checker(const ReportFiles& files, RecordMessages& messages, RunValues& run) : files_(files), messages_(messages), run_(run) {}

    bool Refuse(int id, const std::string& text) { return messages_.Report(id, text); }
    bool RefuseField(const std::string& field) { return Refuse(1020, FormatMessage(1020, field)); }
    // A text that must fit its field.
    bool Fits(const std::string& value, std::size_t size, const std::string& field, std::string& target) {
        // The cut text is stored before the refusal, so a run that goes on works with the first
        // size characters.
        if (value.size() > size) {
            target = value.substr(0, size);
            return RefuseField(field);
        }
        target = value;
        return true;
    }

    // Leaves the full path to open in run_.library, whether the report lies in a library or in a
    // file of its own. Callbacks that are not set skip their check.
    bool ResolveReportSource() {
        std::string& library = run_.library;
        if (!library.empty()) {
            // With a libraryDir of C:/REP, the library LIB1 becomes C:/REP/LIB1.RP5.
            library = BuildReportPath(library, files_.libraryDir, "RP5");
            if (files_.readable && !files_.readable(library)) return Refuse(1079, FormatMessage(1079, library));
            if (files_.isLibrary && !files_.isLibrary(library)) return Refuse(752, FormatMessage(752));
            // A library holds the report under a name, so that name is needed unless picking is
            // set.
            if (run_.report.empty() && run_.picking == 0) return Refuse(1027, FormatMessage(1027));
            return true;
        }
        // With picking set and no library there is no path to build, and run_.library stays empty.
        if (run_.picking != 0) return true;
        if (run_.report.empty()) return Refuse(1076, FormatMessage(1076));
        // The report SALES becomes C:/REP/SALES.DAV. The path goes into run_.library, so a second
        // call on the same run would take the library branch above.
        library = BuildReportPath(run_.report, files_.libraryDir, "DAV");
        // A file that cannot be read but is locked is not refused here and goes on to the next
        // test.
        if (files_.readable && !files_.readable(library) && !(files_.isLocked && files_.isLocked(library)))
            return Refuse(1078, FormatMessage(1078, library));
        // A file that is no report file still passes if scriptMasterTable finds a master table in
        // it; the name found is used for this test only.
        if (files_.isReportFile && !files_.isReportFile(library)) {
            const std::string master = files_.scriptMasterTable ? files_.scriptMasterTable(library) : std::string();
            if (master.empty()) return Refuse(1077, FormatMessage(1077));
        }
        return true;
    }

    bool OutFile(const std::string& value) {
        // An empty value leaves run_.outFile as it was.
        if (value.empty()) return true;
        if (value.back() == '\\' || value.back() == '/') return Refuse(1017, FormatMessage(1017));
        std::string path = value;
        // Only a bare name gets the current directory: OUT.TXT becomes C:/W/OUT.TXT with a
        // currentDir of C:/W, while D:OUT.TXT stays as given. The limit of 260 below applies to
        // the joined path.
        if (value.find_first_of(":\\/") == std::string::npos) {
            path = WithSeparator(files_.currentDir) + value;
        }
        return Fits(path, 260, "RI_OUTFILE", run_.outFile);
    }

    bool Checkpoint(const std::string& value) {
        // An empty value counts as R, so value[0] in the refusal below is read only when there is
        // a character. A refused value leaves run_.checkpoint unchanged.
        const char c = value.empty() ? 'R' : char(std::toupper(static_cast<unsigned char>(value[0])));
        if (c != 'R' && c != 'P') return Refuse(1006, FormatMessage(1006, std::string(1, value[0])));
        run_.checkpoint = c;
        return true;
    }

    bool Printer(std::string value, bool tableForm) {
        // Returns before anything is stored, so a run that goes on keeps its earlier printer code
        // and export name.
        if (value.size() > 32) return RefuseField("RI_PRINTER");
        // The words shrink to their first letter, so HTML takes the path of H through
        // PrinterCodeOf instead of being stored as an export name.
        for (const char* word : {"RTF", "MSWORD", "HTML", "CSV"})
            if (EqualNoCase(value, word)) value = value.substr(0, 1);
        run_.exportName.clear();
        // Two or more characters are an export name, and the printer code is then 0; one character
        // or none is looked up as a code.
        if (value.size() >= 2) {
            run_.exportName = value;
            run_.printerCode = 0;
        } else if (!PrinterCodeOf(value.empty() ? '\0' : value[0], tableForm, run_.printerCode)) {
            return Refuse(1007, FormatMessage(1007, value));
        }
        return true;
    }

    // Combines three values, so call it only after Printer, OutFile and the reading of RI_EXPDST.
    // The F is compared exactly, so a small f does not ask for an output file.
    bool ExportDestination() {
        if (!run_.exportName.empty() && run_.exportDestination == "F" && run_.outFile.empty())
            return Refuse(0, "Must have RI_OUTFILE if RI_EXPDST is F");
        return true;
    }

    bool Copies(int copies) {
        // Stored before the test, so a refused count stays in place if the run goes on. Counts
        // from 0 to 999 pass.
        run_.copies = copies;
        if (copies < 0 || copies > 999) return Refuse(1016, FormatMessage(1016, std::to_string(copies)));
        return true;
    }

    bool Pages(long long first, long long last) {
        // Clamping to one step beyond each limit keeps the value within an int and still
        // recognizably out of range, while the message below shows the number as given.
        run_.firstPage = int(std::clamp<long long>(first, -1, 999999999 + 1LL));
        run_.lastPage = int(std::clamp<long long>(last, -1, 999999999 + 1LL));
        // A zero page takes no part in the order test: 5 to 3 is refused, 5 to 0 passes.
        if ((first != 0 && last != 0 && last < first) || first < 0 || last < 0 || first > 999999999 || last > 999999999)
            return Refuse(1010, FormatMessage(1010, std::to_string(first), std::to_string(last)));
        return true;
    }

    bool Scope(const std::string& value) {
        // Empty means S. Only the first character counts, and a refused one leaves run_.scope
        // unchanged.
        const char c = value.empty() ? 'S' : char(std::toupper(static_cast<unsigned char>(value[0])));
        if (c != 'E' && c != 'O' && c != 'S' && c != '?') return Refuse(1011, FormatMessage(1011, std::string(1, value[0])));
        run_.scope = c;
        return true;
    }

    bool Query(const std::string& value, const std::string& filter) {
        const char c = value.empty() ? 'S' : char(std::toupper(static_cast<unsigned char>(value[0])));
        if (c != 'E' && c != 'O' && c != 'S' && c != 'I' && c != '?') return Refuse(1008, FormatMessage(1008, std::string(1, value[0])));
        run_.query = c;
        // The filter is kept for O alone; any other accepted letter clears it, so none lingers
        // from an earlier record.
        run_.filter = c == 'O' ? filter : std::string();
        return true;
    }

    bool MasterIndexValue(const std::string& value) {
        // Reset first, so that an empty value clears the index of an earlier record.
        run_.masterIndex = MasterIndex{};
        if (value.empty()) return true;
        if (!ParseMasterIndex(value, run_.masterIndex)) return RefuseField("RI_MINDEX");
        return true;
    }

    // A window value of the table form; one beyond the integer range is refused with its message.
    bool WindowValue(double value, int message, int& target) {
        // Stored even when it is then refused, so a run that goes on uses the nearest integer.
        target = IntegerOf(value);
        return FitsInteger(value) || Refuse(message, FormatMessage(message));
    }

    // A blank value passes without adding an entry. A refused one adds none either, even if the
    // run goes on, so run_.aliases holds complete entries only.
    bool Alias(int number, const std::string& value) {
        AliasEntry entry;
        std::string message;
        const std::string field = "RI_ALIAS" + std::to_string(number);
        if (!ParseAlias(value, field, entry, message)) return Refuse(1020, message);
        if (!entry.alias.empty()) {
            entry.number = number;
            run_.aliases.push_back(entry);
        }
        return true;
    }

private:
    const ReportFiles& files_;
    RecordMessages& messages_;
    RunValues& run_;
};

}  // namespace

bool IsCharacterName(const std::string& name) {
    // The prefix test accepts whatever follows, so RI_SORT1 and RI_SORTX both count as character
    // names.
    return InList(name, kCharacterNames) || StartsWithNoCase(name, "RI_ALIAS") || StartsWithNoCase(name, "RI_SORT") ||
           StartsWithNoCase(name, "RI_GROUP");
}

bool ResolveReportSource(const ReportFiles& files, RecordMessages& messages, RunValues& run) {
    return Checker(files, messages, run).ResolveReportSource();
}

std::string WithDefaultExtension(const std::string& name, const std::string& extension) {
    const auto slash = name.find_last_of("\\/");
    const auto dot = name.find_last_of('.');
    // A dot counts only after the last separator: C:/A.B/REP gets the extension, while REP. ends
    // in a dot and is kept unchanged.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
    return name + "." + extension;
}

std::string BuildReportPath(const std::string& name, const std::string& libraryDir, const std::string& extension) {
    if (name.empty()) return {};
    std::string path = name;
    // A name with a drive or a separator is not moved into libraryDir, but it still gets the
    // extension if it has none.
    if (name.find_first_of(":\\/") == std::string::npos && !libraryDir.empty()) {
        path = WithSeparator(libraryDir) + name;
    }
    return WithDefaultExtension(path, extension);
}

// Translates one letter of either case, or a digit, into a printer code. On false, code is left
// untouched, and the caller makes the refusal.
bool PrinterCodeOf(char letter, bool tableForm, int& code) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case '\0': code = PRINT_PRINTER; return true;
    case '?': code = PRINT_ASK; return true;
    case 'A':
    case 'T': code = PRINT_TEXT; return true;
    case 'D': code = PRINT_PREVIEW; return true;
    case 'X': code = PRINT_XBASE; return true;
    case 'W': code = PRINT_WORKSHEET; return true;
    case 'R': code = PRINT_RTF; return true;
    case 'M': code = PRINT_MERGE; return true;
    case 'C': code = PRINT_DATA_FILE; return true;
    case 'H': code = PRINT_HTML; return true;
    case 'L':
        // L is accepted in the table form only, where it means the same as H.
        if (!tableForm) return false;
        code = PRINT_HTML;
        return true;
    case 'V': code = PRINT_VIEWER; return true;
    case 'P': code = 1; return true;
    default:
        // The digits 0 to 8 are codes themselves, so 4 gives 4, while 9 is refused.
        if (letter >= '0' && letter <= '8') {
            code = letter - '0';
            return true;
        }
        return false;
    }
}

// Reads alias=table,index,tag: CUST=customer,cidx,NAME gives alias CUST, table customer.FIL, index
// cidx and tag NAME. The message is filled in at once but means something only when the result is
// false; entry may then be half filled and must be dropped.
bool ParseAlias(const std::string& value, const std::string& field, AliasEntry& entry, std::string& message) {
    entry = AliasEntry{};
    message = FormatMessage(1020, field);
    if (AllBlank(value)) return true;
    // Leading blanks do not use up the 552 characters; text beyond them is ignored without a
    // refusal.
    std::string v = value.substr(value.find_first_not_of(" \t"), 552);
    const auto eq = v.find('=');
    if (eq == std::string::npos) return false;
    std::string alias = v.substr(0, eq);
    while (!alias.empty() && (alias.back() == ' ' || alias.back() == '\t')) alias.pop_back();
    if (alias.empty() || alias.size() > 8) return false;
    std::string rest = v.substr(eq + 1);
    // For blanks only, find_first_not_of gives npos, and min turns that into erasing the whole
    // text. CUST= is therefore refused on the next line, while CUST=,cidx passes with an empty
    // table.
    rest.erase(0, std::min(rest.find_first_not_of(" \t"), rest.size()));
    if (rest.empty()) return false;
    const auto comma = rest.find(',');
    // Without a comma the position is npos, and substr then takes the whole rest. The length is
    // tested with its trailing blanks still on.
    const std::string table = rest.substr(0, comma);
    if (table.size() >= 261) return false;
    if (AllBlank(table) && comma == std::string::npos) return false;
    entry.alias = alias;
    if (!AllBlank(table)) entry.table = WithDefaultExtension(Trim(table), "FIL");
    if (comma != std::string::npos) {
        rest = rest.substr(comma + 1);
        const auto second = rest.find(',');
        const std::string index = rest.substr(0, second);
        if (index.size() >= 261) return false;
        if (!AllBlank(index)) entry.index = Trim(index);
        if (second != std::string::npos) {
            // The tag is everything after the second comma, further commas included, and is
            // measured after trimming, unlike table and index.
            const std::string tag = rest.substr(second + 1);
            if (Trim(tag).size() > 12) return false;
            if (!AllBlank(tag)) entry.tag = Trim(tag);
        }
    }
    return true;
}

// Reads file,letter,tag: cust.idx,r,NAME gives file cust.idx, letter 0 and tag NAME. The letter
// and tag may be left out.
bool ParseMasterIndex(const std::string& value, MasterIndex& index) {
    index = MasterIndex{};
    const auto comma = value.find(',');
    const std::string file = value.substr(0, comma);
    if (file.size() > 260) return false;
    index.file = Trim(file);
    if (comma == std::string::npos) return true;
    std::size_t i = comma + 1;
    while (i < value.size() && value[i] == ' ') ++i;
    // An empty letter is allowed: in cust.idx,,NAME the second comma stands here, and the letter
    // keeps its initial value.
    if (i < value.size() && value[i] != ',') {
        const char letter = char(std::toupper(static_cast<unsigned char>(value[i])));
        // R is stored as 0; any other character is stored in upper case without a check.
        index.letter = letter == 'R' ? 0 : letter;
        ++i;
        while (i < value.size() && value[i] == ' ') ++i;
    }
    // Only a comma right after the letter and its blanks leads to a tag. Other text there ends the
    // reading with success, so cust.idx,RX,NAME has no tag.
    if (i >= value.size() || value[i] != ',') return true;
    const std::string tag = value.substr(i + 1);
    // Measured with its blanks, so a tag of twelve letters after a blank is refused.
    if (tag.size() > 12) return false;
    index.tag = Trim(tag);
    return true;
}

bool CheckTableStructure(const std::vector<ControlField>& fields) {
    int report = 0, picking = 0;
    bool error = false;
    for (const ControlField& f : fields) {
        // Memo fields are judged as character fields.
        const char type = f.type == 'M' ? 'C' : f.type;
        if (type == 'C') {
            if (EqualNoCase(f.name, "RI_REPORT")) ++report;
            else if (EqualNoCase(f.name, "RI_REPPICK")) ++picking;
            else if (InList(f.name, kLogicalNames) || InList(f.name, kNumericNames)) error = true;
        } else if (type == 'N' || type == 'F') {
            // A known name with the wrong type is an error; unknown names pass, as do fields of
            // types not tested here.
            if (IsCharacterName(f.name) || InList(f.name, kLogicalNames)) error = true;
        } else if (type == 'L') {
            if (IsCharacterName(f.name) || InList(f.name, kNumericNames)) error = true;
        }
    }
    // RI_REPORT and RI_REPPICK are counted together: exactly one of them names the report.
    return !error && report + picking == 1;
}

bool InterpretTableRecord(const std::vector<ControlField>& fields, const ReportFiles& files, RecordMessages& messages, RunValues& run) {
    Checker check(files, messages, run);
    // Names are compared exactly, unlike in CheckTableStructure, so a field is found only under
    // its upper-case name.
    auto field = [&](const char* name) -> const ControlField* {
        for (const ControlField& f : fields)
            if (f.name == name) return &f;
        return nullptr;
    };
    auto text = [&](const char* name) {
        const ControlField* f = field(name);
        return f ? f->text : std::string();
    };
    auto logical = [&](const char* name, bool missing = false) {
        const ControlField* f = field(name);
        return f ? f->logical : missing;
    };
    // A blank number counts as not given.
    auto number = [&](const char* name, double blank) {
        const ControlField* f = field(name);
        // A missing field gives 0, a blank one gives the caller's value: RI_WLEFT yields 0 when
        // absent but -1 when blank.
        return !f ? 0.0 : f->blank ? blank : f->number;
    };
    // Each step goes on after a refusal only while the run goes on.
    run.displayErrors = logical("RI_DISPERR");
    if (!check.Fits(text("RI_MASTER"), 260, "RI_MASTER", run.master)) return false;
    run.aliases.clear();
    // Aliases are added in order of their number, whatever the order of the fields. The name is
    // built without padding, so RI_ALIAS01 is not found.
    for (int n = 1; n <= 99; ++n) {
        const std::string name = "RI_ALIAS" + std::to_string(n);
        if (const ControlField* f = field(name.c_str()); f && !check.Alias(n, f->text)) return false;
    }
    if (!check.MasterIndexValue(text("RI_MINDEX"))) return false;
    // An empty field leaves a report already set in run; the library below is treated the same
    // way.
    if (const std::string r = text("RI_REPORT"); !r.empty()) run.report = r;
    const std::string pick = text("RI_REPPICK");
    run.picking = pick.empty() ? 0 : char(std::toupper(static_cast<unsigned char>(pick[0])));
    if (const std::string l = text("RI_LIBRARY"); !l.empty()) run.library = l;
    // Needs the report, picking and library settled by the lines above.
    if (!check.ResolveReportSource()) return false;
    if (!check.OutFile(text("RI_OUTFILE"))) return false;
    run.appendOutput = logical("RI_OUTAPPN");
    // The flag stays set if the run goes on after the refusal.
    if (run.appendOutput && !check.Refuse(1028, FormatMessage(1028))) return false;
    if (!check.Fits(text("RI_MEMO"), 260, "RI_MEMO", run.memo) || !check.Fits(text("RI_FONTFIL"), 260, "RI_FONTFIL", run.fontFile)) return false;
    if (!check.Fits(text("RI_WPTR"), 81, "RI_WPTR", run.printerName) || !check.Fits(text("RI_WPORT"), 81, "RI_WPORT", run.portName) ||
        !check.Fits(text("RI_WTITLE"), 201, "RI_WTITLE", run.windowTitle))
        return false;
    if (!run.windowTitle.empty() && files.caption) files.caption(run.windowTitle);
    if (!check.Fits(text("RI_EXPDST"), 8, "RI_EXPDST", run.exportDestination)) return false;
    if (!check.Checkpoint(text("RI_CHKTIME"))) return false;
    run.escapeAllowed = !logical("RI_NOESC");
    if (!check.Printer(text("RI_PRINTER"), true) || !check.ExportDestination()) return false;
    if (!check.Copies(IntegerOf(number("RI_COPIES", 0)))) return false;
    if (!check.Pages(IntegerOf(number("RI_BEGPAGE", 0)), IntegerOf(number("RI_ENDPAGE", 0)))) return false;
    if (!check.Scope(text("RI_SCOPE"))) return false;
    // Scope, sort and group texts are cut silently here, whereas the text form refuses them when
    // they are too long.
    run.lowScope = text("RI_LOSCOPE").substr(0, 250);
    run.highScope = text("RI_HISCOPE").substr(0, 250);
    run.testPattern = logical("RI_TEST");
    run.statusDisplay = logical("RI_STATUS");
    // Needs outFile and printerCode from above: an output file drops the test pattern unless the
    // code is PRINT_PREVIEW.
    if (!run.outFile.empty() && run.printerCode != PRINT_PREVIEW) run.testPattern = false;
    const std::string preview = text("RI_PREVIEW");
    run.preview = preview.empty() ? 'N' : char(std::toupper(static_cast<unsigned char>(preview[0])));
    // After a refusal the unknown letter stays if the run goes on, and the next line then drops
    // the test pattern for it as well.
    if (run.preview != 'D' && run.preview != 'P' && run.preview != 'N' && !check.RefuseField("RI_PREVIEW")) return false;
    if (run.preview != 'N') run.testPattern = false;
    if (!check.Query(text("RI_QUERY"), text("RI_FILTER"))) return false;
    if (!check.WindowValue(number("RI_WBORDER", -1), 1075, run.windowBorder) ||
        !check.WindowValue(number("RI_WHEIGHT", -1), 1071, run.windowHeight) ||
        !check.WindowValue(number("RI_WLEFT", -1), 1073, run.windowLeft))
        return false;
    // The three window switches are on when their field is missing.
    run.windowControl = logical("RI_WCTRL", true);
    run.windowMaximize = logical("RI_WMAX", true);
    run.windowMinimize = logical("RI_WMIN", true);
    if (!check.WindowValue(number("RI_WTOP", -1), 1073, run.windowTop) ||
        !check.WindowValue(number("RI_WWIDTH", -1), 1072, run.windowWidth))
        return false;
    for (int i = 0; i < 8; ++i) {
        run.sorts[std::size_t(i)] = text(("RI_SORT" + std::to_string(i + 1)).c_str()).substr(0, 139);
        run.groups[std::size_t(i)] = text(("RI_GROUP" + std::to_string(i + 1)).c_str()).substr(0, 139);
    }
    run.values.clear();
    for (const ControlField& f : fields)
        if (f.type == 'C') run.values.push_back({f.name, f.text, f.width});
    return true;
}

// Reads the pairs in run.values, which are input here, while the table form produces them. Values
// are read in groups, and ok is tested before each check that depends on a group.
bool InterpretTextRecord(const ReportFiles& files, RecordMessages& messages, RunValues& run) {
    Checker check(files, messages, run);
    const auto find = [&](const char* name) -> const ControlValue* {
        // The first of several equal names wins, and case does not matter.
        for (const ControlValue& v : run.values)
            if (EqualNoCase(v.name, name)) return &v;
        return nullptr;
    };
    // Once false, ok makes the later readers return their default without reporting again.
    bool ok = true;
    // Each reader refuses a value that is not of its kind; a refusal ends the reading unless the
    // run goes on.
    auto textValue = [&](const char* name, std::size_t size) {
        const ControlValue* v = find(name);
        std::string out;
        // A value that is too long comes back cut, so the reading can continue with it if the run
        // goes on.
        if (v && ok) ok = check.Fits(v->value, size, name, out);
        return out;
    };
    auto intValue = [&](const char* name, long long def) -> long long {
        const ControlValue* v = find(name);
        if (!v || !ok) return def;
        // A minus sign is refused as well, so a negative result can only be the default.
        if (!std::all_of(v->value.begin(), v->value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            ok = check.RefuseField(name);
            return 0;
        }
        // An empty value gives 0, not the default. Using at most nine digits keeps the result at
        // 999999999 or less, which fits an int.
        return v->value.empty() ? 0 : std::atoll(v->value.substr(0, 9).c_str());
    };
    auto logicalValue = [&](const char* name, bool def) {
        const ControlValue* v = find(name);
        // An empty value counts as missing and gives the default, unlike in intValue.
        if (!v || v->value.empty() || !ok) return def;
        const char c = char(std::toupper(static_cast<unsigned char>(v->value[0])));
        if (v->value.size() != 1 || (c != 'T' && c != 'Y' && c != 'F' && c != 'N')) {
            ok = check.RefuseField(name);
            return def;
        }
        return c == 'T' || c == 'Y';
    };
    run.displayErrors = logicalValue("RI_DISPERR", false);
    run.statusDisplay = logicalValue("RI_STATUS", false);
    run.dbc = textValue("RI_DBC", 260);
    run.master = textValue("RI_MASTER", 260);
    run.memo = textValue("RI_MEMO", 260);
    run.fontFile = textValue("RI_FONTFIL", 260);
    run.library = textValue("RI_LIBRARY", 260);
    run.report = textValue("RI_REPORT", 260);
    const std::string pick = textValue("RI_REPPICK", 1);
    run.picking = pick.empty() ? 0 : char(std::toupper(static_cast<unsigned char>(pick[0])));
    if (!ok || !check.ResolveReportSource()) return false;
    const std::string out = textValue("RI_OUTFILE", 260);
    if (!ok || !check.OutFile(out)) return false;
    run.appendOutput = logicalValue("RI_OUTAPPN", false);
    // Appending to an output file is refused in both forms.
    if (ok && run.appendOutput && !check.Refuse(1028, FormatMessage(1028))) return false;
    const std::string checkpoint = textValue("RI_CHKTIME", 1);
    if (!ok || !check.Checkpoint(checkpoint)) return false;
    run.escapeAllowed = !logicalValue("RI_NOESC", false);
    const std::string printer = textValue("RI_PRINTER", 32);
    if (!ok || !check.Printer(printer, false)) return false;
    const long long copies = intValue("RI_COPIES", 0), first = intValue("RI_BEGPAGE", 0), last = intValue("RI_ENDPAGE", 0);
    // Copies are limited to 1000000 before the conversion, still far above 999, so Copies refuses
    // them all the same.
    if (!ok || !check.Copies(int(std::min<long long>(copies, 1000000))) || !check.Pages(first, last)) return false;
    run.testPattern = logicalValue("RI_TEST", false);
    if (!run.outFile.empty() && run.printerCode != PRINT_PREVIEW) run.testPattern = false;
    const std::string query = textValue("RI_QUERY", 1);
    // The filter is read directly and so has no length limit, unlike the texts read through
    // textValue.
    const ControlValue* filter = find("RI_FILTER");
    if (!ok || !check.Query(query, filter ? filter->value : std::string())) return false;
    run.printerName = textValue("RI_WPTR", 81);
    run.portName = textValue("RI_WPORT", 81);
    run.windowTitle = textValue("RI_WTITLE", 201);
    if (ok && !run.windowTitle.empty() && files.caption) files.caption(run.windowTitle);
    run.exportDestination = textValue("RI_EXPDST", 8);
    // The destination is read only now, after the printer and output file, so the combined check
    // waits until here.
    if (!ok || !check.ExportDestination()) return false;
    const std::string scope = textValue("RI_SCOPE", 1);
    if (!ok || !check.Scope(scope)) return false;
    run.lowScope = textValue("RI_LOSCOPE", 250);
    run.highScope = textValue("RI_HISCOPE", 250);
    const std::string index = textValue("RI_MINDEX", 260);
    if (!ok || !check.MasterIndexValue(index)) return false;
    run.windowBorder = int(intValue("RI_WBORDER", -1));
    run.windowHeight = int(intValue("RI_WHEIGHT", -1));
    run.windowLeft = int(intValue("RI_WLEFT", -1));
    run.windowTop = int(intValue("RI_WTOP", -1));
    run.windowWidth = int(intValue("RI_WWIDTH", -1));
    run.windowControl = logicalValue("RI_WCTRL", true);
    run.windowMaximize = logicalValue("RI_WMAX", true);
    run.windowMinimize = logicalValue("RI_WMIN", true);
    for (int i = 0; i < 8; ++i) {
        run.sorts[std::size_t(i)] = textValue(("RI_SORT" + std::to_string(i + 1)).c_str(), 139);
        run.groups[std::size_t(i)] = textValue(("RI_GROUP" + std::to_string(i + 1)).c_str(), 139);
    }
    // Catches refusals from the window, sort and group readers, which have no test of their own.
    if (!ok) return false;
    run.aliases.clear();
    for (const ControlValue& v : run.values) {
        // RI_ALIAS has eight letters, so lengths of 9 and 10 allow one or two more characters.
        // Aliases are added in the order of the values, not by number.
        if (!StartsWithNoCase(v.name, "RI_ALIAS") || v.name.size() < 9 || v.name.size() > 10 || v.value.empty())
            continue;
        // Reads from behind the prefix, so RI_ALIAS12 gives 12. Zero also stands for text without
        // a leading number, and such a name is skipped.
        const int number = std::atoi(v.name.c_str() + 8);
        if (number != 0 && !check.Alias(number, v.value)) return false;
    }
    return true;
}

}  // namespace qvrun
