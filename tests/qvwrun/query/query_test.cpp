/*
 * Drives query rules through their stages against a field list filled in memory. Rule lines are
 * checked, translated into a byte code and compiled, and the compiled query is evaluated on the
 * values the fields hold at that moment; the code can also be rendered back into lines. An
 * evaluation result of 0 means the record is selected. The early test needs more steps in order:
 * compile, prepare the tree, mark which fields belong to which level, then reset the tree before a
 * record is tested.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qvwrun/data/query/query.h"
#include "qvwrun/data/values/text.h"
#include "tests/support/filled_field_list.h"

using namespace qvscan;
using namespace qvvalues;
using namespace qvexpr;

namespace {

// GoogleTest builds a new fixture for each test, so field values and extra fields set in one test
// do not reach another.
class Query : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetFields(&fields);
    fields.AddTable(0, "EVENTS");
    // The numbers follow the order of adding, from a = 0 to c = 5. TranslationLayout spells out 0
    // and 1 as bytes, so a new field belongs after these.
    a = fields.Add("A", FT_NUMERIC, 8, 2, 0);
    b = fields.Add("B", FT_CHARACTER, 10, 0, 0);
    d = fields.Add("WHEN", FT_DATE, 8, 0, 0);
    memo = fields.Add("NOTES", FT_MEMO, 10, 0, 0);
    flag = fields.Add("FLAG", FT_LOGICAL, 1, 0, 0);
    c = fields.Add("C", FT_CHARACTER, 10, 0, 0);
  }
  // The connector joins a line to the one before it: 1 is and, 2 is or, and 0 is for the first
  // line.
  QvQueryLine Line(int field, uint8_t cmp, std::string value, uint8_t connector = 0) {
    QvQueryLine l;
    l.field = field;
    l.comparison = cmp;
    l.valueText = std::move(value);
    l.connector = connector;
    return l;
  }
  // Gives the check's code, where 0 means the line is accepted; the error position is dropped.
  int Check(const QvQueryLine& line) {
    int code = 0, pos = -1;
    rules.ValidateQueryLine(line, code, pos);
    return code;
  }
  // Takes lines through translation, compilation and evaluation, so a test must set its field
  // values before the call. It uses EXPECT because GoogleTest's ASSERT macros need a function that
  // returns void.
  bool Selects(const std::vector<QvQueryLine>& lines) {
    std::vector<uint8_t> code;
    EXPECT_TRUE(rules.BuildQueryCode(lines, code));
    QvCompiledQuery q(engine);
    EXPECT_EQ(q.CompileQuery(code), 0);
    return q.EvaluateQuery() == 0;
  }
  testsupport::FilledFieldList fields;
  QvCalcEngine engine;
  // Members are constructed in the order of declaration, so the engine has to stand above the
  // rules that are built from it.
  QvQueryRules rules{engine};
  int a = 0, b = 0, d = 0, memo = 0, flag = 0, c = 0;
};

TEST_F(Query, TranslationLayout) {
  std::vector<QvQueryLine> lines = {Line(a, QC_EQUAL, "1"), Line(b, QC_IN_LIST, "'x','y'", 2)};
  std::vector<uint8_t> code;
  ASSERT_TRUE(rules.BuildQueryCode(lines, code));
  // A rule is the field item with a four-byte number, low byte first, then the comparison, the
  // values and QI_END. The byte after QI_END is the connector to the next rule, or 0 at the end of
  // the code.
  std::vector<uint8_t> expected = {QI_FIELD, 0, 0, 0, 0, QC_EQUAL, QI_NUMBER};
  double one = 1.0;
  expected.insert(expected.end(), reinterpret_cast<uint8_t*>(&one), reinterpret_cast<uint8_t*>(&one) + 8);
  expected.insert(expected.end(), {QI_END, QUERY_OR, QI_FIELD, 1, 0, 0, 0, QC_IN_LIST, QI_STRING, 'x', 0, QI_STRING,
                                   'y', 0, QI_END, 0});
  EXPECT_EQ(code, expected);
  std::vector<QvQueryLine> back;
  ASSERT_TRUE(rules.QueryToText(code, back));
  EXPECT_EQ(back.size(), 2u);
}

TEST_F(Query, EmptyValuesInLists) {
  std::vector<uint8_t> code;
  ASSERT_TRUE(rules.BuildQueryCode(std::vector<QvQueryLine>{Line(a, QC_IN_LIST, ",5")}, code));
  // The field item takes bytes 0 to 4 and the comparison byte 5, so the first value's marker is
  // byte 6 and its double starts at 7. A second number has its marker at 15 and its double at 16.
  EXPECT_EQ(code[6], QI_NUMBER);
  double first;
  std::memcpy(&first, &code[7], 8);
  EXPECT_TRUE(IsNullNumber(first));
  ASSERT_TRUE(rules.BuildQueryCode(std::vector<QvQueryLine>{Line(a, QC_IN_LIST, "5,")}, code));
  double second;
  std::memcpy(&second, &code[16], 8);
  EXPECT_TRUE(IsNullNumber(second));
}

TEST_F(Query, LineChecks) {
  EXPECT_EQ(Check(Line(a, QC_GREATER, "")), 18);
  // Equality accepts an empty value, while the ordering comparison above refuses it with 18.
  EXPECT_EQ(Check(Line(a, QC_EQUAL, "")), 0);
  EXPECT_EQ(Check(Line(a, QC_IN_RANGE, "10, 20")), 0);
  EXPECT_EQ(Check(Line(a, QC_IN_RANGE, "20, 10")), 19);
  EXPECT_EQ(Check(Line(a, QC_IN_RANGE, "10")), 17);
  EXPECT_EQ(Check(Line(a, QC_IN_RANGE, "10 20")), 11);
  EXPECT_EQ(Check(Line(a, QC_EQUAL, "-5")), 0);
  EXPECT_EQ(Check(Line(a, QC_EQUAL, "'x'")), 4);
  EXPECT_EQ(Check(Line(b, QC_GREATER, "'A*'")), 27);
  EXPECT_EQ(Check(Line(b, QC_EQUAL, "'A*'")), 0);
  EXPECT_EQ(Check(Line(b, QC_EQUAL, "'x")), 2);
  EXPECT_EQ(Check(Line(b, QC_IN_LIST, "'x'")), 20);
  EXPECT_EQ(Check(Line(b, QC_EQUAL, "'x','y'")), 15);
  EXPECT_EQ(Check(Line(d, QC_EQUAL, "{02/30/1999}")), 11);
  EXPECT_EQ(Check(Line(d, QC_EQUAL, "{*/25/@}")), 0);
  EXPECT_EQ(Check(Line(flag, QC_EQUAL, "1")), 10);
  // Without quotes, C names the field and not a text. A field is accepted for equality, but not as
  // a range bound (13) nor against a field of another type (9).
  EXPECT_EQ(Check(Line(b, QC_EQUAL, "C")), 0);
  EXPECT_EQ(Check(Line(b, QC_IN_RANGE, "C, C")), 13);
  EXPECT_EQ(Check(Line(a, QC_EQUAL, "C")), 9);
  EXPECT_EQ(Check(Line(-1, QC_EQUAL, "1")), 1);
  std::vector<QvQueryLine> lines = {Line(a, QC_EQUAL, "1"), Line(a, QC_EQUAL, "2", 1)};
  lines[0].openParens = 2;
  lines[1].closeParens = 1;
  int code = 0, line = -1;
  EXPECT_FALSE(rules.ValidateQueryLines(lines, code, line));
  EXPECT_EQ(code, 21);
  EXPECT_EQ(line, 0);
  EXPECT_STREQ(QueryCheckText(21), "Unbalanced parentheses");
}

