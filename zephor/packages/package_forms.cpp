/*
 * Holds the layouts of the package windows as constant tables and hands them out by reference.
 * Each of the four pages exists for editing and for adding, and a PageSpec ties its controls to
 * the lists, switches and rules that act on them. These tables refer to controls and items by
 * text, so a renamed control has to be renamed wherever it is mentioned; the compiler does not
 * notice a mismatch. Rules use item names common to both windows, and switchControl and
 * entryControl turn an item into the control name of the window at hand.
 */
#include "zephor/packages/package_forms.h"

#include <array>

namespace zephor::packages {
namespace {

using gui::ControlKind;
using K = ControlKind;
// Short names for style flags that are joined with |, as for EV1016, which is both hidden and
// disabled.
constexpr unsigned kHidden = gui::Hidden;
constexpr unsigned kDisabled = gui::Disabled;

// --- The windows ---------------------------------------------------------------------------
// Cancel is an ordinary button here: Enter in an entry must not throw away what was typed.
constexpr gui::ControlSpec kEditWindow[] = {
    {100, K::PushButton, "OKBUTTON", 246, 252, 54, 13, "Save"},
    {101, K::PushButton, "CANCELBUTTON", 320, 252, 53, 13, "Cancel", "Cancel"},
    {102, K::TabControl, "TABCONTROLEDITPACKAGE", 6, 6, 450, 240},
    {103, K::SingleLineEdit, "EV1010", 106, 252, 107, 12, "", "1010 KELO File Number:", kDisabled},
    {104, K::SingleLineEdit, "EV1016", 333, 252, 80, 12, "", "1016 Reporting State's File No.:", kHidden | kDisabled},
    {105, K::FixedText, "SC_EV1010", 20, 252, 80, 12, "1010 KELO File Number:"},
    {106, K::SingleLineEdit, "CWHAT", 234, 252, 53, 13, "", "", kHidden | kDisabled, 6},
};
// Buttons, tab area and entries stand where the edit window has them, but the file numbers go into
// CEV1010 and CEV1016, and there is no CWHAT. Both entries end with a number, 20 and 15, which the
// edit window leaves at its default.
constexpr gui::ControlSpec kNewWindow[] = {
    {100, K::PushButton, "OKBUTTON", 246, 252, 54, 13, "Save"},
    {101, K::PushButton, "CANCELBUTTON", 320, 252, 53, 13, "Cancel", "Cancel"},
    {102, K::TabControl, "TABCONTROLNEWPACKAGE", 6, 6, 450, 240},
    {103, K::SingleLineEdit, "CEV1010", 106, 252, 107, 12, "", "1010 KELO File Number:", kDisabled, 20},
    {104, K::SingleLineEdit, "CEV1016", 333, 252, 80, 12, "", "1016 Reporting State's File No.:", kHidden | kDisabled,
     15},
    {105, K::FixedText, "SC_EV1010", 20, 252, 80, 12, "1010 KELO File Number:"},
};
// A form names its control table, so the table has to be declared before it.
constexpr gui::FormSpec kEditWindowForm{"PackageEditWindow", "Edit Package", 463, 272, kEditWindow};
constexpr gui::FormSpec kNewWindowForm{"PackageNewWindow", "Add new package", 463, 273, kNewWindow};

// The browser has a single control of its own, a placeholder. PackageBrowser passes this very name
// to takePlaceOf to put the list in its place, so the name must stay the same in both.
constexpr gui::ControlSpec kBrowser[] = {
    {100, K::Placeholder, "PACKAGESUB_FORM", 6, 6, 287, 122},
};
// Each label is named SC_ followed by the name of the entry it belongs to, and its text is
// repeated in the entry.
constexpr gui::ControlSpec kSubForm[] = {
    {100, K::FixedText, "SC_EV1010", 14, 19, 80, 12, "1010 KELO File Number:"},
    {101, K::FixedText, "SC_EV1710", 14, 37, 66, 12, "1710 Package type:"},
    {102, K::FixedText, "SC_EV1810", 14, 56, 120, 12, "1810 General description of material:"},
    {103, K::SingleLineEdit, "EV1010", 140, 12, 107, 13, "", "1010 KELO File Number:"},
    {104, K::SingleLineEdit, "EV1710", 140, 31, 27, 12, "", "1710 Package type:"},
    {105, K::SingleLineEdit, "EV1810", 140, 49, 27, 13, "", "1810 General description of material:"},
};
// The size just holds the placeholder: 6 + 287 = 293 of 300 across and 6 + 122 = 128 of 136 down.
// It is only a starting size, since the browser's SETUP grows the width to fit the columns of its
// list.
constexpr gui::FormSpec kBrowserForm{"PackageBrowser", "Packages types involved", 300, 136, kBrowser};
constexpr gui::FormSpec kSubFormSpec{"PackageSub_Form", "DataWindow Caption", 400, 121, kSubForm};

// --- Page 1: section 17 package information --------------------------------------------------
constexpr gui::ControlSpec kEditPage1[] = {
    {100, K::FixedText, "SC_EV1710", 12, 18, 67, 12, "1710 Package type:"},
    {101, K::FixedText, "SC_EV1711", 212, 18, 172, 12, "1711 No.of additional similar packages affected:"},
    {102, K::FixedText, "SC_EV1712", 12, 36, 148, 13, "1712 Competent authority identification mark:"},
    {103, K::FixedText, "SC_EV1715", 12, 55, 94, 12, "1715 Mass of package (kg):"},
    {104, K::FixedText, "SC_EV1720", 12, 73, 134, 13, "1720 Most significant packaging material:"},
    {105, K::FixedText, "SC_EV1721", 13, 92, 133, 12, "1721 Next significant packaging material:"},
    {106, K::FixedText, "SC_EV1735", 12, 110, 74, 13, "1735 Transport index:"},
    {107, K::FixedText, "SC_EV1736", 159, 110, 101, 13, "1736 Not applicable/Unknown:"},
    {108, K::FixedText, "SC_EV1750", 13, 147, 87, 13, "1750 Damage to package:"},
    {109, K::FixedText, "SC_EV1760", 13, 166, 100, 12, "1760 Loss of criticality control:"},
    {110, K::ComboBox, "EV1710COMBOBOX", 86, 18, 120, 13},
    {111, K::SingleLineEdit, "EV1711", 390, 18, 27, 12, "", "1711 No.of Additional similar packages affected:"},
    {112, K::SingleLineEdit, "EV1712", 173, 36, 100, 13, "", "1712 Package certificate No.:", 0, 19},
    {113, K::CheckBox, "EV1713CHECKBOX", 293, 36, 80, 12, "1713 Not applicable"},
    {114, K::SingleLineEdit, "EV1715", 173, 55, 47, 12, "", "1715 Mass of Package (kg):"},
    {115, K::CheckBox, "EV1716CHECKBOX", 293, 55, 80, 11, "1716 Unknown"},
    {116, K::ComboBox, "EV1720COMBOBOX", 153, 73, 113, 13},
    {117, K::ComboBox, "EV1721COMBOBOX", 153, 92, 113, 13},
    {118, K::SingleLineEdit, "EV1735", 119, 110, 27, 13, "", "1735 Transport index:"},
    {119, K::ComboBox, "EV1736COMBOBOX", 266, 110, 53, 13},
    {120, K::ComboBox, "EV1750COMBOBOX", 113, 147, 113, 13},
    {121, K::ComboBox, "EV1760COMBOBOX", 113, 166, 73, 13},
    {122, K::GroupBox, "GROUPBOX1", 6, 6, 430, 178, "PACKAGE INFORMATION"},
    {123, K::FixedText, "SC_EV1737", 13, 129, 100, 12, "1740 Criticality safety index:"},
    {124, K::SingleLineEdit, "EV1740", 120, 129, 26, 12, "", "1740 Criticality safety index:"},
    {125, K::FixedText, "SC_EV1738", 160, 129, 100, 12, "1741 Not applicable/Unknown:"},
    {126, K::ComboBox, "EV1741COMBOBOX", 266, 129, 53, 13},
};
// Text entries have an N or C in front here, while combo boxes and check boxes keep the names of
// the edit page. The control numbers agree with that page only from 100 to 119: 120 is NEV1740
// here but EV1750COMBOBOX there. Code meant for both pages must therefore go by name and not by
// number. The labels SC_EV1737 and SC_EV1738 belong to the fields 1740 and 1741, as their texts
// say.
constexpr gui::ControlSpec kNewPage1[] = {
    {100, K::FixedText, "SC_EV1710", 12, 18, 67, 12, "1710 Package type:"},
    {101, K::FixedText, "SC_EV1711", 212, 18, 172, 12, "1711 No.of additional similar packages affected:"},
    {102, K::FixedText, "SC_EV1712", 12, 36, 100, 13, "1712 Package certificate No.:"},
    {103, K::FixedText, "SC_EV1715", 12, 55, 94, 12, "1715 Mass of package (kg):"},
    {104, K::FixedText, "SC_EV1720", 12, 73, 134, 13, "1720 Most significant packaging material:"},
    {105, K::FixedText, "SC_EV1721", 13, 92, 133, 12, "1721 Next significant packaging material:"},
    {106, K::FixedText, "SC_EV1735", 12, 110, 74, 13, "1735 Transport index:"},
    {107, K::FixedText, "SC_EV1736", 159, 110, 101, 13, "1736 Not applicable/Unknown:"},
    {108, K::FixedText, "SC_EV1750", 13, 147, 87, 13, "1750 Damage to package:"},
    {109, K::FixedText, "SC_EV1760", 13, 166, 100, 12, "1760 Loss of criticality control:"},
    {110, K::ComboBox, "EV1710COMBOBOX", 86, 18, 120, 13},
    {111, K::SingleLineEdit, "NEV1711", 390, 18, 27, 12, "", "1711 No.of Additional similar packages affected:"},
    {112, K::SingleLineEdit, "CEV1712", 119, 36, 100, 13, "", "1712 Package certificate No.:", 0, 19},
    {113, K::CheckBox, "EV1713CHECKBOX", 240, 36, 80, 12, "1713 Not applicable"},
    {114, K::SingleLineEdit, "NEV1715", 119, 55, 47, 12, "", "1715 Mass of Package (kg):"},
    {115, K::CheckBox, "EV1716CHECKBOX", 240, 55, 80, 11, "1716 Unknown"},
    {116, K::ComboBox, "EV1720COMBOBOX", 153, 73, 113, 13},
    {117, K::ComboBox, "EV1721COMBOBOX", 153, 92, 113, 13},
    {118, K::SingleLineEdit, "NEV1735", 120, 110, 26, 13, "", "1735 Transport index:"},
    {119, K::ComboBox, "EV1736COMBOBOX", 266, 110, 53, 13},
    {120, K::SingleLineEdit, "NEV1740", 120, 129, 26, 12, "", "1740 Criticality safety index:"},
    {121, K::ComboBox, "EV1741COMBOBOX", 266, 129, 53, 13},
    {122, K::ComboBox, "EV1750COMBOBOX", 120, 147, 112, 13},
    {123, K::ComboBox, "EV1760COMBOBOX", 120, 166, 73, 13},
    {124, K::GroupBox, "GROUPBOX1", 6, 6, 430, 178, "PACKAGE INFORMATION"},
    {125, K::FixedText, "SC_EV1737", 13, 129, 100, 12, "1740 Criticality safety index:"},
    {126, K::FixedText, "SC_EV1738", 160, 129, 100, 12, "1741 Not applicable/Unknown:"},
};
// Every combo box of page 1 has a row here, naming the code list behind it. Fields with the same
// answers share a list: both packaging materials use PKGMAT, and both index fields use NAUNK. One
// table serves both windows because the combo boxes have the same names in each.
constexpr ListSpec kLists1[] = {
    {"EV1710COMBOBOX", "PKGTYPE", true},  {"EV1720COMBOBOX", "PKGMAT", true},
    {"EV1721COMBOBOX", "PKGMAT", true},   {"EV1736COMBOBOX", "NAUNK", true},
    {"EV1741COMBOBOX", "NAUNK", true},    {"EV1750COMBOBOX", "PKDAMAGE", true},
    {"EV1760COMBOBOX", "YESNONAU", true},
};
// Each row gives the item, its control in the edit window and its control in the new window, the
// order on which switchControl depends. EV1715, for example, becomes EV1715 when editing and
// NEV1715 when adding. Only items that a rule of this page acts on are listed, so EV1711 is
// absent.
constexpr SwitchSpec kSwitches1[] = {
    {"EV1712", "EV1712", "CEV1712"},
    {"EV1715", "EV1715", "NEV1715"},
    {"EV1735", "EV1735", "NEV1735"},
    {"EV1740", "EV1740", "NEV1740"},
};
// A rule takes an array of items, so even a single target needs one. The names are items from
// kSwitches1 and not controls, which lets both windows use the same rules.
constexpr std::string_view kItems1712[] = {"EV1712"};
constexpr std::string_view kItems1715[] = {"EV1715"};
constexpr std::string_view kItems1735[] = {"EV1735"};
constexpr std::string_view kItems1740[] = {"EV1740"};
// Nineteen blanks, matching the number 19 at the end of the EV1712 and CEV1712 controls; a change
// to one concerns the other as well.
constexpr std::string_view kBlank19 = "                   ";
// Each rule ties one trigger to one item: check boxes for 1712 and 1715, lists for 1735 and 1740.
// The certificate number is text and gets blanks, where the other three get numbers written as
// text.
constexpr RuleSpec kRules1[] = {
    {RuleTrigger::Box, "EV1713CHECKBOX", kItems1712, "", "", kBlank19, kBlank19},
    {RuleTrigger::Box, "EV1716CHECKBOX", kItems1715, "-1", "-1", "0", "0"},
    {RuleTrigger::List, "EV1736COMBOBOX", kItems1735, "-1", "-1", "0", "0"},
    {RuleTrigger::List, "EV1741COMBOBOX", kItems1740, "-1", "-1", "0", "0"},
};
// These are control names, not items, so each window needs a list of its own. The two index
// entries, 1735 and 1740, are not part of it.
constexpr std::string_view kRight1Edit[] = {"EV1711", "EV1715"};
// The same two entries under their names on the new page; a field added to one list needs its
// counterpart in the other.
constexpr std::string_view kRight1New[] = {"NEV1711", "NEV1715"};

// --- Page 2: section 18 radioactive material -------------------------------------------------
#define ZPH_PAGE2(N1831, N1832, N1835, N1841, N1842, N1845, N1851, N1852, N1860, N1870)                         \
    {100, K::FixedText, "SC_EV1810", 13, 18, 120, 12, "1810 General description of material:"},                  \
    {101, K::FixedText, "SC_EV1812", 13, 55, 67, 12, "1812 Material was:"},                                       \
    {102, K::FixedText, "SC_EV1811", 13, 36, 67, 13, "1811 Special form:"},                                       \
    {103, K::FixedText, "SC_EV1813", 13, 73, 67, 13, "1813 Physical form:"},                                      \
    {104, K::FixedText, "SC_EV1814", 186, 36, 67, 13, "1814 Chemical form:"},                                     \
    {105, K::FixedText, "SC_EV1815", 186, 55, 87, 12, "1815 Uranium enrichment:"},                                \
    {106, K::FixedText, "SC_EV1820", 186, 73, 100, 13, "1820 (LSA/SCO) Material was:"},                           \
    {107, K::FixedText, "SC_EV1830", 13, 116, 47, 13, "1830 Primary:"},                                           \
    {108, K::FixedText, "SC_EV1840", 13, 135, 60, 12, "1840 Secondary:"},                                         \
    {109, K::FixedText, "SC_EV1850", 13, 153, 93, 13, "1850 Total package activity"},                            \
    {110, K::FixedText, "SC_EV1853", 240, 153, 73, 13, "1853 N.a./Unknown:"},                                     \
    {111, K::FixedText, "SC_EV1860", 13, 178, 147, 12, "1860 Total mass of contents of package (kg):"},           \
    {112, K::FixedText, "SC_EV1870", 13, 196, 147, 13, "1870 Total volume of contents of package (l):"},          \
    {113, K::FixedText, "SC_EV1871", 240, 196, 73, 13, "1871 N.a./Unknown:"},                                     \
    {114, K::ComboBox, "EV1810COMBOBOX", 133, 18, 160, 13},                                                      \
    {115, K::ComboBox, "EV1811COMBOBOX", 86, 36, 87, 13},                                                        \
    {116, K::ComboBox, "EV1812COMBOBOX", 86, 55, 87, 13},                                                        \
    {117, K::ComboBox, "EV1813COMBOBOX", 86, 73, 87, 13},                                                        \
    {118, K::ComboBox, "EV1814COMBOBOX", 293, 36, 87, 13},                                                       \
    {119, K::ComboBox, "EV1815COMBOBOX", 293, 55, 87, 13},                                                       \
    {120, K::ComboBox, "EV1820COMBOBOX", 293, 73, 87, 13},                                                       \
    {121, K::ComboBox, "EV1830COMBOBOX", 73, 116, 60, 13},                                                       \
    {122, K::SingleLineEdit, N1831, 146, 116, 27, 13, "", "1831:"},                                              \
    {123, K::SingleLineEdit, N1832, 200, 116, 33, 13, "", "1832:"},                                              \
    {124, K::CheckBox, "EV1833CHECKBOX", 246, 116, 27, 12, "N.a."},                                              \
    {125, K::CheckBox, "EV1834CHECKBOX", 280, 116, 46, 12, "Unknown"},                                           \
    {126, K::SingleLineEdit, N1835, 333, 116, 33, 13, "", "1835:"},                                              \
    {127, K::ComboBox, "EV1840COMBOBOX", 73, 135, 60, 13},                                                       \
    {128, K::SingleLineEdit, N1841, 146, 135, 27, 12, "", "1841:"},                                              \
    {129, K::SingleLineEdit, N1842, 200, 135, 33, 12, "", "1842:"},                                              \
    {130, K::CheckBox, "EV1843CHECKBOX", 246, 135, 27, 11, "N.a."},                                              \
    {131, K::CheckBox, "EV1844CHECKBOX", 280, 135, 46, 11, "Unknown"},                                           \
    {132, K::SingleLineEdit, N1845, 333, 135, 33, 12, "", "1845:"},                                              \
    {133, K::SingleLineEdit, N1851, 146, 153, 27, 13, "", "1851:"},                                              \
    {134, K::SingleLineEdit, N1852, 200, 153, 33, 13, "", "1852:"},                                              \
    {135, K::ComboBox, "EV1853COMBOBOX", 313, 153, 53, 13},                                                      \
    {136, K::SingleLineEdit, N1860, 166, 178, 40, 12, "", "1860 Total mass of contents of Package (kg):"},      \
    {137, K::SingleLineEdit, N1870, 166, 196, 40, 13, "", "1870 Total volume of contents of package (l):"},     \
    {138, K::CentredText, "FIXEDTEXT15", 74, 104, 39, 12, "Isotope"},                                            \
    {139, K::FixedText, "FIXEDTEXT16", 126, 104, 60, 12, "Activity (TBq) x10"},                                  \
    {140, K::FixedText, "FIXEDTEXT17", 193, 104, 53, 12, "raised to power"},                                     \
    {141, K::FixedText, "FIXEDTEXT18", 334, 104, 39, 12, "Mass (kg)"},                                           \
    {142, K::FixedText, "SC_EV1872", 240, 178, 73, 12, "1861 N.a./Unknown:"},                                    \
    {143, K::GroupBox, "GROUPBOX1", 6, 6, 380, 209, "RADIOACTIVE MATERIAL INFORMATION"},                         \
    {144, K::GroupBox, "GROUPBOX2", 6, 92, 380, 80, "RADIOACTIVE MATERIAL IN PACKAGE"},                          \
    {145, K::ComboBox, "EV1861COMBOBOX", 313, 178, 53, 13},                                                      \
    {146, K::ComboBox, "EV1871COMBOBOX", 313, 196, 53, 13},                                                      \
    {147, K::FixedText, "SC_EV1854", 113, 153, 27, 13, "1851:"},

// The macro spells out all 48 controls and leaves open just the ten entry names in which the two
// pages differ. The arguments go by position: exchanging two of them would put an entry beside the
// wrong label without any compile error. The macro body ends in a comma, so the closing brace can
// follow at once.
constexpr gui::ControlSpec kEditPage2[] = {
    ZPH_PAGE2("EV1831", "EV1832", "EV1835", "EV1841", "EV1842", "EV1845", "EV1851", "EV1852", "EV1860", "EV1870")};
// The same ten entries in the same order, with N in front. Because both pages come from one macro,
// control numbers and places agree here, unlike on page 1.
constexpr gui::ControlSpec kNewPage2[] = {ZPH_PAGE2("NEV1831", "NEV1832", "NEV1835", "NEV1841", "NEV1842",
                                                    "NEV1845", "NEV1851", "NEV1852", "NEV1860", "NEV1870")};
#undef ZPH_PAGE2

// Every combo box of page 2 has a row. This table and kListsNew2 differ in two flags only:
// EV1810COMBOBOX has true here and false there, and EV1811COMBOBOX has them the other way round.
// They cannot be merged without changing one of the windows. The two isotope lists carry a second
// flag that the other rows leave at its default.
constexpr ListSpec kListsEdit2[] = {
    {"EV1810COMBOBOX", "MATERIAL", true},  {"EV1811COMBOBOX", "YESNOUN", false},
    {"EV1812COMBOBOX", "FISSILE", true},   {"EV1813COMBOBOX", "PHYSICAL", true},
    {"EV1814COMBOBOX", "CHEMICAL", true},  {"EV1815COMBOBOX", "ENRICH", true},
    {"EV1820COMBOBOX", "LSASCO", true},    {"EV1830COMBOBOX", "ISOTOPE", true, true},
    {"EV1840COMBOBOX", "ISOTOPE", true, true}, {"EV1853COMBOBOX", "NAUNK", true},
    {"EV1861COMBOBOX", "NAUNK", true},     {"EV1871COMBOBOX", "NAUNK", true},
};
// Apart from the flags of EV1810COMBOBOX and EV1811COMBOBOX, a change to a row here usually
// concerns kListsEdit2 too, since the combo boxes and code lists are the same.
constexpr ListSpec kListsNew2[] = {
    {"EV1810COMBOBOX", "MATERIAL", false}, {"EV1811COMBOBOX", "YESNOUN", true},
    {"EV1812COMBOBOX", "FISSILE", true},   {"EV1813COMBOBOX", "PHYSICAL", true},
    {"EV1814COMBOBOX", "CHEMICAL", true},  {"EV1815COMBOBOX", "ENRICH", true},
    {"EV1820COMBOBOX", "LSASCO", true},    {"EV1830COMBOBOX", "ISOTOPE", true, true},
    {"EV1840COMBOBOX", "ISOTOPE", true, true}, {"EV1853COMBOBOX", "NAUNK", true},
    {"EV1861COMBOBOX", "NAUNK", true},     {"EV1871COMBOBOX", "NAUNK", true},
};
// The isotope items EV1830 and EV1840 are listed although their control is the same in both
// windows: no control has the plain item name, so the lookup has to supply EV1830COMBOBOX. The
// twelve items are exactly those named by the groups below.
constexpr SwitchSpec kSwitches2[] = {
    {"EV1830", "EV1830COMBOBOX", "EV1830COMBOBOX"}, {"EV1831", "EV1831", "NEV1831"},
    {"EV1832", "EV1832", "NEV1832"},                {"EV1835", "EV1835", "NEV1835"},
    {"EV1840", "EV1840COMBOBOX", "EV1840COMBOBOX"}, {"EV1841", "EV1841", "NEV1841"},
    {"EV1842", "EV1842", "NEV1842"},                {"EV1845", "EV1845", "NEV1845"},
    {"EV1851", "EV1851", "NEV1851"},                {"EV1852", "EV1852", "NEV1852"},
    {"EV1860", "EV1860", "NEV1860"},                {"EV1870", "EV1870", "NEV1870"},
};
// Isotope, activity, power of ten and mass make up one row of the page and are handled as one
// group, because "N.a." or "Unknown" is said of the row as a whole. By the column headings, 3 in
// EV1831 with -2 in EV1832 reads as 3 x 10^-2, or 0.03 TBq.
constexpr std::string_view kPrimaryRow[] = {"EV1830", "EV1831", "EV1832", "EV1835"};
// The same four columns for the second isotope. It is a group of its own with its own boxes, so it
// can be marked as not applicable while the primary row is filled in.
constexpr std::string_view kSecondaryRow[] = {"EV1840", "EV1841", "EV1842", "EV1845"};
// The two entries are one value: 4 and 2 read as 4 x 10^2, or 400 TBq. They share a rule because
// neither says anything without the other.
constexpr std::string_view kTotalActivity[] = {"EV1851", "EV1852"};
// Mass and volume stand in separate groups since each has its own list for "N.a./Unknown".
constexpr std::string_view kTotalMass[] = {"EV1860"};
constexpr std::string_view kTotalVolume[] = {"EV1870"};
// Each isotope row has two boxes, so it needs two rules on the same group, and each rule names the
// other box as its partner. EV1833CHECKBOX names EV1834CHECKBOX and the reverse; a box that is
// renamed must be changed in both rules. The false before the partner only fills its place, as the
// values go by position. The totals are governed by one list each and need no partner.
constexpr RuleSpec kRules2[] = {
    {RuleTrigger::Box, "EV1833CHECKBOX", kPrimaryRow, "", "", "", "", false, "EV1834CHECKBOX"},
    {RuleTrigger::Box, "EV1834CHECKBOX", kPrimaryRow, "", "", "", "", false, "EV1833CHECKBOX"},
    {RuleTrigger::Box, "EV1843CHECKBOX", kSecondaryRow, "", "", "", "", false, "EV1844CHECKBOX"},
    {RuleTrigger::Box, "EV1844CHECKBOX", kSecondaryRow, "", "", "", "", false, "EV1843CHECKBOX"},
    {RuleTrigger::List, "EV1853COMBOBOX", kTotalActivity, "", "", "0", "0"},
    {RuleTrigger::List, "EV1861COMBOBOX", kTotalMass, "-1", "", "0", "0"},
    {RuleTrigger::List, "EV1871COMBOBOX", kTotalVolume, "-1", "", "0", "0"},
};
// All ten text entries of the page are listed, in the order of the macro's arguments. On page 1
// some of the text entries are left out.
constexpr std::string_view kRight2Edit[] = {"EV1831", "EV1832", "EV1835", "EV1841", "EV1842",
                                            "EV1845", "EV1851", "EV1852", "EV1860", "EV1870"};
// The counterpart for the new page; it has to follow the names passed to the macro for kNewPage2.
constexpr std::string_view kRight2New[] = {"NEV1831", "NEV1832", "NEV1835", "NEV1841", "NEV1842",
                                           "NEV1845", "NEV1851", "NEV1852", "NEV1860", "NEV1870"};

// --- Page 3: section 19 loss data ------------------------------------------------------------
constexpr gui::ControlSpec kEditPage3[] = {
    {100, K::FixedText, "SC_EV1910", 14, 19, 73, 12, "1910 Data available?:"},
    {101, K::FixedText, "SC_EV1920", 14, 43, 113, 13, "1920 Time lost (in number of days):"},
    {102, K::FixedText, "SC_EV1930", 13, 61, 173, 12, "1930 Time from loss to notification (in number of days):"},
    {103, K::FixedText, "SC_EV1940", 13, 80, 167, 12, "1940 Radioactive material removed from package?:"},
    {104, K::FixedText, "SC_EV1942", 13, 98, 127, 12, "1942 Radioactive material recovered?:"},
    {105, K::CheckBox, "EV1910CHECKBOX", 93, 18, 47, 11, "Yes"},
    {106, K::SingleLineEdit, "EV1920", 193, 43, 27, 12, "", "1920 Time lost (in number of days):"},
    {107, K::CheckBox, "EV1921CHECKBOX", 240, 43, 80, 11, "1921 Unknown"},
    {108, K::SingleLineEdit, "EV1930", 193, 61, 27, 12, "", "1930 Time from loss to notification (in number of days):"},
    {109, K::CheckBox, "EV1931CHECKBOX", 240, 61, 80, 11, "1931 Unknown"},
    {110, K::ComboBox, "EV1940COMBOBOX", 193, 80, 53, 13},
    {111, K::ComboBox, "EV1942COMBOBOX", 193, 98, 53, 13},
    {112, K::GroupBox, "GROUPBOX1", 7, 6, 379, 30, "LOSS DATA (Complete only if package was lost or misdirected)"},
    {113, K::GroupBox, "GROUPBOX2", 7, 30, 379, 93, ""},
};
// The control numbers and their fields are those of the edit page, and only NEV1920 and NEV1930
// have other names. Everything stands 4 units further right and 3 or 4 units lower, so coordinates
// cannot be copied from one page to the other unchanged.
constexpr gui::ControlSpec kNewPage3[] = {
    {100, K::FixedText, "SC_EV1910", 18, 22, 73, 13, "1910 Data available?:"},
    {101, K::FixedText, "SC_EV1920", 18, 47, 113, 12, "1920 Time lost (in number of days):"},
    {102, K::FixedText, "SC_EV1930", 17, 65, 173, 12, "1930 Time from loss to notification (in number of days):"},
    {103, K::FixedText, "SC_EV1940", 17, 83, 167, 13, "1940 Radioactive material removed from package?:"},
    {104, K::FixedText, "SC_EV1942", 17, 102, 127, 12, "1942 Radioactive material recovered?:"},
    {105, K::CheckBox, "EV1910CHECKBOX", 97, 22, 47, 11, "Yes"},
    {106, K::SingleLineEdit, "NEV1920", 197, 46, 27, 13, "", "1920 Time lost (in number of days):"},
    {107, K::CheckBox, "EV1921CHECKBOX", 244, 46, 80, 11, "1921 Unknown"},
    {108, K::SingleLineEdit, "NEV1930", 197, 65, 27, 12, "", "1930 Time from loss to notification (in number of days):"},
    {109, K::CheckBox, "EV1931CHECKBOX", 244, 65, 80, 11, "1931 Unknown"},
    {110, K::ComboBox, "EV1940COMBOBOX", 197, 83, 53, 13},
    {111, K::ComboBox, "EV1942COMBOBOX", 197, 102, 53, 13},
    {112, K::GroupBox, "GROUPBOX1", 11, 9, 379, 31, "LOSS DATA (Complete only if package was lost or misdirected)"},
    {113, K::GroupBox, "GROUPBOX2", 11, 34, 379, 92, ""},
};
// Both questions take their answers from the same code list. The table serves both windows, as the
// combo boxes are named alike.
constexpr ListSpec kLists3[] = {{"EV1940COMBOBOX", "YESNOUN", false}, {"EV1942COMBOBOX", "YESNOUN", false}};
// Only the two day counts have different names in the two windows. The boxes and lists of this
// page have no row, and switchControl gives an empty name for them.
constexpr SwitchSpec kSwitches3[] = {{"EV1920", "EV1920", "NEV1920"}, {"EV1930", "EV1930", "NEV1930"}};
// The two day counts have an array each, because each "Unknown" box concerns just one of them.
constexpr std::string_view kItems1920[] = {"EV1920"};
constexpr std::string_view kItems1930[] = {"EV1930"};
// This list mixes two kinds of names: EV1920 and EV1930 are items that kSwitches3 translates,
// while the other four are control names valid in both windows. It holds every input of the page
// except EV1910CHECKBOX, the question whether there is any loss data at all. An input added to the
// page belongs here too if it depends on that answer.
constexpr std::string_view kSection19[] = {"EV1920", "EV1921CHECKBOX", "EV1930", "EV1931CHECKBOX",
                                           "EV1940COMBOBOX", "EV1942COMBOBOX"};
// The first rule names no items; what belongs to it is kSection19, which the page tables pass
// separately. In the other two, the leading pair of values is for a ticked box and the empty pair
// for an unticked one. With 12 typed as the days lost, ticking shows 0, and unticking leaves that
// 0 and does not bring back the 12.
constexpr RuleSpec kRules3[] = {
    {RuleTrigger::Box, "EV1910CHECKBOX", {}, "", "", "", "", true, "", true},
    // A ticked "Unknown" shows 0 until the save stores -1; unticking keeps what is shown.
    {RuleTrigger::Box, "EV1921CHECKBOX", kItems1920, "0", "0", "", ""},
    {RuleTrigger::Box, "EV1931CHECKBOX", kItems1930, "0", "0", "", ""},
};
// Only the day counts are text entries on this page, so they make up the whole list.
constexpr std::string_view kRight3Edit[] = {"EV1920", "EV1930"};
// The same two under the names used in kNewPage3.
constexpr std::string_view kRight3New[] = {"NEV1920", "NEV1930"};

// --- Page 4: section 20 narrative ------------------------------------------------------------
constexpr gui::ControlSpec kPage4[] = {
    {100, K::GroupBox, "GROUPBOX1", 6, 6, 380, 49, "NARRATIVE ON PACKAGE"},
    {101, K::FixedText, "FIXEDTEXT1", 14, 19, 366, 11,
     "(As distinct from that on event. May, however, be combined with event if desired)"},
    {102, K::FixedText, "SC_EV1260", 13, 37, 120, 12, "2010 Available?"},
    {103, K::CheckBox, "EV2010CHECKBOX", 73, 36, 40, 12, "Yes"},
    {104, K::PushButton, "DETAILBUTTON", 226, 36, 87, 13, "View/Edit Details"},
    {105, K::SingleLineEdit, "OP_MEMO", 240, 80, 113, 12, "", "Op Memo1:", kHidden},
};
// The item and the control differ only in case, but switchControl compares exactly: DetailButton
// is found, while DETAILBUTTON as an item gives an empty name.
constexpr SwitchSpec kSwitches4[] = {{"DetailButton", "DETAILBUTTON", "DETAILBUTTON"}};
// Must be spelled like the item in kSwitches4, not like the control.
constexpr std::string_view kDetail[] = {"DetailButton"};
// The button holds no value, so the value texts are empty. The closing true is shared only with
// EV1910CHECKBOX: both boxes say that data exists, where the "N.a." and "Unknown" boxes say that
// it is missing.
constexpr RuleSpec kRules4[] = {
    {RuleTrigger::Box, "EV2010CHECKBOX", kDetail, "", "", "", "", false, "", true},
};

// The position in the array is the page number less one, so the rows must stay in this order. The
// parts of a row go by position too: an empty pair of braces stands for a part the page does not
// have, such as the lists of page 4, and leaving it out would shift the parts behind it. Only page
// 3 fills the place before the last, with kSection19.
const std::array<PageSpec, 4> kEditPages{{
    {"EDITPACKAGE_PAGE1", "1700", {"EDITPACKAGE_PAGE1", "DataWindow Caption", 396, 217, kEditPage1}, kLists1,
     kSwitches1, kRules1, {}, kRight1Edit},
    {"EDITPACKAGE_PAGE2", "1800", {"EDITPACKAGE_PAGE2", "DataWindow Caption", 393, 240, kEditPage2}, kListsEdit2,
     kSwitches2, kRules2, {}, kRight2Edit},
    {"EDITPACKAGE_PAGE3", "1900", {"EDITPACKAGE_PAGE3", "DataWindow Caption", 393, 179, kEditPage3}, kLists3,
     kSwitches3, kRules3, kSection19, kRight3Edit},
    {"EDITPACKAGE_PAGE4", "2000", {"EDITPACKAGE_PAGE4", "DataWindow Caption", 394, 149, kPage4}, {}, kSwitches4,
     kRules4, {}, {}},
}};
// The order matches kEditPages, so a page number means the same section in both windows. Switches
// and rules are the very same tables, and a change to them affects editing and adding alike. Page
// 2 has its own lists, and page 4 even shares its controls. The form sizes differ: page 3 is 400
// by 222 here and 393 by 179 for editing.
const std::array<PageSpec, 4> kNewPages{{
    {"NEWPACKAGE_PAGE1", "1700", {"NEWPACKAGE_PAGE1", "DataWindow Caption", 400, 223, kNewPage1}, kLists1,
     kSwitches1, kRules1, {}, kRight1New},
    {"NEWPACKAGE_PAGE2", "1800", {"NEWPACKAGE_PAGE2", "DataWindow Caption", 400, 245, kNewPage2}, kListsNew2,
     kSwitches2, kRules2, {}, kRight2New},
    {"NEWPACKAGE_PAGE3", "1900", {"NEWPACKAGE_PAGE3", "DataWindow Caption", 400, 222, kNewPage3}, kLists3,
     kSwitches3, kRules3, kSection19, kRight3New},
    {"NEWPACKAGE_PAGE4", "2000", {"NEWPACKAGE_PAGE4", "DataWindow Caption", 400, 223, kPage4}, {}, kSwitches4,
     kRules4, {}, {}},
}};

// Entries of the new pages: item name and control name.
constexpr std::pair<std::string_view, std::string_view> kNewEntries[] = {
    {"EV1711", "NEV1711"}, {"EV1712", "CEV1712"}, {"EV1715", "NEV1715"}, {"EV1735", "NEV1735"},
    {"EV1740", "NEV1740"}, {"EV1831", "NEV1831"}, {"EV1832", "NEV1832"}, {"EV1835", "NEV1835"},
    {"EV1841", "NEV1841"}, {"EV1842", "NEV1842"}, {"EV1845", "NEV1845"}, {"EV1851", "NEV1851"},
    {"EV1852", "NEV1852"}, {"EV1860", "NEV1860"}, {"EV1870", "NEV1870"}, {"EV1920", "NEV1920"},
    {"EV1930", "NEV1930"},
};

}  // namespace

// Pages count from 1: page 1 is element 0 and page 4 is element 3. The reference stays valid for
// the rest of the program, since it points into a constant table.
const PageSpec& pageSpec(WindowMode mode, int page) {
    // Every mode other than Edit gets the pages for adding.
    const auto& pages = mode == WindowMode::Edit ? kEditPages : kNewPages;
    // at() checks the range: page 5 asks for element 4 and throws std::out_of_range, and so does
    // page 0, whose -1 becomes a huge number in the cast.
    return pages.at(static_cast<size_t>(page - 1));
}

// The four forms are returned as references to constants, so callers can keep them but not alter
// them. A window that needs another size changes itself and leaves its form as it is.
const gui::FormSpec& editWindowForm() { return kEditWindowForm; }
const gui::FormSpec& newWindowForm() { return kNewWindowForm; }
const gui::FormSpec& browserForm() { return kBrowserForm; }
const gui::FormSpec& browserSubForm() { return kSubFormSpec; }

// Looks for the item among the page's switches and picks the name for the window at hand. On page
// 1, EV1740 gives NEV1740 when adding. EV1711 gives an empty name although it has a control,
// because no row lists it.
std::string_view switchControl(const PageSpec& page, WindowMode mode, std::string_view item) {
    for (const SwitchSpec& s : page.switches)
        if (s.item == item) return mode == WindowMode::Edit ? s.editControl : s.newControl;
    // The empty name is the only sign that the item is unknown, so a caller has to test for it
    // before looking up a control.
    return {};
}

// Unlike switchControl, this falls back on the item itself: EV1712 gives CEV1712 when adding but
// EV1712 when editing, and EV1940COMBOBOX comes back unchanged in both. A text entry of a new page
// whose name differs from its item must have a row in kNewEntries, or the name returned will match
// no control.
std::string_view entryControl(WindowMode mode, std::string_view item) {
    if (mode == WindowMode::New)
        for (const auto& [i, c] : kNewEntries)
            if (i == item) return c;
    // This view refers to the caller's own characters, which must live as long as the result is
    // used.
    return item;
}

}  // namespace zephor::packages
