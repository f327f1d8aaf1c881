// The run-control record's values and checks in both forms, the alias and master-index values,
// the text control reader, the settings and the small text services of the run.
#include <gtest/gtest.h>

#include "qvwrun/messages/messages.h"
#include "qvwrun/run/control_record.h"
#include "qvwrun/expr/formatting.h"
#include "qvwrun/run/settings.h"
#include "qvwrun/run/text_control.h"

using namespace qvrun;

namespace {

// Collects the reported texts in order and answers each report with goOn. No test here sets goOn,
// so the answer is false and a reported fault ends in a refusal. The tests compare texts[0], which
// makes the first fault found the one that counts.
struct Messages : RecordMessages {
    std::vector<std::string> texts;
    bool goOn = false;
    bool Report(int, const std::string& text) override {
        texts.push_back(text);
        return goOn;
    }
};

// Answers the file questions from the name alone, so no disk is touched: a path containing MISSING
// is unreadable and any other is readable. The two directories differ so that a test can tell
// which one a relative name was joined to.
ReportFiles Files() {
    ReportFiles f;
    f.libraryDir = "/lib";
    f.currentDir = "/cur";
    f.readable = [](const std::string& p) { return p.find("MISSING") == std::string::npos; };
    // The size test comes first because size() - 4 would wrap around for a shorter name. A bare
    // ".RP5" does not count as a library, and the comparison is case-sensitive.
    f.isLibrary = [](const std::string& p) { return p.size() > 4 && p.substr(p.size() - 4) == ".RP5"; };
    f.isReportFile = [](const std::string& p) { return p.size() > 4 && p.substr(p.size() - 4) == ".DAV"; };
    // An empty result means the file names no master table. That is why "plain.txt", which is not
    // a .DAV file either, is refused as a report while "SCRIPT.QVS" passes.
    f.scriptMasterTable = [](const std::string& p) { return p.find("SCRIPT") != std::string::npos ? std::string("ORDERS") : std::string(); };
    return f;
}

// The helpers fill ControlField by position: name, kind, text, number, blank, logical. A change in
// the order of its members must be followed here; L passes "", 0 and false only to reach the last
// one.
ControlField C(const char* name, const std::string& text) { return {name, 'C', text}; }
ControlField N(const char* name, double v, bool blank = false) { return {name, 'N', "", v, blank}; }
ControlField L(const char* name, bool v) { return {name, 'L', "", 0, false, v}; }

}  // namespace

