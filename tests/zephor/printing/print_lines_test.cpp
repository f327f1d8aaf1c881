// The printed documents line by line: the event form from the browser and the edit window, the
// package form, and the event report with none and with two packages, with the code tables,
// states and detail texts they look up.
#include <gtest/gtest.h>

#include <map>

#include "zephor/platform/runtime/dates.h"
#include "zephor/printing/print_lines.h"

using namespace zephor::printing;
using zephor::rt::Value;

namespace {

// Stands in for the real lookups with three in-memory maps, so a test controls which codes, states
// and detail texts resolve. A miss is an ordinary answer, not an error, and the branch cases rely
// on it by using keys that are left out of the maps.
class FakeLookups : public Lookups {
public:
    // Table name, then code, then text. Several tables share code 1 with different texts, and the
    // two cause tables hold different codes (5 in EVCAUSE, 6 in EVCAUSE2), so a form line that
    // asks the wrong table shows a wrong text or none. Adding a code here can turn a case that
    // expects a miss into a hit: 9 must stay out of MODES and PKGTYPE, 44 out of PHASE and 7 out
    // of SEVERITY.
    std::map<std::string, std::map<int, std::string>> codes = {
        {"PHASE", {{15, "In transit"}, {16, "At terminal"}}}, {"MODES", {{3, "Road"}}},     {"EVCLASS", {{2, "Minor"}}},
        {"EVCAUSE", {{5, "Collision"}}},                       {"EVCAUSE2", {{6, "Fire"}}}, {"SEVERITY", {{1, "Level 1"}}},
        {"TERRAIN", {{1, "Flat"}}},                            {"PRECIP", {{3, "Rain"}}},   {"POPULATE", {{4, "Urban"}}},
        {"PKGTYPE", {{1, "Type A"}}},                          {"PKGMAT", {{2, "Steel"}, {3, "Lead"}}},
        {"PKDAMAGE", {{1, "Dented"}}},                         {"MATERIAL", {{1, "Medical sources"}}},
        {"PHYSICAL", {{1, "Solid"}}},                          {"CHEMICAL", {{1, "Oxide"}}}, {"ENRICH", {{1, "Natural"}}},
        {"LSASCO", {{1, "LSA-I"}}},
    };
    // XXXX in the event fixture and QQQQ in the branch cases are deliberately not listed, so that
    // they resolve to no state.
    std::map<std::string, std::string> states = {{"ESSA", "Sweden"}, {"LIRF", "Italy"}};
    // One entry per printed line, so K1 yields two lines of the form. The key NONE, used by a
    // branch case, has to stay absent.
    std::map<std::string, std::vector<std::string>> memos = {
        {"K1", {"First line", "Third line"}}, {"K2", {"Narrative"}}, {"P1", {"Package text"}}};
    // An unknown table and an unknown code in a known table give the same result, nullopt.
    std::optional<std::string> CodeText(std::string_view table, int code) override {
        auto t = codes.find(std::string(table));
        if (t == codes.end()) return std::nullopt;
        auto c = t->second.find(code);
        // The optional is spelled out because nullopt and a plain string have no common type for
        // the conditional.
        return c == t->second.end() ? std::nullopt : std::optional<std::string>(c->second);
    }
    std::optional<std::string> StateName(std::string_view code) override {
        auto s = states.find(std::string(code));
        return s == states.end() ? std::nullopt : std::optional<std::string>(s->second);
    }
    // An unknown key gives an empty list, so a form adds no text lines for it.
    std::vector<std::string> DetailText(std::string_view key) override {
        auto m = memos.find(std::string(key));
        return m == memos.end() ? std::vector<std::string>{} : m->second;
    }
};

using Record = std::map<std::string, Value>;

// Turns a record into the field reader that the form functions take. The lambda holds its own copy
// of the record, so it stays usable after a temporary such as Event() is gone. A field the record
// does not have reads as a default Value, which lets the fixtures leave fields out.
Fields FieldsOf(const Record& r) {
    return [r](std::string_view f) {
        auto it = r.find(std::string(f));
        return it == r.end() ? Value() : it->second;
    };
}

// The base event behind kEventLines. In its yes/no fields 90 prints as YES, 91 as NO and 98 as
// Unknown. Some values probe an edge: the file number is padded with blanks that must not be
// printed, EV1116 names a state that is not in the lookups and gets no line, and EV1512 is too
// wide for its column. A change here needs the matching change in kEventLines, and the branch
// cases build on these values too.
Record Event() {
    return {{"EV1010", Value(std::string("SE/2024-001         "))}, {"EV1011", Value(std::string("12345"))},
            {"EV1015", Value(std::string("ESSA"))}, {"EV1016", Value(std::string("F-77"))},
            {"EV1020", Value(zephor::rt::Date::FromYmd(2024, 5, 1))}, {"EV1022", Value(zephor::rt::Date::FromYmd(2024, 5, 3))},
            {"EV1030", Value(90)}, {"EV1031", Value(2)}, {"EV1110", Value(std::string("Malmo harbour"))},
            {"EV1111", Value(std::string("ESSA"))}, {"EV1115", Value(std::string("Oslo"))}, {"EV1116", Value(std::string("XXXX"))},
            {"EV1120", Value(std::string("Rome"))}, {"EV1121", Value(std::string("LIRF"))}, {"EV1130", Value(11)},
            {"EV1141", Value(91)}, {"EV1142", Value(98)}, {"EV1150", Value(2)}, {"EV1151", Value(12)}, {"EV1220", Value(90)},
            {"EV1221", Value(2.6)}, {"EV1222", Value(-4)}, {"EV1230", Value(91)}, {"EV1231", Value(90)}, {"EV1240", Value(98)},
            {"EV1242", Value(91)}, {"EV1250", Value(90)}, {"EV1251", Value(12)}, {"EV1252", Value(3)}, {"EV1260", Value(90)},
            {"OP_MEMO1", Value(std::string("K1"))}, {"EV1281", Value(98)}, {"EV1290", Value(4)}, {"EV1310", Value(90)},
            {"EV1320", Value(3)}, {"EV1330", Value(25)}, {"EV1360", Value(91)}, {"EV1410", Value(15)}, {"EV1415", Value(3)},
            {"EV1416", Value(7)}, {"EV1420", Value(2)}, {"EV1440", Value(5)}, {"EV1441", Value(6)}, {"EV1450", Value(1)},
            {"EV1510", Value(90)}, {"EV1511", Value(1)}, {"EV1512", Value(123456)}, {"EV1520", Value(2)}, {"EV1521", Value(3)},
            {"EV1523", Value(98)}, {"EV1530", Value(40)}, {"EV1535", Value(90)}, {"EV1536", Value(91)}, {"EV1540", Value(4)},
            {"EV1610", Value(90)}, {"OP_MEMO2", Value(std::string("K2"))}};
}

const std::vector<std::string> kEventLines = {
    "10 EVENT IDENTIFICATION",
    "1010 KELO File Number: SE/2024-001",
    "1011 KELO ID No: 12345",
    "1015 Reporting State: Sweden",
    "1016 Reporting State's File Number: F-77",
    "1020 Date of Event: 20240501",
    "1021 Date of Initial Report: 20240503",
    "1030 Muiltiple forms for different Package Types: YES - 2 Form(s)",
    "",
    "11 ROUTING, VEHICLE AND CONSIGNMENT DETAILS",
    "1110 Location of Event: Malmo harbour",
    "1111: Sweden",
    "1115 Shipment Route, start: Oslo",
    "1120 Shipment Route, destination: Rome",
    "1121: Italy",
    "1130 Carrige: Private",
    "",
    "1141 Operational Controls Required: NO",
    "1142 Special Arrangement: Unknown",
    "1150 Number of Package Types Involved: 2",
    "1151 Number of Package in Consignment: 12",
    "",
    "12 CONSEQUENCES OF EVENT",
    "Radiological Consequences:",
    "1220 Increase in External Radiation: YES  -  2.60 E-4",
    "1230 Release of Activity within Package: NO",
    "1231 External Release of Activity: YES",
    "1240 Contamination of Objects: Unknown",
    "",
    "1242 Contamination of Water: NO",
    "1250 Radiological Consequences to Persons: YES",
    "1251 Maximum Individual Dose (mSv): 12",
    "1252 Total No. of Persons Involved: 3",
    "1260 Further Details: YES",
    "First line",
    "Third line",
    "Non-Radiological Consequences:",
    "1280 Number of Injured People: Unknown",
    "1290 Number of Injured People:     4",
    "",
    "13 RADIOLOGICAL EMERGENCY OPERATIONS",
    "1310 Data for this section available: YES",
    "1320 Duration in Number of Days: 3",
    "1330 Number of Workers Involved: 25",
    "1360 Further Details: NO",
    "",
    "14 DETAILS OF EVENT",
    "Phase in Transport where the Damage to or Loss of the Package Occured:",
    "1410: In transit",
    "1415 In Transit/Terminal From: Road",
    "1420 Classification of Event: Minor",
    "1440 Primary Cause: Collision",
    "1441 Secondary Cause: Fire",
    "1450 Severity Level: Level 1",
    "",
    "15 LOCAL CONDITIONS",
    "1510 Information for this section included: YES",
    "1511 Terrain: Flat",
    "1512 Depth of Water: *****",
    "1521 Precipitation: Rain",
    "1522 Temperature (Celsius): Unknown",
    "1530 Wind Speed (km/h):  40",
    "1535 Wind, gusting: YES",
    "1536 Wind, calm: NO",
    "1540 Population Density: Urban",
    "",
    "16 NARRATIVE ON EVENT",
    "1610 Available: YES",
    "Narrative",
};

// Works on its own copy, so the shared expected lists stay whole. It removes only the first equal
// line, and that line must be in the list, because erasing at end() is undefined.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& line) {
    lines.erase(std::find(lines.begin(), lines.end(), line));
    return lines;
}

