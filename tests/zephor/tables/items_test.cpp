// Event and memo keys and the rules by which readers decide whether an item carries a value.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "zephor/tables/items.h"

namespace zt = zephor::tables;

TEST(Keys, EventKeyJoinsTrimmedPartsAndFillsTwentyCharacters) {
    EXPECT_EQ(zt::EventKey("ABCD", "123456789012345"), "ABCD/123456789012345");
    EXPECT_EQ(zt::EventKey("DE  ", "123"), "DE/123" + std::string(14, ' '));
    // Only trailing blanks go; leading blanks of the file number stay inside the key.
    EXPECT_EQ(zt::EventKey("DE", "  12  "), "DE/  12" + std::string(13, ' '));
    EXPECT_EQ(zt::EventKey("DE", "12").size(), 20u);
}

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
    auto taken = [&](const std::string& k) { return used.count(k) > 0; };
    EXPECT_EQ(zt::FirstFreePackageMemoNumber(key, taken), 5);  // 3 is the event's own memo
    used.insert(zt::MemoKey(key, 5));
    EXPECT_EQ(zt::FirstFreePackageMemoNumber(key, taken), 7);
    for (int n = 4; n <= 99; ++n) used.insert(zt::MemoKey(key, n));
    EXPECT_EQ(zt::FirstFreePackageMemoNumber(key, taken), 0);
}

namespace {

struct Record {
    std::map<std::string, zephor::rt::Value, std::less<>> values;
    zephor::rt::Value operator()(std::string_view f) const {
        auto it = values.find(f);
        return it == values.end() ? zephor::rt::Value(0) : it->second;
    }
};

zt::ItemState read(const char* table, const char* field, const Record& r) {
    const auto& t = *zt::findTable(table);
    return zt::ReadItem(*t.field(field), t, std::cref(r));
}

}  // namespace

TEST(Items, CompanionsDecideWhateverTheValueHolds) {
    using S = zt::ItemState;
    struct C {
        const char* table;
        const char* field;
        Record rec;
        S expected;
    };
    const C cases[] = {
        {"EVENTS", "EV1522", {{{"EV1510", 90}, {"EV1522", -1}, {"EV1523", 0}}}, S::Given},  // -1 degrees
        {"EVENTS", "EV1522", {{{"EV1510", 90}, {"EV1522", -1}, {"EV1523", 98}}}, S::Unknown},
        {"EVENTS", "EV1522", {{{"EV1510", 91}, {"EV1522", 0}}}, S::Off},
        {"EVENTS", "EV1511", {{{"EV1510", 0}, {"EV1511", 12}}}, S::Off},  // neither 90 nor 91
        {"EVENTS", "EV1450", {{{"EV1450", 12}, {"EV1451", 98}}}, S::Unknown},
        {"EVENTS", "EV1415", {{{"EV1410", 13}, {"EV1415", 10}}}, S::Off},
        {"EVENTS", "EV1416", {{{"EV1410", 16}, {"EV1416", 10}}}, S::Given},
        {"EVENTS", "EV1280", {{{"EV1280", 0}, {"EV1281", 98}}}, S::Unknown},
        {"EVENTS", "EV1280", {{{"EV1280", 0}, {"EV1281", 0}}}, S::Given},
        {"EVENTS", "EV1031", {{{"EV1030", 91}, {"EV1031", 3}}}, S::Off},
        {"PACKAGE", "EV1830", {{{"EV1833", 97}, {"EV1834", 98}}}, S::NotApplicable},  // 97 tested first
        {"PACKAGE", "EV1831", {{{"EV1833", 0}, {"EV1834", 98}}}, S::Unknown},
        {"PACKAGE", "EV1845", {{{"EV1843", 97}}}, S::NotApplicable},
        {"PACKAGE", "EV1715", {{{"EV1715", -1}, {"EV1716", 98}}}, S::Unknown},
        {"PACKAGE", "EV1735", {{{"EV1736", 97}, {"EV1735", 4}}}, S::NotApplicable},
        {"PACKAGE", "EV1712", {{{"EV1712", "CERT"}, {"EV1713", 97}}}, S::NotApplicable},
        {"PACKAGE", "EV1860", {{{"EV1861", 98}, {"EV1860", 0}}}, S::Unknown},
        {"PACKAGE", "EV1920", {{{"EV1910", 91}}}, S::Off},
        {"PACKAGE", "EV1920", {{{"EV1910", 90}, {"EV1921", 98}, {"EV1920", -1}}}, S::Unknown},
        {"PACKAGE", "EV1711", {{{"EV1711", 0}}}, S::Given},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        EXPECT_EQ(read(c.table, c.field, c.rec), c.expected);
    }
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
    for (const auto* t : {&ev, &pk}) {
        for (const auto& f : t->fields) {
            if (f.kind == zt::ValueKind::Code) {
                EXPECT_NE(zt::findTable(f.codeTable), nullptr) << f.name;
            }
        }
    }
}
