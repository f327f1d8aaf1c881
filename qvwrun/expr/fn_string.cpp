// String functions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

// The longest text a result may have. Functions here that can lengthen their input, such as
// REPLICATE, STUFF and STRREP, cut their output to it.
constexpr std::size_t L = QV_MAX_STRING;

std::string Restored(std::string s) {
  HardSpacesToBlanks(s);
  return s;
}

// Cuts the end only. Callers that want hard spaces trimmed as well pass the text through Restored
// first.
std::string TrimBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || IsBlankChar(static_cast<unsigned char>(s.back())))) s.pop_back();
  return s;
}

// Tests for the hard space directly, so it also works on text that has not been through Restored,
// as in LTRIM.
bool IsWhiteOrHard(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == Collation().hardSpace;
}

// The optional case switch: omitted follows the report's setting; non-zero compares exactly.
int IgnoreCaseArgument(QvCalcEngine& e) {
  if (e.PopOmittedArg()) return Collation().compareCaseCombined ? 1 : 0;
  // The result is an ignore-case flag, so the sense of the argument is turned round.
  return e.PopNumber() != 0 ? 0 : 1;
}

// Callers must keep pos + find.size() within the text. The comparison runs on local copies, so the
// caller's strings stay unchanged whatever is done to the buffers.
bool MatchesAt(const std::string& text, std::size_t pos, const std::string& find, int ignoreCase) {
  std::string a = text.substr(pos, find.size());
  std::string b = find;
  return CompareStringsN(a.data(), b.data(), static_cast<int>(find.size()), Collation().comparisonsIdentical ? 1 : 0,
                         ignoreCase) == 0;
}

// The separators are restored like the texts they are looked up in; a hard space left in them
// would never match a restored blank.
std::string Separators(QvCalcEngine& e) {
  if (e.PopOmittedArg()) return " -";
  return Restored(e.PopStdString());
}

bool IsSeparator(const std::string& seps, char c) { return seps.find(c) != std::string::npos; }

// Returns the start and length of each word. Runs of separators produce no empty words: "a--b c"
// with the separators " -" gives (0,1), (3,1) and (5,1).
std::vector<std::pair<std::size_t, std::size_t>> Words(const std::string& text, const std::string& seps) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(seps, text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && !IsSeparator(seps, text[i])) ++i;
    words.emplace_back(start, i - start);
  }
  return words;
}

// Limits the value before the cast, since converting a double too large for long is undefined. The
// bound also lets callers negate a count or add two of them within 32 bits.
long Count(double v) {
  if (v > 1e9) return 1000000000L;
  if (v < -1e9) return -1000000000L;
  return static_cast<long>(v);
}

}  // namespace

// Gives the 1-based place of the first match, or 0 if there is none or the sought text is empty:
// "na" in "banana" gives 3.
int Fn_AT(QvCalcEngine& e) {
  int ignoreCase = IgnoreCaseArgument(e);
  std::string text = Restored(e.PopStdString());
  std::string find = Restored(e.PopStdString());
  int result = 0;
  if (!find.empty() && find.size() <= text.size()) {
    // The bound is written as a sum because the sizes are unsigned and a difference could wrap
    // around.
    for (std::size_t i = 0; i + find.size() <= text.size(); ++i)
      if (MatchesAt(text, i, find, ignoreCase)) {
        result = static_cast<int>(i) + 1;
        break;
      }
  }
  e.PushNumber(result);
  return 0;
}

int Fn_LEN(QvCalcEngine& e) {
  e.PushNumber(static_cast<double>(e.PopStdString().size()));
  return 0;
}

int Fn_LOWER(QvCalcEngine& e) {
  std::string s = e.PopStdString();
  // Bytes pass through unsigned char because plain char may be signed, which would turn values
  // above 127 negative.
  for (char& c : s) c = static_cast<char>(LowerAnsi(static_cast<unsigned char>(c)));
  e.PushString(s);
  return 0;
}

int Fn_UPPER(QvCalcEngine& e) {
  std::string s = e.PopStdString();
  for (char& c : s) c = static_cast<char>(UpperAnsi(static_cast<unsigned char>(c)));
  e.PushString(s);
  return 0;
}

