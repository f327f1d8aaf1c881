// The exchange file's lines, composed from records and read back: the expected lines are written
// out column by column as the file's layout gives them, not built by the code under test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "zephor/exchange/exchange_file.h"
#include "zephor/platform/runtime/dates.h"

using namespace zephor;
using namespace zephor::exchange;

namespace {

// Joins the columns as they are given: a value with a comma or quotes must come in its quoted form
// already. Empty columns still get their commas, so {"a", "", "b"} gives "a,,b".
std::string Join(const std::vector<std::string>& columns) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + columns[i];
    return line;
}

// A record of named values; every field not given is empty (blank text, 0, empty date).
struct Record {
    std::map<std::string, std::string> text;
    std::map<std::string, double> number;
    std::map<std::string, rt::Date> date;
    // The three lambdas keep a pointer to this record, so it must outlive the source. A temporary,
    // as in Event().Source(), is enough when ComposeLine is called in the same expression, since
    // it lives until that expression ends.
    FieldSource Source() const {
        FieldSource s;
        // The maps are keyed by std::string and have no lookup by string_view, so each lookup
        // makes a string of the field name first.
        s.text = [this](std::string_view f) {
            auto it = text.find(std::string(f));
            return it == text.end() ? std::string() : it->second;
        };
        s.number = [this](std::string_view f) {
            auto it = number.find(std::string(f));
            return it == number.end() ? 0.0 : it->second;
        };
        s.date = [this](std::string_view f) {
            auto it = date.find(std::string(f));
            return it == date.end() ? rt::Date{} : it->second;
        };
        return s;
    }
};

// Padded to the full stored width of a key. A text key is these 20 characters and a number of two,
// 22 in all, so the padding decides where the number stands.
const std::string kKey = "DEU/T-1             ";  // 20 characters

// Values chosen so that each kind of formatting shows: a short key to be padded, leading blanks to
// be kept, a fraction, numbers that fill their column, a negative one, and dates with an empty one
// between them.
Record Event() {
    Record e;
    e.text = {{"EV1010", "DEU/T-1"}, {"EV1011", "AB"}, {"EV1015", "DEU"}, {"EV1016", "T-1"},
              {"EV1110", "K\x94ln, Hbf \"Nord\""},  // code page 850, a comma and quotes
              {"EV1111", "DEU"}, {"EV1120", "  Paris"}, {"EV1121", "FRA"},
              {"OP_MEMO1", kKey + " 1"}, {"OP_MEMO3", kKey + " 3"}};
    e.number = {{"EV1150", 2}, {"EV1221", 1.5}, {"EV1251", 1234567}, {"EV1252", 12345}, {"EV1281", -1}};
    e.date = {{"EV1020", rt::Date::FromYmd(2026, 3, 4)}, {"EV1022", rt::Date::FromYmd(2026, 3, 5)}};
    return e;
}

// The key is padded to 20 characters, other texts end without trailing blanks, numbers are
// right-aligned to their field's width and an empty date is eight blanks. So EV1150 = 2 gives " 2"
// in column 20, and EV1221 = 1.5 gives "1.50" in column 23.
std::string ExpectedEventLine() {
    return Join({kKey, "AB", "DEU", "T-1", "20260304", "        ", "20260305",           // 1-7
                 " 0", " 0",                                                             // 8-9
                 "\"K\x94ln, Hbf \"\"Nord\"\"\"", "DEU", "", "", "  Paris", "FRA",          // 10-15
                 " 0", " 0", " 0", " 0", " 2", "   0",                                   // 16-21
                 " 0", "1.50",                                                           // 22-23
                 " 0", " 0", " 0", " 0", " 0", " 0",                                     // 24-29
                 "1234567", "12345", " 0",                                               // 30-32
                 kKey + " 1",                                                            // 33
                 "    0", "-1", "    0", " 0",                                           // 34-37
                 " 0", "   0", "   0",                                                   // 38-40
                 " 0", " 0", " 0", " 0", " 0", " 0", " 0", " 0",                         // 41-48
                 " 0", " 0", "     0", " 0",                                             // 49-52
                 " 0", " 0", "  0", " 0", "  0", " 0",                                   // 53-58
                 " 0", " 0", " 0", " 0",                                                 // 59-62
                 "", "", "  0", " 0", kKey + " 3"});                                     // 63-67
}

