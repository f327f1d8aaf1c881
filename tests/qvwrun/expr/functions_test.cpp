// Table of expressions with their expected results, family by family. An invalid date that
// reaches the end of an expression is read back as day 0 (1 March 1600) in error.
#include <gtest/gtest.h>

#include "expr_fixture.h"
#include "qvwrun/data/values/text.h"
#include "tests/support/filled_field_list.h"

using namespace qvvalues;
using namespace qvexpr;
using namespace exprtest;

namespace {

// One row of a table: Check compiles and evaluates the expression, then compares the result's kind
// and its rendered text separately. The text alone can be ambiguous, since the string from
// STOC(3725, SS) and the number 3725 both render as "3725".
struct Case {
  const char* expression;
  uint32_t kind;
  // Written in the notation Run produces, spaces included. A leading "!" stands before whatever
  // value came with the error, so STR(123456, 5), which leaves an empty string, is expected as a
  // bare "!".
  const char* expected;
};

// Short names keep each row on one line. These are the bare kind values that remain after Run
// masks the result flags with FT_KIND_MASK.
constexpr uint32_t N = FT_NUMERIC, C = FT_CHARACTER, D = FT_DATE, L = FT_LOGICAL, DT = FT_DATETIME, T = FT_TIME;

// GoogleTest builds a new fixture for each TEST_F, so every table starts with a fresh field list
// and engine. Rows of one table share both, and run in order.
class Functions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine receives the list's address while the list is still empty. That is enough because
    // names are looked up when Check compiles a row, after SetUp has added the fields.
    engine.SetFields(&fields);
    // The width of 10 matters: SMITH has five letters, yet LEN(NAME) is expected to be 10 and NAME
    // + '|' to have five blanks before the bar.
    name = fields.Add("NAME", FT_CHARACTER, 10);
    fields.SetText(name, "SMITH");
    amount = fields.Add("AMOUNT", FT_NUMERIC, 10, 2);
    fields.SetNumber(amount, 1234.5);
    when = fields.Add("WHEN", FT_DATE);
    fields.SetDate(when, DayNumberOf(1999, 8, 4));
    empty = fields.Add("EMPTYDATE", FT_DATE);
    // A blank date is not an invalid one. It equals {} and sorts before real dates, but adding a
    // day to it must end in error.
    fields.SetDate(empty, BLANK_DATE);
    flag = fields.Add("FLAG", FT_LOGICAL);
    // True counts as 1 in arithmetic, so FLAG + FLAG is expected to be the number 2.
    fields.SetLogical(flag, true);
  }

  // Uses EXPECT rather than ASSERT so that one failing row does not hide the rows after it. Every
  // message carries the expression, because all rows fail at the same source lines.
  void Check(const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const Case& c = cases[i];
      // The namespace is needed: inside a class derived from testing::Test, a plain Run would find
      // the base class's own member of that name first.
      Outcome o = exprtest::Run(engine, c.expression);
      // If compilation fails, Run returns at once with kind 0 and empty text, so the two checks
      // below usually fail as well. Look at this failure and its offset first.
      EXPECT_EQ(o.compileError, 0) << c.expression << " offset " << o.offset;
      EXPECT_EQ(o.kind, c.kind) << c.expression;
      // The text is a std::string, so this compares contents, not pointers. Numbers were cut to
      // ten significant digits, which is why 2^0.5 is listed as 1.414213562.
      EXPECT_EQ(o.text, c.expected) << c.expression;
    }
  }

  // Declared before the engine, and therefore destroyed after it, because the engine has been
  // given this object's address.
  testsupport::FilledFieldList fields;
  QvCalcEngine engine;
  // Positions returned by Add, needed by the Set calls in SetUp. The expressions refer to fields
  // by name instead.
  int name = 0, amount = 0, when = 0, empty = 0, flag = 0;
};

// The argument must be a real array in scope, since sizeof on a pointer would give a wrong row
// count. It expands to a call of Check, so it works only inside the fixture's tests.
#define CHECK_CASES(table) Check(table, sizeof(table) / sizeof(table[0]))

