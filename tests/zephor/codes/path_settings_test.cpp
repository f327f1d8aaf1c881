// "PATH.DBF": the database and exchange directories read at start-up and set by two commands.
#include <gtest/gtest.h>

#include "fixture.h"
#include "zephor/codes/path_settings.h"

namespace zc = zephor::codes;
using codestest::writeTable;
using V = zephor::rt::Value;

class PathTable : public codestest::SearchPathTest {
protected:
    std::string start() const { return dir_.path().string() + "/"; }
};

TEST_F(PathTable, FreshInstallationGetsTheDefaultDatabaseDirectoryOnce) {
    writeTable(dir_.path(), "WHATPATH", {{V(""), V("")}});
    zc::PathStatus st;
    auto s = zc::ReadPathSettings(start(), &st);
    EXPECT_EQ(st, zc::PathStatus::WroteDefault);
    EXPECT_EQ(s.dbfPath, start() + "DBF/");
    EXPECT_EQ(s.ioPath, "");
    // The first read stored the default in the table, so the second finds a directory there and
    // reports Ok.
    s = zc::ReadPathSettings(start(), &st);
    EXPECT_EQ(st, zc::PathStatus::Ok);
    EXPECT_EQ(s.dbfPath, start() + "DBF/");
    EXPECT_EQ(s.ioPath, "");
}

TEST_F(PathTable, BlankDatabaseDirectoryBesideAnExchangeDirectory) {
    // A field of blanks counts as empty, so the default is written. IOPATH keeps its value in the
    // table, and the second read returns it.
    writeTable(dir_.path(), "WHATPATH", {{V("   "), V("/data/kelo/")}});
    auto s = zc::ReadPathSettings(start());
    EXPECT_EQ(s.dbfPath, start() + "DBF/");
    EXPECT_EQ(s.ioPath, "");  // not read on the path that writes the default
    s = zc::ReadPathSettings(start());
    EXPECT_EQ(s.ioPath, "/data/kelo/");
}

TEST_F(PathTable, LeadingBlanksAreKept) {
    writeTable(dir_.path(), "WHATPATH", {{V("  /srv/db/"), V("")}});
    EXPECT_EQ(zc::ReadPathSettings(start()).dbfPath, "  /srv/db/");
}

TEST_F(PathTable, CommandsAppendASeparatorAndCancelWritesNothing) {
    writeTable(dir_.path(), "WHATPATH", {{V("/old/"), V("")}});
    std::string written;
    // Trailing blanks are cut before the separator is added: "/new/db  " becomes "/new/db/".
    EXPECT_EQ(zc::WriteDbfPath(start(), "/new/db  ", &written), zc::PathStatus::Ok);
    EXPECT_EQ(written, "/new/db/");
    EXPECT_EQ(zc::WriteIoPath(start(), "/exchange/"), zc::PathStatus::Ok);
    auto s = zc::PeekPathSettings(start());
    EXPECT_EQ(s.dbfPath, "/new/db/");
    EXPECT_EQ(s.ioPath, "/exchange//");  // appended whatever the folder ends with
    // An empty directory means the command was cancelled. The status is still Ok, so the caller
    // cannot tell from it whether something was written.
    EXPECT_EQ(zc::WriteDbfPath(start(), ""), zc::PathStatus::Ok);
    EXPECT_EQ(zc::PeekPathSettings(start()).dbfPath, "/new/db/");
}

// A directory longer than the field would be stored cut, naming another directory.
TEST_F(PathTable, TooLongDirectoriesAreNotStoredCut) {
    writeTable(dir_.path(), "WHATPATH", {{V("/old/"), V("")}});
    // The slash and 253 letters make 254 characters, and the added separator makes 255, one too
    // many. With 252 letters the result is 254 long and just fits.
    const std::string longDir = "/" + std::string(253, 'x');
    EXPECT_EQ(zc::WriteDbfPath(start(), longDir), zc::PathStatus::TooLong);
    EXPECT_EQ(zc::PeekPathSettings(start()).dbfPath, "/old/");
    EXPECT_EQ(zc::WriteDbfPath(start(), "/" + std::string(252, 'x')), zc::PathStatus::Ok);
    EXPECT_EQ(zc::PeekPathSettings(start()).dbfPath.size(), 254u);
}

// The order matters: the calls without a table must come before writeTable makes one.
TEST_F(PathTable, MissingTableOrRowGivesDefaultsWithoutWriting) {
    zc::PathStatus st;
    auto s = zc::ReadPathSettings(start(), &st);
    EXPECT_EQ(st, zc::PathStatus::NoTable);
    EXPECT_EQ(s.dbfPath, start() + "DBF/");
    EXPECT_EQ(zc::WriteIoPath(start(), "/x"), zc::PathStatus::NoTable);
    // The star marks the row deleted, so the table exists but shows no row. The default is
    // returned without being stored, and the status is NoRow and not WroteDefault.
    writeTable(dir_.path(), "WHATPATH", {{V("*/deleted/"), V("")}});
    s = zc::ReadPathSettings(start(), &st);
    EXPECT_EQ(st, zc::PathStatus::NoRow);
    EXPECT_EQ(s.dbfPath, start() + "DBF/");
}
