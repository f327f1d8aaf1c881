/*
 * Finds the callers of a user function by searching compiled code, and leaves the answer as marks
 * on the functions and in a vector with one entry per field. MarkUdfCallers looks at direct calls,
 * MarkUdfDependents also follows chains of calls. Both reset the same marks member first, so a
 * second search overwrites the first one's result.
 */
#include "qvwrun/expr/field_use.h"

#include "qvwrun/expr/code_walk.h"

namespace qvexpr {
namespace {

bool IsCalculated(const QvCalcFieldTable& t, int f) {
  return (t.TypeFlags(f) & FR_CALCULATED) != 0 || (t.Extra(f) & FX_TOTAL) != 0;
}

}  // namespace

bool MarkUdfCallers(const QvCalcFieldTable& t, QvCalcEngine& engine, int number, std::vector<uint8_t>& fieldMarks) {
  fieldMarks.assign(static_cast<std::size_t>(t.FieldCount()), 0);
  bool any = false;
  for (auto& u : engine.UserFunctions()) {
    u->marks = 0;
    // The function itself is marked without setting any, so calling itself does not count as
    // having a caller.
    if (u->number == number) u->marks = 0x30;
    else if (CodeCallsFunction(u->code, number, false)) {
      u->marks = 0x30;
      any = true;
    }
  }
  for (int f = 0; f < t.FieldCount(); ++f)
    if (IsCalculated(t, f) && CodeCallsFunction(t.Code(f), number, false)) {
      fieldMarks[static_cast<std::size_t>(f)] = 0x30;
      any = true;
    }
  return any;
}

bool MarkUdfDependents(const QvCalcFieldTable& t, QvCalcEngine& engine, int number, std::vector<uint8_t>& fieldMarks) {
  fieldMarks.assign(static_cast<std::size_t>(t.FieldCount()), 0);
  auto& udfs = engine.UserFunctions();
  for (auto& u : udfs) u->marks = u->number == number ? 0x20 : 0;
  bool any = false, changed = true;
  // Repeats until a pass adds nothing. If A calls B, B calls the function and A is checked first,
  // pass 1 marks B, pass 2 marks A and pass 3 ends the loop.
  while (changed) {
    changed = false;
    for (auto& u : udfs) {
      if (u->marks & 0x20) continue;
      for (auto& callee : udfs) {
        if ((callee->marks & 0x20) && CodeCallsFunction(u->code, callee->number, false)) {
          u->marks |= 0x20;
          changed = any = true;
          break;
        }
      }
    }
  }
  // Fields come last because they need the finished function marks.
  for (int f = 0; f < t.FieldCount(); ++f) {
    if (!IsCalculated(t, f)) continue;
    for (auto& u : udfs)
      if ((u->marks & 0x20) && CodeCallsFunction(t.Code(f), u->number, false)) {
        fieldMarks[static_cast<std::size_t>(f)] = 0x10;
        any = true;
        break;
      }
  }
  return any;
}

}  // namespace qvexpr