// Powers group from the left, so 2^3^2 is 8^2 = 64, and the minus sign binds tighter than the
// power, so -2^2 is 4. AND and OR share one rank: .T. OR .F. AND .F. is (.T. OR .F.) AND .F.,
// which is false.
TEST_F(Functions, OperatorsAndPrecedence) {
  // The % operator takes a percentage, so 5 % 20 is 1. Minus between strings moves no blanks into
  // the result: 'ab  ' - 'cd' gives abcd.
  static const Case cases[] = {
      {"1+2*3", N, "7"},
      {"(1+2)*3", N, "9"},
      {"2^3^2", N, "64"},
      {"-2^2", N, "4"},
      {"10-4-3", N, "3"},
      {"5 % 20", N, "1"},
      {"10/0", N, "!0"},
      {"0^0", N, "!0"},
      {"(-8)^(1/3)", N, "!0"},
      {"2^0.5", N, "1.414213562"},
      {".T. .AND. .F. .OR. .T.", L, "T"},
      {".F. AND .F. OR .T.", L, "T"},
      {".T. OR .F. AND .F.", L, "F"},
      {"NOT 1=2", L, "T"},
      {"1=1 AND 2>1", L, "T"},
      {"0.1+0.2 = 0.3", L, "T"},
      {"'SM*' = 'SM*'", L, "T"},
      {"NAME = 'SM*'", L, "T"},
      {"NAME = 'J*'", L, "F"},
      {"'MIT' $ NAME", L, "T"},
      {"'' $ NAME", L, "F"},
      {"'ab' + 'cd'", C, "abcd"},
      {"'ab  ' - 'cd'", C, "abcd"},
      {"NAME + '|'", C, "SMITH     |"},
      {"'abc' < 'abd'", L, "T"},
      {"'ABC' = 'abc'", L, "T"},
      {"{08/04/1999} - {08/01/1999}", N, "3"},
      {"{08/04/1999} + 30", D, "19990903"},
      {"30 + {08/04/1999}", D, "19990903"},
      {"{08/04/1999} - 4", D, "19990731"},
      {"EMPTYDATE + 1", D, "!16000301"},
      {"EMPTYDATE < {01/01/2000}", L, "T"},
      {"{} = EMPTYDATE", L, "T"},
      {"AMOUNT * 2", N, "2469"},
      {"FLAG + FLAG", N, "2"},
      {"{10:30 PM} > {08:00}", L, "T"},
  };
  CHECK_CASES(cases);
}

// ROUND takes halves away from zero, and must do so even where the binary value lies just under
// the half, as with 2.675 and 1.005. MOD follows the sign of the divisor: -7 + 9 = 2 for MOD(-7,
// 3), and 7 - 9 = -2 for MOD(7, -3).
TEST_F(Functions, Numeric) {
  // INLIST and CASE report the last match, not the first: INLIST(3, 1, 3, 3) is 3. A blank number
  // acts as 0 in MIN, and adding 0 to it makes it an ordinary number that ISBLANK rejects.
  static const Case cases[] = {
      {"MIN(3, 5)", N, "3"},
      {"MAX(3, 5)", N, "5"},
      {"MIN(BLANKNUM(), 5)", N, "0"},
      {"EXP(0)", N, "1"},
      {"INT(2.9)", N, "2"},
      {"INT(-2.9)", N, "-2"},
      {"LOG(0)", N, "!0"},
      {"ERROR(LOG(0))", L, "T"},
      {"ERROR(LOG(1))", L, "F"},
      {"ROUND(2.675, 2)", N, "2.68"},
      {"ROUND(1.005, 2)", N, "1.01"},
      {"ROUND(-2.5, 0)", N, "-3"},
      {"ROUND(1234.5, -2)", N, "1200"},
      {"SQRT(16)", N, "4"},
      {"SQRT(-1)", N, "!0"},
      {"VAL('  12.5abc')", N, "12.5"},
      {"VAL('abc')", N, "0"},
      {"VAL('')", N, "0"},
      {"ABS(-3.5)", N, "3.5"},
      {"MOD(7, 0)", N, "!0"},
      {"MOD(-7, 3)", N, "2"},
      {"MOD(7, -3)", N, "-2"},
      {"IIF(.T., 1, 2)", N, "1"},
      {"IIF(1 > 2, 'a', 'b')", C, "b"},
      {"IIF(0, 1, 2)", N, "2"},
      {"INRANGE(5, 1, 10)", L, "T"},
      {"INRANGE('b  ', 'a', 'b')", L, "T"},
      {"INRANGE({08/04/1999}, {01/01/1999}, {12/31/1999})", L, "T"},
      {"INLIST(3, 1, 3, 3)", N, "3"},
      {"INLIST('ABC', 'X', 'A*')", N, "2"},
      {"INLIST(4, 1, 2)", N, "0"},
      {"CASE(1, 1, 'a', 1, 'b', 'z')", C, "b"},
      {"CASE(5, 1, 'a', 2, 'b', 'z')", C, "z"},
      {"SPELLNUM(0)", C, "Zero"},
      {"SPELLNUM(12.99)", C, "Twelve"},
      {"SPELLNUM(1000000)", C, "One million"},
      {"SPELLNUM(110)", C, "One hundred ten"},
      {"SPELLNUM(1234)", C, "One thousand two hundred thirty-four"},
      {"SPELLNUM(-15)", C, "Minus fifteen"},
      {"PREVIOUS(AMOUNT)", N, "0"},
      {"COPY()", N, "1"},
      {"ISBLANK(0)", L, "F"},
      {"ISBLANK(BLANKNUM())", L, "T"},
      {"ISBLANK('   ')", L, "T"},
      {"ISBLANK(EMPTYDATE)", L, "T"},
      {"ISBLANK(BLANKNUM() + 0)", L, "F"},
  };
  CHECK_CASES(cases);
}

