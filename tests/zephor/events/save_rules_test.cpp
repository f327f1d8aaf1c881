// The completeness checks and the field writes of both event saves, on snapshots of the form.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>

#include "zephor/events/save_rules.h"

namespace {

using namespace zephor::events;
using zephor::rt::Date;

// What a user who filled every page of the new window leaves in its controls.
FormSnapshot completeNew() {
    FormSnapshot f;
    // Combos hold codes as text, with state codes padded to four places. In the yes/no items 90 is
    // yes and 91 is no. The answers are picked so that the dependent checks apply: 1220, 1250 and
    // 1310 are 90 and the phase is 15, which makes 1221, 1251-1252, 1320-1330 and 1415-1416
    // required.
    f.combos = {{"EV1015COMBOBOX", "AB  "}, {"EV1111COMBOBOX", "CD  "}, {"EV1116COMBOBOX", "EF  "}, {"EV1121COMBOBOX", "GH  "},
                {"EV1130COMBOBOX", "10"},   {"EV1140COMBOBOX", "90"},   {"EV1141COMBOBOX", "91"},   {"EV1142COMBOBOX", "90"},
                {"EV1220COMBOBOX", "90"},   {"EV1230COMBOBOX", "91"},   {"EV1231COMBOBOX", "91"},   {"EV1240COMBOBOX", "91"},
                {"EV1241COMBOBOX", "91"},   {"EV1242COMBOBOX", "91"},   {"EV1250COMBOBOX", "90"},   {"EV1310COMBOBOX", "90"},
                {"EV1410COMBOBOX", "15"},   {"EV1415COMBOBOX", "10"},   {"EV1416COMBOBOX", "11"},   {"EV1420COMBOBOX", "10"},
                {"EV1440COMBOBOX", "10"},   {"EV1441COMBOBOX", "11"},   {"EV1450COMBOBOX", "10"},   {"EV1511COMBOBOX", "10"},
                {"EV1520COMBOBOX", "10"},   {"EV1521COMBOBOX", "10"},   {"EV1535COMBOBOX", "90"},   {"EV1536COMBOBOX", "91"},
                {"EV1540COMBOBOX", "10"}};
    f.texts = {{"CEV1016", "123"}, {"CEV1110", "Harbour"}, {"CEV1115", "Start"}, {"CEV1120", "End"}};
    // A zero or a negative number is not an error by itself: 1290 is 0 and 1222 is -3, and the
    // form still passes as complete.
    f.numbers = {{"NEV1031", 2}, {"NEV1150", 2}, {"NEV1151", 7}, {"NEV1221", 1.25}, {"NEV1222", -3}, {"NEV1251", 4},
                 {"NEV1252", 3}, {"NEV1280", 1}, {"NEV1290", 0}, {"NEV1320", 5}, {"NEV1330", 12}, {"NEV1512", 12},
                 {"NEV1522", 21}, {"NEV1530", 40}};
    f.dates = {{"DEV1020", Date::FromYmd(2003, 4, 5)}, {"DEV1022", Date::FromYmd(2003, 4, 9)}};
    // The tick of 1510 turns the section 15 checks on, and the ticks of 1260, 1360 and 1610 are
    // what produce the three memo keys in the writes.
    f.ticks = {{"EV1030CHECKBOX", true}, {"EV1260CHECKBOX", true}, {"EV1360CHECKBOX", true}, {"EV1510CHECKBOX", true},
               {"EV1610CHECKBOX", true}};
    // State and identifier are also held outside the maps. The cases below spoil only the map
    // entries, so the completeness checks have to decide by those. completeEdit leaves these two
    // unset.
    f.c1015 = "AB  ";
    f.c1016 = "123";
    return f;
}

// The same event as the edit window shows it (bound entries named after their fields).
FormSnapshot completeEdit() {
    FormSnapshot n = completeNew();
    FormSnapshot f;
    f.combos = n.combos;
    f.ticks = n.ticks;
    // Dropping the first letter turns control names into field names: CEV1016 becomes EV1016,
    // NEV1031 becomes EV1031 and DEV1020 becomes EV1020. Combos and ticks are copied unchanged
    // because they have the same names in both windows.
    for (const auto& [k, v] : n.texts) f.texts[k.substr(1)] = v;
    for (const auto& [k, v] : n.numbers) f.numbers[k.substr(1)] = v;
    for (const auto& [k, v] : n.dates) f.dates[k.substr(1)] = v;
    return f;
}

// One row of a check table. spoil changes a complete form, and the remaining members describe the
// finding expected from it. With check 0 they are not looked at. text is written without the
// closing question, which the comparison adds where it is due.
struct CheckCase {
    const char* name;
    std::function<void(FormSnapshot&)> spoil;
    int check;  // 0: none holds
    const char* page;
    bool hardStop;
    const char* text;
};

// Ends the text of findings that the user may override. The leading blank separates it from the
// sentence before.
constexpr const char* kTail = " Do You want to save the incomplete event and quit?";

// Spoils a complete form case by case and compares the first check that holds.
void expectFindings(std::span<const CheckCase> cases, const FormSnapshot& complete,
                    std::optional<Finding> (*check)(const FormSnapshot&), const std::string& title) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its own copy, so changes do not add up from row to row.
        FormSnapshot f = complete;
        c.spoil(f);
        const auto finding = check(f);
        if (c.check == 0) {
            EXPECT_FALSE(finding.has_value()) << (finding ? finding->text : "");
            continue;
        }
        // A failure here leaves the whole function, so the rows after it are not run. It has to
        // stay fatal, because the lines below dereference the finding.
        ASSERT_TRUE(finding.has_value());
        EXPECT_EQ(finding->check, c.check);
        EXPECT_EQ(finding->page, c.page);
        EXPECT_EQ(finding->hardStop, c.hardStop);
        EXPECT_EQ(finding->title, title);
        // A hard stop gives just "Add information for Field 1015!", while a missing 1020 gives
        // "Add information for Field 1020! Do You want to save the incomplete event and quit?".
        EXPECT_EQ(finding->text, std::string(c.text) + (c.hardStop ? "" : kTail));
    }
}

