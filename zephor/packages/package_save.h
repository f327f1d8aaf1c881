#pragma once
// The save rules of the two package windows over a snapshot of what the four pages show: the
// completeness checks in their fixed order and the field values each save writes. Plain
// functions without windows, so that every rule can be tried by a table of cases.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zephor/packages/package_forms.h"

namespace zephor::packages {

// What the pages show, keyed by item and control names that are the same on both windows:
// lists by their control name ("EV1710COMBOBOX"), check boxes by theirs ("EV1713CHECKBOX"),
// entries by their item name ("EV1712", also for the new page's "CEV1712").
struct PackageSnapshot {
    std::map<std::string, std::string> lists;   // the chosen code or nuclide; absent: no value
    std::set<std::string> ticked;
    std::map<std::string, double> numbers;      // absent: 0
    std::map<std::string, std::string> texts;   // absent: empty
    // The new window's own values.
    std::string eventKey;   // CEV1010
    std::string fileNo;     // CEV1016
    std::string memoKey;    // COP_MEMO, empty until the narrative page chose one

    bool isTicked(std::string_view box) const { return ticked.count(std::string(box)) > 0; }
    double number(std::string_view item) const;
    std::string text(std::string_view item) const;
    std::optional<std::string> list(std::string_view control) const;
};

// The first gap the checks find.
struct Gap {
    int order = 0;      // 1..16, the row of the check table
    int page = 0;       // 1..3
    std::string text;   // the question shown under "Information is Missing!"
};
std::optional<Gap> findGap(const PackageSnapshot& s, WindowMode mode);

inline constexpr std::string_view kMissingTitle = "Information is Missing!";

// A field value the save writes.
using FieldValue = std::variant<double, std::string, bool>;
struct FieldAssign {
    std::string field;
    FieldValue value;
};

// The edit save: the assignments to the current record (the bound entries are already there and
// change only where a rule says so). The new save: the fields of the appended record.
std::vector<FieldAssign> editSaveFields(const PackageSnapshot& s, bool complete);
std::vector<FieldAssign> newSaveFields(const PackageSnapshot& s, bool complete);

// Whether a list counts as empty: no value, and on the edit window also the stored 0.
bool listEmpty(const PackageSnapshot& s, WindowMode mode, std::string_view control);

}  // namespace zephor::packages
