// Text preparation and the tokenizer: upper case outside literals, dotted word operators marked
// with "!", the alias arrow written as "::", then one token at a time with names resolved
// against functions, table aliases, fields, word operators and keywords.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qvwrun/data/values/language.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"
#include "qvwrun/expr/tokens.h"

namespace qvexpr {
namespace {

// The last three values are copied unchanged into the token. The text is compared exactly, so it
// has to be in upper case like the prepared expression.
struct Keyword {
  const char* text;
  uint8_t keywordClass;
  uint8_t code;
  uint8_t kind;
};

// Date parts first, then time units, then time formats: "MM" is a time format, "M" a month.
constexpr Keyword kKeywords[] = {
    {"YYYY", 24, 1, KIND_DATE_PART},       {"YEAR", 24, 1, KIND_DATE_PART},      {"Q", 24, 2, KIND_DATE_PART},
    {"QUARTER", 24, 2, KIND_DATE_PART},    {"M", 24, 3, KIND_DATE_PART},         {"MONTH", 24, 3, KIND_DATE_PART},
    {"Y", 24, 4, KIND_DATE_PART},          {"DAYOFYEAR", 24, 4, KIND_DATE_PART}, {"D", 24, 5, KIND_DATE_PART},
    {"DAY", 24, 5, KIND_DATE_PART},        {"W", 24, 6, KIND_DATE_PART},         {"WEEKDAY", 24, 6, KIND_DATE_PART},
    {"WW", 24, 7, KIND_DATE_PART},         {"WEEK", 24, 7, KIND_DATE_PART},      {"H", 25, 8, KIND_TIME_UNIT},
    {"HOURS", 25, 8, KIND_TIME_UNIT},      {"N", 25, 9, KIND_TIME_UNIT},         {"MINUTES", 25, 9, KIND_TIME_UNIT},
    {"S", 25, 10, KIND_TIME_UNIT},         {"SECONDS", 25, 10, KIND_TIME_UNIT},  {"HH", 27, 1, KIND_TIME_FORMAT},
    {"MM", 27, 2, KIND_TIME_FORMAT},       {"SS", 27, 3, KIND_TIME_FORMAT},      {"HH:MM", 27, 4, KIND_TIME_FORMAT},
    {"HH:MM:SS", 27, 5, KIND_TIME_FORMAT}, {"MM:SS", 27, 6, KIND_TIME_FORMAT},
};

struct WordOperator {
  int id;
  const char* text;
  int token;
};
constexpr WordOperator kWordOperators[] = {
    {2245, "TRUE", TOK_TRUE},   {2246, "YES", TOK_TRUE}, {2247, "ON", TOK_TRUE},
    {2248, "FALSE", TOK_FALSE}, {2249, "NO", TOK_FALSE}, {2250, "OFF", TOK_FALSE},
    {2251, "AND", TOK_AND},     {2252, "OR", TOK_OR},    {2253, "NOT", TOK_NOT},
};

// The text includes both end characters; preparation overwrites them with "!" and NextToken
// compares only what lies between.
struct DottedWord {
  int id;
  const char* text;
  int token;
};
constexpr DottedWord kDotted[] = {{2240, ".AND.", TOK_AND},
                                  {2241, ".OR.", TOK_OR},
                                  {2242, ".NOT.", TOK_NOT},
                                  {2243, ".T.", TOK_TRUE},
                                  {2244, ".F.", TOK_FALSE}};

// A keyword as the numbered texts give it: a language library may replace the words.
std::string KeywordText(int id, const char* own) { return qvvalues::NumberedText(id, own); }

// strchr also finds the terminating zero of its list, hence the separate test for it.
bool IsOperatorChar(char c) { return c != '\0' && std::strchr("+-/*^%(),=#<>$", c) != nullptr; }
// The point and the colon do not end a name, which keeps "1.5", "HH:MM" and "ALIAS::FIELD" in one
// piece. Blanks and operators do, so a name containing them needs a backslash before each.
bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || IsOperatorChar(c) || c == '!' || c == '"' || c == '\'' ||
         c == '[' || c == '{';
}
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

using qvvalues::EqualNoCase;

}  // namespace

