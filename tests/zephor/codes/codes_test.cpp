// Codes to texts through the code tables, the state code table and the nuclide list.
#include <gtest/gtest.h>

#include "fixture.h"
#include "zephor/codes/codes.h"

namespace zc = zephor::codes;
using codestest::writeTable;
using V = zephor::rt::Value;

TEST(CodeFormat, TwoCharactersRightAligned) {
    EXPECT_EQ(zc::FormatCode(5), " 5");
    EXPECT_EQ(zc::FormatCode(12), "12");
    EXPECT_EQ(zc::FormatCode(90), "90");
    EXPECT_EQ(zc::FormatCode(0), " 0");
    EXPECT_EQ(zc::FormatCode(-1), "-1");
    // Three digits do not fit in two characters, so stars take their place and not a cut number
    // that would pass for another code.
    EXPECT_EQ(zc::FormatCode(100), "**");
    EXPECT_EQ(zc::CodeNumber(" 5"), 5);
    // Reading is more lenient than looking up: "05" reads as 5, but a lookup of 5 searches for "
    // 5" and passes over such a row.
    EXPECT_EQ(zc::CodeNumber("05"), 5);
    EXPECT_EQ(zc::CodeNumber("90"), 90);
    EXPECT_EQ(zc::TextFieldOf("MATERIAL"), "ASTRING");
    EXPECT_EQ(zc::TextFieldOf("isotope"), "LIST");
    EXPECT_EQ(zc::TextFieldOf("NAUNK"), "TSTRING");
    // Adding or removing a code table class means changing this number.
    EXPECT_EQ(zc::CodeTableClasses().size(), 27u);
}

class CodeTables : public codestest::SearchPathTest {};

TEST_F(CodeTables, LookupTakesTheFirstExactRowInRecordOrder) {
    writeTable(dir_.path(), "CARRIAGE",
               {{V("05"), V("Zero five")},
                {V("5 "), V("Five blank")},
                {V("*12"), V("Deleted")},
                {V("10"), V("  Commercial  ")},
                {V("10"), V("Second ten")},
                {V("90"), V("Ninety")}});
    zc::CodeLookup lk("CARRIAGE");
    ASSERT_TRUE(lk.IsOpen());
    EXPECT_FALSE(lk.Text(5));   // "05" and "5 " are not " 5"
    EXPECT_EQ(lk.Text(10), "  Commercial");  // trailing blanks go, leading ones stay
    EXPECT_EQ(lk.Text(90), "Ninety");  // a second scan on the same instance starts again
    EXPECT_FALSE(lk.Text(12));  // deleted rows are hidden
    EXPECT_FALSE(lk.Text(0));
    EXPECT_FALSE(lk.Text(-1));

    // The list keeps what the lookup passes over: of six rows just the deleted one is missing. Odd
    // spellings and the second ten stay, so index 2 is the first ten and index 4 is ninety.
    const auto rows = zc::ListRows("CARRIAGE");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].value, "05");
    EXPECT_EQ(rows[0].code, 5);
    EXPECT_EQ(rows[2].text, "  Commercial");
    EXPECT_EQ(rows[4].code, 90);
}

TEST_F(CodeTables, EmptyOrMissingTables) {
    writeTable(dir_.path(), "NAUNK", {});
    // Starts with a value that neither call should leave behind, so Ok below must have been set by
    // ListRows. An empty table is Ok with no rows; a missing one is NoTable.
    zc::CodeStatus st = zc::CodeStatus::NotFound;
    EXPECT_TRUE(zc::ListRows("NAUNK", &st).empty());
    EXPECT_EQ(st, zc::CodeStatus::Ok);
    EXPECT_FALSE(zc::CodeText("NAUNK", 97));
    EXPECT_TRUE(zc::ListRows("PHASE", &st).empty());
    EXPECT_EQ(st, zc::CodeStatus::NoTable);
    EXPECT_FALSE(zc::CodeText("PHASE", 15));
    // A class name that does not exist gives no text, just like a missing table.
    EXPECT_FALSE(zc::CodeText("NOSUCHTABLE", 15));
}

TEST_F(CodeTables, MaterialTextsAndNuclideNames) {
    writeTable(dir_.path(), "MATERIAL", {{V("10"), V("Radiopharmaceuticals")}});
    // Here the name comes first and the number second, the reverse of the code tables.
    writeTable(dir_.path(), "ISOTOPE", {{V("Co-60"), V(10)}, {V("Th(nat)"), V(20)}});
    EXPECT_EQ(zc::CodeText("MATERIAL", 10), "Radiopharmaceuticals");
    EXPECT_EQ(zc::ListNuclides(), (std::vector<std::string>{"Co-60", "Th(nat)"}));
}

class StateTable : public codestest::SearchPathTest {
protected:
    // The rows are written in the order Sweden, Germany, Austria, which is neither name nor code
    // order. Sorted results therefore cannot come from reading the records as they lie.
    void write(bool nameIndex, bool codeIndex) {
        writeTable(dir_.path(), "ICAOCODE",
                   {{V("SWE"), V("Sweden")}, {V("DE"), V("Germany")}, {V("AUT"), V("Austria")}});
        zephor::table::DbServer s((dir_ / "ICAOCODE.DBF").string(), false);
        if (nameIndex) {
            ASSERT_TRUE(s.CreateIndex((dir_ / "ICAOCODE.NTX").string(), "State"));
        }
        if (codeIndex) {
            ASSERT_TRUE(s.CreateIndex((dir_ / "ICAOCOD2.ntx").string(), "ICAOCode"));
        }
    }
};

TEST_F(StateTable, NamesByCodeWithAnyIndexesPresent) {
    for (auto [nameIx, codeIx] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false},
                                  std::pair{false, false}}) {
        SCOPED_TRACE(std::to_string(nameIx) + std::to_string(codeIx));
        // Index files of the round before would otherwise remain: the second round makes
        // ICAOCOD2.ntx, and the third is meant to run without it.
        std::filesystem::remove(dir_ / "ICAOCODE.NTX");
        std::filesystem::remove(dir_ / "ICAOCOD2.ntx");
        write(nameIx, codeIx);
        EXPECT_EQ(zc::StateName("SWE "), "Sweden");
        EXPECT_EQ(zc::StateName("DE"), "Germany");  // compared as four characters
        // Padded to four characters, "D" is not "DE  ", so the start of a code does not match. A
        // blank code finds nothing either.
        EXPECT_FALSE(zc::StateName("D"));
        EXPECT_FALSE(zc::StateName("    "));
        EXPECT_FALSE(zc::StateName("XYZ"));
        const auto states = zc::ListStates();
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[0].name, "Austria");
        // The list gives the code with its padding, four characters wide.
        EXPECT_EQ(states[1].code, "DE  ");
        EXPECT_EQ(states[2].name, "Sweden");
    }
}