// One record is read with a field of nearly each kind, mixing given, blank and absent fields,
// because blank and absent can give different values.
TEST(ControlRecord, TableFormValuesAndDefaults) {
    Messages m;
    RunValues run;
    const std::vector<ControlField> fields = {
        C("RI_REPORT", "Sales"), C("RI_LIBRARY", "SALES"), C("RI_PRINTER", "html"), C("RI_OUTFILE", "OUT.HTM"), N("RI_COPIES", 2.9),
        N("RI_BEGPAGE", 5), N("RI_ENDPAGE", 0, true), C("RI_MINDEX", "ORDERS.NDX,r"), C("RI_ALIAS2", "CUST = C:\\DATA\\CLIENTS, CLIENTS.NTX"),
        N("RI_WHEIGHT", 0, true), L("RI_DISPERR", true), C("RI_QUERY", "o"), C("RI_FILTER", "AMT > 3"), C("RI_SORT1", "-ORDERS->DATE")};
    ASSERT_TRUE(InterpretTableRecord(fields, Files(), m, run)) << (m.texts.empty() ? "" : m.texts[0]);
    // A library without an extension gets .RP5 and is looked for in libraryDir, while the output
    // file below is joined to currentDir.
    EXPECT_EQ(run.library, "/lib/SALES.RP5");
    EXPECT_EQ(run.printerCode, PRINT_HTML);
    EXPECT_TRUE(run.exportName.empty());
    EXPECT_EQ(run.outFile, "/cur/OUT.HTM");
    // The number 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(run.copies, 2);
    EXPECT_EQ(run.firstPage, 5);
    // The blank end page reads as 0, and 5 to 0 is not refused as a page range, although 9 to 3 is
    // in the next test.
    EXPECT_EQ(run.lastPage, 0);
    EXPECT_EQ(run.masterIndex.file, "ORDERS.NDX");
    // The index letter r is stored as 0. Compare AliasAndMasterIndexValues, where c is kept as 'C'
    // and an empty place gives -1.
    EXPECT_EQ(run.masterIndex.letter, 0);
    ASSERT_EQ(run.aliases.size(), 1u);
    EXPECT_EQ(run.aliases[0].alias, "CUST");
    // The table gets .FIL because it has no extension. Its path is otherwise left as written and
    // is not joined to a directory of the run.
    EXPECT_EQ(run.aliases[0].table, "C:\\DATA\\CLIENTS.FIL");
    EXPECT_EQ(run.aliases[0].index, "CLIENTS.NTX");
    EXPECT_EQ(run.windowHeight, -1);  // blank
    EXPECT_EQ(run.windowWidth, 0);    // missing
    EXPECT_TRUE(run.windowMaximize);  // missing logicals of the window read as true
    // The query type was given as a small o and is stored as a capital.
    EXPECT_EQ(run.query, 'O');
    EXPECT_EQ(run.filter, "AMT > 3");
    EXPECT_EQ(run.sorts[0], "-ORDERS->DATE");
    // The record has no field for the checkpoint or the scope, so these are the defaults.
    EXPECT_EQ(run.checkpoint, 'R');
    EXPECT_EQ(run.scope, 'S');
    // Of the 14 fields, the four numbers and the logical are not kept here: 14 - 5 = 9.
    EXPECT_EQ(run.values.size(), 9u);  // the character fields

    RunValues word;
    ASSERT_TRUE(InterpretTableRecord({C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_PRINTER", "Word")}, Files(), m, word));
    // A printer text that is not a known indicator is taken as an export name, and the code stays
    // 0. With "html" above it is the other way round.
    EXPECT_EQ(word.exportName, "Word");
    EXPECT_EQ(word.printerCode, 0);
}

TEST(ControlRecord, RefusalsOfBothForms) {
    struct Case {
        std::vector<ControlField> fields;
        const char* text;
    };
    // Most rows start from the valid pair R and L.RP5 and add one fault, so the expected text can
    // only come from that fault. The long values sit beyond a limit: a tag of 13 characters and a
    // master name of 261.
    const Case table[] = {
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), N("RI_COPIES", 1000)}, "Invalid number of copies: 1000"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), N("RI_BEGPAGE", 9), N("RI_ENDPAGE", 3)}, "Invalid page range: 9 to 3"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_OUTFILE", "C:\\OUT\\")}, "Invalid file name in RI_OUTFILE"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_SCOPE", "x")}, "Invalid scope type: x"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_QUERY", "Z")}, "Invalid query type: Z"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "MISSING")}, "Library File does not exist, /lib/MISSING.RP5"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.X")}, "Invalid report library"},
        {{C("RI_LIBRARY", "L.RP5")}, "Library specified with no RI_REPORT or RI_REPPICK value"},
        {{C("RI_PRINTER", "P")}, "No Report Specified"},
        {{C("RI_REPORT", "MISSING")}, "Report File does not exist, /lib/MISSING.DAV"},
        {{C("RI_REPORT", "plain.txt")}, "Invalid Report Specified"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_ALIAS3", "NOEQUALS")}, "Invalid value in RI_ALIAS3"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_MINDEX", "A.NDX,X," + std::string(13, 't'))}, "Invalid value in RI_MINDEX"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_PRINTER", "Lib"), C("RI_EXPDST", "F")}, "Must have RI_OUTFILE if RI_EXPDST is F"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), L("RI_OUTAPPN", true)}, "Output file append is not supported in this version"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_PREVIEW", "Q")}, "Invalid value in RI_PREVIEW"},
        {{C("RI_REPORT", "R"), C("RI_LIBRARY", "L.RP5"), C("RI_MASTER", std::string(261, 'm'))}, "Invalid value in RI_MASTER"},
    };
    for (const Case& c : table) {
        Messages m;
        RunValues run;
        EXPECT_FALSE(InterpretTableRecord(c.fields, Files(), m, run)) << c.text;
        // ASSERT leaves the whole test when nothing was reported, so texts[0] is not read from an
        // empty list; the rows after it are then not run.
        ASSERT_FALSE(m.texts.empty()) << c.text;
        EXPECT_EQ(m.texts[0], c.text);
    }
    // A script with a master table is a report; with the report picked, nothing is checked.
    Messages m;
    RunValues run;
    EXPECT_TRUE(InterpretTableRecord({C("RI_REPORT", "SCRIPT.QVS")}, Files(), m, run));
    RunValues picked;
    EXPECT_TRUE(InterpretTableRecord({C("RI_REPPICK", "?")}, Files(), m, picked));
    EXPECT_EQ(picked.picking, '?');
    EXPECT_TRUE(m.texts.empty());

    // The text form: values must be of their kind and size.
    const std::pair<std::vector<ControlValue>, const char*> text[] = {
        {{{"RI_REPORT", "R"}, {"RI_LIBRARY", "L.RP5"}, {"RI_DISPERR", "yes"}}, "Invalid value in RI_DISPERR"},
        {{{"RI_REPORT", "R"}, {"RI_LIBRARY", "L.RP5"}, {"RI_PRINTER", "L"}}, "Invalid printer indicator: L"},
        {{{"RI_REPORT", "R"}, {"RI_LIBRARY", "L.RP5"}, {"RI_COPIES", "2x"}}, "Invalid value in RI_COPIES"},
        {{{"RI_REPORT", "R"}, {"RI_LIBRARY", "L.RP5"}, {"RI_QUERY", "SO"}}, "Invalid value in RI_QUERY"},
        {{{"RI_REPORT", "R"}, {"RI_LIBRARY", "L.RP5"}, {"RI_OUTAPPN", "T"}}, "Output file append is not supported in this version"},
    };
    for (const auto& [values, expected] : text) {
        Messages tm;
        RunValues tr;
        // The text form takes its input from the values of the same RunValues that receives the
        // results, so they must be set before the call.
        tr.values = values;
        EXPECT_FALSE(InterpretTextRecord(Files(), tm, tr)) << expected;
        ASSERT_FALSE(tm.texts.empty()) << expected;
        EXPECT_EQ(tm.texts[0], expected);
    }
    Messages tm;
    RunValues tr;
    // The accepted counterparts of the rows above: "y" is a logical where "yes" is not, and "3" is
    // a number where "2x" is not.
    tr.values = {{"RI_REPORT", "R"}, {"RI_LIBRARY", "L"}, {"RI_DISPERR", "y"}, {"RI_COPIES", "3"}, {"RI_ALIAS12", "X=A"}, {"RI_PRINTER", "d"}};
    ASSERT_TRUE(InterpretTextRecord(Files(), tm, tr));
    EXPECT_TRUE(tr.displayErrors);
    EXPECT_EQ(tr.copies, 3);
    EXPECT_EQ(tr.printerCode, PRINT_PREVIEW);
    ASSERT_EQ(tr.aliases.size(), 1u);
    // The number comes from the field name, RI_ALIAS12, and not from the entry's place in the
    // list, which is the first.
    EXPECT_EQ(tr.aliases[0].number, 12);
    EXPECT_EQ(tr.aliases[0].table, "A.FIL");

    // RI_WTITLE is the caption the moment it is read, in both forms, even when a later value
    // refuses the record.
    std::vector<std::string> captions;
    ReportFiles shown = Files();
    shown.caption = [&](const std::string& title) { captions.push_back(title); };
    Messages cm;
    RunValues cr;
    cr.values = {{"RI_REPORT", "R"}, {"RI_LIBRARY", "L"}, {"RI_WTITLE", "Weekly orders"}, {"RI_SCOPE", "X"}};
    EXPECT_FALSE(InterpretTextRecord(shown, cm, cr));
    EXPECT_FALSE(InterpretTableRecord(
        {C("RI_REPORT", "R"), C("RI_LIBRARY", "L"), C("RI_WTITLE", "Daily"), C("RI_SCOPE", "X")}, shown, cm, cr));
    // Comparing the whole list also shows that each form set the caption exactly once.
    EXPECT_EQ(captions, (std::vector<std::string>{"Weekly orders", "Daily"}));
}

