// Where-used services over the compiled expressions of a report: which user functions and calculated
// fields call a given user function. They work on the engine object's field table through this
// interface.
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
  virtual uint8_t Extra(int field) const = 0;
  // The code of a calculated field or a total (empty when it has none).
  virtual std::span<const uint8_t> Code(int field) const = 0;
};

// Where-used marks of user function number: the function and its direct callers (functions and
// calculated fields) get 0x10 and 0x20; true when it has a caller. Field marks go to fieldMarks.
bool MarkUdfCallers(const QvCalcFieldTable& table, QvCalcEngine& engine, int number, std::vector<uint8_t>& fieldMarks);
// The function, every function that calls it directly or indirectly (0x20), and the calculated
// fields calling any of them (0x10); true when any exist beside the function itself.
bool MarkUdfDependents(const QvCalcFieldTable& table, QvCalcEngine& engine, int number,
                       std::vector<uint8_t>& fieldMarks);

}  // namespace qvexpr
