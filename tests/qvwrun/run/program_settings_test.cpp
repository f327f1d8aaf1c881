// The qvwrun program as a site sets it up, started as a separate process: "dav.ini",
// "qvwlink.ini" and "dav.srt" found in the settings directory (never in the current one) and
// their engine settings reaching the report's tables; the file handles the system grants; the
// language library of /HL and the add-in library of /AL.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qvwrun/report/document.h"
#include "tests/support/program_process.h"
#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/support/tempdir.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) { return testsupport::ReadFile(p); }

std::vector<std::string> Lines(const fs::path& p) { return testsupport::TextLines(testsupport::ReadFile(p)); }

struct Launch {
    std::vector<std::pair<std::string, std::string>> environment;
    rlim_t softFiles = 0, hardFiles = 0;  // 0: the limits of the test
};

struct Finished {
    int exit = -1;
    std::string errors;  // the lines the program wrote to its standard error
};

// A site: the working directory with the tables, reports and control files, and the settings
// directory ($XDG_CONFIG_HOME/qvwrun) that stands for the system's directory.
struct Site {
    testsupport::TempDir work, config;
    fs::path settings = config / "qvwrun";
    Site() { fs::create_directories(settings); }

    // Runs qvwrun in the working directory, as a user would start it.
    Finished Run(const std::vector<std::string>& args, const Launch& launch = {}) const {
        const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path errors = config / "stderr.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(work.path().c_str()) != 0) ::_exit(126);
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
            for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
            if (launch.hardFiles) {
                const rlimit limit{launch.softFiles, launch.hardFiles};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The program's own lines, not the platform library's notes.
        std::istringstream lines(Read(errors));
        std::string own;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("qvwrun: ", 0) == 0) own += line + "\n";
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, own};
    }

    // Writes a text control file and runs it: the result file's RO_ECODE and RO_EMSG as
    // "code:message".
    std::string RunControl(const std::string& lines, const std::vector<std::string>& more = {},
                           const Launch& launch = {}) const {
        fs::remove(work / "qvwrun.out");
        std::ofstream(work / "job.txt") << lines;
        std::vector<std::string> args{"/Tjob.txt"};
        args.insert(args.end(), more.begin(), more.end());
        Run(args, launch);
        const std::string out = Read(work / "qvwrun.out");
        const auto code = out.find("RO_ECODE="), message = out.find("RO_EMSG=");
        if (code == std::string::npos || message == std::string::npos) return "no result";
        return out.substr(code + 9, 1) + ":" + out.substr(message + 8, out.find('\r', message) - message - 8);
    }
};

// A report of one table's fields, one record line each, as entry "R" of TEST.RP5.
void WriteReport(const fs::path& dir, const std::string& table, const std::vector<reportlib::SpecField>& fields,
                 const std::vector<std::string>& sortFields = {}) {
    reportlib::ReportSpec spec;
    spec.masterTable = table;
    spec.bands = {qvreport::BAND_RECORD};
    spec.fonts = {"Arial"};
    spec.fields = fields;
    spec.sortFields = sortFields;
    reportlib::LibraryWriter library;
    library.Add("R", reportlib::WriteReportStream(spec, false));
    ASSERT_TRUE(library.WriteFile(dir / "TEST.RP5"));
}

// The record export of the report into "rows.CSV".
const char* const kExportRows = "RI_REPORT=R\nRI_LIBRARY=TEST.RP5\nRI_PRINTER=C\nRI_OUTFILE=rows\n";

}  // namespace