// Only names and kinds are judged, so the fields carry empty values. An unknown name such as
// RI_OTHER is accepted whatever its kind, while a known name must have the right one.
TEST(ControlRecord, TableStructure) {
    EXPECT_TRUE(CheckTableStructure({C("RI_REPORT", ""), N("RI_COPIES", 0), {"RI_OTHER", 'D', ""}}));
    EXPECT_TRUE(CheckTableStructure({C("RI_REPPICK", "")}));
    EXPECT_FALSE(CheckTableStructure({N("RI_COPIES", 0)}));                       // no report
    EXPECT_FALSE(CheckTableStructure({C("RI_REPORT", ""), C("RI_COPIES", "")}));  // copies as text
    EXPECT_FALSE(CheckTableStructure({C("RI_REPORT", ""), L("RI_MASTER", false)}));
    EXPECT_FALSE(CheckTableStructure({C("RI_REPORT", ""), N("RI_TEST", 0)}));
    // Names are compared without regard to case, so these two are duplicates.
    EXPECT_FALSE(CheckTableStructure({C("RI_REPORT", ""), C("ri_report", "")}));
}

TEST(ControlRecord, AliasAndMasterIndexValues) {
    AliasEntry a;
    std::string message;
    ASSERT_TRUE(ParseAlias("  CUST = C:\\DATA\\CLIENTS, CLIENTS.NTX, BYNAME", "RI_ALIAS2", a, message));
    EXPECT_EQ(a.tag, "BYNAME");
    // A blank value is accepted as no alias, and it clears the alias left in the entry by the call
    // before.
    ASSERT_TRUE(ParseAlias("   ", "RI_ALIAS2", a, message));
    EXPECT_TRUE(a.alias.empty());
    // Refused are a missing equals sign, an empty alias, an alias of 11 characters, and a table
    // that is empty or only blanks.
    for (const char* bad : {"NOEQUALS", "=X", "TOOLONGNAME=X", "A=", "A=   "}) EXPECT_FALSE(ParseAlias(bad, "RI_ALIAS9", a, message)) << bad;
    EXPECT_EQ(message, "Invalid value in RI_ALIAS9");
    MasterIndex m;
    ASSERT_TRUE(ParseMasterIndex("ORDERS.CDX,,DATE", m));
    // An empty place between the commas gives -1 and still lets the tag follow.
    EXPECT_EQ(m.letter, -1);
    EXPECT_EQ(m.tag, "DATE");
    ASSERT_TRUE(ParseMasterIndex(" ORDERS.NDX ", m));
    EXPECT_EQ(m.file, "ORDERS.NDX");
    // Blanks around each part are dropped and the letter is made a capital.
    ASSERT_TRUE(ParseMasterIndex("X.MDX, c ,  NAME  ", m));
    EXPECT_EQ(m.letter, 'C');
    EXPECT_EQ(m.tag, "NAME");
    int code = 0;
    // Known letters give negative codes in either case, as 't' shows. A digit gives its own value,
    // P gives 1, and '?' gives its character code, 63.
    for (auto [letter, want] : {std::pair{'A', -1}, {'t', -1}, {'D', -2}, {'X', -3}, {'W', -4}, {'R', -6}, {'M', -7}, {'C', -8}, {'H', -9}, {'V', -11},
                                {'P', 1}, {'5', 5}, {'?', 63}}) {
        ASSERT_TRUE(PrinterCodeOf(letter, false, code)) << letter;
        EXPECT_EQ(code, want) << letter;
    }
    // The flag changes which indicators are valid: L needs it set, and 9 is refused with it. The
    // text form's refusal of RI_PRINTER=L above agrees with the last line.
    EXPECT_FALSE(PrinterCodeOf('9', true, code));
    EXPECT_TRUE(PrinterCodeOf('L', true, code));
    EXPECT_FALSE(PrinterCodeOf('L', false, code));
}

