/*
 * Folds, compares, converts and pattern-matches one-byte-per-character text. Case folding rests on
 * two 256-entry tables fixed at compile time, and OEM text goes through a table built on first
 * use. CompareStringsN and the literal step of both matchers go through the replaceable compare
 * table, so swapping its routines changes their results, while direct callers of the plain
 * routines see no difference. The collation settings, pattern characters and compare table are
 * process-wide objects handed out by reference and read again on each call, with no locking.
 */
#include "qvwrun/data/values/text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace qvvalues {
namespace {

// Each table starts as the identity, so a byte without a case partner folds to itself; Pair then
// overwrites one entry in each table.
struct CaseTables {
  unsigned char lower[256];
  unsigned char upper[256];
  constexpr CaseTables() : lower{}, upper{} {
    for (int i = 0; i < 256; ++i) lower[i] = upper[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) Pair(c, c + 32);
    // Code page 1252 letters with a case partner.
    Pair(0x8A, 0x9A);
    Pair(0x8C, 0x9C);
    Pair(0x8E, 0x9E);
    Pair(0x9F, 0xFF);
    // These partners lie 32 apart, as in ASCII: 0xC4 pairs with 0xE4. 0xD7 is left out because it
    // and 0xF7 are the multiplication and division signs, not two cases of a letter.
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) Pair(c, c + 32);
  }
  constexpr void Pair(int up, int low) {
    lower[up] = static_cast<unsigned char>(low);
    upper[low] = static_cast<unsigned char>(up);
  }
};

// Built at compile time: the tables are read on every character compared.
constexpr CaseTables kCaseTables{};

const CaseTables& Tables() { return kCaseTables; }

// The order must follow the fields of QvCompareTable: text, character, sort text, key.
constexpr QvCompareTable kPlainTable{CompareTextPlain, CompareCharPlain, CompareTextNoCase, CompareKeyBytes};

QvCompareTable g_table = kPlainTable;

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

QvCollationSettings& Collation() {
  static QvCollationSettings settings;
  return settings;
}

QvCompareTable& CompareTable() { return g_table; }

QvPatternChars& PatternChars() {
  static QvPatternChars chars;
  return chars;
}

unsigned char LowerAnsi(unsigned char c) { return Tables().lower[c]; }
const unsigned char* LowerAnsiTable() { return Tables().lower; }
unsigned char UpperAnsi(unsigned char c) { return Tables().upper[c]; }

std::string UpperAnsiText(std::string s) {
  for (char& c : s) c = static_cast<char>(UpperAnsi(static_cast<unsigned char>(c)));
  return s;
}

namespace {

using ByteTable = std::array<unsigned char, 256>;

// One byte at a time through the system's converter; a byte with no one-byte form is '?'.
ByteTable BuildByteTable(const char* to, const char* from) {
  // The fallback is filled in first: ASCII maps to itself and the upper half to '?'. If the
  // converter cannot be opened, this table is returned as it stands.
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i < 128 ? i : '?');
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return t;
  for (int i = 128; i < 256; ++i) {
    char in = static_cast<char>(i);
    char out[8] = {};
    char* pin = &in;
    char* pout = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    // Puts the converter back in its initial state, so a failed byte cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A conversion that yields several bytes is refused too, since the table has room for one byte
    // per entry and texts are converted in place without changing length.
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<std::size_t>(-1) && pout - out == 1)
      t[i] = static_cast<unsigned char>(out[0]);
  }
  iconv_close(cd);
  return t;
}

const ByteTable& OemAnsi() {
  static const ByteTable t = BuildByteTable("CP1252//TRANSLIT", "CP850");
  return t;
}

}  // namespace

unsigned char OemToAnsiChar(unsigned char c) { return OemAnsi()[c]; }
const unsigned char* OemToAnsiTable() { return OemAnsi().data(); }

void OemToAnsi(char* text, std::size_t n) {
  const ByteTable& t = OemAnsi();
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(t[static_cast<unsigned char>(text[i])]);
}

