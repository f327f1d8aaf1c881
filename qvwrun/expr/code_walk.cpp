/*
 * Steps through stored calculation code one instruction at a time and builds searches and an
 * in-place edit on that single walk. Each helper passes a visitor to WalkCode, reads the operand
 * behind the opcode, and reports through a captured flag, because the walk's own result only tells
 * whether the code was well formed as far as it was read.
 */
#include "qvwrun/expr/code_walk.h"

namespace qvexpr {

bool WalkCode(std::span<const uint8_t> code, const std::function<bool(std::size_t, uint8_t)>& visit) {
  std::size_t ip = 0;
  while (ip < code.size()) {
    std::size_t size = InstructionSize(code.data() + ip, code.size() - ip);
    // A size of zero would keep ip in place forever, and the second test ensures that a visitor
    // can read the operands of its instruction within the span.
    if (size == 0 || ip + size > code.size()) return false;
    uint8_t op = code[ip];
    // A visitor that stops early still yields true; it is not treated as malformed code.
    if (!visit(ip, op)) return true;
    if (op == CALC_END) return true;
    ip += size;
  }
  // Reached when the code ends without CALC_END, which includes empty code.
  return false;
}

bool CodeCallsFunction(std::span<const uint8_t> code, int number, bool builtin) {
  bool found = false;
  WalkCode(code, [&](std::size_t ip, uint8_t op) {
    if ((builtin && op == CALC_CALL) || (!builtin && op == CALC_CALL_UDF)) {
      uint32_t word = ReadOperand<uint32_t>(&code[ip + 1]);
      // The low 15 bits hold the number and bit 15 is a separate flag, so both 0x0005 and 0x8005
      // match number 5.
      if (static_cast<int>(word & 0x7FFF) == number) {
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

bool CodeReferencesField(std::span<const uint8_t> code, int field) {
  bool found = false;
  WalkCode(code, [&](std::size_t ip, uint8_t op) {
    if ((op == CALC_FIELD || op == CALC_FIELD_PREV) &&
        static_cast<int>(ReadOperand<uint32_t>(&code[ip + 1])) == field) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

// The edit is made in place and stops at the first reference to the deleted field, so after a
// false result earlier references may already have been lowered.
bool RenumberFieldReferences(std::span<uint8_t> code, int deleted) {
  bool keep = true;
  WalkCode(code, [&](std::size_t ip, uint8_t op) {
    if (op == CALC_FIELD || op == CALC_FIELD_PREV) {
      int n = static_cast<int>(ReadOperand<uint32_t>(&code[ip + 1]));
      if (n == deleted) {
        keep = false;
        return false;
      }
      // With field 3 deleted, a reference to 5 becomes 4 and a reference to 2 stays.
      if (n > deleted) WriteOperand<uint32_t>(&code[ip + 1], static_cast<uint32_t>(n - 1));
    }
    return true;
  });
  return keep;
}

}  // namespace qvexpr