// EV1811 and EV1812 are neighbours in the line and get different values, 3 and 4, so that an
// exchange of the two columns would show.
Record Package() {
    Record p;
    p.text = {{"EV1010", kKey}, {"EV1016", "T-1"}, {"EV1712", "A"}, {"EV1830", "Cs-137"}, {"OP_MEMO", kKey + " 4"}};
    p.number = {{"EV1710", 10}, {"EV1811", 3}, {"EV1812", 4}, {"EV1835", 12345}, {"EV1740", 7}};
    return p;
}

std::string ExpectedPackageLine() {
    return Join({kKey, "T-1", "10", "   0", "A", " 0", "      0", " 0", " 0", " 0",   // 1-10
                 "   0", " 0", " 0", " 0", " 0", " 3", " 4", " 0", " 0", " 0",         // 11-20: 1811 then 1812
                 " 0", "Cs-137", " 0", "  0", " 0", " 0", "12345", "", " 0", "  0",   // 21-30
                 " 0", " 0", "    0", " 0", " 0", "  0", " 0", " 0", "     0", " 0",  // 31-40
                 "   0", " 0", " 0", "   0", " 0", "   0", " 0", " 0", " 0", " 0",     // 41-50
                 kKey + " 4", "", "   7", " 0"});                                       // 51-54
}

// Fills MEMO1 onwards from the lines given. A memo line has the key and seven texts, so more than
// seven lines would have no column to go to; fewer leave the rest empty.
Record Memo(int n, std::vector<std::string> lines) {
    Record m;
    m.text["OP_MEMO"] = MemoKey(kKey, n);
    for (std::size_t i = 0; i < lines.size(); ++i) m.text["MEMO" + std::to_string(i + 1)] = lines[i];
    return m;
}

// Ends each line with CR LF, the last one too. Line numbers in the refusal tests count these
// entries from 1.
std::string File(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    return bytes;
}

}  // namespace

TEST(ExchangeFile, ColumnsFollowTheTables) {
    // The counts are asserted first because the checks below index into the lists and would read
    // past the end of a shorter one.
    ASSERT_EQ(EventColumns().size(), 67u);
    ASSERT_EQ(PackageColumns().size(), 54u);
    ASSERT_EQ(MemoColumns().size(), 8u);
    // Indexes count from 0, the columns of the layout from 1: index 63 is column 64, the one the
    // malformed "logical column" case replaces.
    EXPECT_EQ(EventColumns()[63].field, "COMPLETE");
    EXPECT_EQ(EventColumns()[66].field, "OP_MEMO3");
    EXPECT_EQ(PackageColumns()[15].field, "EV1811");
    EXPECT_EQ(PackageColumns()[16].field, "EV1812");
    EXPECT_EQ(PackageColumns()[51].field, "COMPLETE");
    EXPECT_EQ(PackageColumns()[53].field, "EV1741");
}

TEST(ExchangeFile, LinesAreComposedAsTheLayoutGivesThem) {
    EXPECT_EQ(ComposeLine(EventColumns(), Event().Source()), ExpectedEventLine());
    EXPECT_EQ(ComposeLine(PackageColumns(), Package().Source()), ExpectedPackageLine());
    // Texts with commas and quotes are quoted; the others, and empty lines, bare.
    EXPECT_EQ(ComposeLine(MemoColumns(), Memo(1, {"SAMPLE, with a comma", "He said \"stop\"", "plain"}).Source()),
              kKey + " 1,\"SAMPLE, with a comma\",\"He said \"\"stop\"\"\",plain,,,,");
    // A two-digit number takes both places after the key, so there is no blank between them as
    // there is with " 1".
    EXPECT_EQ(ComposeLine(MemoColumns(), Memo(45, {"x"}).Source()), kKey + "45,x,,,,,,");
    // A record of nothing but empty values.
    const std::string blank = ComposeLine(EventColumns(), Record{}.Source());
    // The key is padded even when it is empty, while the three texts after it are bare. Then come
    // three empty dates, two numbers and an empty text. Only this beginning is compared.
    const std::string start = std::string(20, ' ') + ",,,,        ,        ,        , 0, 0,,";
    EXPECT_EQ(blank.substr(0, start.size()), start);
}

