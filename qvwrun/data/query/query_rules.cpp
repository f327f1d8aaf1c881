// Selection rules as the rule editor and the report file hold them: the rule lines, the checks a
// line must pass, the query code built from them and read back, and its upkeep.
#include "qvwrun/data/query/query.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/query/query_items.h"
#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/format.h"
#include "qvwrun/expr/tokens.h"

namespace qvscan {
namespace {

// Indexed by the check code that ValidateQueryLine and ValidateQueryLines set, so the order of the
// entries is fixed. Places 0 and 29 hold empty texts to keep the numbering, and the last index,
// 31, is the upper bound tested in QueryCheckText: a new entry needs both changed together.
constexpr const char* kCheckTexts[] = {
    "",
    "Field is missing",
    "Unterminated string",
    "Field name must be qualified",
    "Numeric value required",
    "Character string required",
    "Date required",
    "Invalid date value",
    "Invalid use of QUERY function",
    "Field types do not match",
    "Logical value required",
    "Invalid value",
    "Cannot compare a memo field to another field",
    "Cannot use a field in a range",
    "Cannot use a field in a list",
    "Single value required",
    "Field name is not allowed in a range or list",
    "Range must contain two items",
    "Cannot use an empty value in range",
    "Range out of order",
    "List must contain at least two items",
    "Unbalanced parentheses",
    "Cannot query on composite record number field",
    "Cannot query on page number field",
    "Cannot query on running total if any totals are pre-processed",
    "Can query only on highest level pre-processed totals",
    "Invalid running total query",
    "Wildcard characters not allowed",
    "Range or list value is too long",
    "",
    "Datetime required",
    "Time required",
};

// Indexed by a line's comparison, 0 to 12; QueryRuleText checks that upper bound before it reads
// here.
constexpr const char* kCompareWords[] = {"",
                                         "equal to",
                                         "not equal to",
                                         "greater than",
                                         "greater than or equal to",
                                         "less than",
                                         "less than or equal to",
                                         "in the range",
                                         "not in the range",
                                         "in the list",
                                         "not in the list",
                                         "like",
                                         "not like"};

// Writes the value's bytes as they lie in memory, the form ReadItem takes back. The width comes
// from T, so callers name int32_t, double or uint16_t where the argument's own type could give an
// item of another length than QueryItemSize counts.
template <typename T>
void Append(std::vector<uint8_t>& out, T v) {
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), b, b + sizeof v);
}

}  // namespace

const char* QueryCheckText(int code) {
  if (code < 1 || code > 31) return "";
  return kCheckTexts[code];
}

// The size counts the tag byte, so a text of two characters takes 4: tag, two characters and the
// closing zero. The result can exceed what is available, for a cut-off fixed item as well as for a
// text, and readers must compare it with the bytes left before they use the item.
std::size_t QueryItemSize(const uint8_t* item, std::size_t available) {
  if (available == 0) return 0;
  switch (item[0]) {
    case QI_FIELD: return 5;
    case QI_STRING:
    case QI_MEMO: {
      // The search stops at the end of the code. With 3 bytes left and no closing zero after "ab",
      // the length is 2 and the size 4, one more than there is, which is how callers notice the
      // missing zero.
      std::size_t len = strnlen(reinterpret_cast<const char*>(item + 1), available - 1);
      return len + 2;
    }
    case QI_NUMBER: return 9;
    case QI_DATE: return 5;
    case QI_LOGICAL: return 2;
    case QI_DATETIME: return 13;
    case QI_TIME: return 9;
    // Connectors, parentheses, the end mark, comparison codes and zero bytes are one byte each. A
    // walk therefore moves on by at least one byte while any are left.
    default: return 1;
  }
}

// ---- Rule lines and query code ----

QvQueryRules::QvQueryRules(QvCalcEngine& engine, const QvQueryFieldRoles* roles)
    : engine_(engine), roles_(roles ? roles : &defaultRoles_) {}

