// The general routines and the settings store class.
#include "tests/support/tempdir.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/gui/settings_store.h"
#include "zephor/shell/filter_expr.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/ini_file_spec.h"
#include "zephor/shell/routines.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace zephor::shell;

namespace {

TEST(Routines, NumbersInWords) {
    const struct {
        double n;
        const char* words;
    } cases[] = {
        {0, ""},
        {5, "Five "},
        {45, "Forty-Five "},
        {110, "One Hundred and Ten "},
        {1000, "One Thousand"},
        {1005, "One Thousand, and Five "},
        {1234, "One Thousand, Two Hundred and Thirty-Four "},
        {100000, "One Hundred Thousand"},
        {1234567, "One Million, Two Hundred and Thirty-Four Thousand, Five Hundred and Sixty-Seven "},
        {2000001, "Two Million, and One "},
        {19.99, "Nineteen "},
        {2147483647, "Two Billion, One Hundred and Forty-Seven Million, Four Hundred and Eighty-Three Thousand, Six "
                     "Hundred and Forty-Seven "},
    };
    for (const auto& c : cases) EXPECT_EQ(CWHOLE(c.n), c.words) << c.n;
    EXPECT_EQ(CWHOLE(0, 10), std::string(10, ' '));
    EXPECT_EQ(CWHOLE(45, 5), "Forty");
    EXPECT_EQ(CDECIMAL(12.05, 2), " 5");
    EXPECT_EQ(CDECIMAL(3.75, 2), "75");
    EXPECT_EQ(CTHREEDIGIT("7", true), "and Seven ");
    EXPECT_EQ(CTENS('0'), "");
    EXPECT_EQ(CONESORTEENS("00"), "");
}

TEST(Routines, NumericFilterChecksShowTheBoxOnce) {
    testsupport::ScriptedPrompts script;
    zephor::gui::ScopedPrompts installed(script);
    script.answer(zephor::gui::BOXREPLY_OK).answer(zephor::gui::BOXREPLY_OK);
    EXPECT_TRUE(NUMPFLT(" >=15 "));
    EXPECT_TRUE(NUMPFLT("<9"));
    EXPECT_TRUE(NUMPFLT("123"));
    EXPECT_TRUE(NUMPFLT(""));
    EXPECT_FALSE(NUMPFLT("=5"));
    EXPECT_FALSE(NUMPFLT("5>"));
    EXPECT_TRUE(NUMPFLTDEC(">=1.5"));
    ASSERT_EQ(script.boxes().size(), 2u);
    EXPECT_EQ(script.boxes()[0].text, QString::fromUtf8("Möjliga värden är ><=1234567890"));
    EXPECT_EQ(script.boxes()[0].owner, nullptr);
}

TEST(Routines, TokensTagsAndNames) {
    EXPECT_EQ(TOKENCOUNT(",a,,b,", ","), 2);
    EXPECT_EQ(GETTOKEN(",a,,b,", 2, ","), "b");
    EXPECT_EQ(GETTOKEN(",a,,b,", 3, ","), "");
    EXPECT_EQ(GETTOKEN(",a,,b,", 0, ","), "a");
    EXPECT_EQ(TOKENCOUNT("abc", ""), 1);
    EXPECT_EQ(FINDGRID("TAG", "xTAG:=12345!rest"), 5);
    EXPECT_EQ(FINDGRID("TAG", "xTAG:=12345"), 5) << "no ! runs to the end";
    EXPECT_EQ(FNDSLASH("TAG", "TAG:=ab/cd"), 2);
    EXPECT_EQ(FULLNAME("  Ada ", " Lovelace "), "Ada Lovelace");
}

TEST(Routines, BoxesAndScrambler) {
    const BoundingBox a{0, 0, 10, 10}, b{5, 5, 10, 10}, touching{10, 0, 5, 10};
    EXPECT_TRUE(a.OVERLAP(b));
    EXPECT_EQ(a.INTERSECT(b), (BoundingBox{5, 5, 5, 5}));
    EXPECT_FALSE(a.OVERLAP(touching));
    EXPECT_EQ(a.INTERSECT(touching), BoundingBox{});
    const std::string secret = INCODE("Zephor 1.0005", "key");
    EXPECT_EQ(secret.size(), 13u);
    EXPECT_NE(secret, "Zephor 1.0005");
    EXPECT_EQ(OUTCODE(secret, "kilo"), "Zephor 1.0005") << "the first character of the key counts";

    QWidget ref, win;
    ref.resize(401, 300);
    win.resize(100, 50);
    EXPECT_EQ(CENTERWINORIGIN(win, ref), QPoint(150, 125));
}

TEST(Routines, AnApostropheCannotLeaveTheLiteral) {
    EXPECT_EQ(SIGNCHAR("EV1015", "D' .or. 'x"), "EV1015='D .or. x'");
}

TEST(IniFileSpec, SectionsBelowTheBaseKey) {
    testsupport::TempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    INIFILESPEC spec("Zephor");
    EXPECT_EQ(spec.GETSUBKEY(""), "Zephor");
    EXPECT_EQ(spec.GETSUBKEY("Setup"), "Zephor\\Setup");
    EXPECT_EQ(WININIFILESPEC().GETSUBKEY(""), "");
    spec.WRITESTRING("Runtime", "OpenDialog", "yes  ");
    EXPECT_EQ(spec.GETSTRING("Runtime", "OpenDialog"), "yes");
    EXPECT_EQ(spec.GETSTRINGUPPER("Runtime", "OpenDialog"), "YES");
    spec.WRITEINT("Setup", "Maximized", 1);
    EXPECT_EQ(spec.GETINT("Setup", "Maximized"), 1u);
    spec.DELETEENTRY("Runtime", "OpenDialog");
    EXPECT_EQ(spec.GETSTRING("Runtime", "OpenDialog"), "");
    EXPECT_EQ(spec.GETSECTION("Runtime").size(), 1u) << "the entry stays, empty";
    spec.DELETESECTION("Runtime");
    EXPECT_TRUE(spec.GETSECTION("Runtime").empty());
}

TEST(IniFileSpec, InitRegistryWritesTheDefaultsWhenADirectoryIsMissing) {
    testsupport::TempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    zephor::gui::setRegString("Zephor\\Directories", "EXEDirectory", "/opt/zephor/");
    INITREGISTRY();
    EXPECT_TRUE(globals().GDBFDIR.empty()) << "defaults are seen only by a later call";
    EXPECT_EQ(globals().GSTARTDIR, "/opt/zephor/");
    EXPECT_EQ(zephor::gui::queryRegArray("Zephor\\Directories").size(), 5u);
    EXPECT_EQ(zephor::gui::queryRegString("Zephor\\Directories", "EXEDirectory"), "/Zephor/");
    EXPECT_EQ(zephor::gui::queryRegString("Zephor\\Runtime", "CreateIndexes"), "Yes");
    INITREGISTRY();
    EXPECT_EQ(globals().GDBFDIR, "/Zephor/DBF/");
}

}  // namespace