// Strings stop at 254 characters. REPLICATE('abc', 100) would need 300; 254 is 84 whole copies
// plus two characters, hence the ending 'ab'. STRCOUNT and STRSEARCH count overlapping matches, so
// 'AA' occurs three times in 'AAAA'.
TEST_F(Functions, Strings) {
  // In SOUNDEX an H separates equal codes, so the S and C of Ashcraft both count and give A226;
  // coding ends at the first non-letter after the name begins. In TRANSFORM, @R inserts the
  // picture's literals, while without it a literal uses up a character: ABCDEFG loses its D.
  static const Case cases[] = {
      {"AT('b', 'abcb')", N, "2"},
      {"AT('B', 'abc', 1)", N, "0"},
      {"AT('B', 'abc', 0)", N, "2"},
      {"AT('', 'abc')", N, "0"},
      {"LEN('abc')", N, "3"},
      {"LEN(NAME)", N, "10"},
      {"LOWER('AbC')", C, "abc"},
      {"UPPER('AbC')", C, "ABC"},
      {"LEN(SPACE(1000))", N, "254"},
      {"SPACE(-3)", C, ""},
      {"SUBSTR('ABCDE', 2, 3)", C, "BCD"},
      {"SUBSTR('ABCDE', 4)", C, "DE"},
      {"SUBSTR('ABCDE', 5, 0)", C, ""},
      {"SUBSTR('ABC', 0)", C, ""},
      {"SUBSTR('ABC', 4)", C, ""},
      {"TRIM('ab  ') + '|'", C, "ab|"},
      {"LTRIM('  ab')", C, "ab"},
      {"LTRIM(SPACE(2) + 'ab')", C, "ab"},
      {"RTRIM('ab  ') + '|'", C, "ab|"},
      {"ASC('A')", N, "65"},
      {"ASC('')", N, "0"},
      {"CHR(65)", C, "A"},
      {"CHR(0)", C, ""},
      {"CHR(256)", C, ""},
      {"STR(42)", C, "        42"},
      {"STR(31.4159, 5, 3)", C, "31.42"},
      {"STR(123456, 5)", C, "!"},
      {"STR(1, 0)", C, "!"},
      {"ISALPHA('a1')", L, "T"},
      {"ISALPHA('1a')", L, "F"},
      {"ISLOWER('a')", L, "T"},
      {"ISUPPER('a')", L, "F"},
      {"LEFT('ABC', -1)", C, ""},
      {"LEFT('ABC', 2)", C, "AB"},
      {"RIGHT('ABC', 5)", C, "ABC"},
      {"RIGHT('ABC', 2)", C, "BC"},
      {"LEN(REPLICATE('abc', 100))", N, "254"},
      {"RIGHT(REPLICATE('abc', 100), 2)", C, "ab"},
      {"REPLICATE('ab', 3)", C, "ababab"},
      {"STUFF('ABCDE', 2, 3, 'xy')", C, "AxyE"},
      {"STUFF('ABC', 4, 0, 'D')", C, ""},
      {"STUFF('ABC', 2, 9, 'x')", C, "Ax"},
      {"STRSEARCH('a', 'banana', 2)", N, "4"},
      {"STRSEARCH('a', 'banana', -1)", N, "6"},
      {"STRSEARCH('a', 'banana', 4)", N, "0"},
      {"STRSEARCH('ana', 'banana', 2)", N, "4"},
      {"STRCOUNT('AA', 'AAAA')", N, "3"},
      {"STRREP('aXbXc', 'X', '--')", C, "a--b--c"},
      {"STRREP('abc', '', 'x')", C, "abc"},
      {"WORD('one two three', -1)", C, "three"},
      {"WORD('one two', 3)", C, ""},
      {"WORD('a-b c', 2)", C, "b"},
      {"WDCOUNT('  a  b ')", N, "2"},
      {"CAPFIRST('hello WORLD')", C, "Hello World"},
      {"CAPFIRST('jean-paul')", C, "Jean-Paul"},
      {"SOUNDEX('Robert')", C, "R163"},
      {"SOUNDEX('Rupert')", C, "R163"},
      {"SOUNDEX('Tymczak')", C, "T522"},
      {"SOUNDEX('Pfister')", C, "P236"},
      {"SOUNDEX('Ashcraft')", C, "A226"},
      {"SOUNDEX('Lee Smith')", C, "L000"},
      {"SOUNDEX('')", C, ""},
      {"SOUNDEX('Lee-Smith')", C, "L000"},
      {"SOUNDEX('   ')", C, ""},
      {"FLIP('Smith, John', '*,')", C, "Smith"},
      {"FLIP('Smith, John', ',*')", C, "John"},
      {"FLIP('Smith, John', ',')", C, "John Smith"},
      {"FLIP('Smith, John', '*')", C, "Smith, John"},
      {"TRANSFORM(1234.5, '9,999.99')", C, "1,234.50"},
      {"TRANSFORM(12.5, '$$$,$$9.99')", C, "$$$$$12.50"},
      {"TRANSFORM(-12.5, '@( 999.99')", C, "( 12.50)"},
      {"TRANSFORM(12.5, '@( 999.99')", C, "  12.50"},
      {"TRANSFORM(-12.5, '@X 999.99')", C, " 12.50 DB"},
      {"TRANSFORM(12.5, '@C 999.99')", C, " 12.50 CR"},
      {"TRANSFORM(1234.5, '')", C, "      1234.50"},
      {"TRANSFORM(0, '@Z 999.99')", C, "      "},
      {"TRANSFORM(123456, '999.99')", C, "***.**"},
      {"TRANSFORM('abc', '@! XXX')", C, "ABC"},
      {"TRANSFORM('ABCDEFG', '@R XXX-XXXX')", C, "ABC-DEFG"},
      {"TRANSFORM('ABCDEFG', 'XXX-XXXX')", C, "ABC-EFG"},
      {"TRANSFORM({01/02/2000}, 'pic')", C, "pic"},
  };
  CHECK_CASES(cases);
}