// With no field source, or a number outside it, the field passes as a character field, so the
// checks and EmptyQueryItem still have a kind to work with.
uint32_t QvQueryRules::KindOf(int field) const {
  QvFieldSource* f = engine_.Fields();
  if (!f || field < 0 || field >= f->FieldCount()) return FT_CHARACTER;
  return f->FieldInfo(field).Kind();
}

// Gives the check code for a value whose type does not suit a field of this kind. Character and
// memo fields share code 5, by the default branch.
int QvQueryRules::TypeRequiredCheck(uint32_t kind) {
  switch (kind & FT_KIND_MASK) {
    case FT_NUMERIC: return 4;
    case FT_LOGICAL: return 10;
    case FT_DATE: return 6;
    case FT_DATETIME: return 30;
    case FT_TIME: return 31;
    default: return 5;
  }
}

// Appends the item that stands for "no value" in this field and returns the bytes added, such as 9
// for a number or 13 for a datetime. A time field gets a null number item, which RenderValue turns
// back into empty text.
std::size_t QvQueryRules::EmptyQueryItem(std::vector<uint8_t>& out, int field) const {
  std::size_t before = out.size();
  switch (KindOf(field)) {
    case FT_MEMO:
      out.push_back(QI_MEMO);
      out.push_back(0);
      break;
    case FT_NUMERIC:
    case FT_TIME:
      out.push_back(QI_NUMBER);
      Append(out, NULL_NUMBER);
      break;
    case FT_LOGICAL:
      out.push_back(QI_LOGICAL);
      out.push_back(0);
      break;
    case FT_DATE:
      out.push_back(QI_DATE);
      Append(out, BLANK_DATE);
      break;
    case FT_DATETIME:
      out.push_back(QI_DATETIME);
      Append(out, BLANK_DATE);
      Append(out, NULL_NUMBER);
      break;
    default:
      out.push_back(QI_STRING);
      out.push_back(0);
      break;
  }
  return out.size() - before;
}

namespace {

// One value read from a rule's value text.
struct RuleValue {
  // Tells which of the members below carries the value; the others keep their defaults. An empty
  // string, a blank date and a null time all become Empty, so the later checks need test one kind
  // for a missing value.
  enum Kind { Empty, Number, Text, Date, DateTime, Time, Logical, Field } kind = Empty;
  double number = 0;
  std::string text;
  int32_t day = BLANK_DATE;
  double time = NULL_NUMBER;
  bool logical = false;
  int field = -1;
  int position = 0;
  bool wildcard = false;
};

}  // namespace

