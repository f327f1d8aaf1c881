// The short form of simple number, date and text comparisons against the general evaluator: for every
// expression and every row of values both must give the same logical and the same error bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expr_fixture.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/quick_test.h"
#include "tests/support/filled_field_list.h"

using namespace qvvalues;
using namespace qvexpr;

namespace {

// Makes the place of blank dates in the order switchable during a test; the other services keep
// the behaviour of the base class.
struct BlankDates : QvRunServices {
  bool blankLast = false;
  bool BlankDatesLast() const override { return blankLast; }
};

// The short form and the general evaluator read the same field list and the same run services, so
// a difference between their results comes from the evaluation and not from the input.
class QuickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetFields(&fields);
    engine.SetRunServices(&run);
    fields.AddTable(0, "EVENTS");
    a = fields.Add("AMOUNT", FT_NUMERIC, 12, 2, 0);
    b = fields.Add("B", FT_NUMERIC, 8, 0, 0);
    l = fields.Add("DONE", FT_LOGICAL, 1, 0, 0);
    name = fields.Add("NAME", FT_CHARACTER, 6, 0, 0);
    due = fields.Add("DUE", FT_DATE, 8, 0, 0);
  }
  QvCalcCode Code(const std::string& text) {
    QvCalcCode code;
    int offset = 0;
    EXPECT_EQ(engine.Compile(text, offset, code), 0) << text << " at " << offset;
    return code;
  }
  testsupport::FilledFieldList fields;
  QvCalcEngine engine;
  BlankDates run;
  int a = 0, b = 0, l = 0, due = 0, name = 0;
};

double Null() { return NULL_NUMBER; }

// Moves n representable doubles up, or down for a negative n; 0 gives the value back. The
// tolerance of comparisons can thus be tested at its edge for 57500 as well as for 0.3, where the
// gaps between doubles differ greatly in size.
double Ulps(double v, int n) {
  for (int i = 0; i < std::abs(n); ++i) v = std::nextafter(v, n > 0 ? INFINITY : -INFINITY);
  return v;
}

// Runs 40 expressions under 6 settings over 14 rows, 3360 comparisons. The general evaluator
// serves as the reference, so no expected results are written down and a change to both sides at
// once would go unnoticed here.
TEST_F(QuickTest, SameResultAsTheEvaluator) {
  const char* expressions[] = {
      "AMOUNT > 57500",
      "AMOUNT >= 57500",
      "AMOUNT < 57500",
      "AMOUNT <= 57500",
      "AMOUNT = 57500",
      "AMOUNT <> 57500",
      "57500 < AMOUNT",
      "57500 = AMOUNT",
      "AMOUNT = 0",
      "AMOUNT > -1",
      "B = 0.3",
      "B <> 0.3",
      "AMOUNT > 57500 .AND. B < 10",
      "AMOUNT > 57500 .OR. B < 10",
      "AMOUNT < 0 .OR. AMOUNT > 57500 .AND. B = 0.3",
      "(AMOUNT < 0 .OR. AMOUNT > 57500) .AND. 0 = B",
      "DONE = 1",
      "DONE <> 0 .OR. AMOUNT = 0",
      "DUE > {01/15/1990}",
      "DUE >= {01/15/1990}",
      "DUE < {01/15/1990}",
      "DUE <= {01/15/1990}",
      "DUE = {01/15/1990}",
      "DUE <> {01/15/1990}",
      "{01/15/1990} < DUE",
      "DUE = {}",
      "DUE > {}",
      "{} >= DUE",
      "DUE < {01/15/1990} .AND. AMOUNT > 57500",
      "NAME = 'AB'",
      "NAME <> 'AB'",
      "NAME = 'AB  '",
      "NAME = 'A*'",
      "'AB' = NAME",
      "NAME = ''",
      "NAME > 'AB'",
      "NAME >= 'ab'",
      "NAME < 'ABC'",
      "'B' <= NAME",
      "NAME > 'AB' .OR. AMOUNT > 57500 .AND. DUE = {}",
  };
  // The day number is taken from the compiled literal, after the opcode, so the rows lie exactly
  // on, beside and far from the date the expressions compare with.
  const int32_t day = ReadOperand<int32_t>(&Code("{01/15/1990}")[1]);
  ASSERT_NE(day, BLANK_DATE);
  // Each value has its own status byte next to it; a value other than 0 puts that field in error
  // for the row.
  struct Row {
    double amount;
    uint8_t amountStatus;
    double b;
    uint8_t bStatus;
    bool done;
    int32_t due;
    uint8_t dueStatus;
    const char* name;
    uint8_t nameStatus;
  };
  // Steps of 1, 2 and 3 doubles around 57500 and 0.3 lie on both sides of the tolerance. 0.1 + 0.2
  // is one step above 0.3 and so belongs to the equal ones. Infinities, negative zero and null
  // numbers of both signs cover values for which a plain comparison could differ.
  const Row rows[] = {
      {57500, 0, 0, 0, false, day, 0, "AB", 0},
      {Ulps(57500, 1), 0, 0.1 + 0.2, 0, true, day + 1, 0, "AB    ", 0},  // inside the tolerance: equal
      {Ulps(57500, 2), 0, Ulps(0.3, -2), 0, false, day - 1, 0, "ab", 0},
      {Ulps(57500, 3), 0, Ulps(0.3, 3), 0, false, BLANK_DATE, 0, "ABC", 0},  // just outside
      {Ulps(57500, -3), 0, Ulps(0.3, -3), 0, true, 1, 0, "ZZ", 0},
      {57499.99, 0, 9.999, 0, false, -5, 0, "", 0},           // a day that is no date
      {57500.01, 0, 10, 0, true, day, 1, "A B", 0},           // a date in error
      {Null(), 0, Null(), 0, false, BLANK_DATE, 2, "AB", 1},  // null numbers read as 0
      {-0.0, 0, 0, 0, false, 0, 0, "B", 0},
      {-5, 0, -Null(), 0, true, day + 400, 0, "A*", 0},
      {60000, 1, 5, 0, true, day, 0, "AB\t", 0},  // a field in error
      {60000, 0, 5, 2, false, day - 400, 0, "Ab", 0},
      {-1, 4, 0.3, 1, true, BLANK_DATE, 0, "ABCDEF", 0},
      {std::numeric_limits<double>::infinity(), 0, -std::numeric_limits<double>::infinity(), 0, false, day, 0, "a", 2},
  };
  // The text settings are shared beyond this fixture, so they are copied here and put back at the
  // end for the tests that follow.
  const QvCollationSettings saved = Collation();
  for (const char* text : expressions)
    for (const int setting : {0, 1, 2, 3, 4, 6}) {
      // The setting is a set of bits: 1 puts blank dates last, 2 compares texts exactly and 4
      // combines upper and lower case. 3 and 6 are the pairs 1+2 and 2+4.
      run.blankLast = setting & 1;
      const bool blankLast = run.blankLast;
      Collation().comparisonsIdentical = setting & 2;  // the EXACT setting of texts
      Collation().compareCaseCombined = setting & 4;
      // Compiling and preparing come after the settings are in place, so neither side can keep a
      // choice made under the previous ones.
      const QvCalcCode code = Code(text);
      QvQuickTest quick;
      ASSERT_TRUE(quick.Prepare(code, fields)) << text;
      for (const Row& r : rows) {
        fields.SetNumber(a, r.amount);
        // The status is written after the value, so the row's status is what stands when the
        // expression runs.
        fields.At(a).status = r.amountStatus;
        fields.SetNumber(b, r.b);
        fields.At(b).status = r.bStatus;
        fields.SetLogical(l, r.done);
        fields.SetDate(due, r.due);
        fields.At(due).status = r.dueStatus;
        fields.SetText(name, r.name);
        fields.At(name).status = r.nameStatus;
        alignas(8) uint8_t general[16] = {0xAA};
        uint32_t generalError = 0;
        int memoPrevious = 0;
        ASSERT_EQ(engine.EvaluateExpression(code, general, 0, generalError, memoPrevious), 0) << text;
        uint8_t result = 0xAA;
        // The general error starts at 0 and this one at 0xFFFF, so a short form that forgets to
        // write its error bits fails the comparison.
        uint32_t error = 0xFFFF;
        ASSERT_TRUE(quick.Evaluate(fields, run, result, error)) << text;
        EXPECT_EQ(result, general[0]) << text << " with AMOUNT " << r.amount << " B " << r.b << " DUE " << r.due
                                      << " NAME '" << r.name << "' setting " << setting << " " << blankLast;
        EXPECT_EQ(error, generalError) << text << " with AMOUNT " << r.amount << " B " << r.b << " DUE " << r.due;
      }
    }
  Collation() = saved;
}