int Fn_SPACE(QvCalcEngine& e) {
  long n = Count(e.PopRoundedInt());
  if (n < 0) n = 0;
  if (n > static_cast<long>(L)) n = static_cast<long>(L);
  // The text is built from the hard space of the collation settings, not from ordinary blanks;
  // functions that call Restored turn it back.
  e.PushString(std::string(static_cast<std::size_t>(n), static_cast<char>(Collation().hardSpace)));
  return 0;
}

int Fn_SUBSTR(QvCalcEngine& e) {
  long count = e.PopOmittedArg() ? 1000 : Count(e.PopRoundedInt());
  long start = Count(e.PopRoundedInt());
  std::string text = e.PopStdString();
  // A start past the end gives an empty text here, where substr could throw. A count that reaches
  // too far is simply cut: start 5 and count 10 in "abcdef" give "ef".
  if (start < 1 || count < 0 || start > static_cast<long>(text.size())) {
    e.PushString("");
    return 0;
  }
  e.PushString(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
  return 0;
}

int Fn_TRIM(QvCalcEngine& e) {
  e.PushString(TrimBlanks(Restored(e.PopStdString())));
  return 0;
}

int Fn_RTRIM(QvCalcEngine& e) { return Fn_TRIM(e); }

int Fn_LTRIM(QvCalcEngine& e) {
  std::string s = e.PopStdString();
  std::size_t i = 0;
  while (i < s.size() && IsWhiteOrHard(static_cast<unsigned char>(s[i]))) ++i;
  e.PushString(Restored(s.substr(i)));
  return 0;
}

int Fn_ASC(QvCalcEngine& e) {
  std::string s = Restored(e.PopStdString());
  e.PushNumber(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
  return 0;
}

int Fn_CHR(QvCalcEngine& e) {
  long code = Count(e.PopRoundedInt());
  // Only codes 1 to 255 fit a single character; others give an empty text without an error.
  if (code <= 0 || code >= 256) {
    e.PushString("");
  } else {
    char c = static_cast<char>(code);
    e.PushString(&c, 1);
  }
  return 0;
}

int Fn_STR(QvCalcEngine& e) {
  // Decimals lie above the width on the stack, and each omitted argument has a placeholder of its
  // own, so the two tests must stay in this order.
  long decimals = e.PopOmittedArg() ? 0 : Count(e.PopRoundedInt());
  long width = e.PopOmittedArg() ? 10 : Count(e.PopRoundedInt());
  double x = e.PopNumber();
  if (decimals < 0) decimals = 0;
  if (width <= 0 || width + decimals > 100 || !std::isfinite(x)) {
    e.SetError();
    e.PushString("");
    return 0;
  }
  char buf[400];
  // Gives up decimals until the text fits the width. 123.456 in width 5 with 3 decimals prints 7
  // characters, so 2 decimals go and "123.5" fits. The whole text is printed again on each pass
  // because rounding can lengthen the integer part: 99.96 in width 4 first becomes "100.0" and
  // then " 100".
  while (true) {
    std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(width), static_cast<int>(decimals), x);
    std::size_t len = std::strlen(buf);
    const char* point = std::strchr(buf, '.');
    std::size_t before = point ? static_cast<std::size_t>(point - buf) : len;
    // Dropping decimals cannot help once the integer part alone, sign included, is too wide.
    if (before > static_cast<std::size_t>(width)) {
      e.SetError();
      e.PushString("");
      return 0;
    }
    if (len <= static_cast<std::size_t>(width)) break;
    long excess = static_cast<long>(len) - width;
    decimals = std::max(0L, decimals - excess);
  }
  e.PushString(buf);
  return 0;
}

namespace {
// An empty text returns 0 as its character, so callers have to look at the empty flag before they
// judge it.
unsigned char FirstRestored(QvCalcEngine& e, bool& empty) {
  std::string s = Restored(e.PopStdString());
  empty = s.empty();
  return empty ? 0 : static_cast<unsigned char>(s[0]);
}
}  // namespace

int Fn_ISALPHA(QvCalcEngine& e) {
  bool empty;
  unsigned char c = FirstRestored(e, empty);
  // A character counts as a letter if either case mapping changes it; three listed byte values
  // count even where neither does.
  bool alpha = !empty && (LowerAnsi(c) != c || UpperAnsi(c) != c || c == 0xDF || c == 0xAA || c == 0xBA);
  e.PushNumber(alpha ? 1 : 0);
  return 0;
}

int Fn_ISLOWER(QvCalcEngine& e) {
  bool empty;
  unsigned char c = FirstRestored(e, empty);
  e.PushNumber(!empty && (UpperAnsi(c) != c || c == 0xDF) ? 1 : 0);
  return 0;
}

int Fn_ISUPPER(QvCalcEngine& e) {
  bool empty;
  unsigned char c = FirstRestored(e, empty);
  e.PushNumber(!empty && LowerAnsi(c) != c ? 1 : 0);
  return 0;
}

int Fn_LEFT(QvCalcEngine& e) {
  long n = Count(e.PopRoundedInt());
  std::string s = e.PopStdString();
  // A negative count becomes 0 and one that is too large becomes the full length, so the call
  // cannot fail.
  n = std::clamp(n, 0L, static_cast<long>(s.size()));
  e.PushString(s.substr(0, static_cast<std::size_t>(n)));
  return 0;
}

int Fn_RIGHT(QvCalcEngine& e) {
  long n = Count(e.PopRoundedInt());
  std::string s = e.PopStdString();
  n = std::clamp(n, 0L, static_cast<long>(s.size()));
  // The subtraction cannot wrap because n has been limited to the length of the text.
  e.PushString(s.substr(s.size() - static_cast<std::size_t>(n)));
  return 0;
}

int Fn_REPLICATE(QvCalcEngine& e) {
  long n = Count(e.PopRoundedInt());
  std::string s = e.PopStdString();
  // An empty text has to be turned away here: the loop below would run n times without the output
  // growing.
  if (e.ErrorWord() || s.empty() || n <= 0) {
    e.PushString("");
    return 0;
  }
  std::string out;
  out.reserve(L);
  while (out.size() < L && n > 0) {
    // The last copy is cut to the room that is left; n goes down only for complete copies.
    std::size_t take = std::min(s.size(), L - out.size());
    out.append(s, 0, take);
    if (take == s.size()) --n;
    else break;
  }
  e.PushString(out);
  return 0;
}

// Replaces count characters from start with the inserted text: in "abcdef", start 2, count 3 and
// "XY" give "aXYef". A count of 0 inserts without removing, while a start outside the text gives
// an empty result.
int Fn_STUFF(QvCalcEngine& e) {
  std::string insert = e.PopStdString();
  long count = Count(e.PopRoundedInt());
  long start = Count(e.PopRoundedInt());
  std::string text = e.PopStdString();
  if (start < 1 || start > static_cast<long>(text.size()) || count < 0) {
    e.PushString("");
    return 0;
  }
  std::size_t from = static_cast<std::size_t>(start - 1);
  // Limiting the count to what follows the start keeps the last substr within the text.
  std::size_t n = std::min(static_cast<std::size_t>(count), text.size() - from);
  std::string out = text.substr(0, from) + insert + text.substr(from + n);
  if (out.size() > L) out.resize(L);
  e.PushString(out);
  return 0;
}

int Fn_STRSEARCH(QvCalcEngine& e) {
  int ignoreCase = IgnoreCaseArgument(e);
  long n = Count(e.PopRoundedInt());
  std::string text = Restored(e.PopStdString());
  std::string find = Restored(e.PopStdString());
  int result = 0;
  if (!find.empty() && find.size() <= text.size() && n != 0) {
    std::vector<int> positions;
    // The search moves on by one character after a match, so overlapping matches count: "aa"
    // occurs in "aaaa" at 1, 2 and 3.
    for (std::size_t i = 0; i + find.size() <= text.size(); ++i)
      if (MatchesAt(text, i, find, ignoreCase)) positions.push_back(static_cast<int>(i) + 1);
    // A positive n counts from the front and a negative one from the back; with three matches, -1
    // picks index 3 - 1 = 2, the last. If there are too few matches the result stays 0.
    if (n > 0 && static_cast<std::size_t>(n) <= positions.size()) result = positions[static_cast<std::size_t>(n - 1)];
    if (n < 0 && static_cast<std::size_t>(-n) <= positions.size())
      result = positions[positions.size() - static_cast<std::size_t>(-n)];
  }
  e.PushNumber(result);
  return 0;
}

int Fn_STRCOUNT(QvCalcEngine& e) {
  int ignoreCase = IgnoreCaseArgument(e);
  std::string text = Restored(e.PopStdString());
  std::string find = Restored(e.PopStdString());
  int count = 0;
  // Overlapping matches count here too, so "aa" in "aaaa" gives 3, although STRREP would replace
  // only two.
  if (!find.empty() && find.size() <= text.size())
    for (std::size_t i = 0; i + find.size() <= text.size(); ++i)
      if (MatchesAt(text, i, find, ignoreCase)) ++count;
  e.PushNumber(count);
  return 0;
}

int Fn_STRREP(QvCalcEngine& e) {
  int ignoreCase = IgnoreCaseArgument(e);
  std::string replacement = Restored(e.PopStdString());
  std::string find = Restored(e.PopStdString());
  std::string text = Restored(e.PopStdString());
  if (find.empty() || find.size() > text.size()) {
    e.PushString(text);
    return 0;
  }
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < L) {
    // After a match the scan jumps past the whole sought text, and the replacement is not searched
    // again: "aa" to "b" turns "aaaa" into "bb".
    if (i + find.size() <= text.size() && MatchesAt(text, i, find, ignoreCase)) {
      out.append(replacement, 0, L - out.size());
      i += find.size();
    } else {
      out += text[i++];
    }
  }
  if (out.size() > L) out.resize(L);
  e.PushString(out);
  return 0;
}