TEST(TextControl, LinesValuesAndNames) {
    std::vector<ControlValue> v;
    // Comment lines and section headings are skipped, a form feed ends a line as a line break
    // does, and the 0x1A character ends the text, which leaves three values. Blanks around a value
    // are dropped, except that RI_LOSCOPE keeps its leading ones.
    ASSERT_EQ(ReadControlValues("; weekly run\r\n[Job]\nRI_REPORT=Sales\n\rRI_LIBRARY = C:\\REP\\SALES \fRI_LOSCOPE=  ABC\x1AIGNORED=1", true, v),
              CONTROL_GOOD);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].value, "C:\\REP\\SALES");
    EXPECT_EQ(v[2].value, "  ABC");
    // The line is split at its first equals sign, so the value may contain others. The flag
    // decides about a semicolon inside quotes: true keeps it, and false starts a comment there,
    // cutting the value to NAME = 'X.
    ASSERT_EQ(ReadControlValues("RI_FILTER=NAME = 'X;Y'\n", true, v), CONTROL_GOOD);
    EXPECT_EQ(v[0].value, "NAME = 'X;Y'");
    ASSERT_EQ(ReadControlValues("RI_FILTER=NAME = 'X;Y'\n", false, v), CONTROL_GOOD);
    EXPECT_EQ(v[0].value, "NAME = 'X");
    EXPECT_EQ(ReadControlValues("RI_REPORT=A\nri_report=B\n", true, v), CONTROL_DUPLICATE);
    EXPECT_EQ(ReadControlValues("; only\n[comments]\n", true, v), CONTROL_NO_NAMES);
    EXPECT_EQ(ReadControlValues("RI_REPORT=A\nno equals\n", true, v), CONTROL_BAD_LINE);
    // The name and equals sign take 10 characters, so this line has 1030 and is refused as too
    // long.
    EXPECT_EQ(ReadControlValues("RI_REPORT=" + std::string(1020, 'x'), true, v), CONTROL_BAD_LINE);
    // Blank lines give no names, and blanks are trimmed at the ends but kept inside a name. The
    // literal is split after \x1A because the d that follows would be read as another hex digit.
    EXPECT_EQ(ReadNameList("  a.txt  \r\n\n\r\nb c.txt\n\x1A" "d.txt"), (std::vector<std::string>{"a.txt", "b c.txt"}));
}

