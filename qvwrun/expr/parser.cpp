// The operator-precedence parser: tokens are shifted onto a syntax stack, operands emit their
// code at once, and after every shift a fixed list of reductions is tried. Each reduction checks
// the kinds of its operands and emits the operator or the call.
#include <algorithm>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"
#include "qvwrun/expr/tokens.h"

namespace qvexpr {
namespace {

// Binding strengths and opcodes of a token in its two roles. A strength of 0 means the token
// cannot take that role, which is how the reductions recognise non-operators.
struct Precedence {
  int prefix;
  int infix;
  uint8_t prefixOp;
  uint8_t infixOp;
};

// Higher numbers bind tighter, and equal levels group to the left. AND and OR share level 1, so a
// OR b AND c means (a OR b) AND c. NOT sits between them and the comparisons, so NOT a = b negates
// the comparison. A sign binds tighter than the power operator, so -2 ^ 2 is 4.
Precedence PrecedenceOf(int token) {
  switch (token) {
    case TOK_PLUS: return {7, 4, CALC_PLUS, CALC_ADD};
    case TOK_MINUS: return {7, 4, CALC_NEG, CALC_SUB};
    case TOK_DIVIDE: return {0, 5, 0, CALC_DIV};
    case TOK_MULTIPLY: return {0, 5, 0, CALC_MUL};
    case TOK_POWER: return {0, 6, 0, CALC_POW};
    case TOK_PERCENT: return {0, 5, 0, CALC_PERCENT};
    case TOK_EQ: return {0, 3, 0, CALC_EQ};
    case TOK_NE: return {0, 3, 0, CALC_NE};
    case TOK_LE: return {0, 3, 0, CALC_LE};
    case TOK_GE: return {0, 3, 0, CALC_GE};
    case TOK_LT: return {0, 3, 0, CALC_LT};
    case TOK_GT: return {0, 3, 0, CALC_GT};
    case TOK_AND: return {0, 1, 0, CALC_AND};
    case TOK_OR: return {0, 1, 0, CALC_OR};
    case TOK_NOT: return {2, 0, CALC_NOT, 0};
    case TOK_CONTAINS: return {0, 5, 0, CALC_CONTAINS};
    default: return {0, 0, 0, 0};
  }
}

// A range test: it relies on the comparison tokens being numbered without a gap from TOK_EQ to
// TOK_GT, with no other token among them.
bool IsComparison(int token) { return token >= TOK_EQ && token <= TOK_GT; }

uint8_t KindOfField(uint32_t typeFlags) {
  switch (typeFlags & FT_KIND_MASK) {
    case FT_NUMERIC: return KIND_NUMERIC;
    case FT_LOGICAL: return KIND_LOGICAL;
    case FT_MEMO: return KIND_MEMO;
    case FT_DATE: return KIND_DATE;
    case FT_TIME: return KIND_TIME;
    case FT_DATETIME: return KIND_DATETIME;
    default: return KIND_CHARACTER;
  }
}

// Whether a type byte's type accepts an operand kind (the special types are checked apart).
bool TypeAccepts(uint8_t type, uint8_t kind) {
  // The mask removes the flag bits, so a logical passes as a number and an empty literal as text.
  // The memo case looks at the unmasked kind, because only the empty literal, not text in general,
  // may stand in for a memo.
  uint8_t k = kind & 0x3F;
  switch (type & 0x1F) {
    case CALC_TYPE_NUMERIC: return k == KIND_NUMERIC;
    case CALC_TYPE_CHARACTER: return k == KIND_CHARACTER;
    case CALC_TYPE_DATE: return k == KIND_DATE || k == KIND_DATETIME;
    case CALC_TYPE_TABLE: return k == KIND_TABLE;
    case CALC_TYPE_MEMO: return k == KIND_MEMO || kind == KIND_EMPTY_STRING;
    case CALC_TYPE_QUERY: return k == KIND_QUERY;
    case CALC_TYPE_DATETIME: return k == KIND_DATE || k == KIND_DATETIME || k == KIND_TIME;
    case CALC_TYPE_TIME: return k == KIND_DATETIME || k == KIND_TIME;
    case CALC_TYPE_DATE_PART: return k == KIND_DATE_PART || k == KIND_RESERVED;
    case CALC_TYPE_TIME_UNIT:
    case CALC_TYPE_PART: return k == KIND_DATE_PART || k == KIND_TIME_UNIT || k == KIND_RESERVED;
    case CALC_TYPE_TIME_FORMAT: return k == KIND_TIME_FORMAT;
    default: return true;
  }
}

// Drops the empty-literal flag but keeps the logical one: "" matches "abc", while a logical and a
// number stay different kinds. Masking with 0x3F instead would treat those two as equal.
uint8_t SameKind(uint8_t kind) { return kind & static_cast<uint8_t>(~KIND_EMPTY_STRING_BIT); }

// CALC_TYPE_SAME takes the kind of the call's last argument. That test comes first; after it, bit
// 0x40 of the type byte marks a logical result whatever the base type is.
uint8_t ResultKindOf(uint8_t type, uint8_t lastKind) {
  if (type == CALC_TYPE_SAME) return SameKind(lastKind);
  if (type & 0x40) return KIND_LOGICAL;
  switch (type) {
    case CALC_TYPE_CHARACTER: return KIND_CHARACTER;
    case CALC_TYPE_DATE: return KIND_DATE;
    case CALC_TYPE_TIME: return KIND_TIME;
    case CALC_TYPE_DATETIME: return KIND_DATETIME;
    case CALC_TYPE_QUERY: return KIND_QUERY;
    case CALC_TYPE_MEMO: return KIND_MEMO;
    default: return KIND_NUMERIC;
  }
}

}  // namespace

// Holds the state of one parse: the syntax stack, the code written so far and the first error.
// Code is emitted in postfix order, so an operand on the stack stands for code already written
// from its codeStart on. An instance serves a single Parse, since that moves the code out and
// resets nothing.
class QvParser {
 public:
  explicit QvParser(QvCalcEngine& engine) : e_(engine) {}