std::string OemToAnsi(std::string_view text) {
  std::string out(text);
  OemToAnsi(out.data(), out.size());
  return out;
}

// The sign gives the order and the size gives the 1-based position of the first difference: "abc"
// against "abD" differs at index 2, where 'c' is below 'd', so the result is -3. A text that ends
// first sorts lower, because its terminator is the smallest byte.
int CompareNoCase(const char* text1, const char* text2) {
  const auto& lower = Tables().lower;
  for (int i = 0;; ++i) {
    unsigned char a = lower[static_cast<unsigned char>(text1[i])];
    unsigned char b = lower[static_cast<unsigned char>(text2[i])];
    if (a != b) return a > b ? i + 1 : -(i + 1);
    if (a == 0) return 0;
  }
}

// Only the sign is comparable between the two branches: ignoring case returns a position, the
// exact compare returns -1, 0 or 1.
int CompareTextPlain(const char* text1, const char* text2, int, int ignoreCase) {
  if (ignoreCase) return CompareNoCase(text1, text2);
  return Sign(std::strcmp(text1, text2));
}

// Tells equal (0) from different (1) but gives no order. It leaves both cursors where they are, so
// the caller has to step forward itself.
int CompareCharPlain(const char** cursor1, const char** cursor2) {
  auto a = static_cast<unsigned char>(**cursor1);
  auto b = static_cast<unsigned char>(**cursor2);
  if (Collation().compareCaseCombined) {
    a = LowerAnsi(a);
    b = LowerAnsi(b);
  }
  return a != b ? 1 : 0;
}

int CompareTextNoCase(const char* text1, const char* text2) { return CompareNoCase(text1, text2); }

namespace {
constexpr int kMaxKey = 251;
// Copies at most n (<= 251) bytes of a key and ends it at n, on the caller's stack.
void CopyKey(char (&buffer)[kMaxKey + 1], const char* text, int n) {
  // A negative n becomes 0, which makes both keys empty and therefore equal; a larger n is held to
  // what the buffer can take with its terminator.
  n = std::clamp(n, 0, kMaxKey);
  // Reads no further than n bytes, so a key that fills its whole width needs no terminator.
  std::size_t len = strnlen(text, static_cast<std::size_t>(n));
  std::memcpy(buffer, text, len);
  buffer[len] = '\0';
}
}  // namespace

int CompareKeyBytes(const char* text1, const char* text2, int n, int, int ignoreCase) {
  char a[kMaxKey + 1], b[kMaxKey + 1];
  CopyKey(a, text1, n);
  CopyKey(b, text2, n);
  if (ignoreCase) return CompareNoCase(a, b);
  return Sign(std::strcmp(a, b));
}

// Both texts must be writable, since a terminator is placed in them for the length of the call.
// With n = 3, "abcd" and "abcx" are both compared as "abc". A negative n compares the whole texts.
int CompareStringsN(char* text1, char* text2, int n, int tieBreak, int ignoreCase) {
  // Cut each text at n for the comparison and put the byte back afterwards.
  auto cut = [n](char* text, char& saved) -> bool {
    if (n < 0) return false;
    // Looking at n + 1 bytes shows whether the text goes on past n; a shorter text is left
    // untouched, as text[n] may lie outside it.
    if (strnlen(text, static_cast<std::size_t>(n) + 1) > static_cast<std::size_t>(n)) {
      saved = text[n];
      text[n] = '\0';
      return true;
    }
    return false;
  };
  char saved1 = 0, saved2 = 0;
  bool cut1 = cut(text1, saved1);
  bool cut2 = cut(text2, saved2);
  int result = CompareTable().CompareText(text1, text2, tieBreak, ignoreCase);
  if (cut1) text1[n] = saved1;
  if (cut2) text2[n] = saved2;
  return result;
}

