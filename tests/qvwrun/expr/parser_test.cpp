// Compiled code shapes and parser errors with their offsets.
#include <gtest/gtest.h>

#include "expr_fixture.h"
#include "qvwrun/expr/code_walk.h"
#include "qvwrun/expr/tokens.h"
#include "tests/support/filled_field_list.h"

using namespace qvvalues;
using namespace qvexpr;

namespace {

// The fixture compiles small texts against a fixed field list and lets the tests look at the raw
// code bytes, or at the error code and offset. GoogleTest builds a new fixture for each test, so a
// field or type changed in one test does not reach the next.
class Parser : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine gets the address of the list before the list is filled, and one test adds a field
    // later still, so compiling has to read the list as it stands at that moment.
    engine.SetFields(&fields);
    fields.AddTable(0, "EVENTS");
    fields.AddTable(1, "PACKS");
    a = fields.Add("A", FT_NUMERIC, 8, 0, 0);
    b = fields.Add("B", FT_NUMERIC, 8, 0, 0);
    nameE = fields.Add("NAME", FT_CHARACTER, 10, 0, 0);
    // NAME exists in both tables on purpose: a bare NAME must be reported as ambiguous, while
    // EVENTS->NAME and PACKS->NAME must lead to different field numbers.
    nameP = fields.Add("NAME", FT_CHARACTER, 10, 0, 1);
    memo = fields.Add("NOTES", FT_MEMO, 10, 0, 0);
    d = fields.Add("DUE", FT_DATE, 8, 0, 0);
  }
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed compile is
  // reported with its text and offset and the test goes on with whatever the code then holds.
  QvCalcCode Code(const std::string& text) {
    QvCalcCode code;
    int offset = 0;
    EXPECT_EQ(engine.Compile(text, offset, code), 0) << text << " at " << offset;
    return code;
  }
  // Reduces compiled code to its opcodes. WalkCode steps over the operands, so the shape tests
  // need not know operand sizes; returning true keeps the walk going to the end.
  std::vector<uint8_t> Opcodes(const QvCalcCode& code) {
    std::vector<uint8_t> ops;
    WalkCode(code, [&](std::size_t, uint8_t op) {
      ops.push_back(op);
      return true;
    });
    return ops;
  }
  testsupport::FilledFieldList fields;
  QvCalcEngine engine;
  int a = 0, b = 0, nameE = 0, nameP = 0, memo = 0, d = 0;
};

// A text is stored as opcode, four-byte length with the low byte first, then its characters and a
// closing zero. The length counts that zero, so an empty literal has length 1, not 0.
TEST_F(Parser, EmptyStringLiteral) { EXPECT_EQ(Code("\"\""), (QvCalcCode{CALC_STRING, 1, 0, 0, 0, 0, CALC_END})); }

TEST_F(Parser, PrecedenceShapes) {
  // The code is in postfix order: operands come first and an operator takes the two results before
  // it. Here 2*3 gives 6 and then 1+6 gives 7; with the parentheses below, ADD comes before the
  // third number and the result is 9.
  EXPECT_EQ(Opcodes(Code("1+2*3")),
            (std::vector<uint8_t>{CALC_NUMBER, CALC_NUMBER, CALC_NUMBER, CALC_MUL, CALC_ADD, CALC_END}));
  EXPECT_EQ(Opcodes(Code("(1+2)*3")),
            (std::vector<uint8_t>{CALC_NUMBER, CALC_NUMBER, CALC_ADD, CALC_NUMBER, CALC_MUL, CALC_END}));
  // Grouping from the left puts the first SUB before the last field. Grouping from the right would
  // leave both SUBs at the end and compute A-(B-A).
  EXPECT_EQ(Opcodes(Code("A-B-A")),
            (std::vector<uint8_t>{CALC_FIELD, CALC_FIELD, CALC_SUB, CALC_FIELD, CALC_SUB, CALC_END}));
  // AND and OR share one level and group from the left.
  EXPECT_EQ(Opcodes(Code("A=B AND A OR B")), (std::vector<uint8_t>{CALC_FIELD, CALC_FIELD, CALC_EQ, CALC_FIELD,
                                                                   CALC_AND, CALC_FIELD, CALC_OR, CALC_END}));
  // If AND bound more tightly, the code would have both later fields and the AND ahead of the OR.
  EXPECT_EQ(Opcodes(Code("A OR B AND A")),
            (std::vector<uint8_t>{CALC_FIELD, CALC_FIELD, CALC_OR, CALC_FIELD, CALC_AND, CALC_END}));
  // NOT is weaker than the comparison: EQ runs first and NOT turns its result round, instead of
  // negating A alone.
  EXPECT_EQ(Opcodes(Code("NOT A=B")), (std::vector<uint8_t>{CALC_FIELD, CALC_FIELD, CALC_EQ, CALC_NOT, CALC_END}));
}