// Checks the field first, then each token of the value text, then the number and order of the
// values. On failure code indexes kCheckTexts, and errorPosition is where the offending token
// starts, or -1 when the fault belongs to the line as a whole.
bool QvQueryRules::ValidateQueryLine(const QvQueryLine& line, int& code, int& errorPosition) {
  errorPosition = -1;
  code = 0;
  // Holds code 24 or 25 found on the line's own field until everything else has passed, so that
  // any other fault on the line is reported in its place.
  int deferred = 0;
  auto fail = [&](int c, int pos = -1) {
    code = c;
    errorPosition = pos;
    return false;
  };
  if (line.field < 0) return fail(1);
  if (roles_->IsRecordNumberField(line.field)) return fail(22);
  if (roles_->IsPageNumberField(line.field)) return fail(23);
  // Gives 0 for a field that is no total. Without pre-totals a plain total passes and another
  // total gets 26; with them, the total must be a pre-total (else 24) and stand at the first
  // pre-total level (else 25).
  auto runningTotalCheck = [&](int field) -> int {
    if (!roles_->IsTotal(field)) return 0;
    if (!roles_->HasPreTotals()) return roles_->IsPlainTotal(field) ? 0 : 26;
    if (!roles_->IsPreTotal(field)) return 24;
    if (roles_->TotalLevel(field) != roles_->FirstPreTotalLevel()) return 25;
    return 0;
  };
  {
    int t = runningTotalCheck(line.field);
    if (t == 24 || t == 25) deferred = t;
    else if (t) return fail(t);
  }
  if (roles_->UsesQueryFunction(line.field)) return fail(8);
  // The engine keeps the prepared text and NextToken reads from it by position, so no other text
  // may be prepared until the loop below is done.
  if (engine_.PrepareExpressionText(line.valueText) != 0) return fail(2);
  const uint32_t kind = KindOf(line.field);
  // 1 for a range, 2 for a list, 0 for a comparison with a single value.
  const int mode = (line.comparison == QC_IN_RANGE || line.comparison == QC_NOT_IN_RANGE) ? 1
                   : (line.comparison == QC_IN_LIST || line.comparison == QC_NOT_IN_LIST) ? 2
                                                                                          : 0;
  std::vector<RuleValue> values;
  bool wildcards = false;
  int position = 0;
  bool expectValue = true;  // first token, or after a comma
  bool lastWasComma = false;
  bool negate = false;
  while (true) {
    // NextToken moves position past the token; its start is kept for reporting a fault.
    int start = position;
    QvCalcEngine::Token tok = engine_.NextToken(position, false);
    if (tok.code == TOK_END) break;
    if (tok.code == TOK_COMMA) {
      // In "1,,3" the second comma arrives while a value is still expected, so an empty one is
      // added and the line has three values.
      if (expectValue) values.push_back({});  // a comma first or after a comma: an empty value
      expectValue = true;
      lastWasComma = true;
      continue;
    }
    lastWasComma = false;
    if (tok.code == TOK_MINUS && expectValue && !negate) {
      negate = true;
      // The look ahead works on a copy of the position, so the number itself is read again by the
      // next turn of the loop, which applies the sign. A minus before anything but a number is
      // refused here.
      int peek = position;
      QvCalcEngine::Token next = engine_.NextToken(peek, false);
      if (next.code != TOK_NUMBER) return fail(11, start);
      continue;
    }
    // Two values with no comma between them, as in "1 2", fail at the second.
    if (!expectValue) return fail(11, start);
    RuleValue v;
    v.position = start;
    switch (tok.code) {
      case TOK_NUMBER:
        // Tested before the sign is applied, so the same limit holds for negative values.
        if (tok.number >= 1e18) return fail(11, start);
        if (kind != FT_NUMERIC) return fail(TypeRequiredCheck(kind), start);
        v.kind = RuleValue::Number;
        v.number = negate ? -tok.number : tok.number;
        break;
      case TOK_STRING:
        if (kind != FT_CHARACTER && kind != FT_MEMO) return fail(TypeRequiredCheck(kind), start);
        if (tok.text.find_first_of("*?") != std::string::npos) wildcards = true;
        v.kind = tok.text.empty() ? RuleValue::Empty : RuleValue::Text;
        v.text = tok.text;
        break;
      case TOK_DATE:
        // A blank date serves as the empty value of date, datetime and time fields alike, so it
        // must be accepted before the type check below, which would refuse it for the last two.
        if (tok.day == BLANK_DATE && (kind == FT_DATE || kind == FT_DATETIME || kind == FT_TIME)) {
          v.kind = RuleValue::Empty;
          break;
        }
        if (kind != FT_DATE) return fail(TypeRequiredCheck(kind), start);
        if (tok.day == INVALID_DATE) return fail(7, start);
        v.kind = RuleValue::Date;
        v.day = tok.day;
        break;
      case TOK_DATETIME:
        if (kind != FT_DATETIME) return fail(TypeRequiredCheck(kind), start);
        if (tok.day == INVALID_DATE) return fail(7, start);
        v.kind = RuleValue::DateTime;
        v.day = tok.day;
        v.time = tok.time;
        break;
      case TOK_TIME:
        if (kind != FT_TIME) return fail(TypeRequiredCheck(kind), start);
        v.kind = IsNullNumber(tok.time) ? RuleValue::Empty : RuleValue::Time;
        v.time = tok.time;
        break;
      case TOK_TRUE:
      case TOK_FALSE:
        if (kind != FT_LOGICAL) return fail(10, start);
        v.kind = RuleValue::Logical;
        v.logical = tok.code == TOK_TRUE;
        break;
      case TOK_FIELD: {
        if (roles_->IsRecordNumberField(tok.field)) return fail(22, start);
        if (roles_->IsPageNumberField(tok.field)) return fail(23, start);
        int t = runningTotalCheck(tok.field);
        // A total on the value side fails at once, even with 24 or 25; those codes are put off
        // only for the line's own field.
        if (t) return fail(t, start);
        if (mode == 1) return fail(13, start);
        if (mode == 2) return fail(14, start);
        if (roles_->UsesQueryFunction(tok.field)) return fail(8, start);
        uint32_t other = KindOf(tok.field);
        // A memo field is matched with a character field, not with another memo; other kinds need
        // a field of their own kind.
        bool match = kind == FT_MEMO ? other == FT_CHARACTER : other == kind;
        if (!match) return fail(9, start);
        v.kind = RuleValue::Field;
        v.field = tok.field;
        break;
      }
      case TOK_AMBIGUOUS_FIELD: return fail(3, start);
      default: return fail(11, start);
    }
    negate = false;
    values.push_back(v);
    expectValue = false;
  }
  if (negate) return fail(11, position);
  // An empty value text counts as one empty value, and "5," as two, the second empty. The list is
  // therefore not empty from here on, and values[0] can be read.
  if (values.empty() || lastWasComma) values.push_back({});
  const int cmp = line.comparison;
  if (mode == 0) {
    if (values.size() > 1) return fail(15);
    // This relies on the four ordering comparisons having consecutive codes from QC_GREATER to
    // QC_LESS_EQUAL. Equal and not equal may be used with an empty value.
    if (cmp >= QC_GREATER && cmp <= QC_LESS_EQUAL && values[0].kind == RuleValue::Empty) return fail(18);
  } else if (mode == 1) {
    if (values.size() != 2) return fail(17);
    if (values[0].kind == RuleValue::Empty || values[1].kind == RuleValue::Empty) return fail(18);
    const RuleValue& lo = values[0];
    const RuleValue& hi = values[1];
    bool outOfOrder = false;
    // Both bounds have the same kind by now: the token checks tie each to the field's kind, and
    // empty values and fields have been refused. Equal bounds pass, so "5,5" is a valid range.
    switch (lo.kind) {
      case RuleValue::Number: outOfOrder = lo.number > hi.number; break;
      case RuleValue::Date: outOfOrder = lo.day > hi.day; break;
      case RuleValue::DateTime: outOfOrder = lo.day > hi.day || (lo.day == hi.day && lo.time > hi.time); break;
      case RuleValue::Time: outOfOrder = lo.time > hi.time; break;
      case RuleValue::Text: {
        // Text bounds are ordered by the comparison table under the collation settings for
        // comparisons, not by plain byte values.
        std::string a = RestoreBlanks(lo.text), b = RestoreBlanks(hi.text);
        const QvCollationSettings& c = Collation();
        outOfOrder = CompareTable().CompareText(a.c_str(), b.c_str(), c.comparisonsIdentical ? 1 : 0,
                                                c.compareCaseCombined ? 1 : 0) > 0;
        break;
      }
      default: break;
    }
    if (outOfOrder) return fail(19);
  } else if (values.size() == 1) {
    return fail(20);
  }
  // A string holding * or ? is accepted with equal, not equal and the two list comparisons; a
  // range or an ordering comparison gets 27.
  if (wildcards && cmp != QC_EQUAL && cmp != QC_NOT_EQUAL && cmp != QC_IN_LIST && cmp != QC_NOT_IN_LIST)
    return fail(27);
  if (deferred) return fail(deferred);
  return true;
}