// Month and year steps fall back to the last day of a shorter month: 31 January 2000 plus one
// month is 29 February. Fractions are dropped, so 1.9 months is 1. Ages are written relative to
// DATE() so that the rows hold on whatever day they run.
TEST_F(Functions, Dates) {
  // WEEK counts Sunday-based weeks within the month: 1 May 1999 was a Saturday and fills week 1
  // alone, which puts 31 May in week 6. The BTWN functions take the first date minus the second,
  // the reverse of DTEDIFF.
  static const Case cases[] = {
      {"CDOW({08/04/1999})", C, "Wednesday"},
      {"CDOW(EMPTYDATE)", C, ""},
      {"CMONTH({08/04/1999})", C, "August"},
      {"CTOD('12/31/1999')", D, "19991231"},
      {"CTOD('')", D, "blank"},
      {"CTOD('02/30/1999')", D, "!16000301"},
      {"DAY({08/04/1999})", N, "4"},
      {"DAY(EMPTYDATE)", N, "0"},
      {"DOW({08/01/1999})", N, "1"},
      {"DTOC({03/07/1998}, 1)", C, "19980307"},
      {"DTOC({03/07/1998})", C, "3/7/98"},
      {"DTOC(EMPTYDATE)", C, "  /  /  "},
      {"DTOC(EMPTYDATE, 1)", C, "        "},
      {"MONTH({08/04/1999})", N, "8"},
      {"YEAR({08/04/1999})", N, "1999"},
      {"YEAR({01/01/99})", N, "1999"},
      {"ADDDAYS({12/31/1999}, 1)", D, "20000101"},
      {"ADDDAYS(EMPTYDATE, 1)", D, "!16000301"},
      {"ADDWKS({02/22/2000}, 1)", D, "20000229"},
      {"ADDMONS({01/31/2000}, 1)", D, "20000229"},
      {"ADDMONS({03/31/1999}, -1)", D, "19990228"},
      {"ADDMONS({01/15/1999}, -13)", D, "19971215"},
      {"ADDMONS({01/15/1999}, 1.9)", D, "19990215"},
      {"ADDYRS({02/29/2000}, 1)", D, "20010228"},
      {"ADDYRS({02/29/1896}, 4)", D, "19000228"},
      {"SUBYRS({06/15/1999}, 500)", D, "!16000301"},
      {"SUBDAYS({03/01/2000}, 1)", D, "20000229"},
      {"SUBWKS({03/07/2000}, 1)", D, "20000229"},
      {"SUBMONS({03/31/2100}, 1)", D, "21000228"},
      {"DAYSBTWN({01/10/1999}, {01/01/1999})", N, "9"},
      {"DAYSBTWN({01/01/1999}, {01/10/1999})", N, "-9"},
      {"DAYSBTWN(EMPTYDATE, {01/10/1999})", N, "!0"},
      {"WKSBTWN({01/10/1999}, {01/01/1999})", N, "1"},
      {"WKSBTWN({01/01/1999}, {01/10/1999})", N, "-1"},
      {"MONSBTWN({02/28/1999}, {01/31/1999})", N, "0"},
      {"MONSBTWN({03/01/1999}, {01/31/1999})", N, "1"},
      {"YRSBTWN({01/01/1999}, {01/02/1998})", N, "0"},
      {"YRSBTWN({01/02/1998}, {01/03/2000})", N, "-2"},
      {"WEEK({08/01/1999})", N, "1"},
      {"WEEK({08/07/1999})", N, "1"},
      {"WEEK({08/08/1999})", N, "2"},
      {"WEEK({05/31/1999})", N, "6"},
      {"DQTR({08/17/1999})", D, "19990701"},
      {"QTR({08/17/1999})", N, "3"},
      {"HALF({08/17/1999})", N, "2"},
      {"MONLEN({02/10/2000})", N, "29"},
      {"MONLEN({02/10/1900})", N, "28"},
      {"AGED(DATE() - 5, 5, 2)", L, "F"},
      {"AGED(DATE() - 5, 1, 10)", L, "T"},
      {"PAST(DATE())", L, "F"},
      {"PAST(DATE(), 1)", L, "T"},
      {"PAST(DATE(), 2)", L, "F"},
      {"FUTURE(DATE() + 1)", L, "T"},
      {"OVER(DATE() - 30, 30)", L, "F"},
      {"OVER(DATE() - 31, 30)", L, "T"},
      {"NDOW({08/04/1999}, 4)", D, "19990811"},
      {"NDOW({08/04/1999}, 5)", D, "19990805"},
      {"PDOW({08/04/1999}, 4)", D, "19990728"},
      {"NDOW({08/04/1999}, 0)", D, "!16000301"},
      {"NDOW({08/04/1999}, 8)", D, "!16000301"},
      {"DAY(CTOD('02/30/1999'))", N, "!0"},
      {"WHEN = {08/*/1999}", L, "T"},
      {"WHEN = {*/*/@}", L, "F"},
      {"WHEN = {08/04/*}", L, "T"},
  };
  CHECK_CASES(cases);
}

