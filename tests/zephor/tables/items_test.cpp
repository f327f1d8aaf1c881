// Event and memo keys, and the value rules of the items.
#include <gtest/gtest.h>

#include <set>

#include "zephor/tables/items.h"

namespace zt = zephor::tables;

// The widest parts, 4 + 1 + 15 characters, fill the key exactly, so this case gets no padding.
TEST(Keys, EventKeyJoinsTrimmedPartsAndFillsTwentyCharacters) {
    EXPECT_EQ(zt::EventKey("ABCD", "123456789012345"), "ABCD/123456789012345");
    // The blanks after "DE" go before the slash is added; "DE/123" is 6 characters, so 14 blanks
    // bring it to 20.
    EXPECT_EQ(zt::EventKey("DE  ", "123"), "DE/123" + std::string(14, ' '));
    // Only trailing blanks go; leading blanks of the file number stay inside the key.
    EXPECT_EQ(zt::EventKey("DE", "  12  "), "DE/  12" + std::string(13, ' '));
    EXPECT_EQ(zt::EventKey("DE", "12").size(), 20u);
}

// The number is right-aligned in two places, so 1 becomes " 1" and the key is 22 characters long.
// Numbers outside 1 to 99 give an empty string, which differs from the 22 blanks of NoMemoKey.
TEST(Keys, MemoKeyIsTheEventKeyAndATwoCharacterNumber) {
    const std::string key = zt::EventKey("DE", "123");
    EXPECT_EQ(zt::MemoKey(key, 1), "DE/123" + std::string(14, ' ') + " 1");
    EXPECT_EQ(zt::MemoKey(key, 3), "DE/123" + std::string(14, ' ') + " 3");
    EXPECT_EQ(zt::MemoKey(key, 12), "DE/123" + std::string(14, ' ') + "12");
    EXPECT_EQ(zt::MemoKey("DE/123", 4), "DE/123" + std::string(14, ' ') + " 4");  // padded when short
    EXPECT_EQ(zt::MemoKey("ABCD/123456789012345", 2), "ABCD/123456789012345 2");
    EXPECT_EQ(zt::MemoKey(key, 99).size(), 22u);
    EXPECT_EQ(zt::MemoKey(key, 0), "");
    EXPECT_EQ(zt::MemoKey(key, 100), "");
    EXPECT_EQ(zt::NoMemoKey(), std::string(22, ' '));
}

TEST(Keys, PackageMemosTakeTheLowestFreeNumberFromFour) {
    const std::string key = zt::EventKey("DE", "1");
    std::set<std::string> used = {zt::MemoKey(key, 1), zt::MemoKey(key, 3), zt::MemoKey(key, 4), zt::MemoKey(key, 6)};
    // Captures the set by reference, so the numbers inserted further down count as taken in the
    // later calls.
    auto taken = [&](const std::string& k) { return used.count(k) > 0; };
    EXPECT_EQ(zt::FirstFreePackageMemoNumber(key, taken), 5);  // 3 is the event's own memo
    // With 5 gone too, 4 to 6 are all taken and the search moves on to 7.
    used.insert(zt::MemoKey(key, 5));
    EXPECT_EQ(zt::FirstFreePackageMemoNumber(key, taken), 7);
    // Numbers already in the set are inserted again without effect. With 4 to 99 full the result
    // is 0, a number MemoKey turns into an empty key.
    for (int n = 4; n <= 99; ++n) used.insert(zt::MemoKey(key, n));
    EXPECT_EQ(zt::FirstFreePackageMemoNumber(key, taken), 0);
}

TEST(Items, ValueRulesNameTheirCodeTables) {
    const auto& ev = *zt::findTable("EVENTS");
    EXPECT_EQ(ev.field("EV1130")->codeTable, "CARRIAGE");
    EXPECT_EQ(ev.field("EV1441")->codeTable, "EVCAUSE2");
    EXPECT_EQ(ev.field("EV1015")->kind, zt::ValueKind::StateCode);
    EXPECT_EQ(ev.field("EV1221")->partner, "EV1222");
    const auto& pk = *zt::findTable("PACKAGE");
    EXPECT_EQ(pk.field("EV1810")->codeTable, "MATERIAL");
    EXPECT_EQ(pk.field("EV1853")->codeTable, "NAUNK");
    EXPECT_EQ(pk.field("EV1851")->partner, "EV1852");
    // Each field of kind Code in these two tables must name a table that findTable knows; the
    // field's name is printed on failure.
    for (const auto* t : {&ev, &pk}) {
        for (const auto& f : t->fields) {
            if (f.kind == zt::ValueKind::Code) {
                EXPECT_NE(zt::findTable(f.codeTable), nullptr) << f.name;
            }
        }
    }
}
