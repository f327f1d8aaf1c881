// The command line: the grammar's argument limits, run modes, record lists, switches and refusals.
#include <gtest/gtest.h>

#include "qvwrun/run/command_line.h"

using namespace qvrun;

namespace {

// Parses arguments; "report.dav" stands for a report file.
std::optional<CommandLineRefusal> Parse(std::vector<std::string> args, CommandLine& out) {
    // ParseCommandLine gets one entry in front of the real arguments, so the tests list only the
    // arguments themselves and the limits below are counted without that entry.
    args.insert(args.begin(), std::string());
    // The callback alone decides which names are report files, so no file has to exist on disk for
    // these tests.
    return ParseCommandLine(args, [](const std::string& name) { return name == "report.dav" || name == "my report.dav"; }, out);
}

}  // namespace

// The program's arguments: at most 53, in 200 characters counted with a blank after each.
TEST(CommandLine, ArgumentLimits) {
    CommandLine c;
    std::vector<std::string> args(53, "1");
    // A table name followed by 52 record numbers takes 6 + 52 * 2 = 110 characters with the
    // blanks, well under 200, so adding one more argument can only break the limit of 53.
    args[0] = "t.dbf";
    EXPECT_FALSE(Parse(args, c));
    args.push_back("1");
    const auto many = Parse(args, c);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->text, "Invalid or duplicate command line argument");
    // With its blank, 200 characters count as 201 and are refused, while 199 count as exactly 200
    // and still fit.
    EXPECT_TRUE(Parse({std::string(200, 'x')}, c));
    EXPECT_FALSE(Parse({std::string(199, 'x')}, c));
}