TEST(ExchangeFile, LongLinesAreWrittenAndReadWhole) {
    Record e = Event();
    // It fills its field exactly, so the stored form read back below has no padding and can be
    // compared with the text itself.
    const std::string place30 = "Station Hannover Sued, Gleis 1";  // 30 characters with a comma
    e.text["EV1110"] = e.text["EV1115"] = e.text["EV1120"] = place30;
    e.text["EV1016"] = "ABCDEFGHIJKLMNO";
    const std::string line = ComposeLine(EventColumns(), e.Source());
    EXPECT_GT(line.size(), 310u);
    // Each text is 69 letters and a comma, 70 characters and 72 once quoted. Seven of them with
    // seven commas and the key of 22 make 533 characters, well over the 500 checked below.
    Record m = Memo(2, std::vector<std::string>(7, std::string(69, 'x') + ","));
    const std::string memo = ComposeLine(MemoColumns(), m.Source());
    EXPECT_GT(memo.size(), 500u);

    auto read = ReadExchangeFile(File({"EVENT", line, "PACKAGE", "MEMO", memo}));
    // The message is only evaluated when the assertion fails. On success the variant holds no
    // ReadError, and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<ExchangeContent>(read)) << std::get<ReadError>(read).Text();
    const auto& c = std::get<ExchangeContent>(read);
    EXPECT_EQ(*c.event.find("EV1115"), place30);
    EXPECT_EQ(*c.event.find("EV1016"), "ABCDEFGHIJKLMNO");
    ASSERT_EQ(c.memos.size(), 1u);
    EXPECT_EQ(*c.memos[0].find("MEMO7"), std::string(69, 'x') + ",");
}

// What was composed reads back as the stored form of every field.
TEST(ExchangeFile, ReadsBackWhatWasComposed) {
    const std::string bytes = File({"EVENT", ExpectedEventLine(), "PACKAGE", ExpectedPackageLine(), ExpectedPackageLine(), "MEMO",
                                    ComposeLine(MemoColumns(), Memo(1, {"a, \"b\"", "", "c"}).Source()),
                                    ComposeLine(MemoColumns(), Memo(45, {"d"}).Source())});
    auto read = ReadExchangeFile(bytes);
    ASSERT_TRUE(std::holds_alternative<ExchangeContent>(read)) << std::get<ReadError>(read).Text();
    // Refers into the variant, which must stay alive as long as the content is used.
    const auto& c = std::get<ExchangeContent>(read);
    EXPECT_EQ(c.eventKey, kKey);
    // The quoting is undone and the text padded to its stored width: 16 characters and 14 blanks
    // make 30.
    EXPECT_EQ(*c.event.find("EV1110"), std::string("K\x94ln, Hbf \"Nord\"") + std::string(14, ' '));
    EXPECT_EQ(*c.event.find("EV1120"), "  Paris" + std::string(23, ' '));  // leading blanks stay
    EXPECT_EQ(*c.event.find("EV1020"), "20260304");
    EXPECT_EQ(*c.event.find("EV1021"), "        ");
    EXPECT_EQ(*c.event.find("EV1221"), "1.50");
    EXPECT_EQ(*c.event.find("EV1252"), "12345");
    EXPECT_EQ(*c.event.find("EV1281"), "-1");
    // The column was written empty, and an empty logical reads as false.
    EXPECT_EQ(*c.event.find("COMPLETE"), "F");
    EXPECT_EQ(*c.event.find("OP_MEMO2"), std::string(22, ' '));
    // The two package lines are identical and both are kept. Only detail texts are refused when
    // their key comes twice.
    ASSERT_EQ(c.packages.size(), 2u);
    EXPECT_EQ(*c.packages[0].find("EV1811"), " 3");
    EXPECT_EQ(*c.packages[0].find("EV1812"), " 4");
    EXPECT_EQ(*c.packages[0].find("EV1740"), "   7");
    // A field that has no column in the file is not in the record, and find gives a null pointer
    // for it. The other checks dereference the result and so rely on the field being there.
    EXPECT_EQ(c.packages[0].find("FILENO"), nullptr);
    ASSERT_EQ(c.memos.size(), 2u);
    EXPECT_EQ(*c.memos[0].find("MEMO1"), "a, \"b\"" + std::string(64, ' '));
    EXPECT_EQ(*c.memos[1].find("OP_MEMO"), kKey + "45");
}

