// The filter expressions of the event lists: SIGNCHAR, the expression the filter window builds,
// and its evaluation over the event table.
#include "shell_fixture.h"
#include "zephor/shell/filter_expr.h"
#include "zephor/shell/filter_window.h"

using namespace zephor::shell;
using namespace shelltest;

namespace {

// Blanks around the text are dropped. Without an asterisk the field is compared with the text;
// with one, as many characters as stand before the last asterisk are compared. A*T*x thus compares
// three, and the first asterisk is an ordinary character. A lone asterisk leaves an empty text.
TEST(SignChar, Forms) {
    EXPECT_EQ(SIGNCHAR("EV1015", "  DE "), "EV1015='DE'");
    EXPECT_EQ(SIGNCHAR("EV1015", "*"), "EV1015=''");
    EXPECT_EQ(SIGNCHAR("EV1015", "D*"), "substr(EV1015,1,1)='D'");
    EXPECT_EQ(SIGNCHAR("EV1111", "A*T*x"), "substr(EV1111,1,3)='A*T'") << "up to the last asterisk";
}

TEST(FilterExpression, SlotsInOrderJoinedByAnd) {
    // A slot with a bare field name gets its comparison from the value; the date slots already
    // bring theirs.
    const std::array<std::string, 6> fields{"EV1015", "dtoc(EV1020)>=", "dtoc(EV1020)<=", "EV1111", "EV1420", "EV1440"};
    using V = rt::Value;
    // An empty text or date leaves its slot out, together with its .and.
    const V none(""), noDate{rt::Date{}};
    // The dates in the expected texts depend on both settings.
    rt::SetDateCountry(2);
    rt::SetEpoch(1990);
    struct Case {
        std::array<V, 6> values;
        const char* expected;
    };
    // A number gets an equals sign unless a comparison sign is its very first character: >=3
    // stands as typed, while a blank before >5 leads to =>5.
    const Case cases[] = {
        {{none, noDate, noDate, none, none, none}, ""},
        {{none, V(rt::Date::FromYmd(1999, 1, 1)), noDate, none, none, none}, "dtoc(EV1020)>='99.01.01'"},
        {{V("DE  "), noDate, noDate, none, V(" 5"), none}, "EV1015='DE' .and. EV1420=5"},
        {{V("*"), noDate, noDate, V("A*"), none, V(">=3")}, "EV1015='' .and. substr(EV1111,1,1)='A' .and. EV1440>=3"},
        {{none, noDate, noDate, none, V(" >5"), none}, "EV1420=>5"},
    };
    for (const Case& c : cases) EXPECT_EQ(buildFilterExpression(fields, c.values), c.expected);
}

class FilterOnTable : public ShellFixture {};

TEST_F(FilterOnTable, ExpressionsSelectTheRecordsTheyName) {
    zt::DataServer events("EVENTS");
    // Compiles the expression and walks the table in key order, testing each record itself instead
    // of setting the filter on the table.
    const auto keys = [&](const char* expr) {
        std::string why;
        auto f = compileFilter(expr, events, &why);
        EXPECT_TRUE(f) << expr << ": " << why;
        std::vector<std::string> out;
        for (events.GoTop(); !events.Eof(); events.Skip(1))
            if (f(events)) out.push_back(events.GetString("EV1010").substr(0, 5));
        return out;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(keys(""), (L{"AT/1 ", "AT/10", "DE/3 ", "FR/2 "}));
    EXPECT_EQ(keys("EV1015='AT'"), (L{"AT/1 ", "AT/10"}));
    // Comparison stops at the end of the right-hand text, so an empty one matches every record.
    EXPECT_EQ(keys("EV1015=''"), (L{"AT/1 ", "AT/10", "DE/3 ", "FR/2 "}));
    // Four characters cannot tell AT/1 from AT/10.
    EXPECT_EQ(keys("substr(EV1010,1,4)='AT/1'"), (L{"AT/1 ", "AT/10"}));
    // Dates on either side of 2000 compare as dates, not as two-digit texts.
    EXPECT_EQ(keys("dtoc(EV1020)>='99.01.01'"), (L{"AT/1 ", "AT/10", "DE/3 "}));
    EXPECT_EQ(keys("dtoc(EV1020)>='99.01.01' .and. dtoc(EV1020)<='02.12.31'"), (L{"AT/1 ", "DE/3 "}));
    EXPECT_EQ(keys("EV1150>=1 .AND. EV1015='AT'"), (L{"AT/1 ", "AT/10"}));
    EXPECT_EQ(keys("EV1150=2"), (L{"AT/1 "}));

    // A refused expression must give an empty filter and also a reason, which is what a user would
    // be shown.
    for (const char* bad : {"EV1420=abc", "NOFIELD='x'", "dtoc(EV1020)>='xx.yy.zz'", "EV1015 .or. EV1016", "EV1150='x'"}) {
        std::string why;
        EXPECT_FALSE(compileFilter(bad, events, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