Record Package() {
    return {{"EV1010", Value(std::string("SE/2024-001         "))}, {"EV1710", Value(1)}, {"EV1711", Value(2)},
            {"EV1712", Value(std::string("S/123/B"))}, {"EV1715", Value(250)}, {"EV1720", Value(2)}, {"EV1721", Value(3)},
            {"EV1735", Value(7)}, {"EV1740", Value(5)}, {"EV1750", Value(1)}, {"EV1760", Value(0)}, {"EV1810", Value(1)},
            {"EV1811", Value(90)}, {"EV1812", Value(91)}, {"EV1813", Value(1)}, {"EV1814", Value(1)}, {"EV1815", Value(1)},
            {"EV1820", Value(1)}, {"EV1830", Value(std::string("CS-137"))}, {"EV1831", Value(5)}, {"EV1832", Value(2)},
            {"EV1835", Value(10)}, {"EV1844", Value(98)}, {"EV1851", Value(5)}, {"EV1852", Value(2)}, {"EV1861", Value(97)},
            {"EV1870", Value(12)}, {"EV1910", Value(90)}, {"EV1920", Value(5)}, {"EV1931", Value(98)}, {"EV1940", Value(98)},
            {"EV1942", Value(0)}, {"EV2010", Value(90)}, {"OP_MEMO", Value(std::string("P1"))}};
}

