// Display types worked out from code, and the formatting of values by their format words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "expr_fixture.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/format.h"
#include "tests/support/filled_field_list.h"

using namespace qvvalues;
using namespace qvexpr;

namespace {

// Checks how display types are inferred from compiled expressions and how stored values become
// text. The fixture compiles an expression against a small field list and asks the engine for
// width, decimals and format. The formatting tests pack a value into raw bytes, describe it with a
// format field and settings, and compare the text. FormatValueText is first checked against
// literal results and then serves as the reference for QvFormatPlan, whose Into and WriteTrimmed
// must give the same text.
class TypePass : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetFields(&fields);
    x = fields.Add("X", FT_NUMERIC, 22, 3);
    fields.At(x).info.format = 0x3005;
    y = fields.Add("Y", FT_NUMERIC, 22, 3);
    fields.At(y).info.format = 0x3005;
    money = fields.Add("MONEY", FT_NUMERIC, 10, 2);
    fields.At(money).info.format = 0x3006;
    name = fields.Add("NAME", FT_CHARACTER, 20);
    fields.At(name).info.dataLength = 20;
    // Serves two purposes: its info is the target that Type passes to the inference, and as an
    // operand it is a calculated text.
    calc = fields.Add("CALC", static_cast<uint32_t>(FT_CHARACTER) | FR_CALCULATED, 10);
  }
  // Each call compiles into a fresh output from offset 0. A compile error is reported with the
  // expression but does not stop the test, so the inference still runs and later checks may fail
  // as a consequence.
  QvTypeInfo Type(const std::string& text) {
    QvCompileOutput out;
    int offset = 0;
    EXPECT_EQ(engine.CompileExpressionProbing(text, offset, out), 0) << text;
    return engine.InferCalcType(out.code, fields.FieldInfo(calc));
  }
  testsupport::FilledFieldList fields;
  QvCalcEngine engine;
  int x = 0, y = 0, money = 0, name = 0, calc = 0;
};

TEST_F(TypePass, Numbers) {
  // The sign counts towards the width.
  QvTypeInfo t = Type("-5");
  EXPECT_EQ(t.width, 2);
  t = Type("1/3");
  EXPECT_EQ(t.width, 1);
  EXPECT_EQ(t.decimals, 0);
  t = Type("12.5 * 3");
  EXPECT_EQ(t.decimals, 1);
  EXPECT_EQ(t.width, 4);
  // The exact product is 2.7765, yet the type shows two decimals.
  t = Type("1.234 * 2.25");
  EXPECT_EQ(t.decimals, 2);
  t = Type("MONEY * 3");
  EXPECT_EQ(t.format & 0xF, 6u);
  // Both operands have width 22 and three decimals; the sum's type is narrower than either.
  t = Type("X + Y");
  EXPECT_EQ(t.decimals, 2);
  EXPECT_EQ(t.width, 19);
  t = Type("IIF(X > 0, 1.5, 100)");
  EXPECT_EQ(t.decimals, 1);
  EXPECT_EQ(t.width, 4);
  t = Type("DAY({01/01/2000})");
  EXPECT_EQ(t.width, 2);
}

TEST_F(TypePass, Texts) {
  QvTypeInfo t = Type("'ABC' + 'DE'");
  EXPECT_EQ(t.width, 5);
  EXPECT_EQ(t.computedLength, 5);
  // A calculated operand leaves the length of the joined text open, which is reported as 0,
  // whereas two literals give 3 + 2 = 5.
  t = Type("CALC + 'DE'");
  EXPECT_EQ(t.computedLength, 0);
  t = Type("SUBSTR(NAME, 3, 4)");
  EXPECT_EQ(t.width, 4);
  EXPECT_EQ(t.computedLength, 4);
  // Without a length the rest of the field counts: 20 characters less the 2 skipped gives 18.
  t = Type("SUBSTR(NAME, 3)");
  EXPECT_EQ(t.width, 18);
  t = Type("STOC(X)");
  EXPECT_EQ(t.width, 8);
  t = Type("STOC(X, HH:MM:SS)");
  EXPECT_EQ(t.width, 8);
  t = Type("STOC(X, MM:SS)");
  EXPECT_EQ(t.width, 5);
  // The result is a date. The same format word prints 1/5/97 in the date tests, and eight
  // characters leave room for a two-digit month and day.
  t = Type("DLOOKUP(NAME, 'F', 'T', 'I')");
  EXPECT_EQ(t.format, 0xA100u);
  EXPECT_EQ(t.width, 8);
  // The width stops at 254, the same width a character field gets by default.
  t = Type("SPACE(300)");
  EXPECT_EQ(t.width, 254);
  // An empty text still gets a width of 1.
  t = Type("''");
  EXPECT_EQ(t.width, 1);
}