TEST(NewEventChecks, FirstHoldingCheckDecides) {
    // Rows with check 0 mark where a requirement ends. A forms count of 0 is finding 5 while 1030
    // is ticked and no finding once it is unticked; phase 10 does without 1415-1416, and a ticked
    // 1451 replaces the severity. An entry of blanks counts as missing, like an erased one. The
    // last row has two gaps, 1022 and 1420, and the lower number 4 must win over 14.
    const CheckCase cases[] = {
        {"complete", [](FormSnapshot&) {}, 0, "", false, ""},
        {"no state", [](FormSnapshot& f) { f.combos.erase("EV1015COMBOBOX"); }, 1, "NEW_PAGE1", true, "Add information for Field 1015!"},
        {"blank state code", [](FormSnapshot& f) { f.combos["EV1015COMBOBOX"] = "    "; }, 1, "NEW_PAGE1", true, "Add information for Field 1015!"},
        {"identifier of blanks", [](FormSnapshot& f) { f.texts["CEV1016"] = "   "; }, 2, "NEW_PAGE1", true, "Add information for Field 1016!"},
        {"no date of event", [](FormSnapshot& f) { f.dates.erase("DEV1020"); }, 3, "NEW_PAGE1", false, "Add information for Field 1020!"},
        {"no report date", [](FormSnapshot& f) { f.dates.erase("DEV1022"); }, 4, "NEW_PAGE1", false, "Add information for Field 1022!"},
        {"forms ticked, count 0", [](FormSnapshot& f) { f.numbers["NEV1031"] = 0; }, 5, "NEW_PAGE1", false, "Add information for Field 1031!"},
        {"forms unticked, count 0", [](FormSnapshot& f) { f.numbers["NEV1031"] = 0; f.ticks["EV1030CHECKBOX"] = false; }, 0, "", false, ""},
        {"carriage not chosen", [](FormSnapshot& f) { f.combos.erase("EV1130COMBOBOX"); }, 6, "NEW_PAGE2", false, "Add information for section 1110-1130!"},
        {"location blank", [](FormSnapshot& f) { f.texts["CEV1110"] = ""; }, 6, "NEW_PAGE2", false, "Add information for section 1110-1130!"},
        {"no package types", [](FormSnapshot& f) { f.numbers["NEV1150"] = 0; }, 7, "NEW_PAGE2", false, "Add information for section 1140-1151!"},
        {"1141 not chosen", [](FormSnapshot& f) { f.combos.erase("EV1141COMBOBOX"); }, 7, "NEW_PAGE2", false, "Add information for section 1140-1151!"},
        {"1242 not chosen", [](FormSnapshot& f) { f.combos.erase("EV1242COMBOBOX"); }, 8, "NEW_PAGE3", false, "Add information for section 1220-1250!"},
        {"1220 yes, 1221 zero", [](FormSnapshot& f) { f.numbers["NEV1221"] = 0; }, 9, "NEW_PAGE3", false, "Add information for Field 1221!"},
        {"1220 no, 1221 zero", [](FormSnapshot& f) { f.numbers["NEV1221"] = 0; f.combos["EV1220COMBOBOX"] = "91"; }, 0, "", false, ""},
        {"1250 yes, 1252 zero", [](FormSnapshot& f) { f.numbers["NEV1252"] = 0; }, 10, "NEW_PAGE3", false, "Add information for section 1251-1252!"},
        {"1310 not chosen", [](FormSnapshot& f) { f.combos.erase("EV1310COMBOBOX"); }, 11, "NEW_PAGE4", false, "Add information for section 1320-1330!"},
        {"1310 yes, workers 0", [](FormSnapshot& f) { f.numbers["NEV1330"] = 0; }, 11, "NEW_PAGE4", false, "Add information for section 1320-1330!"},
        {"1310 not applicable, days 0", [](FormSnapshot& f) { f.combos["EV1310COMBOBOX"] = "97"; f.numbers["NEV1320"] = 0; }, 0, "", false, ""},
        {"no phase", [](FormSnapshot& f) { f.combos.erase("EV1410COMBOBOX"); }, 12, "NEW_PAGE5", false, "Add information for Field 1410!"},
        {"phase 15 without 1416", [](FormSnapshot& f) { f.combos.erase("EV1416COMBOBOX"); }, 13, "NEW_PAGE5", false, "Add information for Fields 1415-1416!"},
        {"phase 10 without modes", [](FormSnapshot& f) { f.combos["EV1410COMBOBOX"] = "10"; f.combos.erase("EV1415COMBOBOX"); f.combos.erase("EV1416COMBOBOX"); }, 0, "", false, ""},
        {"no classification", [](FormSnapshot& f) { f.combos.erase("EV1420COMBOBOX"); }, 14, "NEW_PAGE5", false, "Add information for Field 1420!"},
        {"no primary cause", [](FormSnapshot& f) { f.combos.erase("EV1440COMBOBOX"); }, 15, "NEW_PAGE5", false, "Add information for Field 1440!"},
        {"no secondary cause", [](FormSnapshot& f) { f.combos.erase("EV1441COMBOBOX"); }, 0, "", false, ""},
        {"no severity", [](FormSnapshot& f) { f.combos.erase("EV1450COMBOBOX"); }, 16, "NEW_PAGE5", false, "Add information for Field 1450!"},
        {"severity unknown", [](FormSnapshot& f) { f.combos.erase("EV1450COMBOBOX"); f.ticks["EV1451CHECKBOX"] = true; }, 0, "", false, ""},
        {"section 15 without calm", [](FormSnapshot& f) { f.combos.erase("EV1536COMBOBOX"); }, 17, "NEW_PAGE6", false, "Add information for section 1511-1540!"},
        {"section 15 off", [](FormSnapshot& f) { f.combos.erase("EV1536COMBOBOX"); f.ticks["EV1510CHECKBOX"] = false; }, 0, "", false, ""},
        {"earlier check wins", [](FormSnapshot& f) { f.combos.erase("EV1420COMBOBOX"); f.dates.erase("DEV1022"); }, 4, "NEW_PAGE1", false, "Add information for Field 1022!"},
    };
    expectFindings(cases, completeNew(), checkNewEvent, "Information is missing!");
}