// Raises the first character after the start or a separator and lowers the rest: "big-RED dog"
// becomes "Big-Red Dog".
int Fn_CAPFIRST(QvCalcEngine& e) {
  std::string seps = Separators(e);
  std::string s = Restored(e.PopStdString());
  bool start = true;
  for (char& c : s) {
    if (IsSeparator(seps, c)) {
      start = true;
      continue;
    }
    auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(start ? UpperAnsi(u) : LowerAnsi(u));
    start = false;
  }
  e.PushString(s);
  return 0;
}

// Builds the first character plus up to three digits from the first word and pads with zeros:
// "ball" gives B400, because the second l repeats the code of the first.
int Fn_SOUNDEX(QvCalcEngine& e) {
  std::string stops = Separators(e);
  std::string s = TrimBlanks(Restored(e.PopStdString()));
  if (s.empty()) {
    e.PushString("");
    return 0;
  }
  auto code = [](unsigned char c) -> char {
    switch (UpperAnsi(c)) {
      case 'B':
      case 'F':
      case 'P':
      case 'V': return '1';
      case 'C':
      case 'G':
      case 'J':
      case 'K':
      case 'Q':
      case 'S':
      case 'X':
      case 'Z': return '2';
      case 'D':
      case 'T': return '3';
      case 'L': return '4';
      case 'M':
      case 'N': return '5';
      case 'R': return '6';
      default: return 0;
    }
  };
  std::string out(1, static_cast<char>(UpperAnsi(static_cast<unsigned char>(s[0]))));
  // Starting with the code of the first letter suppresses an equal code right after it: "pfad"
  // gives P300.
  char previous = code(static_cast<unsigned char>(s[0]));
  for (std::size_t i = 1; i < s.size() && out.size() < 4; ++i) {
    if (IsSeparator(stops, s[i])) break;
    char c = code(static_cast<unsigned char>(s[i]));
    if (c && c != previous) out += c;
    // A letter without a code resets the comparison, so equal codes on either side of a vowel both
    // count: "banana" gives B550.
    previous = c;
  }
  out.resize(4, '0');
  e.PushString(out);
  return 0;
}

