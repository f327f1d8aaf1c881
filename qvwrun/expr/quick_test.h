// A prepared form of the simplest logical expressions: comparisons of a number, date or character
// field with a constant, joined by .AND./.OR. It is worked out on the field's value where it stands instead of
// going through the value stack, and gives the result and error bits the evaluator gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qvwrun/expr/environment.h"

namespace qvexpr {

class QvQuickTest {
 public:
  // Reads code; false (and an empty form) when it is anything but the shapes above.
  bool Prepare(std::span<const uint8_t> code, const QvFieldSource& fields);
  bool Ready() const { return !steps_.empty(); }
  void Clear() { steps_.clear(); }

  // Writes the logical result byte and the error bits as EvaluateExpression would. False when the
  // fields no longer are what they were at Prepare (the caller then takes the general way).
  bool Evaluate(const QvFieldSource& fields, const QvRunServices& run, uint8_t& result, uint32_t& errorOut) const;

 private:
  enum class Step : uint8_t { Test, And, Or };
  struct Item {
    Step step = Step::Test;
    uint8_t op = 0;              // comparison opcode
    bool constantFirst = false;  // "constant op field"
    uint32_t kind = 0;           // field kind at Prepare
    int field = -1;
    double constant = 0;
    int32_t day = 0;   // the constant of a date field
    std::string text;  // the constant of a character field, as the code holds it
  };
  std::vector<Item> steps_;
};

}  // namespace qvexpr