TEST(EditEventChecks, FirstHoldingCheckDecides) {
    // Code "0" counts as not chosen here, just like an erased entry. Section 15 has one check per
    // field, 17 to 22, where the new event has the single check 17 for the whole section. The
    // entries spoiled have no prefix letter, so a row copied from the table above needs its text,
    // number and date names changed.
    const CheckCase cases[] = {
        {"complete", [](FormSnapshot&) {}, 0, "", false, ""},
        {"no state", [](FormSnapshot& f) { f.combos.erase("EV1015COMBOBOX"); }, 1, "EDIT_PAGE1", true, "Add information for field 1015!"},
        {"blank identifier", [](FormSnapshot& f) { f.texts["EV1016"] = "  "; }, 2, "EDIT_PAGE1", true, "Add information for field 1016!"},
        {"no date", [](FormSnapshot& f) { f.dates.erase("EV1020"); }, 3, "EDIT_PAGE1", false, "Add information for field 1020!"},
        {"carriage code 0", [](FormSnapshot& f) { f.combos["EV1130COMBOBOX"] = "0"; }, 6, "EDIT_PAGE2", false, "Add information for section 1110-1130!"},
        {"state 1121 blank", [](FormSnapshot& f) { f.combos["EV1121COMBOBOX"] = "    "; }, 6, "EDIT_PAGE2", false, "Add information for section 1110-1130!"},
        {"1140 without code", [](FormSnapshot& f) { f.combos.erase("EV1140COMBOBOX"); }, 7, "EDIT_PAGE2", false, "Add information for section 1140-1151!"},
        {"phase 16 without 1415", [](FormSnapshot& f) { f.combos["EV1410COMBOBOX"] = "16"; f.combos.erase("EV1415COMBOBOX"); }, 13, "EDIT_PAGE5", false, "Add information for fields 1415-1416!"},
        {"1511 missing", [](FormSnapshot& f) { f.combos.erase("EV1511COMBOBOX"); }, 17, "EDIT_PAGE6", false, "Add information for field 1511!"},
        {"1520 missing", [](FormSnapshot& f) { f.combos["EV1520COMBOBOX"] = "0"; }, 18, "EDIT_PAGE6", false, "Add information for field 1520!"},
        {"1521 missing", [](FormSnapshot& f) { f.combos.erase("EV1521COMBOBOX"); }, 19, "EDIT_PAGE6", false, "Add information for field 1521!"},
        {"1535 missing", [](FormSnapshot& f) { f.combos.erase("EV1535COMBOBOX"); }, 20, "EDIT_PAGE6", false, "Add information for field 1535!"},
        {"1536 missing", [](FormSnapshot& f) { f.combos.erase("EV1536COMBOBOX"); }, 21, "EDIT_PAGE6", false, "Add information for field 1536!"},
        {"1540 missing", [](FormSnapshot& f) { f.combos.erase("EV1540COMBOBOX"); }, 22, "EDIT_PAGE6", false, "Add information for field 1540!"},
        {"section off", [](FormSnapshot& f) { f.ticks["EV1510CHECKBOX"] = false; f.combos.erase("EV1540COMBOBOX"); }, 0, "", false, ""},
    };
    // The title has a capital M here and a small one for the new event. The messages differ in the
    // same way, with "field" here and "Field" there, so the strings cannot be shared between the
    // two tables.
    expectFindings(cases, completeEdit(), checkEditEvent, "Information is Missing!");
}

