// Number columns read from their record text: the quick conversion of the usual texts gives the
// same doubles, bit for bit, as the general conversion, and leaves every other text to it; a
// column's text ends at its first NUL on every decoding path.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/data/tables/qv_composite.h"
#include "tests/support/tempdir.h"
#include "table_writers.h"

namespace {

struct Converted {
    bool ok = false;
    double value = 0;
};

// The general conversion as it stands on its own: blanks, the check for bad texts, then the
// standard conversion of at most 30 characters without a leading '+'.
Converted General(std::string_view column) {
    std::size_t len = column.size();
    while (len > 0 && column[len - 1] == ' ') --len;
    std::string_view text = column.substr(0, len);
    if (text.empty()) return {true, qvvalues::NULL_NUMBER};
    if (qvdata::CQvComposite::IsBadNumberText(text)) return {false, 0};
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text = text.substr(i, 30);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc()) v = 0;
    return {true, v};
}

// The column converted as a table's number column reads it, from a buffer of exactly its
// width (nothing around it may be read).
Converted Column(std::string_view column) {
    qvdata::QvField f;
    f.m_chType = 'N';
    std::vector<std::uint8_t> bytes(column.begin(), column.end());
    Converted c;
    c.ok = qvdata::CQvComposite::ColumnNumber(f, bytes.data(), int(bytes.size()), c.value);
    return c;
}

void ExpectSame(std::string_view column) {
    const Converted want = General(column), got = Column(column);
    EXPECT_EQ(got.ok, want.ok) << '"' << column << '"';
    EXPECT_EQ(std::memcmp(&got.value, &want.value, sizeof(double)), 0)
        << '"' << column << "\": " << got.value << " instead of " << want.value;
}

TEST(NumberColumns, AwkwardTextsConvertAsTheGeneralConversionDoes) {
    const char* texts[] = {
        "", " ", "        ", "0", "-0", "+0", "-", "+", ".", "-.", "+.", "1.", ".5", "-.5", "+.5", "1.0", "-0.0",
        "\t7", " \t-7.5", "7\t", "1.2.3", "..", "1e5", "1E5", "12-", "--1", "+-1", "-+1", "- 1", "1 2", "1 .2",
        "1,5", "1.5x", "x", "0x10", "inf", "nan", "123456789012345", "-123456789012345", "1234567890123456",
        "12345678901234.5", "123456789012345.6", "1234567890123.45", ".123456789012345", ".1234567890123456",
        "0.000000000000001", "000000000000000001", "0000000000000000.5", "99999999999999.9", "9007199254740993",
        "12345678.12345678", "1234567812345678", "12345678", "123456789", "1234567.", "12345678.",
        "1234567890123456789012345678901234567890", "0.1", "0.3", "2.675", "1.005", "-5000.00", "4294967296.5",
        "18446744073709551616", ".0000000000000001",
    };
    // Each text alone, right-aligned in columns of several widths and followed by blanks.
    for (const char* t : texts) {
        const std::string text = t;
        ExpectSame(text);
        for (std::size_t width : {std::size_t(1), std::size_t(4), std::size_t(8), std::size_t(10), std::size_t(12),
                                  std::size_t(16), std::size_t(20), std::size_t(31), std::size_t(40)})
            if (width > text.size()) {
                ExpectSame(std::string(width - text.size(), ' ') + text);
                ExpectSame(text + std::string(width - text.size(), ' '));
            }
    }
}

TEST(NumberColumns, RandomTextsConvertAsTheGeneralConversionDoes) {
    std::mt19937_64 rng(20261217);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::string_view noise = "0123456789 .-+\tx";
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        if (pick(4) == 0) {
            // Any mix of the characters a number text is made of.
            for (int i = pick(20); i > 0; --i) text += noise[std::size_t(pick(int(noise.size())))];
        } else {
            // A well-formed number of up to 18 digits, the point anywhere or nowhere.
            if (pick(3) == 0) text += pick(2) ? '-' : '+';
            const int digits = pick(19);
            const int point = pick(3) == 0 ? -1 : pick(digits + 1);
            for (int i = 0; i < digits; ++i) {
                if (i == point) text += '.';
                text += char('0' + pick(10));
            }
            if (point == digits) text += '.';
        }
        const int before = pick(3) == 0 ? 0 : pick(14), after = pick(4) == 0 ? pick(5) : 0;
        ExpectSame(std::string(std::size_t(before), ' ') + text + std::string(std::size_t(after), ' '));
        if (HasFailure()) return;
    }
}

}  // namespace

// Some writers fill number columns with NULs for "no value", or pad them with NULs after the
// digits. The text ends at the first NUL, as it does for character and date columns: the record
// decoding, the decoding of a column list from bare record bytes (the lone master's step and the
// sort pass) and the conversion of a sort key all read the same number.
TEST(NumberColumns, TextEndsAtTheFirstNulOnEveryDecodingPath) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;  // the column, 10 bytes
        double value;
        int state;  // value state bit 0x01: not a number
    };
    const Case cases[] = {
        {std::string(10, '\0'), qvvalues::NULL_NUMBER, 0},
        {"1234\0\0\0\0\0\0"s, 1234, 0},
        {"1234.  \0\0\0"s, 1234, 0},
        {"  -12.5\0\0\0"s, -12.5, 0},
        {"\0\0\0\0\0\0  12"s, qvvalues::NULL_NUMBER, 0},
        {"   \0  12.5"s, qvvalues::NULL_NUMBER, 0},
        {"  1-2\0\0\0\0\0"s, 0, 1},
        {"     12.50"s, 12.5, 0},
        {"          "s, qvvalues::NULL_NUMBER, 0},
    };
    testsupport::TempDir dir;
    std::vector<qvtest::DbfRecord> records;
    for (const Case& c : cases) records.push_back({{c.bytes}});
    dir.write("nul.dbf", qvtest::WriteDbf(0x03, {{"AMT", 'N', 10, 2}}, records));
    qvdata::CQvComposite engine;
    int slot = -1;
    ASSERT_EQ(engine.OpenTables((dir / "nul.dbf").string(), slot, true), 0);
    ASSERT_EQ(engine.PrepareValueBuffers(), 0);
    qvdata::QvField* amt = engine.FindField(slot, "AMT");
    ASSERT_NE(amt, nullptr);
    qvdata::QvField* const columns[] = {amt};
    auto expect = [&](const Case& c, double got, int state, const char* path) {
        EXPECT_EQ(std::memcmp(&got, &c.value, sizeof got), 0) << path << ": " << got << " instead of " << c.value;
        EXPECT_EQ(state & 0x01, c.state) << path;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("record " + std::to_string(i + 1));
        ASSERT_EQ(engine.GoToRecord(slot, static_cast<std::int32_t>(i + 1)), 0);
        engine.DecodeRecord(slot);
        expect(c, qvdata::CQvComposite::NumberValue(*amt), amt->m_bValueState, "record decoding");

        std::string record = " " + c.bytes;  // the deletion flag, then the column
        ASSERT_TRUE(engine.DecodeColumnsFrom(slot, reinterpret_cast<const std::uint8_t*>(record.data()), columns));
        expect(c, qvdata::CQvComposite::NumberValue(*amt), amt->m_bValueState, "column list");

        double key = 0;
        const bool number =
            qvdata::CQvComposite::ColumnNumber(*amt, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), 10, key);
        expect(c, key, number ? 0 : 1, "sort key");
    }
}