TEST(RunSettings, DefaultsFilesAndSwitches) {
    Settings s = ReadSettings(qvwin::ProfileFile());
    EXPECT_EQ(s.faceName, "Arial");
    EXPECT_EQ(s.points, 120);
    EXPECT_EQ(s.topMargin, 50);
    EXPECT_TRUE(s.dataDir.empty());
    // The second argument 0 selects the metric defaults. A sort pool size of 0 is replaced by the
    // default and not taken as no pool.
    s = ReadSettings(qvwin::ProfileFile::Parse("[Defaults]\nDataDir=/data/\nFaceName=Courier New\n[Special]\nSortPoolSize=0\n"), 0);
    EXPECT_EQ(s.imageDir, "/data/");  // ImgDir and LibDir take DataDir
    EXPECT_EQ(s.libraryDir, "/data/");
    EXPECT_EQ(s.topMargin, 127);      // metric
    EXPECT_EQ(s.sortPoolSize, 524288);
    EXPECT_EQ(s.fileHandles, 55);
    // Zero falls back to the default of 55, larger numbers are held to 255, and a number in
    // between is used as given.
    for (const auto& [handles, asked] :
         std::initializer_list<std::pair<const char*, int>>{{"0", 55}, {"300", 255}, {"255", 255}, {"30", 30}})
        EXPECT_EQ(
            ReadSettings(qvwin::ProfileFile::Parse(std::string("[Special]\nQVWHANDLES=") + handles + "\n")).fileHandles,
            asked);
    // The 120 characters are cut, and the stored directory has 114 in all.
    s = ReadSettings(qvwin::ProfileFile::Parse("[Defaults]\nDataDir=" + std::string(120, 'd') + "\n"));
    EXPECT_EQ(s.dataDir.size(), 114u);
    EXPECT_EQ(s.warnings, (std::vector<int>{3595}));  // ImgDir and LibDir take the value already cut
    CommandLine c;
    c.dataDir = "/d";
    c.allowWrites = "N";
    c.indexExtension = "CDXX";
    // The switches are laid over settings already read, so this must follow ReadSettings. A
    // directory gets its closing slash, N becomes 0, and an extension is cut to three characters.
    ApplySwitches(c, s);
    EXPECT_EQ(s.dataDir, "/d/");
    EXPECT_EQ(s.allowWrites, 0);
    EXPECT_EQ(s.indexExtension, "CDX");
    // Without an entry in the profile the program's directory is used; with one, the entry wins
    // and gets its closing slash.
    EXPECT_EQ(HomeDirectory(qvwin::ProfileFile(), "/prog/"), "/prog/");
    EXPECT_EQ(HomeDirectory(qvwin::ProfileFile::Parse("[qvwlink]\nqvwlink=/home/q\n"), "/prog/"), "/home/q/");
}

