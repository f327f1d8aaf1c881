#pragma once
// The state bits that travel with a value: a field's value state, the flags byte of a value on
// the expression stack and the evaluator's error word share them.
#include <cstdint>

namespace qvvalues {

// The value is in error (a division by zero, an impossible date, a number text that is not a
// number, a function that failed): it reads as zero or empty and prints as asterisks.
inline constexpr std::uint8_t VALUE_IN_ERROR = 0x01;

}  // namespace qvvalues