// Files in the plain form of other writers: LF line ends, numbers without their blanks,
// padded markers, text before the first marker, an end-of-file mark.
TEST(ExchangeFile, ReadsThePlainFormsOfOtherWriters) {
    // All 67 columns must be there even when empty. Indexes 0, 4 and 19 are columns 1, 5 and 20:
    // the key, EV1020 and EV1150.
    std::vector<std::string> event(67);
    event[0] = "DEU/T-1";
    event[4] = "20260304";
    event[19] = "2";
    const std::string bytes = "Sent by the collecting organisation\n  EVENT  \n" + Join(event) + "\nPACKAGE\nMEMO\n\x1A";
    auto read = ReadExchangeFile(bytes);
    ASSERT_TRUE(std::holds_alternative<ExchangeContent>(read)) << std::get<ReadError>(read).Text();
    const auto& c = std::get<ExchangeContent>(read);
    EXPECT_EQ(c.eventKey, kKey);
    // Values are brought to their stored width whatever form they came in: "2" becomes " 2", and
    // an empty number becomes " 0".
    EXPECT_EQ(*c.event.find("EV1150"), " 2");
    EXPECT_EQ(*c.event.find("EV1030"), " 0");
    EXPECT_TRUE(c.packages.empty());
    EXPECT_TRUE(c.memos.empty());
}

TEST(ExchangeFile, DefaultFileNameHoldsNoSeparatorOrBlank) {
    // The name starts with the first four characters of the key, with "_" for the separator and
    // for places a short key leaves empty, and ends with the date: "DEU/" gives "DEU_", "SE/1"
    // gives "SE_1" and "AB" gives "AB__". An empty date gives eight zeros.
    EXPECT_EQ(DefaultFileName("DEU/T-1", rt::Date::FromYmd(2026, 3, 4)), "DEU_20260304.TXT");
    EXPECT_EQ(DefaultFileName("SE/1", rt::Date::FromYmd(2025, 12, 1)), "SE_120251201.TXT");
    EXPECT_EQ(DefaultFileName("AB", rt::Date{}), "AB__00000000.TXT");
}

