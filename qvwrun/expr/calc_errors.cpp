/*
 * Turns a numeric calculation error code into a fixed English message through a single switch,
 * with no state and no allocation.
 */
#include "qvwrun/expr/calc_code.h"

namespace qvexpr {

// The result points to a string literal, so callers must not free it and may keep it for as long
// as they like.
const char* CalcErrorText(int code) {
  switch (code) {
    case CALC_ERR_TOO_MANY_ARGS: return "Too many arguments";
    case CALC_ERR_INVALID_ARG: return "Invalid argument";
    case CALC_ERR_REQUIRED_ARG: return "Required argument";
    case CALC_ERR_INVALID_OP: return "Invalid operation";
    case CALC_ERR_CODE_OVERFLOW: return "Calculation code overflow";
    case CALC_ERR_STACK_OVERFLOW: return "Syntax stack overflow";
    case CALC_ERR_UNBALANCED: return "Unbalanced parenthesis";
    case CALC_ERR_UNRECOGNIZED: return "Unrecognized name or operator";
    case CALC_ERR_UNTERMINATED: return "Unterminated string";
    case CALC_ERR_AMBIGUOUS_FIELD: return "Duplicate field name must have table alias qualifier";
    case CALC_ERR_ARG_COUNT: return "Invalid number of arguments";
    case CALC_ERR_NEED_FIELD: return "Function requires field name argument";
    case CALC_ERR_NESTED_IIF: return "Too many nested IIFs";
    // A code without a case of its own falls back to this text, so callers never have to test for
    // null.
    default: return "Syntax error";
  }
}

}  // namespace qvexpr
