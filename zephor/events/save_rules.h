#pragma once
// The rules of the two event saves as plain functions over what the pages show: the ordered
// completeness checks (the first one that holds decides) and the field values a save writes.
// The windows take a snapshot of their controls and call these; nothing here knows a widget.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zephor/platform/runtime/dates.h"
#include "zephor/platform/runtime/value.h"

namespace zephor::events {

// What the controls of one event window show, by control name (names are unique across the seven
// pages). A combo box missing from `combos` has no choice; a missing number reads 0, a missing
// text "", a missing date the empty date, a missing check box unticked.
struct FormSnapshot {
    std::map<std::string, std::string> combos;  // the chosen entry's value text ("90", " 5", "AB  ")
    std::map<std::string, bool> ticks;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
    std::map<std::string, zephor::rt::Date> dates;
    // The new window's copies of items 1015 and 1016 (its C1015 and C1016), for the memo keys.
    std::string c1015;
    std::string c1016;

    std::optional<std::string> combo(const std::string& name) const;
    bool ticked(const std::string& name) const;
    double number(const std::string& name) const;
    std::string text(const std::string& name) const;
    zephor::rt::Date date(const std::string& name) const;
};

// One check that held: the page to bring to the front, the box and its text.
struct Finding {
    int check = 0;          // 1-based position in the save's list
    std::string page;       // "NEW_PAGE1" .. "EDIT_PAGE7"
    bool hardStop = false;  // a stop with OK; otherwise a Yes/No question
    std::string title;
    std::string text;
};

// The first completeness check of the new-event save that holds, if any.
std::optional<Finding> checkNewEvent(const FormSnapshot& form);
// The same for the save of an edited or imported event.
std::optional<Finding> checkEditEvent(const FormSnapshot& form);

using FieldWrites = std::vector<std::pair<std::string, zephor::rt::Value>>;

// The event key the new save stores: the state code and the identifier without trailing blanks,
// joined by "/".
std::string newEventKey(const FormSnapshot& form);
// A memo key of the new window, built from its copies of items 1015 and 1016.
std::string newMemoKey(const FormSnapshot& form, int number);

// The fields the new save writes into the appended record, in the order it writes them.
FieldWrites newEventWrites(const FormSnapshot& form, bool complete);
// The fields the edit save writes into the current record, in order. The bound entries are in
// the record already and are not listed (EV1031 is, as the save writes it back).
FieldWrites editEventWrites(const FormSnapshot& form, bool complete);

// How many new-package windows the edit save opens: the package types added since the window
// loaded its record; none in import mode.
int packageWindowsToOpen(double edited1150, double loaded1150, bool importMode);

// The number a combo box's value text stands for (" 5" gives 5, "90" gives 90).
int chosenNumber(const std::string& value);

}  // namespace zephor::events