// lineNumber counts from 0. A fault of a line ends the check at once, except codes 24 and 25: the
// first of these is remembered and reported if neither a later line nor the parentheses fail.
bool QvQueryRules::ValidateQueryLines(std::span<const QvQueryLine> lines, int& code, int& lineNumber) {
  code = 0;
  lineNumber = 0;
  int firstDeferred = 0, deferredLine = 0;
  int depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int c = 0, pos = -1;
    if (!ValidateQueryLine(lines[i], c, pos)) {
      if (c != 24 && c != 25) {
        code = c;
        lineNumber = static_cast<int>(i);
        return false;
      }
      if (!firstDeferred) {
        firstDeferred = c;
        deferredLine = static_cast<int>(i);
      }
    }
    depth += lines[i].openParens;
    depth -= lines[i].closeParens;
    // A close without its open must stop the count, since a later open would bring it back to 0:
    // one close, then one open, runs -1, 0 and would look balanced.
    if (depth < 0) break;
  }
  if (depth != 0) {
    code = 21;
    lineNumber = 0;
    return false;
  }
  if (firstDeferred) {
    code = firstDeferred;
    lineNumber = deferredLine;
    return false;
  }
  return true;
}

// Writes for each line the connector, open parentheses, field item, comparison byte, value items,
// end mark and close parentheses, and one zero after the last line. A single rule comparing a
// field with a number takes 5 + 1 + 9 + 1 + 1 = 17 bytes. Types and value counts are not checked
// here, so the lines should have passed ValidateQueryLines first.
bool QvQueryRules::BuildQueryCode(std::span<const QvQueryLine> lines, std::vector<uint8_t>& code) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const QvQueryLine& line = lines[i];
    // The first line has no connector in the code, whatever it holds; on later lines any value but
    // 1 is written as "or".
    if (i > 0) out.push_back(line.connector == 1 ? QUERY_AND : QUERY_OR);
    for (int p = 0; p < line.openParens; ++p) out.push_back(QI_OPEN);
    out.push_back(QI_FIELD);
    Append<int32_t>(out, line.field);
    out.push_back(line.comparison >= 1 && line.comparison <= 10 ? line.comparison : 0);
    if (engine_.PrepareExpressionText(line.valueText) != 0) return false;
    const uint32_t kind = KindOf(line.field);
    int position = 0;
    bool expectValue = true, lastWasComma = false, negate = false, any = false;
    while (true) {
      QvCalcEngine::Token tok = engine_.NextToken(position, false);
      if (tok.code == TOK_END) break;
      if (tok.code == TOK_COMMA) {
        // Commas are counted as in ValidateQueryLine: "1,,3" gives a number, an empty item of the
        // field's kind and a number.
        if (expectValue) EmptyQueryItem(out, line.field);
        expectValue = true;
        lastWasComma = true;
        any = true;
        continue;
      }
      lastWasComma = false;
      if (tok.code == TOK_MINUS) {
        negate = true;
        continue;
      }
      any = true;
      expectValue = false;
      switch (tok.code) {
        case TOK_NUMBER:
          out.push_back(QI_NUMBER);
          Append<double>(out, negate ? -tok.number : tok.number);
          break;
        case TOK_FIELD:
          out.push_back(QI_FIELD);
          Append<int32_t>(out, tok.field);
          break;
        case TOK_TRUE:
        case TOK_FALSE:
          out.push_back(QI_LOGICAL);
          out.push_back(tok.code == TOK_TRUE ? 1 : 0);
          break;
        case TOK_STRING:
          if (tok.text.empty()) {
            // Goes by the field's kind, so an empty string for a memo field is stored as a memo
            // item.
            EmptyQueryItem(out, line.field);
          } else {
            std::string text = tok.text;
            // Hard spaces are turned into blanks before storing, so the code holds plain blanks
            // whichever way the text was typed.
            HardSpacesToBlanks(text);
            out.push_back(kind == FT_MEMO ? QI_MEMO : QI_STRING);
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
          }
          break;
        case TOK_DATE:
          // For a datetime or time field the blank date becomes that field's own empty item. A
          // date field can take the branch below, which writes the same bytes as its empty item.
          if (tok.day == BLANK_DATE && kind != FT_DATE) {
            EmptyQueryItem(out, line.field);
          } else {
            out.push_back(QI_DATE);
            Append<int32_t>(out, tok.day);
          }
          break;
        case TOK_DATETIME:
          out.push_back(QI_DATETIME);
          Append<int32_t>(out, tok.day);
          Append<double>(out, tok.time);
          break;
        case TOK_TIME:
          out.push_back(QI_TIME);
          Append<double>(out, tok.time);
          break;
        default: return false;
      }
      negate = false;
    }
    // Covers a value text without any token and one that ends in a comma, so at least one value
    // item stands before the end mark.
    if (!any || lastWasComma) EmptyQueryItem(out, line.field);
    out.push_back(QI_END);
    for (int p = 0; p < line.closeParens; ++p) out.push_back(QI_CLOSE);
  }
  out.push_back(0);
  // The caller's code is replaced only here; after a failure it still holds what it held before.
  code = std::move(out);
  return true;
}