TEST(RunText, BandsExtensionsAndIntl) {
    std::array<std::string, 8> groups{};
    groups[1] = "CUSTNO";
    // Codes 21 and 22 are the headers of groups 2 and 3, and 71 is the footer of group 2. Group 2
    // reads its text from groups[1]; group 3 has none, so the general name is given.
    EXPECT_EQ(BandName(22, groups), "3-GrpHead");
    EXPECT_EQ(BandName(71, groups), "2GF-CUSTNO");
    EXPECT_EQ(BandName(21, groups), "2GH-CUSTNO");
    EXPECT_EQ(BandName(5, groups), "Title");
    EXPECT_EQ(BandName(120, groups), "");
    std::string name = "REPORT";
    EXPECT_TRUE(SetDefaultExtension(name, "FIL", false));
    EXPECT_EQ(name, "REPORT.FIL");
    name = "REPORT.DBF";
    // The result tells whether the name was changed. An extension already there is kept unless the
    // last argument is true, which replaces it.
    EXPECT_FALSE(SetDefaultExtension(name, "FIL", false));
    EXPECT_TRUE(SetDefaultExtension(name, "DAV", true));
    EXPECT_EQ(name, "REPORT.DAV");
    // The dot belongs to the directory, so the name still counts as having no extension.
    name = "C:\\DIR.X\\NAME";
    EXPECT_TRUE(SetDefaultExtension(name, "FIL", false));
    EXPECT_EQ(name, "C:\\DIR.X\\NAME.FIL");

    IntlSettings d = ReadIntlSettings(qvwin::ProfileFile(), qvwin::ProfileFile());
    EXPECT_EQ(d.document.shortDatePicture, "M/D/Y");
    EXPECT_EQ(d.document.currency, "$");
    EXPECT_TRUE(d.document.currencyBefore);
    EXPECT_EQ(d.measureSystem, 1);
    // The first profile is the system's and the second is "dav.ini". The quoted blank at the start
    // of the long date is dropped, and the morning text is made small.
    d = ReadIntlSettings(qvwin::ProfileFile::Parse("[intl]\nsLongDate=' 'dd MMMM yyyy\nsDecimal=,\niMeasure=0\ns1159=AM\n"),
                         qvwin::ProfileFile::Parse("[intl]\nsDecimal=;\niCurrency=3\n"));
    EXPECT_EQ(d.document.longDatePicture, "dd MMMM yyyy");
    EXPECT_EQ(d.document.decimalSeparator, ';');  // "dav.ini" over the system
    EXPECT_EQ(d.document.morningText, "am");
    // No symbol is given, so the default $ stays; iCurrency=3 puts a blank before it.
    EXPECT_EQ(d.document.currency, " $");
    EXPECT_EQ(d.measureSystem, 0);
}
