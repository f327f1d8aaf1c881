// Services over all compiled expressions of a report at once: which fields the report uses,
// whether an evaluation order exists, which calculated field still lacks code, whether COPY() is
// called. They work on the engine object's field table through this interface.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qvwrun/expr/engine.h"

namespace qvexpr {

class QvCalcFieldTable {
 public:
  virtual ~QvCalcFieldTable() = default;
  virtual int FieldCount() const = 0;
  virtual uint32_t TypeFlags(int field) const = 0;
  virtual void SetTypeFlags(int field, uint32_t flags) = 0;
  virtual uint8_t Extra(int field) const = 0;
  // Visible: not hidden from name lookup (its use word is not -1).
  virtual bool Visible(int field) const = 0;
  // The code of a calculated field or a total (empty when it has none).
  virtual std::span<const uint8_t> Code(int field) const = 0;
  virtual bool HasExpressionText(int field) const = 0;
  // The source of a hidden copy, -1 for other fields.
  virtual int HiddenCopySource(int field) const { return -1; }
  virtual void SetUseWord(int field, int32_t value) = 0;
  virtual int FilterField() const { return -1; }
  // The eight group-level chains, then the page and the report chains.
  virtual std::vector<std::vector<int>> CalculationChains() const { return {}; }
  virtual void SetPreviousMemoFlag(bool on) {}
  // The first field of a table that is neither a hidden copy nor flagged "not from a table".
  virtual int FirstFieldOfTable(int slot) const { return -1; }
};

// Marks the fields the report uses; true when anything changed.
bool MarkUsedFields(QvCalcFieldTable& table);
// A field can be placed once every field its code reads (current values) is placed.
bool AreDependenciesOrdered(const QvCalcFieldTable& table, int field);
// The first used, visible calculated field (or used total with an expression) without code; -1.
int FindUncompiledField(const QvCalcFieldTable& table);
// True when a used visible calculated field or a used user function calls COPY().
bool UsesCopyFunction(const QvCalcFieldTable& table, const QvCalcEngine& engine);

// Marks the user functions the report calls, directly or through other user functions.
void MarkUsedUserFunctions(const QvCalcFieldTable& table, QvCalcEngine& engine);
// Where-used marks of user function number: the function and its direct callers (functions and
// calculated fields) get 0x10 and 0x20; true when it has a caller. Field marks go to fieldMarks.
bool MarkUdfCallers(const QvCalcFieldTable& table, QvCalcEngine& engine, int number, std::vector<uint8_t>& fieldMarks);
// The function, every function that calls it directly or indirectly (0x20), and the calculated
// fields calling any of them (0x10); true when any exist beside the function itself.
bool MarkUdfDependents(const QvCalcFieldTable& table, QvCalcEngine& engine, int number,
                       std::vector<uint8_t>& fieldMarks);

}  // namespace qvexpr