std::string QvQueryRules::FieldDisplayName(int field) const {
  QvFieldSource* fields = engine_.Fields();
  if (!fields || field < 0 || field >= fields->FieldCount()) return "???";
  QvFieldInfo f = fields->FieldInfo(field);
  std::string name(f.name);
  std::string escaped;
  for (char c : name) {
    if (c == ' ') escaped += '\\';
    escaped += c;
  }
  if (f.table >= 0 && f.table < 100) {
    for (int i = 0; i < fields->FieldCount(); ++i) {
      if (i == field) continue;
      std::string other(fields->FieldInfo(i).name);
      if (EqualNoCase(other, name)) {
        std::string alias = fields->TableAlias(f.table);
        if (!alias.empty()) return alias + "->" + escaped;
        break;
      }
    }
  }
  return escaped;
}

// item points at the tag, and the whole item is read without a bounds check, so the caller must
// have compared its size with the bytes left, as QueryToText does. open and close surround
// character and memo values.
std::string QvQueryRules::RenderValue(const uint8_t* item, char open, char close) {
  const QvDocSettings& st = engine_.Settings();
  switch (item[0]) {
    case QI_FIELD: return FieldDisplayName(ReadItem<int32_t>(item + 1));
    case QI_STRING:
    case QI_MEMO: return std::string(1, open) + reinterpret_cast<const char*>(item + 1) + close;
    case QI_NUMBER: {
      double v = ReadItem<double>(item + 1);
      // A null number gives empty text, which BuildQueryCode turns into an empty item again.
      if (IsNullNumber(v)) return {};
      QvFormatField f{FT_NUMERIC, 0x3002, 0, 20, 0, 0};
      return FormatValueText(st, f, item + 1, false).text;
    }
    case QI_LOGICAL: return item[1] ? "True" : "False";
    case QI_DATE: {
      int32_t d = ReadItem<int32_t>(item + 1);
      if (d == BLANK_DATE) return "{}";
      if (QvPartialDate::IsPartial(d)) {
        QvDateOrder order = ParseDatePicture(st.shortDatePicture);
        std::string parts[3];
        for (int i = 0; i < 3; ++i) {
          std::string p;
          char which = order.order[i];
          if (which == 'y') {
            uint32_t code = QvPartialDate::YearCode(d);
            if (code == QvPartialDate::kAnyYear) p = "*";
            else if (code == QvPartialDate::kCurrentYear) p = "@";
            else p = std::to_string(code < 1600 ? code + 1600 : code);
            p.resize(std::max<std::size_t>(p.size(), 4), ' ');
          } else {
            uint32_t v = which == 'm' ? QvPartialDate::Month(d) : QvPartialDate::Day(d);
            if (v == QvPartialDate::kAnyPart) p = "*";
            else if (v == QvPartialDate::kCurrentPart) p = "@";
            else {
              char b[8];
              std::snprintf(b, sizeof b, "%02u", v);
              p = b;
            }
            p.resize(std::max<std::size_t>(p.size(), 2), ' ');
          }
          parts[i] = p;
        }
        return "{" + parts[0] + "/" + parts[1] + "/" + parts[2] + "}";
      }
      if (!IsValidDayNumber(d)) return "{}";
      QvDateParts p = DayNumberToDate(d);
      return "{" + FormatDatePicture(p.month, p.day, p.year, st.shortDatePicture) + "}";
    }
    case QI_DATETIME: {
      int32_t d = ReadItem<int32_t>(item + 1);
      double t = ReadItem<double>(item + 5);
      std::string date;
      // Each half is left out by itself when it is invalid or null; with both missing the text is
      // "{ }".
      if (IsValidDayNumber(d)) {
        QvDateParts p = DayNumberToDate(d);
        date = FormatDatePicture(p.month, p.day, p.year, st.shortDatePicture);
      }
      std::string time;
      if (!IsNullNumber(t)) {
        QvTimeParts tp = SplitTimeOfDay(t);
        time = FormatTimeIntl(st, false, tp.hour, tp.minute, tp.second, true);
      }
      return "{" + date + " " + time + "}";
    }
    case QI_TIME: {
      double t = ReadItem<double>(item + 1);
      if (IsNullNumber(t)) return "{}";
      QvTimeParts tp = SplitTimeOfDay(t);
      return "{" + FormatTimeIntl(st, false, tp.hour, tp.minute, tp.second, true) + "}";
    }
    default: return {};
  }
}