TEST_F(Parser, IifJumpsLandOnTheBranches) {
  QvCalcCode code = Code("IIF(.T., 1, 2)");
  // The terms are the instruction sizes in order: TRUE 1, conditional jump 5, number 10 (opcode,
  // one byte, eight-byte double), jump 5, number 10, call 6 (opcode, four-byte slot, argument
  // count) and END 1, 38 bytes in all. The fixed indexes below follow from these sizes.
  ASSERT_EQ(code.size(), 1u + 5 + 10 + 5 + 10 + 6 + 1);
  EXPECT_EQ(code[0], CALC_TRUE);
  EXPECT_EQ(code[1], CALC_JUMP_FALSE);
  // A jump distance counts from the position of its own operand, not from the opcode or the next
  // instruction. The operand sits at 2 and the second branch at 21, so the distance is 19.
  int32_t jf = ReadOperand<int32_t>(&code[2]);
  EXPECT_EQ(2 + jf, 21);  // the code of 2
  EXPECT_EQ(code[6], CALC_NUMBER);
  EXPECT_EQ(code[16], CALC_JUMP);
  // The first branch must skip the second one: from the operand at 17 a distance of 14 reaches 31.
  int32_t j = ReadOperand<int32_t>(&code[17]);
  EXPECT_EQ(17 + j, 31);  // the call
  EXPECT_EQ(code[21], CALC_NUMBER);
  EXPECT_EQ(code[31], CALC_CALL);
  EXPECT_EQ(ReadOperand<uint32_t>(&code[32]), 56u);
  // The count covers the condition and both branches, although the jumps let just one branch run.
  EXPECT_EQ(code[36], 3);
  EXPECT_EQ(code[37], CALC_END);
}

TEST_F(Parser, CallsCarryFullArgumentCountsAndLogicalBit) {
  QvCalcCode code = Code("STR(A)");
  // The two arguments left out of STR are filled with CALC_NO_ARG, so the call finds three entries
  // and its count byte, the last one before END, is 3.
  EXPECT_EQ(Opcodes(code), (std::vector<uint8_t>{CALC_FIELD, CALC_NO_ARG, CALC_NO_ARG, CALC_CALL, CALC_END}));
  EXPECT_EQ(code[code.size() - 2], 3);
  QvCalcCode blank = Code("ISBLANK(A)");
  // The field takes bytes 0 to 4 and the call opcode byte 5, so the slot operand starts at 6.
  // 0x804C is slot 76 with the 0x8000 bit set on top; code that wants the slot alone has to mask
  // that bit off.
  EXPECT_EQ(ReadOperand<uint32_t>(&blank[6]), 0x804Cu);
  QvCalcCode prev = Code("PREVIOUS(A)");
  // The argument's own opcode becomes the one that reads the previous value, so the code starts
  // with CALC_FIELD_PREV and not with CALC_FIELD.
  EXPECT_EQ(prev[0], CALC_FIELD_PREV);
  QvCalcCode inlist = Code("INLIST(A, 1, 2)");
  EXPECT_EQ(Opcodes(inlist), (std::vector<uint8_t>{CALC_FIELD, CALC_KEEP_ERROR, CALC_NUMBER, CALC_KEEP_ERROR,
                                                   CALC_NUMBER, CALC_KEEP_ERROR, CALC_CALL, CALC_END}));
  QvCalcCode memoIif = Code("IIF(A > 0, NOTES, '')");
  // The six opcodes before this one are the field, the number, the comparison, the conditional
  // jump, the NOTES field and the jump. The empty literal is then compiled as an empty memo, so
  // that both branches of the IIF have the same kind.
  EXPECT_EQ(Opcodes(memoIif)[6], CALC_EMPTY_MEMO);
}