const std::vector<std::string> kPackageLines = {
    "",
    "1010 KELO File Number: SE/2024-001",
    "",
    "17 PACKAGE INFORMATION",
    "1710 Package type: Type A",
    "1711 No of additional Similar Packages Affected: 2",
    "1712 Package Certificate No: S/123/B",
    "1715 Mass of Package. (kg): 250",
    "1720 Primary Significant Packaging Material: Steel",
    "1721 Secondary Significant Packaging Material: Lead",
    "1735 Transport Index: 7",
    "1740 Criticality safety Index: 5",
    "1750 Damage to Package: Dented",
    "",
    "",
    "18 RADIOACTIVE MATERIAL INFORMATION",
    "1810 General Description: Medical sources",
    "1811 Special Form Material: YES",
    "1812 Material was: Exempted Fissile",
    "1813 Physical Form: Solid",
    "1814 Chemical Form: Oxide",
    "1815 Uranium Enrichment: Natural",
    "1820 Material was Classified as: LSA-I",
    "1830 Primary Material: CS-137  5 TBq x 10 raised to2  Mass (kg): 10",
    "1840 Secondary Material: Unknown",
    "1850 Total Package Activity: 5 TBq x 10 raised to 2",
    "1860 Total Mass of Contents of Package (kg): Not Applicable",
    "1870 Total Volume of Contents of Package (l): 12",
    "",
    "19 LOSS DATA",
    "1910 Data available: YES",
    "1920 Time Lost (d):    5",
    "1930 Time from Loss to Notification (d): Unknown",
    "1940 Radioactive Material Removed from Package: Unknown",
    "",
    "",
    "20 NARRATIVE ON PACKAGE",
    "2010 Available: YES",
    "Package text",
};

}  // namespace