// Goes over the code twice: first to choose the text delimiters, then to take the lines apart. It
// returns false when an item is cut off or out of place, and lines then still holds those read
// before the fault.
bool QvQueryRules::QueryToText(std::span<const uint8_t> code, std::vector<QvQueryLine>& lines) {
  lines.clear();
  // One delimiter for all character values.
  bool dq = false, ap = false, br = false;
  for (std::size_t p = 0; p < code.size();) {
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    if (code[p] == QI_STRING || code[p] == QI_MEMO) {
      // An unterminated text needs no check in this pass: its size is one more than the bytes
      // left, so the view of n - 2 bytes still ends with the code.
      std::string_view t(reinterpret_cast<const char*>(&code[p + 1]), n - 2);
      dq |= t.find('"') != std::string_view::npos;
      ap |= t.find('\'') != std::string_view::npos;
      br |= t.find_first_of("[]") != std::string_view::npos;
    }
    p += n;
  }
  char open = '"', close = '"';
  // The choice rests on all the texts together: if one is 5" pipe and none has an apostrophe,
  // every text is put between apostrophes. Brackets are used when both quote marks occur and no
  // bracket does.
  if (dq && !ap) open = close = '\'';
  else if (dq && ap && !br) {
    open = '[';
    close = ']';
  }
  std::size_t p = 0;
  uint8_t pendingConnector = 0;
  while (p < code.size()) {
    if (code[p] == 0) {
      ++p;
      continue;
    }
    QvQueryLine line;
    if (code[p] == QUERY_AND || code[p] == QUERY_OR) {
      pendingConnector = code[p] == QUERY_AND ? 1 : 2;
      ++p;
    }
    // A connector in front of the first rule is dropped, which agrees with BuildQueryCode writing
    // none there.
    line.connector = lines.empty() ? 0 : pendingConnector;
    while (p < code.size() && code[p] == QI_OPEN) {
      ++line.openParens;
      ++p;
    }
    if (p + 5 > code.size() || code[p] != QI_FIELD) return false;
    line.field = ReadItem<int32_t>(&code[p + 1]);
    p += 5;
    if (p >= code.size()) return false;
    // The comparison is taken by its place, right after the field item, before the loop starts to
    // read bytes as tags of values.
    line.comparison = code[p++];
    bool first = true;
    while (p < code.size() && code[p] != QI_END) {
      std::size_t n = QueryItemSize(&code[p], code.size() - p);
      // Must come before RenderValue, which trusts the item to be complete.
      if (n == 0 || p + n > code.size()) return false;
      if (!first) line.valueText += ",";
      if (code[p] == QI_FIELD) line.valueField = ReadItem<int32_t>(&code[p + 1]);
      line.valueText += RenderValue(&code[p], open, close);
      first = false;
      p += n;
    }
    if (p >= code.size()) return false;
    ++p;  // QI_END
    while (p < code.size() && code[p] == QI_CLOSE) {
      ++line.closeParens;
      ++p;
    }
    lines.push_back(std::move(line));
  }
  return true;
}

