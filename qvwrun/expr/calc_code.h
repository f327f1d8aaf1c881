// The compiled form of expressions: postfix byte code with inline little-endian operands, and
// the four codes every value kind has in the engine (field type, function type, value-stack tag,
// parser operand kind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace qvexpr {

using QvCalcCode = std::vector<uint8_t>;

enum QvCalcOp : uint8_t {
  CALC_ADD = 0,
  CALC_SUB = 1,
  CALC_DIV = 2,
  CALC_MUL = 3,
  CALC_POW = 4,
  CALC_PLUS = 5,
  CALC_NEG = 6,
  CALC_PERCENT = 7,
  CALC_END = 8,
  CALC_NUMBER = 9,
  CALC_FIELD = 10,
  CALC_TABLE = 11,
  CALC_CALL = 12,
  CALC_TRUE = 13,
  CALC_FALSE = 14,
  CALC_EQ = 15,
  CALC_NE = 16,
  CALC_LE = 17,
  CALC_GE = 18,
  CALC_LT = 19,
  CALC_GT = 20,
  CALC_AND = 21,
  CALC_OR = 22,
  CALC_NOT = 23,
  CALC_CONCAT = 24,
  CALC_CONCAT_TRIM = 25,
  CALC_CONTAINS = 26,
  CALC_STRING = 27,
  CALC_NO_ARG = 28,
  CALC_DATE_DIFF = 29,
  CALC_DATE_ADD = 30,
  CALC_DATE_SUB = 31,
  CALC_KEEP_ERROR = 32,
  CALC_FIELD_PREV = 33,
  CALC_EMPTY_MEMO = 34,
  CALC_PARAM = 35,
  CALC_CALL_UDF = 36,
  CALC_PARAM_PREV = 37,
  CALC_JUMP_FALSE = 39,
  CALC_JUMP = 40,
  CALC_DATE = 41,
  CALC_DATETIME = 42,
  CALC_TIME = 43,
  CALC_KEYWORD = 44,
};

inline constexpr uint8_t CALC_LAST_OPCODE = 44;

// Size of the instruction at code[0] including its operands; 0 for an opcode that has no
// instruction (38 and above 44). A string instruction needs its 4-byte length readable.
inline std::size_t InstructionSize(const uint8_t* code, std::size_t available) {
  switch (code[0]) {
    case CALC_FIELD:
    case CALC_TABLE:
    case CALC_FIELD_PREV:
    case CALC_PARAM:
    case CALC_PARAM_PREV:
    case CALC_JUMP_FALSE:
    case CALC_JUMP:
    case CALC_DATE: return 5;
    case CALC_CALL:
    case CALC_CALL_UDF: return 6;
    case CALC_NUMBER: return 10;
    case CALC_DATETIME: return 13;
    case CALC_TIME: return 9;
    case CALC_KEYWORD: return 3;
    case CALC_STRING: {
      if (available < 5) return 0;
      uint32_t n;
      std::memcpy(&n, code + 1, 4);
      return 5 + static_cast<std::size_t>(n);
    }
    case 38: return 0;
    default: return code[0] > CALC_LAST_OPCODE ? 0 : 1;
  }
}