// "dav.ini" of the settings directory reaches the tables the report reads: the wide character
// columns of CharFldWidthSize, the unknown column types of IgnoreU. One in the current directory
// is not the site's.
TEST(QvwrunSettings, DataEngineSettingsOfTheSettingsDirectory) {
    Site site;
    using qvtest::DbfColumn;
    using qvtest::Text;
    // A character column of 300: its width's high byte stands where decimals stand.
    const std::string note = std::string(44, 'n') + "QQQ" + std::string(253, 'n');
    std::ofstream(site.work / "WIDE.DBF", std::ios::binary) << qvtest::WriteDbf(
        0x03, {DbfColumn{"NOTE", 'C', 300}, DbfColumn{"CODE", 'C', 3}}, {{{note, "A01"}}, {{note, "B02"}}});
    std::ofstream(site.work / "ODD.DBF", std::ios::binary)
        << qvtest::WriteDbf(0x03, {DbfColumn{"NAME", 'C', 5}, DbfColumn{"ODDS", 'Q', 3}},
                            {{{Text("Ann", 5), "xyz"}}, {{Text("Bob", 5), "xyz"}}});
    struct Case {
        const char* name;
        const char* table;
        const char* field;
        std::string siteIni, currentIni;
        std::string result;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"one-byte widths by default", "WIDE.DBF", "CODE", "", "", "N:", {"CODE", "QQQ", "QQQ"}},
        {"two-byte widths", "WIDE.DBF", "CODE", "[Defaults]\nCharFldWidthSize=2\n", "", "N:", {"CODE", "A01", "B02"}},
        {"two-byte widths for NTX sites",
         "WIDE.DBF",
         "CODE",
         "[Defaults]\nCharFldWidthSize=0\nIndExt=ntx\n",
         "",
         "N:",
         {"CODE", "A01", "B02"}},
        {"the current directory's file",
         "WIDE.DBF",
         "CODE",
         "",
         "[Defaults]\nCharFldWidthSize=2\n",
         "N:",
         {"CODE", "QQQ", "QQQ"}},
        {"an unknown column type", "ODD.DBF", "NAME", "", "", "R:Table contains unknown field type: ODD.DBF", {}},
        {"unknown column types ignored",
         "ODD.DBF",
         "NAME",
         "[Defaults]\nIgnoreU=1\n",
         "",
         "N:",
         {"NAME", "Ann", "Bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteReport(site.work.path(), c.table,
                    {reporttest::Field(c.field, 'C', c.field == std::string("CODE") ? 3 : 5, 0, 0)});
        std::ofstream(site.settings / "dav.ini") << c.siteIni;
        std::ofstream(site.work / "dav.ini") << c.currentIni;
        fs::remove(site.work / "rows.CSV");
        EXPECT_EQ(site.RunControl(kExportRows), c.result);
        EXPECT_EQ(Lines(site.work / "rows.CSV"), c.rows);
    }
}

// "dav.srt" of the settings directory sets the order a sorted report's records come in; one in
// the current directory does not.
TEST(QvwrunSettings, SortOrderFileOfTheSettingsDirectory) {
    Site site;
    using qvtest::Text;
    std::ofstream(site.work / "NAMES.DBF", std::ios::binary)
        << qvtest::WriteDbf(0x03, {qvtest::DbfColumn{"NAME", 'C', 6}},
                            {{{Text("cherry", 6)}}, {{Text("Banana", 6)}}, {{Text("apple", 6)}}, {{Text("Apple", 6)}}});
    WriteReport(site.work.path(), "NAMES.DBF", {reporttest::Field("NAME", 'C', 6, 0, 0)}, {"NAME"});
    const auto sorted = [&] {
        fs::remove(site.work / "rows.CSV");
        const std::string result = site.RunControl(kExportRows);
        std::vector<std::string> names = Lines(site.work / "rows.CSV");
        if (!names.empty()) names.erase(names.begin());
        return result + " " + ::testing::PrintToString(names);
    };
    // Without a sort-order file letters sort without case (records of equal names in their order).
    const std::string plain = sorted();
    EXPECT_EQ(plain, "N: " + ::testing::PrintToString(std::vector<std::string>{"apple", "Apple", "Banana", "cherry"}));
    std::ofstream(site.work / "dav.srt") << "SORTCASE=DISTINCT\r\n";
    EXPECT_EQ(sorted(), plain);
    std::ofstream(site.settings / "DAV.SRT") << "SORTCASE = DISTINCT\r\n";
    EXPECT_EQ(sorted(),
              "N: " + ::testing::PrintToString(std::vector<std::string>{"Apple", "Banana", "apple", "cherry"}));
}