namespace {

// One pattern element after escapes and runs of any-sequence characters are resolved.
struct PatternItem {
  enum Kind : uint8_t { Literal, AnyChar, AnySequence } kind;
  char ch;
};

// Resolves escapes and runs of any-sequence characters; returns the number of items written
// (items must hold strlen(pattern) entries).
std::size_t CompilePattern(const char* pattern, PatternItem* items) {
  const QvPatternChars& special = PatternChars();
  std::size_t n = 0;
  for (const char* p = pattern; *p; ++p) {
    char c = *p;
    // The escape is tested before the wildcards, so an escaped '*' or '?' becomes a literal.
    if (special.escape && c == special.escape) {
      if (p[1] == '\0') break;  // a trailing escape has nothing to make literal
      items[n++] = {PatternItem::Literal, *++p};
    } else if (c == '*' || (special.anySequence && c == special.anySequence)) {
      // A run collapses into one item: "a**b" compiles to three items, not four.
      if (n == 0 || items[n - 1].kind != PatternItem::AnySequence) items[n++] = {PatternItem::AnySequence, c};
    } else if (c == '?' || (special.anyCharacter && c == special.anyCharacter)) {
      items[n++] = {PatternItem::AnyChar, c};
    } else {
      items[n++] = {PatternItem::Literal, c};
    }
  }
  return n;
}

// Compares one literal pattern character with the text at *cursor; on a match moves the cursor
// past what the compare routine consumed (at least one character).
bool MatchLiteral(char patternChar, const char*& cursor) {
  const QvCollationSettings& settings = Collation();
  if (settings.comparisonsIdentical) {
    auto a = static_cast<unsigned char>(patternChar);
    auto b = static_cast<unsigned char>(*cursor);
    if (a == b || (settings.compareCaseCombined && LowerAnsi(a) == LowerAnsi(b))) {
      ++cursor;
      return true;
    }
    return false;
  }
  // The compare routine takes cursors into terminated texts and may read or move beyond one
  // character, so the single character gets its own small string.
  char single[2] = {patternChar, '\0'};
  const char* p = single;
  const char* t = cursor;
  if (CompareTable().CompareChar(&p, &t) != 0) return false;
  // Guarantees progress: CompareCharPlain does not move the cursor, and without the extra step the
  // same character would be matched again.
  cursor = t > cursor ? t : cursor + 1;
  return true;
}

}  // namespace

int MatchPattern(const char* pattern, const char* text) {
  // Glob matching with one backtrack point: when a later literal fails, only the most recent
  // any-sequence item needs to take one more character, because earlier ones can never do
  // better. That keeps the work at pattern length times text length.
  // Patterns are character values (at most 254 characters); longer ones get a heap array.
  PatternItem local[512];
  std::vector<PatternItem> heap;
  PatternItem* itemsData = local;
  const std::size_t length = std::strlen(pattern);
  // Each item uses up at least one pattern character, so the pattern's length is always enough
  // room.
  if (length > std::size(local)) {
    heap.resize(length);
    itemsData = heap.data();
  }
  const std::size_t itemCount = CompilePattern(pattern, itemsData);
  const std::span<const PatternItem> items(itemsData, itemCount);
  std::size_t pi = 0;
  const char* t = text;
  std::size_t starItem = SIZE_MAX;
  const char* starText = nullptr;
  while (true) {
    if (pi < items.size() && items[pi].kind == PatternItem::AnySequence) {
      starItem = pi++;
      starText = t;
      continue;
    }
    if (pi == items.size() && *t == '\0') return 1;
    bool advanced = false;
    if (pi < items.size() && *t != '\0') {
      if (items[pi].kind == PatternItem::AnyChar) {
        ++t;
        advanced = true;
      } else {
        advanced = MatchLiteral(items[pi].ch, t);
      }
    }
    if (advanced) {
      ++pi;
      continue;
    }
    // Without an any-sequence item to fall back on, or with no text left for it to take, the match
    // fails. Otherwise that item takes one more character and the rest is tried again. For "a*c"
    // on "abcc", the 'c' first matches at index 2 with text left over, so the retry starts at
    // index 3 and succeeds there.
    if (starItem == SIZE_MAX || *starText == '\0') return 0;
    pi = starItem + 1;
    t = ++starText;
  }
}