TEST_F(TypePass, ReportFieldKeepsItsFormat) {
  QvCompileOutput out;
  int offset = 0;
  ASSERT_EQ(engine.CompileExpressionProbing("X * 2", offset, out), 0);
  // A copy, so the field list keeps its own width and format. CheckCalcType must return the values
  // set here, not those it could work out from X * 2.
  QvFieldInfo f = fields.FieldInfo(x);
  f.width = 12;
  f.format = 0x3007;
  QvTypeInfo t = engine.CheckCalcType(out.code, f);
  EXPECT_EQ(t.width, 12);
  EXPECT_EQ(t.format, 0x3007u);
}

// Working out the type from the body would follow the call into itself without end, so this test
// finishes only if the inference breaks the recursion. The result must still be a real type, not
// the default.
TEST_F(TypePass, RecursiveUserFunctionIsTypedFromItsDeclaration) {
  QvUserFunction* u = engine.NewUserFunction();
  u->name = "REC";
  u->args = {1, CALC_TYPE_NUMERIC};
  u->resultType = CALC_TYPE_NUMERIC;
  u->typeFlags = FT_NUMERIC;
  u->hasCode = true;
  // REC(n) = REC(n) + 1: a call of itself forever.
  u->code = {CALC_PARAM, 0, 0, 0, 0, CALC_CALL_UDF, 0,    0,        0,       0, 1, CALC_NUMBER, 0, 0,
             0,          0, 0, 0, 0, 0xF0,          0x3F, CALC_ADD, CALC_END};
  // The call's opcode sits at index 5, so its operand starts at 6. It is filled in afterwards
  // because the number comes with the function that NewUserFunction made.
  WriteOperand<uint32_t>(&u->code[6], static_cast<uint32_t>(u->number));
  QvTypeInfo t = Type("REC(1)");
  EXPECT_FALSE(t.isDefault);
  EXPECT_GE(t.width, 1);
}

TEST(DefaultFormats, ByFieldType) {
  QvCalcEngine engine;
  EXPECT_EQ(engine.DefaultFieldFormat(FT_NUMERIC).format, 0x3005u);
  EXPECT_EQ(engine.DefaultFieldFormat(FT_MEMO).format, 320u);
  EXPECT_EQ(engine.DefaultFieldFormat(FT_DATETIME).format2, 0x8030u);
  EXPECT_EQ(engine.DefaultFieldFormat(FT_CHARACTER).width, 254);
}

// Copies the double into raw bytes, since the formatter takes a stored value and not a number. The
// settings default to a fresh object, so a call without them shows the default separators and
// currency style.
std::string Number(double v, uint32_t format, int width, int decimals, const QvDocSettings& s = {}) {
  QvFormatField f{FT_NUMERIC, format, 0, width, decimals, 0};
  uint8_t value[8];
  std::memcpy(value, &v, 8);
  return FormatValueText(s, f, value, false).text;
}