// If a field were written twice, the later value would remain. Reading a missing name with []
// inserts an empty value, so the tests ask count() when a field must be absent. The order of the
// writes is lost in the map.
std::map<std::string, zephor::rt::Value> asMap(const FieldWrites& w) {
    std::map<std::string, zephor::rt::Value> m;
    for (const auto& [k, v] : w) m[k] = v;
    return m;
}

TEST(NewEventWrites, CompleteEventWithKeysAndUnknowns) {
    FormSnapshot f = completeNew();
    f.ticks["EV1531CHECKBOX"] = true;
    f.ticks["EV1281CHECKBOX"] = true;
    auto m = asMap(newEventWrites(f, true));
    // The key uses the state without its padding, "AB  " and "123" giving "AB/123", while 1015
    // itself is written at full width.
    EXPECT_EQ(m["EV1010"].AsString(), "AB/123");
    EXPECT_EQ(m["EV1015"].AsString(), "AB  ");
    EXPECT_EQ(m["EV1030"].AsNumber(), 90);
    EXPECT_EQ(m["EV1031"].AsNumber(), 2);
    EXPECT_EQ(m["EV1130"].AsNumber(), 10);
    EXPECT_EQ(m["EV1221"].AsNumber(), 1.25);
    // A ticked unknown box is written as 98 and its number as -1, replacing the 1 that the form
    // holds for 1280. 1291 is not ticked and gets 0. 1531 and 1530 follow the same rule, with -1
    // in place of the 40.
    EXPECT_EQ(m["EV1281"].AsNumber(), 98);
    EXPECT_EQ(m["EV1280"].AsNumber(), -1);
    EXPECT_EQ(m["EV1291"].AsNumber(), 0);
    EXPECT_EQ(m["EV1531"].AsNumber(), 98);
    EXPECT_EQ(m["EV1530"].AsNumber(), -1);
    EXPECT_EQ(m["EV1512"].AsNumber(), 12);
    // The event key is filled up to 20 places and the memo number set right-aligned in 2 more: 6
    // characters, 14 blanks and " 1" make 22.
    EXPECT_EQ(m["OP_MEMO1"].AsString(), "AB/123" + std::string(14, ' ') + " 1");
    EXPECT_EQ(m["OP_MEMO3"].AsString(), "AB/123" + std::string(14, ' ') + " 3");
    EXPECT_EQ(m["OP_MEMO2"].AsString(), "AB/123" + std::string(14, ' ') + " 2");
    EXPECT_TRUE(m["COMPLETE"].AsLogical());
    // The memo keys are written in the order 1, 3, 2.
    std::vector<std::string> order;
    // Goes over the writes themselves, because the map would sort the names and give 1, 2, 3
    // whatever the real order was.
    for (const auto& [k, v] : newEventWrites(f, true))
        if (k.rfind("OP_MEMO", 0) == 0) order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"OP_MEMO1", "OP_MEMO3", "OP_MEMO2"}));
}

