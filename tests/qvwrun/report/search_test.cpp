/*
 * Checks how a stored file name is turned into a file that can be opened, and how the limits of a
 * run are read from text. The search tests pass in an opener that records each path and returns an
 * error code, so the order of attempts can be compared without real data files. The override and
 * case tests work on real files in a temporary folder, since their results depend on what exists
 * there. The scope test feeds one RunScope through several conversions and reads the refusals from
 * the message list.
 */
#include <gtest/gtest.h>

#include "qvwrun/report/search.h"
#include "tests/support/tempdir.h"

using namespace qvreport;

TEST(DataFileSearch, IndexFallsBackThroughEveryPlace) {
    SearchPlaces pl;
    pl.masterPath = "C:\\DATA\\MASTER.DBF";
    pl.dataDir = "D:\\DEF\\";
    pl.defaultIndexExt = "NTX";
    std::vector<std::string> tried;
    // The opener fails each time, so the full order shows: the saved folder, the master table's
    // folder, then dataDir, each with the saved extension before the default one. The error
    // returned is the opener's.
    auto r = SearchDataFile("E:\\OLD\\SALES.NDX", false, pl,
                            [&](const std::string& p) { tried.push_back(p); return 3001; }, nullptr);
    EXPECT_EQ(r.error, 3001);
    EXPECT_EQ(tried, (std::vector<std::string>{"E:\\OLD\\SALES.NDX", "E:\\OLD\\SALES.NTX", "C:\\DATA\\SALES.NDX",
                                               "C:\\DATA\\SALES.NTX", "D:\\DEF\\SALES.NDX", "D:\\DEF\\SALES.NTX"}));
}

TEST(DataFileSearch, BareTableNameAndContainerAndHardErrors) {
    SearchPlaces pl;
    pl.masterPath = "C:\\DATA\\MASTER.DBF";
    pl.dataDir = "D:\\DEF";
    std::vector<std::string> tried;
    auto open = [&](const std::string& p) { tried.push_back(p); return 7; };
    // A bare name has no saved folder to try, so the search starts beside the master table.
    // dataDir lacks its closing backslash here and gets one.
    SearchDataFile("CODES.DBF", true, pl, open, nullptr);
    EXPECT_EQ(tried, (std::vector<std::string>{"C:\\DATA\\CODES.DBF", "D:\\DEF\\CODES.DBF"}));
    tried.clear();
    pl.container = true;
    SearchDataFile("CODES.DBF", true, pl, open, nullptr);
    EXPECT_EQ(tried.size(), 1u);
    tried.clear();
    pl.container = false;
    // The predicate marks 7 as a hard error, which ends the search at the first attempt instead of
    // moving on to dataDir.
    auto r = SearchDataFile("CODES.DBF", true, pl, open, [](int e) { return e == 7; });
    EXPECT_TRUE(r.hardError);
    EXPECT_EQ(tried.size(), 1u);
    tried.clear();
    // A path without a drive takes the master table's, giving C:\SUB. The second attempt succeeds,
    // and its path is the one returned.
    r = SearchDataFile("\\SUB\\CODES.DBF", true, pl, [&](const std::string& p) { tried.push_back(p); return tried.size() == 2 ? 0 : 5; }, nullptr);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(tried[0], "C:\\SUB\\CODES.DBF");
    EXPECT_EQ(r.path, "C:\\DATA\\CODES.DBF");
}

TEST(DataFileSearch, PathOverrides) {
    testsupport::TempDir dir;
    dir.write("NEW.DBF", "x");
    std::string d = dir.path().string();
    std::string out;
    // The result tells how the path was made: 1 saved path kept, 2 full path given, 3 bare name, 4
    // directory, -1 nothing found, -2 too long.
    EXPECT_EQ(ApplyPathOverride("C:\\OLD\\A.DBF", "", ".DBF", out), 1);
    EXPECT_EQ(out, "C:\\OLD\\A.DBF");
    // A directory keeps the saved file name.
    EXPECT_EQ(ApplyPathOverride("C:\\OLD\\NEW.DBF", d, ".DBF", out), 4);
    EXPECT_EQ(out, d + "/NEW.DBF");
    // A bare name keeps the saved directory; the default extension is added.
    EXPECT_EQ(ApplyPathOverride(d + "/A.DBF", "NEW", ".DBF", out), 3);
    EXPECT_EQ(out, d + "/NEW.DBF");
    EXPECT_EQ(ApplyPathOverride("C:\\OLD\\A.DBF", d + "/NEW.DBF", ".DBF", out), 2);
    EXPECT_EQ(ApplyPathOverride("C:\\OLD\\A.DBF", d + "/NONE.DBF", ".DBF", out), -1);
    EXPECT_EQ(ApplyPathOverride("C:\\OLD\\A.DBF", "Q:\\NOWHERE\\", ".DBF", out), -1);
    EXPECT_EQ(ApplyPathOverride("C:\\OLD\\A.DBF", "\\" + std::string(270, 'x'), ".DBF", out), -2);
}

