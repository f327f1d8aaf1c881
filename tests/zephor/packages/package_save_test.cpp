// The save rules of the package windows over form snapshots: the order of the completeness
// checks on both windows and the field values each save writes.
#include "zephor/packages/package_save.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

namespace zp = zephor::packages;
using zp::PackageSnapshot;
using zp::WindowMode;

namespace {

// A package with every item of sections 17 to 19 given.
PackageSnapshot complete() {
    // Baseline that findGap accepts on both windows. Each case starts from a fresh copy and spoils
    // or marks something in it, so a value added here must not create a gap of its own.
    PackageSnapshot s;
    // List values are kept as raw item text with its padding. The blanks matter: " 5" is stored as
    // the number 5, while "Tc-99m " is stored as text with its trailing blank. The mark lists that
    // stand beside a number, such as EV1736COMBOBOX, are left out, so zeroing that number leaves a
    // gap.
    s.lists = {{"EV1710COMBOBOX", " 5"},   {"EV1720COMBOBOX", "12"},     {"EV1721COMBOBOX", "19"},
               {"EV1750COMBOBOX", "11"},   {"EV1760COMBOBOX", "97"},     {"EV1810COMBOBOX", "10"},
               {"EV1811COMBOBOX", "91"},   {"EV1812COMBOBOX", "99"},     {"EV1813COMBOBOX", "13"},
               {"EV1814COMBOBOX", "16"},   {"EV1815COMBOBOX", "97"},     {"EV1820COMBOBOX", "97"},
               {"EV1830COMBOBOX", "Tc-99m "}, {"EV1840COMBOBOX", "Co-57  "}, {"EV1940COMBOBOX", "90"},
               {"EV1942COMBOBOX", "91"}};
    // The powers EV1832 and EV1852 are negative on purpose: a negative power counts as given,
    // whereas 0 is what the checks can take as missing.
    s.numbers = {{"EV1711", 3},  {"EV1715", 12}, {"EV1735", 2},  {"EV1740", 1},  {"EV1831", 37}, {"EV1832", -1},
                 {"EV1835", 1},  {"EV1841", 4},  {"EV1842", -4}, {"EV1845", 2},  {"EV1851", 41}, {"EV1852", -1},
                 {"EV1860", 5},  {"EV1870", 9},  {"EV1920", 3},  {"EV1930", 4}};
    s.texts = {{"EV1712", "D/1234/A-96"}};
    // The tick on EV1910CHECKBOX turns section 19 on. Without it gaps 14 to 16 could not show up,
    // because an unticked section asks for nothing.
    s.ticked = {"EV1910CHECKBOX", "EV2010CHECKBOX"};
    s.eventKey = "GBR/T-1";
    s.fileNo = "T-1";
    return s;
}

// One change to the complete package and the order number of the first gap each window then
// reports. The two numbers differ where only the edit window objects, as for a primary power of 0
// (10 and 0).
struct GapCase {
    const char* what;
    // Works on the case's own snapshot, so it may combine steps, such as zeroing a number and
    // ticking its box, without touching other cases.
    std::function<void(PackageSnapshot&)> change;
    int editGap;  // 0: none
    int newGap;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of GapCase.
// Without it a parameter would be shown as raw bytes.
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.what; }

class Checks : public ::testing::TestWithParam<GapCase> {};

// Asks both windows about the same changed snapshot, so any difference in the result comes from
// the mode alone.
TEST_P(Checks, FirstGapOnEachWindow) {
    const GapCase& c = GetParam();
    PackageSnapshot s = complete();
    c.change(s);
    const auto edit = zp::findGap(s, WindowMode::Edit);
    const auto add = zp::findGap(s, WindowMode::New);
    // An empty result is turned into 0 to match "none" in the table. This works only as long as
    // real order numbers start at 1.
    EXPECT_EQ(edit ? edit->order : 0, c.editGap) << c.what;
    EXPECT_EQ(add ? add->order : 0, c.newGap) << c.what;
}

// Removes the entry altogether, as if nothing was chosen, instead of leaving an empty string.
// Erasing a name that is not there does nothing, so a misspelt name leaves the package complete.
void drop(PackageSnapshot& s, const char* list) { s.lists.erase(list); }

// The cases follow the order of the checks, 1 to 16. The last one pins that order: with both the
// volume (13) and the damage (7) missing, 7 must be reported.
INSTANTIATE_TEST_SUITE_P(
    PackageSave, Checks,
    ::testing::Values(
        GapCase{"complete", [](PackageSnapshot&) {}, 0, 0},
        GapCase{"no type", [](PackageSnapshot& s) { drop(s, "EV1710COMBOBOX"); }, 1, 1},
        GapCase{"stored type 0 on the edit window", [](PackageSnapshot& s) { s.lists["EV1710COMBOBOX"] = "0"; }, 1, 0},
        GapCase{"no certificate", [](PackageSnapshot& s) { s.texts["EV1712"] = "   "; }, 2, 2},
        GapCase{"no certificate, not applicable",
                [](PackageSnapshot& s) { s.texts["EV1712"] = ""; s.ticked.insert("EV1713CHECKBOX"); }, 0, 0},
        GapCase{"no mass", [](PackageSnapshot& s) { s.numbers["EV1715"] = 0; }, 3, 3},
        GapCase{"mass unknown", [](PackageSnapshot& s) { s.numbers["EV1715"] = 0; s.ticked.insert("EV1716CHECKBOX"); }, 0, 0},
        GapCase{"no material", [](PackageSnapshot& s) { drop(s, "EV1720COMBOBOX"); }, 4, 4},
        GapCase{"next material may stay empty", [](PackageSnapshot& s) { drop(s, "EV1721COMBOBOX"); }, 0, 0},
        GapCase{"no transport index", [](PackageSnapshot& s) { s.numbers["EV1735"] = 0; }, 5, 5},
        GapCase{"transport index n.a.", [](PackageSnapshot& s) { s.numbers["EV1735"] = 0; s.lists["EV1736COMBOBOX"] = "97"; }, 0, 0},
        // "Value given" says the number is given; with none typed it is still missing.
        GapCase{"transport index value given but 0", [](PackageSnapshot& s) { s.numbers["EV1735"] = 0; s.lists["EV1736COMBOBOX"] = "10"; }, 5, 5},
        GapCase{"criticality index value given but 0", [](PackageSnapshot& s) { s.numbers["EV1740"] = 0; s.lists["EV1741COMBOBOX"] = "10"; }, 6, 6},
        GapCase{"total activity value given but 0", [](PackageSnapshot& s) { s.numbers["EV1851"] = 0; s.lists["EV1853COMBOBOX"] = "10"; }, 12, 12},
        GapCase{"mass value given but 0", [](PackageSnapshot& s) { s.numbers["EV1860"] = 0; s.lists["EV1861COMBOBOX"] = "10"; }, 13, 13},
        GapCase{"no criticality index", [](PackageSnapshot& s) { s.numbers["EV1740"] = 0; }, 6, 6},
        GapCase{"no damage", [](PackageSnapshot& s) { drop(s, "EV1750COMBOBOX"); }, 7, 7},
        GapCase{"no criticality control", [](PackageSnapshot& s) { drop(s, "EV1760COMBOBOX"); }, 8, 8},
        GapCase{"no chemical form", [](PackageSnapshot& s) { drop(s, "EV1814COMBOBOX"); }, 9, 9},
        GapCase{"primary power 0: only the edit window asks", [](PackageSnapshot& s) { s.numbers["EV1832"] = 0; }, 10, 0},
        GapCase{"no primary nuclide", [](PackageSnapshot& s) { drop(s, "EV1830COMBOBOX"); }, 10, 10},
        GapCase{"primary row n.a.",
                [](PackageSnapshot& s) { drop(s, "EV1830COMBOBOX"); s.numbers["EV1831"] = 0; s.ticked.insert("EV1833CHECKBOX"); }, 0, 0},
        GapCase{"no secondary mass", [](PackageSnapshot& s) { s.numbers["EV1845"] = 0; }, 11, 11},
        GapCase{"secondary unknown", [](PackageSnapshot& s) { s.numbers["EV1845"] = 0; s.ticked.insert("EV1844CHECKBOX"); }, 0, 0},
        GapCase{"total activity power 0", [](PackageSnapshot& s) { s.numbers["EV1852"] = 0; }, 12, 12},
        GapCase{"total activity unknown", [](PackageSnapshot& s) { s.numbers["EV1852"] = 0; s.lists["EV1853COMBOBOX"] = "98"; }, 0, 0},
        GapCase{"no volume", [](PackageSnapshot& s) { s.numbers["EV1870"] = 0; }, 13, 13},
        GapCase{"volume n.a.", [](PackageSnapshot& s) { s.numbers["EV1870"] = 0; s.lists["EV1871COMBOBOX"] = "97"; }, 0, 0},
        GapCase{"loss data without retrieval", [](PackageSnapshot& s) { drop(s, "EV1942COMBOBOX"); }, 14, 14},
        GapCase{"section 19 off needs nothing",
                [](PackageSnapshot& s) { drop(s, "EV1942COMBOBOX"); s.ticked.erase("EV1910CHECKBOX"); }, 0, 0},
        GapCase{"time lost 0: only the edit window asks", [](PackageSnapshot& s) { s.numbers["EV1920"] = 0; }, 15, 0},
        GapCase{"time lost unknown",
                [](PackageSnapshot& s) { s.numbers["EV1920"] = 0; s.ticked.insert("EV1921CHECKBOX"); }, 0, 0},
        GapCase{"notification time 0", [](PackageSnapshot& s) { s.numbers["EV1930"] = 0; }, 16, 0},
        GapCase{"the first of two gaps", [](PackageSnapshot& s) { s.numbers["EV1870"] = 0; drop(s, "EV1750COMBOBOX"); }, 7, 7}),
    // Each case is named by what it tells, in letters and digits.
    [](const ::testing::TestParamInfo<GapCase>& info) {
        // Test names must be unique and may not hold blanks or punctuation. "no mass" becomes
        // "no_mass"; two descriptions that differ only in punctuation would collide.
        std::string name;
        // The cast is needed because isalnum is undefined for a negative char other than EOF.
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(PackageSave, GapTextsAndPages) {
    PackageSnapshot s = complete();
    drop(s, "EV1710COMBOBOX");
    // The result is dereferenced unchecked, which holds only because the dropped type is a gap on
    // both windows. The new window adds the offer to save an incomplete package.
    EXPECT_EQ(zp::findGap(s, WindowMode::Edit)->text, "Add information for field 1710!");
    EXPECT_EQ(zp::findGap(s, WindowMode::New)->text,
              "Add information for field 1710! Do You want to save the incomplete package and quit?");
    // Starts again from a full package; otherwise the missing type, which is checked first, would
    // hide the gap at 1860.
    s = complete();
    s.numbers["EV1860"] = 0;
    const auto gap = zp::findGap(s, WindowMode::New);
    EXPECT_EQ(gap->page, 2);
    EXPECT_EQ(gap->text, "Add information for section 1860-1870! Do You want to save the incomplete package and quit?");
    s = complete();
    s.numbers["EV1930"] = 0;
    // Only the edit window can be asked here: a notification time of 0 is no gap on the new
    // window, and its result would be empty.
    EXPECT_EQ(zp::findGap(s, WindowMode::Edit)->page, 3);
}

using Fields = std::map<std::string, zp::FieldValue>;
// If a save assigns a field twice, the later value wins. The order of the assignments is lost, so
// these tests do not check it.
Fields asMap(const std::vector<zp::FieldAssign>& v) {
    Fields m;
    for (const auto& a : v) m[a.field] = a.value;
    return m;
}
// Throws if the field was not assigned or holds another type, so a missing field fails the test
// instead of reading as 0.
double num(const Fields& f, const char* name) { return std::get<double>(f.at(name)); }
std::string txt(const Fields& f, const char* name) { return std::get<std::string>(f.at(name)); }

TEST(PackageSave, NewSaveOfAFullPackage) {
    PackageSnapshot s = complete();
    // Given a memo key, the new save writes it unchanged to OP_MEMO, inner blanks included; with
    // none set, that field is not written.
    s.memoKey = "GBR/T-1              4";
    const Fields f = asMap(zp::newSaveFields(s, true));
    EXPECT_EQ(txt(f, "EV1010"), "GBR/T-1");
    EXPECT_EQ(txt(f, "EV1016"), "T-1");
    EXPECT_EQ(num(f, "EV1710"), 5);
    EXPECT_EQ(num(f, "EV1711"), 3);
    EXPECT_EQ(txt(f, "EV1712"), "D/1234/A-96");
    EXPECT_EQ(num(f, "EV1713"), 0);
    EXPECT_EQ(num(f, "EV1735"), 2);
    EXPECT_EQ(num(f, "EV1736"), 0);
    EXPECT_EQ(txt(f, "EV1830"), "Tc-99m ");
    EXPECT_EQ(num(f, "EV1832"), -1);
    EXPECT_EQ(num(f, "EV1851"), 41);
    EXPECT_EQ(num(f, "EV1853"), 0);
    // A ticked EV1910 or EV2010 is stored as 90 and an unticked one as 91. Other unticked boxes,
    // such as EV1713, give 0.
    EXPECT_EQ(num(f, "EV1910"), 90);
    EXPECT_EQ(num(f, "EV1920"), 3);
    EXPECT_EQ(num(f, "EV1940"), 90);
    EXPECT_EQ(num(f, "EV2010"), 90);
    // Repeats the second argument of newSaveFields; the save is told whether the package is
    // complete.
    EXPECT_TRUE(std::get<bool>(f.at("COMPLETE")));
    EXPECT_EQ(txt(f, "OP_MEMO"), s.memoKey);
}

TEST(PackageSave, NewSaveWithOnlyTheTypeChosen) {
    PackageSnapshot s;
    s.lists["EV1710COMBOBOX"] = " 5";
    s.eventKey = "GBR/T-1";
    const auto gap = zp::findGap(s, WindowMode::New);
    ASSERT_TRUE(gap);
    // The type is given, so the first gap is the certificate, number 2.
    EXPECT_EQ(gap->order, 2);
    const Fields f = asMap(zp::newSaveFields(s, false));
    EXPECT_EQ(num(f, "EV1710"), 5);
    EXPECT_EQ(num(f, "EV1910"), 91);
    EXPECT_EQ(num(f, "EV2010"), 91);
    // Lists without a value leave their fields as the append made them.
    EXPECT_EQ(f.count("EV1720"), 0u);
    // Unlike EV1720, the next material is written as 0 when its list has no value.
    EXPECT_EQ(num(f, "EV1721"), 0);
    EXPECT_FALSE(std::get<bool>(f.at("COMPLETE")));
    EXPECT_EQ(f.count("OP_MEMO"), 0u);
}

// Shows how a tick or mark list beside an entry is stored: 97 for not applicable, 98 for unknown,
// and 0 for other choices such as "10" or "12". Some entries are overwritten too: EV1712 becomes
// empty, EV1715 and EV1920 become -1.
TEST(PackageSave, CompanionsBecomeCodes) {
    struct Case {
        const char* what;
        std::function<void(PackageSnapshot&)> change;
        std::map<std::string, double> numbers;
        std::map<std::string, std::string> texts;
    };
    const Case cases[] = {
        {"1712 not applicable",
         [](PackageSnapshot& s) { s.ticked.insert("EV1713CHECKBOX"); },
         {{"EV1713", 97}},
         {{"EV1712", ""}}},
        {"1715 unknown",
         [](PackageSnapshot& s) { s.ticked.insert("EV1716CHECKBOX"); },
         {{"EV1716", 98}, {"EV1715", -1}},
         {}},
        {"primary row n.a.",
         [](PackageSnapshot& s) { s.ticked.insert("EV1833CHECKBOX"); },
         {{"EV1833", 97}, {"EV1834", 0}},
         {}},
        {"primary row unknown",
         [](PackageSnapshot& s) { s.ticked.insert("EV1834CHECKBOX"); },
         {{"EV1833", 0}, {"EV1834", 98}},
         {}},
        {"both boxes: n.a. wins",
         [](PackageSnapshot& s) {
             s.ticked.insert("EV1843CHECKBOX");
             s.ticked.insert("EV1844CHECKBOX");
         },
         {{"EV1843", 97}, {"EV1844", 0}},
         {}},
        {"total activity unknown", [](PackageSnapshot& s) { s.lists["EV1853COMBOBOX"] = "98"; }, {{"EV1853", 98}}, {}},
        {"mass mark of another code",
         [](PackageSnapshot& s) { s.lists["EV1861COMBOBOX"] = "12"; },
         {{"EV1861", 0}},
         {}},
        {"transport index n.a.", [](PackageSnapshot& s) { s.lists["EV1736COMBOBOX"] = "97"; }, {{"EV1736", 97}}, {}},
        {"criticality index unknown",
         [](PackageSnapshot& s) { s.lists["EV1741COMBOBOX"] = "98"; },
         {{"EV1741", 98}},
         {}},
        {"transport index value given",
         [](PackageSnapshot& s) { s.lists["EV1736COMBOBOX"] = "10"; },
         {{"EV1736", 0}},
         {}},
        {"criticality index value given",
         [](PackageSnapshot& s) { s.lists["EV1741COMBOBOX"] = "10"; },
         {{"EV1741", 0}},
         {}},
        {"time lost unknown",
         [](PackageSnapshot& s) { s.ticked.insert("EV1921CHECKBOX"); },
         {{"EV1921", 98}, {"EV1920", -1}},
         {}},
        {"section 19 off",
         [](PackageSnapshot& s) { s.ticked.erase("EV1910CHECKBOX"); },
         {{"EV1910", 91}, {"EV1920", 0}, {"EV1921", 0}, {"EV1930", 0}, {"EV1940", 0}, {"EV1942", 0}},
         {}},
    };
    for (const Case& c : cases) {
        // Both saves must give the same codes. The edit save normally leaves EV1715 out, yet must
        // write -1 there once the mass is unknown, or the record would keep the old number.
        for (WindowMode mode : {WindowMode::Edit, WindowMode::New}) {
            PackageSnapshot s = complete();
            c.change(s);
            const Fields f = asMap(mode == WindowMode::Edit ? zp::editSaveFields(s, true) : zp::newSaveFields(s, true));
            for (const auto& [name, v] : c.numbers) EXPECT_EQ(num(f, name.c_str()), v) << c.what << " " << name;
            for (const auto& [name, v] : c.texts) EXPECT_EQ(txt(f, name.c_str()), v) << c.what << " " << name;
        }
    }
}

// A number typed beside "Value given" is stored; only "not applicable" or "unknown" takes its place.
TEST(PackageSave, NewSaveKeepsANumberGivenBesideItsList) {
    PackageSnapshot s = complete();
    s.lists["EV1736COMBOBOX"] = "10";
    s.lists["EV1741COMBOBOX"] = "10";
    // A negative number counts as given as well and must come through with its sign.
    s.numbers["EV1740"] = -12;
    Fields f = asMap(zp::newSaveFields(s, true));
    EXPECT_EQ(num(f, "EV1735"), 2);
    EXPECT_EQ(num(f, "EV1740"), -12);
    s.lists["EV1736COMBOBOX"] = "97";
    // Replaces the whole map, so the EV1735 of the first save cannot linger and spoil the count
    // below.
    f = asMap(zp::newSaveFields(s, true));
    EXPECT_EQ(f.count("EV1735"), 0u) << "the field stays as the append left it";
}

TEST(PackageSave, EditSaveLeavesBoundEntriesAlone) {
    PackageSnapshot s = complete();
    const Fields f = asMap(zp::editSaveFields(s, true));
    // The record already holds what its bound entries show.
    for (const char* bound : {"EV1711", "EV1712", "EV1715", "EV1735", "EV1831", "EV1860", "EV1920"})
        EXPECT_EQ(f.count(bound), 0u) << bound;
    // List choices are written by the edit save too, unlike the bound entries above: the nuclide
    // as text, the material as the number 19, and an unset mark list as 0.
    EXPECT_EQ(txt(f, "EV1830"), "Tc-99m ");
    EXPECT_EQ(num(f, "EV1736"), 0);
    EXPECT_EQ(num(f, "EV1721"), 19);
    EXPECT_EQ(f.count("OP_MEMO"), 0u);
}

}  // namespace