// Puts a line into words: connector 1, one open parenthesis, comparison 3 and value text 5 give
// "and (Price greater than 5)" if the line closes one parenthesis as well.
std::string QvQueryRules::QueryRuleText(const QvQueryLine& line) {
  std::string out;
  if (line.connector == 1) out += "and ";
  if (line.connector == 2) out += "or ";
  out.append(line.openParens, '(');
  out += FieldDisplayName(line.field);
  out += ' ';
  out += line.comparison <= 12 ? kCompareWords[line.comparison] : "";
  if (!line.valueText.empty()) {
    out += ' ';
    out += line.valueText;
  }
  out.append(line.closeParens, ')');
  return out;
}

// Gives an empty text for code that is empty, starts with the closing zero (a query without lines)
// or cannot be read. QueryRuleText supplies the "and" or "or", so only a blank is added between
// rules.
std::string QvQueryRules::QueryDescription(std::span<const uint8_t> code) {
  std::vector<QvQueryLine> lines;
  if (code.empty() || code[0] == 0 || !QueryToText(code, lines) || lines.empty()) return {};
  std::string out = "Include all records where ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ' ';
    out += QueryRuleText(lines[i]);
  }
  return out;
}

// Passes every complete field item to map, those compared with as well as those the rules are
// about, and writes the result over the old number. The code keeps its length. A result of -1 is
// stored too, and makes the function return true.
bool QvQueryRules::WalkQueryFields(std::span<uint8_t> code, const std::function<int(int)>& map) {
  bool unmatched = false;
  std::size_t p = 0;
  while (p < code.size()) {
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    if (code[p] == QI_FIELD && p + 5 <= code.size()) {
      int v = map(ReadItem<int32_t>(&code[p + 1]));
      if (v == -1) unmatched = true;
      int32_t stored = v;
      std::memcpy(&code[p + 1], &stored, 4);
    }
    p += n;
  }
  return unmatched;
}