TEST(DataFileSearch, PathHelpers) {
    EXPECT_EQ(PathFileName("C:\\A\\B.DBF"), "B.DBF");
    EXPECT_EQ(MoveToDirectory("X\\B.DBF", "C:\\D"), "C:\\D\\B.DBF");
    EXPECT_EQ(NextPathKind(PATH_REPORT_DIR, "A.DBF", true, ""), PATH_AS_SAVED);
    // The name already ends in the default extension, so no second try in the same folder is due
    // and the search moves on to the master folder.
    EXPECT_EQ(NextPathKind(PATH_AS_SAVED, "A.NTX", false, "NTX"), PATH_MASTER_DIR);
}

TEST(DataFileSearch, StoredPathsAreFoundWithoutRegardToCase) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "Data");
    dir.write("Data/PrntFile.dbf", "x");
    std::string stored = dir.path().string() + "\\DATA\\PRNTFILE.DBF";
    EXPECT_TRUE(PathFileExists(stored));
    EXPECT_EQ(qvvalues::LocalPath(stored), (dir / "Data" / "PrntFile.dbf").string());
}

// The one path rule, for every form a run is given: relative to the current folder, with a
// drive, in another case, and a file about to be written.
TEST(DataFileSearch, EveryPathFormNamesOneFile) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "Data" / "Old");
    dir.write("Data/PrntFile.dbf", "x");
    const std::string root = dir.path().string();
    const auto saved = std::filesystem::current_path();
    // The current folder belongs to the whole process and must be put back at the end. The checks
    // use EXPECT because a failing ASSERT would return before that.
    std::filesystem::current_path(dir.path());
    const struct {
        std::string given, local;
    } cases[] = {
        {".\\DATA\\prntfile.DBF", "./Data/PrntFile.dbf"},
        {"data\\PRNTFILE.DBF", "Data/PrntFile.dbf"},
        {"C:" + root + "\\data\\PrntFile.dbf", root + "/Data/PrntFile.dbf"},
        {".\\OUT.PDF", "./OUT.PDF"},                      // a new file in the current folder
        {".\\data\\old\\NEW.PDF", "./Data/Old/NEW.PDF"},  // a new file in a folder found
        {"NONE\\old\\X.DBF", "NONE/old/X.DBF"},           // a missing folder stays as given
        {"Data/", "Data/"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvvalues::LocalPath(c.given), c.local) << c.given;
    std::filesystem::current_path(saved);
}

#include "qvwrun/report/scope.h"

TEST(RunScope, ConversionsAndRefusals) {
    RunValues run;
    RecordingMessages m;
    RunScope s;
    EXPECT_EQ(ScopeDateKey("1/5/98"), "19980105");
    EXPECT_EQ(ScopeDateKey("12/31/2001"), "20011231");
    EXPECT_EQ(ScopeDateKey(" 1/ 5/98"), "19980105");
    // There is no month 13, so the key comes back empty.
    EXPECT_EQ(ScopeDateKey("13/01/98"), "");
    ASSERT_EQ(ConvertRunScope('D', "1/5/98", "", 9, s, run, &m), 1);
    EXPECT_EQ(s.lowKey, "19980105");
    EXPECT_TRUE(s.highOpen);
    ASSERT_EQ(ConvertRunScope('N', "10", "", 8, s, run, &m), 1);
    EXPECT_EQ(s.lowNumber, 10);
    EXPECT_TRUE(s.highOpen);
    // The upper limit sorts below the lower one, so the range is refused and the message names the
    // upper value.
    ASSERT_EQ(ConvertRunScope('C', "smith", "JONES", 11, s, run, &m), 0);
    EXPECT_EQ(m.items.back().text, "Invalid scope value: JONES");
    EXPECT_EQ(run.statusLetter, 'J');
    run.statusLetter = 0;
    // Type 0 limits record numbers, which start at 1: a 0 is refused, while an empty lower limit
    // becomes 1.
    EXPECT_EQ(ConvertRunScope(0, "0", "", 0, s, run, &m), 0);
    EXPECT_EQ(m.items.back().text, "Invalid scope value: 0");
    ASSERT_EQ(ConvertRunScope(0, "", "20", 0, s, run, &m), 1);
    EXPECT_EQ(s.lowRecno, 1u);
    EXPECT_EQ(s.highRecno, 20u);
    EXPECT_EQ(ConvertRunScope(0, "x", "", 0, s, run, &m), 0);
}