TEST_F(Query, RenderingBackToLines) {
  std::vector<QvQueryLine> in = {Line(b, QC_IN_LIST, "'say \"hi\"', \"it's\""), Line(d, QC_EQUAL, "{*/15/@}", 1),
                                 Line(d, QC_EQUAL, "{*/*/1999}", 2), Line(a, QC_IN_RANGE, "-1.5, 20")};
  std::vector<uint8_t> code;
  ASSERT_TRUE(rules.BuildQueryCode(in, code));
  std::vector<QvQueryLine> out;
  ASSERT_TRUE(rules.QueryToText(code, out));
  ASSERT_EQ(out.size(), 4u);
  // Both quoting styles come back in brackets, which can hold a text with either quote mark in it.
  EXPECT_EQ(out[0].valueText, "[say \"hi\"],[it's]");
  // Date parts are padded with blanks to full width, two for month and day and four for the year,
  // so "@" becomes "@" and three blanks.
  EXPECT_EQ(out[1].valueText, "{* /15/@   }");
  EXPECT_EQ(out[1].connector, 1);
  EXPECT_EQ(out[2].valueText, "{* /* /1999}");
  EXPECT_EQ(out[3].valueText, "-1.5,20");
  // Searching backwards from position 0 can match only at the start, so this tests how the
  // description begins.
  EXPECT_EQ(rules.QueryDescription(code).rfind("Include all records where B in the list", 0), 0u);
}