bool MatchMemoText(std::string_view patternIn, std::string_view memo) {
  if (patternIn.empty()) return memo.empty();
  const QvPatternChars& special = PatternChars();
  std::string pattern(patternIn);
  // This needs the private copy made above, as the caller's pattern is only a view.
  HardSpacesToBlanks(pattern);
  auto isAnySequence = [&](char c) { return c == '*' || (special.anySequence && c == special.anySequence); };
  bool contains = false, openEnd = false;
  if (!pattern.empty() && isAnySequence(pattern.front())) {
    contains = true;
    pattern.erase(0, 1);
  }
  if (!pattern.empty() && isAnySequence(pattern.back())) {
    // An odd number of escapes before the last character makes it a literal; an even number is
    // escaped escapes, leaving it a wildcard. With '\' as the escape, a\* ends in a literal star
    // and a\\* has an open end.
    std::size_t escapes = 0;
    for (std::size_t i = pattern.size() - 1; i > 0 && special.escape && pattern[i - 1] == special.escape; --i)
      ++escapes;
    if (escapes % 2 == 0) {
      pattern.pop_back();
      openEnd = true;
    }
  }
  // The copy supplies the terminator that matchAt relies on to find the end; a zero byte inside
  // the memo counts as the end as well.
  std::string text(memo);
  auto matchAt = [&](std::size_t start) {
    const char* t = text.c_str() + start;
    std::size_t p = 0;
    while (p < pattern.size()) {
      char pc = pattern[p];
      if (special.escape && pc == special.escape && p + 1 < pattern.size()) {
        pc = pattern[++p];
      } else if (pc == '?' || (special.anyCharacter && pc == special.anyCharacter)) {
        if (*t == '\0') return false;
        ++t;
        ++p;
        continue;
      }
      if (*t == '\0') return false;
      if (!MatchLiteral(pc, t)) return false;
      ++p;
    }
    return openEnd || *t == '\0';
  };
  if (!contains) return matchAt(0);
  // The position just past the last character is tried too: a pattern of "*" alone is empty by now
  // and matches only there.
  for (std::size_t start = 0; start <= text.size(); ++start)
    if (matchAt(start)) return true;
  return false;
}

bool IsBlankChar(unsigned char c) { return c == ' ' || c == Collation().hardSpace; }

void HardSpacesToBlanks(char* text) {
  const char hard = static_cast<char>(Collation().hardSpace);
  for (; *text; ++text)
    if (*text == hard) *text = ' ';
}

void HardSpacesToBlanks(std::string& text) {
  const char hard = static_cast<char>(Collation().hardSpace);
  std::replace(text.begin(), text.end(), hard, ' ');
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAnsi(static_cast<unsigned char>(a[i])) != UpperAnsi(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string TrimRight(std::string s, std::string_view drop) {
  const std::size_t keep = s.find_last_not_of(drop);
  // When nothing but dropped characters is found, the result is empty; this also covers an empty
  // text.
  s.resize(keep == std::string::npos ? 0 : keep + 1);
  return s;
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view TrimRightView(std::string_view text, std::string_view drop) {
  const std::size_t keep = text.find_last_not_of(drop);
  return text.substr(0, keep == std::string_view::npos ? 0 : keep + 1);
}

std::string RestoreBlanks(std::string s) {
  // Has to come before the trim, so that space substitutes at the end are dropped along with real
  // blanks.
  HardSpacesToBlanks(s);
  return TrimRight(std::move(s));
}

std::string UpperCase(std::string s) {
  // std::toupper follows the C locale, so letters above ASCII can come out differently from
  // UpperAnsi. The cast to unsigned char is needed because a negative value other than EOF is
  // undefined there.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace qvvalues