TEST_F(Parser, DteaddVariantsFollowTheValue) {
  // Reads the slot of the last call. Call and END take the final 7 bytes, one more byte skips the
  // call opcode, and the mask removes the 0x8000 bit that may be set above the slot.
  auto slotOf = [&](const std::string& text) {
    QvCalcCode code = Code(text);
    return ReadOperand<uint32_t>(&code[code.size() - 7 + 1]) & 0x7FFF;
  };
  // Unit and value type choose the slot together while compiling. Hours on a date and days on a
  // time both lead to 123, days on a date to 119 and hours on a time to 124; a literal with both
  // date and time takes 123.
  EXPECT_EQ(slotOf("DTEADD(D, 1, DUE)"), 119u);
  EXPECT_EQ(slotOf("DTEADD(H, 1, DUE)"), 123u);
  EXPECT_EQ(slotOf("DTEADD(D, 1, {10:00})"), 123u);
  EXPECT_EQ(slotOf("DTEADD(H, 1, {10:00})"), 124u);
  EXPECT_EQ(slotOf("DTEADD(H, 1, {01/01/2000 10:00})"), 123u);
}

TEST_F(Parser, NamesResolve) {
  EXPECT_EQ(Code("events->name"), Code("EVENTS::NAME"));
  // The code returned by Code is a temporary that lives to the end of the full expression, so the
  // operand is read within it; a pointer kept for a later line would dangle.
  EXPECT_EQ(ReadOperand<uint32_t>(&Code("PACKS->NAME")[1]), static_cast<uint32_t>(nameP));
  EXPECT_EQ(Code("SUBS('abc', 1, 2)"), Code("SUBSTR('abc', 1, 2)"));
  EXPECT_EQ(Code("subdays(DUE, 1)"), Code("SUBDAYS(DUE, 1)"));
  EXPECT_EQ(Code("a .and. b"), Code("A AND B"));
  // Byte 5 is the first character, after the opcode and the four-byte length. The arrow inside the
  // quotes must stay text and not be taken for a table qualifier.
  EXPECT_EQ(Code("'x->y' = 'x->y'")[5], 'x');
  QvCalcCode lower = Code("'abc'");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&lower[5])), "abc");
  QvCalcCode number = Code("1.");
  // In these two cases the byte after the opcode equals the digits as written, without the point:
  // 1 for "1." and 3 for "2.50", whose trailing zero counts.
  EXPECT_EQ(number[1], 1);
  QvCalcCode decimals = Code("2.50");
  EXPECT_EQ(decimals[1], 3);
  QvCalcCode longLiteral = Code("LEN('" + std::string(300, 'x') + "')");
  // The 300 characters are cut to 254, and the closing zero makes the stored length 255.
  EXPECT_EQ(ReadOperand<uint32_t>(&longLiteral[1]), 255u);
  EXPECT_EQ(Code("{}")[0], CALC_DATE);
  EXPECT_EQ(ReadOperand<int32_t>(&Code("{}")[1]), BLANK_DATE);
  // Times are microseconds since midnight: 10:30 PM is 22 hours and 30 minutes. 12:00 AM is the
  // start of the day, so its hour must become 0 and not 12.
  EXPECT_DOUBLE_EQ(ReadOperand<double>(&Code("{10:30 PM}")[1]), 22 * MICROS_PER_HOUR + 30 * MICROS_PER_MINUTE);
  EXPECT_DOUBLE_EQ(ReadOperand<double>(&Code("{12:00 AM}")[1]), 0.0);
}