TEST(ExchangeFile, MalformedFilesAreRefusedWithTheLine) {
    // Valid lines to start from. Most cases spoil a single thing in them, so that the refusal can
    // be traced to it.
    const std::string ev = ExpectedEventLine(), pk = ExpectedPackageLine();
    const std::string memo = ComposeLine(MemoColumns(), Memo(1, {"a"}).Source());
    // Sets one column, counted from 1, and builds the line again. The result of SplitColumns is
    // used untested, so the line must be one that splits.
    auto replace = [](std::string line, int column, const std::string& value) {
        auto cols = *SplitColumns(line);
        cols[column - 1] = value;
        // Splitting took the quotes off, so they must be put back. Without them the comma in
        // EV1110 would make a 68th column, and the file would be refused for its count instead of
        // the fault under test.
        for (std::string& c : cols)
            if (c.find_first_of(",\"") != std::string::npos) {
                std::string q = "\"";
                for (char ch : c) q += ch == '"' ? std::string(2, '"') : std::string(1, ch);
                c = q + "\"";
            }
        return Join(cols);
    };
    // Also 20 characters wide, so that with " 1" it is a well-formed text key whose only fault is
    // the event it names.
    const std::string foreignKey = "FRA/X-9             ";
    struct Case {
        const char* what;
        std::string bytes;
        // The line the reader must name, counted from 1, or 0 when the fault belongs to the file
        // as a whole.
        int line;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file", "", 0, "empty"},
        {"only line breaks", "\r\n\r\n", 0, "empty"},
        {"binary", std::string("EVENT\r\n\x01\x02\x00\x7f", 9), 2, "not text"},
        {"no markers", File({ev, pk}), 0, "no \"EVENT\""},
        {"no package marker", File({"EVENT", ev, "MEMO"}), 3, "must follow the \"PACKAGE\""},
        {"no memo marker", File({"EVENT", ev, "PACKAGE", pk}), 0, "no \"MEMO\""},
        {"markers out of order", File({"PACKAGE", "EVENT", ev, "MEMO"}), 1, "must follow the \"EVENT\""},
        {"marker doubled", File({"EVENT", ev, "PACKAGE", "PACKAGE", "MEMO"}), 4, "second \"PACKAGE\""},
        {"lower-case marker is data", File({"EVENT", ev, "PACKAGE", "MEMO", "memo"}), 5, "1 columns"},
        {"no event line", File({"EVENT", "PACKAGE", "MEMO"}), 2, "no event line"},
        {"second event", File({"EVENT", ev, ev, "PACKAGE", "MEMO"}), 3, "second event line"},
        {"event columns short", File({"EVENT", ev.substr(0, ev.rfind(',')), "PACKAGE", "MEMO"}), 2, "66 columns; it must have 67"},
        {"package columns long", File({"EVENT", ev, "PACKAGE", pk + ",x", "MEMO"}), 4, "55 columns; it must have 54"},
        {"memo columns short", File({"EVENT", ev, "PACKAGE", "MEMO", kKey + " 1,a"}), 5, "2 columns"},
        {"letters in a number", File({"EVENT", replace(ev, 20, " x"), "PACKAGE", "MEMO"}), 2, "EV1150): \" x\" is not a number"},
        {"two signs", File({"EVENT", replace(ev, 20, "--1"), "PACKAGE", "MEMO"}), 2, "not a number"},
        {"number too wide", File({"EVENT", ev, "PACKAGE", replace(pk, 3, "123"), "MEMO"}), 4, "EV1710): 123 does not fit"},
        {"impossible date", File({"EVENT", replace(ev, 5, "20260230"), "PACKAGE", "MEMO"}), 2, "EV1020): \"20260230\" is not a date"},
        {"short date", File({"EVENT", replace(ev, 6, "2026030"), "PACKAGE", "MEMO"}), 2, "not a date"},
        {"text too long", File({"EVENT", replace(ev, 11, "DEUTS"), "PACKAGE", "MEMO"}), 2, "EV1111) is longer than its 4"},
        {"no event key", File({"EVENT", replace(ev, 1, ""), "PACKAGE", "MEMO"}), 2, "no key"},
        {"foreign package", File({"EVENT", ev, "PACKAGE", replace(pk, 1, foreignKey), "MEMO"}), 4, "belongs to the event \"FRA/X-9\""},
        {"foreign text", File({"EVENT", ev, "PACKAGE", "MEMO", replace(memo, 1, foreignKey + " 1")}), 5, "not a text key"},
        {"text number 0", File({"EVENT", ev, "PACKAGE", "MEMO", replace(memo, 1, kKey + " 0")}), 5, "not a text key"},
        {"foreign text key in the event", File({"EVENT", replace(ev, 33, foreignKey + " 1"), "PACKAGE", "MEMO"}), 2, "OP_MEMO1"},
        {"foreign text key in a package", File({"EVENT", ev, "PACKAGE", replace(pk, 51, foreignKey + " 4"), "MEMO"}), 4, "OP_MEMO"},
        {"second text of a key", File({"EVENT", ev, "PACKAGE", "MEMO", memo, memo}), 6, "second detail text"},
        {"open quote", File({"EVENT", ev, "PACKAGE", "MEMO", kKey + " 1,\"a,,,,,,"}), 5, "quote"},
        {"logical column", File({"EVENT", replace(ev, 64, "maybe"), "PACKAGE", "MEMO"}), 2, "not a logical"},
        {"too large", std::string(kLargestFile + 1, 'x'), 0, "larger than any exchange file"},
    };
    for (const Case& c : cases) {
        auto read = ReadExchangeFile(c.bytes);
        // Stops at the first file that is accepted by mistake, because the std::get below would
        // throw. A wrong line or reason only counts as a failure, and the remaining cases still
        // run.
        ASSERT_TRUE(std::holds_alternative<ReadError>(read)) << c.what;
        const ReadError& e = std::get<ReadError>(read);
        EXPECT_EQ(e.line, c.line) << c.what << ": " << e.Text();
        // Looks for a part of the reason only, so the wording around it may change without
        // breaking the case.
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << c.what << ": " << e.Text();
    }
}
