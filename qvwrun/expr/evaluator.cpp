// The stack evaluator: the interpreter loop over the compiled code and the call frames of user
// functions.
#include <cmath>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {

// ---- Call frames ----

bool QvCalcEngine::PushCallFrame(int count) {
  // Both limits are tested before anything changes, so a refused call leaves frames and slots as
  // they were and the caller still finds its arguments on the stack.
  if (static_cast<int>(frames_.size()) >= QV_MAX_FRAMES) return false;
  if (slotCount_ + count > QV_MAX_FRAME_SLOTS) return false;
  Frame f{};
  f.firstSlot = slotCount_;
  // The low seven bits hold the argument count and 0x80 keeps the logical flag of the call: two
  // arguments and a logical result give 0x82.
  f.frameByte = static_cast<uint8_t>((count & 0x7F) | (logicalFlag_ ? 0x80 : 0));
  // The arguments already lie on the stack with the last one on top, and an entry's size is read
  // from its top end, so the walk goes downwards. With entries of 10 and 6 bytes starting at 100,
  // slot 1 gets 116 and slot 0 gets 110.
  std::size_t t = top_;
  for (int i = count - 1; i >= 0; --i) {
    slots_[static_cast<std::size_t>(slotCount_ + i)] = t;
    t -= EntrySizeAt(t);
  }
  slotCount_ += count;
  frames_.push_back(f);
  return true;
}

// Copies an argument's entry to the top and leaves the original in place, so the function's code
// can read the same parameter repeatedly.
void QvCalcEngine::PushParam(int n, bool previous) {
  if (overflow_ || frames_.empty()) return;
  const Frame& f = frames_.back();
  int count = f.frameByte & 0x7F;
  if (n < 0 || n >= count) {
    PushNumber(0);
    return;
  }
  // The slot holds the position just past the entry, so the entry's bytes run from t - size up to
  // t.
  std::size_t t = slots_[static_cast<std::size_t>(f.firstSlot + n)];
  std::size_t size = EntrySizeAt(t);
  std::memmove(&stack_[top_], &stack_[t - size], size);
  uint8_t& tag = stack_[top_ + size - 1];
  // A field argument is a reference, not a value, so its previous value is reached by retagging
  // the copy. The status byte just below the tag must change with it, because the current and the
  // previous value can differ in being in error. Other kinds of argument are copied unchanged.
  if (previous && tag == VAL_FIELD) {
    tag = VAL_FIELD_PREV;
    uint32_t field;
    std::memcpy(&field, &stack_[top_], 4);
    stack_[top_ + size - 2] = fields_ ? fields_->FieldStatusBits(static_cast<int>(field), true) : 0;
  }
  top_ += size;
  if (top_ > QV_VALUE_STACK_LIMIT) overflow_ = true;
}

void QvCalcEngine::PopCallFrame() {
  if (frames_.empty()) return;
  Frame f = frames_.back();
  frames_.pop_back();
  int count = f.frameByte & 0x7F;
  std::size_t begin = top_;
  if (count > 0) {
    // The result replaces the arguments, so it moves down to where the first one began. With
    // arguments at 100 to 116 and a 10-byte result at 116 to 126, begin is 100 and top_ ends at
    // 110.
    std::size_t firstTop = slots_[static_cast<std::size_t>(f.firstSlot)];
    begin = firstTop - EntrySizeAt(firstTop);
  }
  // The slots and the logical flag are restored even after an overflow; the entries themselves are
  // then left alone.
  slotCount_ = f.firstSlot;
  logicalFlag_ = (f.frameByte & 0x80) != 0;
  if (overflow_) return;
  std::size_t size = EntrySizeAt(top_);
  std::size_t resultStart = top_ - size;
  // The two ranges may overlap when the result is longer than the arguments, hence memmove.
  if (resultStart > begin) std::memmove(&stack_[begin], &stack_[resultStart], size);
  top_ = begin + size;
}