struct ErrorCase {
  const char* text;
  int code;
  int offset;
};

TEST_F(Parser, ErrorsCarryCodeAndOffset) {
  // Offsets count from 0. An unknown name or a wrong argument is reported where it starts: NOSUCH
  // at 4, 'x' in ABS('x') at 4. An operator's operands are checked after the right one has been
  // read, so "1 - DUE" reports 7, the end of the text. A missing argument is reported at the
  // closing parenthesis, 12 in SUBSTR('abc').
  const ErrorCase cases[] = {
      {"SUBSTR('abc')", CALC_ERR_REQUIRED_ARG, 12},
      {"DATE(1)", CALC_ERR_TOO_MANY_ARGS, 5},
      {"CASE(A, 1, 'a')", CALC_ERR_ARG_COUNT, 11},
      {"PREVIOUS(A+1)", CALC_ERR_NEED_FIELD, 11},
      {"(A", CALC_ERR_UNBALANCED, 2},
      {"A B", CALC_ERR_SYNTAX, 3},
      {"NAME = 1", CALC_ERR_AMBIGUOUS_FIELD, 0},
      {"1 + NOSUCH", CALC_ERR_UNRECOGNIZED, 4},
      {"SUB('x')", CALC_ERR_UNRECOGNIZED, 0},
      {"1.2.3", CALC_ERR_UNRECOGNIZED, 0},
      {"'abc", CALC_ERR_UNTERMINATED, 4},
      {"{02/30/1999}", CALC_ERR_UNRECOGNIZED, 0},
      {"1 - DUE", CALC_ERR_INVALID_OP, 7},
      {"DUE * 2", CALC_ERR_INVALID_OP, 7},
      {"ABS('x')", CALC_ERR_INVALID_ARG, 4},
      {"INRANGE(A, 'a', 'b')", CALC_ERR_INVALID_ARG, 11},
      {"IIF(A > 0, 1, 'x')", CALC_ERR_INVALID_ARG, 14},
      {"NOTES + 'x'", CALC_ERR_INVALID_OP, 11},
  };
  for (const ErrorCase& c : cases) {
    QvCalcCode code;
    // No case expects -1, so a compile that fails without setting the offset is noticed.
    int offset = -1;
    EXPECT_EQ(engine.Compile(c.text, offset, code), c.code) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
  }
}

TEST_F(Parser, NestedIifLimit) {
  // Opens all the calls before closing them, so they nest in the second argument: depth 2 gives
  // IIF(A,IIF(A,1,2),2). At 100 the text has 901 characters and at 101 it has 910.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "IIF(A,";
    s += "1";
    for (int i = 0; i < depth; ++i) s += ",2)";
    return s;
  };
  QvCalcCode code;
  int offset = 0;
  EXPECT_EQ(engine.Compile(nested(100), offset, code), 0);
  EXPECT_EQ(engine.Compile(nested(101), offset, code), CALC_ERR_NESTED_IIF);
}