TEST_F(Query, OldFieldItemsWidenAndNarrow) {
  // The old form has a two-byte field number. Widening turns 3, 0 into 3, 0, 0, 0 and leaves the
  // other bytes alone; narrowing gives back the same bytes.
  std::vector<uint8_t> old = {QI_FIELD, 3, 0, QC_EQUAL, QI_STRING, 'x', 0, QI_END, 0};
  std::vector<uint8_t> wide, back;
  ASSERT_TRUE(QvQueryRules::CopyQueryCode(old, wide, true));
  EXPECT_EQ(wide, (std::vector<uint8_t>{QI_FIELD, 3, 0, 0, 0, QC_EQUAL, QI_STRING, 'x', 0, QI_END, 0}));
  ASSERT_TRUE(QvQueryRules::CopyQueryCode(wide, back, false));
  EXPECT_EQ(back, old);
  EXPECT_TRUE(QvQueryRules::WalkQueryFields(wide, [](int) { return -1; }));
}

TEST_F(Query, CompiledGroups) {
  std::vector<uint8_t> code;
  QvCompiledQuery q(engine);
  // Three rules joined by and: one group of three members.
  ASSERT_TRUE(rules.BuildQueryCode(
      std::vector<QvQueryLine>{Line(a, QC_EQUAL, "1"), Line(a, QC_EQUAL, "2", 1), Line(a, QC_EQUAL, "3", 1)}, code));
  ASSERT_EQ(q.CompileQuery(code), 0);
  EXPECT_EQ(q.Compiled()[0], QUERY_AND);
  // A numeric equality rule compiles to 15 bytes, so the length here is 45 and fits in one byte.
  EXPECT_EQ(q.Compiled()[1], 3 * 15);
  // Many rules: a group longer than 127 bytes carries a two-byte length.
  std::vector<QvQueryLine> many;
  for (int i = 0; i < 12; ++i) many.push_back(Line(a, QC_EQUAL, std::to_string(i), i ? 2 : 0));
  ASSERT_TRUE(rules.BuildQueryCode(many, code));
  ASSERT_EQ(q.CompileQuery(code), 0);
  EXPECT_EQ(q.Compiled()[0], QUERY_OR);
  EXPECT_EQ(q.Compiled()[1] & 0x80, 0x80);
  // The top bit of the first length byte marks the long form, and the other seven bits are the
  // high part. For 12 rules the length is 180, stored as 0x80, 0xB4.
  EXPECT_EQ(((q.Compiled()[1] & 0x7F) << 8) | q.Compiled()[2], 12 * 15);
  // More than 100 parse nodes is too complex.
  std::vector<QvQueryLine> huge;
  for (int i = 0; i < 40; ++i) huge.push_back(Line(a, QC_EQUAL, "1", i ? 1 : 0));
  ASSERT_TRUE(rules.BuildQueryCode(huge, code));
  EXPECT_EQ(q.CompileQuery(code), 3);
  EXPECT_EQ(q.CompileQuery(std::vector<uint8_t>{0x77, 0}), 2);
  EXPECT_EQ(q.CompileQuery(std::vector<uint8_t>{}), 0);
  // Empty code is a valid query that selects the record. It also shows that the object can be
  // compiled again after the failures above.
  EXPECT_EQ(q.EvaluateQuery(), 0);
}

TEST_F(Query, AndOrShareOneLevel) {
  fields.SetNumber(a, 1);
  // a=1 and a=2 or a=1: (false) or true -> selected; a=2 or a=1 and a=2: (true) and false -> not.
  EXPECT_TRUE(Selects({Line(a, QC_EQUAL, "1"), Line(a, QC_EQUAL, "2", 1), Line(a, QC_EQUAL, "1", 2)}));
  EXPECT_FALSE(Selects({Line(a, QC_EQUAL, "2"), Line(a, QC_EQUAL, "1", 2), Line(a, QC_EQUAL, "2", 1)}));
}