// Builds work_ in passes that each keep the length, so a position in work_ is also the position in
// the caller's text. Returns 0, or an error for a literal left open; text beyond QV_MAX_EXPRESSION
// is dropped first.
int QvCalcEngine::PrepareExpressionText(std::string_view text) {
  work_.clear();
  literals_.clear();
  tableAliasExpected_ = false;
  growth_ = 0;
  std::size_t n = std::min<std::size_t>(text.size(), QV_MAX_EXPRESSION);
  work_.reserve(n);
  char closing = 0;
  int literalStart = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (closing) {
      if (c == closing) {
        // The range holds the first and last character inside the delimiters. For an empty literal
        // opened at 4 and closed at 5 it is 5 to 4, which contains no position.
        literals_.emplace_back(literalStart, static_cast<int>(i) - 1);
        closing = 0;
      }
      work_ += c;
      continue;
    }
    // The pair is taken together so that an escaped quote or bracket does not open a literal. The
    // backslash stays for NextToken to remove; inside a literal it is an ordinary character.
    if (c == '\\' && i + 1 < n) {
      work_ += c;
      work_ += static_cast<char>(UpperAnsi(static_cast<unsigned char>(text[++i])));
      continue;
    }
    if (c == '"' || c == '\'' || c == '[') {
      closing = c == '[' ? ']' : c;
      literalStart = static_cast<int>(i) + 1;
      work_ += c;
      continue;
    }
    work_ += static_cast<char>(UpperAnsi(static_cast<unsigned char>(c)));
  }
  if (closing) return CALC_ERR_UNTERMINATED;
  auto insideLiteral = [this](std::size_t pos) {
    for (auto [a, b] : literals_)
      if (static_cast<int>(pos) >= a && static_cast<int>(pos) <= b) return true;
    return false;
  };
  for (const DottedWord& w : kDotted) {
    const std::string text = KeywordText(w.id, w.text);
    const std::size_t len = text.size();
    if (len < 2) continue;
    for (std::size_t pos = work_.find(text); pos != std::string::npos; pos = work_.find(text, pos + 1)) {
      if (insideLiteral(pos)) continue;
      // "A.AND.B" becomes "A!AND!B". As a point is allowed within names, the unmarked form would
      // be read as one name.
      work_[pos] = '!';
      work_[pos + len - 1] = '!';
    }
  }
  for (std::size_t pos = work_.find("->"); pos != std::string::npos; pos = work_.find("->", pos + 1)) {
    if (insideLiteral(pos)) continue;
    // Done before tokenizing because "-" and ">" would each end the name, splitting alias and
    // field into separate tokens.
    work_[pos] = ':';
    work_[pos + 1] = ':';
  }
  return 0;
}

// Tries full names before abbreviations, built-in functions before user functions at each stage,
// so a user function's full name beats a shortened built-in one. Built-in numbers are 0 or more,
// user functions come back negated. On false the outputs are left alone.
bool QvCalcEngine::FindFunction(std::string_view name, int& number, bool& tableAliasArgument) const {
  auto finish = [&](int n) {
    number = n;
    tableAliasArgument = false;
    if (n >= 0) {
      const QvCalcFunction* f = BuiltinFunction(n);
      // True when the first argument is a table: the leading byte must be 1 to 127 and the low
      // five bits of the next one give the type. User functions never set it.
      tableAliasArgument =
          f && f->args && f->args[0] >= 1 && f->args[0] < 128 && (f->args[1] & 0x1F) == CALC_TYPE_TABLE;
    }
    return true;
  };
  int slot = FindBuiltinExact(name);
  if (slot >= 0) return finish(slot);
  for (const auto& u : udfs_)
    if (EqualNoCase(u->name, name)) return finish(-u->number);
  // An abbreviation needs at least four characters.
  if (name.size() > 3) {
    slot = FindBuiltinPrefix(name);
    if (slot >= 0) return finish(slot);
    for (const auto& u : udfs_)
      if (u->name.size() >= name.size() && EqualNoCase(std::string_view(u->name).substr(0, name.size()), name))
        return finish(-u->number);
  }
  return false;
}

