// Collation settings, the sort-order file and the collated comparisons.
#include <gtest/gtest.h>

#include "qvwrun/data/tables/qv_collation.h"
#include "qvwrun/data/values/text.h"
#include "tests/support/tempdir.h"

using namespace qvdata;
using namespace qvvalues;

namespace {

// What one load leaves behind: the collation itself, the messages in the order they were reported,
// and the value LoadSortOrderFile returned.
struct Loaded {
    QvCollation c;
    std::vector<std::string> messages;
    bool found = false;
};

// Writes text to a fresh directory as dav.srt and loads it from there. The callback refers to the
// local l, so it must not be called once Load has returned.
Loaded Load(const std::string& text) {
    testsupport::TempDir dir;
    dir.write("dav.srt", text);
    Loaded l;
    l.found = l.c.LoadSortOrderFile((dir / "dav.srt").string(), [&](const std::string& m) { l.messages.push_back(m); });
    return l;
}

// Reduces a comparison result to -1, 0 or 1, for checks where the direction counts and the size of
// the number does not.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// ANSI characters: e acute, the a-e ligature, o with a stroke.
const std::string kFile = "COMPARISONS=APPROXIMATE\r\nSRTCHARS=ANSI\r\ne=\xE9\r\nae=\xE6\r\no<\xF8\r\n";

}  // namespace

TEST(Collation, DefaultsWithoutAFile) {
    QvCollation c;
    // A missing file makes the load return false and leaves the settings at the defaults checked
    // below. The message callback is empty here, so this case has nowhere to report to.
    EXPECT_FALSE(c.LoadSortOrderFile("/nonexistent/dav.srt", {}));
    EXPECT_EQ(c.COMPARECASE, QvCollation::COMBINED);
    EXPECT_EQ(c.SORTCASE, QvCollation::COMBINED);
    EXPECT_EQ(c.INDEXCASE, QvCollation::DISTINCT);
    EXPECT_EQ(c.DBCHARS, QvCollation::OEM);
    EXPECT_EQ(c.SPACEDOT, 183);
    EXPECT_FALSE(c.m_bSortOrderFile);
    EXPECT_EQ(c.CompareText("abc", "ABC", 0, 1), 0);
    EXPECT_LT(c.CompareKeyN("ABC", "abc", 3, 1, 0), 0);  // index keys keep case: bytes
    // The size of the result is the one-based place of the first difference: c against D differ at
    // the third character, giving -3, and b against A at the first, giving 1.
    EXPECT_EQ(QvCollation::CompareNoCase("abc", "ABD"), -3);
    EXPECT_EQ(QvCollation::CompareNoCase("b", "A"), 1);
    // The count of 3 ends the comparison before X and Y are reached.
    EXPECT_EQ(c.CompareStringsN("ABCX", "ABCY", 3, 0, 0), 0);
}

