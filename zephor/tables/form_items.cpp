// The form items of the event table "Event.dbf" (67 fields) and the package table "Package.dbf"
// (54 fields): one row per field, in the order the table file holds them. Captions are kept
// exactly as the field specs have always carried them, odd spacing and spelling included, since
// windows and prints show them as they stand.
#include "zephor/tables/form_items.h"

namespace zephor::tables {
namespace {

using K = ValueKind;

// One row of an item table. Empty strings stand for "none".
struct ItemRow {
    // Rows are filled by position, so a member inserted or moved here shifts the meaning of every
    // row below. The name must be unique within its table, because TableDesc::field returns the
    // first match.
    const char* name;
    // The rows use C, N, D and L. Coded answers are stored in N fields, while the VALUE column of
    // the code tables is C with length 2, so comparing the two needs a conversion between number
    // and text.
    char type;
    // Width in the table file. The memo keys are 22 wide, the same as OP_MEMO in the memo tables,
    // and must stay equal to it, or a key could be cut short and no longer match.
    int length;
    // Only EV1221 has decimals: length 4 with 2 decimals leaves one digit before the point, so the
    // largest value it can hold is 9.99. The other items are whole numbers or not numeric.
    int decimals;
    // Belongs to the main tables only: stagingFields in catalogue.cpp replaces it with one made
    // from the field name, so the staging copy of EV1020 reads "Ev1020".
    const char* caption;
    // Filled only for the two markers EV1281 and EV1291. It ends up as the description in the
    // field's HyperLabel, next to the caption and the help context.
    const char* description;
    // Goes together with the columns after it: Code rows name a code table, StateCode rows name
    // ICAOCODE and Nuclide rows name ISOTOPE, while Mantissa and Power rows name each other as
    // partner. A row that changes its kind usually needs those columns changed as well.
    K kind;
    // A class name from catalogue.cpp, not a file name. Nothing here checks it, and for a misspelt
    // name findTable returns nullptr. Several items may share one table, as EV1720 and EV1721 do
    // with PKGMAT. Some Marker rows name NAUNK, others no table.
    const char* codeTable;
    // The marker that belongs to this item: EV1280, the number of injured people, names EV1281,
    // "Unknown". The link runs one way, since a marker row does not name its items. One marker can
    // serve several of them: EV1830, EV1831, EV1832 and EV1835 all name EV1833.
    const char* companion;
    // A second marker, used only in the two nuclide groups: EV1834 for the primary one and EV1844
    // for the secondary. It is filled only where companion is filled too.
    const char* companion2;
    // Joins the two halves of one figure, and each half names the other: EV1831 is the mantissa
    // and EV1832 the power. The halves need not be neighbours, as EV1221 stands in section 12 and
    // EV1222 near the end of the record. Renaming one half means changing the other row too.
    const char* partner;
    // The item whose answer decides whether this one applies. It is a field of the same table, so
    // one record is enough to settle the question: EV1251, the dose, depends on EV1250 in its own
    // event record.
    const char* switchField;
    // The answers of switchField under which the item applies, separated by blanks. EV1031 applies
    // when EV1030 is 90; EV1415 and EV1416 apply when EV1410 is 15 or 16. It is empty exactly when
    // switchField is empty.
    const char* switchValues;
};

// clang-format off
constexpr ItemRow kEventItems[] = {
    // Section 10, event identification
    {"EV1010", 'C', 20, 0, "1010 KELO File Number", "", K::EventKey, "", "", "", "", "", ""},
    {"EV1011", 'C', 5, 0, "1011 KELO ID No:", "", K::Plain, "", "", "", "", "", ""},
    {"EV1015", 'C', 4, 0, "1015 Reporting State", "", K::StateCode, "ICAOCODE", "", "", "", "", ""},
    {"EV1016", 'C', 15, 0, "1016 Reporting State's File No.", "", K::Plain, "", "", "", "", "", ""},
    {"EV1020", 'D', 8, 0, "1020 Date of Event", "", K::Plain, "", "", "", "", "", ""},
    {"EV1021", 'D', 8, 0, "1021 Date of Initial Report ", "", K::Plain, "", "", "", "", "", ""},
    {"EV1022", 'D', 8, 0, "1022 Date of this Report", "", K::Plain, "", "", "", "", "", ""},
    {"EV1030", 'N', 2, 0, "1030 Are there  multiple forms for different Pacakge Types?", "", K::YesNoBox, "", "", "", "", "", ""},
    {"EV1031", 'N', 2, 0, "1031 If Yes, How many Forms?", "", K::Plain, "", "", "", "", "EV1030", "90"},
    // Section 11, routing, vehicle and consignment details
    {"EV1110", 'C', 30, 0, "1110 Location of Event", "", K::Plain, "", "", "", "", "", ""},
    {"EV1111", 'C', 4, 0, "1111 ", "", K::StateCode, "ICAOCODE", "", "", "", "", ""},
    {"EV1115", 'C', 30, 0, "1115 Shipment Route, Start", "", K::Plain, "", "", "", "", "", ""},
    {"EV1116", 'C', 4, 0, "1116", "", K::StateCode, "ICAOCODE", "", "", "", "", ""},
    {"EV1120", 'C', 30, 0, "1120 Shipment Route, Destination", "", K::Plain, "", "", "", "", "", ""},
    {"EV1121", 'C', 4, 0, "1121", "", K::StateCode, "ICAOCODE", "", "", "", "", ""},
    {"EV1130", 'N', 2, 0, "1130 Carriage", "", K::Code, "CARRIAGE", "", "", "", "", ""},
    {"EV1140", 'N', 2, 0, "1140 Exclusive Use", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1141", 'N', 2, 0, "1141 Operational Controls Required", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1142", 'N', 2, 0, "1142 Special Arrangement", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1150", 'N', 2, 0, "1150 No. of Packages Involved", "", K::Plain, "", "", "", "", "", ""},
    {"EV1151", 'N', 4, 0, "1151 No. of Packages in Consignment", "", K::Plain, "", "", "", "", "", ""},
    // Section 12, consequences of the event
    {"EV1220", 'N', 2, 0, "1220 Increase in External Radiation?", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1221", 'N', 4, 2, "1221 If Yes, How much? (%)", "", K::Mantissa, "", "", "", "EV1222", "EV1220", "90"},
    {"EV1230", 'N', 2, 0, "1230 Release of Activity within Package?", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1231", 'N', 2, 0, "1231 External Release of Activity?", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1240", 'N', 2, 0, "1240 Contamination of Objects?", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1241", 'N', 2, 0, "1241 Contamination of Land Area?", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1242", 'N', 2, 0, "1242 Contamination of Water?", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1250", 'N', 2, 0, "1250 Radiological Consequences to Persons", "", K::Code, "YESNO", "", "", "", "", ""},
    {"EV1251", 'N', 7, 0, "1251 If Yes, Max. Individual Dose (mSv)", "", K::Plain, "", "", "", "", "EV1250", "90"},
    {"EV1252", 'N', 5, 0, "1252 If Yes, Total No. of Persons Involved", "", K::Plain, "", "", "", "", "EV1250", "90"},
    {"EV1260", 'N', 2, 0, "1260 Are Further Details on 1220-1242 available?", "", K::YesNoBox, "", "", "", "", "", ""},
    {"OP_MEMO1", 'C', 22, 0, "Op Memo1", "", K::MemoKey, "", "", "", "", "EV1260", "90"},
    {"EV1280", 'N', 5, 0, "1280 No. of Injured People", "", K::Plain, "", "EV1281", "", "", "", ""},
    {"EV1281", 'N', 2, 0, "1281 Unknown", "If the No. of Injured People is Unknown, Mark here!", K::Marker, "", "", "", "", "", ""},
    {"EV1290", 'N', 5, 0, "1290 No. of Deaths", "", K::Plain, "", "EV1291", "", "", "", ""},
    {"EV1291", 'N', 2, 0, "1291 Unknown", "If the No. of Deaths is Unknown, Mark here!", K::Marker, "", "", "", "", "", ""},
    // Section 13, radiological emergency operations
    {"EV1310", 'N', 2, 0, "1310 Data for this section available?", "", K::Code, "YESNONA", "", "", "", "", ""},
    {"EV1320", 'N', 4, 0, "1320 Duration in number of Days", "", K::Plain, "", "", "", "", "EV1310", "90"},
    {"EV1330", 'N', 4, 0, "1330 No. of Workers Involved", "", K::Plain, "", "", "", "", "EV1310", "90"},
    // Section 14, details of the event
    {"EV1410", 'N', 2, 0, "1410 Phase in Transport where the Damage to or Loss of the Pack", "", K::Code, "PHASE", "", "", "", "", ""},
    {"EV1415", 'N', 2, 0, "1415 In Transit/Terminal, From", "", K::Code, "MODES", "", "", "", "EV1410", "15 16"},
    {"EV1416", 'N', 2, 0, "1416 In Transit/Terminal, To", "", K::Code, "MODES2", "", "", "", "EV1410", "15 16"},
    {"EV1420", 'N', 2, 0, "1420 Classification of Event", "", K::Code, "EVCLASS", "", "", "", "", ""},
    {"EV1440", 'N', 2, 0, "1440 Primary Cause of Event", "", K::Code, "EVCAUSE", "", "", "", "", ""},
    {"EV1441", 'N', 2, 0, "1441 Secondary Cause of Event", "", K::Code, "EVCAUSE2", "", "", "", "", ""},
    {"EV1450", 'N', 2, 0, "1450 Severity Level", "", K::Code, "SEVERITY", "EV1451", "", "", "", ""},
    {"EV1451", 'N', 2, 0, "1451 Unknown", "", K::Marker, "", "", "", "", "", ""},
    // Section 15, local conditions (only when item 1510 is 90)
    {"EV1510", 'N', 2, 0, "1510 Information for this Section Included?", "", K::YesNoBox, "", "", "", "", "", ""},
    {"EV1511", 'N', 2, 0, "1511 Terrain", "", K::Code, "TERRAIN", "", "", "", "EV1510", "90"},
    {"EV1512", 'N', 6, 0, "1512 Depth of Water (m)", "", K::Plain, "", "EV1513", "", "", "EV1510", "90"},
    {"EV1513", 'N', 2, 0, "1513 Unknown", "", K::Marker, "", "", "", "", "EV1510", "90"},
    {"EV1520", 'N', 2, 0, "1520 Surface Condition", "", K::Code, "SURFACE", "", "", "", "EV1510", "90"},
    {"EV1521", 'N', 2, 0, "1521 Precipitation", "", K::Code, "PRECIP", "", "", "", "EV1510", "90"},
    {"EV1522", 'N', 3, 0, "1522 Temperature (C)", "", K::Plain, "", "EV1523", "", "", "EV1510", "90"},
    {"EV1523", 'N', 2, 0, "1523 Unknown", "", K::Marker, "", "", "", "", "EV1510", "90"},
    {"EV1530", 'N', 3, 0, "1530 Wind Speed (km/h)", "", K::Plain, "", "EV1531", "", "", "EV1510", "90"},
    {"EV1531", 'N', 2, 0, "1531 Unknown", "", K::Marker, "", "", "", "", "EV1510", "90"},
    {"EV1535", 'N', 2, 0, "1535 Wind, gusting", "", K::Code, "YESNO", "", "", "", "EV1510", "90"},
    {"EV1536", 'N', 2, 0, "1536 Wind, calm", "", K::Code, "YESNO", "", "", "", "EV1510", "90"},
    {"EV1540", 'N', 2, 0, "1540 Population Density", "", K::Code, "POPULATE", "", "", "", "EV1510", "90"},
    // Section 16, narrative
    {"EV1610", 'N', 2, 0, "1610 Details of Event available?", "", K::YesNoBox, "", "", "", "", "", ""},
    {"OP_MEMO2", 'C', 22, 0, "Op Memo2", "", K::MemoKey, "", "", "", "", "EV1610", "90"},
    {"COMPLETE", 'L', 1, 0, "Complete", "", K::Complete, "", "", "", "", "", ""},
    // Later additions, kept at the end of the record
    {"EV1222", 'N', 3, 0, "Ev1222", "", K::Power, "", "", "", "EV1221", "", ""},
    {"EV1360", 'N', 2, 0, "Ev1360", "", K::YesNoBox, "", "", "", "", "", ""},
    {"OP_MEMO3", 'C', 22, 0, "Op Memo3", "", K::MemoKey, "", "", "", "", "EV1360", "90"},
};

// EV1010 and EV1016 are not listed here: the package table labels them with the event's specs.
constexpr ItemRow kPackageItems[] = {
    // Section 17, package information
    {"EV1710", 'N', 2, 0, "1710 Package type", "", K::Code, "PKGTYPE", "", "", "", "", ""},
    {"EV1711", 'N', 4, 0, "1711 No.of Additional similar packages affected", "", K::Plain, "", "", "", "", "", ""},
    {"EV1712", 'C', 19, 0, "1712 Package certificate No.", "", K::Plain, "", "EV1713", "", "", "", ""},
    {"EV1713", 'N', 2, 0, "Ev1713", "", K::Marker, "", "", "", "", "", ""},
    {"EV1715", 'N', 7, 0, "1715 Mass of Package (kg)", "", K::Plain, "", "EV1716", "", "", "", ""},
    {"EV1716", 'N', 2, 0, "Ev1716", "", K::Marker, "", "", "", "", "", ""},
    {"EV1720", 'N', 2, 0, "1720 Most significant packing material", "", K::Code, "PKGMAT", "", "", "", "", ""},
    {"EV1721", 'N', 2, 0, "1721 Next significant packing material", "", K::Code, "PKGMAT", "", "", "", "", ""},
    {"EV1735", 'N', 4, 0, "1735 Transport index", "", K::Plain, "", "EV1736", "", "", "", ""},
    {"EV1736", 'N', 2, 0, "1736 TI", "", K::Marker, "NAUNK", "", "", "", "", ""},
    {"EV1750", 'N', 2, 0, "1750 Damage to package", "", K::Code, "PKDAMAGE", "", "", "", "", ""},
    {"EV1760", 'N', 2, 0, "1760 Loss of criticality control", "", K::Code, "YESNONAU", "", "", "", "", ""},
    // Section 18, radioactive material information
    {"EV1810", 'N', 2, 0, "1810 General description of material", "", K::Code, "MATERIAL", "", "", "", "", ""},
    {"EV1812", 'N', 2, 0, "1812 Material was", "", K::Code, "FISSILE", "", "", "", "", ""},
    {"EV1811", 'N', 2, 0, "1811 Special form", "", K::Code, "YESNOUN", "", "", "", "", ""},
    {"EV1813", 'N', 2, 0, "1813 Physical form", "", K::Code, "PHYSICAL", "", "", "", "", ""},
    {"EV1814", 'N', 2, 0, "1814 Chemical form", "", K::Code, "CHEMICAL", "", "", "", "", ""},
    {"EV1815", 'N', 2, 0, "1815 Uranium enrichment", "", K::Code, "ENRICH", "", "", "", "", ""},
    {"EV1820", 'N', 2, 0, "1820 (LSA/SCO) Material was", "", K::Code, "LSASCO", "", "", "", "", ""},
    {"EV1830", 'C', 6, 0, "1830 Primary", "", K::Nuclide, "ISOTOPE", "EV1833", "EV1834", "", "", ""},
    {"EV1831", 'N', 2, 0, "1831", "", K::Mantissa, "", "EV1833", "EV1834", "EV1832", "", ""},
    {"EV1832", 'N', 3, 0, "1832", "", K::Power, "", "EV1833", "EV1834", "EV1831", "", ""},
    {"EV1833", 'N', 2, 0, "1833", "", K::Marker, "", "", "", "", "", ""},
    {"EV1834", 'N', 2, 0, "1834", "", K::Marker, "", "", "", "", "", ""},
    {"EV1835", 'N', 5, 0, "1835", "", K::Plain, "", "EV1833", "EV1834", "", "", ""},
    {"EV1840", 'C', 6, 0, "1840 Secondary", "", K::Nuclide, "ISOTOPE", "EV1843", "EV1844", "", "", ""},
    {"EV1841", 'N', 2, 0, "1841", "", K::Mantissa, "", "EV1843", "EV1844", "EV1842", "", ""},
    {"EV1842", 'N', 3, 0, "1842", "", K::Power, "", "EV1843", "EV1844", "EV1841", "", ""},
    {"EV1843", 'N', 2, 0, "1843", "", K::Marker, "", "", "", "", "", ""},
    {"EV1844", 'N', 2, 0, "1844", "", K::Marker, "", "", "", "", "", ""},
    {"EV1845", 'N', 5, 0, "1845", "", K::Plain, "", "EV1843", "EV1844", "", "", ""},
    {"EV1850", 'N', 2, 0, "1850 Total package activity", "", K::Plain, "", "", "", "", "", ""},
    {"EV1851", 'N', 2, 0, "1851", "", K::Mantissa, "", "EV1853", "", "EV1852", "", ""},
    {"EV1852", 'N', 3, 0, "1852", "", K::Power, "", "EV1853", "", "EV1851", "", ""},
    {"EV1853", 'N', 2, 0, "EV1853", "", K::Marker, "NAUNK", "", "", "", "", ""},
    {"EV1854", 'N', 2, 0, "1854", "", K::Plain, "", "", "", "", "", ""},
    {"EV1860", 'N', 6, 0, "1860 Total mass of contents of Package (kg)", "", K::Plain, "", "EV1861", "", "", "", ""},
    {"EV1861", 'N', 2, 0, "EV1861", "", K::Marker, "NAUNK", "", "", "", "", ""},
    {"EV1870", 'N', 4, 0, "1870 Total volume of contents of package (l)", "", K::Plain, "", "EV1871", "", "", "", ""},
    {"EV1871", 'N', 2, 0, "EV1871", "", K::Marker, "NAUNK", "", "", "", "", ""},
    // Section 19, loss data (only when item 1910 is 90)
    {"EV1910", 'N', 2, 0, "1910 Data available?", "", K::YesNoBox, "", "", "", "", "", ""},
    {"EV1920", 'N', 4, 0, "1920 Time lost (in number of days)", "", K::Plain, "", "EV1921", "", "", "EV1910", "90"},
    {"EV1921", 'N', 2, 0, "Ev1921 ", "", K::Marker, "", "", "", "", "EV1910", "90"},
    {"EV1930", 'N', 4, 0, "1930 Time from loss to notification (in number of days)", "", K::Plain, "", "EV1931", "", "", "EV1910", "90"},
    {"EV1931", 'N', 2, 0, "Ev1931", "", K::Marker, "", "", "", "", "EV1910", "90"},
    {"EV1940", 'N', 2, 0, "1940 Radioactive material removed from package?", "", K::Code, "YESNOUN", "", "", "", "EV1910", "90"},
    {"EV1942", 'N', 2, 0, "1942 Radioactive material recovered?", "", K::Code, "YESNOUN", "", "", "", "EV1910", "90"},
    // Section 20, narrative
    {"EV2010", 'N', 2, 0, "Ev2010", "", K::YesNoBox, "", "", "", "", "", ""},
    {"OP_MEMO", 'C', 22, 0, "Op Memo", "", K::MemoKey, "", "", "", "", "EV2010", "90"},
    {"COMPLETE", 'L', 1, 0, "Complete", "", K::Complete, "", "", "", "", "", ""},
    // Later additions to section 17, kept at the end of the record
    {"EV1740", 'N', 4, 0, "Ev1740", "", K::Plain, "", "EV1741", "", "", "", ""},
    {"EV1741", 'N', 2, 0, "Ev1741", "", K::Marker, "NAUNK", "", "", "", "", ""},
};
// clang-format on

FieldSpecDesc makeSpec(const ItemRow& r, std::string_view specPrefix, std::string_view helpPrefix) {
    // Two prefixes are needed because the package table spells them differently: EV1710 gets the
    // spec class "PACKAGE_EV1710" but the help context "Package_EV1710".
    FieldSpecDesc f;
    f.name = r.name;
    // The prefix is used as given, whereas generated in catalogue.cpp puts it in upper case, so
    // callers must pass it in its final spelling.
    f.specClass = std::string(specPrefix) + "_" + r.name;
    f.helpContext = std::string(helpPrefix) + "_" + r.name;
    f.caption = r.caption;
    f.description = r.description;
    // A plain cast from the row's letter, with no check; MakeFieldSpec later turns it back into
    // the same letter for the table library.
    f.type = static_cast<FieldType>(r.type);
    f.length = r.length;
    f.decimals = r.decimals;
    // This function itself sets none of the columns from kind onward; they are left to
    // copyMeaning. The same helper carries them on when stagingFields builds a staging copy from
    // the finished specs.
    copyMeaning(r, f);
    return f;
}

}  // namespace

// Builds a new list on each call, so a caller may change its copy freely. The row order becomes
// the column order of the table, because EVENTS sets no fileOrder and fileLayout then follows the
// field list. That is why additions stand at the end of the array, not within their section.
std::vector<FieldSpecDesc> eventItems() {
    std::vector<FieldSpecDesc> out;
    out.reserve(std::size(kEventItems));
    // Both prefixes are the same here, so EV1010 gets "EVENTS_EV1010" as spec class and as help
    // context.
    for (const auto& r : kEventItems) out.push_back(makeSpec(r, "EVENTS", "EVENTS"));
    return out;
}

// Puts EV1010 and EV1016 first and the package's own rows after them, 54 fields in all.
// TEMPPACKAGE starts from the same list, so a row added to kPackageItems reaches the staging table
// as well, in both its field list and its file order.
std::vector<FieldSpecDesc> packageItems() {
    std::vector<FieldSpecDesc> out;
    // The 2 stands for the rows taken over from the event items. It affects capacity only: a wrong
    // figure would cost a reallocation, not a field.
    out.reserve(std::size(kPackageItems) + 2);
    // The package's copies of the event key and item 1016 carry the event's own field specs.
    for (const auto& r : kEventItems) {
        // The names are char pointers, and == on those would compare addresses; string_view
        // compares the text. Taking the event's rows keeps type and width equal in both tables, so
        // a 20-character event number fits the package's EV1010, the key of Package.ntx. The spec
        // class also stays "EVENTS_EV1010", without the package prefix.
        if (std::string_view(r.name) == "EV1010" || std::string_view(r.name) == "EV1016")
            out.push_back(makeSpec(r, "EVENTS", "EVENTS"));
    }
    // The narrative key is called OP_MEMO here, while the event table has OP_MEMO1 to OP_MEMO3.
    // COMPLETE exists in both tables under one name and is told apart by its prefix:
    // "PACKAGE_COMPLETE" and "EVENTS_COMPLETE".
    for (const auto& r : kPackageItems) out.push_back(makeSpec(r, "PACKAGE", "Package"));
    return out;
}

}  // namespace zephor::tables
