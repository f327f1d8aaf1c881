/*
 * Exercises the runtime's text, date, code page, file search and value functions by calling them
 * directly and comparing the results with literals. Number and date formatting and the file search
 * depend on process-wide settings, so tests that change those hold a SettingsGuard as their first
 * local. The deleted and exclusive flags are outside the guard, and their test puts them back by
 * hand. Where the expected values contain umlauts, they also fix that lengths and positions are
 * counted in characters and not in UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/runtime.h"

using namespace zephor::rt;

namespace {

// Restores the process-wide settings a test changes.
struct SettingsGuard {
    // Read when the guard is constructed, so the guard has to be declared before the test changes
    // the directory.
    std::filesystem::path cwd = std::filesystem::current_path();
    ~SettingsGuard() {
        // The date and number settings as the runtime starts with them.
        SetEpoch(1900);
        SetDateCountry(1);
        SetDecimal(2);
        SetDecimalSep('.');
        SetPath("");
        std::filesystem::current_path(cwd);
    }
};

}  // namespace

TEST(RuntimeStrings, TrimPadSubStr) {
    EXPECT_EQ(Trim("  ab  "), "  ab");
    EXPECT_EQ(LTrim("  ab  "), "ab  ");
    EXPECT_EQ(AllTrim("  ab  "), "ab");
    EXPECT_EQ(PadR("ab", 5), "ab   ");
    EXPECT_EQ(PadR("abcdef", 3), "abc");
    EXPECT_EQ(PadR("äöü", 4), "äöü ");  // widths count characters
    EXPECT_EQ(SubStr("US/1234", 1, 2), "US");
    // Positions start at 1, so 4 is the character after the slash; without a length the rest of
    // the text is taken.
    EXPECT_EQ(SubStr("US/1234", 4), "1234");
    // A negative start counts from the end.
    EXPECT_EQ(SubStr("US/1234", -2), "34");
    EXPECT_EQ(SubStr("US/1234", 9), "");
    // By bytes this range would cut into the two-byte ö.
    EXPECT_EQ(SubStr("Größe", 3, 2), "öß");
    EXPECT_EQ(Len("Größe"), 5);
}

TEST(RuntimeStrings, StrCases) {
    SettingsGuard g;
    SetDecimalSep('.');
    // Used by the call of Str without width and decimals below; the cases in the table give their
    // own.
    SetDecimal(3);
    // A number that does not fit becomes asterisks: 12.5 with two decimals needs the five
    // characters of 12.50 and has four. Halves round away from zero, so -0.5 gives -1, and 2.675
    // gives 2.68 although its binary value lies slightly below the half. Width and decimals of -1
    // stand for the defaults, here ten places for a whole number.
    struct Case {
        double v;
        int w, d;
        const char* out;
    } cases[] = {
        {5, 2, 0, " 5"},          {-1, 2, 0, "-1"},       {12.5, 4, 2, "****"},  {2.5, 4, 1, " 2.5"},
        {12.34, 5, 2, "12.34"},   {0, 4, 2, "0.00"},      {2.675, 4, 2, "2.68"}, {-0.5, 3, 0, " -1"},
        {123, 2, 0, "**"},        {99, 2, 0, "99"},       {7, -1, -1, "         7"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(c.v, c.w, c.d), c.out) << c.v << " " << c.w << "," << c.d;
    // The ten places for the whole part stay, and the point and three decimals are added to them.
    EXPECT_EQ(Str(1.5), "         1.500");  // non-integral: the decimals setting
    SetDecimalSep(',');
    EXPECT_EQ(Str(1.25, 5, 2), " 1,25");
    // FormatFixed takes its separator as an argument, so the comma set above does not reach it. It
    // reports a number that is too wide by returning false.
    std::string out;
    EXPECT_TRUE(FormatFixed(1.25, 5, 2, '.', out));
    EXPECT_EQ(out, " 1.25");
    EXPECT_FALSE(FormatFixed(100, 2, 0, '.', out));
}

TEST(RuntimeStrings, ValCases) {
    SettingsGuard g;
    SetDecimalSep('.');
    // Reading skips leading blanks and stops at the first character that cannot continue the
    // number; with no number at the start the result is 0.
    struct Case {
        const char* in;
        double v;
    } cases[] = {{"  12", 12}, {"-3.5", -3.5}, {"", 0}, {"abc", 0}, {"12abc", 12}, {"  -1", -1}, {"1.23", 1.23}, {"+7", 7}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.in), c.v) << c.in;
}

TEST(RuntimeDates, DToSAndEmptyDate) {
    Date d = Date::FromYmd(1999, 12, 31);
    EXPECT_EQ(DToS(d), "19991231");
    EXPECT_EQ(SToD("19991231"), d);
    // An empty date keeps the width of a stored date, eight blanks, and reads back as empty.
    EXPECT_EQ(DToS(Date{}), "        ");
    EXPECT_TRUE(SToD("        ").IsEmpty());
    // A day that does not exist gives the empty date; it does not roll over into March.
    EXPECT_TRUE(SToD("19990230").IsEmpty());
    EXPECT_TRUE(Date::FromYmd(2001, 2, 29).IsEmpty());
    EXPECT_FALSE(Date::FromYmd(2000, 2, 29).IsEmpty());
    EXPECT_EQ(d.AddDays(1), Date::FromYmd(2000, 1, 1));
    EXPECT_LT(Date::FromYmd(1990, 1, 1), d);
}

TEST(RuntimeDates, CountryAndEpoch) {
    SettingsGuard g;
    // Two-digit years fall in the hundred years from 1990 on: 90 to 99 are 1990 to 1999, and 00 to
    // 89 are 2000 to 2089.
    SetEpoch(1990);
    // Country 1 puts the month first and country 3 the day, so 02/01/05 under 3 is the second of
    // January.
    struct Case {
        int country;
        const char* text;
        int y, m, d;
        const char* shown;
    } cases[] = {
        {2, "99.12.31", 1999, 12, 31, "99.12.31"}, {2, "05.01.02", 2005, 1, 2, "05.01.02"},
        {2, "90.06.15", 1990, 6, 15, "90.06.15"},  {2, "89.06.15", 2089, 6, 15, "89.06.15"},
        {1, "12/31/99", 1999, 12, 31, "12/31/99"}, {5, "31.12.99", 1999, 12, 31, "31.12.99"},
        {3, "02/01/05", 2005, 1, 2, "02/01/05"},
    };
    for (const auto& c : cases) {
        SetDateCountry(c.country);
        Date d = CToD(c.text);
        EXPECT_EQ(d, Date::FromYmd(c.y, c.m, c.d)) << c.country << " " << c.text;
        EXPECT_EQ(DToC(d), c.shown);
    }
    SetDateCountry(2);
    EXPECT_TRUE(CToD("99.02.30").IsEmpty());
    EXPECT_TRUE(CToD("  .  .  ").IsEmpty());
    EXPECT_EQ(DToC(Date{}), "  .  .  ");
    EXPECT_EQ(CToD("2089.06.15"), Date::FromYmd(2089, 6, 15)) << "a four-digit year stands as typed";
}

TEST(RuntimeCodepage, Cp850RoundTrip) {
    std::string utf8 = "Zürich Ærø ½ ß ÉÈ";
    std::string oem = Utf8ToOem(utf8);
    // The code page uses one byte for each character.
    EXPECT_EQ(oem.size(), static_cast<size_t>(Utf8Length(utf8)));
    EXPECT_EQ(static_cast<unsigned char>(oem[1]), 0x81);  // ü in code page 850
    EXPECT_EQ(OemToUtf8(oem), utf8);
    EXPECT_EQ(Utf8ToOem("€"), "?");  // no euro sign in 850
}

TEST(RuntimeFiles, SearchPathFindsBareNamesWithoutCase) {
    SettingsGuard g;
    testsupport::TempDir dbDir, startDir;
    testsupport::TempDir elsewhere;
    // The same names lie in several directories in different case, so the name that comes back
    // shows which directory was searched first.
    dbDir.write("Event.dbf", "x");
    dbDir.write("Memo.dbf", "x");
    startDir.write("ICAOCODE.DBF", "y");
    startDir.write("event.dbf", "z");
    elsewhere.write("MEMO.DBF", "w");
    std::filesystem::create_directories(startDir.path() / "Sub");
    startDir.write("Sub/Memo.NTX", "m");
    std::filesystem::current_path(elsewhere.path());
    SetPath(dbDir.path().string() + "/;" + startDir.path().string() + "/");

    auto ev = FindFile("EVENT.DBF");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->parent_path(), dbDir.path());  // the database directory before the start directory
    auto memo0 = FindFile("memo.dbf");
    ASSERT_TRUE(memo0);
    EXPECT_EQ(memo0->filename(), "MEMO.DBF");  // the current directory before the search path
    std::filesystem::current_path(startDir.path());
    // The start directory is now the current one, so its file comes before the one in the database
    // directory.
    ev = FindFile("EVENT.DBF");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->filename(), "event.dbf");
    // The second argument is the extension for a name given without one.
    auto icao = FindFile("icaocode", ".dbf");
    ASSERT_TRUE(icao);
    EXPECT_EQ(icao->filename(), "ICAOCODE.DBF");
    auto memo = FindFile("sub\\memo.ntx");  // stored path with "\"
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->filename(), "Memo.NTX");
    EXPECT_FALSE(FindFile("nothere.dbf"));
    // The drive letter goes and backslashes become slashes.
    EXPECT_EQ(NormalizePath("C:\\ZEPHOR\\DBF\\"), "/ZEPHOR/DBF/");

    // Changing the directory ignores case too, and the directory reported has its real spelling
    // and a closing slash.
    EXPECT_TRUE(DirChange("SUB"));
    EXPECT_EQ(CurDirFull(), (startDir.path() / "Sub").string() + "/");
    EXPECT_FALSE(DirChange("no/such/dir"));
}

TEST(RuntimeSettings, DeletedAndExclusive) {
    bool d = GetDeleted(), e = GetExclusive();
    SetDeleted(true);
    SetExclusive(false);
    EXPECT_TRUE(GetDeleted());
    // Without an argument the function just reads the setting.
    EXPECT_FALSE(SetExclusive());
    EXPECT_FALSE(SetExclusive(true));  // gives the value before
    EXPECT_TRUE(SetExclusive());
    EXPECT_TRUE(SetDeleted(false));
    EXPECT_FALSE(SetDeleted());
    SetDeleted(d);
    SetExclusive(e);
}

TEST(RuntimeValue, Kinds) {
    Value v;
    EXPECT_TRUE(v.IsNil());
    EXPECT_TRUE(Value("a").IsString());
    EXPECT_EQ(Value(2).AsNumber(), 2.0);
    EXPECT_TRUE(Value(true).AsLogical());
    EXPECT_EQ(Value(Date::FromYmd(2000, 1, 1)).AsDate(), Date::FromYmd(2000, 1, 1));
    // The text of a number value is empty; nothing is converted.
    EXPECT_EQ(Value(3.0).AsString(), "");
}
