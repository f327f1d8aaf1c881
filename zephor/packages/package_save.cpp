/*
 * Turns a snapshot of the four pages into two results: the first gap in the entered data, and an
 * ordered list of field assignments for the edited or the appended record. It touches neither
 * windows nor tables. The caller runs findGap first, lets the user decide about a gap, and hands
 * that decision to a save function as the complete flag, which ends up in the field COMPLETE. Both
 * saves treat codes 97 and 98 as reasons for a missing number. They differ in that the new save
 * writes the entered numbers too, while the edit save relies on them being in the record already.
 */
#include "zephor/packages/package_save.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/tables/items.h"

#include <cmath>
#include <cstdlib>
#include <tuple>

namespace zephor::packages {
namespace {

using tables::CODENO;
using tables::CODEUNKNOWN;
using tables::CODEYES;
constexpr int CODENA = tables::CODENOTAPPLICABLE;

// strtod reads the leading number and ignores the rest, so "97" gives 97, while a text without a
// leading number gives 0, the same as no value.
double codeNumber(const std::optional<std::string>& v) {
    if (!v) return 0;
    return std::strtod(rt::AllTrim(*v).c_str(), nullptr);
}

// The trimmed text is compared, not its number, so the code has to arrive as exactly "97" or "98";
// "97.0" would count as an ordinary entry.
bool isNaUnknown(const std::optional<std::string>& v) {
    if (!v) return false;
    const std::string code = rt::AllTrim(*v);
    return code == "97" || code == "98";
}

// A code of the not-applicable/unknown lists beside a number (1736, 1741, 1853, 1861, 1871)
// stands in for that number only when it says why the number is missing (97, 98). Any other
// entry ("Value given") says that the number is given: the number is kept, the code stored as 0.
double withheldCode(const std::optional<std::string>& v) { return isNaUnknown(v) ? codeNumber(v) : 0; }

std::string question(std::string_view what) {
    return "Add information for " + std::string(what) + "! Do You want to save the incomplete package and quit?";
}

// Collects assignments in the order of the calls, and applyFields later puts them in that order.
// Because num takes a double, an int code such as CODENA is converted at the call and is held as
// the double alternative of FieldValue.
struct Writer {
    std::vector<FieldAssign> out;
    void num(std::string_view f, double v) { out.push_back({std::string(f), v}); }
    void text(std::string_view f, std::string v) { out.push_back({std::string(f), std::move(v)}); }
};

}  // namespace

// A missing entry and an entered 0 look the same to the caller, so the zero tests in findGap
// report both.
double PackageSnapshot::number(std::string_view item) const {
    const auto it = numbers.find(std::string(item));
    return it == numbers.end() ? 0.0 : it->second;
}

std::string PackageSnapshot::text(std::string_view item) const {
    const auto it = texts.find(std::string(item));
    return it == texts.end() ? std::string() : it->second;
}

// Keeps "no value" apart from a chosen "0". The new window depends on this difference, in
// listEmpty as well as in codeIfAny.
std::optional<std::string> PackageSnapshot::list(std::string_view control) const {
    const auto it = lists.find(std::string(control));
    if (it == lists.end()) return std::nullopt;
    return it->second;
}

bool listEmpty(const PackageSnapshot& s, WindowMode mode, std::string_view control) {
    const auto v = s.list(control);
    if (!v) return true;
    // SETUPDATA fills the edit lists from stored codes, so a field that was never answered can
    // come back as "0". The same "0" on the new window counts as a choice.
    if (mode == WindowMode::Edit) return rt::AllTrim(*v) == "0" || rt::AllTrim(*v).empty();
    return false;
}

// The order of the tests is part of the result, because the first gap found is returned and later
// ones stay unreported until it is filled. The page number lets askGap bring the right page to the
// front. Gaps 15 and 16 arise only on the edit window.
std::optional<Gap> findGap(const PackageSnapshot& s, WindowMode mode) {
    const bool edit = mode == WindowMode::Edit;
    const auto empty = [&](std::string_view list) { return listEmpty(s, mode, list); };
    const auto zero = [&](std::string_view item) { return s.number(item) == 0; };
    const auto ticked = [&](std::string_view box) { return s.isTicked(box); };
    // Only "not applicable" or "unknown" lets a number beside such a list stay 0: "Value given"
    // with no number stores a package whose number reads as not given.
    const auto withheld = [&](std::string_view list) { return isNaUnknown(s.list(list)); };

    if (empty("EV1710COMBOBOX"))
        return Gap{1, 1, edit ? "Add information for field 1710!" : question("field 1710")};
    // The trim matters: the new window starts this entry with 19 blanks, which would otherwise
    // pass as text.
    if (!ticked("EV1713CHECKBOX") && rt::AllTrim(s.text("EV1712")).empty()) return Gap{2, 1, question("field 1712")};
    if (!ticked("EV1716CHECKBOX") && zero("EV1715")) return Gap{3, 1, question("field 1715")};
    if (empty("EV1720COMBOBOX")) return Gap{4, 1, question("field 1720")};
    // With 97 or 98 in the list a 0 passes. With "Value given" or no choice a 0 is gap 5, while a
    // number such as 12.5 passes whatever the list says.
    if (!withheld("EV1736COMBOBOX") && zero("EV1735")) return Gap{5, 1, question("field 1735")};
    if (!withheld("EV1741COMBOBOX") && zero("EV1740")) return Gap{6, 1, question("field 1740")};
    if (empty("EV1750COMBOBOX")) return Gap{7, 1, question("field 1750")};
    if (empty("EV1760COMBOBOX")) return Gap{8, 1, question("field 1760")};
    // Any one of these lists being empty gives the same gap, so the message names the section and
    // not the single field.
    for (std::string_view list : {"EV1810COMBOBOX", "EV1811COMBOBOX", "EV1812COMBOBOX", "EV1813COMBOBOX",
                                  "EV1814COMBOBOX", "EV1815COMBOBOX", "EV1820COMBOBOX"})
        if (empty(list)) return Gap{9, 2, question("section 1810-1820")};
    // The new window does not test the power of ten of a nuclide's activity.
    const auto rowGap = [&](std::string_view na, std::string_view unk, std::string_view list, std::string_view mant,
                            std::string_view power, std::string_view mass) {
        if (ticked(na) || ticked(unk)) return false;
        // Mantissa 3.7, power 0 and mass 1 with a nuclide chosen are a gap on the edit window and
        // complete on the new one.
        return empty(list) || zero(mant) || (edit && zero(power)) || zero(mass);
    };
    if (rowGap("EV1833CHECKBOX", "EV1834CHECKBOX", "EV1830COMBOBOX", "EV1831", "EV1832", "EV1835"))
        return Gap{10, 2, question("section 1830-1835")};
    if (rowGap("EV1843CHECKBOX", "EV1844CHECKBOX", "EV1840COMBOBOX", "EV1841", "EV1842", "EV1845"))
        return Gap{11, 2, question("section 1840-1845")};
    // Both numbers share one list, so a single 0 among them is a gap unless that list gives a
    // reason.
    if (!withheld("EV1853COMBOBOX") && (zero("EV1851") || zero("EV1852")))
        return Gap{12, 2, question("section 1850-1853")};
    // Each number is paired with its own list: 97 in 1861 excuses a 0 in 1860 but not one in 1870.
    if ((zero("EV1860") && !withheld("EV1861COMBOBOX")) || (zero("EV1870") && !withheld("EV1871COMBOBOX")))
        return Gap{13, 2, question("section 1860-1870")};
    // Page 3 is checked only when 1910 is ticked; otherwise both saves set its fields to 0 and
    // there is nothing to ask for.
    if (ticked("EV1910CHECKBOX")) {
        if (empty("EV1940COMBOBOX") || empty("EV1942COMBOBOX")) return Gap{14, 3, question("section 1920-1942")};
        if (edit && !ticked("EV1921CHECKBOX") && zero("EV1920")) return Gap{15, 3, question("field 1920")};
        if (edit && !ticked("EV1931CHECKBOX") && zero("EV1930")) return Gap{16, 3, question("field 1930")};
    }
    return std::nullopt;
}

// Holds only codes, marks and the values a rule forces. Entered numbers such as 1711 do not
// appear, so the caller must have flushed the bound entries into the record before it applies this
// list.
std::vector<FieldAssign> editSaveFields(const PackageSnapshot& s, bool complete) {
    Writer w;
    const auto code = [&](std::string_view list) { return codeNumber(s.list(list)); };
    w.num("EV1710", code("EV1710COMBOBOX"));
    if (s.isTicked("EV1713CHECKBOX")) {
        w.num("EV1713", CODENA);
        // Without this the record would keep an earlier text beside the mark that says none
        // applies.
        w.text("EV1712", "");
    } else {
        w.num("EV1713", 0);
    }
    if (s.isTicked("EV1716CHECKBOX")) {
        w.num("EV1716", CODEUNKNOWN);
        // Replaces whatever number the bound entry left in the record, so no old figure stands
        // beside the unknown mark. As -1 is not 0, it also differs from an entry left blank.
        w.num("EV1715", -1);
    } else {
        w.num("EV1716", 0);
    }
    w.num("EV1720", code("EV1720COMBOBOX"));
    // No check in findGap covers 1721, so a 0 here does not make the package incomplete.
    w.num("EV1721", code("EV1721COMBOBOX"));
    for (std::string_view item : {"EV1736", "EV1741"})
        w.num(item, withheldCode(s.list(std::string(item) + "COMBOBOX")));
    for (std::string_view item :
         {"EV1750", "EV1760", "EV1810", "EV1811", "EV1812", "EV1813", "EV1814", "EV1815", "EV1820"})
        w.num(item, code(std::string(item) + "COMBOBOX"));
    const auto row = [&](std::string_view na, std::string_view unk, std::string_view naField,
                         std::string_view unkField, std::string_view nuclide, std::string_view list) {
        if (s.isTicked(na) || s.isTicked(unk)) {
            // If both boxes are ticked, not applicable wins and the unknown mark becomes 0, so at
            // most one of the two marks is set. The nuclide gets no assignment in this branch and
            // keeps its value in the record.
            const bool isNa = s.isTicked(na);
            w.num(naField, isNa ? CODENA : 0);
            w.num(unkField, isNa ? 0 : CODEUNKNOWN);
        } else {
            w.num(naField, 0);
            // No choice writes an empty text and so clears the nuclide. A name longer than the
            // field is cut in applyFields.
            w.text(nuclide, s.list(list).value_or(""));
            w.num(unkField, 0);
        }
    };
    row("EV1833CHECKBOX", "EV1834CHECKBOX", "EV1833", "EV1834", "EV1830", "EV1830COMBOBOX");
    row("EV1843CHECKBOX", "EV1844CHECKBOX", "EV1843", "EV1844", "EV1840", "EV1840COMBOBOX");
    for (const char* item : {"EV1853", "EV1861", "EV1871"})
        w.num(item, withheldCode(s.list(std::string(item) + "COMBOBOX")));
    if (s.isTicked("EV1910CHECKBOX")) {
        w.num("EV1910", CODEYES);
        if (s.isTicked("EV1921CHECKBOX")) {
            w.num("EV1921", CODEUNKNOWN);
            w.num("EV1920", -1);
        } else {
            w.num("EV1921", 0);
        }
        if (s.isTicked("EV1931CHECKBOX")) {
            w.num("EV1931", CODEUNKNOWN);
            w.num("EV1930", -1);
        } else {
            w.num("EV1931", 0);
        }
        w.num("EV1940", code("EV1940COMBOBOX"));
        w.num("EV1942", code("EV1942COMBOBOX"));
    } else {
        w.num("EV1910", CODENO);
        // Clears what an earlier save may have stored, so a package with 1910 unticked carries no
        // remains of page 3.
        for (const char* f : {"EV1920", "EV1921", "EV1930", "EV1931", "EV1940", "EV1942"}) w.num(f, 0);
    }
    w.num("EV2010", s.isTicked("EV2010CHECKBOX") ? CODEYES : CODENO);
    // The value is a bool, so it goes into the list directly and not through num, which would turn
    // it into a double.
    w.out.push_back({"COMPLETE", complete});
    return w.out;
}

// The record is freshly appended and has no bound entries, so the numbers come from the snapshot
// too. The caller must have set eventKey, fileNo and memoKey itself, since snapshot() leaves them
// empty.
std::vector<FieldAssign> newSaveFields(const PackageSnapshot& s, bool complete) {
    Writer w;
    const auto has = [&](std::string_view list) { return s.list(list).has_value(); };
    const auto codeIfAny = [&](std::string_view field, std::string_view list) {
        // Without a choice there is no assignment at all, so the field keeps what the append gave
        // it. The edit save writes 0 in that case.
        if (has(list)) w.num(field, codeNumber(s.list(list)));
    };
    w.text("EV1010", s.eventKey);
    w.text("EV1016", s.fileNo);
    codeIfAny("EV1710", "EV1710COMBOBOX");
    w.num("EV1711", s.number("EV1711"));
    if (s.isTicked("EV1713CHECKBOX")) {
        w.num("EV1713", CODENA);
        w.text("EV1712", "");
    } else {
        w.num("EV1713", 0);
        w.text("EV1712", s.text("EV1712"));
    }
    if (s.isTicked("EV1716CHECKBOX")) {
        w.num("EV1716", CODEUNKNOWN);
        w.num("EV1715", -1);
    } else {
        w.num("EV1716", 0);
        w.num("EV1715", s.number("EV1715"));
    }
    codeIfAny("EV1720", "EV1720COMBOBOX");
    w.num("EV1721", has("EV1721COMBOBOX") ? codeNumber(s.list("EV1721COMBOBOX")) : 0);
    // Either the reason the number is missing or the number, never both.
    const auto companionList = [&](std::string_view list, std::string_view companion, std::string_view item) {
        // With 98 in the list of 1736, only EV1736 = 98 is written and 1735 gets no assignment.
        // With "Value given" and 12.5 entered, EV1736 becomes 0 and EV1735 becomes 12.5.
        w.num(companion, withheldCode(s.list(list)));
        if (!isNaUnknown(s.list(list))) w.num(item, s.number(item));
    };
    companionList("EV1736COMBOBOX", "EV1736", "EV1735");
    companionList("EV1741COMBOBOX", "EV1741", "EV1740");
    for (const char* item : {"EV1750", "EV1760", "EV1810", "EV1811", "EV1812", "EV1813", "EV1814", "EV1815", "EV1820"})
        codeIfAny(item, std::string(item) + "COMBOBOX");
    const auto row = [&](std::string_view na, std::string_view unk, const char* base) {
        // base "EV183" or "EV184": 0 nuclide, 1 mantissa, 2 power, 3 n.a., 4 unknown, 5 mass.
        const auto f = [base](char d) { return std::string(base) + d; };
        // A ticked row writes its two marks and nothing else, so nuclide, mantissa, power and mass
        // stay as the append left them. For base "EV183" the marks are EV1833 and EV1834.
        if (s.isTicked(na) || s.isTicked(unk)) {
            const bool isNa = s.isTicked(na);
            w.num(f('3'), isNa ? CODENA : 0);
            w.num(f('4'), isNa ? 0 : CODEUNKNOWN);
        } else {
            w.num(f('3'), 0);
            w.text(f('0'), s.list(f('0') + "COMBOBOX").value_or(""));
            w.num(f('1'), s.number(f('1')));
            w.num(f('2'), s.number(f('2')));
            w.num(f('4'), 0);
            w.num(f('5'), s.number(f('5')));
        }
    };
    row("EV1833CHECKBOX", "EV1834CHECKBOX", "EV183");
    row("EV1843CHECKBOX", "EV1844CHECKBOX", "EV184");
    if (const auto v = s.list("EV1853COMBOBOX"); isNaUnknown(v)) {
        w.num("EV1853", codeNumber(v));
    } else {
        w.num("EV1853", 0);
        w.num("EV1851", s.number("EV1851"));
        w.num("EV1852", s.number("EV1852"));
    }
    // The mark comes first in each pair and the number it excuses second. The list name is built
    // from the mark, so "EV1861" reads EV1861COMBOBOX.
    for (const auto& [mark, item] : {std::pair{"EV1861", "EV1860"}, std::pair{"EV1871", "EV1870"}}) {
        if (const auto v = s.list(std::string(mark) + "COMBOBOX"); isNaUnknown(v)) {
            w.num(mark, codeNumber(v));
        } else {
            w.num(mark, 0);
            w.num(item, s.number(item));
        }
    }
    if (s.isTicked("EV1910CHECKBOX")) {
        w.num("EV1910", CODEYES);
        for (const auto& [box, mark, item] :
             {std::tuple{"EV1921CHECKBOX", "EV1921", "EV1920"}, std::tuple{"EV1931CHECKBOX", "EV1931", "EV1930"}}) {
            if (s.isTicked(box)) {
                w.num(mark, CODEUNKNOWN);
                w.num(item, -1);
            } else {
                w.num(mark, 0);
                // Unlike the edit save, the number has to be written here, because no binding has
                // put it into the record.
                w.num(item, s.number(item));
            }
        }
        codeIfAny("EV1940", "EV1940COMBOBOX");
        codeIfAny("EV1942", "EV1942COMBOBOX");
    } else {
        w.num("EV1910", CODENO);
        for (const char* f : {"EV1920", "EV1921", "EV1930", "EV1931", "EV1940", "EV1942"}) w.num(f, 0);
    }
    w.num("EV2010", s.isTicked("EV2010CHECKBOX") ? CODEYES : CODENO);
    w.out.push_back({"COMPLETE", complete});
    // Without a chosen key OP_MEMO gets no assignment, so a package without details is not given a
    // blank key from here.
    if (!rt::AllTrim(s.memoKey).empty()) w.text("OP_MEMO", s.memoKey);
    return w.out;
}

}  // namespace zephor::packages
