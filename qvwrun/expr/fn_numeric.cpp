// Numeric and control functions: MIN, MAX, EXP, INT, LOG, ROUND, SQRT, VAL, ABS, MOD, IIF,
// INRANGE, INLIST, CASE, ERROR, SPELLNUM, PREVIOUS, COPY, BLANKNUM, ISBLANK.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/language.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

// Hard spaces are turned into blanks before the trimming, so trailing ones are cut as well; in the
// other order they would survive and upset the text comparisons in INRANGE, INLIST and CASE.
std::string RestoredTrimmed(std::string s) {
  HardSpacesToBlanks(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// The kinds a list argument is popped by.
enum class ListKind { Number, Text, DateTime };

// Whatever is neither numeric nor text counts as a datetime. INLIST and CASE call this once, for
// x, and pop the values compared with it by that same kind.
ListKind KindOfTop(QvCalcEngine& e) {
  if (e.IsTopNumeric()) return ListKind::Number;
  if (e.IsTopString()) return ListKind::Text;
  return ListKind::DateTime;
}

// Only the member that belongs to the popped kind is filled; the others keep their defaults.
struct ListValue {
  double number = 0;
  std::string text;
  QvDateTime dt;
};

ListValue PopByKind(QvCalcEngine& e, ListKind kind) {
  ListValue v;
  switch (kind) {
    case ListKind::Number: v.number = e.PopNumber(); break;
    case ListKind::Text: v.text = RestoredTrimmed(e.PopStdString()); break;
    case ListKind::DateTime: v.dt = e.PopDateTime(); break;
  }
  return v;
}

}  // namespace

int Fn_MIN(QvCalcEngine& e) {
  // The argument pushed last comes off first, and declarators are evaluated left to right, so b is
  // the second argument and a the first.
  double b = e.PopNumber(), a = e.PopNumber();
  e.PushNumber(b < a ? b : a);
  return 0;
}

int Fn_MAX(QvCalcEngine& e) {
  double b = e.PopNumber(), a = e.PopNumber();
  e.PushNumber(b > a ? b : a);
  return 0;
}

int Fn_EXP(QvCalcEngine& e) {
  e.PushNumber(std::exp(e.PopNumber()));
  return 0;
}

int Fn_INT(QvCalcEngine& e) {
  // Truncation goes toward zero: -3.7 gives -3, where a floor would give -4.
  e.PushNumber(std::trunc(e.PopNumber()));
  return 0;
}

int Fn_LOG(QvCalcEngine& e) {
  double x = e.PopNumber();
  // The logarithm has no value at or below zero. The error is flagged and a 0 still pushed, so the
  // stack gains one result on either path.
  if (x <= 0) {
    e.SetError();
    e.PushNumber(0);
  } else {
    e.PushNumber(std::log(x));
  }
  return 0;
}

int Fn_ROUND(QvCalcEngine& e) {
  // The number of places may be negative: 1234 with n = -2 is scaled by 0.01, becomes 12.84 with
  // the half added, floors to 12 and divides back to 1200.
  double n = e.PopNumber();
  double x = e.PopNumber();
  double s = std::pow(10.0, n);
  // Rounding works on the magnitude and the sign returns at the end, so -2.5 with n = 0 becomes 3,
  // then -3.
  bool negative = x < 0;
  double t = std::fabs(x) * s + 0.5;
  // Binary arithmetic may hold a value one unit below a whole number (1.005 x 100 + 0.5); an odd
  // last bit is lifted by one unit so that such halves round away from zero.
  uint64_t bits;
  std::memcpy(&bits, &t, 8);
  // Since t cannot be negative, raising its bit pattern by one yields the next larger double. The
  // finite test keeps NaN patterns from being altered.
  if ((bits & 1) && std::isfinite(t)) {
    ++bits;
    std::memcpy(&t, &bits, 8);
  }
  double r = std::floor(t) / s;
  e.PushNumber(negative ? -r : r);
  return 0;
}

int Fn_SQRT(QvCalcEngine& e) {
  double x = e.PopNumber();
  if (x < 0) {
    e.SetError();
    e.PushNumber(0);
  } else {
    e.PushNumber(std::sqrt(x));
  }
  return 0;
}

// Reads the number at the start of the text and ignores what follows: "12abc" gives 12. Text
// without a digit in that place, such as "-" or ".", gives 0 and flags no error.
int Fn_VAL(QvCalcEngine& e) {
  std::string text = e.PopStdString();
  HardSpacesToBlanks(text);
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  // Only a decimal number is read: no hexadecimal, infinity or NaN spellings.
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  bool digits = false;
  while (*q >= '0' && *q <= '9') ++q, digits = true;
  if (*q == '.') {
    ++q;
    while (*q >= '0' && *q <= '9') ++q, digits = true;
  }
  double v = 0;
  if (digits) {
    if (*q == 'e' || *q == 'E') {
      // An exponent counts only if a digit follows. For "1.5e+" q stays in front of the e and the
      // value is 1.5.
      const char* r = q + 1;
      if (*r == '+' || *r == '-') ++r;
      if (*r >= '0' && *r <= '9') {
        while (*r >= '0' && *r <= '9') ++r;
        q = r;
      }
    }
    // Just the scanned part is handed over, so strtod cannot read further than the scan did:
    // "0x1A" arrives as "0".
    v = std::strtod(std::string(p, q).c_str(), nullptr);
  }
  e.PushNumber(v);
  return 0;
}

int Fn_ABS(QvCalcEngine& e) {
  e.PushNumber(std::fabs(e.PopNumber()));
  return 0;
}

int Fn_MOD(QvCalcEngine& e) {
  double b = e.PopNumber(), a = e.PopNumber();
  if (b == 0) {
    e.SetError();
    e.PushNumber(0);
  } else {
    // The floor gives the remainder the sign of the divisor: -7 and 3 give -7 + 9 = 2, while 7 and
    // -3 give 7 - 9 = -2.
    e.PushNumber(a - std::floor(a / b) * b);
  }
  return 0;
}

int Fn_IIF(QvCalcEngine&) { return 0; }
int Fn_PREVIOUS(QvCalcEngine&) { return 0; }

// The upper bound lies on top, and its kind decides how all three values are popped. Both bounds
// belong to the range.
int Fn_INRANGE(QvCalcEngine& e) {
  bool result = false;
  if (e.IsTopNumeric()) {
    double high = e.PopNumber(), low = e.PopNumber(), x = e.PopNumber();
    result = x >= low && x <= high;
  } else if (e.IsTopString()) {
    std::string high = RestoredTrimmed(e.PopStdString());
    std::string low = RestoredTrimmed(e.PopStdString());
    std::string x = RestoredTrimmed(e.PopStdString());
    const QvCollationSettings& c = Collation();
    int tie = c.comparisonsIdentical ? 1 : 0, fold = c.compareCaseCombined ? 1 : 0;
    if (CompareTable().CompareText(x.c_str(), low.c_str(), tie, fold) < 0) result = false;
    else result = CompareTable().CompareText(x.c_str(), high.c_str(), tie, fold) <= 0;
  } else {
    QvDateTime high = e.PopDateTime(), low = e.PopDateTime(), x = e.PopDateTime();
    result = CompareDateTimes(x, low) >= 0 && CompareDateTimes(x, high) <= 0;
  }
  e.PushNumber(result ? 1 : 0);
  return 0;
}

int Fn_INLIST(QvCalcEngine& e) {
  const int items = e.ArgumentCount() - 1;
  // The value sought was pushed before the list, so it lies beneath all items and has to be lifted
  // to the top first.
  e.RotateValueStack(items);
  // Cleared here so that xError records only what popping x raises. Errors raised by the items are
  // dropped when xError is written back at the end.
  e.ErrorWord() = 0;
  ListKind kind = KindOfTop(e);
  ListValue x = PopByKind(e, kind);
  const uint32_t xError = e.ErrorWord();
  int found = 0;
  int i = items;
  // Items come off last one first while i counts their place in the list, so the last of several
  // equal items wins: 5 in the list 5, 7, 5 gives 3.
  for (; i >= 1; --i) {
    ListValue item = PopByKind(e, kind);
    bool match = false;
    switch (kind) {
      case ListKind::Number: match = item.number == x.number; break;
      // The item is passed first and x second, the reverse of CASE, where x stands in the
      // pattern's place.
      case ListKind::Text: match = MatchPattern(item.text.c_str(), x.text.c_str()) == 1; break;
      case ListKind::DateTime: match = CompareDateTimes(x.dt, item.dt) == 0; break;
    }
    if (match) {
      found = i;
      // The matching item is already popped; stepping i down leaves exactly the number of items
      // the loop below must discard.
      --i;
      break;
    }
  }
  for (; i >= 1; --i) e.DiscardTop();
  e.ErrorWord() = xError;
  e.PushNumber(found);
  return 0;
}

// Lifts x from beneath the other arguments, pops the default, then tries the pairs from last to
// first, so the later of two matching pairs wins. With x = 2, the pairs 1,"a" and 2,"b" and the
// default "z", count is 6 and pairs is 2; the pair at p = 2 matches, "b" is chosen and the other
// pair is discarded.
int Fn_CASE(QvCalcEngine& e) {
  const int count = e.ArgumentCount();
  e.RotateValueStack(count - 1);
  e.ErrorWord() = 0;
  ListKind kind = KindOfTop(e);
  ListValue x = PopByKind(e, kind);
  const uint32_t xError = e.ErrorWord();
  e.ErrorWord() = 0;

  // The result travels as one of: number, text, datetime or a memo field reference.
  enum class RKind { Number, Text, DateTime, Memo } rkind;
  // Each result carries its own error bits, so an error in a result that is not chosen never
  // reaches the outcome. A field of -1 stands for an empty memo.
  struct Result {
    double number = 0;
    std::string text;
    QvDateTime dt;
    int field = -1;
    bool previous = false;
    uint32_t error = 0;
  };
  auto popResult = [&](RKind& k) {
    Result r;
    // The error word is set aside and cleared around the pop, so that r.error holds this value's
    // error alone.
    uint32_t saved = e.ErrorWord();
    e.ErrorWord() = 0;
    if (e.IsTopNumeric()) {
      k = RKind::Number;
      r.number = e.PopNumberRaw();
    } else if (e.IsTopString()) {
      k = RKind::Text;
      r.text = e.PopStdString();
    } else if (e.IsTopDateOrTime() || e.TopTag() == VAL_DATETIME) {
      k = RKind::DateTime;
      r.dt = e.PopDateTime();
    } else {
      k = RKind::Memo;
      if (e.TopTag() == VAL_EMPTY_MEMO) e.DiscardTop();
      else r.field = e.PopFieldRef(r.previous);
    }
    r.error = e.ErrorWord();
    e.ErrorWord() = saved;
    return r;
  };
  Result chosen = popResult(rkind);  // the default
  // Taking away x and the default leaves two arguments for each pair.
  const int pairs = (count - 2) / 2;
  int p = pairs;
  for (; p >= 1; --p) {
    // Stack: ... match_p result_p ; bring the match above its result and compare it with x.
    e.RotateValueStack(1);
    bool equal;
    {
      // The logical flag is put back after the comparison, so popping a match value leaves no
      // trace in it.
      bool logical = e.LogicalFlag();
      switch (kind) {
        case ListKind::Number: {
          double m = e.PopNumber();
          equal = CompareNumbers(m, x.number) == 0;
          break;
        }
        case ListKind::Text: {
          std::string m = RestoredTrimmed(e.PopStdString());
          // As with "=", the right operand (the copy of x) is the pattern.
          equal = MatchPattern(x.text.c_str(), m.c_str()) == 1;
          break;
        }
        default: {
          QvDateTime m = e.PopDateTime();
          equal = CompareDateTimes(m, x.dt) == 0;
          break;
        }
      }
      e.SetLogicalFlag(logical);
    }
    if (equal) {
      RKind k;
      chosen = popResult(k);
      rkind = k;
      --p;
      break;
    }
    e.DiscardTop();  // this pair's result
  }
  for (; p >= 1; --p) {
    e.DiscardTop();
    e.DiscardTop();
  }
  // Overwriting the word drops errors raised by the match values; those of x and of the chosen
  // result remain.
  e.ErrorWord() = chosen.error | xError;
  switch (rkind) {
    case RKind::Number: e.PushNumber(chosen.number); break;
    case RKind::Text: e.PushString(chosen.text); break;
    case RKind::DateTime: e.PushDateTime(chosen.dt); break;
    case RKind::Memo:
      if (chosen.field < 0) e.PushEmptyMemo();
      else e.PushFieldRef(chosen.field, chosen.previous);
      break;
  }
  return 0;
}

int Fn_ERROR(QvCalcEngine& e) {
  // Earlier errors are cleared first, so the test below sees only what popping the argument
  // raises. The second clearing keeps the pushed 1 or 0 from being in error itself.
  e.ErrorWord() = 0;
  if (e.IsTopNumeric()) e.PopNumber();
  else if (e.IsTopString()) e.PopStdString();
  else e.PopDateTime();
  bool inError = e.ErrorWord() != 0;
  e.ErrorWord() = 0;
  e.PushNumber(inError ? 1 : 0);
  return 0;
}

namespace {

constexpr const char* kUnits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
constexpr const char* kTeens[] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries are never spelled: a tens digit of 0 or 1 goes through Unit or Teen. In
// kScales they are empty because the lowest group has no scale word.
constexpr const char* kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr const char* kScales[] = {"", "", "thousand", "million", "billion", "trillion", "quadrillion", "quintillion"};

// The number words are numbered texts, which a language library may replace.
std::string Unit(int n) { return qvvalues::NumberedText(1243 + n, kUnits[n]); }
std::string Teen(int n) { return qvvalues::NumberedText(1253 + n, kTeens[n]); }
// Called with n from 2 up, so its texts start at 1263, right after Teen's last, 1262.
std::string Ten(int n) { return qvvalues::NumberedText(1261 + n, kTens[n]); }
// Called with g from 2 to 7, which gives 1272 to 1277; 1271 is the word for hundred.
std::string Scale(int g) { return qvvalues::NumberedText(1270 + g, kScales[g]); }

}  // namespace

int Fn_SPELLNUM(QvCalcEngine& e) {
  double x = std::trunc(e.PopNumber());
  char digits[64];
  // The integer part is written in at least 21 places; a longer one keeps its first 21 digits.
  std::snprintf(digits, sizeof digits, "%021.0f", x);
  std::string result;
  // The sign takes up one of the 21 places. Overwriting it with a zero keeps the groups of three
  // aligned.
  char* minus = std::strchr(digits, '-');
  if (minus) {
    *minus = '0';
    result = qvvalues::NumberedText(1242, "minus");
  }
  // Seven groups of three digits are read from the highest down. For 1234 group 2 holds 001 and
  // group 1 holds 234, which gives "One thousand two hundred thirty-four"; groups of zeros add no
  // words.
  for (int g = 7; g >= 1; --g) {
    const char* d = digits + (7 - g) * 3;
    int h = d[0] - '0', t = d[1] - '0', u = d[2] - '0';
    if (h < 0 || h > 9 || t < 0 || t > 9 || u < 0 || u > 9) continue;
    std::string words;
    if (h != 0) words = Unit(h) + " " + qvvalues::NumberedText(1271, "hundred");
    if (t != 0 || u != 0) {
      if (h != 0) words += " ";
      if (t == 0) words += Unit(u);
      else if (t == 1) words += Teen(u);
      else {
        words += Ten(t);
        if (u != 0) words += qvvalues::NumberedText(1241, "-") + Unit(u);
      }
    }
    if (words.empty()) continue;
    if (!result.empty()) result += " ";
    result += words;
    if (g >= 2) result += " " + Scale(g);
  }
  if (result.empty()) result = Unit(0);
  if (!result.empty()) result[0] = static_cast<char>(UpperAnsi(static_cast<unsigned char>(result[0])));
  if (result.size() > QV_MAX_STRING) {
    result.assign(QV_MAX_STRING, '*');
    e.SetError();
  }
  e.PushString(result);
  return 0;
}

int Fn_COPY(QvCalcEngine& e) {
  // The placeholder of the omitted argument must leave the stack before the result is pushed.
  e.PopOmittedArg();
  e.PushNumber(e.Run().CopyNumber());
  return 0;
}

int Fn_BLANKNUM(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushNumber(NULL_NUMBER);
  return 0;
}

int Fn_ISBLANK(QvCalcEngine& e) {
  bool blank;
  if (e.IsTopNumeric()) {
    blank = IsNullNumber(e.PopNumberRaw()) != 0;
  } else {
    blank = e.PopIsBlank();
  }
  e.PushNumber(blank ? 1 : 0);
  return 0;
}

}  // namespace qvexpr