  int Parse(int& errorOffset, QvCalcCode& code);

 private:
  // One stack entry in one of three forms: a plain token, an operand (operand set, code is its
  // kind) or a function call (call set). The call fields collect what its arguments have shown
  // until the closing parenthesis.
  struct Item {
    uint8_t code = 0;  // token code or operand kind
    bool operand = false;
    bool call = false;
    int codeStart = 0;  // operands: where their code begins
    // Call records.
    int func = 0;
    uint8_t count = 0;
    uint8_t lastKind = 0;
    // Kinds of the arguments accepted so far, in order; CASE and the repeating lists compare later
    // arguments with the early entries.
    std::vector<uint8_t> kinds;
    // Offsets of the 4-byte jump operands awaiting their distance, or -1 while no jump has been
    // written.
    int jumpFalsePos = -1;
    int jumpPos = -1;
  };

  void Emit(uint8_t op) { EmitBytes(&op, 1); }
  // Once the area would overflow, the bytes are dropped and only the flag records it. Offsets kept
  // by callers may then point past the end of the code, so the jump patches test the flag first.
  void EmitBytes(const void* p, std::size_t n) {
    if (code_.size() + n > QV_CODE_AREA) {
      codeOverflow_ = true;
      return;
    }
    const auto* b = static_cast<const uint8_t*>(p);
    code_.insert(code_.end(), b, b + n);
  }
  // Writes the value's bytes as they lie in memory, with no alignment, so operands have to be read
  // back with ReadOperand rather than through a typed pointer.
  template <typename T>
  void EmitOperand(T v) {
    EmitBytes(&v, sizeof v);
  }
  // A call weighs 7 and any other item 1 against the stack limit. Pop subtracts the same weights,
  // so the two have to change together.
  void Push(Item item) {
    stackBytes_ += item.call ? 7 : 1;
    if (stackBytes_ > QV_SYNTAX_AREA) stackOverflow_ = true;
    stack_.push_back(std::move(item));
  }
  void PushOperand(uint8_t kind, int codeStart) {
    Item it;
    it.code = kind;
    it.operand = true;
    it.codeStart = codeStart;
    Push(std::move(it));
  }
  void Pop(int n) {
    for (int i = 0; i < n; ++i) {
      stackBytes_ -= stack_.back().call ? 7 : 1;
      stack_.pop_back();
    }
  }
  // Depth 0 is the top. The pointer refers into the vector, so whatever is needed from an item
  // must be copied before a Pop or Push.
  Item* At(int depth) {
    if (depth >= static_cast<int>(stack_.size())) return nullptr;
    return &stack_[stack_.size() - 1 - static_cast<std::size_t>(depth)];
  }
  bool IsToken(Item* it, int token) { return it && !it->operand && !it->call && it->code == token; }
  bool IsOperand(Item* it) { return it && it->operand; }

  // Negative function numbers mean user functions, looked up by their positive value; zero and
  // above are built-in slots. Null means there is no argument list to check against.
  const uint8_t* ArgList(int func) {
    if (func >= 0) {
      const QvCalcFunction* f = BuiltinFunction(func);
      return f ? f->args : nullptr;
    }
    QvUserFunction* u = e_.FindUserFunction(-func);
    return u && !u->args.empty() ? u->args.data() : nullptr;
  }
  // True when the argument that starts here is one bare field: an opcode and a 4-byte field
  // number, 5 bytes, with nothing behind them.
  bool SingleFieldCode(int start) const {
    return code_.size() == static_cast<std::size_t>(start) + 5 && code_[start] == CALC_FIELD;
  }
  int CheckArgument(Item& call, uint8_t kind, int n, int codeStart, bool closing);
  bool ReduceAccept();
  bool ReduceArgument();
  bool ReduceCall();
  bool ReduceParens();
  bool ReduceBinary();
  bool ReduceUnary();
  bool ReduceEnd();