// The handles of [Special] QVWHANDLES are asked of the system (the open-files limit raised
// toward them); fewer than 24 granted stop the program with 754 before any result exists.
TEST(QvwrunSettings, FileHandlesGranted) {
    Site site;
    std::ofstream(site.work / "NAMES.DBF", std::ios::binary)
        << qvtest::WriteDbf(0x03, {qvtest::DbfColumn{"NAME", 'C', 6}}, {{{qvtest::Text("apple", 6)}}});
    WriteReport(site.work.path(), "NAMES.DBF", {reporttest::Field("NAME", 'C', 6, 0, 0)});
    struct Case {
        const char* name;
        std::string ini;
        rlim_t soft, hard;
        bool runs;
    };
    const Case cases[] = {
        {"a limit below 24", "", 20, 20, false},
        {"a soft limit raised to 55", "", 20, 4096, true},
        {"QVWHANDLES above 255 asks for 255", "[Special]\nQVWHANDLES=300\n", 30, 255, true},
        {"QVWHANDLES too small", "[Special]\nQVWHANDLES=10\n", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(site.settings / "dav.ini") << c.ini;
        fs::remove(site.work / "qvwrun.out");
        std::ofstream(site.work / "job.txt") << kExportRows;
        const Finished run = site.Run({"/Tjob.txt"}, {{}, c.soft, c.hard});
        if (c.runs) {
            EXPECT_EQ(run.exit, 0);
            EXPECT_NE(Read(site.work / "qvwrun.out").find("RO_ECODE=N\r\n"), std::string::npos) << run.errors;
        } else {
            EXPECT_EQ(run.exit, 1);
            EXPECT_EQ(run.errors, "qvwrun: Insufficient file handles\n");
            EXPECT_FALSE(fs::exists(site.work / "qvwrun.out"));
        }
    }
}

// Default directories too long for their fields are cut with a warning; the run goes on.
TEST(QvwrunSettings, TooLongDefaultDirectoriesWarn) {
    Site site;
    std::ofstream(site.settings / "dav.ini")
        << "[Defaults]\nDataDir=/" << std::string(120, 'd') << "\nLibDir=/" << std::string(114, 'l') << "\n";
    std::ofstream(site.work / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=NONE.RP5\n";
    const Finished run = site.Run({"/Tjob.txt"});
    EXPECT_EQ(run.exit, 0);
    // The image directory takes the data directory's value once it is cut: no warning of its own.
    EXPECT_EQ(run.errors.substr(0, run.errors.find("qvwrun: Library")),
              "qvwrun: Invalid Default Data Directory\nqvwrun: Invalid Default Library Directory\n");
}

// "qvwlink.ini" of the settings directory names the home directory, where a run of /N puts its
// result table.
TEST(QvwrunSettings, HomeDirectoryOfTheLinkFile) {
    Site site;
    testsupport::TempDir home;
    std::ofstream(site.settings / "qvwlink.ini") << "[qvwlink]\nqvwlink=" << home.path().string() << "\n";
    std::ofstream(site.work / "qvwlink.ini") << "[qvwlink]\nqvwlink=" << site.work.path().string() << "/elsewhere\n";
    site.Run({"/NNONE.RP5"});
    EXPECT_TRUE(fs::exists(home / "QVUNOUT.DBF"));
    EXPECT_FALSE(fs::exists(site.work / "QVUNOUT.DBF"));
}

// /HL: every message text from the language library the locator finds for the language (its
// own id, else its primary language's), an empty text where it has none; without a library the
// program's own texts.
TEST(QvwrunSettings, LanguageLibraryTexts) {
    Site site;
    std::ofstream(site.work / "EMPTY.DBF", std::ios::binary)
        << qvtest::WriteDbf(0x03, {qvtest::DbfColumn{"NAME", 'C', 6}}, {});
    fs::copy_file(std::string(TEST_LIBRARY_DIR) + "repv0407.so", site.work / "repv0407.so");
    // Not in the current directory.
    EXPECT_EQ(site.RunControl("RI_REPORT=R\nRI_LIBRARY=NONE.RP5\n", {"/HL0x0407"}),
              "J:Library File does not exist, NONE.RP5");
    fs::copy_file(std::string(TEST_LIBRARY_DIR) + "repv0407.so", site.settings / "REPV0407.SO");
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string lacking, known;
    };
    const Case cases[] = {
        {"its own id", {"/HL0x0407"}, {}, "J:", "J:Keine Saetze in der Datei"},
        {"its primary language", {"/HL0x0C07"}, {}, "J:", "J:Keine Saetze in der Datei"},
        {"the system's language", {"/HL"}, {{"LANG", "de_AT.UTF-8"}}, "J:", "J:Keine Saetze in der Datei"},
        {"no library for the language",
         {"/HL0x040C"},
         {},
         "J:Library File does not exist, NONE.RP5",
         "J:No records in file"},
        {"no language",
         {},
         {{"LANG", "de_DE.UTF-8"}},
         "J:Library File does not exist, NONE.RP5",
         "J:No records in file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(site.RunControl("RI_REPORT=R\nRI_LIBRARY=NONE.RP5\n", c.switches, {c.environment}), c.lacking);
        // The control table of a run without records.
        std::ofstream(site.work / "CONTROL.DBF", std::ios::binary) << qvtest::WriteDbf(
            0x03, {qvtest::DbfColumn{"RI_REPORT", 'C', 10}, qvtest::DbfColumn{"RI_LIBRARY", 'C', 20}}, {});
        fs::remove(site.work / "QVUNOUT.DBF");
        std::vector<std::string> args{"CONTROL.DBF"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        site.Run(args, {c.environment});
        const std::string table = Read(site.work / "QVUNOUT.DBF");
        ASSERT_GT(table.size(), 276u);
        std::string message = table.substr(196, 80);
        message.erase(message.find_last_not_of(' ') + 1);
        EXPECT_EQ(std::string(1, table[195]) + ":" + message, c.known);
    }
}

// /AL loads the add-in library the locator finds; one it does not find, or that does not load,
// is forgotten without a word and the run goes on.
TEST(QvwrunSettings, AddinLibrary) {
    Site site;
    std::ofstream(site.work / "NAMES.DBF", std::ios::binary)
        << qvtest::WriteDbf(0x03, {qvtest::DbfColumn{"NAME", 'C', 6}}, {{{qvtest::Text("apple", 6)}}});
    WriteReport(site.work.path(), "NAMES.DBF", {reporttest::Field("NAME", 'C', 6, 0, 0)});
    const fs::path mark = site.config / "loaded.txt";
    const fs::path library = std::string(TEST_LIBRARY_DIR) + "addin.so";
    fs::copy_file(library, site.work / "current.so");
    fs::copy_file(library, site.settings / "Addin.so");
    std::ofstream(site.settings / "broken.so") << "not a library\n";
    struct Case {
        const char* name;
        std::string value;
        bool loaded;
    };
    const Case cases[] = {
        {"found in the settings directory", "ADDIN.DLL", true},
        {"named by its path", library.string(), true},
        {"only in the current directory", "current.so", false},
        {"not a library", "broken.so", false},
        {"missing", "none.so", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(mark);
        EXPECT_EQ(site.RunControl(kExportRows, {"/AL" + c.value}, {{{"QVWRUN_ADDIN_MARK", mark.string()}}}), "N:");
        EXPECT_EQ(Read(mark), c.loaded ? "loaded\n" : "");
    }
}