TEST(PrintLines, NumberAndDateTexts) {
    // The second argument is the width, and shorter numbers are padded on the left.
    EXPECT_EQ(NumberText(5, 4), "   5");
    EXPECT_EQ(TrimmedNumber(5, 4), "5");
    // The minus sign takes up one of the places.
    EXPECT_EQ(NumberText(-1, 2), "-1");
    // The third argument is the number of decimals; the point counts towards the width, so 1.50
    // fills all four places.
    EXPECT_EQ(NumberText(1.5, 4, 2), "1.50");
    // Six digits do not fit in five places, so the text becomes asterisks instead of a cut number.
    EXPECT_EQ(NumberText(123456, 5), "*****");
    // With no decimals the value is rounded, not cut: 2.6 gives 3.
    EXPECT_EQ(NumberText(2.6, 4, 0), "   3");
    // A value that rounds to zero loses its sign; ordinary C formatting would give -0 here.
    EXPECT_EQ(NumberText(-0.2, 3, 0), "  0");
    EXPECT_EQ(DateText(Value(zephor::rt::Date::FromYmd(1998, 3, 7))), "19980307");
    // An empty date gives eight blanks, the same length as a printed date.
    EXPECT_EQ(DateText(Value(zephor::rt::Date())), "        ");
}

TEST(PrintLines, EventFormFromTheBrowserAndTheEditWindow) {
    FakeLookups lookups;
    // Comparing the complete lists also checks the order and the empty lines, which the branch
    // cases below do not.
    EXPECT_EQ(EventFormLines(FieldsOf(Event()), lookups, EventFormFrom::Browser), kEventLines);
    // The edit window has no 1360 line; its 1220 amount is the browser's.
    EXPECT_EQ(EventFormLines(FieldsOf(Event()), lookups, EventFormFrom::EditWindow), Without(kEventLines, "1360 Further Details: NO"));
}