  QvCalcEngine& e_;
  std::vector<Item> stack_;
  std::size_t stackBytes_ = 0;
  QvCalcCode code_;
  bool codeOverflow_ = false;
  bool stackOverflow_ = false;
  int error_ = 0;
  bool accepted_ = false;
  // Starts at -1 so that the first IIF raises it to 0. It rises at an IIF's first comma and falls
  // at its closing parenthesis; the 101st level open at once is refused.
  int iifDepth_ = -1;
  // Arguments already taken at a comma in calls that are still open. ReduceCall gives them back
  // when its call closes.
  int pendingArgs_ = 0;
};

// Checks argument n, counted from 1, against the function's list and returns 0 or an error code.
// It runs before the argument's kind is stored in the call, so kinds holds only the earlier ones.
// It may also rewrite the argument's code, which works because that code is still the last thing
// emitted.
int QvParser::CheckArgument(Item& call, uint8_t kind, int n, int codeStart, bool closing) {
  const uint8_t* args = ArgList(call.func);
  if (!args) return call.func < 0 ? CALC_ERR_NO_UDF_CODE : CALC_ERR_SYNTAX;
  const uint8_t countByte = args[0];
  const uint8_t k = kind & 0x3F;
  if (countByte == 0) {  // CASE
    if (k == KIND_TABLE) return CALC_ERR_INVALID_ARG;
    if (k == KIND_OMITTED) return CALC_ERR_REQUIRED_ARG;
    if (closing) return 0;  // the default is checked by the closing rule
    // The selector and the match values, at position 1 and the even positions, may not be memos;
    // the results at the odd positions from 3 on may.
    if ((n == 1 || n % 2 == 0) && k == KIND_MEMO) return CALC_ERR_INVALID_ARG;
    // In CASE(x, 1, "a", 2, "b", "c") argument 4 is compared with x, kinds[0], and argument 5 with
    // "a", kinds[2].
    if (n >= 4 && n % 2 == 0 && SameKind(kind) != SameKind(call.kinds[0])) return CALC_ERR_INVALID_ARG;
    if (n >= 5 && n % 2 == 1 && SameKind(kind) != SameKind(call.kinds[2])) return CALC_ERR_INVALID_ARG;
    return 0;
  }
  if (countByte >= 128) {  // repeating list
    // The count byte holds the period as a negative number: 254 means 2, so argument 5 is checked
    // with the first type, args[1 + 4 % 2].
    const int m = 256 - countByte;
    const uint8_t type = args[1 + (n - 1) % m];
    if (k == KIND_OMITTED) return CALC_ERR_REQUIRED_ARG;
    if (!TypeAccepts(type, kind)) return CALC_ERR_INVALID_ARG;
    if ((type & 0x1F) == CALC_TYPE_ANY) {
      // The first round of an any-type position fixes its kind, and the later rounds have to
      // repeat it.
      if (n <= m) {
        if (k == KIND_MEMO || k == KIND_TABLE) return CALC_ERR_INVALID_ARG;
      } else if (SameKind(kind) != SameKind(call.kinds[static_cast<std::size_t>((n - 1) % m)])) {
        return CALC_ERR_INVALID_ARG;
      }
    }
    return 0;
  }
  if (n > countByte) return CALC_ERR_TOO_MANY_ARGS;
  const uint8_t type = args[n];
  const uint8_t base = type & 0x1F;
  // Empty parentheses arrive as one omitted argument, which is how a function whose list holds
  // CALC_TYPE_NONE is called.
  if (k == KIND_OMITTED) {
    if (base == CALC_TYPE_NONE) return 0;
    return (type & ARG_OPTIONAL) ? 0 : CALC_ERR_REQUIRED_ARG;
  }
  if (base == CALC_TYPE_NONE) return CALC_ERR_TOO_MANY_ARGS;
  if (!TypeAccepts(type, kind)) return CALC_ERR_INVALID_ARG;
  if (base == CALC_TYPE_ANY && (k == KIND_MEMO || k == KIND_TABLE)) return CALC_ERR_INVALID_ARG;
  if (base == CALC_TYPE_ANY_MEMO && k == KIND_TABLE) return CALC_ERR_INVALID_ARG;
  if (base == CALC_TYPE_SAME && n > 1) {
    uint8_t prev = call.lastKind;
    if (kind == KIND_EMPTY_STRING && (prev & 0x3F) == KIND_MEMO) {
      // An empty literal given for a memo argument becomes the empty memo.
      code_.resize(static_cast<std::size_t>(codeStart));
      Emit(CALC_EMPTY_MEMO);
      return 0;
    }
    if (SameKind(kind) != SameKind(prev)) return CALC_ERR_INVALID_ARG;
  }
  if (base == CALC_TYPE_MEMO && kind == KIND_EMPTY_STRING) {
    // Cutting back to codeStart removes just the string literal, so the empty memo takes its
    // place.
    code_.resize(static_cast<std::size_t>(codeStart));
    Emit(CALC_EMPTY_MEMO);
    return 0;
  }
  if (base == CALC_TYPE_FIELD_NAME || (type & ARG_FIELD_REQUIRED)) {
    if (!SingleFieldCode(codeStart)) return CALC_ERR_NEED_FIELD;
    if (call.func == FN_PREVIOUS || (type & ARG_FIELD_REQUIRED)) {
      // Both field opcodes take the same operand, so overwriting one byte is enough and no later
      // offset moves. The field is then reported as one whose previous value is needed.
      code_[static_cast<std::size_t>(codeStart)] = CALC_FIELD_PREV;
      uint32_t field = ReadOperand<uint32_t>(&code_[static_cast<std::size_t>(codeStart) + 1]);
      if (e_.fields_) e_.fields_->MarkPreviousNeeded(static_cast<int>(field));
    }
  }
  return 0;
}

// Succeeds only when one operand is left between the start and end tokens. Tables, keywords and
// omitted arguments are not values, so they fall through to the syntax error of ReduceEnd.
bool QvParser::ReduceAccept() {
  Item* top = At(0);
  Item* op = At(1);
  Item* start = At(2);
  if (!IsToken(top, TOK_END) || !IsOperand(op) || !IsToken(start, TOK_START)) return false;
  switch (op->code & 0x3F) {
    case KIND_NUMERIC:
    case KIND_CHARACTER:
    case KIND_DATE:
    case KIND_MEMO:
    case KIND_QUERY:
    case KIND_DATETIME:
    case KIND_TIME:
      Emit(CALC_END);
      accepted_ = true;
      return true;
    default: return false;
  }
}

// Handles an argument closed by a comma. The opening parenthesis and the call stay on the stack,
// so the next argument lands in the same position. As in the other reductions, true with error_
// set means the pattern matched but was refused, and the parse stops.
bool QvParser::ReduceArgument() {
  Item* top = At(0);
  Item* arg = At(1);
  Item* open = At(2);
  Item* call = At(3);
  if (!IsToken(top, TOK_COMMA) || !IsOperand(arg) || !IsToken(open, TOK_LPAREN) || !call || !call->call) return false;
  const uint8_t kind = arg->code;
  const int n = call->count + 1;
  if (++pendingArgs_ > 104) {
    error_ = CALC_ERR_STACK_OVERFLOW;
    return true;
  }
  int err = CheckArgument(*call, kind, n, arg->codeStart, false);
  if (err) {
    error_ = err;
    return true;
  }
  call->count = static_cast<uint8_t>(std::min(n, 255));
  call->lastKind = kind;
  call->kinds.push_back(kind);
  if (call->func == FN_INLIST || call->func == FN_CASE) Emit(CALC_KEEP_ERROR);
  // IIF becomes condition, JUMP_FALSE, first value, JUMP, second value, call. Distances count from
  // the jump's own operand: with a one-byte condition and two number literals the operands lie at
  // 2 and 17, the second value starts at 21 and the call at 31, which gives distances of 19 and
  // 14.
  if (call->func == FN_IIF) {
    if (n == 1) {
      if (++iifDepth_ >= 100) {
        error_ = CALC_ERR_NESTED_IIF;
        return true;
      }
      Emit(CALC_JUMP_FALSE);
      call->jumpFalsePos = static_cast<int>(code_.size());
      EmitOperand<int32_t>(0);
    } else if (n == 2) {
      if (call->jumpFalsePos >= 0 && !codeOverflow_) {
        // Lands just past the CALC_JUMP written next (1 opcode + 4 operand bytes).
        int target = static_cast<int>(code_.size()) + 5;
        WriteOperand<int32_t>(&code_[static_cast<std::size_t>(call->jumpFalsePos)], target - call->jumpFalsePos);
      }
      Emit(CALC_JUMP);
      call->jumpPos = static_cast<int>(code_.size());
      EmitOperand<int32_t>(0);
    }
  }
  Pop(2);  // the argument and the comma
  return true;
}

// Closes a call: checks the last argument, fills in the missing ones, finishes an IIF's jump, then
// replaces the call, parenthesis, argument and closing token by one operand of the result kind.
bool QvParser::ReduceCall() {
  Item* top = At(0);
  Item* arg = At(1);
  Item* open = At(2);
  Item* callp = At(3);
  if (!IsToken(top, TOK_RPAREN) || !IsOperand(arg) || !IsToken(open, TOK_LPAREN) || !callp || !callp->call)
    return false;
  Item& call = *callp;
  const uint8_t kind = arg->code;
  const int argStart = arg->codeStart;
  int n = call.count + 1;
  const uint8_t* args = ArgList(call.func);
  if (!args) {
    error_ = call.func < 0 ? CALC_ERR_NO_UDF_CODE : CALC_ERR_SYNTAX;
    return true;
  }
  const uint8_t countByte = args[0];
  int err = 0;
  if (countByte == 0) {  // CASE
    const uint8_t k = kind & 0x3F;
    // A CASE needs a selector, at least one match and result pair, and a default, so the count is
    // even and at least 4. The default must be of the first result's kind.
    if (n < 4 || n % 2 == 1) err = CALC_ERR_ARG_COUNT;
    else if (k == KIND_TABLE) err = CALC_ERR_INVALID_ARG;
    else if (k == KIND_OMITTED) err = CALC_ERR_REQUIRED_ARG;
    else if (SameKind(kind) != SameKind(call.kinds[2])) err = CALC_ERR_INVALID_ARG;
  } else if (countByte >= 128) {
    const int m = 256 - countByte;
    if ((kind & 0x3F) == KIND_OMITTED || n % m != 0) err = CALC_ERR_REQUIRED_ARG;
    else err = CheckArgument(call, kind, n, argStart, true);
  } else {
    if (n > countByte) {
      err = CALC_ERR_TOO_MANY_ARGS;
    } else {
      err = CheckArgument(call, kind, n, argStart, true);
      // Trailing arguments may be left out only if each is optional. Each gets a CALC_NO_ARG, so a
      // call with one argument out of three still passes three, and n becomes 3 for the count
      // byte.
      for (int i = n + 1; !err && i <= countByte; ++i) {
        if (!(args[i] & ARG_OPTIONAL)) {
          err = CALC_ERR_REQUIRED_ARG;
          break;
        }
      }
      if (!err) {
        for (int i = n + 1; i <= countByte; ++i) Emit(CALC_NO_ARG);
        n = countByte;
      }
    }
  }
  if (err) {
    error_ = err;
    return true;
  }
  if (call.func == FN_INLIST || call.func == FN_CASE) Emit(CALC_KEEP_ERROR);
  if (call.func == FN_IIF) {
    if (call.jumpPos >= 0 && !codeOverflow_) {
      // The first value jumps to the call instruction about to be written, so both branches
      // continue at the same place.
      int target = static_cast<int>(code_.size());
      WriteOperand<int32_t>(&code_[static_cast<std::size_t>(call.jumpPos)], target - call.jumpPos);
    }
    --iifDepth_;
  }
  call.kinds.push_back(kind);
  // The last argument was not counted at a comma, hence the minus 1. The size of kinds is used
  // because n may have been raised to the full list length.
  pendingArgs_ -= static_cast<int>(call.kinds.size()) - 1;
  // The result kind, with DTEADD's variants chosen by the interval and the value.
  int func = call.func;
  uint8_t resultType;
  if (func < 0) {
    QvUserFunction* u = e_.FindUserFunction(-func);
    resultType = u ? u->resultType : static_cast<uint8_t>(CALC_TYPE_CHARACTER);
    if (u && (u->typeFlags & FT_KIND_MASK) == FT_MEMO) resultType = CALC_TYPE_MEMO;
  } else {
    // Only the slot written to the code changes. A time moved by a date part, or a date moved by a
    // time unit, needs both halves and becomes the datetime variant; a time moved by a time unit
    // stays a time.
    if (func == FN_DTEADD && call.kinds.size() >= 3) {
      uint8_t interval = call.kinds[0] & 0x3F;
      uint8_t value = call.kinds[2] & 0x3F;
      bool datePart = interval == KIND_DATE_PART;
      bool timeUnit = interval == KIND_TIME_UNIT;
      if (value == KIND_DATETIME || (value == KIND_TIME && datePart) || (value == KIND_DATE && timeUnit))
        func = FN_DTEADD_DATETIME;
      else if (value == KIND_TIME && timeUnit) func = FN_DTEADD_TIME;
    }
    resultType = BuiltinFunction(func)->resultType;
  }
  const uint8_t resultKind = ResultKindOf(resultType, kind);
  const bool logical = (resultKind & KIND_LOGICAL_BIT) != 0;
  // The low 15 bits carry the function number and bit 15 a logical result: slot 57 with a logical
  // result gives 0x8039. User functions are told apart by the opcode, not by the sign.
  uint32_t word = static_cast<uint32_t>(func < 0 ? -func : func) & 0x7FFF;
  if (logical) word |= 0x8000;
  Emit(func < 0 ? CALC_CALL_UDF : CALC_CALL);
  EmitOperand<uint32_t>(word);
  Emit(static_cast<uint8_t>(std::min(n, 255)));
  const int start = call.codeStart;
  Pop(4);
  PushOperand(resultKind, start);
  return true;
}

// Unwraps a parenthesised value without emitting code, so (FIELD) still counts as a bare field.
// ReduceCall has to be tried first because a call's last argument matches the same three items.
bool QvParser::ReduceParens() {
  Item* top = At(0);
  Item* op = At(1);
  Item* open = At(2);
  Item* below = At(3);
  if (!IsToken(top, TOK_RPAREN) || !IsOperand(op) || !IsToken(open, TOK_LPAREN)) return false;
  switch (op->code & 0x3F) {
    case KIND_NUMERIC:
    case KIND_CHARACTER:
    case KIND_DATE:
    case KIND_QUERY:
    case KIND_DATETIME:
    case KIND_TIME: break;
    default: return false;
  }
  // A number directly before the parenthesis, as in 5 (3), has no operator between; leaving it
  // unreduced leads to a syntax error.
  if (below && below->operand && (below->code & 0x3F) == KIND_NUMERIC) return false;
  Item keep = *op;
  Pop(3);
  Push(std::move(keep));
  return true;
}

// Reduces left, operator, right once the token after them is known. That lookahead is put back on
// top afterwards, so it can trigger further reductions.
bool QvParser::ReduceBinary() {
  Item* top = At(0);
  Item* right = At(1);
  Item* op = At(2);
  Item* left = At(3);
  if (!top || top->operand || !IsOperand(right) || !op || op->operand || op->call || !IsOperand(left)) return false;
  Precedence p = PrecedenceOf(op->code);
  if (p.infix == 0) return false;
  // Waits when the next operator binds tighter: in 1 + 2 * 3 the star (5) holds back the plus (4).
  // Equal strength reduces at once, so 8 - 3 - 2 is 3. Closing parentheses, commas and the end
  // have strength 0 and do not hold anything back.
  if (!top->call && PrecedenceOf(top->code).infix > p.infix) return false;
  const int token = op->code;
  const uint8_t l = left->code & 0x3F, r = right->code & 0x3F;
  auto isDate = [](uint8_t k) { return k == KIND_DATE || k == KIND_DATETIME; };
  bool allowed = false;
  // A first screening of the operand pair alone; whether the operator suits the pair is decided
  // below. A memo is accepted only on the left, with text on the right.
  if (l == r && (l == KIND_NUMERIC || l == KIND_DATE || l == KIND_DATETIME || l == KIND_CHARACTER || l == KIND_TIME))
    allowed = true;
  else if (r == KIND_NUMERIC && isDate(l)) allowed = true;
  else if (r == KIND_DATE && (l == KIND_DATETIME || l == KIND_NUMERIC)) allowed = true;
  else if (r == KIND_DATETIME && (l == KIND_DATE || l == KIND_NUMERIC)) allowed = true;
  else if (l == KIND_MEMO && r == KIND_CHARACTER) allowed = true;
  int err = 0;
  uint8_t opcode = p.infixOp;
  bool logicalResult = IsComparison(token) || token == TOK_CONTAINS || token == TOK_AND || token == TOK_OR;
  uint8_t resultKind = static_cast<uint8_t>(left->code & ~KIND_LOGICAL_BIT & ~KIND_EMPTY_STRING_BIT);
  if (!allowed) {
    err = CALC_ERR_INVALID_OP;
  } else if (token == TOK_CONTAINS && l != KIND_CHARACTER) {
    err = CALC_ERR_INVALID_OP;
  } else if (isDate(l) || isDate(r)) {
    // Two dates can be subtracted, giving a number, or compared, and nothing else.
    if (isDate(l) && isDate(r)) {
      if (token == TOK_MINUS) {
        opcode = CALC_DATE_DIFF;
        resultKind = KIND_NUMERIC;
      } else if (!IsComparison(token)) {
        err = CALC_ERR_INVALID_OP;
      }
    } else if (token == TOK_PLUS) {
      // One side is a number here. Addition takes the date on either side, subtraction only on the
      // left, so 5 minus a date is refused.
      opcode = CALC_DATE_ADD;
      resultKind = KIND_DATE;
    } else if (token == TOK_MINUS && isDate(l)) {
      opcode = CALC_DATE_SUB;
    } else {
      err = CALC_ERR_INVALID_OP;
    }
  } else if (l == KIND_CHARACTER) {
    if (token == TOK_PLUS) opcode = CALC_CONCAT;
    else if (token == TOK_MINUS) opcode = CALC_CONCAT_TRIM;
    else if (!IsComparison(token) && token != TOK_CONTAINS) err = CALC_ERR_INVALID_OP;
    resultKind = KIND_CHARACTER;
  } else if (l == KIND_MEMO) {
    if (token != TOK_EQ && token != TOK_NE) err = CALC_ERR_INVALID_OP;
  } else if (l == KIND_TIME) {
    // Times compare; arithmetic and logic on them are refused.
    if (!IsComparison(token)) err = CALC_ERR_INVALID_OP;
  }
  if (err) {
    error_ = err;
    return true;
  }
  // Comes after the type branches because it overrides the kind they chose: comparing two texts
  // gives a logical, not text.
  if (logicalResult) resultKind = KIND_LOGICAL;
  Emit(opcode);
  const int start = left->codeStart;
  Item lookahead = *top;
  Pop(4);
  PushOperand(resultKind, start);
  Push(std::move(lookahead));
  return true;
}

// Reduces a prefix sign or NOT before a number or logical. Like ReduceBinary it needs the next
// token to judge binding strength.
bool QvParser::ReduceUnary() {
  Item* top = At(0);
  Item* operand = At(1);
  Item* op = At(2);
  Item* below = At(3);
  if (!top || top->operand || !IsOperand(operand) || !op || op->operand || op->call) return false;
  // An operand before the operator makes it infix. In 5 - 3 * 2 ReduceBinary is still waiting at
  // the star, and without this test the minus would be taken as a sign.
  if (below && below->operand) return false;
  if ((operand->code & 0x3F) != KIND_NUMERIC) return false;
  Precedence p = PrecedenceOf(op->code);
  if (p.prefix == 0) return false;
  if (!top->call && PrecedenceOf(top->code).infix > p.prefix) return false;
  Emit(p.prefixOp);
  Item result = *operand;
  result.code = op->code == TOK_NOT ? KIND_LOGICAL : static_cast<uint8_t>(KIND_NUMERIC);
  Item lookahead = *top;
  Pop(3);
  Push(std::move(result));
  Push(std::move(lookahead));
  return true;
}

// Runs when no reduction applies and acts only at the end token. Matched parentheses have left the
// stack by then, so unequal numbers among the remaining items mean unbalanced, and anything else
// is a syntax error.
bool QvParser::ReduceEnd() {
  if (!IsToken(At(0), TOK_END)) return false;
  int opens = 0, closes = 0;
  for (const Item& it : stack_) {
    if (it.operand || it.call) continue;
    if (it.code == TOK_LPAREN) ++opens;
    if (it.code == TOK_RPAREN) ++closes;
  }
  error_ = opens != closes ? CALC_ERR_UNBALANCED : CALC_ERR_SYNTAX;
  return true;
}

// Reads tokens until acceptance, an error or the end of the text. Each token is pushed, operands
// with their code, and then reductions repeat until none fits. The output code is assigned only on
// success; on failure errorOffset tells where the problem lies.
int QvParser::Parse(int& errorOffset, QvCalcCode& code) {
  Item start;
  start.code = TOK_START;
  Push(start);
  int position = 0;
  while (position < static_cast<int>(e_.work_.size()) && (e_.work_[position] == ' ' || e_.work_[position] == '\t'))
    ++position;
  int current = position, previous = position;
  while (true) {
    previous = current;
    current = position;
    QvCalcEngine::Token tok = e_.NextToken(position, true);
    current = tok.start;
    // Taken before the token emits anything, so it marks where the operand's code, or a call's
    // first argument, begins.
    const int here = static_cast<int>(code_.size());
    switch (tok.code) {
      case TOK_NUMBER:
        PushOperand(KIND_NUMERIC, here);
        Emit(CALC_NUMBER);
        Emit(tok.decimals);
        EmitOperand<double>(tok.number);
        break;
      case TOK_FUNCTION: {
        Item call;
        call.call = true;
        call.code = TOK_FUNCTION;
        call.func = tok.field;
        call.codeStart = here;
        Push(std::move(call));
        break;
      }
      case TOK_FIELD: {
        QvFieldInfo f = e_.fields_->FieldInfo(tok.field);
        if (f.flags2 & FF2_QUERY_DEPENDENT) {
          error_ = CALC_ERR_QUERY_FIELD;
          break;
        }
        if (f.flags2 & FF2_EXCLUDED) {
          error_ = CALC_ERR_FIELD_EXCLUDED;
          break;
        }
        PushOperand(KindOfField(f.typeFlags), here);
        Emit(CALC_FIELD);
        EmitOperand<uint32_t>(static_cast<uint32_t>(tok.field));
        break;
      }
      case TOK_TABLE:
        PushOperand(KIND_TABLE, here);
        Emit(CALC_TABLE);
        EmitOperand<uint32_t>(static_cast<uint32_t>(tok.field));
        break;
      case TOK_TRUE:
      case TOK_FALSE:
        PushOperand(KIND_LOGICAL, here);
        Emit(tok.code == TOK_TRUE ? CALC_TRUE : CALC_FALSE);
        break;
      case TOK_STRING:
        // The separate kind for "" lets CheckArgument turn it into an empty memo where a memo is
        // expected.
        PushOperand(tok.text.empty() ? KIND_EMPTY_STRING : static_cast<uint8_t>(KIND_CHARACTER), here);
        Emit(CALC_STRING);
        // The length includes the terminating zero: "abc" is stored as 4 followed by four bytes.
        EmitOperand<uint32_t>(static_cast<uint32_t>(tok.text.size() + 1));
        EmitBytes(tok.text.c_str(), tok.text.size() + 1);
        break;
      case TOK_DATE:
        if (tok.day == INVALID_DATE) {
          error_ = CALC_ERR_BAD_LITERAL;
          break;
        }
        PushOperand(KIND_DATE, here);
        Emit(CALC_DATE);
        EmitOperand<int32_t>(tok.day);
        break;
      case TOK_DATETIME:
        if (tok.day == INVALID_DATE || IsInfinity(tok.time)) {
          error_ = CALC_ERR_BAD_LITERAL;
          break;
        }
        PushOperand(KIND_DATETIME, here);
        Emit(CALC_DATETIME);
        EmitOperand<int32_t>(tok.day);
        EmitOperand<double>(tok.time);
        break;
      case TOK_TIME:
        if (IsInfinity(tok.time)) {
          error_ = CALC_ERR_BAD_LITERAL;
          break;
        }
        PushOperand(KIND_TIME, here);
        Emit(CALC_TIME);
        EmitOperand<double>(tok.time);
        break;
      case TOK_KEYWORD:
        PushOperand(tok.keywordKind, here);
        Emit(CALC_KEYWORD);
        Emit(tok.keywordClass);
        Emit(tok.keywordCode);
        break;
      case TOK_ERROR: error_ = CALC_ERR_UNRECOGNIZED; break;
      case TOK_AMBIGUOUS_FIELD: error_ = CALC_ERR_AMBIGUOUS_FIELD; break;
      default: {
        // A comma or closing parenthesis with no value before it stands for an omitted argument,
        // as in F(,x) or F(). Since ReduceArgument removes the comma, an empty later place also
        // finds the opening parenthesis on top.
        if ((tok.code == TOK_COMMA || tok.code == TOK_RPAREN) &&
            (IsToken(At(0), TOK_LPAREN) || IsToken(At(0), TOK_COMMA))) {
          PushOperand(KIND_OMITTED, here);
          Emit(CALC_NO_ARG);
        }
        Item it;
        it.code = static_cast<uint8_t>(tok.code);
        Push(std::move(it));
        break;
      }
    }
    // The order matters: calls before plain parentheses, binary operators before unary ones. Each
    // success starts again from the top, as one reduction can make the next possible.
    while (!error_ && !codeOverflow_ && !stackOverflow_ && !accepted_) {
      if (ReduceAccept() || ReduceArgument() || ReduceCall() || ReduceParens() || ReduceBinary() || ReduceUnary())
        continue;
      ReduceEnd();
      break;
    }
    if (accepted_ || error_ || codeOverflow_ || stackOverflow_) break;
    if (tok.code == TOK_END) break;
  }
  // An overflow outranks other errors, since the code is incomplete after it.
  int result = codeOverflow_ ? CALC_ERR_CODE_OVERFLOW : stackOverflow_ ? CALC_ERR_STACK_OVERFLOW : error_;
  if (!result && !accepted_) result = CALC_ERR_SYNTAX;
  if (result) {
    // These errors show up only at the comma or parenthesis after the argument, so the offset of
    // the token before is reported.
    bool usesPrevious = result == CALC_ERR_TOO_MANY_ARGS || result == CALC_ERR_INVALID_ARG ||
                        result == CALC_ERR_ARG_COUNT || result == CALC_ERR_NEED_FIELD;
    errorOffset = usesPrevious ? previous : current;
    return result;
  }
  code = std::move(code_);
  return 0;
}

// Prepares the text, checks its length and runs a new parser, which reads the engine's work_
// buffer rather than text. Preparation therefore has to come first. If it fails, the offset is the
// end of the text, capped at QV_MAX_EXPRESSION.
int QvCalcEngine::Compile(std::string_view text, int& errorOffset, QvCalcCode& code) {
  errorOffset = 0;
  int prep = PrepareExpressionText(text);
  if (prep) {
    errorOffset = static_cast<int>(std::min<std::size_t>(text.size(), QV_MAX_EXPRESSION));
    return prep;
  }
  if (text.size() > QV_MAX_EXPRESSION) {
    errorOffset = QV_MAX_EXPRESSION;
    return CALC_ERR_CODE_OVERFLOW;
  }
  QvParser parser(*this);
  int r = parser.Parse(errorOffset, code);
  if (r) growth_ = 0;
  return r;
}

}  // namespace qvexpr