TEST(FormatValue, Numbers) {
  EXPECT_EQ(Number(1234.5, 0x3005, 7, 2), "1234.50");
  EXPECT_EQ(Number(1234.5, 0x3007, 7, 2), "1,234.50");
  EXPECT_EQ(Number(1234.5, 0x3006, 7, 2), "$1,234.50");
  // By default a negative amount stands in parentheses; style 1 puts a minus in front of the
  // currency sign instead.
  EXPECT_EQ(Number(-1234.5, 0x3006, 7, 2), "($1,234.50)");
  QvDocSettings minus;
  minus.negativeCurrencyStyle = 1;
  EXPECT_EQ(Number(-1234.5, 0x3006, 7, 2, minus), "-$1,234.50");
  // Zero is judged after rounding: 0.004 shows as 0.00 with two decimals, so this format leaves it
  // blank.
  EXPECT_EQ(Number(0.004, 0x3205, 4, 2), "");
  EXPECT_EQ(Number(0.004, 0x3005, 4, 2), "0.00");
  // A value that rounds to zero loses its minus sign.
  EXPECT_EQ(Number(-0.004, 0x3005, 4, 2), "0.00");
  EXPECT_EQ(Number(123456, 0x3005, 4, 0), "****");
  // The width counts digits without the point: 6 less 2 decimals leaves four whole places, too few
  // for 123456. The asterisks keep the shape of the number.
  EXPECT_EQ(Number(123456, 0x3005, 6, 2), "****.**");
  EXPECT_EQ(Number(0.25, 0x3004, 3, 0), "25%");
  EXPECT_EQ(Number(1234.5678, 0x3002, 10, 0), "1234.5678");
  // With this format the decimals follow from the width, not from the field: six characters hold
  // 1234.6, and a whole part that cannot fit turns to an exponent.
  EXPECT_EQ(Number(1234.5678, 0x3002, 6, 0), "1234.6");
  EXPECT_EQ(Number(12345678, 0x3002, 6, 0), "1E+07");
  // Zeros fill up to the width with the point counted in, giving 012.50 for 6; a minus sign comes
  // on top, so -3 in 4 gives five characters.
  EXPECT_EQ(Number(12.5, 0x3105, 6, 2), "012.50");
  EXPECT_EQ(Number(-3, 0x3105, 4, 0), "-0003");
  EXPECT_EQ(Number(NULL_NUMBER, 0x3005, 4, 0), "");
  EXPECT_EQ(Number(1234.5, 0x3001, 10, 2), "1.23E+03");
  QvDocSettings comma;
  comma.decimalSeparator = ',';
  comma.thousandsSeparator = '.';
  EXPECT_EQ(Number(1234.5, 0x3007, 7, 2, comma), "1.234,50");
}

TEST(FormatValue, PercentSuffixApart) {
  QvDocSettings s;
  QvFormatField f{FT_NUMERIC, 0x3004, 0, 3, 0, 0};
  double v = 0.25;
  uint8_t value[8];
  std::memcpy(value, &v, 8);
  // The last argument asks for the percent sign apart from the digits. Without it the sign is
  // joined to the text, as the final check shows.
  const QvFormattedValue apart = FormatValueText(s, f, value, false, true);
  EXPECT_EQ(apart.text, "25");
  EXPECT_EQ(apart.suffix, "%");
  EXPECT_EQ(apart.alignment, ALIGN_RIGHT);
  EXPECT_EQ(FormatValueText(s, f, value, false).text, "25%");
}