// Each case changes a few fields of the base event and looks for single lines, so a case states
// only what its branch alters.
TEST(PrintLines, EventFormBranches) {
    struct Case {
        const char* name;
        Record changes;
        std::vector<std::string> expect;     // lines that must be there
        // Only the exact text is ruled out; the same label with another value would still pass.
        std::vector<std::string> mustNot;    // lines that must not
    };
    // Unresolved codes are handled line by line: an unknown reporting state keeps its label with
    // nothing after it, while an unknown route state drops the line. An unknown phase also removes
    // the 1415 line, although EV1415 still holds a valid code. EV1451 at 98 overrides the severity
    // left in EV1450. For the amount, 0.1 and 12 print as 0.10 E12, with a leading zero and no
    // plus sign.
    const Case cases[] = {
        {"one form", {{"EV1031", Value(1)}}, {"1030 Muiltiple forms for different Package Types: YES - 1 Form(s)"}, {}},
        {"one form type", {{"EV1030", Value(91)}}, {"1030 Muiltiple forms FOR different Package Types: NO"}, {}},
        {"missing reporting state", {{"EV1015", Value(std::string("QQQQ"))}}, {"1015 Reporting State: "}, {}},
        {"missing route state", {{"EV1121", Value(std::string("QQQQ"))}}, {}, {"1121: "}},
        {"no details", {{"EV1260", Value(0)}}, {"1260 Further Details: NO"}, {"First line"}},
        {"details without memo", {{"OP_MEMO1", Value(std::string("NONE"))}}, {"1260 Further Details: YES"}, {"First line"}},
        {"persons no", {{"EV1250", Value(91)}}, {"1250 Radiological Consequences to Persons: NO"}, {"1251 Maximum Individual Dose (mSv): 12"}},
        {"phase missing", {{"EV1410", Value(16)}, {"EV1415", Value(9)}}, {"1410: At terminal"}, {"1415 In Transit/Terminal From: Road"}},
        {"phase unknown", {{"EV1410", Value(44)}}, {}, {"1415 In Transit/Terminal From: Road", "1410: In transit"}},
        {"severity unknown", {{"EV1451", Value(98)}}, {"1450 Severity Level: Unknown"}, {"1450 Severity Level: Level 1"}},
        {"no local conditions", {{"EV1510", Value(91)}}, {"1510 Information for this section included: NO"}, {"1511 Terrain: Flat"}},
        {"no narrative", {{"EV1610", Value(91)}}, {"1610 Available: NO"}, {"Narrative"}},
        {"no data on operations", {{"EV1310", Value(97)}}, {"1310 Data for this section available: Not Applicable"},
         {"1320 Duration in Number of Days: 3"}},
        {"amount of a tenth", {{"EV1221", Value(0.1)}, {"EV1222", Value(12)}}, {"1220 Increase in External Radiation: YES  -  0.10 E12"}, {}},
    };
    FakeLookups lookups;
    for (const Case& c : cases) {
        // A fresh record for each case keeps one case's changes out of the next.
        Record r = Event();
        // Assignment replaces a field of the fixture or adds one it lacks, such as EV1451.
        for (const auto& [k, v] : c.changes) r[k] = v;
        const auto lines = EventFormLines(FieldsOf(r), lookups, EventFormFrom::Browser);
        // The case name and the line go into the message, since the failing check itself is the
        // same for all cases.
        for (const auto& l : c.expect) EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << c.name << ": " << l;
        for (const auto& l : c.mustNot) EXPECT_EQ(std::find(lines.begin(), lines.end(), l), lines.end()) << c.name << ": " << l;
    }
    // A severity code the table lacks leaves its line empty, right after the 1441 line.
    Record r = Event();
    r["EV1450"] = Value(7);
    const auto lines = EventFormLines(FieldsOf(r), lookups, EventFormFrom::Browser);
    const auto at = std::find(lines.begin(), lines.end(), "1441 Secondary Cause: Fire");
    // This must stop the test on failure, because the next checks read past the found position.
    ASSERT_NE(at, lines.end());
    // The first empty line stands in place of 1450; the second is the usual one before section 15.
    EXPECT_EQ(*(at + 1), "");
    EXPECT_EQ(*(at + 2), "");
    EXPECT_EQ(*(at + 3), "15 LOCAL CONDITIONS");
}