TEST(CommandLine, RunModesAndRecords) {
    CommandLine c;
    // The same CommandLine is reused throughout, so these expectations also depend on each parse
    // clearing the results of the one before.
    ASSERT_FALSE(Parse({"qvwrunin.dbf", "1", "/WY"}, c));
    EXPECT_EQ(c.mode, MODE_CONTROL_TABLE);
    EXPECT_EQ(c.First(), "qvwrunin.dbf");
    EXPECT_EQ(c.records, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(c.allowWrites, "Y");

    ASSERT_FALSE(Parse({"qvwrunin.dbf", "2", "4", "1"}, c));
    // Record numbers keep the order given; they are not sorted.
    EXPECT_EQ(c.records, (std::vector<std::uint32_t>{2, 4, 1}));
    ASSERT_FALSE(Parse({"qvwrunin.dbf", "3", "0", "5"}, c));
    EXPECT_EQ(c.records, (std::vector<std::uint32_t>{3, 0, 5}));  // the walk stops at the 0

    // No arguments at all is accepted, and the mode must not stay at the control table of the
    // previous parse.
    ASSERT_FALSE(Parse({}, c));
    EXPECT_EQ(c.mode, MODE_INTERACTIVE);

    // A name with blanks given without quotes is joined again.
    ASSERT_FALSE(Parse({"C:\\My", "Reports\\sales.txt"}, c));
    EXPECT_EQ(c.mode, MODE_TEXT_CONTROL);
    EXPECT_EQ(c.textControl, "C:\\My Reports\\sales.txt");
    EXPECT_EQ(c.First(), "C:\\My Reports\\sales.txt");
    // "report.dav" on its own is also a report file to the callback, so this shows that the whole
    // joined name is the one taken.
    ASSERT_FALSE(Parse({"my", "report.dav"}, c));
    EXPECT_EQ(c.mode, MODE_REPORT_FILE);
    EXPECT_EQ(c.namedReport, "my report.dav");
    ASSERT_FALSE(Parse({"run.QVS"}, c));
    EXPECT_EQ(c.mode, MODE_TEXT_CONTROL);
    // Only an extension of exactly ".TXT" or ".QVS" names a text control file.
    for (const char* name : {"run.txtx", "run.qvs2", "@run.txt", "run.d/notes"}) {
        // The extension must end the name and belong to its last part: the dot in "run.d/notes" is
        // in the directory, and a leading @ selects a command file whatever the extension.
        ASSERT_FALSE(Parse({name}, c)) << name;
        EXPECT_NE(c.mode, MODE_TEXT_CONTROL) << name;
    }

    ASSERT_FALSE(Parse({"/Tjob.txt", "3"}, c));
    EXPECT_EQ(c.mode, MODE_TEXT_CONTROL);
    EXPECT_EQ(c.textControl, "job.txt");
    EXPECT_TRUE(c.records.empty());  // ignored after a text control file
    ASSERT_FALSE(Parse({"@jobs.lst"}, c));
    EXPECT_EQ(c.mode, MODE_COMMAND_FILE);
    // The command file's name is kept in the same field as a text control file's, so only the mode
    // tells them apart.
    EXPECT_EQ(c.textControl, "jobs.lst");
    ASSERT_FALSE(Parse({"/Nsales.rp5"}, c));
    EXPECT_EQ(c.mode, MODE_NAMED_REPORT);
    EXPECT_FALSE(c.banner);
    // The two switches are accepted in either order and select the text control mode without
    // naming a file; /HI alone is refused below.
    ASSERT_FALSE(Parse({"/HSabc", "/HIdef"}, c));
    EXPECT_EQ(c.mode, MODE_TEXT_CONTROL);
    EXPECT_EQ(c.hostInput, "def");
    EXPECT_EQ(c.hostSuffix, "abc");
}

TEST(CommandLine, Switches) {
    CommandLine c;
    ASSERT_FALSE(Parse({"t.dbf", "/Ddata", "/Iimages/", "/Rlib", "/EO", "/X NTX", "/B", "/H", "/Oresult", "/ALaddin.so", "/HO"}, c));
    // A directory gets a closing slash when it has none, and "images/" does not get a second one.
    EXPECT_EQ(c.dataDir, "data/");
    EXPECT_EQ(c.imageDir, "images/");
    EXPECT_EQ(c.libraryDir, "lib/");
    EXPECT_EQ(c.memoEditor, "O");
    // Everything after the switch letter is the value, including the leading blank.
    EXPECT_EQ(c.indexExtension, " NTX");
    EXPECT_FALSE(c.banner);
    EXPECT_TRUE(c.blankHeader);
    EXPECT_EQ(c.resultPath, "result");
    EXPECT_EQ(c.addinLibrary, "addin.so");
    EXPECT_TRUE(c.hostResultsToFile);
    // The number is read with its prefix: 0x for hexadecimal, a leading 0 for octal (010 is 8),
    // otherwise decimal. With no number the id is 0, and the flag still records that the switch
    // was given.
    for (auto [arg, id] : {std::pair{"/HL0x0407", 0x0407}, {"/HL", 0}, {"/HL010", 8}, {"/hl12", 12}}) {
        ASSERT_FALSE(Parse({"t.dbf", arg}, c));
        EXPECT_TRUE(c.languageFlag) << arg;
        EXPECT_EQ(c.languageId, id) << arg;
    }
}

TEST(CommandLine, Refusals) {
    struct Case {
        std::vector<std::string> args;
        const char* text;  // "" for a silent close
    };
    // Some repeated switches have a message of their own, while others, such as /B and /AL, share
    // the general one, as does naming a second main input.
    const Case cases[] = {
        {{"t.dbf", "/Q"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/Z"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/Oa", "/Ob"}, "Duplicate or invalid output status file switch"},
        {{"t.dbf", "/Da", "/Db"}, "Duplicate or invalid database directory switch"},
        {{"t.dbf", "/EO", "/EX"}, "Duplicate or invalid memo editor switch"},
        {{"t.dbf", "/WY", "/WN"}, "Duplicate or invalid allow writes switch"},
        {{"t.dbf", "/Xa", "/Xb"}, "Duplicate or invalid default index extension switch"},
        {{"/Ta.txt", "/Tb.txt"}, "Duplicate or invalid text control file switch"},
        {{"/Ta.txt", "@b"}, "Invalid or duplicate command line argument"},
        {{"/Ia", "/Ib"}, "Duplicate or invalid image file directory switch"},
        {{"/Ra", "/Rb"}, "Invalid report library"},
        {{"a.dbf", "b.dbf"}, "Invalid or duplicate command line argument"},
        {{"a.dbf", "/Tx.txt"}, "Invalid or duplicate command line argument"},
        {{"@a", "b.dbf"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/B", "/B"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/H", "/H"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/HX"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/A"}, "Invalid or duplicate command line argument"},
        {{"t.dbf", "/ALa", "/ALb"}, "Invalid or duplicate command line argument"},
        {{"/HSa", "/HIb", "/HIc"}, "Invalid or duplicate command line argument"},
        {{"/HIb"}, ""},
    };
    for (const Case& k : cases) {
        CommandLine c;
        const auto refused = Parse(k.args, c);
        // A silent close is still a refusal with an empty text, so its presence is checked apart
        // from the text, and before the text is read.
        ASSERT_TRUE(refused.has_value()) << k.args[0] << " " << k.args.back();
        EXPECT_EQ(refused->text, k.text) << k.args[0] << " " << k.args.back();
    }
}
