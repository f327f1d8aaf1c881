#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "qvwrun/data/values/text.h"

using namespace qvvalues;

namespace {

TEST(MatchPattern, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    int match;
  } cases[] = {{"SM*", "SMITH", 1},  {"SM*", "SM", 1},  {"SM*", "ASM", 0}, {"A?C", "ABC", 1}, {"A?C", "AC", 0},
               {"**", "", 1},        {"*", "ANY", 1},   {"", "", 1},       {"", "A", 0},      {"*B*D", "ABCD", 1},
               {"*B*D", "ABCDE", 0}, {"a*c", "ABC", 1}, {"*?", "", 0},     {"?*", "X", 1}};
  for (const Case& c : cases) EXPECT_EQ(MatchPattern(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(MatchPattern, DocumentCharacters) {
  PatternChars() = {'%', '_', '\\'};
  EXPECT_EQ(MatchPattern("A%", "ABC"), 1);
  EXPECT_EQ(MatchPattern("A_C", "ABC"), 1);
  EXPECT_EQ(MatchPattern("A\\*", "A*"), 1);
  EXPECT_EQ(MatchPattern("A\\*", "AB"), 0);
  PatternChars() = {};
}

TEST(MatchPattern, ManyStarsStayFast) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*A";
  pattern += "*B";
  std::string text(5000, 'A');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MatchPattern(pattern.c_str(), text.c_str()), 0);
  // Exponential backtracking would not finish at all; this is a guard, not a timing target.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TextCompare, NoCaseAndN) {
  EXPECT_EQ(CompareNoCase("abc", "ABD"), -3);
  EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
  EXPECT_EQ(CompareNoCase("b", "A"), 1);
  char a[] = "ABCX", b[] = "ABCY";
  EXPECT_EQ(CompareStringsN(a, b, 3, 0, 0), 0);
  EXPECT_STREQ(a, "ABCX");
  EXPECT_STREQ(b, "ABCY");
  EXPECT_LT(CompareKeyBytes("abc", "abd", 3, 0, 0), 0);
  EXPECT_EQ(CompareKeyBytes("abcX", "abcY", 3, 0, 0), 0);
  EXPECT_EQ(CompareKeyBytes("ABC", "abc", 3, 0, 1), 0);
  EXPECT_NE(CompareKeyBytes("ABC", "abc", 3, 0, 0), 0);
  EXPECT_EQ(LowerAnsi(0xC4), 0xE4);
}

// The one rule names are compared by: letter case aside by the ANSI tables (accented letters
// too), nothing else aside; trims of the sets the runtime pads with.
TEST(Names, EqualButForCaseAndTrimmed) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {{"Export1", "EXPORT1", true}, {"defaults", "Defaults", true}, {"\xE9t\xE9", "\xC9T\xC9", true},
               {"ab", "abc", false},         {"a b", "ab", false},           {"", "", true}};
  for (const Case& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_TRUE(StartsWithNoCase("TableName=X", "table"));
  EXPECT_FALSE(StartsWithNoCase("Tab", "table"));
  EXPECT_TRUE(EndsWithNoCase("REPORT.QRP", ".qrp"));
  EXPECT_FALSE(EndsWithNoCase("qrp", ".qrp"));
  EXPECT_EQ(TrimRight("name   "), "name");
  EXPECT_EQ(TrimRight(std::string("name \0 \0", 8), kBlanksAndNuls), "name");
  EXPECT_EQ(TrimRight(std::string("N\xFF\xFF \0", 5), kStoredPadding), "N");
  EXPECT_EQ(TrimRight("RI_REPORT=R \t\r\n", kLineSpace), "RI_REPORT=R");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(TrimRightView("a b  "), "a b");
  EXPECT_EQ(TrimRightView("  "), "");
  EXPECT_EQ(TrimRightView(""), "");
  // A stored text: the space substitute reads as a blank, and the blanks it leaves at the end go.
  const std::string substitute(1, static_cast<char>(Collation().hardSpace));
  EXPECT_EQ(RestoreBlanks("A" + substitute + "B" + substitute + " "), "A B");
  EXPECT_EQ(UpperCase("sample.dbf"), "SAMPLE.DBF");
}

// The one rule for OEM texts: letters and signs code page 1252 has keep their meaning, ASCII
// stays, and a character 1252 lacks becomes one byte, never two and never itself.
TEST(Names, OemTextsBecomeAnsiByOneRule) {
  const std::pair<unsigned char, unsigned char> known[] = {{'A', 'A'},
                                                           {0x8E, 0xC4} /* A diaeresis */,
                                                           {0x81, 0xFC} /* u diaeresis */,
                                                           {0xE1, 0xDF} /* sharp s */,
                                                           {0x9C, 0xA3} /* pound */,
                                                           {0xF8, 0xB0} /* degree */,
                                                           {0x82, 0xE9} /* e acute */};
  for (auto [oem, ansi] : known) EXPECT_EQ(OemToAnsiChar(oem), ansi) << int(oem);
  EXPECT_EQ(OemToAnsi(std::string_view("\x8E"
                                       "rger 1\x9C")),
            "\xC4"
            "rger 1\xA3");
  // Box drawing and shades have no place in 1252: one plain byte stands for each.
  for (unsigned char c : {0xB0, 0xB3, 0xC4, 0xDB}) EXPECT_LT(OemToAnsiChar(c), 0x80) << int(c);
  char buffer[] =
      "\x81"
      "ber";
  OemToAnsi(buffer, 4);
  EXPECT_EQ(std::string(buffer),
            "\xFC"
            "ber");
}

}  // namespace