TEST(NewEventWrites, MinimalEventLeavesUnchosenItemsAlone) {
    FormSnapshot f;
    f.combos["EV1015COMBOBOX"] = "AB  ";
    f.texts["CEV1016"] = " 7";
    f.numbers["NEV1512"] = 33;  // section 15 is off: zeros whatever the page holds
    auto m = asMap(newEventWrites(f, false));
    EXPECT_EQ(m["EV1010"].AsString(), "AB/ 7");  // leading blanks of the identifier stay
    // Without an entry among the ticks a box counts as unticked, which writes 91 for the item and
    // 0 for the count that belongs to it.
    EXPECT_EQ(m["EV1030"].AsNumber(), 91);
    EXPECT_EQ(m["EV1031"].AsNumber(), 0);
    // A combo without a choice produces no write at all for a new event. The edit save differs:
    // there the same gap is written as 0.
    EXPECT_EQ(m.count("EV1130"), 0u);
    EXPECT_EQ(m.count("EV1320"), 0u);
    EXPECT_EQ(m.count("OP_MEMO1"), 0u);
    EXPECT_EQ(m["EV1260"].AsNumber(), 91);
    EXPECT_EQ(m["EV1510"].AsNumber(), 91);
    EXPECT_EQ(m["EV1512"].AsNumber(), 0);
    EXPECT_EQ(m["EV1451"].AsNumber(), 0);
    // COMPLETE follows the second argument, false in this call and true in the one for the
    // complete event.
    EXPECT_FALSE(m["COMPLETE"].AsLogical());
}

TEST(EditEventWrites, WritesUnboundItemsOnly) {
    FormSnapshot f = completeEdit();
    f.combos.erase("EV1130COMBOBOX");
    f.ticks["EV1281CHECKBOX"] = true;
    f.ticks["EV1513CHECKBOX"] = true;
    auto m = asMap(editEventWrites(f, true));
    // The edit save leaves the event key and the memo keys as they are in the record, unlike the
    // new save, which writes both.
    EXPECT_EQ(m.count("EV1010"), 0u);
    EXPECT_EQ(m.count("OP_MEMO1"), 0u);
    EXPECT_EQ(m.count("EV1280"), 0u);  // the page cleared the number itself
    EXPECT_EQ(m["EV1281"].AsNumber(), 98);
    EXPECT_EQ(m["EV1130"].AsNumber(), 0);  // no code writes 0
    EXPECT_EQ(m["EV1513"].AsNumber(), 98);
    // The number for a ticked 1513 is written here as -1 in place of the 12 in the form. This
    // differs from 1280 above, which gets no write although 1281 is ticked.
    EXPECT_EQ(m["EV1512"].AsNumber(), -1);
    EXPECT_EQ(m.count("EV1522"), 0u);  // the bound entry is in the record already
    EXPECT_EQ(m["EV1031"].AsNumber(), 2);
}

TEST(EditEventWrites, PackageWindowsForAddedTypesOnly) {
    // The result is the first count less the second, 4 - 2 = 2, and it stops at 0 when the count
    // went down, where 2 - 4 would give -2. With true as third argument the same increase opens
    // none.
    EXPECT_EQ(packageWindowsToOpen(4, 2, false), 2);
    EXPECT_EQ(packageWindowsToOpen(2, 4, false), 0);
    EXPECT_EQ(packageWindowsToOpen(4, 2, true), 0);
}

}  // namespace
