// Token codes of the expression tokenizer.
#pragma once

namespace qvexpr {

enum QvToken : int {
  TOK_PLUS = 1,
  TOK_MINUS = 2,
  TOK_DIVIDE = 3,
  TOK_MULTIPLY = 4,
  TOK_POWER = 5,
  TOK_PERCENT = 6,
  TOK_LPAREN = 7,
  TOK_RPAREN = 8,
  TOK_COMMA = 9,
  TOK_START = 10,  // the parser's start marker; never produced
  TOK_END = 11,
  TOK_ERROR = 12,
  TOK_NUMBER = 13,
  TOK_FUNCTION = 14,
  TOK_FIELD = 15,
  TOK_TABLE = 16,
  TOK_EQ = 17,
  TOK_NE = 18,
  TOK_LE = 19,
  TOK_GE = 20,
  TOK_LT = 21,
  TOK_GT = 22,
  TOK_AND = 23,
  TOK_OR = 24,
  TOK_NOT = 25,
  TOK_TRUE = 26,
  TOK_FALSE = 27,
  TOK_CONTAINS = 30,
  TOK_STRING = 31,
  TOK_DATE = 33,
  TOK_AMBIGUOUS_FIELD = 36,
  TOK_DATETIME = 39,
  TOK_TIME = 40,
  TOK_KEYWORD = 41,
};

}  // namespace qvexpr
