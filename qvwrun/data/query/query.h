// Selection rules: the rule lines of the rule editor, the query code stored in report files, the
// checks a rule line must pass, and the translations between lines and code; then the compiled
// (prefix) form with its group lengths, the evaluation on the complete composite record, and the
// early test while the tables of a record are read level by level.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qvwrun/expr/engine.h"

namespace qvscan {

// Selection and sorting work on the runtime values.
using namespace qvvalues;

// The rules and sort keys are compiled and read by the expression language.
using namespace qvexpr;

enum QvQueryCompare : uint8_t {
  QC_EQUAL = 1,
  QC_NOT_EQUAL = 2,
  QC_GREATER = 3,
  QC_GREATER_EQUAL = 4,
  QC_LESS = 5,
  QC_LESS_EQUAL = 6,
  QC_IN_RANGE = 7,
  QC_NOT_IN_RANGE = 8,
  QC_IN_LIST = 9,
  QC_NOT_IN_LIST = 10,
  QC_LIKE = 11,
  QC_NOT_LIKE = 12,
};

enum QvQueryItem : uint8_t {
  QUERY_AND = 24,
  QUERY_OR = 25,
  QI_FIELD = 0x20,
  QI_STRING = 0x22,
  QI_NUMBER = 0x23,
  QI_DATE = 0x24,
  QI_LOGICAL = 0x25,
  QI_MEMO = 0x26,
  QI_OPEN = 0x28,
  QI_CLOSE = 0x29,
  QI_END = 0x2A,
  QI_DATETIME = 0x30,
  QI_TIME = 0x31,
};

struct QvQueryLine {
  uint8_t connector = 0;  // 0 none, 1 and, 2 or
  uint8_t openParens = 0;
  int32_t field = -1;
  uint8_t comparison = QC_EQUAL;
  int32_t valueField = -2;  // -2 the value is not a field
  std::string valueText;    // as typed, at most 531 characters
  uint8_t closeParens = 0;
};

// Check codes; code n is message 899 + n.
const char* QueryCheckText(int code);

// What the rules need to know of special fields and totals; the defaults describe a report
// without totals.
class QvQueryFieldRoles {
 public:
  virtual ~QvQueryFieldRoles() = default;
  virtual bool IsRecordNumberField(int field) const { return false; }
  virtual bool IsPageNumberField(int field) const { return false; }
  virtual bool UsesQueryFunction(int field) const { return false; }
  virtual bool HasPreTotals() const { return false; }
  virtual bool IsTotal(int field) const { return false; }
  virtual bool IsPreTotal(int field) const { return false; }
  virtual int TotalLevel(int field) const { return 255; }
  virtual bool IsPlainTotal(int field) const { return true; }  // resets at no group, plain kind
  virtual int FirstPreTotalLevel() const { return -1; }
  // Fields that only the complete record gives (totals and the like): never decided early.
  virtual bool OnlyOnCompleteRecord(int field) const { return IsTotal(field); }
  // With the totals-pending flag, rules on these fields count as true.
  virtual bool NeedsTotals(int field) const { return IsTotal(field); }
};

std::size_t QueryItemSize(const uint8_t* item, std::size_t available);

class QvQueryRules {
 public:
  QvQueryRules(QvCalcEngine& engine, const QvQueryFieldRoles* roles = nullptr);

  // Returns true when valid; otherwise code and (for value errors) the offset in the value text.
  bool ValidateQueryLine(const QvQueryLine& line, int& code, int& errorPosition);
  bool ValidateQueryLines(std::span<const QvQueryLine> lines, int& code, int& lineNumber);
  // Translates lines into query code (terminator included).
  bool BuildQueryCode(std::span<const QvQueryLine> lines, std::vector<uint8_t>& code);
  // The lines of query code; false when the code is malformed.
  bool QueryToText(std::span<const uint8_t> code, std::vector<QvQueryLine>& lines);
  // The text of one line for the description.
  std::string QueryRuleText(const QvQueryLine& line);
  // "Include all records where " and the rules, "" without rules.
  std::string QueryDescription(std::span<const uint8_t> code);

  std::size_t EmptyQueryItem(std::vector<uint8_t>& out, int field) const;
  static int TypeRequiredCheck(uint32_t kind);
  // Calls map for every field item and stores its result as the item's position.
  static bool WalkQueryFields(std::span<uint8_t> code, const std::function<int(int)>& map);
  // Widening turns 3-byte field items (u16) into 5-byte ones (i32); narrowing the reverse.
  static bool CopyQueryCode(std::span<const uint8_t> code, std::vector<uint8_t>& out, bool widen);
  static void ApplySpaceSubstitute(std::span<uint8_t> code, unsigned char fileHardSpace);

 private:
  uint32_t KindOf(int field) const;
  std::string FieldDisplayName(int field) const;
  std::string RenderValue(const uint8_t* item, char open, char close);

  QvCalcEngine& engine_;
  QvQueryFieldRoles defaultRoles_;
  const QvQueryFieldRoles* roles_;
};

// The compiled query and its evaluation.
class QvCompiledQuery {
 public:
  QvCompiledQuery(QvCalcEngine& engine, const QvQueryFieldRoles* roles = nullptr);

  // 0, 1 no memory, 2 malformed query code, 3 too many items or too deep nesting.
  int CompileQuery(std::span<const uint8_t> queryCode);
  const std::vector<uint8_t>& Compiled() const { return compiled_; }

  // 1 when the record is rejected, 0 when it is selected.
  int EvaluateQuery(bool totalsPending = false);

  // The early test. Offers are visited in scan order: a table's database fields, or one
  // calculated field; each offer has an id the scan passes back to EarlyQueryTest.
  struct Offer {
    int id;
    std::vector<int> fields;
  };
  int PrepareQueryTree();
  void MarkQueryDependencies(const std::vector<Offer>& offers, bool optionalLinks = false,
                             const std::function<bool(int)>& isMasterOrNoTableField = {});
  void ResetQueryTree();
  // After the offer id's fields are current: 1 accept, -1 reject, 0 undecided.
  int EarlyQueryTest(int offerId);

  int CompareQueryValue(int field, const uint8_t* item);

 private:
  struct Node {
    int kind = 0;  // 1 and, 2 or, 0 comparison
    int state = 0;
    std::size_t codeOffset = 0;
    int level = 0xFFFF;
    std::vector<std::unique_ptr<Node>> children;
    // Leaf.
    int field = -1, valueField = -1;
    int unresolved = 0;
    int offer = -1;
  };

  bool EvaluateNode(std::size_t& pos, bool totalsPending, bool early);
  bool EvaluateComparison(std::size_t pos, bool totalsPending, bool early);
  std::unique_ptr<Node> BuildNode(std::size_t& pos);
  int EarlyNode(Node& node, int level);
  std::string FieldText(int field) const;
  bool MatchText(int field, const std::string& pattern);

  QvCalcEngine& engine_;
  QvQueryFieldRoles defaultRoles_;
  const QvQueryFieldRoles* roles_;
  std::vector<uint8_t> compiled_{0};
  std::unique_ptr<Node> tree_;
  std::vector<Node*> leaves_;
};

}  // namespace qvscan
