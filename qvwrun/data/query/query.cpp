/*
 * Checks, encodes, prints and evaluates the record selection rules of a query. QvQueryRules turns
 * rule lines into a byte code of tagged items and back into text; the lines go through its checks
 * before BuildQueryCode encodes them. CompileQuery parses that code into compiled_, a prefix form
 * with lengths that EvaluateQuery walks against the current field values. For partly read records,
 * PrepareQueryTree lays nodes over compiled_, MarkQueryDependencies gives the leaves levels, and
 * EarlyQueryTest decides what it can, with ResetQueryTree clearing the stored verdicts. Rule text
 * is prepared in engine_ and then read token by token, so one line is finished before the next is
 * prepared.
 */
#include "qvwrun/data/query/query.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/format.h"
#include "qvwrun/expr/tokens.h"

namespace qvdata {
namespace {

// The index is the check code, and the checks below return these codes as plain numbers, so each
// entry must keep its place. Inserting one in the middle would shift the message of every later
// code.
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

// Indexed by the comparison byte of a rule, so the order is tied to the QC_ values; QueryRuleText
// prints nothing for a byte above 12, the last index here.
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

template <typename T>
T Get(const uint8_t* p) {
  // Items are packed without padding, so a number may start at any address; copying the bytes
  // avoids a misaligned read.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Append(std::vector<uint8_t>& out, T v) {
  // Writes the value's bytes in the machine's own order, which is what Get reads back.
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), b, b + sizeof v);
}

std::string Restored(std::string s) {
  // Hard spaces become blanks first, so that trailing hard spaces are stripped together with
  // ordinary trailing blanks.
  HardSpacesToBlanks(s);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool HasWildcards(const char* text) {
  // The star and question mark always count as wildcards; the two characters from PatternChars
  // count only when they are set, zero meaning none.
  const QvPatternChars& p = PatternChars();
  for (const char* c = text; *c; ++c)
    if (*c == '*' || *c == '?' || (p.anySequence && *c == p.anySequence) || (p.anyCharacter && *c == p.anyCharacter))
      return true;
  return false;
}

}  // namespace

const char* QueryCheckText(int code) {
  // 31 is the last index of kCheckTexts and has to grow with it; codes outside the table give an
  // empty text.
  if (code < 1 || code > 31) return "";
  return kCheckTexts[code];
}

// Gives the step from one item to the next, and every walk over query code relies on it. A size is
// the tag plus its payload: a field is 1 + 4 = 5 bytes, a datetime 1 + 4 + 8 = 13, the string "ab"
// 1 + 2 + 1 = 4 with its closing zero. The result may exceed the bytes available when an item is
// cut off, so a caller that must reject such code compares the end of the item with the size. Only
// an empty rest gives 0.
std::size_t QueryItemSize(const uint8_t* item, std::size_t available) {
  if (available == 0) return 0;
  switch (item[0]) {
    case QI_FIELD: return 5;
    case QI_STRING:
    case QI_MEMO: {
      std::size_t len = strnlen(reinterpret_cast<const char*>(item + 1), available - 1);
      return len + 2;
    }
    case QI_NUMBER: return 9;
    case QI_DATE: return 5;
    case QI_LOGICAL: return 2;
    case QI_DATETIME: return 13;
    case QI_TIME: return 9;
    default: return 1;
  }
}

// ---- Rule lines and query code ----

QvQueryRules::QvQueryRules(QvCalcEngine& engine, const QvQueryFieldRoles* roles)
    : engine_(engine), roles_(roles ? roles : &defaultRoles_) {}

// A field number outside the field list is treated as a character field, which decides how its
// values are checked and which empty item it gets.
uint32_t QvQueryRules::KindOf(int field) const {
  QvFieldSource* f = engine_.Fields();
  if (!f || field < 0 || field >= f->FieldCount()) return FT_CHARACTER;
  return f->FieldInfo(field).Kind();
}

// Maps a field kind to the index of its "required" message in kCheckTexts, such as 6 for a date
// field. Memo fields share the default with character fields.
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

// Appends the item that stands for "no value" in the form the field's kind expects, and returns
// the bytes added. A time field gets a number item holding the null number, which is why
// CompareQueryValue accepts number items for times.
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