int Fn_WDCOUNT(QvCalcEngine& e) {
  std::string seps = Separators(e);
  std::string s = Restored(e.PopStdString());
  e.PushNumber(static_cast<double>(Words(s, seps).size()));
  return 0;
}

int Fn_WORD(QvCalcEngine& e) {
  std::string seps = Separators(e);
  long n = Count(e.PopRoundedInt());
  std::string s = Restored(e.PopStdString());
  auto words = Words(s, seps);
  // Negative numbers count from the last word: with three words, -1 becomes 3. Zero, or a number
  // beyond either end, gives an empty text.
  if (n < 0) n += static_cast<long>(words.size()) + 1;
  if (n < 1 || n > static_cast<long>(words.size())) {
    e.PushString("");
    return 0;
  }
  auto [start, len] = words[static_cast<std::size_t>(n - 1)];
  e.PushString(s.substr(start, len));
  return 0;
}

// Splits the text at the first occurrence of the rule's character. For "Bolt, Large" the rule ","
// gives "Large Bolt", "*," gives "Bolt" and ",*" gives "Large". Without that character the text
// comes back whole.
int Fn_FLIP(QvCalcEngine& e) {
  std::string rule = Restored(e.PopStdString());
  std::string text = Restored(e.PopStdString());
  auto skipLeading = [](std::string s) {
    std::size_t i = 0;
    while (i < s.size() && IsWhiteOrHard(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
  };
  if (rule.empty() || rule == "*") {
    e.PushString(text);
    return 0;
  }
  char c;
  int mode;  // 0 swap, 1 before, 2 after
  if (rule.size() >= 2 && rule[0] == '*') {
    c = rule[1];
    mode = 1;
  } else if (rule.size() >= 2 && rule[1] == '*') {
    c = rule[0];
    mode = 2;
  } else {
    c = rule[0];
    mode = 0;
  }
  std::size_t at = text.find(c);
  if (at == std::string::npos) {
    e.PushString(text);
    return 0;
  }
  std::string before = TrimBlanks(text.substr(0, at));
  std::string after = TrimBlanks(skipLeading(text.substr(at + 1)));
  std::string out = mode == 1 ? before : mode == 2 ? after : after + " " + before;
  if (out.size() > L) out.resize(L);
  e.PushString(out);
  return 0;
}

namespace {

// Switches read from the "@" part of a picture. Debit and parens exclude each other, and the one
// named last wins.
struct PictureCodes {
  bool credit = false, debit = false, parens = false, left = false, blankZero = false, upper = false, insert = false;
};

// Prints the number to the width of the digit positions, then lays it character by character over
// the template. With "9,999.99", 1234.5 prints as "1234.50" and comes out as "1,234.50".
std::string TransformNumber(double v, std::string tmpl, const PictureCodes& f) {
  if (tmpl.empty()) tmpl = "9999999999.99";
  const bool emptyTemplate = tmpl == "9999999999.99";
  auto isDigitPos = [](char c) { return c == '9' || c == '#' || c == '$' || c == '*'; };
  int intDigits = 0, decimals = 0;
  bool afterPoint = false;
  char fill = ' ';
  bool fillFound = false;
  for (char c : tmpl) {
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (isDigitPos(c)) (afterPoint ? decimals : intDigits)++;
    if (!fillFound && (c == '$' || c == '*')) {
      fill = c;
      fillFound = true;
    }
  }
  // Commas and literals are left out of the width, since they take no character from the printed
  // number.
  int width = intDigits + decimals + (decimals > 0 ? 1 : 0);
  char buf[128];
  // The limits keep the text within buf: 1e60 has 61 digits, and with a sign, a point and 30
  // decimals that makes 93 characters. Values that are not finite print as 0.
  std::snprintf(buf, sizeof buf, "%*.*f", std::min(width, 60), std::min(decimals, 30),
                std::isfinite(v) ? std::clamp(v, -1e60, 1e60) : 0.0);
  std::string text = buf;
  // The printed text grows beyond the requested width when the number does not fit, and digit
  // positions then show asterisks: 1234 in "999" gives "***". A minus sign needs a position too.
  bool overflow = static_cast<int>(text.size()) > width;
  bool negative = false;
  std::size_t minus = text.find('-');
  if (minus != std::string::npos) {
    negative = true;
    if (f.parens) {
      text[minus] = ' ';
      tmpl = "(" + tmpl;
    } else if (f.debit) {
      text[minus] = ' ';
    }
  } else {
    if (v == 0 && f.blankZero) return std::string(static_cast<std::size_t>(width), fill);
    // The blank stands where a negative number has its opening parenthesis, so the digits of both
    // line up.
    if (f.parens) tmpl = " " + tmpl;
  }
  std::string out;
  std::size_t pointAt = text.find('.');
  std::size_t before = pointAt == std::string::npos ? text.find(',') : pointAt;
  if (before == std::string::npos) before = text.size();
  // Without a picture of its own, a number with more than ten places before the point is shown in
  // full rather than as asterisks.
  if (emptyTemplate && before > 10) {
    out = (f.parens ? (negative ? "(" : " ") : "") + text;
  } else {
    bool significant = false;
    std::size_t cursor = 0;
    for (char t : tmpl) {
      if (isDigitPos(t)) {
        if (overflow) {
          out += '*';
        } else {
          char c = cursor < text.size() ? text[cursor++] : ' ';
          if (c == ' ') c = fill;
          if (c >= '0' && c <= '9') significant = true;
          out += c;
        }
      } else if (t == '.') {
        if (overflow) {
          out += '.';
        } else {
          char c = cursor < text.size() ? text[cursor++] : '.';
          if (v == 0 && intDigits > 0 && !out.empty()) {
            out.back() = '0';
            significant = true;
          }
          out += c;
        }
      } else if (t == ',') {
        // Before the first digit a comma turns into the fill character: 12 in "$9,999" gives
        // "$$$$12".
        out += (!significant && !overflow) ? fill : ',';
      } else {
        out += t;
      }
    }
  }
  // Moves the first run of blanks to the end, which shifts the number left and keeps the length.
  if (f.left) {
    std::size_t blank = out.find(' ');
    if (blank != std::string::npos) {
      std::size_t end = blank;
      while (end < out.size() && IsWhiteOrHard(static_cast<unsigned char>(out[end]))) ++end;
      std::string run = out.substr(blank, end - blank);
      out.erase(blank, end - blank);
      out += run;
    }
  }
  if (negative && f.parens) out += ")";
  else if (negative && f.debit) out += " DB";
  else if (!negative && f.credit) out += " CR";
  return out;
}

// Template positions take characters from the value until either runs out, so a value that ends
// early also drops the remaining literals.
std::string TransformText(const std::string& value, const std::string& tmpl, const PictureCodes& f) {
  auto up = [&](char c, bool force) {
    return (force || f.upper) ? static_cast<char>(UpperAnsi(static_cast<unsigned char>(c))) : c;
  };
  std::string out;
  if (tmpl.empty()) {
    for (char c : value) out += up(c, false);
    return out;
  }
  std::size_t cursor = 0;
  for (char t : tmpl) {
    if (cursor >= value.size()) break;
    if (t == 'x' || t == 'X') {
      out += up(value[cursor++], false);
    } else if (t == '!') {
      out += up(value[cursor++], true);
    } else {
      out += t;
      // A literal normally takes the place of a character of the value; with insert it is added
      // between them. For "5551234" and "xxx-xxxx" that means "555-234" without insert and
      // "555-1234" with it.
      if (!f.insert) ++cursor;
    }
  }
  return out;
}

}  // namespace

int Fn_TRANSFORM(QvCalcEngine& e) {
  std::string picture = Restored(e.PopStdString());
  PictureCodes f;
  std::string tmpl = picture;
  if (!picture.empty() && picture[0] == '@') {
    // The codes run up to the first blank and the rest is the template. With no blank the template
    // is empty and the defaults of the two Transform functions apply.
    std::size_t blank = picture.find(' ');
    std::string codes = picture.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    tmpl = blank == std::string::npos ? std::string() : picture.substr(blank + 1);
    for (char c : codes) {
      switch (UpperAnsi(static_cast<unsigned char>(c))) {
        case 'C': f.credit = true; break;
        case 'X':
          f.debit = true;
          f.parens = false;
          break;
        case '(':
          f.parens = true;
          f.debit = false;
          break;
        case 'B': f.left = true; break;
        case 'Z': f.blankZero = true; break;
        case '!': f.upper = true; break;
        case 'R': f.insert = true; break;
        default: break;
      }
    }
  }
  std::string out;
  if (e.IsTopNumeric()) {
    out = TransformNumber(e.PopNumber(), tmpl, f);
  } else if (e.IsTopString()) {
    out = TransformText(e.PopStdString(), tmpl, f);
  } else {
    e.DiscardTop();
    out = tmpl;
  }
  if (out.size() > L) out.resize(L);
  e.PushString(out);
  return 0;
}

}  // namespace qvexpr