TEST_F(Parser, ProbingFindsTheTargetType) {
  // X is declared as text and its number is passed as the target of the compile. Its own
  // expression uses PREVIOUS(X) beside the number 0, and IIF needs branches of one kind, so just
  // the numeric reading fits. The type tried must not stay behind in the field list.
  int x = fields.Add("X", static_cast<uint32_t>(FT_CHARACTER) | FR_CALCULATED, 10);
  QvCompileOutput out;
  int offset = 0;
  ASSERT_EQ(engine.CompileExpressionProbing("IIF(A > 0, PREVIOUS(X), 0)", offset, out, x), 0);
  EXPECT_EQ(out.analysis.resultFlags & FT_KIND_MASK, FT_NUMERIC);
  EXPECT_EQ(fields.FieldInfo(x).Kind(), FT_CHARACTER);  // restored
  ASSERT_EQ(engine.CompileExpressionProbing("PAGENO() + 1", offset, out, x), 0);
  EXPECT_EQ(out.analysis.tableLevel, 254);
  EXPECT_TRUE(out.analysis.resultFlags & FR_PAGE_DEPENDENT);
  ASSERT_EQ(engine.CompileExpressionProbing("RECNO()", offset, out, x), 0);
  EXPECT_TRUE(out.analysis.resultFlags & FR_RECNO_DEPENDENT);
  ASSERT_EQ(engine.CompileExpressionProbing("RECNO(PACKS)", offset, out, x), 0);
  // Naming a table ties the result to that table, level 1 here, and the flag that RECNO() sets
  // without an argument must be clear.
  EXPECT_FALSE(out.analysis.resultFlags & FR_RECNO_DEPENDENT);
  EXPECT_EQ(out.analysis.tableLevel, 1);
  ASSERT_EQ(engine.CompileExpressionProbing("A > 1", offset, out, x), 0);
  EXPECT_EQ(out.analysis.resultFlags & FT_KIND_MASK, FT_LOGICAL);
  EXPECT_EQ(engine.CompileExpressionProbing("1 +", offset, out, x), CALC_ERR_SYNTAX);
}

TEST_F(Parser, RenumberingAfterADeletedField) {
  QvCalcCode code = Code("B + DUE - DUE");
  ASSERT_TRUE(RenumberFieldReferences(code, a));
  // With field a gone, references to higher numbers move down by one, and B is now stored as b -
  // 1.
  EXPECT_EQ(ReadOperand<uint32_t>(&code[1]), static_cast<uint32_t>(b - 1));
  // That number is now in use in the code itself, so deleting it cannot be repaired by renumbering
  // and the call returns false.
  EXPECT_FALSE(RenumberFieldReferences(code, b - 1));
  EXPECT_TRUE(CodeCallsFunction(Code("ABS(A)"), 39, true));
  EXPECT_FALSE(CodeCallsFunction(Code("ABS(A)"), 40, true));
}

TEST(BuiltinTable, EverySlotIsFilledAsListed) {
  const int freeSlots[] = {83, 85, 86, 87, 88, 89, 91, 92, 93, 94, 95, 96, 97, 98, 99, 105, 106, 118};
  int named = 0;
  for (int i = 0; i <= QV_MAX_FUNCTION; ++i) {
    const QvCalcFunction* f = BuiltinFunction(i);
    ASSERT_NE(f, nullptr);
    bool isFree = std::find(std::begin(freeSlots), std::end(freeSlots), i) != std::end(freeSlots);
    // Comparing two truth values checks both directions: a free slot with an evaluator fails, and
    // so does a listed slot without one.
    EXPECT_EQ(f->evaluate == nullptr, isFree) << i;
    EXPECT_EQ(f->args == nullptr, isFree) << i;
    if (f->name[0]) ++named;
  }
  // Of the 134 slots, 0 to 133, the 18 above are free and two more carry no name, which leaves 114
  // names.
  EXPECT_EQ(named, 134 - 18 - 2);
  EXPECT_EQ(BuiltinFunction(134), nullptr);
  // Four letters are enough to find a function, and three are not: this is why SUBS compiles as
  // SUBSTR while SUB is an unrecognized name.
  EXPECT_EQ(FindBuiltinPrefix("SUBS"), 12);
  EXPECT_EQ(FindBuiltinPrefix("SUB"), -1);
}

}  // namespace

#include "qvwrun/expr/expr_text.h"