// Reads the token at position and moves position past it and the white space behind it. Leading
// white space is not skipped, so the first call must start on a token. With reset set, a token
// that fails leaves position where it was; without it, most failures are stepped over so that
// reading can go on.
QvCalcEngine::Token QvCalcEngine::NextToken(int& position, bool reset) {
  Token tok;
  const std::string& w = work_;
  const int size = static_cast<int>(w.size());
  int p = position;
  tok.start = p;
  auto skipWhite = [&](int q) {
    while (q < size && (IsWhite(w[q]) || static_cast<unsigned char>(w[q]) == Collation().hardSpace)) ++q;
    return q;
  };
  auto finish = [&](int code, int end) {
    tok.code = code;
    tok.end = end;
    position = skipWhite(end);
    return tok;
  };
  if (p >= size) return finish(TOK_END, p);
  char c = w[p];
  switch (c) {
    case '+': return finish(TOK_PLUS, p + 1);
    case '-': return finish(TOK_MINUS, p + 1);
    case '/': return finish(TOK_DIVIDE, p + 1);
    case '*': return (p + 1 < size && w[p + 1] == '*') ? finish(TOK_POWER, p + 2) : finish(TOK_MULTIPLY, p + 1);
    case '^': return finish(TOK_POWER, p + 1);
    case '%': return finish(TOK_PERCENT, p + 1);
    case '(': return finish(TOK_LPAREN, p + 1);
    case ')': return finish(TOK_RPAREN, p + 1);
    case ',': return finish(TOK_COMMA, p + 1);
    case '=': return finish(TOK_EQ, p + 1);
    case '#': return finish(TOK_NE, p + 1);
    case '$': return finish(TOK_CONTAINS, p + 1);
    case '<':
      if (p + 1 < size && w[p + 1] == '>') return finish(TOK_NE, p + 2);
      if (p + 1 < size && w[p + 1] == '=') return finish(TOK_LE, p + 2);
      return finish(TOK_LT, p + 1);
    case '>':
      if (p + 1 < size && w[p + 1] == '=') return finish(TOK_GE, p + 2);
      return finish(TOK_GT, p + 1);
    default: break;
  }
  if (c == '!') {
    for (const DottedWord& d : kDotted) {
      const std::string text = KeywordText(d.id, d.text);
      if (text.size() < 2) continue;
      std::string_view inner(text.data() + 1, text.size() - 2);
      // The closing "!" has to follow the word directly. For "!AND!" at p the inner length is 3
      // and the token ends at p + 2 + 3.
      if (w.compare(static_cast<std::size_t>(p + 1), inner.size(), inner) == 0 &&
          p + 1 + static_cast<int>(inner.size()) < size && w[p + 1 + inner.size()] == '!')
        return finish(d.token, p + 2 + static_cast<int>(inner.size()));
    }
    tok.code = TOK_ERROR;
    tok.end = p + 1;
    if (!reset) position = p + 1;
    return tok;
  }
  // The text up to the closing character, at most a string's length; npos when it is not closed.
  const auto enclosed = [&](char closing, std::string& body) {
    const std::size_t close = w.find(closing, static_cast<std::size_t>(p + 1));
    if (close == std::string::npos) return close;
    body = w.substr(static_cast<std::size_t>(p + 1), close - static_cast<std::size_t>(p) - 1);
    // Only the body is cut; the position returned is that of the real closing character, so
    // reading resumes after the whole literal.
    if (body.size() > QV_MAX_STRING) body.resize(QV_MAX_STRING);
    return close;
  };
  if (c == '"' || c == '\'' || c == '[') {
    std::string body;
    const std::size_t close = enclosed(c == '[' ? ']' : c, body);
    if (close == std::string::npos) {
      // With no closing character there is nowhere to resume, so position stays put whatever reset
      // says.
      tok.code = TOK_ERROR;
      tok.end = size;
      return tok;
    }
    // Blanks in a literal travel as the hard space; comparing turns them back into blanks.
    for (char& ch : body)
      if (ch == ' ') ch = static_cast<char>(Collation().hardSpace);
    tok.text = std::move(body);
    return finish(TOK_STRING, static_cast<int>(close) + 1);
  }
  if (c == '{') {
    std::string body;
    const std::size_t close = enclosed('}', body);
    if (close == std::string::npos) {
      tok.code = TOK_ERROR;
      tok.end = size;
      return tok;
    }
    int end = static_cast<int>(close) + 1;
    // Braces with nothing but blanks or tabs between them are the blank date, settled before the
    // date parser sees them.
    if (body.find_first_not_of(" \t") == std::string::npos) {
      tok.day = BLANK_DATE;
      return finish(TOK_DATE, end);
    }
    QvDateTimeText dt = ParseDateTimeText(body, settings_);
    switch (dt.kind) {
      case DTT_DATE: tok.day = dt.day; return finish(TOK_DATE, end);
      case DTT_DATETIME:
        tok.day = dt.day;
        tok.time = dt.time;
        return finish(TOK_DATETIME, end);
      case DTT_TIME: tok.time = dt.time; return finish(TOK_TIME, end);
      default:
        tok.code = TOK_ERROR;
        tok.end = end;
        if (!reset) position = end;
        return tok;
    }
  }

  // A name.
  std::string name;
  int q = p;
  while (q < size && !EndsName(w[q])) {
    if (w[q] == '\\' && q + 1 < size) {
      name += w[q + 1];
      q += 2;
      continue;
    }
    name += w[q++];
  }
  // Hard spaces do not end a name, so those at its end are removed here.
  while (!name.empty() && (IsWhite(name.back()) || static_cast<unsigned char>(name.back()) == Collation().hardSpace))
    name.pop_back();
  tok.nameStart = p;
  tok.nameEnd = q;
  // White space is allowed between a function's name and its "(".
  int after = skipWhite(q);
  bool parenFollows = after < size && w[after] == '(';
  auto unresolved = [&](int code) {
    tok.code = code;
    tok.end = q;
    position = reset ? p : skipWhite(q);
    return tok;
  };
  if (name.empty()) {
    tok.code = TOK_ERROR;
    tok.end = q + 1;
    // Steps over one character even though no name was read, otherwise a caller without reset
    // would meet the same spot again.
    position = reset ? p : q + 1;
    return tok;
  }

  // 1. A number: digits and at most one point.
  {
    bool digits = false;
    int points = 0;
    bool numeric = true;
    for (char ch : name) {
      if (ch >= '0' && ch <= '9') digits = true;
      else if (ch == '.') ++points;
      else numeric = false;
    }
    // "1.2.3" and a lone point fail this test and go on as names. A sign never gets here, being a
    // token of its own.
    if (numeric && digits && points <= 1) {
      std::string head = name.substr(0, 100);
      tok.number = std::strtod(head.c_str(), nullptr);
      std::size_t dot = name.find('.');
      // The count includes the point: "12.50" gives 3, "12." gives 1 and "12" gives 0.
      tok.decimals = dot == std::string::npos ? 0 : static_cast<uint8_t>(std::min<std::size_t>(name.size() - dot, 255));
      return finish(TOK_NUMBER, q);
    }
  }
  // 2. A function when "(" follows.
  int number = 0;
  bool tableArg = false;
  // Tested before fields, so a name followed by "(" is the function even when a field is called
  // the same.
  if (parenFollows && FindFunction(name, number, tableArg)) {
    tableAliasExpected_ = tableArg;
    tok.field = number;
    // Counts the name as 20 characters: a 6-letter one adds 14, and one longer than 20 takes away.
    if (number < 0) growth_ += 20 - static_cast<int>(name.size());
    return finish(TOK_FUNCTION, q);
  }
  auto aliasLookup = [&](std::string_view alias) -> int {
    // The expectation is used up by the first name looked up, found or not. Operators and brackets
    // return earlier, so it survives the "(" after the function name.
    tableAliasExpected_ = false;
    if (!fields_ || alias.find(':') != std::string_view::npos) return -1;
    // Aliases are compared by their first 8 characters at most.
    return fields_->TableSlotByAlias(alias.substr(0, 8));
  };
  // 3. A table alias where one is expected.
  if (tableAliasExpected_) {
    int slot = aliasLookup(name);
    if (slot >= 0) {
      tok.field = slot;
      growth_ += 8 - static_cast<int>(std::min<std::size_t>(name.size(), 8));
      return finish(TOK_TABLE, q);
    }
  }
  // 4. A field.
  if (fields_) {
    std::string_view fieldName = name;
    // -2 means the name carries no alias, as opposed to an alias that was not found.
    int aliasTable = -2;
    std::size_t qual = name.find("::");
    std::size_t aliasLength = 0;
    bool qualifiedOk = true;
    if (qual != std::string::npos) {
      std::string_view alias = std::string_view(name).substr(0, std::min<std::size_t>(qual, 8));
      aliasLength = alias.size();
      aliasTable = fields_->TableSlotByAlias(alias);
      if (aliasTable < 0) {
        std::string extra = fields_->ExtraAlias();
        // An alias that belongs to no table may still be the extra one; if it is neither, the
        // field search is skipped.
        if (!extra.empty() && EqualNoCase(extra, alias)) aliasTable = TABLE_EXTRA_ALIAS;
        else qualifiedOk = false;
      }
      fieldName = std::string_view(name).substr(qual + 2);
    }
    if (qualifiedOk) {
      int found = -1;
      bool ambiguous = false;
      const int count = fields_->FieldCount();
      const bool allVisible = fields_->AllFieldsVisible();
      for (int i = 0; i < count; ++i) {
        QvFieldInfo f = fields_->FieldInfo(i);
        if (f.typeFlags & FR_HIDDEN_COPY) continue;
        if (f.useWord == -1 && !allVisible) continue;
        if (aliasTable != -2) {
          // Fields of the text file carry a marker instead of a table number, so it is translated
          // before the comparison.
          int table = f.table == TABLE_TEXT_FILE ? fields_->TextFileTableNumber() : f.table;
          if (table != aliasTable) continue;
        }
        if (!EqualNoCase(f.name, fieldName)) continue;
        if (found < 0) {
          found = i;
          // With an alias the first match settles it. Without one the search goes on, since a
          // second field of that name makes the reference ambiguous.
          if (aliasTable != -2) break;
        } else {
          ambiguous = true;
          break;
        }
      }
      if (found >= 0) {
        if (ambiguous) return unresolved(TOK_AMBIGUOUS_FIELD);
        QvFieldInfo f = fields_->FieldInfo(found);
        tok.field = found;
        tok.hasAlias = aliasTable != -2;
        // Counts every field as having an 8-character alias. "CUST" adds 8 - 4 = 4; a field
        // written without alias adds 8 + 2 = 10.
        growth_ += 8 - static_cast<int>(aliasLength) + (aliasTable == -2 ? 2 : 0);
        if (f.typeFlags & FR_NOT_FROM_TABLE) growth_ += 10 - static_cast<int>(f.name.size());
        return finish(TOK_FIELD, q);
      }
    }
  }
  // 5. A table alias where none is expected.
  if (!tableAliasExpected_) {
    // Also reached when step 3 failed, as that lookup cleared the flag. Fields were tried in
    // between, so a field hides a table alias of the same name.
    int slot = aliasLookup(name);
    if (slot >= 0) {
      tok.field = slot;
      growth_ += 8 - static_cast<int>(std::min<std::size_t>(name.size(), 8));
      return finish(TOK_TABLE, q);
    }
  }
  // 6. Word operators.
  for (const WordOperator& op : kWordOperators)
    if (name == KeywordText(op.id, op.text)) return finish(op.token, q);
  // 7. Keywords.
  for (const Keyword& k : kKeywords) {
    // Coming this late, a field called "M" or "DAY" hides the keyword. These words are compared as
    // they stand in the table and, unlike the word operators, are not replaced by a language
    // library.
    if (name == k.text) {
      tok.keywordKind = k.kind;
      tok.keywordClass = k.keywordClass;
      tok.keywordCode = k.code;
      return finish(TOK_KEYWORD, q);
    }
  }
  // 8. A function without its argument list (the parser reports it).
  if (!parenFollows && FindFunction(name, number, tableArg)) {
    // Sets the same state as a function with its list, but leaves growth_ unchanged.
    tableAliasExpected_ = tableArg;
    tok.field = number;
    return finish(TOK_FUNCTION, q);
  }
  // Nothing matched; the token still carries the start and end of the name.
  return unresolved(TOK_ERROR);
}

}  // namespace qvexpr