TEST_F(Query, Comparisons) {
  fields.SetText(b, "ABC");
  EXPECT_TRUE(Selects({Line(b, QC_EQUAL, "'AB*'")}));
  fields.SetText(b, "XAB");
  EXPECT_FALSE(Selects({Line(b, QC_EQUAL, "'AB*'")}));
  EXPECT_TRUE(Selects({Line(b, QC_EQUAL, "'*AB*'")}));
  EXPECT_TRUE(Selects({Line(b, QC_IN_LIST, "'Q','X*'")}));
  EXPECT_FALSE(Selects({Line(b, QC_NOT_IN_LIST, "'Q','X*'")}));
  // In binary this sum is slightly more than 0.3, so the equality below holds only if numbers are
  // compared with some tolerance.
  fields.SetNumber(a, 0.1 + 0.2);
  EXPECT_TRUE(Selects({Line(a, QC_EQUAL, "0.3")}));
  EXPECT_TRUE(Selects({Line(a, QC_IN_RANGE, "0.2, 0.4")}));
  EXPECT_FALSE(Selects({Line(a, QC_NOT_IN_RANGE, "0.2, 0.4")}));
  // In a date pattern "*" matches any month and "@" stands for the current year, so the dates are
  // derived from today's year instead of being fixed.
  const int year = TodayDate().year;
  fields.SetDate(d, DayNumberOf(year, 3, 25));
  EXPECT_TRUE(Selects({Line(d, QC_EQUAL, "{*/25/@}")}));
  fields.SetDate(d, DayNumberOf(year - 1, 3, 25));
  EXPECT_FALSE(Selects({Line(d, QC_EQUAL, "{*/25/@}")}));
  // A blank date counts as earlier than a real one.
  fields.SetDate(d, BLANK_DATE);
  EXPECT_TRUE(Selects({Line(d, QC_LESS, "{01/01/2000}")}));
  fields.SetMemo(memo, "Transport of Cs-137 sources");
  EXPECT_TRUE(Selects({Line(memo, QC_EQUAL, "'*Cs-137*'")}));
  EXPECT_FALSE(Selects({Line(memo, QC_EQUAL, "'Cs-137*'")}));
  EXPECT_TRUE(Selects({Line(memo, QC_EQUAL, "'Transport*'")}));
  fields.SetText(b, "SMITH");
  // The pattern comes from the other field's value here: a "*" stored in C works as a wildcard
  // just as in a quoted text.
  fields.SetText(c, "SM*");
  EXPECT_TRUE(Selects({Line(b, QC_EQUAL, "C")}));
  fields.SetLogical(flag, true);
  EXPECT_TRUE(Selects({Line(flag, QC_EQUAL, "TRUE")}));
}

// Tells the rules and the compiled query which field is a total; both get a pointer to it, so it
// is declared before them in the test.
class TotalRoles : public QvQueryFieldRoles {
 public:
  explicit TotalRoles(int total) : total_(total) {}
  bool IsTotal(int field) const override { return field == total_; }

 private:
  int total_;
};

TEST_F(Query, PendingTotalsCountAsTrue) {
  int total = fields.Add("TOTAL", static_cast<uint32_t>(FT_NUMERIC) | FR_CALCULATED, 10, 2, TABLE_NONE);
  TotalRoles roles(total);
  QvQueryRules totalRules(engine, &roles);
  std::vector<uint8_t> code;
  ASSERT_TRUE(totalRules.BuildQueryCode(std::vector<QvQueryLine>{Line(total, QC_GREATER, "100")}, code));
  QvCompiledQuery q(engine, &roles);
  ASSERT_EQ(q.CompileQuery(code), 0);
  // The total has been given no value, so testing it against 100 rejects the record. With true, a
  // rule on a total counts as met and the record passes for now.
  EXPECT_EQ(q.EvaluateQuery(false), 1);
  EXPECT_EQ(q.EvaluateQuery(true), 0);
}

TEST_F(Query, EarlyTestDecidesByLevel) {
  int related = fields.Add("KIND", FT_CHARACTER, 4, 0, 1);
  fields.AddTable(1, "PACKS");
  std::vector<uint8_t> code;
  ASSERT_TRUE(
      rules.BuildQueryCode(std::vector<QvQueryLine>{Line(a, QC_EQUAL, "1"), Line(related, QC_EQUAL, "'X'", 1)}, code));
  QvCompiledQuery q(engine);
  ASSERT_EQ(q.CompileQuery(code), 0);
  ASSERT_EQ(q.PrepareQueryTree(), 0);
  // Level 0 knows the master's fields and level 1 adds the related table's, so the rule on KIND
  // cannot be settled at level 0.
  q.MarkQueryDependencies({{0, {a, b, d}}, {1, {related}}});
  fields.SetNumber(a, 2);
  q.ResetQueryTree();
  EXPECT_EQ(q.EarlyQueryTest(0), -1);  // the master's rule already rejects the record
  fields.SetNumber(a, 1);
  q.ResetQueryTree();
  EXPECT_EQ(q.EarlyQueryTest(0), 0);  // the related table decides
  fields.SetText(related, "X");
  // The tree is not reset here, because level 1 continues with the same record. The results are -1
  // for rejected, 0 for still open and 1 for selected.
  EXPECT_EQ(q.EarlyQueryTest(1), 1);
}

}  // namespace