TEST(Collation, SettingsAndTheirMessages) {
    // A settings text and the exact messages it must raise; an empty list means the text is
    // accepted silently.
    struct Case {
        const char* text;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"C A S E=DISTINCT\n", {}},
        {"CASE=DISTINCT\nSORTCASE=COMBINED\n", {"Multiple SORTCASE settings in DAV.SRT"}},
        {"SPACEDOT=32\r\n", {"Invalid setting for SPACEDOT (32) in DAV.SRT"}},
        {"SPACEDOT=250\r\n", {}},
        {"a=b\r\n", {"Invalid 'equivalence' on line 1 of DAV.SRT"}},
        {"\r\n1=\xE9\r\n", {"Invalid 'equivalence' on line 2 of DAV.SRT"}},
        {"1<\xE9\r\n", {}},
        {"ab<\xE9\r\n", {"Invalid 'inequality' on line 1 of DAV.SRT"}},
        {"a1=\xE6\r\n", {"Invalid 'expansion' on line 1 of DAV.SRT"}},
        {"FOO=BAR\r\n", {"Invalid setting (FOO) on line 1 of DAV.SRT"}},
        {"INDEXCASE=COMBINED ; case of keys\r\nINDEXCASE=DISTINCT\r\n", {"Multiple INDEXCASE settings in DAV.SRT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Loaded l = Load(c.text);
        // Whole lists are compared, so an extra message, a lacking one or a changed order fails
        // too.
        EXPECT_EQ(l.messages, c.messages);
    }
    Loaded l = Load("C A S E=DISTINCT\r\nSPACEDOT=250\r\nINDEXCOMP=windows\r\nDBCHARS=ANSI\r\n");
    EXPECT_EQ(l.c.COMPARECASE, QvCollation::DISTINCT);
    EXPECT_EQ(l.c.SORTCASE, QvCollation::DISTINCT);
    EXPECT_EQ(l.c.SPACEDOT, 250);
    EXPECT_EQ(l.c.DBCHARS, QvCollation::ANSI);
    EXPECT_FALSE(l.c.m_bSortOrderFile);  // settings only: no collated routine
    // The defaults test has ABC before abc, because bytes put 'A' (65) ahead of 'a' (97);
    // INDEXCOMP=windows turns that order round.
    EXPECT_EQ(l.c.CompareKeyN("abc", "ABC", 3, 1, 0), -1);  // lower case first, as the Windows order
    // The last statement without a line end is not applied; nor anything after Ctrl-Z.
    EXPECT_EQ(Load("CASE=DISTINCT").c.COMPARECASE, QvCollation::COMBINED);
    // The literal is split because C and A are hex digits: written in one piece, the escape would
    // run on into CASE.
    EXPECT_EQ(Load("\x1A" "CASE=DISTINCT\r\n").c.COMPARECASE, QvCollation::COMBINED);
}

TEST(Collation, TooManyEntries) {
    std::string text;
    // The bytes run from 128 to 255, and i = 128 wraps round to 128 again. That makes 129 lines,
    // one more than the list takes.
    for (int i = 0; i < 129; ++i) text += std::string("a=") + static_cast<char>(128 + i % 128) + "\r\n";
    Loaded l = Load(text);
    ASSERT_EQ(l.messages.size(), 1u);
    EXPECT_EQ(l.messages[0], "Too many 'equivalences' in DAV.SRT");
    EXPECT_EQ(l.c.m_equivalences.size(), 129u);  // entry 0 and 128 entries
}

TEST(Collation, CollatedComparisons) {
    Loaded l = Load(kFile);
    // The comparisons below mean nothing unless each line of kFile was accepted, so a message ends
    // the test here.
    ASSERT_TRUE(l.messages.empty());
    const QvCollation& c = l.c;
    ASSERT_TRUE(c.m_bSortOrderFile);
    EXPECT_EQ(c.CompareText("caf\xE9", "cafe", 0, 1), 0);
    // With 1 as the third argument the accent breaks the tie that 0 leaves.
    EXPECT_GT(c.CompareText("caf\xE9", "cafe", 1, 1), 0);
    EXPECT_EQ(c.CompareText("\xE6r", "aer", 0, 1), 0);
    EXPECT_GT(c.CompareText("\xE6r", "aer", 1, 1), 0);
    // The ligature sorts as the two letters ae, so it falls between ad and af.
    EXPECT_LT(c.CompareText("\xE6", "af", 1, 1), 0);
    EXPECT_GT(c.CompareText("\xE6", "ad", 1, 1), 0);
    EXPECT_GT(c.CompareText("\xF8", "o", 1, 1), 0);
    // The '<' entry makes a letter of its own that follows o: it comes after oz, whatever stands
    // behind the o, and still before p.
    EXPECT_GT(c.CompareText("\xF8", "oz", 1, 1), 0);
    EXPECT_LT(c.CompareText("\xF8", "p", 1, 1), 0);
    // With 0 as the last argument the case of the first letter decides before c and D are reached,
    // so abc follows ABD. With 1 the letters decide first.
    EXPECT_EQ(Sign(c.CompareText("abc", "ABD", 1, 0)), Sign('a' - 'A'));
    EXPECT_LT(c.CompareText("abc", "abd", 1, 1), 0);
    // Installed, its routines compare sort texts and characters for the runtime.
    const qvvalues::QvCompareTable plain = qvvalues::CompareTable();
    // This overwrites the table that CompareTable() refers to, so plain has to be a copy taken
    // beforehand, not a reference.
    c.InstallCompareTable();
    const qvvalues::QvCompareTable& t = qvvalues::CompareTable();
    EXPECT_EQ(t.CompareSortText("Caf\xE9", "cafe"), 1);
    const char* x = "\xE9";
    const char* y = "e";
    EXPECT_EQ(t.CompareChar(&x, &y), 0);
    const char* lig = "\xE6";
    const char* two = "ae";
    EXPECT_EQ(t.CompareChar(&lig, &two), 0);
    EXPECT_EQ(*two, 'e');  // the cursor moved past the first letter the ligature consumed
    // The table and the settings are shared by the whole process; left in place, they would change
    // the results of tests that run later.
    qvvalues::CompareTable() = plain;
    qvvalues::Collation() = qvvalues::QvCollationSettings{};
}

TEST(Collation, OemSortOrderFileIsConverted) {
    // In code page 850, 0x82 is e acute.
    Loaded l = Load("e=\x82\r\n");
    ASSERT_TRUE(l.messages.empty());
    ASSERT_EQ(l.c.m_equivalences.size(), 2u);
    // The stored character is the ANSI one, 0xE9, not the byte 0x82 that stood in the file.
    EXPECT_EQ(l.c.m_equivalences[1].ch, 0xE9);
    EXPECT_EQ(l.c.CompareText("\xE9", "e", 0, 1), 0);
}

TEST(Collation, IndexKeysThroughTheCollation) {
    Loaded l = Load(kFile + "INDEXSRT=USESRT\r\n");
    // Four characters are compared, so the differing X and Y stay out of it and the accent is
    // ignored as in CompareText.
    EXPECT_EQ(l.c.CompareKeyN("caf\xE9X", "cafeY", 4, 0, 1), 0);
    Loaded bytes = Load(kFile);
    // Without INDEXSRT=USESRT the same sort-order file leaves index keys to their bytes, where
    // 0xE9 and 'e' differ.
    EXPECT_NE(bytes.c.CompareKeyN("caf\xE9X", "cafeY", 4, 0, 1), 0);
}

// Installed, the collation becomes the runtime's: its settings and compare routines.
TEST(Collation, InstallsTheRuntimesCompareTable) {
    // The added lines move both settings off their defaults, so the checks below can tell an
    // installed value from an untouched one.
    Loaded l = Load(kFile + "CASE=DISTINCT\r\nSPACEDOT=250\r\n");
    const qvvalues::QvCompareTable plain = qvvalues::CompareTable();
    l.c.InstallCompareTable();
    EXPECT_TRUE(qvvalues::Collation().collationInForce);
    EXPECT_FALSE(qvvalues::Collation().compareCaseCombined);
    EXPECT_EQ(qvvalues::Collation().hardSpace, 250);
    EXPECT_EQ(qvvalues::CompareTable().CompareText("caf\xE9", "cafe", 0, 1), 0);
    const char* lig = "\xE6";
    const char* two = "ae";
    EXPECT_EQ(qvvalues::CompareTable().CompareChar(&lig, &two), 0);
    // Puts back the shared table and settings for the tests that follow.
    qvvalues::CompareTable() = plain;
    qvvalues::Collation() = qvvalues::QvCollationSettings{};
}