TEST_F(QuickTest, OtherShapesAreLeftToTheEvaluator) {
  // These compile but do not compare one field with one constant throughout: they hold arithmetic,
  // calls, a field against a field, a bare logical or constants alone. One such term is enough to
  // refuse the whole expression, even when the other side of the .AND. would fit.
  for (const char* text : {"AMOUNT + 1 > 57500", "AMOUNT > B", ".NOT. AMOUNT > 1", "NAME = TRIM('X')", "NAME > NAME",
                           "NAME > 'X' .AND. AMOUNT > AMOUNT", "AMOUNT > 1 .AND. DUE > CTOD('01/01/90')", "DUE = DUE",
                           "DUE - 1 > {01/15/1990}", "ABS(AMOUNT) > 1", "AMOUNT > 1 .AND. .T.", "DONE", "1 < 2"}) {
    QvQuickTest quick;
    EXPECT_FALSE(quick.Prepare(Code(text), fields)) << text;
    EXPECT_FALSE(quick.Ready()) << text;
  }
}

TEST_F(QuickTest, DamagedCodeIsRefused) {
  QvCalcCode code = Code("AMOUNT > 57500 .AND. B < 10");
  QvQuickTest quick;
  ASSERT_TRUE(quick.Prepare(code, fields));
  // Each shorter length is tried, from no code at all to code that lacks just its END. The object
  // was prepared successfully before, so an earlier success must not carry over.
  for (std::size_t cut = 0; cut < code.size(); ++cut) {
    QvCalcCode part(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(quick.Prepare(part, fields)) << "cut at " << cut;
  }
  QvCalcCode unknown = code;
  // The code starts with the AMOUNT field, so its field number is the four-byte operand at byte 1.
  WriteOperand<uint32_t>(&unknown[1], 999);  // a field the list does not have
  EXPECT_FALSE(quick.Prepare(unknown, fields));
}

TEST_F(QuickTest, AFieldThatChangedKindGoesBackToTheEvaluator) {
  QvQuickTest quick;
  ASSERT_TRUE(quick.Prepare(Code("B < 10"), fields));
  // The kind is changed after Prepare, which saw a number. Evaluate has to check it again and
  // return false, which tells the caller to use the general evaluator, instead of reading text as
  // a number.
  fields.SetFieldType(b, FT_CHARACTER, 8, 0);
  uint8_t result = 0;
  uint32_t error = 0;
  EXPECT_FALSE(quick.Evaluate(fields, run, result, error));
}

}  // namespace
