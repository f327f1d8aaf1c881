// Services over stored code: stepping through instructions, finding calls and field references,
// renumbering references after a field is deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "qvwrun/expr/calc_code.h"

namespace qvexpr {

// Calls visit(offset, opcode) for every instruction up to and including CALC_END; false when the
// code is malformed (an unknown opcode or an instruction running past the end).
bool WalkCode(std::span<const uint8_t> code, const std::function<bool(std::size_t, uint8_t)>& visit);

// True when the code calls built-in slot number (builtin) or user function number (not builtin).
bool CodeCallsFunction(std::span<const uint8_t> code, int number, bool builtin);

// True when the code refers to the field (current or previous value).
bool CodeReferencesField(std::span<const uint8_t> code, int field);

// After the field at position deleted is removed: references above it move down by one. Returns
// false when the code refers to the deleted field itself; the caller then drops the code, which
// must be compiled again.
bool RenumberFieldReferences(std::span<uint8_t> code, int deleted);

}  // namespace qvexpr
