// The text forms of the shipped rows, and the shipped rows themselves.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/setup/embedded.h"
#include "tools/setup/text_data.h"
#include "zephor/codes/codes.h"

namespace zs = zephor::setup;

TEST(TextData, RowFilesAndTheirErrors) {
    zs::RowFile f;
    std::string err;
    // The closing bar gives the last row three values under two column names. Comment and blank
    // lines count in the line number: head 2, blank 3, 10|Ten 4, and so the bad row is 5. The CRLF
    // ends before it are accepted.
    ASSERT_TRUE(zs::ParseRowFile("# c\r\nVALUE|TSTRING\r\n\r\n10|Ten\n 5|Five|\n", f, err) == false);
    EXPECT_NE(err.find("line 5"), std::string::npos) << err;
    // One bar with nothing after it is a valid empty value, and the blank before the 5 has to
    // survive because codes are right-aligned.
    ASSERT_TRUE(zs::ParseRowFile("# c\nVALUE|TSTRING\n10|Ten\n 5|\n", f, err)) << err;
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(f.rows[1].values[0], " 5");
    EXPECT_EQ(f.rows[1].values[1], "");
    EXPECT_EQ(f.rows[1].line, 4);
    // A file needs a line of column names even if it has no rows.
    EXPECT_FALSE(zs::ParseRowFile("# only a comment\n", f, err));
}

TEST(TextData, BlockFilesAndTheirErrors) {
    std::vector<zs::Block> b;
    std::string err;
    // A line is split at its first equals sign, so A=x=y gives the value x=y. A block may be
    // empty.
    ASSERT_TRUE(zs::ParseBlockFile("[1]\nA=x=y\nB=\n# c\n[2]\n", b, err)) << err;
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].values[0].second, "x=y");
    EXPECT_EQ(b[0].values[1].second, "");
    EXPECT_TRUE(b[1].values.empty());
    EXPECT_FALSE(zs::ParseBlockFile("A=1\n", b, err));
    EXPECT_FALSE(zs::ParseBlockFile("[1\n", b, err));
    EXPECT_FALSE(zs::ParseBlockFile("[1]\nnovalue\n", b, err));
    EXPECT_NE(err.find("line 2"), std::string::npos);
}

namespace {

// Codes are compared as numbers, so " 5" and "05" would count as a repeat. The checks are
// non-fatal because googletest's fatal ones need a function returning void; a missing text
// therefore gives an empty map.
std::map<int, std::string> codesOf(const std::string& cls) {
    zs::RowFile f;
    std::string err;
    const auto text = zs::EmbeddedText("codes/" + cls + ".txt");
    EXPECT_TRUE(text) << cls;
    if (!text) return {};
    EXPECT_TRUE(zs::ParseRowFile(*text, f, err)) << cls << ": " << err;
    std::map<int, std::string> out;
    for (const auto& r : f.rows) {
        const int code = zephor::codes::CodeNumber(r.values[0]);
        EXPECT_TRUE(out.emplace(code, r.values[1]).second) << cls << " repeats code " << code;
    }
    return out;
}

}  // namespace

// The program acts on these codes whatever their texts say; every installation must have them.
TEST(ShippedRows, CodesTheProgramReliesOnArePresent) {
    const std::map<std::string, std::vector<int>> relied = {
        {"CARRIAGE", {10, 11, 98, 99}}, {"YESNO", {90, 91, 98}},         {"YESNONA", {90, 91, 97}},
        {"YESNOUN", {90, 91, 98}},      {"YESNONAU", {90, 91, 97, 98}}, {"NAUNK", {97, 98}},
        {"PHASE", {15, 16}},            {"FISSILE", {10, 91, 99}},
    };
    for (const auto& [cls, codes] : relied) {
        const auto rows = codesOf(cls);
        for (int c : codes) EXPECT_TRUE(rows.count(c)) << cls << " lacks " << c;
    }
    // Calling codesOf for each class also checks that its file parses and repeats no code.
    for (const auto& cls : zephor::codes::CodeTableClasses()) {
        if (cls != "ISOTOPE") {
            EXPECT_FALSE(codesOf(cls).empty()) << cls;
        }
    }
}

// Item 1441 is chosen from the secondary causes but printed with the primary causes' text.
TEST(ShippedRows, SecondaryCausesPrintAsThePrimaryCauseOfTheSameCode) {
    const auto primary = codesOf("EVCAUSE");
    for (const auto& [code, text] : codesOf("EVCAUSE2")) {
        // The check runs one way: EVCAUSE may have codes that EVCAUSE2 lacks. It is fatal because
        // at() would throw on a missing code.
        ASSERT_TRUE(primary.count(code)) << code;
        EXPECT_EQ(primary.at(code), text) << code;
    }
}