// Converts between code with 2-byte field numbers and code with 4-byte ones: widen turns field
// items of 3 bytes into 5, otherwise 5 become 3. Other items are copied as they are. On false, out
// holds the part converted so far.
bool QvQueryRules::CopyQueryCode(std::span<const uint8_t> code, std::vector<uint8_t>& out, bool widen) {
  out.clear();
  std::size_t p = 0;
  while (p < code.size()) {
    // Fields are handled before QueryItemSize is asked, since it counts 5 bytes for a field and
    // would misplace every later item of the narrow form.
    if (code[p] == QI_FIELD) {
      if (widen) {
        if (p + 3 > code.size()) return false;
        uint16_t n = ReadItem<uint16_t>(&code[p + 1]);
        out.push_back(QI_FIELD);
        Append<int32_t>(out, n);
        p += 3;
      } else {
        if (p + 5 > code.size()) return false;
        int32_t n = ReadItem<int32_t>(&code[p + 1]);
        out.push_back(QI_FIELD);
        // The low 16 bits are kept, so 70000 would be stored as 4464.
        Append<uint16_t>(out, static_cast<uint16_t>(n & 0xFFFF));
        p += 5;
      }
      continue;
    }
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    if (p + n > code.size()) return false;
    out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(p),
               code.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
  }
  return true;
}

// Works in place and exchanges single bytes, so no item changes its length. Text is touched when
// its item directly follows a comparison byte.
void QvQueryRules::ApplySpaceSubstitute(std::span<uint8_t> code, unsigned char fileHardSpace) {
  std::size_t p = 0;
  bool afterComparison = false;
  while (p < code.size()) {
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    uint8_t tag = code[p];
    if (afterComparison && (tag == QI_STRING || tag == QI_MEMO)) {
      // The bound stops before the closing zero: for a text of two characters, n is 4 and the
      // bytes at p + 1 and p + 2 are visited.
      for (std::size_t i = p + 1; i + 1 < p + n; ++i)
        if (code[i] == fileHardSpace) code[i] = ' ';
    }
    // Set after the test above, so that it describes the item just passed when the next one is
    // looked at.
    afterComparison = tag >= 1 && tag <= 12;
    p += n;
  }
}

}  // namespace qvscan