template <typename T>
inline T ReadOperand(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void WriteOperand(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Function type codes (argument and result types of the built-in table).
enum QvCalcType : uint8_t {
  CALC_TYPE_NUMERIC = 1,
  CALC_TYPE_CHARACTER = 4,
  CALC_TYPE_FIELD_NAME = 5,
  CALC_TYPE_NONE = 6,
  CALC_TYPE_DATE = 7,
  CALC_TYPE_TABLE = 8,
  CALC_TYPE_MEMO = 9,
  CALC_TYPE_ANY = 16,
  CALC_TYPE_ANY_MEMO = 17,
  CALC_TYPE_SAME = 18,
  CALC_TYPE_QUERY = 21,
  CALC_TYPE_DATETIME = 22,
  CALC_TYPE_TIME = 23,
  CALC_TYPE_DATE_PART = 24,
  CALC_TYPE_TIME_UNIT = 25,
  CALC_TYPE_PART = 26,
  CALC_TYPE_TIME_FORMAT = 27,
  CALC_TYPE_LOGICAL = 65,
};
inline constexpr uint8_t ARG_OPTIONAL = 0x80;
inline constexpr uint8_t ARG_FIELD_REQUIRED = 0x20;

// Value-stack tags.
enum QvValueTag : uint8_t {
  VAL_NUMBER = 1,
  VAL_STRING = 4,
  VAL_FIELD = 5,
  VAL_NO_ARG = 6,
  VAL_DATE = 7,
  VAL_TABLE = 8,
  VAL_RESERVED = 9,
  VAL_FIELD_PREV = 19,
  VAL_EMPTY_MEMO = 20,
  VAL_QUERY = 21,
  VAL_DATETIME = 22,
  VAL_TIME = 23,
  VAL_KEY_DATE_PART = 24,
  VAL_KEY_TIME_UNIT = 25,
  VAL_KEY_TIME_FORMAT = 27,
};

// Parser operand kinds.
enum QvOperandKind : uint8_t {
  KIND_NUMERIC = 13,
  KIND_TABLE = 16,
  KIND_CHARACTER = 31,
  KIND_OMITTED = 32,
  KIND_DATE = 33,
  KIND_MEMO = 35,
  KIND_QUERY = 38,
  KIND_DATETIME = 39,
  KIND_TIME = 40,
  KIND_DATE_PART = 42,
  KIND_TIME_UNIT = 43,
  KIND_RESERVED = 44,
  KIND_TIME_FORMAT = 45,
};
inline constexpr uint8_t KIND_LOGICAL_BIT = 0x80;
inline constexpr uint8_t KIND_EMPTY_STRING_BIT = 0x40;
inline constexpr uint8_t KIND_LOGICAL = KIND_NUMERIC | KIND_LOGICAL_BIT;              // 141
inline constexpr uint8_t KIND_EMPTY_STRING = KIND_CHARACTER | KIND_EMPTY_STRING_BIT;  // 95

// Keyword classes and the operand kinds they are read as.
inline constexpr uint8_t KEYCLASS_DATE_PART = 24;
inline constexpr uint8_t KEYCLASS_TIME_UNIT = 25;
inline constexpr uint8_t KEYCLASS_TIME_FORMAT = 27;

// Parser error codes.
enum QvCalcError : int {
  CALC_ERR_SYNTAX = 1,
  CALC_ERR_TOO_MANY_ARGS = 2,
  CALC_ERR_INVALID_ARG = 4,
  CALC_ERR_REQUIRED_ARG = 5,
  CALC_ERR_INVALID_OP = 6,
  CALC_ERR_CODE_OVERFLOW = 9,
  CALC_ERR_STACK_OVERFLOW = 10,
  CALC_ERR_UNBALANCED = 11,
  CALC_ERR_UNRECOGNIZED = 12,
  CALC_ERR_UNTERMINATED = 13,
  CALC_ERR_AMBIGUOUS_FIELD = 15,
  CALC_ERR_ARG_COUNT = 17,
  CALC_ERR_NEED_FIELD = 18,
  CALC_ERR_NESTED_IIF = 19,
  CALC_ERR_NO_UDF_CODE = 21,
  CALC_ERR_BAD_LITERAL = 55,
  // Use-check codes of the engine object.
  CALC_ERR_QUERY_NOT_ALONE = 56,   // a QUERY() field holds more than QUERY()
  CALC_ERR_QUERY_IN_UDF = 57,      // a user function calls QUERY()
  CALC_ERR_QUERY_FIELD_USED = 59,  // another expression references the QUERY() field
  CALC_ERR_QUERY_IN_FILTER = 60,   // the filter or the selection rules use the QUERY() field
  CALC_ERR_QUERY_FIELD = 58,
  CALC_ERR_FIELD_EXCLUDED = 62,
};

// Sizes of the expression engine.
inline constexpr int QV_MAX_STRING = 254;
inline constexpr int QV_MAX_EXPRESSION = 1023;
inline constexpr int QV_MAX_FUNCTION = 133;
inline constexpr std::size_t QV_CALC_BUFFER_SIZE = 11540;
inline constexpr std::size_t QV_SYNTAX_AREA = 4746;
inline constexpr std::size_t QV_CODE_AREA = 4746;
inline constexpr std::size_t QV_VALUE_STACK_LIMIT = 10514;
inline constexpr std::size_t QV_STRING_REGISTER = 513;
inline constexpr std::size_t QV_EXCHANGE_BUFFER = 8001;
inline constexpr int QV_MAX_FRAMES = 128;
inline constexpr int QV_MAX_FRAME_SLOTS = 128;

// Evaluator results.
enum QvEvalResult : int {
  EVAL_OK = 0,
  EVAL_BAD_OPCODE = 1,
  EVAL_UNKNOWN_FUNCTION = 3,
  EVAL_STACK_OVERFLOW = 8,
  EVAL_TRUNCATED = 16,
};

}  // namespace qvexpr
