/*
 * Turns one event or package record into the text lines of a printed form. The three public
 * builders each fill one vector of lines, and Form, which holds one record, the lookups and that
 * vector, does the appending. EventForm and PackageForm set the order of the sections and decide
 * which answers open further items. Order is everything here: a line's place on paper is its place
 * in the vector, so items must be called in printing order. Numbers and dates go through the text
 * functions at the end, which keep them to fixed widths.
 */
#include "zephor/printing/print_lines.h"
#include "zephor/platform/runtime/strings.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

namespace zephor::printing {

namespace {

using zephor::rt::Value;

// Answer codes as the records hold them, so the values are tied to stored data. A list may give a
// code another sense: for EV1812, 91 selects "Exempted Fissile", not a plain no.
constexpr int kYes = 90, kNo = 91, kNotApplicable = 97, kUnknown = 98, kOther = 99;


// One accepted code of a ChoiceItem and the complete line printed for it, label included.
struct Choice {
    int code;
    const char* text;
};

// The rules of the forms over one record, appending to the document's lines.
class Form {
public:
    // Keeps references only, so the record, the lookups and the vector must outlive the Form.
    // Several Forms may append to the same vector in turn, as EventReportLines does.
    Form(const Fields& fields, Lookups& lookups, std::vector<std::string>& lines) : f_(fields), lk_(lookups), lines_(lines) {}

    std::string Text(const char* field) const { return zephor::rt::RTrim(f_(field).AsString()); }
    double Number(const char* field) const { return f_(field).AsNumber(); }
    // Codes are compared as integers, so the number is rounded rather than cut: 89.9999 counts as
    // 90, where truncation would give 89.
    int Code(const char* field) const { return int(std::lround(f_(field).AsNumber())); }

    // An appended line, and the same line set later (a line appended before its text is known).
    std::size_t Append(std::string text = {}) {
        // Gives back the index and not a reference, because a later push_back may move the
        // strings.
        lines_.push_back(std::move(text));
        return lines_.size() - 1;
    }
    void Set(std::size_t line, std::string text) { lines_[line] = std::move(text); }