TEST(FormatValue, DatesAndTimes) {
  const double kTwoPm = 14 * MICROS_PER_HOUR + 5 * MICROS_PER_MINUTE + 9 * MICROS_PER_SECOND;  // 14:05:09
  QvDocSettings s;
  auto date = [&](int32_t d, uint32_t format) {
    QvFormatField f{FT_DATE, format, 0, 8, 0, 0};
    // Twelve bytes hold a date and a time together: the day number in the first four, the
    // microseconds as a double in the other eight. A date alone uses the front and a time alone
    // starts at offset 4.
    uint8_t value[12] = {};
    std::memcpy(value, &d, 4);
    return FormatValueText(s, f, value, false).text;
  };
  int32_t d = DayNumberOf(1997, 1, 5);
  EXPECT_EQ(date(d, 0x0101), "05-Jan-97");
  EXPECT_EQ(date(d, 0x0106), "January 5, 97");
  // Differs from the word above only in the 0x10 bit, which turns the two-digit year into four
  // digits.
  EXPECT_EQ(date(d, 0x0116), "January 5, 1997");
  EXPECT_EQ(date(d, 0x1100), "01/05/97");
  EXPECT_EQ(date(d, 0x4100), "97-01-05");
  EXPECT_EQ(date(d, 0xA100), "1/5/97");
  EXPECT_EQ(date(d, 0x9100), "January 5, 1997");
  EXPECT_EQ(date(BLANK_DATE, 0x1100), "");
  // An invalid date shows asterisks in the layout of its format, while a blank date shows nothing.
  EXPECT_EQ(date(INVALID_DATE, 0x1110), "**/**/****");
  auto time = [&](double t, uint32_t style) {
    QvFormatField f{FT_TIME, 0x100, style, 13, 0, 0};
    uint8_t value[12] = {};
    std::memcpy(value + 4, &t, 8);
    return FormatValueText(s, f, value, false).text;
  };
  double halfPast = 30 * MICROS_PER_MINUTE;
  // Half past midnight is 12:30 on the twelve-hour clock but hour 0 on the other, where style 0x3
  // pads the hour with a blank and 0x7 with a zero.
  EXPECT_EQ(time(halfPast, 0x1), "12:30:00 am");
  EXPECT_EQ(time(halfPast, 0x3), " 0:30:00");
  EXPECT_EQ(time(halfPast, 0x7), "00:30:00");
  EXPECT_EQ(time(kTwoPm, 0x5), "02:05:09 pm");
  EXPECT_EQ(time(kTwoPm, 0x2), "14:05");
  EXPECT_EQ(time(kTwoPm, 0x8000), "02:05:09 pm");
  // The lambda holds the settings by reference, so the next call sees the change. Style 0x8000
  // takes its leading zero from the settings, where 0x5 was given one by the style itself.
  s.leadingZero = false;
  EXPECT_EQ(time(kTwoPm, 0x8000), " 2:05:09 pm");
  QvFormatField dt{FT_DATETIME, 0x1100, 0x8030, 24, 0, 0};
  uint8_t value[12];
  double t = kTwoPm;
  std::memcpy(value, &d, 4);
  std::memcpy(value + 4, &t, 8);
  // Uses fresh settings because s has its leading zero turned off by now.
  EXPECT_EQ(FormatValueText(QvDocSettings{}, dt, value, false).text, "01/05/97 02:05:09 pm");
}

TEST(FormatValue, FittedByMeasure) {
  QvDocSettings s;
  QvFormatField f{FT_CHARACTER, 17, 0, 10, 0, 30};
  f.measuredSize = 25;  // driver units
  auto width = [](unsigned char c) { return c == 'W' ? 10 : 5; };
  const char* text = "abWcdefgh";
  // The widths add up to 5 + 5 + 10 + 5 = 25 after the c, exactly the measured size; the d would
  // make it 30.
  EXPECT_EQ(FormatValueText(s, f, reinterpret_cast<const uint8_t*>(text), false, false, width).text, "abWc");
  // Both limits now apply and the tighter one wins: 25 units would allow four characters, the
  // width only three.
  f.alsoByCharacters = true;
  f.width = 3;
  EXPECT_EQ(FormatValueText(s, f, reinterpret_cast<const uint8_t*>(text), false, false, width).text, "abW");
  // Without the driver's widths the text is counted in characters: width 3.
  EXPECT_EQ(FormatValueText(s, f, reinterpret_cast<const uint8_t*>(text), false).text, "abW");
}

