// Equality, ordering and the blank test of the values on the stack, texts compared by the
// collation without their trailing white space.
#include <cmath>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

bool IsBlankText(const char* s) {
  for (; *s; ++s)
    if (!IsBlankChar(static_cast<unsigned char>(*s)) && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

// Turns space substitutes into blanks and cuts trailing white space, in place.
std::size_t RestoreAndTrim(char* s) {
  // Substitutes must become blanks first, or those at the end of the text would survive the
  // trimming.
  HardSpacesToBlanks(s);
  std::size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) --n;
  s[n] = '\0';
  return n;
}

}  // namespace

// A negative field number or an absent field source leaves the memo empty, and the pattern is then
// matched against empty text. A failed read never matches.
bool QvCalcEngine::MatchMemoField(int field, bool previous, std::string_view pattern) {
  std::string memo;
  if (field >= 0 && fields_ && !fields_->ReadMemoText(field, previous, memo)) return false;
  return MatchMemoText(pattern, memo);
}

// The type of the top value, the right operand, chooses the comparison, and both operands are
// popped. For texts the right one is the pattern and the left one the text it is matched against.
bool QvCalcEngine::PopEqual() {
  logicalFlag_ = true;
  if (IsTopNumeric()) {
    double b = PopNumber();
    double a = PopNumber();
    return CompareNumbers(a, b) == 0;
  }
  if (IsTopString()) {
    char right[QV_STRING_REGISTER];
    PopString(right);
    RestoreAndTrim(right);
    // The left operand can be examined only now that the right one is off the stack. A memo is
    // matched from its field rather than through a fixed-size buffer.
    if (IsTopMemo()) {
      bool previous = false;
      int field = -1;
      if (TopTag() == VAL_EMPTY_MEMO) DiscardTop();
      else field = PopFieldRef(previous);
      return MatchMemoField(field, previous, right);
    }
    char left[QV_STRING_REGISTER];
    PopString(left);
    RestoreAndTrim(left);
    return MatchPattern(right, left) == 1;
  }
  if (IsTopDateOrTime() || TopTag() == VAL_DATETIME) {
    QvDateTime b = PopDateTime();
    QvDateTime a = PopDateTime();
    return CompareDateTimes(a, b) == 0;
  }
  int32_t b = PopDayNumber();
  int32_t a = PopDayNumber();
  return CompareDates(a, b) == 0;
}

// Negative means that the left operand, popped second, comes before the right one.
int QvCalcEngine::PopCompare() {
  logicalFlag_ = true;
  if (IsTopNumeric()) {
    double b = PopNumber();
    double a = PopNumber();
    return CompareNumbers(a, b);
  }
  if (IsTopString()) {
    char right[QV_STRING_REGISTER], left[QV_STRING_REGISTER];
    PopString(right);
    PopString(left);
    RestoreAndTrim(right);
    RestoreAndTrim(left);
    const QvCollationSettings& c = Collation();
    int r = CompareTable().CompareText(right, left, c.comparisonsIdentical ? 1 : 0, c.compareCaseCombined ? 1 : 0);
    // The texts were passed right first, so the sign is turned back: r = 7 gives -(1 - 0) = -1,
    // left before right.
    return -((r > 0) - (r < 0));
  }
  if (IsTopDateOrTime() || TopTag() == VAL_DATETIME) {
    QvDateTime b = PopDateTime();
    QvDateTime a = PopDateTime();
    const bool last = run_->BlankDatesLast();
    bool blankA = IsBlankDateTime(a) || (a.day == BLANK_DATE);
    bool blankB = IsBlankDateTime(b) || (b.day == BLANK_DATE);
    // Two blanks are equal. With blanks last, a blank left operand gives 1 and so sorts after any
    // real date.
    if (blankA) return blankB ? 0 : (last ? 1 : -1);
    if (blankB) return last ? -1 : 1;
    int d = CompareDates(a.day, b.day);
    if (d != 0) return d;
    if (IsNullNumber(a.time) || IsNullNumber(b.time)) return CompareTimes(a.time, b.time);
    return CompareNumbers(a.time, b.time);
  }
  int32_t b = PopDayNumber();
  int32_t a = PopDayNumber();
  // Plain dates do not consult the blanks-last setting: a blank counts as day 0, so day 5 against
  // a blank gives 1.
  if (a == BLANK_DATE) a = 0;
  if (b == BLANK_DATE) b = 0;
  return (a > b) - (a < b);
}

// Takes one value off the stack whatever its type. Zero counts as blank just as a null number
// does.
bool QvCalcEngine::PopIsBlank() {
  errorWord_ = 0;
  if (IsTopNumeric()) {
    double v = PopNumberRaw();
    return v == 0 || IsNullNumber(v);
  }
  if (IsTopString()) {
    char text[QV_STRING_REGISTER];
    PopString(text);
    RestoreAndTrim(text);
    return text[0] == '\0';
  }
  if (IsTopDate()) {
    uint8_t tag = TopTag();
    // The kind has to be read before popping, because a date and time field must be popped as both
    // parts.
    if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
      uint32_t kind = TopFieldKind();
      if (kind == FT_DATETIME) return IsBlankDateTime(PopDateTime());
    }
    return PopDayNumber() == BLANK_DATE;
  }
  uint8_t tag = TopTag();
  if (tag == VAL_DATETIME) return IsBlankDateTime(PopDateTime());
  if (tag == VAL_TIME || IsTopTime()) return IsNullNumber(PopTime());
  if (tag == VAL_EMPTY_MEMO) {
    DiscardTop();
    return true;
  }
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    bool previous = false;
    int field = PopFieldRef(previous);
    std::string memo;
    // A memo that cannot be read counts as blank.
    if (!fields_ || !fields_->ReadMemoText(field, previous, memo)) return true;
    return IsBlankText(memo.c_str());
  }
  // A value of any other type is blank, but is still removed to keep the stack in step.
  DiscardTop();
  return true;
}

}  // namespace qvexpr