TEST(PrintLines, PackageForm) {
    FakeLookups lookups;
    EXPECT_EQ(PackageFormLines(FieldsOf(Package()), lookups, true), kPackageLines);
    // The last argument decides whether the 1740 line is printed; the record is the same in both
    // calls.
    EXPECT_EQ(PackageFormLines(FieldsOf(Package()), lookups, false), Without(kPackageLines, "1740 Criticality safety Index: 5"));
    struct Case {
        const char* name;
        Record changes;
        std::vector<std::string> expect, mustNot;
    };
    // State fields win over values: EV1713 at 97 hides the certificate number, and with both
    // states set for the primary material, 97 is the one printed. A blank nuclide leaves three
    // blanks after the colon, one before and two after the empty name. The time lost takes its
    // Unknown from EV1921, so 98 in EV1920 itself is an ordinary number, aligned in the same five
    // places as the 5 of the base form.
    const Case cases[] = {
        {"no type", {{"EV1710", Value(9)}}, {}, {"1710 Package type: Type A"}},
        {"certificate na", {{"EV1713", Value(97)}}, {"1712 Package Certificate No: Not Applicable"}, {}},
        {"both states", {{"EV1833", Value(97)}, {"EV1834", Value(98)}}, {"1830 Primary Material: Not Applicable"}, {}},
        {"blank nuclide", {{"EV1830", Value(std::string(""))}}, {"1830 Primary Material:   5 TBq x 10 raised to2  Mass (kg): 10"}, {}},
        {"time unknown", {{"EV1921", Value(98)}, {"EV1920", Value(-1)}}, {"1920 Time Lost (d): Unknown"}, {}},
        {"time 98 is a number", {{"EV1920", Value(98)}}, {"1920 Time Lost (d):   98"}, {}},
        {"no loss data", {{"EV1910", Value(91)}}, {"1910 Data available: NO"}, {"1920 Time Lost (d):    5"}},
        {"no narrative", {{"EV2010", Value(0)}}, {"2010 Available: NO"}, {"Package text"}},
        {"criticality unknown", {{"EV1741", Value(98)}}, {"1740 Criticality safety Index: Unknown"}, {}},
        {"fissile", {{"EV1812", Value(10)}, {"EV1760", Value(97)}}, {"1812 Material was: Fissile", "1760 Loss of Criticality Control: Not Applicable"}, {}},
    };
    for (const Case& c : cases) {
        Record r = Package();
        for (const auto& [k, v] : c.changes) r[k] = v;
        const auto lines = PackageFormLines(FieldsOf(r), lookups, true);
        for (const auto& l : c.expect) EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << c.name << ": " << l;
        for (const auto& l : c.mustNot) EXPECT_EQ(std::find(lines.begin(), lines.end(), l), lines.end()) << c.name << ": " << l;
    }
}

// Builds the expected report from the two form lists, so a change to a form's expected text
// carries over to the report. The event part matches the browser form, 1360 line included.
TEST(PrintLines, EventReportWithNoneAndTwoPackages) {
    FakeLookups lookups;
    std::vector<std::string> expected = {"PART 1. EVENT REPORT", ""};
    for (const std::string& l : kEventLines) {
        if (l == "12 CONSEQUENCES OF EVENT") expected.push_back("");  // two empty lines before section 12
        expected.push_back(l);
    }
    expected.push_back("");
    // The heading of part 2 is expected even when there are no packages.
    expected.push_back("PART 2. PACKAGE FORM");
    // Checked before the package lines are appended, because the same list is then extended for
    // the second check.
    EXPECT_EQ(EventReportLines(FieldsOf(Event()), {}, lookups), expected);
    Record second = Package();
    // A different count in the second package shows up a report that prints the first one twice or
    // swaps the two.
    second["EV1711"] = Value(9);
    // Each package block without the two opening lines of the form.
    for (int package = 0; package < 2; ++package)
        for (std::size_t i = 2; i < kPackageLines.size(); ++i)
            expected.push_back(package == 1 && kPackageLines[i] == "1711 No of additional Similar Packages Affected: 2"
                                   ? "1711 No of additional Similar Packages Affected: 9"
                                   : kPackageLines[i]);
    // The blocks follow each other directly; the empty line between them is the one that opens
    // each block.
    EXPECT_EQ(EventReportLines(FieldsOf(Event()), {FieldsOf(Package()), FieldsOf(second)}, lookups), expected);
}