TEST(FormatValue, TextsAndLogicals) {
  QvDocSettings s;
  QvFormatField f{FT_CHARACTER, 17, 0, 10, 0, 10};
  const char* text = "AB\nCD  ";
  // The line end becomes a blank and the trailing blanks are dropped.
  EXPECT_EQ(FormatValueText(s, f, reinterpret_cast<const uint8_t*>(text), false).text, "AB CD");
  // A value in error fills the whole width of 10 with asterisks, whatever the bytes hold.
  EXPECT_EQ(FormatValueText(s, f, reinterpret_cast<const uint8_t*>(text), true).text, "**********");
  QvFormatField l{FT_LOGICAL, 17, 0, 1, 0, 0};
  uint8_t yes = 1, no = 0;
  EXPECT_EQ(FormatValueText(s, l, &yes, false).text, "T");
  EXPECT_EQ(FormatValueText(s, l, &no, false).text, "F");
  s.trueText = "Yes";
  s.falseText = "No";
  // The width is that of the longer of the two words, so Yes decides with 3.
  EXPECT_EQ(s.LogicalWidth(), 3);
  l.width = 3;
  EXPECT_EQ(FormatValueText(s, l, &yes, false).text, "Yes");
}

// The per-record formatting into a reused buffer gives FormatValueText's text for every kind,
// also when the buffer held a longer text before.
TEST(FormatValue, IntoAReusedBufferMatchesTheText) {
  QvDocSettings s;
  struct Case {
    QvFormatField field;
    std::vector<uint8_t> value;
    bool error;
  };
  auto bytes = [](const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  auto number = [&](double v) { return bytes(&v, 8); };
  // Keeps the terminating NUL, because a character value is read up to it.
  auto text = [&](const char* t) { return bytes(t, std::strlen(t) + 1); };
  const std::string hard(1, static_cast<char>(Collation().hardSpace));
  const int32_t day = 146000;
  const std::vector<Case> cases = {
      {{FT_CHARACTER, 17, 0, 10, 0, 10}, text("AB\nCD  "), false},                         // line end, trailing blanks
      {{FT_CHARACTER, 17, 0, 4, 0, 10}, text("ABCDEFGH"), false},                          // cut at the width
      {{FT_CHARACTER, 17, 0, 10, 0, 3}, text("ABCDEFGH"), false},                          // cut at the value's size
      {{FT_CHARACTER, 17, 0, 10, 0, 10}, text(("A" + hard + "B" + hard).c_str()), false},  // hard spaces
      {{FT_CHARACTER, 17, 0, 10, 0, 10}, text("ABC"), true},                               // in error
      {{FT_MEMO, 17, 0, 10, 0, 10}, text("memo text that is long"), false},
      {{FT_CHARACTER, 17, 0, 0, 0, 10}, text("ABC"), false},  // no width
      {{FT_NUMERIC, 0x3005, 0, 12, 2, 0}, number(-1234.5), false},
      {{FT_NUMERIC, 0x3007, 0, 12, 2, 0}, number(1234567.891), false},
      {{FT_NUMERIC, 0x3006, 0, 12, 2, 0}, number(-99.5), false},
      {{FT_NUMERIC, 0x3005, 0, 4, 0, 0}, number(123456), false},  // overflow
      {{FT_NUMERIC, 0x3005, 0, 6, 2, 0}, number(-0.004), false},  // rounds to a zero without sign
      {{FT_NUMERIC, 0x3000, 0, 10, 1, 0}, number(-7.25), false},
      {{FT_NUMERIC, 0x3005, 0, 3, 3, 0}, number(0.5), false},    // as many decimals as width
      {{FT_NUMERIC, 0x3205, 0, 8, 2, 0}, number(0.001), false},  // blank when zero
      {{FT_NUMERIC, 0x3005, 0, 8, 0, 0}, number(NULL_NUMBER), false},
      {{FT_NUMERIC, 0x3005, 0, 8, 2, 0}, number(1), true},
      {{FT_LOGICAL, 17, 0, 1, 0, 0}, {1}, false},
      {{FT_DATE, 0x2000, 0, 8, 0, 0}, bytes(&day, 4), false},
  };
  // Longer than any text the cases produce, so leftovers from the old contents would show. It is
  // filled again after each case.
  std::string out(300, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    const std::string expected = FormatValueText(s, c.field, c.value.data(), c.error).text;
    QvFormatPlan(s, c.field).Into(c.value.data(), c.error, out);
    EXPECT_EQ(out, expected);
    out.assign(300, 'x');
  }
  QvDocSettings comma;
  comma.decimalSeparator = ',';
  for (const Case& c : cases) {
    // Here the buffer is not refilled, so each text is written over the one before it, shorter or
    // longer.
    QvFormatPlan(comma, c.field).Into(c.value.data(), c.error, out);
    EXPECT_EQ(out, FormatValueText(comma, c.field, c.value.data(), c.error).text);
  }
  // No value at all.
  QvFormatPlan(s, cases[0].field).Into(nullptr, false, out);
  EXPECT_EQ(out, FormatValueText(s, cases[0].field, nullptr, false).text);
}

// Numbers are written by their own digits where they can be sure of the rounding: the text is
// the correctly rounded one for values near and on rounding ties, of every size and decimals.
TEST(FormatValue, IntoAReusedBufferRoundsNumbersAsTheText) {
  QvDocSettings s;
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(20261217);
  // Chosen for awkward rounding: 0.125 is an exact tie at two decimals, while 1.005 and 2.675 are
  // stored slightly below the tie they seem to be. 4503599627370495.5 lies just under 2^52, from
  // where on doubles have no fraction.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                0.125,
                                0.375,
                                1.005,
                                2.675,
                                1e-7,
                                999999.9999995,
                                123456789012.345,
                                4503599627370495.5,
                                9007199254740993.0,
                                1e15,
                                1e16};
  for (int i = 0; i < 20000; ++i) {
    // The cast comes before the subtraction, since an unsigned remainder below 4 would wrap
    // around. The scale runs from 1e-4 to 1e11.
    const double scale = std::pow(10.0, static_cast<int>(random() % 16) - 4);
    values.push_back(static_cast<double>(random() % 100000000) / 100000000.0 * scale);
    values.push_back(static_cast<double>(random() % 2000001) / 1000.0 - 1000.0);  // stored with three decimals
    // For example 12345 gives 12.3455, halfway between two values of three decimals as written,
    // though binary rarely holds it exactly.
    values.push_back((static_cast<double>(random() % 100000) + 0.5) / 1000.0);    // decimal ties
    // Sixty-fourths are exact in binary, so these are true ties: 1/64 is 0.015625, halfway at five
    // decimals.
    values.push_back(static_cast<double>(random() % 1000000) / 64.0);             // binary ties
  }
  std::string out;
  for (double v : values)
    for (int dec = 0; dec <= 7; ++dec) {
      // Width 40 holds the largest value, 17 digits, with seven decimals, so the comparison is
      // about rounding and not about asterisks.
      QvFormatField f{FT_NUMERIC, 0x3005, 0, 40, dec, 0};
      uint8_t value[8];
      std::memcpy(value, &v, 8);
      QvFormatPlan(s, f).Into(value, false, out);
      ASSERT_EQ(out, FormatValueText(s, f, value, false).text) << v << " with " << dec;
    }
}

