// Text services shared by the whole runtime: the table of the four current compare routines,
// the plain routines it starts with, the wildcard match of "=", trims and padding.
//
// The runtime has one thread and one engine, so the collation settings and the compare table
// are process-wide; the sort-order file loader rewrites them once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvvalues {

inline constexpr unsigned char DEFAULT_HARD_SPACE = 183;

struct QvCollationSettings {
  bool comparisonsIdentical = false;             // COMPARISONS: APPROXIMATE (false) or IDENTICAL
  bool compareCaseCombined = true;               // COMPARECASE
  bool sortCaseCombined = true;                  // SORTCASE
  bool indexCaseCombined = false;                // INDEXCASE
  unsigned char hardSpace = DEFAULT_HARD_SPACE;  // SPACEDOT: the space substitute
  bool collationInForce = false;                 // the sort-order file installed collated routines
};

QvCollationSettings& Collation();

struct QvCompareTable {
  int (*CompareText)(const char* text1, const char* text2, int tieBreak, int ignoreCase);
  int (*CompareChar)(const char** cursor1, const char** cursor2);
  int (*CompareSortText)(const char* text1, const char* text2);
  int (*CompareKeyN)(const char* text1, const char* text2, int n, int ignored, int ignoreCase);
};

// The current routines; consulted on every call, never cached.
QvCompareTable& CompareTable();

// Two names equal but for letter case, by the ANSI (code page 1252) tables: the one rule the
// runtime compares names by (fields, tables, settings, files, functions).
bool EqualNoCase(std::string_view a, std::string_view b);
// Whether `text` begins or ends with `part` by the same rule.
inline bool StartsWithNoCase(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && EqualNoCase(text.substr(0, part.size()), part);
}
inline bool EndsWithNoCase(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && EqualNoCase(text.substr(text.size() - part.size()), part);
}
// The text without the characters of `drop` at its end.
std::string TrimRight(std::string s, std::string_view drop = " ");
std::string_view TrimRightView(std::string_view text, std::string_view drop = " ");
// A stored text as it was written: space substitutes back to blanks, trailing blanks dropped.
std::string RestoreBlanks(std::string s);
// The text with its letters upper-cased by the C library's rule (std::toupper), as names of
// tables, files and settings are stored.
std::string UpperCase(std::string s);
// What pads a stored value: blanks and zeros; and in a stored name also 0xFF; the blanks, tabs and
// line ends at the end of a line of a text file.
inline constexpr std::string_view kBlanksAndNuls{" \0", 2};
inline constexpr std::string_view kStoredPadding{" \0\xFF", 3};
inline constexpr std::string_view kLineSpace{" \t\r\n", 4};

// OEM (code page 850) texts become ANSI (code page 1252) byte for byte: a character 1252 has is
// written as it, one it has a near form of as that form, any other as '?'. Plain ASCII stays.
// The one rule for every OEM text the runtime reads (tables, reports, libraries, functions).
unsigned char OemToAnsiChar(unsigned char c);
// The 256-entry table itself, for loops that convert as they copy.
const unsigned char* OemToAnsiTable();
void OemToAnsi(char* text, std::size_t n);
std::string OemToAnsi(std::string_view text);

// Lower case by the ANSI (code page 1252) character tables.
unsigned char LowerAnsi(unsigned char c);
// The 256-entry lower-case table itself, for loops that fold many characters.
const unsigned char* LowerAnsiTable();
unsigned char UpperAnsi(unsigned char c);
// The text upper-cased by the ANSI tables, as lookups store the names of tables, fields and tags.
std::string UpperAnsiText(std::string s);

int CompareTextPlain(const char* text1, const char* text2, int tieBreak, int ignoreCase);
int CompareCharPlain(const char** cursor1, const char** cursor2);
int CompareTextNoCase(const char* text1, const char* text2);
int CompareKeyBytes(const char* text1, const char* text2, int n, int ignored, int ignoreCase);

int CompareNoCase(const char* text1, const char* text2);
int CompareStringsN(char* text1, char* text2, int n, int tieBreak, int ignoreCase);

// The special characters of a pattern beyond '*' and '?': the document's own any-sequence,
// any-character and escape characters (0 = none).
struct QvPatternChars {
  char anySequence = 0;
  char anyCharacter = 0;
  char escape = 0;
};
QvPatternChars& PatternChars();

// Wildcard match of the "=" operator, INLIST and query comparisons. Runs in time proportional to
// pattern length times text length whatever the pattern holds.
int MatchPattern(const char* pattern, const char* text);

// The search of a memo's text by a rule value: a leading "*" searches anywhere, a trailing "*"
// lets the memo go on after the match, "?" takes one character; "*" inside is an ordinary
// character. An empty pattern matches only an empty memo.
bool MatchMemoText(std::string_view pattern, std::string_view memo);

// Space substitute handling.
void HardSpacesToBlanks(char* text);
void HardSpacesToBlanks(std::string& text);
bool IsBlankChar(unsigned char c);

using QvItemCompare = int (*)(const void* item1, const void* item2, void* context);

inline int IndexPageBudget(std::size_t) { return 20; }

}  // namespace qvvalues