    void Empty() { Append(); }
    void Fixed(const char* text) { Append(text); }
    // The empty lines go before the heading, so they separate it from the section above.
    void Break(const char* heading, int emptyLines = 1) {
        for (int i = 0; i < emptyLines; ++i) Empty();
        Fixed(heading);
    }
    void TextItem(const char* label, const char* field) { Append(label + Text(field)); }
    void DateItem(const char* label, const char* field) { Append(label + DateText(f_(field))); }
    void NumberItem(const char* label, const char* field, int width, int decimals = 0, bool trimmed = true) {
        // Untrimmed numbers stay right-aligned in their width: 3 in width 5 prints with four
        // leading spaces. Trimmed ones follow the label directly.
        Append(label + (trimmed ? TrimmedNumber(Number(field), width, decimals) : NumberText(Number(field), width, decimals)));
    }
    // The line is appended first; a code the list does not hold leaves it empty.
    int ChoiceItem(const char* field, std::initializer_list<Choice> choices) {
        // Appending before the code is known keeps the item's place on the form, so an unlisted
        // code gives a blank line instead of moving the following items up. CodeLookup behaves the
        // other way and drops the line.
        const std::size_t line = Append();
        const int code = Code(field);
        for (const Choice& c : choices)
            if (c.code == code) Set(line, c.text);
        // The code is returned even when no text matched, so a caller can test it to decide
        // whether dependent items follow.
        return code;
    }
    // The common answers YES, NO and Unknown to a label.
    int YesNoUnknown(const char* field, const std::string& label) {
        // Same rule as ChoiceItem: a code other than 90, 91 or 98 leaves a blank line without the
        // label.
        const std::size_t line = Append();
        const int code = Code(field);
        if (code == kYes) Set(line, label + "YES");
        else if (code == kNo) Set(line, label + "NO");
        else if (code == kUnknown) Set(line, label + "Unknown");
        return code;
    }
    // YES for 90, NO for anything else; true for YES.
    bool YesOrNo(const char* field, const std::string& yes, const std::string& no) {
        // There is no third state here: 98 or an unanswered field prints the NO text, and callers
        // then skip the items that depend on a YES.
        const bool answer = Code(field) == kYes;
        Append(answer ? yes : no);
        return answer;
    }
    // No line at all when the table has no record for the code.
    void CodeLookup(const char* label, std::string_view table, const char* field) {
        if (auto text = CodeLookupText(table, field)) Append(label + *text);
    }
    std::optional<std::string> CodeLookupText(std::string_view table, const char* field) { return lk_.CodeText(table, Code(field)); }
    // The unknown state when the companion holds 98, else the value's line.
    void Companion(const char* companion, const char* unknown, const std::function<void()>& value) {
        // The value is passed as a callback because its items append as they run; building it
        // beforehand would print both lines. Any companion code other than 98, including 97, leads
        // to the value.
        if (Code(companion) == kUnknown) Append(unknown);
        else value();
    }
    void StateLookup(const char* label, const char* field, bool writeWhenMissing) {
        // The state code is handed over without the trimming that Text does. With writeWhenMissing
        // the label is printed alone when no name is found; otherwise the line is dropped.
        const auto name = lk_.StateName(f_(field).AsString());
        if (name || writeWhenMissing) Append(label + name.value_or(std::string()));
    }
    void Detail(const char* keyField) {
        // Prints one form line for each line of the detail text, and nothing when the lookup
        // returns none. The key is a field of the record, not the text itself.
        for (const std::string& line : lk_.DetailText(f_(keyField).AsString())) Append(line);
    }

private:
    const Fields& f_;
    Lookups& lk_;
    std::vector<std::string>& lines_;
};

// Writes sections 10 to 16. The origin changes two things only: the report puts two empty lines
// before section 12 instead of one, and the edit window leaves out item 1360 with its detail text.
void EventForm(Form& e, EventFormFrom from) {
    // Section 10.
    e.Fixed("10 EVENT IDENTIFICATION");
    e.TextItem("1010 KELO File Number: ", "EV1010");
    e.TextItem("1011 KELO ID No: ", "EV1011");
    e.StateLookup("1015 Reporting State: ", "EV1015", true);
    e.TextItem("1016 Reporting State's File Number: ", "EV1016");
    e.DateItem("1020 Date of Event: ", "EV1020");
    e.DateItem("1021 Date of Initial Report: ", "EV1022");
    // The form count is padded to two columns and not trimmed, so the words after it start in the
    // same place. The count is read only when EV1030 holds 90.
    if (e.Code("EV1030") == kYes)
        e.Append("1030 Muiltiple forms for different Package Types: YES -" + NumberText(e.Number("EV1031"), 2) + " Form(s)");
    else
        e.Append("1030 Muiltiple forms FOR different Package Types: NO");

    // Section 11.
    e.Break("11 ROUTING, VEHICLE AND CONSIGNMENT DETAILS");
    e.TextItem("1110 Location of Event: ", "EV1110");
    e.StateLookup("1111: ", "EV1111", true);
    e.TextItem("1115 Shipment Route, start: ", "EV1115");
    // Items 1116 and 1121 vanish when the state is not found, whereas 1015 and 1111 above keep
    // their label.
    e.StateLookup("1116: ", "EV1116", false);
    e.TextItem("1120 Shipment Route, destination: ", "EV1120");
    e.StateLookup("1121: ", "EV1121", false);
    e.ChoiceItem("EV1130", {{10, "1130 Carrige: Commercial"}, {11, "1130 Carrige: Private"}, {kUnknown, "1130 Carrige: Unknown"},
                            {kOther, "1130 Carrige: Other"}});
    e.YesNoUnknown("EV1140", "1140 Exclusive Use: ");
    e.YesNoUnknown("EV1141", "1141 Operational Controls Required: ");
    e.YesNoUnknown("EV1142", "1142 Special Arrangement: ");
    e.NumberItem("1150 Number of Package Types Involved: ", "EV1150", 2);
    e.NumberItem("1151 Number of Package in Consignment: ", "EV1151", 4);

    // Section 12.
    e.Break("12 CONSEQUENCES OF EVENT", from == EventFormFrom::Report ? 2 : 1);
    e.Fixed("Radiological Consequences:");
    {
        // The fraction of A2 as mantissa and power of ten, from every window alike.
        const std::size_t line = e.Append();
        // For YES the mantissa has four columns with two decimals: 2.5 prints as 2.50, while 10
        // would need five characters (10.00) and prints as ****. The power of ten follows after "
        // E".
        const int code = e.Code("EV1220");
        if (code == kYes)
            e.Set(line, "1220 Increase in External Radiation: YES  -  " + TrimmedNumber(e.Number("EV1221"), 4, 2) + " E" +
                            TrimmedNumber(e.Number("EV1222"), 3));
        else if (code == kNo)
            e.Set(line, "1220 Increase in External Radiation: NO");
        else if (code == kUnknown)
            e.Set(line, "1220 Increase in External Radiation: Unknown");
    }
    e.YesNoUnknown("EV1230", "1230 Release of Activity within Package: ");
    e.YesNoUnknown("EV1231", "1231 External Release of Activity: ");
    e.YesNoUnknown("EV1240", "1240 Contamination of Objects: ");
    e.YesNoUnknown("EV1241", "1241 Contamination of Land Area: ");
    e.YesNoUnknown("EV1242", "1242 Contamination of Water: ");
    // The dose and the number of persons are printed only after a YES; any other answer leaves
    // both items out.
    if (e.YesNoUnknown("EV1250", "1250 Radiological Consequences to Persons: ") == kYes) {
        e.NumberItem("1251 Maximum Individual Dose (mSv): ", "EV1251", 7);
        e.NumberItem("1252 Total No. of Persons Involved: ", "EV1252", 5);
    }
    if (e.YesOrNo("EV1260", "1260 Further Details: YES", "1260 Further Details: NO")) e.Detail("OP_MEMO1");
    e.Fixed("Non-Radiological Consequences:");
    // EV1281 says whether the count in EV1280 is known. At 98 the stored count is ignored,
    // whatever it holds.
    e.Companion("EV1281", "1280 Number of Injured People: Unknown", [&] { e.NumberItem("1280 Number of Injured People: ", "EV1280", 5, 0, false); });
    e.Companion("EV1291", "1290 Number of Injured People: Unknown", [&] { e.NumberItem("1290 Number of Injured People: ", "EV1290", 5, 0, false); });

    // Section 13.
    e.Break("13 RADIOLOGICAL EMERGENCY OPERATIONS");
    if (e.ChoiceItem("EV1310", {{kYes, "1310 Data for this section available: YES"},
                                {kNo, "1310 Data for this section available: NO"},
                                {kNotApplicable, "1310 Data for this section available: Not Applicable"}}) == kYes) {
        e.NumberItem("1320 Duration in Number of Days: ", "EV1320", 4);
        e.NumberItem("1330 Number of Workers Involved: ", "EV1330", 4);
    }
    // The origin must be tested first: YesOrNo appends its line as a side effect, so the reverse
    // order would print 1360 for the edit window too.
    if (from != EventFormFrom::EditWindow && e.YesOrNo("EV1360", "1360 Further Details: YES", "1360 Further Details: NO"))
        e.Detail("OP_MEMO3");

    // Section 14.
    e.Break("14 DETAILS OF EVENT");
    e.Fixed("Phase in Transport where the Damage to or Loss of the Package Occured:");
    // Without a phase text the 1410 line is missing, and so are 1415 and 1416, even when the code
    // is 15 or 16.
    if (auto phase = e.CodeLookupText("PHASE", "EV1410")) {
        e.Append("1410: " + *phase);
        const int code = e.Code("EV1410");
        // Only these two phase codes bring the from and to lines, each of which still needs a
        // record in its own table.
        if (code == 15 || code == 16) {
            e.CodeLookup("1415 In Transit/Terminal From: ", "MODES", "EV1415");
            e.CodeLookup("1416 In Transit/Terminal to: ", "MODES2", "EV1416");
        }
    }
    e.CodeLookup("1420 Classification of Event: ", "EVCLASS", "EV1420");
    e.CodeLookup("1440 Primary Cause: ", "EVCAUSE", "EV1440");
    // The secondary cause's answers are those the entry windows offer for it.
    e.CodeLookup("1441 Secondary Cause: ", "EVCAUSE2", "EV1441");
    {
        // The line is reserved first, so unlike the lookups above, a severity without a table
        // record leaves a blank line. A 98 in EV1451 takes precedence over the code in EV1450.
        const std::size_t line = e.Append();
        if (e.Code("EV1451") == kUnknown) e.Set(line, "1450 Severity Level: Unknown");
        else if (auto severity = e.CodeLookupText("SEVERITY", "EV1450")) e.Set(line, "1450 Severity Level: " + *severity);
    }

    // Section 15.
    e.Break("15 LOCAL CONDITIONS");
    // This answer governs the whole section: unless it is YES, items 1511 to 1540 are skipped and
    // only the NO line stands under the heading.
    if (e.YesOrNo("EV1510", "1510 Information for this section included: YES", "1510 Information for this section included: NO")) {
        e.CodeLookup("1511 Terrain: ", "TERRAIN", "EV1511");
        e.Companion("EV1513", "1512 Depth of Water: Unknown", [&] { e.NumberItem("1512 Depth of Water: ", "EV1512", 5, 0, false); });
        e.CodeLookup("1520 Surface Condition: ", "SURFACE", "EV1520");
        e.CodeLookup("1521 Precipitation: ", "PRECIP", "EV1521");
        // The three columns include the minus sign, so -99 fits and -100 prints as ***.
        e.Companion("EV1523", "1522 Temperature (Celsius): Unknown", [&] { e.NumberItem("1522 Temperature (Celsius): ", "EV1522", 3, 0, false); });
        e.Companion("EV1531", "1530 Wind Speed (km/h): Unknown", [&] { e.NumberItem("1530 Wind Speed (km/h): ", "EV1530", 3, 0, false); });
        e.YesNoUnknown("EV1535", "1535 Wind, gusting: ");
        e.YesNoUnknown("EV1536", "1536 Wind, calm: ");
        e.CodeLookup("1540 Population Density: ", "POPULATE", "EV1540");
    }

    // Section 16.
    e.Break("16 NARRATIVE ON EVENT");
    if (e.YesOrNo("EV1610", "1610 Available: YES", "1610 Available: NO")) e.Detail("OP_MEMO2");
}

// A value line, or the state its companion holds: the state lines in the order given, then the
// value.
struct StateLine {
    // A row matches when this field holds the code; rows of one item may name different fields.
    const char* companion;
    int code;
    const char* text;
};

// Writes sections 17 to 20 for one package. withKey puts an empty line and the file number in
// front, and editWindow adds item 1740; the combined report asks for 1740 but not for the file
// number.
void PackageForm(Form& p, bool editWindow, bool withKey) {
    auto companion = [&](std::initializer_list<StateLine> states, const std::function<void()>& value) {
        for (const StateLine& s : states)
            if (p.Code(s.companion) == s.code) {
                // The first matching row ends the search, so the order of the rows is a priority.
                // With EV1833 at 97 and EV1834 at 98, item 1830 prints "Not Applicable" and the
                // unknown row is never reached.
                p.Append(s.text);
                return;
            }
        value();
    };
    if (withKey) {
        p.Empty();
        p.TextItem("1010 KELO File Number: ", "EV1010");
    }
    p.Break("17 PACKAGE INFORMATION");
    p.CodeLookup("1710 Package type: ", "PKGTYPE", "EV1710");
    p.NumberItem("1711 No of additional Similar Packages Affected: ", "EV1711", 4);
    // Only 97 replaces the certificate number; with any other code in EV1713 the text of EV1712 is
    // printed, even if it is blank.
    companion({{"EV1713", kNotApplicable, "1712 Package Certificate No: Not Applicable"}},
              [&] { p.TextItem("1712 Package Certificate No: ", "EV1712"); });
    companion({{"EV1716", kUnknown, "1715 Mass of Package: Unknown"}}, [&] { p.NumberItem("1715 Mass of Package. (kg): ", "EV1715", 7); });
    p.CodeLookup("1720 Primary Significant Packaging Material: ", "PKGMAT", "EV1720");
    p.CodeLookup("1721 Secondary Significant Packaging Material: ", "PKGMAT", "EV1721");
    companion({{"EV1736", kNotApplicable, "1735 Transport Index: Not Applicable"}, {"EV1736", kUnknown, "1735 Transport Index: Unknown"}},
              [&] { p.NumberItem("1735 Transport Index: ", "EV1735", 4); });
    if (editWindow)
        companion({{"EV1741", kNotApplicable, "1740 Criticality safety Index: Not Applicable"},
                   {"EV1741", kUnknown, "1740 Criticality safety Index: Unknown"}},
                  [&] { p.NumberItem("1740 Criticality safety Index: ", "EV1740", 4); });
    p.CodeLookup("1750 Damage to Package: ", "PKDAMAGE", "EV1750");
    p.ChoiceItem("EV1760", {{kYes, "1760 Loss of Criticality Control: YES"},
                            {kNo, "1760 Loss of Criticality Control: NO"},
                            {kNotApplicable, "1760 Loss of Criticality Control: Not Applicable"},
                            {kUnknown, "1760 Loss of Criticality Control: Unknown"}});

    p.Break("18 RADIOACTIVE MATERIAL INFORMATION");
    p.CodeLookup("1810 General Description: ", "MATERIAL", "EV1810");
    p.YesNoUnknown("EV1811", "1811 Special Form Material: ");
    p.ChoiceItem("EV1812", {{10, "1812 Material was: Fissile"}, {kNo, "1812 Material was: Exempted Fissile"}, {kOther, "1812 Material was: Other"}});
    p.CodeLookup("1813 Physical Form: ", "PHYSICAL", "EV1813");
    p.CodeLookup("1814 Chemical Form: ", "CHEMICAL", "EV1814");
    p.CodeLookup("1815 Uranium Enrichment: ", "ENRICH", "EV1815");
    p.CodeLookup("1820 Material was Classified as: ", "LSASCO", "EV1820");
    // Shared by the primary and secondary material, which differ only in label and field names.
    // The mantissa gets two columns, so 100 prints as ** and larger activities must be carried by
    // the exponent.
    auto material = [&](const char* label, const char* nuclide, const char* mantissa, const char* exponent, const char* mass) {
        p.Append(label + p.Text(nuclide) + "  " + TrimmedNumber(p.Number(mantissa), 2) + " TBq x 10 raised to" +
                 TrimmedNumber(p.Number(exponent), 3) + "  Mass (kg): " + TrimmedNumber(p.Number(mass), 5));
    };
    companion({{"EV1833", kNotApplicable, "1830 Primary Material: Not Applicable"}, {"EV1834", kUnknown, "1830 Primary Material: Unknown"}},
              [&] { material("1830 Primary Material: ", "EV1830", "EV1831", "EV1832", "EV1835"); });
    companion({{"EV1843", kNotApplicable, "1840 Secondary Material: Not Applicable"}, {"EV1844", kUnknown, "1840 Secondary Material: Unknown"}},
              [&] { material("1840 Secondary Material: ", "EV1840", "EV1841", "EV1842", "EV1845"); });
    companion({{"EV1853", kNotApplicable, "1850 Total Package Activity: Not Applicable"}, {"EV1853", kUnknown, "1850 Total Package Activity: Unknown"}},
              [&] {
                  p.Append("1850 Total Package Activity: " + TrimmedNumber(p.Number("EV1851"), 2) + " TBq x 10 raised to " +
                           TrimmedNumber(p.Number("EV1852"), 3));
              });
    companion({{"EV1861", kNotApplicable, "1860 Total Mass of Contents of Package (kg): Not Applicable"},
               {"EV1861", kUnknown, "1860 Total Mass of Contents of Package (kg): Unknown"}},
              [&] { p.NumberItem("1860 Total Mass of Contents of Package (kg): ", "EV1860", 6); });
    companion({{"EV1871", kNotApplicable, "1870 Total Volume of Contents of Package (l): Not Applicable"},
               {"EV1871", kUnknown, "1870 Total Volume of Contents of Package (l): Unknown"}},
              [&] { p.NumberItem("1870 Total Volume of Contents of Package (l): ", "EV1870", 4); });

    p.Break("19 LOSS DATA");
    // As with section 15, anything but YES ends the section after this line.
    if (p.YesOrNo("EV1910", "1910 Data available: YES", "1910 Data available: NO")) {
        companion({{"EV1921", kUnknown, "1920 Time Lost (d): Unknown"}}, [&] { p.NumberItem("1920 Time Lost (d): ", "EV1920", 4, 0, false); });
        companion({{"EV1931", kUnknown, "1930 Time from Loss to Notification (d): Unknown"}},
                  [&] { p.NumberItem("1930 Time from Loss to Notification (d): ", "EV1930", 4, 0, false); });
        p.YesNoUnknown("EV1940", "1940 Radioactive Material Removed from Package: ");
        p.YesNoUnknown("EV1942", "1942 Radioactive Material Recovered: ");
    }

    p.Break("20 NARRATIVE ON PACKAGE");
    if (p.YesOrNo("EV2010", "2010 Available: YES", "2010 Available: NO")) p.Detail("OP_MEMO");
}

}  // namespace

std::vector<std::string> EventFormLines(const Fields& event, Lookups& lookups, EventFormFrom from) {
    std::vector<std::string> lines;
    Form form(event, lookups, lines);
    EventForm(form, from);
    return lines;
}

std::vector<std::string> PackageFormLines(const Fields& package, Lookups& lookups, bool editWindow, bool withKey) {
    std::vector<std::string> lines;
    Form form(package, lookups, lines);
    PackageForm(form, editWindow, withKey);
    return lines;
}

std::vector<std::string> EventReportLines(const Fields& event, const std::vector<Fields>& packages, Lookups& lookups) {
    // The form appends behind these two lines, so the title stays on top.
    std::vector<std::string> lines = {"PART 1. EVENT REPORT", ""};
    Form form(event, lookups, lines);
    EventForm(form, EventFormFrom::Report);
    lines.push_back("");
    lines.push_back("PART 2. PACKAGE FORM");
    // Each package needs its own Form, since a Form is bound to one record, but all write to the
    // same vector and so follow one another in the order given. With no packages the part 2
    // heading stands alone.
    for (const Fields& p : packages) {
        Form pf(p, lookups, lines);
        PackageForm(pf, true, false);
    }
    return lines;
}

// Right-aligns the number in the given width, rounded to the given decimals. A number that needs
// more characters becomes a row of asterisks, so a cut-off figure is never printed as if it were
// the value.
std::string NumberText(double value, int width, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    std::string s = buf;
    if (s == std::string(std::size_t(width), ' ')) return s;
    // "-0" of a value rounded to zero is "0" as a number text.
    if (std::string_view(buf).find_first_not_of(" -0.") == std::string_view::npos && s.find('-') != std::string::npos) {
        // This has to come before the width check. In width 4 with two decimals, -0.004 first
        // gives "-0.00", five characters and thus asterisks; printed again as zero it is "0.00"
        // and fits.
        std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, 0.0);
        s = buf;
    }
    // 123 in width 2 gives **. A value so large that the buffer cut its text is caught here too,
    // as the remaining 63 characters still exceed the widths the forms use.
    if (int(s.size()) > width) return std::string(std::size_t(std::max(width, 0)), '*');
    return s;
}

std::string TrimmedNumber(double value, int width, int decimals) {
    // Strips only the padding: the width still sets the limit, and an overflow keeps its
    // asterisks.
    return zephor::rt::LTrim(NumberText(value, width, decimals));
}

std::string DateText(const zephor::rt::Value& date) {
    const zephor::rt::Date d = date.AsDate();
    // An empty date gives eight spaces, the same length as a real one.
    if (d.IsEmpty()) return std::string(8, ' ');
    char buf[16];
    // Year, month and day run together without separators, with zeros in front, so March is 03.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.Year(), d.Month(), d.Day());
    return buf;
}

}  // namespace zephor::printing