// DTEDIFF with H, N, M, Q or YYYY counts boundaries crossed, not elapsed time: 10:59 to 11:00 is
// one hour. DTEADD keeps the kind of its argument, so a date, datetime or time comes back as the
// same kind.
TEST_F(Functions, DateTimes) {
  // With W, DTEADD counts weekdays and treats a Saturday start as the following Monday: Saturday 7
  // August plus 1 is Tuesday the 10th. STOC lets the largest unit of its picture run on, so 3725
  // seconds as MM:SS is 62:05. CTOS without a picture reads '1:30' as hours and minutes, 3600 +
  // 1800 = 5400.
  static const Case cases[] = {
      {"DTEADD(H, 5, {08/04/1999 22:00})", DT, "19990805 03:00:00"},
      {"DTEADD(H, -23, {08/04/1999 01:00})", DT, "19990803 02:00:00"},
      {"DTEADD(H, 2, {08/04/1999 22:00})", DT, "19990805 00:00:00"},
      {"DTEADD(N, 1500, {08/04/1999 00:00})", DT, "19990805 01:00:00"},
      {"DTEADD(W, 1, {08/06/1999})", D, "19990809"},
      {"DTEADD(W, 1, {08/07/1999})", D, "19990810"},
      {"DTEADD(W, -1, {08/09/1999})", D, "19990806"},
      {"DTEADD(W, 5, {08/04/1999})", D, "19990811"},
      {"DTEADD(YYYY, 1, {02/29/2000})", D, "20010228"},
      {"DTEADD(M, 1, {01/31/1999 10:00})", DT, "19990228 10:00:00"},
      {"DTEADD(H, 1, {10:00})", T, "11:00:00"},
      {"DTEDIFF(M, {01/31/1999}, {02/01/1999})", N, "1"},
      {"DTEDIFF(YYYY, {12/31/1999}, {01/01/2000})", N, "1"},
      {"DTEDIFF(Q, {03/31/1999}, {04/01/1999})", N, "1"},
      {"DTEDIFF(D, {01/02/1999}, {01/01/1999})", N, "-1"},
      {"DTEDIFF(W, {08/06/1999}, {08/09/1999})", N, "1"},
      {"DTEDIFF(W, {08/07/1999}, {08/09/1999})", N, "0"},
      {"DTEDIFF(WW, {08/02/1999}, {08/08/1999})", N, "1"},
      {"DTEDIFF(WW, {08/07/1999}, {08/08/1999})", N, "0"},
      {"DTEDIFF(H, {08/04/1999 10:59}, {08/04/1999 11:00})", N, "1"},
      {"DTEDIFF(N, {08/04/1999 10:00:59}, {08/04/1999 10:01:00})", N, "1"},
      {"DTEDIFF(H, {08/04/1999 11:00}, {08/04/1999 10:59})", N, "-1"},
      {"DTEDIFF(D, EMPTYDATE, {08/04/1999})", N, "!0"},
      {"DTEPART(Y, {01/01/1999})", N, "1"},
      {"DTEPART(Y, {12/31/2000})", N, "366"},
      {"DTEPART(WW, {01/07/1999})", N, "1"},
      {"DTEPART(WW, {01/08/1999})", N, "2"},
      {"DTEPART(H, {01/08/1999})", N, "0"},
      {"DTEPART(W, {08/01/1999})", N, "1"},
      {"TODATE({08/04/1999 10:00})", D, "19990804"},
      {"TOTIME({08/04/1999 10:00})", T, "10:00:00"},
      {"DTTOC({08/04/1999 14:05:09})", C, "8/4/99 02:05:09 pm"},
      {"TTOC({14:05:09})", C, "02:05:09 pm"},
      {"TTOS({12:00:00})", N, "43200"},
      {"CTDT('08/04/1999 10:30 PM')", DT, "19990804 22:30:00"},
      {"CTDT('')", DT, "blank"},
      {"CTDT('xyz')", DT, "!16000301 00:00:00"},
      {"CTOS('1:30', MM:SS)", N, "90"},
      {"CTOS('2', HH)", N, "7200"},
      {"CTOS('1:30')", N, "5400"},
      {"CTOS('')", N, "null"},
      {"CTOS('1:x')", N, "!0"},
      {"CTOT('12:00 AM')", T, "00:00:00"},
      {"CTOT('10:30 PM')", T, "22:30:00"},
      {"CTOT('')", T, "null"},
      {"STOC(3725)", C, "1:02:05"},
      {"STOC(3725, MM:SS)", C, "62:05"},
      {"STOC(3725, SS)", C, "3725"},
      {"STOC(-90, MM:SS)", C, "-1:30"},
      {"STOC(BLANKNUM())", C, " :  :  "},
      {"STOC(90000, HH:MM:SS)", C, "25:00:00"},
  };
  CHECK_CASES(cases);
}

}  // namespace