namespace {

TEST_F(Parser, RenamingInsideTexts) {
  EXPECT_EQ(QualifyFieldNames(engine, "A + B", "EVENTS"), "EVENTS->A + EVENTS->B");
  EXPECT_EQ(QualifyFieldNames(engine, "PACKS->NAME + 'A'", "EVENTS"), "PACKS->NAME + 'A'");
  // The field is matched without regard to case, but the rest of the text keeps its spelling: abs
  // stays in small letters and the literal 'A' is not a field.
  EXPECT_EQ(RenameInExpressionText(engine, "A + abs(a) + 'A'", RENAME_FIELD, a, "TOTAL"), "TOTAL + abs(TOTAL) + 'A'");
  // The field to rename is given by number, so the field of the same name in EVENTS keeps its
  // name.
  EXPECT_EQ(RenameInExpressionText(engine, "packs->NAME + EVENTS->NAME", RENAME_FIELD, nameP, "LABEL"),
            "packs->LABEL + EVENTS->NAME");
  // The number is now a table's, and the alias changes both as a qualifier and as a function
  // argument.
  EXPECT_EQ(RenameInExpressionText(engine, "packs->NAME + RECNO(PACKS)", RENAME_TABLE_ALIAS, 1, "PK"),
            "PK->NAME + RECNO(PK)");
}

}  // namespace

#include "qvwrun/expr/datetext.h"
#include "qvwrun/expr/tokens.h"

namespace {

TEST_F(Parser, QuotesAndEscapes) {
  // Two apostrophes end one literal and open the next: two operands side by side.
  QvCalcCode code;
  int offset = 0;
  EXPECT_EQ(engine.Compile("'ab''cd'", offset, code), CALC_ERR_SYNTAX);
  // An escaped quote opens no literal; the backslash is dropped from the name.
  ASSERT_EQ(engine.PrepareExpressionText("A\\'B"), 0);
  // NextToken reads the text that PrepareExpressionText left in the engine, so the prepare call
  // has to come first.
  int position = 0;
  QvCalcEngine::Token tok = engine.NextToken(position, true);
  EXPECT_EQ(tok.code, TOK_ERROR);  // the name A'B is unknown, but no literal was opened
  // Inside a literal a backslash is an ordinary character.
  EXPECT_EQ(engine.PrepareExpressionText("'it\\'s"), 0);
  // The backslash does not protect the second quote, which closes the literal; the third one opens
  // another that never ends.
  EXPECT_EQ(engine.PrepareExpressionText("'it\\'s'"), CALC_ERR_UNTERMINATED);
  EXPECT_EQ(engine.PrepareExpressionText("x .and. y"), 0);
  // Preparing turns names to capitals and dotted operators into the !AND! form, but leaves the
  // inside of literals as it is.
  EXPECT_EQ(engine.WorkText(), "X !AND! Y");
  EXPECT_EQ(engine.PrepareExpressionText("'a .and. b'"), 0);
  EXPECT_EQ(engine.WorkText(), "'a .and. b'");
}

TEST(DateTexts, TwoDigitYearsInLiterals) {
  QvDateOrder mdy = ParseDatePicture("M/D/Y");
  std::string text = "DUE > {1/2/99} .AND. DUE < {03/04/5}";
  // The last argument picks the century: false makes 99 into 2099 and 5 into 2005, true makes 99
  // into 1999. The text is changed in place and the result says whether anything was changed.
  EXPECT_TRUE(ExpandDateLiteralYears(text, mdy, false));
  EXPECT_EQ(text, "DUE > {1/2/2099} .AND. DUE < {03/04/2005}");
  std::string old = "{1/2/99}";
  EXPECT_TRUE(ExpandDateLiteralYears(old, mdy, true));
  EXPECT_EQ(old, "{1/2/1999}");
  std::string full = "{1/2/1999}";
  EXPECT_FALSE(ExpandDateLiteralYears(full, mdy, false));
  QvDateOrder ymd = ParseDatePicture("yyyy-mm-dd");
  EXPECT_EQ(DateOrderText(ymd), "y/m/d");
  EXPECT_EQ(ymd.separator, '-');
  // Reading a date text follows a different rule from expanding a literal with false: 99 is 1999
  // here.
  EXPECT_EQ(ParseDateText("99-12-31", ymd), DayNumberOf(1999, 12, 31));
}

}  // namespace