// Stands in for the result of a user function that could not run. The error bit is set before the
// push so that the error belongs to the pushed value as well as to the evaluation.
void QvCalcEngine::PushEmptyOfType(uint8_t resultType) {
  errorWord_ |= VALUE_IN_ERROR;
  switch (resultType) {
    case CALC_TYPE_CHARACTER: PushString("", 0); break;
    case CALC_TYPE_DATE: PushDate(0); break;
    case CALC_TYPE_DATETIME: PushDateTime(0, 0); break;
    case CALC_TYPE_TIME: PushTime(0); break;
    case CALC_TYPE_MEMO: PushEmptyMemo(); break;
    default: PushNumber(0); break;
  }
}

QvUserFunction* QvCalcEngine::FindUserFunction(int number) {
  // The mask drops the 0x8000 bit that marks a logical result in a call word, so 0x8003 finds
  // function 3.
  number &= 0x7FFF;
  for (auto& u : udfs_)
    if (u->number == number) return u.get();
  return nullptr;
}

// ---- The interpreter ----

int QvCalcEngine::EvaluateExpression(std::span<const uint8_t> codeSpan, void* result, int capacity, uint32_t& errorOut,
                                     int& memoFromPrevious) {
  top_ = 0;
  overflow_ = false;
  errorWord_ = 0;
  logicalFlag_ = false;
  previousLogical_ = false;
  memoFromPrevious = 0;
  // A frame left open by an evaluation that stopped inside a user function must not eat into the
  // next evaluation's frames.
  frames_.clear();
  slotCount_ = 0;
  // The capacity does not count the closing NUL: a text cut to capacity characters still gets a
  // zero byte after it, so the result buffer needs one byte more.
  if (capacity <= 0) capacity = QV_MAX_STRING;

  // Where to go on in the caller once a user function ends. This array and frames_ grow and shrink
  // together, so a user function runs in the same loop without recursion in C++.
  struct Return {
    const uint8_t* code;
    std::size_t size;
    std::size_t ip;
  };
  Return returns[QV_MAX_FRAMES];
  int depth = 0;
  const uint8_t* code = codeSpan.data();
  std::size_t size = codeSpan.size();
  std::size_t ip = 0;

  // Ends the run early: the error word so far is handed out, but nothing is written to the result
  // buffer.
  auto endWithError = [&](int r) {
    errorOut = errorWord_;
    return r;
  };
  // A literal goes on the stack without the error word of the values before it.
  const auto pushLiteral = [&](const auto& push) {
    const uint32_t saved = errorWord_;
    errorWord_ = 0;
    push();
    errorWord_ = saved;
  };

  while (true) {
    // Code must finish with CALC_END; running off its end is an error. The whole instruction is
    // checked to lie inside the code before its operands are read.
    if (ip >= size) return endWithError(EVAL_BAD_OPCODE);
    const uint8_t op = code[ip];
    const std::size_t isz = InstructionSize(code + ip, size - ip);
    if (isz == 0 || ip + isz > size) return endWithError(EVAL_BAD_OPCODE);
    const uint8_t* operand = code + ip + 1;
    std::size_t next = ip + isz;
    // Each instruction starts as non-logical, and those that yield a truth value set the flag
    // again.
    logicalFlag_ = false;
    switch (op) {
      case CALC_ADD:
      case CALC_SUB:
      case CALC_MUL:
      case CALC_PERCENT: {
        // The right operand is on top and comes off first, which matters for subtraction. The
        // percent operator takes b percent of a: 200 and 15 give 30.
        double b = PopNumber();
        double a = PopNumber();
        double r = op == CALC_ADD ? a + b : op == CALC_SUB ? a - b : op == CALC_MUL ? a * b : a * b / 100.0;
        PushNumber(r);
        break;
      }
      case CALC_DIV: {
        double b = PopNumber();
        double a = PopNumber();
        // A zero divisor gives 0 in error, so no infinity enters later arithmetic.
        if (b == 0) {
          errorWord_ |= VALUE_IN_ERROR;
          PushNumber(0);
        } else {
          PushNumber(a / b);
        }
        break;
      }
      case CALC_POW: {
        double b = PopNumber();
        double a = PopNumber();
        // Zero to the power zero, and a negative base with a fractional exponent, have no usable
        // real result: -8 to the power 0.5 is an error, while -2 to the power 3 gives -8.
        if ((a == 0 && b == 0) || (a < 0 && b != std::trunc(b))) {
          errorWord_ = VALUE_IN_ERROR;
          PushNumber(0);
        } else {
          PushNumber(std::pow(a, b));
        }
        break;
      }
      // The entry stays as it is, but the flag cleared above makes the result count as a number:
      // TRUE followed by this opcode is stored as eight bytes, not one.
      case CALC_PLUS: break;
      case CALC_NEG: PushNumber(-PopNumber()); break;
      // The double starts one byte into the operand; the byte before it plays no part in
      // evaluation.
      case CALC_NUMBER: pushLiteral([&] { PushNumber(ReadOperand<double>(operand + 1)); }); break;
      case CALC_STRING: {
        const uint32_t n = ReadOperand<uint32_t>(operand);
        const char* text = reinterpret_cast<const char*>(operand + 4);
        // The length word counts the closing NUL, so "abc" has 4 and at most 3 characters are
        // scanned. Zero is handled apart because n - 1 would wrap to a huge length.
        pushLiteral([&] { PushString(text, n == 0 ? 0 : strnlen(text, n - 1)); });
        break;
      }
      case CALC_DATE: pushLiteral([&] { PushDate(ReadOperand<int32_t>(operand)); }); break;
      case CALC_DATETIME:
        pushLiteral([&] { PushDateTime(ReadOperand<int32_t>(operand), ReadOperand<double>(operand + 4)); });
        break;
      case CALC_TIME: pushLiteral([&] { PushTime(ReadOperand<double>(operand)); }); break;
      case CALC_FIELD:
      case CALC_FIELD_PREV: {
        uint32_t n = ReadOperand<uint32_t>(operand);
        // The number is checked against the present field list, so code that names a field beyond
        // its end stops here.
        if (!fields_ || n >= static_cast<uint32_t>(fields_->FieldCount())) return endWithError(EVAL_BAD_OPCODE);
        PushFieldRef(static_cast<int>(n), op == CALC_FIELD_PREV);
        break;
      }
      case CALC_TABLE: PushTableRef(static_cast<int>(ReadOperand<uint32_t>(operand))); break;
      case CALC_CALL: {
        uint32_t word = ReadOperand<uint32_t>(operand);
        // Built-in functions pop their own arguments and learn from this count how many were
        // written.
        argCount_ = operand[4];
        const int slot = static_cast<int>(word & 0x7FFF);
        if (word & 0x8000) logicalFlag_ = true;
        const QvCalcFunction* f = BuiltinFunction(slot);
        if (!f || !f->evaluate) return endWithError(EVAL_UNKNOWN_FUNCTION);
        if (f->resultType & 0x40) logicalFlag_ = true;
        // The flag and the error word are saved around the call. The flag keeps its value from
        // before the call whatever the function sets, and earlier errors are joined back in,
        // except for FN_ERROR, which may leave the word cleared.
        const bool logical = logicalFlag_;
        const uint32_t saved = errorWord_;
        int r = f->evaluate(*this);
        if (slot != FN_ERROR) errorWord_ |= saved;
        if (r != 0) return endWithError(r);
        logicalFlag_ = logical;
        break;
      }
      case CALC_CALL_UDF: {
        uint32_t word = ReadOperand<uint32_t>(operand);
        int count = operand[4];
        QvUserFunction* u = FindUserFunction(static_cast<int>(word & 0x7FFF));
        if (!u) return endWithError(EVAL_UNKNOWN_FUNCTION);
        logicalFlag_ = (word & 0x8000) != 0;
        // PushCallFrame comes last because it changes state: with a later test failing, its frame
        // would stay open. Recursion that goes too deep ends in the empty value below.
        if (depth < QV_MAX_FRAMES && u->hasCode && !u->code.empty() && PushCallFrame(count)) {
          returns[depth++] = {code, size, next};
          code = u->code.data();
          size = u->code.size();
          next = 0;
        } else {
          // The arguments are dropped and one empty value is pushed, so the stack has the same
          // shape as after a call that ran.
          for (int i = 0; i < count; ++i) DiscardTop();
          uint8_t type = u->resultType;
          if ((u->typeFlags & FT_KIND_MASK) == FT_MEMO) type = CALC_TYPE_MEMO;
          // The 0x40 bit marks a logical result, which lives on the stack as a number.
          if (type & 0x40) type = CALC_TYPE_NUMERIC;
          PushEmptyOfType(type);
        }
        break;
      }
      case CALC_TRUE:
      case CALC_FALSE: {
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        PushNumber(op == CALC_TRUE ? 1 : 0);
        errorWord_ = saved;
        logicalFlag_ = true;
        break;
      }
      case CALC_EQ:
      case CALC_NE: {
        bool eq = PopEqual();
        PushNumber((op == CALC_EQ) == eq ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_LE:
      case CALC_GE:
      case CALC_LT:
      case CALC_GT: {
        int c = PopCompare();
        bool r = op == CALC_LE ? c < 1 : op == CALC_GE ? c >= 0 : op == CALC_LT ? c < 0 : c >= 1;
        PushNumber(r ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_AND:
      case CALC_OR: {
        // Both sides have already been evaluated and both are popped, so there is no short cut: an
        // error on the right counts even when the left side decides the answer.
        double b = PopNumber();
        double a = PopNumber();
        bool r = op == CALC_AND ? (a != 0 && b != 0) : (a != 0 || b != 0);
        PushNumber(r ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_NOT:
        PushNumber(PopNumber() == 0 ? 1 : 0);
        logicalFlag_ = true;
        break;
      case CALC_CONCAT:
      case CALC_CONCAT_TRIM: {
        char b[QV_STRING_REGISTER], a[QV_STRING_REGISTER];
        std::size_t lb = PopString(b);
        std::size_t la = PopString(a);
        // Trailing blanks, tabs and line ends go from the left text alone: "Ann  " and "Lee" give
        // "AnnLee".
        if (op == CALC_CONCAT_TRIM)
          while (la > 0 && (IsBlankChar(static_cast<unsigned char>(a[la - 1])) || a[la - 1] == '\t' ||
                            a[la - 1] == '\r' || a[la - 1] == '\n'))
            --la;
        // Takes as much of the right text as still fits. With a limit of 254, a left text of 250
        // leaves room for 4 characters; the inner minimum keeps the unsigned subtraction from
        // wrapping when the left text is longer than the limit.
        std::size_t take =
            std::min(lb, static_cast<std::size_t>(QV_MAX_STRING) - std::min<std::size_t>(la, QV_MAX_STRING));
        std::memcpy(a + la, b, take);
        la += take;
        a[la] = '\0';
        PushString(a, la);
        break;
      }
      case CALC_CONTAINS: {
        char b[QV_STRING_REGISTER], a[QV_STRING_REGISTER];
        std::size_t lb = PopString(b);
        std::size_t la = PopString(a);
        HardSpacesToBlanks(a);
        HardSpacesToBlanks(b);
        bool found = false;
        // Looks for a inside b; an empty a is not found.
        if (la > 0 && la <= lb) {
          const QvCollationSettings& c = Collation();
          // Tries the last possible position first and works back to 0: 2 characters in 5 are
          // tried at 3, 2, 1 and 0. The decrement inside the test lets the unsigned counter reach
          // 0 without wrapping.
          for (std::size_t start = lb - la + 1; start-- > 0;) {
            if (CompareStringsN(a, b + start, static_cast<int>(la), c.comparisonsIdentical ? 1 : 0,
                                c.compareCaseCombined ? 1 : 0) == 0) {
              found = true;
              break;
            }
          }
        }
        PushNumber(found ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_NO_ARG: PushNoArg(); break;
      case CALC_EMPTY_MEMO: PushEmptyMemo(); break;
      case CALC_DATE_DIFF: {
        int32_t b = PopDate();
        int32_t a = PopDate();
        if (a == BLANK_DATE || b == BLANK_DATE) {
          errorWord_ |= VALUE_IN_ERROR;
          PushNumber(0);
        } else {
          // Widening to double first keeps the difference of two distant days from overflowing 32
          // bits.
          PushNumber(static_cast<double>(a) - b);
        }
        break;
      }
      case CALC_DATE_ADD:
      case CALC_DATE_SUB: {
        int32_t day;
        double n;
        // An addition may have the date on either side, so the top entry decides which operand to
        // pop first; a subtraction has the number on top.
        if (op == CALC_DATE_ADD && (IsTopDate() || TopTag() == VAL_DATETIME)) {
          day = PopDate();
          n = PopNumber();
        } else {
          n = PopNumber();
          day = PopDate();
        }
        if (day == BLANK_DATE) {
          errorWord_ |= VALUE_IN_ERROR;
          PushDate(0);
        } else {
          // Only whole days count, cut towards zero: 2.7 adds 2 and -2.7 takes away 2. The sum is
          // formed as a double so that a day out of range becomes INVALID_DATE before the
          // conversion.
          double shift = std::trunc(n);
          if (op == CALC_DATE_SUB) shift = -shift;
          double r = static_cast<double>(day) + shift;
          PushDate(r < -2147483647.0 || r > 2147483646.0 ? INVALID_DATE : static_cast<int32_t>(r));
        }
        break;
      }
      case CALC_KEEP_ERROR:
        // Moves the error from the evaluation into the flags byte of the top entry. It then counts
        // again only when that entry is popped, since popping joins the flags back into the error
        // word.
        if (!overflow_ && top_ >= 2) stack_[top_ - 2] |= static_cast<uint8_t>(errorWord_);
        errorWord_ = 0;
        break;
      case CALC_PARAM:
      case CALC_PARAM_PREV: PushParam(static_cast<int>(ReadOperand<uint32_t>(operand)), op == CALC_PARAM_PREV); break;
      case CALC_JUMP_FALSE:
      case CALC_JUMP: {
        bool jump = true;
        if (op == CALC_JUMP_FALSE) jump = PopIsBlank();
        if (jump) {
          int32_t offset = ReadOperand<int32_t>(operand);
          // Offsets count from the byte after the opcode, not from the next instruction: an opcode
          // at 20 with offset 12 goes to 33. A target equal to the size passes here but ends as a
          // bad opcode on the next round.
          long long target = static_cast<long long>(ip + 1) + offset;
          if (target < 0 || target > static_cast<long long>(size)) return endWithError(EVAL_BAD_OPCODE);
          next = static_cast<std::size_t>(target);
        }
        break;
      }
      case CALC_KEYWORD: PushKeyword(operand[0], operand[1]); break;
      case CALC_END: {
        // The end of a user function resumes its caller; the end of the outermost code stores the
        // result and leaves the loop.
        if (depth > 0) {
          --depth;
          code = returns[depth].code;
          size = returns[depth].size;
          next = returns[depth].ip;
          PopCallFrame();
          break;
        }
        return [&]() {
          auto* out = static_cast<uint8_t*>(result);
          int status = EVAL_OK;
          uint8_t tag = TopTag();
          if (overflow_) tag = 0;
          if (tag == VAL_EMPTY_MEMO) {
            DiscardTop();
            if (fields_) fields_->CopyMemoValue(out, -1, false);
          } else if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
            uint32_t n;
            // A field entry is four bytes of number, a flags byte and a tag, so the number starts
            // six bytes below the top. It is read without popping because the pops below still
            // need the entry.
            std::memcpy(&n, &stack_[top_ - 6], 4);
            uint32_t kind = FieldKindOf(static_cast<int>(n));
            switch (kind) {
              case FT_LOGICAL: out[0] = PopNumber() != 0 ? 1 : 0; break;
              case FT_NUMERIC: {
                double v = PopNumberRaw();
                std::memcpy(out, &v, 8);
                break;
              }
              case FT_MEMO: {
                bool previous = false;
                int field = PopFieldRef(previous);
                if (fields_) fields_->CopyMemoValue(out, field, previous);
                memoFromPrevious = previous ? 1 : 0;
                break;
              }
              case FT_DATE: {
                int32_t d = PopDayNumber();
                std::memcpy(out, &d, 4);
                break;
              }
              case FT_DATETIME: {
                QvDateTime v = PopDateTime();
                std::memcpy(out, &v.day, 4);
                std::memcpy(out + 4, &v.time, 8);
                break;
              }
              case FT_TIME: {
                double t = PopTime();
                std::memcpy(out + 4, &t, 8);
                break;
              }
              default: {
                char text[QV_STRING_REGISTER];
                std::size_t len = PopString(text);
                if (len > static_cast<std::size_t>(capacity)) {
                  len = static_cast<std::size_t>(capacity);
                  status = EVAL_TRUNCATED;
                }
                std::memcpy(out, text, len);
                out[len] = 0;
                break;
              }
            }
            // The field's own error flag joins the error word during the pop, so the value is
            // cleared after it was written. A text becomes empty through its first byte; a memo
            // reference is kept.
            if (errorWord_ && kind != FT_MEMO) {
              std::size_t zero = kind == FT_LOGICAL                       ? 1
                                 : kind == FT_NUMERIC                     ? 8
                                 : kind == FT_DATE                        ? 4
                                 : kind == FT_DATETIME || kind == FT_TIME ? 12
                                                                          : 1;
              // A time occupies bytes 4 to 11 of its buffer, and the first four bytes are left
              // untouched.
              if (kind == FT_TIME) std::memset(out + 4, 0, 8);
              else std::memset(out, 0, zero);
            }
          } else if (tag == VAL_QUERY) {
            DiscardTop();
            std::string text = run_->QueryDescription();
            std::size_t len = text.size();
            if (len > static_cast<std::size_t>(capacity)) {
              len = static_cast<std::size_t>(capacity);
              status = EVAL_TRUNCATED;
            }
            std::memcpy(out, text.data(), len);
            out[len] = 0;
            if (errorWord_) out[0] = 0;
          } else if (tag == VAL_STRING) {
            char text[QV_STRING_REGISTER];
            std::size_t len = PopString(text);
            if (len > static_cast<std::size_t>(capacity)) {
              len = static_cast<std::size_t>(capacity);
              status = EVAL_TRUNCATED;
            }
            std::memcpy(out, text, len);
            out[len] = 0;
            if (errorWord_) out[0] = 0;
          } else if (tag == VAL_DATE) {
            int32_t d = PopDayNumber();
            if (errorWord_) d = 0;
            std::memcpy(out, &d, 4);
          } else if (tag == VAL_DATETIME) {
            QvDateTime v = PopDateTime();
            if (errorWord_) v = {0, 0};
            std::memcpy(out, &v.day, 4);
            std::memcpy(out + 4, &v.time, 8);
          } else if (tag == VAL_TIME) {
            double t = PopTime();
            if (errorWord_) t = 0;
            std::memcpy(out + 4, &t, 8);
          } else if (tag == VAL_NUMBER) {
            double v = PopNumberRaw();
            // A number left by a comparison or other logical instruction is stored as one byte,
            // not as a double, which is what a logical field's buffer holds.
            if (previousLogical_) {
              out[0] = (!errorWord_ && v != 0) ? 1 : 0;
            } else {
              if (errorWord_) v = 0;
              std::memcpy(out, &v, 8);
            }
          } else if (!overflow_) {
            // An entry that is no storable value, such as a keyword, gives eight zero bytes.
            DiscardTop();
            std::memset(out, 0, 8);
          }
          // Taken after the pops above, because they can still add errors.
          errorOut = errorWord_;
          if (status == EVAL_TRUNCATED) return static_cast<int>(EVAL_TRUNCATED);
          if (overflow_) return static_cast<int>(EVAL_STACK_OVERFLOW);
          return static_cast<int>(EVAL_OK);
        }();
      }
      default: return endWithError(EVAL_BAD_OPCODE);
    }
    // CALC_END reads this to learn whether the instruction before it gave a truth value. After a
    // user function it is the flag PopCallFrame restored, so the call word decides and not the
    // function's last instruction.
    previousLogical_ = logicalFlag_;
    ip = next;
  }
}

}  // namespace qvexpr