// Reads the value text token by token into a list of values, then checks their count, order and
// wildcards against the comparison. On success code is 0; on failure it is an index into
// kCheckTexts. BuildQueryCode reads the same tokens with fewer checks, so a change in the accepted
// syntax has to be made in both.
bool QvQueryRules::ValidateQueryLine(const QvQueryLine& line, int& code, int& errorPosition) {
  errorPosition = -1;
  code = 0;
  int deferred = 0;
  // A position of -1 says that the error belongs to the whole rule and not to one spot in its
  // text.
  auto fail = [&](int c, int pos = -1) {
    code = c;
    errorPosition = pos;
    return false;
  };
  if (line.field < 0) return fail(1);
  if (roles_->IsRecordNumberField(line.field)) return fail(22);
  if (roles_->IsPageNumberField(line.field)) return fail(23);
  // Returns 0 if the field may be queried. Without pre-processed totals only a plain total passes;
  // with them, the field must itself be a pre-processed total at the first such level.
  auto runningTotalCheck = [&](int field) -> int {
    if (!roles_->IsTotal(field)) return 0;
    if (!roles_->HasPreTotals()) return roles_->IsPlainTotal(field) ? 0 : 26;
    if (!roles_->IsPreTotal(field)) return 24;
    if (roles_->TotalLevel(field) != roles_->FirstPreTotalLevel()) return 25;
    return 0;
  };
  {
    // Codes 24 and 25 on the rule's own field are held back until the rest of the line has passed,
    // so that any other error in the line is reported in their place.
    int t = runningTotalCheck(line.field);
    if (t == 24 || t == 25) deferred = t;
    else if (t) return fail(t);
  }
  if (roles_->UsesQueryFunction(line.field)) return fail(8);
  // Hands the text to the engine, whose NextToken calls then read from it; preparing another text
  // in between would replace what this loop is reading.
  if (engine_.PrepareExpressionText(line.valueText) != 0) return fail(2);
  const uint32_t kind = KindOf(line.field);
  // 1 is a range, 2 a list and 0 a comparison with a single value.
  const int mode = (line.comparison == QC_IN_RANGE || line.comparison == QC_NOT_IN_RANGE) ? 1
                   : (line.comparison == QC_IN_LIST || line.comparison == QC_NOT_IN_LIST) ? 2
                                                                                          : 0;
  std::vector<RuleValue> values;
  bool wildcards = false;
  int position = 0;
  bool expectValue = true;  // first token, or after a comma
  bool lastWasComma = false;
  bool negate = false;
  // An empty place between commas counts as a value. For "5,,9" the first comma only ends the 5,
  // the second finds a value still expected and adds an empty one, and the 9 makes three, which a
  // list accepts and a range refuses with code 17.
  while (true) {
    int start = position;
    QvCalcEngine::Token tok = engine_.NextToken(position, false);
    if (tok.code == TOK_END) break;
    if (tok.code == TOK_COMMA) {
      if (expectValue) values.push_back({});  // a comma first or after a comma: an empty value
      expectValue = true;
      lastWasComma = true;
      continue;
    }
    lastWasComma = false;
    // A minus is accepted only before a value and only with a number right behind it. The look
    // ahead uses a copy of the position, so the number is still read by the next round, which
    // applies the sign.
    if (tok.code == TOK_MINUS && expectValue && !negate) {
      negate = true;
      int peek = position;
      QvCalcEngine::Token next = engine_.NextToken(peek, false);
      if (next.code != TOK_NUMBER) return fail(11, start);
      continue;
    }
    if (!expectValue) return fail(11, start);
    RuleValue v;
    v.position = start;
    switch (tok.code) {
      case TOK_NUMBER:
        if (tok.number >= 1e18) return fail(11, start);
        if (kind != FT_NUMERIC) return fail(TypeRequiredCheck(kind), start);
        v.kind = RuleValue::Number;
        v.number = negate ? -tok.number : tok.number;
        break;
      case TOK_STRING:
        if (kind != FT_CHARACTER && kind != FT_MEMO) return fail(TypeRequiredCheck(kind), start);
        // Wildcards are only noted here; whether they are allowed depends on the comparison and is
        // settled after all values are read.
        if (tok.text.find_first_of("*?") != std::string::npos) wildcards = true;
        v.kind = tok.text.empty() ? RuleValue::Empty : RuleValue::Text;
        v.text = tok.text;
        break;
      case TOK_DATE:
        // A blank date is the empty value for datetime and time fields too, so this test has to
        // come before the one that demands a date field.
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
        if (t) return fail(t, start);
        if (mode == 1) return fail(13, start);
        if (mode == 2) return fail(14, start);
        if (roles_->UsesQueryFunction(tok.field)) return fail(8, start);
        uint32_t other = KindOf(tok.field);
        // A memo field can be compared only with a character field; other fields need a partner of
        // their own kind.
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
  // Text with no value at all, or one that ends in a comma, is short of a value that the loop
  // never added: "5," becomes 5 and an empty value.
  if (values.empty() || lastWasComma) values.push_back({});
  const int cmp = line.comparison;
  if (mode == 0) {
    if (values.size() > 1) return fail(15);
    // Equal and not equal may test for an empty value, but an ordering against nothing is refused.
    if (cmp >= QC_GREATER && cmp <= QC_LESS_EQUAL && values[0].kind == RuleValue::Empty) return fail(18);
  } else if (mode == 1) {
    if (values.size() != 2) return fail(17);
    if (values[0].kind == RuleValue::Empty || values[1].kind == RuleValue::Empty) return fail(18);
    const RuleValue& lo = values[0];
    const RuleValue& hi = values[1];
    bool outOfOrder = false;
    switch (lo.kind) {
      case RuleValue::Number: outOfOrder = lo.number > hi.number; break;
      case RuleValue::Date: outOfOrder = lo.day > hi.day; break;
      case RuleValue::DateTime: outOfOrder = lo.day > hi.day || (lo.day == hi.day && lo.time > hi.time); break;
      case RuleValue::Time: outOfOrder = lo.time > hi.time; break;
      case RuleValue::Text: {
        // Text bounds are compared under the current collation settings, after hard spaces and
        // trailing blanks are evened out as FieldText does for field values. Equal bounds are in
        // order.
        std::string a = Restored(lo.text), b = Restored(hi.text);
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
  // Patterns make sense only for a match, so orderings and ranges refuse them.
  if (wildcards && cmp != QC_EQUAL && cmp != QC_NOT_EQUAL && cmp != QC_IN_LIST && cmp != QC_NOT_IN_LIST)
    return fail(27);
  // Nothing else was wrong with the line, so the code held back at the start is reported now.
  if (deferred) return fail(deferred);
  return true;
}

// Reports one error for the whole set, by this priority: the first line with a code other than 24
// or 25, then unbalanced parentheses, then the first line with 24 or 25. lineNumber counts from 0
// and stays 0 for the parentheses error.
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

// Writes for each line its connector, opening parentheses, field, comparison, values, an end mark
// and closing parentheses. It does not repeat the type and count checks, so the lines should have
// passed ValidateQueryLines. The result is built aside, and code keeps its old content if a line
// fails.
bool QvQueryRules::BuildQueryCode(std::span<const QvQueryLine> lines, std::vector<uint8_t>& code) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const QvQueryLine& line = lines[i];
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
        // Mirrors the value count of ValidateQueryLine: a comma where a value was still expected
        // writes an empty item, so the items in the code match the values that were checked.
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
            EmptyQueryItem(out, line.field);
          } else {
            std::string text = tok.text;
            HardSpacesToBlanks(text);
            out.push_back(kind == FT_MEMO ? QI_MEMO : QI_STRING);
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
          }
          break;
        case TOK_DATE:
          // A blank date used with a field of another kind is written as that kind's empty item,
          // since CompareQueryValue picks its reading by the kind of the field.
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
    // Covers the value no token stands for: an empty text, or the place after a last comma. A rule
    // written here thus has at least one value item, which CompileQuery requires.
    if (!any || lastWasComma) EmptyQueryItem(out, line.field);
    out.push_back(QI_END);
    for (int p = 0; p < line.closeParens; ++p) out.push_back(QI_CLOSE);
  }
  // The closing zero ends the code for QueryLineCount and CompileQuery.
  out.push_back(0);
  code = std::move(out);
  return true;
}

int QvQueryRules::QueryLineCount(std::span<const uint8_t> code) const {
  if (code.empty() || code[0] == 0) return 0;
  int connectors = 0;
  // Steps item by item instead of scanning bytes, because the bytes inside a number or text can
  // equal a connector. Each connector joins two rules, so two of them mean three lines.
  std::size_t p = 0;
  while (p < code.size() && code[p] != 0) {
    if (code[p] == QUERY_AND || code[p] == QUERY_OR) ++connectors;
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    if (n == 0) break;
    p += n;
  }
  return connectors + 1;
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
  // The table alias is put in front only when another field has the same name, ignoring case, so
  // names that are unique stay short. If the table has no alias the bare name is used.
  if (f.table >= 0 && f.table < 100) {
    for (int i = 0; i < fields->FieldCount(); ++i) {
      if (i == field) continue;
      std::string other(fields->FieldInfo(i).name);
      if (other.size() == name.size() && CompareNoCase(other.c_str(), name.c_str()) == 0) {
        std::string alias = fields->TableAlias(f.table);
        if (!alias.empty()) return alias + "->" + escaped;
        break;
      }
    }
  }
  return escaped;
}

// Turns one item back into rule text. The open and close characters apply to string and memo
// values only; dates and times are put in braces, and null numbers give an empty text, which reads
// as an empty value again.
std::string QvQueryRules::RenderValue(const uint8_t* item, char open, char close) {
  const QvDocSettings& st = engine_.Settings();
  switch (item[0]) {
    case QI_FIELD: return FieldDisplayName(Get<int32_t>(item + 1));
    case QI_STRING:
    case QI_MEMO: return std::string(1, open) + reinterpret_cast<const char*>(item + 1) + close;
    case QI_NUMBER: {
      double v = Get<double>(item + 1);
      if (IsNullNumber(v)) return {};
      QvFormatField f{FT_NUMERIC, 0x3002, 0, 20, 0, 0};
      return FormatValueText(st, f, item + 1, false).text;
    }
    case QI_LOGICAL: return item[1] ? "True" : "False";
    case QI_DATE: {
      int32_t d = Get<int32_t>(item + 1);
      if (d == BLANK_DATE) return "{}";
      if (QvPartialDate::IsPartial(d)) {
        // Partial dates follow the order of the short date picture but always use slashes, with
        // parts padded to fixed widths of four for the year and two for month and day. In month,
        // day, year order, any month, day 5 and year code 424 give "{* /05/2024}", since codes
        // below 1600 are offsets from 1600.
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
      int32_t d = Get<int32_t>(item + 1);
      double t = Get<double>(item + 5);
      std::string date;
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
      double t = Get<double>(item + 1);
      if (IsNullNumber(t)) return "{}";
      QvTimeParts tp = SplitTimeOfDay(t);
      return "{" + FormatTimeIntl(st, false, tp.hour, tp.minute, tp.second, true) + "}";
    }
    default: return {};
  }
}

bool QvQueryRules::QueryToText(std::span<const uint8_t> code, std::vector<QvQueryLine>& lines) {
  lines.clear();
  // One delimiter for all character values.
  bool dq = false, ap = false, br = false;
  // A first pass over the code only collects which quote characters and brackets occur in the text
  // values, as the delimiter must be known before the first value is written.
  for (std::size_t p = 0; p < code.size();) {
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    if (code[p] == QI_STRING || code[p] == QI_MEMO) {
      std::string_view t(reinterpret_cast<const char*>(&code[p + 1]), n - 2);
      dq |= t.find('"') != std::string_view::npos;
      ap |= t.find('\'') != std::string_view::npos;
      br |= t.find_first_of("[]") != std::string_view::npos;
    }
    p += n;
  }
  // Double quotes are the default. If a value holds one, as in 5" pipe, apostrophes are used for
  // all values; if both kinds of quote occur, square brackets are, provided no value contains a
  // bracket.
  char open = '"', close = '"';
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
    // The first line carries no connector, whatever came before it in the code.
    line.connector = lines.empty() ? 0 : pendingConnector;
    while (p < code.size() && code[p] == QI_OPEN) {
      ++line.openParens;
      ++p;
    }
    // A rule must begin with a whole field item, followed by its comparison byte. On false, lines
    // may already hold the rules read so far.
    if (p + 5 > code.size() || code[p] != QI_FIELD) return false;
    line.field = Get<int32_t>(&code[p + 1]);
    p += 5;
    if (p >= code.size()) return false;
    line.comparison = code[p++];
    bool first = true;
    while (p < code.size() && code[p] != QI_END) {
      std::size_t n = QueryItemSize(&code[p], code.size() - p);
      if (n == 0 || p + n > code.size()) return false;
      if (!first) line.valueText += ",";
      // Keeps the number of a field used as a value, since the text only shows its display name.
      if (code[p] == QI_FIELD) line.valueField = Get<int32_t>(&code[p + 1]);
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

// Puts one line into words, for example "and (Total greater than 5)". The value text is used as it
// stands, so it should already be in display form as QueryToText produces it.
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

std::string QvQueryRules::QueryDescription(std::span<const uint8_t> code) {
  std::vector<QvQueryLine> lines;
  // An empty query and one that cannot be read both give an empty description.
  if (code.empty() || code[0] == 0 || !QueryToText(code, lines) || lines.empty()) return {};
  std::string out = "Include all records where ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ' ';
    out += QueryRuleText(lines[i]);
  }
  return out;
}

// Replaces every field number in place with what map returns for it, on the field side as well as
// the value side. The result is true if map gave -1 for at least one field, and that -1 is stored
// too. It expects query code and not compiled_, whose length bytes would be taken for items.
bool QvQueryRules::WalkQueryFields(std::span<uint8_t> code, const std::function<int(int)>& map) {
  bool unmatched = false;
  std::size_t p = 0;
  while (p < code.size()) {
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    if (code[p] == QI_FIELD && p + 5 <= code.size()) {
      int v = map(Get<int32_t>(&code[p + 1]));
      if (v == -1) unmatched = true;
      int32_t stored = v;
      std::memcpy(&code[p + 1], &stored, 4);
    }
    p += n;
  }
  return unmatched;
}

// Converts between code with 2-byte field numbers and code with the 4-byte numbers used in memory;
// widen goes to 4 bytes. All other items are copied unchanged. On false, out holds only the part
// converted so far.
bool QvQueryRules::CopyQueryCode(std::span<const uint8_t> code, std::vector<uint8_t>& out, bool widen) {
  out.clear();
  std::size_t p = 0;
  while (p < code.size()) {
    if (code[p] == QI_FIELD) {
      if (widen) {
        if (p + 3 > code.size()) return false;
        uint16_t n = Get<uint16_t>(&code[p + 1]);
        out.push_back(QI_FIELD);
        Append<int32_t>(out, n);
        p += 3;
      } else {
        if (p + 5 > code.size()) return false;
        int32_t n = Get<int32_t>(&code[p + 1]);
        out.push_back(QI_FIELD);
        // Only the low 16 bits are kept, so just the numbers 0 to 65535 come back unchanged when
        // the code is widened again.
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

void QvQueryRules::ApplySpaceSubstitute(std::span<uint8_t> code, unsigned char fileHardSpace) {
  std::size_t p = 0;
  bool afterComparison = false;
  while (p < code.size()) {
    std::size_t n = QueryItemSize(&code[p], code.size() - p);
    uint8_t tag = code[p];
    // Rewrites the text item directly behind a comparison byte, leaving its tag and closing zero
    // alone. Walking by items keeps equal bytes inside numbers and dates untouched.
    if (afterComparison && (tag == QI_STRING || tag == QI_MEMO)) {
      for (std::size_t i = p + 1; i + 1 < p + n; ++i)
        if (code[i] == fileHardSpace) code[i] = ' ';
    }
    afterComparison = tag >= 1 && tag <= 12;
    p += n;
  }
}

// ---- Compiled query ----

QvCompiledQuery::QvCompiledQuery(QvCalcEngine& engine, const QvQueryFieldRoles* roles)
    : engine_(engine), roles_(roles ? roles : &defaultRoles_) {}

namespace {

// Nodes refer to each other by index in the pool, and to their source by offset in the query code,
// so the pool can grow without breaking links.
struct ParseNode {
  enum Kind { Value, Comparison, Group } kind = Value;
  std::size_t offset = 0;  // the item in the query code
  std::size_t size = 0;
  uint8_t byte = 0;  // comparison or connector
  std::vector<int> children;
};

// Lengths below 128 take one byte. Longer ones take two, marked by the high bit of the first: 300
// is 1 * 256 + 44 and is stored as 0x81, 0x2C. Fifteen bits are left, hence the limit of 32767 in
// CompileQuery.
void WriteLength(std::vector<uint8_t>& out, std::size_t at, std::size_t length, bool twoBytes) {
  if (!twoBytes) {
    out[at] = static_cast<uint8_t>(length);
  } else {
    out[at] = static_cast<uint8_t>(0x80 | (length >> 8));
    out[at + 1] = static_cast<uint8_t>(length & 0xFF);
  }
}

}  // namespace

// A shift and reduce parser over the items: stack holds what is still open, chains what has been
// recognised. It returns 0 on success, 2 for code that does not parse and 3 when a size limit is
// exceeded; compiled_ is replaced only on success. A rule of field 3 equal to 5 compiles to 1 + 5
// + 9 = 15 bytes, and two such rules joined by and become the connector, the length 30 and the 30
// bytes. An existing tree is dropped first, because its offsets belong to the old code.
int QvCompiledQuery::CompileQuery(std::span<const uint8_t> code) {
  tree_.reset();
  leaves_.clear();
  if (code.empty() || code[0] == 0) {
    compiled_.assign(1, 0);
    return 0;
  }
  enum Class { End, Open, Close, Connector, Comparison, Value };
  struct StackItem {
    Class cls;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<ParseNode> pool;
  struct Chain {
    bool values;
    std::vector<int> nodes;  // value chain: its values; else one node
  };
  std::vector<StackItem> stack{{End, 0, 0}};
  std::vector<Chain> chains;
  auto newNode = [&](ParseNode n) -> int {
    // Adding a node may move the pool, so references into it must not be used after this call; the
    // code below carries indexes across it.
    if (pool.size() >= 100) return -1;
    pool.push_back(std::move(n));
    return static_cast<int>(pool.size()) - 1;
  };
  auto classify = [&](std::size_t p, Class& c, std::size_t& size) -> bool {
    uint8_t b = code[p];
    size = 1;
    if (b == 0) c = End;
    else if (b == QI_OPEN) c = Open;
    else if (b == QI_CLOSE) c = Close;
    else if (b == QUERY_AND || b == QUERY_OR) c = Connector;
    else if (b >= 1 && b <= 10) c = Comparison;
    else if (b == QI_FIELD || b == QI_STRING || b == QI_NUMBER || b == QI_DATE || b == QI_LOGICAL || b == QI_MEMO ||
             b == QI_DATETIME || b == QI_TIME) {
      c = Value;
      size = QueryItemSize(&code[p], code.size() - p);
      if (p + size > code.size()) return false;
    } else {
      return false;
    }
    return true;
  };
  // Takes the top of the stack and folds it into the chains. A value joins the open value chain, a
  // comparison turns that chain into one node, and a connector merges the last two nodes.
  auto reduce = [&]() -> int {
    StackItem it = stack.back();
    stack.pop_back();
    switch (it.cls) {
      case Value: {
        ParseNode n;
        n.kind = ParseNode::Value;
        n.offset = it.offset;
        n.size = it.size;
        int id = newNode(n);
        if (id < 0) return 3;
        // The field comes before its comparison and the values after it, yet all of them gather in
        // one chain, so the comparison later finds the field first and the values behind it.
        if (!chains.empty() && chains.back().values) {
          chains.back().nodes.push_back(id);
        } else {
          if (chains.size() >= 30) return 3;
          chains.push_back({true, {id}});
        }
        return 0;
      }
      case Comparison: {
        // At least two entries are needed, the field and one value.
        if (chains.empty() || !chains.back().values || chains.back().nodes.size() < 2) return 2;
        ParseNode n;
        n.kind = ParseNode::Comparison;
        n.byte = code[it.offset];
        n.children = chains.back().nodes;
        // The rule's field comes first; one value for the plain comparisons, two for ranges.
        if (code[pool[static_cast<std::size_t>(n.children[0])].offset] != QI_FIELD) return 2;
        const std::size_t values = n.children.size() - 1;
        if (n.byte == QC_IN_RANGE || n.byte == QC_NOT_IN_RANGE) {
          if (values != 2) return 2;
        } else if (n.byte != QC_IN_LIST && n.byte != QC_NOT_IN_LIST && values != 1) {
          return 2;
        }
        const ParseNode& first = pool[static_cast<std::size_t>(n.children[1])];
        uint8_t tag = code[first.offset];
        // An equality with a memo value, or with a string that contains wildcards, becomes a
        // pattern match, so the evaluation need not search for wildcards again for each record.
        if ((n.byte == QC_EQUAL || n.byte == QC_NOT_EQUAL) &&
            (tag == QI_MEMO ||
             (tag == QI_STRING && HasWildcards(reinterpret_cast<const char*>(&code[first.offset + 1])))))
          n.byte = n.byte == QC_EQUAL ? QC_LIKE : QC_NOT_LIKE;
        int id = newNode(n);
        if (id < 0) return 3;
        chains.back() = {false, {id}};
        return 0;
      }
      case Connector: {
        if (chains.size() < 2 || chains.back().values || chains[chains.size() - 2].values) return 2;
        int upper = chains.back().nodes[0];
        chains.pop_back();
        int lower = chains.back().nodes[0];
        uint8_t conn = code[it.offset];
        ParseNode& lo = pool[static_cast<std::size_t>(lower)];
        ParseNode& up = pool[static_cast<std::size_t>(upper)];
        // Runs of the same connector are kept flat: "a and b and c" gives one group with three
        // children, and so does "a and (b and c)". A new group is made only when neither side is
        // already a group of this connector.
        if (lo.kind == ParseNode::Group && lo.byte == conn) {
          if (up.kind == ParseNode::Group && up.byte == conn)
            lo.children.insert(lo.children.end(), up.children.begin(), up.children.end());
          else lo.children.push_back(upper);
        } else if (up.kind == ParseNode::Group && up.byte == conn) {
          up.children.insert(up.children.begin(), lower);
          chains.back().nodes[0] = upper;
        } else {
          ParseNode g;
          g.kind = ParseNode::Group;
          g.byte = conn;
          g.children = {lower, upper};
          int id = newNode(g);
          if (id < 0) return 3;
          chains.back().nodes[0] = id;
        }
        return 0;
      }
      default: return 2;
    }
  };
  std::size_t p = 0;
  while (true) {
    while (p < code.size() && code[p] == QI_END) ++p;
    Class in = End;
    std::size_t size = 1;
    if (p < code.size() && !classify(p, in, size)) return 2;
    const Class top = stack.back().cls;
    // The action depends on the class on top of the stack and the class coming in. A connector on
    // top is reduced before another is shifted, so and and or have equal rank and bind from left
    // to right: "a or b and c" means "(a or b) and c" unless parentheses say otherwise.
    enum Action { Shift, Reduce, Accept, Error, PopOpen } action = Error;
    switch (top) {
      case End: action = in == End ? Accept : in == Close ? Error : Shift; break;
      case Open: action = in == End ? Error : in == Close ? PopOpen : Shift; break;
      case Connector: action = (in == Open || in == Comparison || in == Value) ? Shift : Reduce; break;
      case Comparison: action = (in == Open || in == Comparison) ? Error : in == Value ? Shift : Reduce; break;
      case Value: action = (in == Open) ? Error : Reduce; break;
      case Close: action = Error; break;
    }
    if (action == Accept) break;
    if (action == Error) return 2;
    if (action == Shift) {
      if (stack.size() >= 30) return 3;
      stack.push_back({in, p, size});
      p += size;
    } else if (action == PopOpen) {
      stack.pop_back();
      p += 1;
    } else {
      int r = reduce();
      if (r) return r;
    }
    if (p > code.size()) return 2;
  }
  // A valid query leaves exactly one node; a leftover value chain means values without a
  // comparison.
  if (chains.size() != 1 || chains[0].values) return 2;

  // Write the tree in prefix order with the lengths of groups and lists.
  std::vector<uint8_t> out;
  // Writes a node's byte, then its children. A false result means that a group or list is too long
  // for its length field, which ends the compilation with 3.
  std::function<bool(int)> write = [&](int id) -> bool {
    const ParseNode& n = pool[static_cast<std::size_t>(id)];
    if (n.kind == ParseNode::Value) {
      out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(n.offset),
                 code.begin() + static_cast<std::ptrdiff_t>(n.offset + n.size));
      return true;
    }
    out.push_back(n.byte);
    // Groups and lists can have any number of members, so they need a length; other comparisons
    // have a fixed number of items that SkipNode can count.
    bool hasLength = n.kind == ParseNode::Group || n.byte == QC_IN_LIST || n.byte == QC_NOT_IN_LIST;
    std::size_t at = out.size();
    if (hasLength) out.push_back(0);
    std::size_t start = out.size();
    for (int c : n.children)
      if (!write(c)) return false;
    if (hasLength) {
      std::size_t length = out.size() - start;
      if (length > 32767) return false;
      if (length >= 128) {
        // One byte was reserved before the size was known, and the second is inserted now. An
        // enclosing group measures its length after its children are written, so it includes this
        // extra byte.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at) + 1, 0);
        WriteLength(out, at, length, true);
      } else {
        WriteLength(out, at, length, false);
      }
    }
    return true;
  };
  if (!write(chains[0].nodes[0])) return 3;
  compiled_ = std::move(out);
  return 0;
}

namespace {

// Reads what WriteLength stored and leaves pos on the first byte of the content.
std::size_t ReadLength(const std::vector<uint8_t>& c, std::size_t& pos) {
  uint8_t b = c[pos++];
  if (b < 128) return b;
  std::size_t len = static_cast<std::size_t>(b & 0x7F) * 256 + c[pos++];
  return len;
}

}  // namespace

// Gives the field's text in the same normal form as the rule values, without trailing blanks; an
// unknown field or one without a value gives an empty text.
std::string QvCompiledQuery::FieldText(int field) const {
  QvFieldSource* f = engine_.Fields();
  if (!f || field < 0 || field >= f->FieldCount()) return {};
  const uint8_t* v = f->FieldValue(field, false);
  std::string text = v ? reinterpret_cast<const char*>(v) : "";
  return Restored(text);
}

// The engine matches memo fields itself, through MatchMemoField; the text of other fields is
// fetched and matched here.
bool QvCompiledQuery::MatchText(int field, const std::string& pattern) {
  QvFieldSource* f = engine_.Fields();
  if (f && field >= 0 && field < f->FieldCount() && f->FieldInfo(field).Kind() == FT_MEMO)
    return engine_.MatchMemoField(field, false, pattern);
  std::string text = FieldText(field);
  return MatchPattern(Restored(pattern).c_str(), text.c_str()) == 1;
}

// Returns the order of the field's value against the item: below 0, 0 or above 0. The field's kind
// decides how both are read. An unknown field or one without a value returns 0, which callers take
// as equal.
int QvCompiledQuery::CompareQueryValue(int field, const uint8_t* item) {
  QvFieldSource* f = engine_.Fields();
  if (!f || field < 0 || field >= f->FieldCount()) return 0;
  const QvFieldInfo info = f->FieldInfo(field);
  const uint8_t* v = f->FieldValue(field, false);
  if (!v) return 0;
  switch (info.Kind()) {
    case FT_NUMERIC: return item[0] == QI_NUMBER ? CompareNumbers(Get<double>(v), Get<double>(item + 1)) : 0;
    case FT_LOGICAL: {
      // The sign puts false before true; a false field against a true item gives 0 - 1 = -1.
      int d = (v[0] ? 1 : 0) - (item[0] == QI_LOGICAL ? item[1] : 0);
      return (d > 0) - (d < 0);
    }
    case FT_DATE: return item[0] == QI_DATE ? CompareDates(Get<int32_t>(v), Get<int32_t>(item + 1)) : 0;
    case FT_DATETIME: {
      QvDateTime a{Get<int32_t>(v), Get<double>(v + 4)};
      QvDateTime b;
      if (item[0] == QI_DATETIME) b = {Get<int32_t>(item + 1), Get<double>(item + 5)};
      else if (item[0] == QI_DATE) b = DateAsDateTime(Get<int32_t>(item + 1));
      return CompareDateTimes(a, b);
    }
    case FT_TIME: {
      double b = item[0] == QI_TIME || item[0] == QI_NUMBER ? Get<double>(item + 1) : NULL_NUMBER;
      // A time field keeps its time behind the first four bytes, in the same place as a datetime
      // field. The number form is what EmptyQueryItem writes for an empty time.
      return CompareTimes(Get<double>(v + 4), b);
    }
    default: {
      std::string text = FieldText(field);
      std::string value =
          (item[0] == QI_STRING || item[0] == QI_MEMO) ? Restored(reinterpret_cast<const char*>(item + 1)) : "";
      return CompareTexts(text.c_str(), value.c_str());
    }
  }
}

// Evaluates the one comparison at pos in compiled_. With totalsPending, rules that depend on
// totals count as passed; with early, a rule whose field has one of the tested status bits set
// counts as failed, even if it is a negated one.
bool QvCompiledQuery::EvaluateComparison(std::size_t pos, bool totalsPending, bool early) {
  const std::vector<uint8_t>& c = compiled_;
  const uint8_t cmp = c[pos++];
  std::size_t end = c.size();
  if (cmp == QC_IN_LIST || cmp == QC_NOT_IN_LIST) {
    std::size_t len = ReadLength(c, pos);
    end = std::min(c.size(), pos + len);
  }
  if (pos + 5 > c.size() || c[pos] != QI_FIELD) return false;
  const int field = Get<int32_t>(&c[pos + 1]);
  pos += 5;
  QvFieldSource* fields = engine_.Fields();
  if (!fields || field < 0 || field >= fields->FieldCount()) return false;
  const uint32_t kind = fields->FieldInfo(field).Kind();
  const uint8_t* first = &c[pos];
  const int valueField = first[0] == QI_FIELD ? Get<int32_t>(first + 1) : -1;
  // The value side counts too, as a rule against a total cannot be decided before that total is
  // there.
  if (totalsPending && (roles_->NeedsTotals(field) || (valueField >= 0 && roles_->NeedsTotals(valueField))))
    return true;
  if (early && ((fields->FieldStatusBits(field, false) & 7) || (valueField >= 0 && valueField < fields->FieldCount() &&
                                                                (fields->FieldStatusBits(valueField, false) & 7))))
    return false;
  // Returns the item at p and moves p behind it.
  auto next = [&](std::size_t& p) {
    std::size_t n = QueryItemSize(&c[p], c.size() - p);
    const uint8_t* item = &c[p];
    p += n;
    return item;
  };
  switch (cmp) {
    case QC_EQUAL:
    case QC_NOT_EQUAL:
    case QC_GREATER:
    case QC_GREATER_EQUAL:
    case QC_LESS:
    case QC_LESS_EQUAL: {
      int r;
      if (valueField >= 0 && valueField < fields->FieldCount()) {
        const uint32_t otherKind = fields->FieldInfo(valueField).Kind();
        // For two character fields, equality is a pattern match in which the value field supplies
        // the pattern, so wildcards stored in that field take effect.
        if (kind == FT_CHARACTER && otherKind == FT_CHARACTER && (cmp == QC_EQUAL || cmp == QC_NOT_EQUAL)) {
          bool m = MatchPattern(FieldText(valueField).c_str(), FieldText(field).c_str()) == 1;
          return cmp == QC_EQUAL ? m : !m;
        }
        if (kind == FT_MEMO) {
          bool m = otherKind == FT_CHARACTER && engine_.MatchMemoField(field, false, FieldText(valueField));
          return cmp == QC_EQUAL ? m : !m;
        }
        // Fields of two kinds do not compare (the rule checks refuse them; stored code may not).
        if (otherKind != kind) return cmp == QC_NOT_EQUAL;
        // Time values are compared from their fifth byte on. For character fields the result is
        // then replaced by a comparison of the trimmed texts.
        r = CompareValues(fields->FieldValue(field, false) + (kind == FT_TIME ? 4 : 0),
                          fields->FieldValue(valueField, false) + (kind == FT_TIME ? 4 : 0), kind);
        if (kind == FT_CHARACTER) r = CompareTexts(FieldText(field).c_str(), FieldText(valueField).c_str());
      } else {
        r = CompareQueryValue(field, first);
      }
      switch (cmp) {
        case QC_EQUAL: return r == 0;
        case QC_NOT_EQUAL: return r != 0;
        case QC_GREATER: return r > 0;
        case QC_GREATER_EQUAL: return r >= 0;
        case QC_LESS: return r < 0;
        default: return r <= 0;
      }
    }
    case QC_IN_RANGE:
    case QC_NOT_IN_RANGE: {
      const uint8_t* lo = next(pos);
      const uint8_t* hi = pos < c.size() ? next(pos) : lo;
      // Both bounds belong to the range: with 5 and 9, the values 5 and 9 are inside. Not in the
      // range is the exact opposite.
      bool in = !(CompareQueryValue(field, lo) < 0) && !(CompareQueryValue(field, hi) > 0);
      return cmp == QC_IN_RANGE ? in : !in;
    }
    case QC_IN_LIST:
    case QC_NOT_IN_LIST: {
      bool found = false;
      // Stops at the first matching item. Text items of character and memo fields go through
      // pattern matching, so a list may contain wildcards; other kinds must compare as equal.
      while (pos < end && !found) {
        const uint8_t* item = next(pos);
        const bool text = item[0] == QI_STRING || item[0] == QI_MEMO;
        if (kind == FT_MEMO)
          found = text && engine_.MatchMemoField(field, false, reinterpret_cast<const char*>(item + 1));
        else if (kind == FT_CHARACTER)
          found = item[0] == QI_STRING && MatchText(field, reinterpret_cast<const char*>(item + 1));
        else found = CompareQueryValue(field, item) == 0;
      }
      return cmp == QC_IN_LIST ? found : !found;
    }
    case QC_LIKE:
    case QC_NOT_LIKE: {
      bool m =
          (first[0] == QI_STRING || first[0] == QI_MEMO) && MatchText(field, reinterpret_cast<const char*>(first + 1));
      return cmp == QC_LIKE ? m : !m;
    }
    default: return false;
  }
}

// Skips the node at pos.
static std::size_t SkipNode(const std::vector<uint8_t>& c, std::size_t pos) {
  // Must agree byte for byte with what CompileQuery writes, since EvaluateNode and BuildNode use
  // it to find the next sibling.
  uint8_t b = c[pos++];
  if (b == QUERY_AND || b == QUERY_OR || b == QC_IN_LIST || b == QC_NOT_IN_LIST) {
    std::size_t len = ReadLength(c, pos);
    return pos + len;
  }
  // A comparison of one or two values: the field item and its values.
  std::size_t p = pos;
  // The field plus two bounds for a range, the field plus one value otherwise.
  int items = (b == QC_IN_RANGE || b == QC_NOT_IN_RANGE) ? 3 : 2;
  for (int i = 0; i < items && p < c.size(); ++i) p += QueryItemSize(&c[p], c.size() - p);
  return p;
}

// Evaluates the node at pos and moves pos behind it, also when the result was known early. An and
// group stops at its first false child, an or group at its first true one.
bool QvCompiledQuery::EvaluateNode(std::size_t& pos, bool totalsPending, bool early) {
  const std::vector<uint8_t>& c = compiled_;
  const std::size_t start = pos;
  uint8_t b = c[pos];
  if (b == QUERY_AND || b == QUERY_OR) {
    ++pos;
    std::size_t len = ReadLength(c, pos);
    std::size_t end = std::min(c.size(), pos + len);
    bool result = b == QUERY_AND;
    while (pos < end) {
      result = EvaluateNode(pos, totalsPending, early);
      if ((b == QUERY_AND && !result) || (b == QUERY_OR && result)) break;
    }
    // After an early stop pos may be in the middle of the group, so it is set to the end for the
    // caller's next child.
    pos = end;
    return result;
  }
  bool r = EvaluateComparison(start, totalsPending, early);
  pos = SkipNode(c, start);
  return r;
}

// Returns 0 if the record meets the query and 1 if it does not; an empty query accepts every
// record.
int QvCompiledQuery::EvaluateQuery(bool totalsPending) {
  if (compiled_.empty() || compiled_[0] == 0) return 0;
  std::size_t pos = 0;
  return EvaluateNode(pos, totalsPending, false) ? 0 : 1;
}

// Builds the node at pos with its children and moves pos behind it. Kind 1 is and, 2 is or, 0 a
// comparison. The leaves are also listed in leaves_ in code order; those pointers are owned by
// tree_, so the two are always cleared together.
std::unique_ptr<QvCompiledQuery::Node> QvCompiledQuery::BuildNode(std::size_t& pos) {
  auto node = std::make_unique<Node>();
  node->codeOffset = pos;
  uint8_t b = compiled_[pos];
  if (b == QUERY_AND || b == QUERY_OR) {
    node->kind = b == QUERY_AND ? 1 : 2;
    ++pos;
    std::size_t len = ReadLength(compiled_, pos);
    std::size_t end = std::min(compiled_.size(), pos + len);
    while (pos < end) node->children.push_back(BuildNode(pos));
    pos = end;
    return node;
  }
  node->kind = 0;
  // The field item follows the comparison byte, after the length in the case of a list, and the
  // first value lies five bytes further on.
  std::size_t p = pos + 1;
  if (b == QC_IN_LIST || b == QC_NOT_IN_LIST) ReadLength(compiled_, p);
  if (p + 5 <= compiled_.size() && compiled_[p] == QI_FIELD) node->field = Get<int32_t>(&compiled_[p + 1]);
  p += 5;
  node->valueField = p + 5 <= compiled_.size() && compiled_[p] == QI_FIELD ? Get<int32_t>(&compiled_[p + 1]) : -1;
  pos = SkipNode(compiled_, pos);
  leaves_.push_back(node.get());
  return node;
}

// Needs a successful CompileQuery and must come before MarkQueryDependencies and EarlyQueryTest.
// An empty query leaves no tree, and the early test then stays undecided.
int QvCompiledQuery::PrepareQueryTree() {
  tree_.reset();
  leaves_.clear();
  if (compiled_.empty() || compiled_[0] == 0) return 0;
  std::size_t pos = 0;
  tree_ = BuildNode(pos);
  return 0;
}

// Works out for each comparison after which offer all its fields are known. The order of offers is
// the order in which their fields become available. A rule comparing fields 3 and 7, with 3 in the
// first offer and 7 in the second, goes from 2 unresolved fields to 1 and then 0, and gets level 1
// and the id of the second offer.
void QvCompiledQuery::MarkQueryDependencies(const std::vector<Offer>& offers, bool optionalLinks,
                                            const std::function<bool(int)>& isMasterOrNoTableField) {
  for (Node* leaf : leaves_) {
    // Starts above any level in use, so a leaf that is never resolved stays undecided in
    // EarlyNode.
    leaf->level = 0xFFFF;
    leaf->offer = -1;
    leaf->unresolved = leaf->valueField >= 0 ? 2 : 1;
    auto early = [&](int f) {
      if (roles_->OnlyOnCompleteRecord(f)) return false;
      if (optionalLinks && isMasterOrNoTableField && !isMasterOrNoTableField(f)) return false;
      return true;
    };
    // -1 takes the leaf out of the counting below, so a rule on a field that cannot be tested
    // early waits for the full evaluation.
    if (!early(leaf->field) || (leaf->valueField >= 0 && !early(leaf->valueField))) leaf->unresolved = -1;
  }
  int level = 0;
  for (const Offer& offer : offers) {
    bool resolved = false;
    for (Node* leaf : leaves_) {
      if (leaf->unresolved <= 0) continue;
      for (int f : offer.fields) {
        if (leaf->field == f && leaf->unresolved > 0 && leaf->offer != -2) {
          --leaf->unresolved;
          resolved = true;
        }
        if (leaf->valueField == f && leaf->unresolved > 0) {
          --leaf->unresolved;
          resolved = true;
        }
      }
      if (leaf->unresolved == 0) {
        leaf->level = level;
        leaf->offer = offer.id;
      }
    }
    // The level rises only for offers that resolved some field, so offers without bearing on the
    // query leave no gaps in the numbering.
    if (resolved) ++level;
  }
}

// Forgets the stored verdicts but keeps the levels, so it must run before the tree is used for
// another record.
void QvCompiledQuery::ResetQueryTree() {
  std::function<void(Node&)> reset = [&](Node& n) {
    n.state = 0;
    for (auto& c : n.children) reset(*c);
  };
  if (tree_) reset(*tree_);
}

// Returns 1 for true, -1 for false and 0 for not yet known. A verdict is kept in state, so later
// calls for the same record test only what was still open.
int QvCompiledQuery::EarlyNode(Node& node, int level) {
  if (node.state != 0) return node.state;
  if (node.kind == 0) {
    if (node.level > level) return 0;
    node.state = EvaluateComparison(node.codeOffset, false, true) ? 1 : -1;
    return node.state;
  }
  // An undecided child does not end the loop, because a later one may settle the group: in an and
  // group with one open and one false child the answer is already -1. Only when every child is
  // decided does the group take the other result.
  bool allDecided = true;
  for (auto& child : node.children) {
    int r = EarlyNode(*child, level);
    if (node.kind == 1 && r == -1) return node.state = -1;
    if (node.kind == 2 && r == 1) return node.state = 1;
    if (r == 0) allDecided = false;
  }
  if (allDecided) node.state = node.kind == 1 ? 1 : -1;
  return node.state;
}

// Finds the level of the comparisons completed by this offer and tests the tree up to it,
// including lower levels. If the offer completed none, level 0 is used. The result is that of
// EarlyNode, and 0 means that the record cannot be judged yet.
int QvCompiledQuery::EarlyQueryTest(int offerId) {
  if (!tree_) return 0;
  int level = 0;
  for (Node* leaf : leaves_)
    if (leaf->offer == offerId) {
      level = leaf->level;
      break;
    }
  return EarlyNode(*tree_, level);
}

}  // namespace qvdata
