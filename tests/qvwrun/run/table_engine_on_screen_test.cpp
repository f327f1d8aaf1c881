// The questions a run asks before its report, answered on a real X server the way a user answers
// them, where the table engine gives what they show: the scope dialog opens on the texts of the
// scope the report keeps, and a report without a master table, whose query the user edits, prints
// the global formulas of the site's data dictionary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvwrun/report/band.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/qvwrun/run/on_screen.h"
#include "tests/qvwrun/scan/scan_fixture.h"
#include "tests/support/program_process.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"

namespace {

namespace fs = std::filesystem;
using onscreen::Keys;
using onscreen::Program;
using onscreen::WaitForWindow;
using reporttest::Field;

class TableEngineOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
        db.Write();
        fs::create_directories(config / "qvwrun");
    }
    // Writes the report as entry "R" of TEST.RP5 and starts qvwrun on the control lines, with the
    // settings directory of the test.
    std::unique_ptr<Program> Start(const reportlib::ReportSpec& spec, const std::string& lines) {
        reportlib::LibraryWriter library;
        library.Add("R", reportlib::WriteReportStream(spec, false));
        EXPECT_TRUE(library.WriteFile(db.dir / "TEST.RP5"));
        std::ofstream(db.dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST.RP5\nRI_PRINTER=A\nRI_OUTFILE=list\n"
                                          << lines;
        return std::make_unique<Program>(
            db.dir.path(), std::vector<std::string>{"/Tjob.txt"}, std::string(),
            std::vector<std::pair<std::string, std::string>>{{"XDG_CONFIG_HOME", config.path().string()}});
    }
    // The lines of the text export, trailing blanks removed.
    std::vector<std::string> Printed() const {
        std::vector<std::string> lines;
        for (std::string l : testsupport::TextLines(testsupport::ReadFile(db.dir / "list.TXT"))) {
            while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }
    std::string Result() const { return testsupport::ReadFile(db.dir / "qvwrun.out"); }

    scantest::Db db;
    testsupport::TempDir config;
};

// A report that keeps the record-number scope 2 to 2: the dialog opens on "2" and "2", and OK
// runs the report over the second order alone.
TEST_F(TableEngineOnScreen, TheScopeDialogOpensOnTheReportsScope) {
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
    spec.lowRecno = 2;
    spec.highRecno = 2;
    const auto program = Start(spec, "RI_SCOPE=?\n");
    const std::string dialog = WaitForWindow("^R$");
    ASSERT_FALSE(dialog.empty()) << "no scope dialog";
    Keys(dialog, "xdotool key Return");
    EXPECT_EQ(program->Wait(30), 0);
    EXPECT_NE(Result().find("RO_ECODE=N"), std::string::npos) << Result();
    EXPECT_EQ(Printed(), std::vector<std::string>{"002"});
}

// No master table: the dictionary's global formula is the report's field all the same, once the
// query is confirmed.
TEST_F(TableEngineOnScreen, AGlobalFormulaInAReportWithoutMasterTable) {
    scantest::WriteDictionary(db, {{"", "GLOBALF", "Five", "2 + 3"}});
    std::ofstream(config / "qvwrun" / "dav.ini")
        << "[Data Dictionary]\nDataDict=" << db.Path("DICT.DBF") << "\nDataDictIndex=" << db.Path("DICT.NTX") << "\n";
    reportlib::ReportSpec spec;
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("GLOBALF", 'N', 5, 0, 0)};
    spec.fields[0].decimals = 0;
    const auto program = Start(spec, "RI_QUERY=?\n");
    // A report without rules opens the editor on its first rule: confirmed without a field, the
    // query has no rules.
    const std::string rule = WaitForWindow("^Insert Selection Rule$");
    ASSERT_FALSE(rule.empty()) << "no rule dialog";
    Keys(rule, "xdotool key Return");
    EXPECT_EQ(program->Wait(30), 0);
    EXPECT_NE(Result().find("RO_ECODE=N"), std::string::npos) << Result();
    EXPECT_EQ(Printed(), std::vector<std::string>{"5"});
}

}  // namespace
