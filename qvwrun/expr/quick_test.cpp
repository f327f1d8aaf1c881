// The evaluator's rules for these shapes: a field entry carries the field's status bits; popping
// it ORs them into the error word and reads it as 0; a null number reads as 0; the final logical
// is false whenever the error word is set. So the result is "no field in error, and the logic
// holds", and the error bits are the OR of every field's status bits.
#include "qvwrun/expr/quick_test.h"

#include <algorithm>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/calc_code.h"

namespace qvexpr {
namespace {

bool IsComparison(uint8_t op) { return op >= CALC_EQ && op <= CALC_GT; }

bool NumberKind(uint32_t kind) { return kind == FT_NUMERIC || kind == FT_LOGICAL; }

// A date as the evaluator takes it off its stack to compare: a value in error reads as day 0,
// and a day that is no date sets the error bit.
QvDateTime DateToCompare(int32_t day, uint8_t status, uint32_t& error) {
  error |= status;
  if (status) return {0, 0};
  const QvDateTime v = DateAsDateTime(day);
  if (IsBlankDateTime(v)) return v;
  const bool partial = v.day != BLANK_DATE && static_cast<uint32_t>(v.day) >= 0x800001FEu;
  if (v.day != BLANK_DATE && !partial && !IsValidDayNumber(v.day)) {
    error |= 1;
    return {0, 0};
  }
  return v;
}

// A text as the evaluator compares it: space substitutes become blanks and trailing white space
// goes (so a field's padding to its width does not count); a field in error reads as empty.
void TextToCompare(const char* value, std::size_t limit, uint8_t status, uint32_t& error, char* out) {
  error |= status;
  std::size_t n = status || !value ? 0 : strnlen(value, limit);
  std::memcpy(out, value ? value : "", n);
  out[n] = '\0';
  HardSpacesToBlanks(out);
  n = std::strlen(out);
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t' || out[n - 1] == '\r' || out[n - 1] == '\n')) --n;
  out[n] = '\0';
}

// Date ordering as the evaluator's: blank dates sort first or last by the run's setting.
int OrderDates(const QvDateTime& a, const QvDateTime& b, bool blankLast) {
  const bool blankA = IsBlankDateTime(a) || a.day == BLANK_DATE;
  const bool blankB = IsBlankDateTime(b) || b.day == BLANK_DATE;
  if (blankA) return blankB ? 0 : (blankLast ? 1 : -1);
  if (blankB) return blankLast ? -1 : 1;
  const int d = CompareDates(a.day, b.day);
  if (d != 0) return d;
  if (IsNullNumber(a.time) || IsNullNumber(b.time)) return CompareTimes(a.time, b.time);
  return CompareNumbers(a.time, b.time);
}

// The rule of the comparison opcodes over the three-way result of the evaluator.
bool Holds(uint8_t op, int c) {
  switch (op) {
    case CALC_EQ: return c == 0;
    case CALC_NE: return c != 0;
    case CALC_LE: return c < 1;
    case CALC_GE: return c >= 0;
    case CALC_LT: return c < 0;
    default: return c >= 1;  // CALC_GT
  }
}

}  // namespace

bool QvQuickTest::Prepare(std::span<const uint8_t> code, const QvFieldSource& fields) {
  steps_.clear();
  std::vector<Item> steps;
  int depth = 0;
  std::size_t ip = 0;
  const int count = fields.FieldCount();
  auto fieldAt = [&](std::size_t at, int& field, uint32_t& kind) {
    if (at >= code.size() || code[at] != CALC_FIELD || InstructionSize(&code[at], code.size() - at) == 0 ||
        at + 5 > code.size())
      return false;
    const uint32_t n = ReadOperand<uint32_t>(&code[at + 1]);
    if (n >= static_cast<uint32_t>(count)) return false;
    field = static_cast<int>(n);
    kind = fields.FieldKind(field);
    return NumberKind(kind) || kind == FT_DATE || kind == FT_CHARACTER;
  };
  auto textAt = [&](std::size_t at, std::string& text, std::size_t& length) {
    if (at + 5 > code.size() || code[at] != CALC_STRING) return false;
    length = InstructionSize(&code[at], code.size() - at);
    if (length == 0 || at + length > code.size()) return false;
    const uint32_t n = ReadOperand<uint32_t>(&code[at + 1]);
    const char* p = reinterpret_cast<const char*>(&code[at + 5]);
    text.assign(p, n == 0 ? 0 : std::min<std::size_t>(strnlen(p, n - 1), QV_MAX_STRING));
    return true;
  };
  auto dateAt = [&](std::size_t at, int32_t& day) {
    if (at + 5 > code.size() || code[at] != CALC_DATE) return false;
    day = ReadOperand<int32_t>(&code[at + 1]);
    return true;
  };
  // A constant, or a negated one ("-1" compiles to the number and a negation).
  auto numberAt = [&](std::size_t at, double& v, std::size_t& length) {
    if (at + 10 > code.size() || code[at] != CALC_NUMBER) return false;
    v = ReadOperand<double>(&code[at + 2]);
    length = 10;
    if (at + 10 < code.size() && code[at + 10] == CALC_NEG) {
      v = -(IsNullNumber(v) ? 0 : v);
      length = 11;
    }
    return true;
  };
  while (ip < code.size()) {
    const uint8_t op = code[ip];
    if (op == CALC_END) {
      if (ip + 1 != code.size() || depth != 1) return false;
      steps_ = std::move(steps);
      return true;
    }
    if (op == CALC_AND || op == CALC_OR) {
      if (depth < 2) return false;
      --depth;
      Item join;
      join.step = op == CALC_AND ? Step::And : Step::Or;
      steps.push_back(join);
      ++ip;
      continue;
    }
    Item t;
    std::size_t length = 0;
    if (fieldAt(ip, t.field, t.kind) && NumberKind(t.kind) && numberAt(ip + 5, t.constant, length)) {
      ip += 5 + length;
    } else if (numberAt(ip, t.constant, length) && fieldAt(ip + length, t.field, t.kind) && NumberKind(t.kind)) {
      t.constantFirst = true;
      ip += length + 5;
    } else if (fieldAt(ip, t.field, t.kind) && t.kind == FT_DATE && dateAt(ip + 5, t.day)) {
      ip += 10;
    } else if (dateAt(ip, t.day) && fieldAt(ip + 5, t.field, t.kind) && t.kind == FT_DATE) {
      t.constantFirst = true;
      ip += 10;
    } else if (fieldAt(ip, t.field, t.kind) && t.kind == FT_CHARACTER && textAt(ip + 5, t.text, length)) {
      ip += 5 + length;
    } else if (textAt(ip, t.text, length) && fieldAt(ip + length, t.field, t.kind) && t.kind == FT_CHARACTER) {
      t.constantFirst = true;
      ip += length + 5;
    } else {
      return false;
    }
    if (ip >= code.size() || !IsComparison(code[ip])) return false;
    t.op = code[ip++];
    steps.push_back(t);
    if (++depth > 63) return false;
  }
  return false;
}

bool QvQuickTest::Evaluate(const QvFieldSource& fields, const QvRunServices& run, uint8_t& result,
                           uint32_t& errorOut) const {
  uint64_t stack = 0;  // truth values, newest in bit 0
  uint32_t error = 0;
  const int count = fields.FieldCount();
  for (const Item& s : steps_) {
    if (s.step != Step::Test) {
      const bool b = stack & 1;
      stack >>= 1;
      const bool a = stack & 1;
      stack = (stack & ~uint64_t{1}) | ((s.step == Step::And ? (a && b) : (a || b)) ? 1 : 0);
      continue;
    }
    if (s.field >= count || fields.FieldKind(s.field) != s.kind) return false;
    const uint8_t status = fields.FieldStatusBits(s.field, false);
    if (s.kind == FT_DATE) {
      int32_t day = BLANK_DATE;
      if (const uint8_t* value = fields.FieldValue(s.field, false)) std::memcpy(&day, value, 4);
      const QvDateTime field = DateToCompare(day, status, error);
      const QvDateTime constant = DateToCompare(s.day, 0, error);
      const QvDateTime& left = s.constantFirst ? constant : field;
      const QvDateTime& right = s.constantFirst ? field : constant;
      const int cmp = s.op == CALC_EQ || s.op == CALC_NE ? CompareDateTimes(left, right)
                                                         : OrderDates(left, right, run.BlankDatesLast());
      stack = (stack << 1) | (Holds(s.op, cmp) ? 1 : 0);
      continue;
    }
    if (s.kind == FT_CHARACTER) {
      char field[QV_STRING_REGISTER], constant[QV_STRING_REGISTER];
      TextToCompare(reinterpret_cast<const char*>(fields.FieldValue(s.field, false)), QV_MAX_STRING, status, error,
                    field);
      TextToCompare(s.text.c_str(), s.text.size(), 0, error, constant);
      // The evaluator takes the second operand as the pattern of "=" and compares it first.
      const char* left = s.constantFirst ? constant : field;
      const char* right = s.constantFirst ? field : constant;
      int cmp;
      if (s.op == CALC_EQ || s.op == CALC_NE) {
        cmp = MatchPattern(right, left) == 1 ? 0 : 1;
      } else {
        const QvCollationSettings& c = Collation();
        const int r =
            CompareTable().CompareText(right, left, c.comparisonsIdentical ? 1 : 0, c.compareCaseCombined ? 1 : 0);
        cmp = -((r > 0) - (r < 0));
      }
      stack = (stack << 1) | (Holds(s.op, cmp) ? 1 : 0);
      continue;
    }
    error |= status;
    double v = 0;
    if (!status) {
      if (const uint8_t* value = fields.FieldValue(s.field, false)) {
        if (s.kind == FT_NUMERIC) std::memcpy(&v, value, 8);
        else v = value[0] != 0 ? 1 : 0;
      }
      if (IsNullNumber(v)) v = 0;
    }
    const double c = IsNullNumber(s.constant) ? 0 : s.constant;
    const int cmp = s.constantFirst ? CompareNumbers(c, v) : CompareNumbers(v, c);
    stack = (stack << 1) | (Holds(s.op, cmp) ? 1 : 0);
  }
  result = !error && (stack & 1) ? 1 : 0;
  errorOut = error;
  return true;
}

}  // namespace qvexpr