// A plan made once formats every value of its field as the general formatting does: numbers on
// and beside the rounding steps of their decimals, negatives, zeros, texts wider than the field
// (asterisks), values no fixed-point integer holds, and texts with and without blanks, line ends
// and space substitutes, one value after another through the same plan.
TEST(FormatValue, APlanMadeOnceFormatsEveryValueAsTheGeneralRoad) {
  QvDocSettings s;
  const double numbers[] = {0.0,
                            -0.0,
                            0.005,
                            0.015,
                            0.025,
                            -0.005,
                            -0.015,
                            1.005,
                            2.675,
                            -2.675,
                            0.0049999,
                            0.0050001,
                            -0.0049999,
                            9.995,
                            99.995,
                            -99.995,
                            999999999.995,
                            123456.785,
                            0.5,
                            -0.5,
                            1.5,
                            2.5,
                            12345678.9,
                            -12345678.9,
                            99999999.99,
                            100000000.0,
                            -99999999.99,
                            1e14 + 0.25,
                            9e14,
                            1e15,
                            1e16,
                            -1e20,
                            1e40,
                            1e41,
                            1e-9,
                            -1e-9,
                            7.0,
                            -7.0,
                            NULL_NUMBER,
                            InfinityValue(),
                            -InfinityValue(),
                            std::nan("")};
  const QvFormatField layouts[] = {
      {FT_NUMERIC, 0x3005, 0, 12, 2, 0}, {FT_NUMERIC, 0x3000, 0, 8, 0, 0},  {FT_NUMERIC, 0x1005, 0, 6, 2, 0},
      {FT_NUMERIC, 0x3005, 0, 4, 0, 0},  {FT_NUMERIC, 0x3005, 0, 20, 6, 0}, {FT_NUMERIC, 0x3005, 0, 30, 9, 0},
      {FT_NUMERIC, 0x3005, 0, 3, 3, 0},  {FT_NUMERIC, 0x3205, 0, 8, 2, 0},  {FT_NUMERIC, 0x3007, 0, 14, 2, 0},
      {FT_NUMERIC, 0x3105, 0, 10, 2, 0}, {FT_NUMERIC, 0x3002, 0, 10, 0, 0}, {FT_NUMERIC, 0x3005, 0, 0, 0, 0},
  };
  QvDocSettings comma;
  comma.decimalSeparator = ',';
  std::string out(300, 'x');
  // The text written straight into a line is Into's without its trailing blanks: written where
  // it fits, its length alone where it does not (the line keeps its bytes).
  std::string scratch;
  // Checks WriteTrimmed twice: with room for exactly the trimmed text, then with one byte less. A
  // failed ASSERT leaves only this lambda, so the loops around it carry on. The readable argument
  // is the number of bytes that may be read from the value, passed as 0 where the caller states
  // none.
  auto expectWritten = [&](const QvFormatPlan& plan, const uint8_t* value, bool error, std::size_t readable,
                           const std::string& expected) {
    std::string trimmed = expected;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    char line[320];
    std::memset(line, '#', sizeof line);
    // Written one byte into the line, so that a # on either side shows a write beyond the space
    // given.
    ASSERT_EQ(plan.WriteTrimmed(value, error, line + 1, trimmed.size(), readable, scratch), trimmed.size());
    EXPECT_EQ(std::string(line + 1, trimmed.size()), trimmed);
    EXPECT_EQ(line[0], '#');
    EXPECT_EQ(line[trimmed.size() + 1], '#');
    // An empty text has no smaller space to try, and its size less one would wrap around.
    if (trimmed.empty()) return;
    std::memset(line, '#', sizeof line);
    // One byte short: the full length must still come back, and the line must keep its # signs.
    ASSERT_EQ(plan.WriteTrimmed(value, error, line, trimmed.size() - 1, readable, scratch), trimmed.size());
    EXPECT_EQ(std::string(line, trimmed.size()), std::string(trimmed.size(), '#'));
  };
  for (const QvDocSettings* st : {&s, &comma})
    for (const QvFormatField& f : layouts) {
      // One plan serves all values in both error states, so anything it carried over from one
      // value to the next would show as a difference.
      const QvFormatPlan plan(*st, f);
      for (bool error : {false, true})
        for (double v : numbers) {
          uint8_t value[8];
          std::memcpy(value, &v, 8);
          plan.Into(value, error, out);
          ASSERT_EQ(out, FormatValueText(*st, f, value, error).text)
              << v << " format " << std::hex << f.format << std::dec << " width " << f.width << " decimals "
              << f.decimals << (error ? " in error" : "");
          expectWritten(plan, value, error, 0, out);
        }
    }
  // The separators are read per value: a plan keeps up with a change of them.
  QvDocSettings changing;
  // The plan sees a change made to the settings after it was built, so the settings object has to
  // live as long as the plan does.
  const QvFormatPlan plan(changing, layouts[0]);
  const double v = -1234.5;
  uint8_t value[8];
  std::memcpy(value, &v, 8);
  plan.Into(value, false, out);
  EXPECT_EQ(out, "-1234.50");
  changing.decimalSeparator = ',';
  plan.Into(value, false, out);
  EXPECT_EQ(out, "-1234,50");

  const std::string hard(1, static_cast<char>(Collation().hardSpace));
  // The texts containing a NUL are built with an explicit length, as a plain literal would end
  // there. Formatting must stop at the NUL, so the line end and letters behind it must not appear.
  const std::string texts[] = {"",
                               "A",
                               "Name of customer 17         ",
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh",
                               "   lead",
                               "        ",
                               "line\nend  ",
                               "0123456789\n",
                               "a" + hard + "b" + hard + "  ",
                               "ABCDEFGH" + hard,
                               "ABCDEFG\n",
                               std::string("AB\0\nCD", 6),
                               std::string("ABCDEFGHIJ\0", 11) + hard + "\n",
                               "ABCDEFG                      ",
                               "ABCDEFGHIJKLMNOP\nQ",
                               "ABCDEFGHIJKLMNOPQRSTUVW" + hard + "XYZ"};
  // Varies the width and the value's capacity separately: a width of 8 cuts first in one layout, a
  // capacity of 9 in another, and one layout has no width at all.
  const QvFormatField textLayouts[] = {{FT_CHARACTER, 17, 0, 30, 0, 30},
                                       {FT_CHARACTER, 17, 0, 8, 0, 30},
                                       {FT_CHARACTER, 17, 0, 30, 0, 9},
                                       {FT_MEMO, 17, 0, 16, 0, 16},
                                       {FT_CHARACTER, 17, 0, 0, 0, 10}};
  for (const QvFormatField& f : textLayouts) {
    const QvFormatPlan textPlan(s, f);
    for (bool error : {false, true})
      for (const std::string& t : texts) {
        const auto* value = reinterpret_cast<const uint8_t*>(t.c_str());
        const std::string expected = FormatValueText(s, f, value, error).text;
        // Read only up to its end: a C string.
        textPlan.Into(value, error, out);
        ASSERT_EQ(out, expected) << '"' << t << "\" width " << f.width << " holding " << f.valueCapacity;
        // Read as the field's whole buffer, with bytes after its end that must not count.
        std::vector<uint8_t> buffer(std::max(t.size() + 1, static_cast<std::size_t>(f.valueCapacity) + 1), '\n');
        std::memcpy(buffer.data(), t.c_str(), t.size() + 1);
        if (t.size() + 2 < buffer.size()) buffer[t.size() + 1] = static_cast<uint8_t>(hard[0]);
        // Passing the buffer's size allows reading beyond the terminator, but the text must equal
        // the one read as a C string.
        textPlan.Into(buffer.data(), error, out, buffer.size());
        ASSERT_EQ(out, expected) << '"' << t << "\" in a buffer, width " << f.width << " holding " << f.valueCapacity;
        expectWritten(textPlan, value, error, 0, expected);
        expectWritten(textPlan, buffer.data(), error, buffer.size(), expected);
      }
    textPlan.Into(nullptr, false, out);
    EXPECT_EQ(out, FormatValueText(s, f, nullptr, false).text);
  }
}

TEST(FormatMask, ByType) {
  QvDocSettings s;
  QvFormatField n{FT_NUMERIC, 0x3005, 0, 5, 2, 0};
  // Width 5 with two decimals gives five digits, and the point comes on top.
  EXPECT_EQ(FormatMaskText(s, n, nullptr), "999.99");
  QvFormatField c{FT_CHARACTER, 0x30, 0, 4, 0, 4};
  // The leading mark takes one of the four places, so the mask stays as wide as the field.
  EXPECT_EQ(FormatMaskText(s, c, nullptr), ">xxx");
  QvFormatField t{FT_TIME, 0x100, 0x5, 0, 0, 0};
  EXPECT_EQ(FormatMaskText(s, t, nullptr), std::string("hh:mm:ss") + static_cast<char>(183) + "am");
  // The call also writes to the field: its width went in as 0 and comes back as the mask's length,
  // 8 + 1 + 2 = 11.
  EXPECT_EQ(t.width, 11);
}

}  // namespace
