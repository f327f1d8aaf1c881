/*
 * Decides whether an event may be saved as it stands and which field values that save puts into
 * the table. A form snapshot goes through one of two ordered check lists, one for a new event and
 * one for an edited event, and the first check that holds comes back as a finding. Separately, the
 * same snapshot is turned into an ordered list of field and value pairs. The two halves do not
 * call each other: the caller runs the checks, deals with the finding and passes the completeness
 * flag in. The check lists are built once and kept, and nothing here changes the snapshot or
 * touches a table.
 */
#include "zephor/events/save_rules.h"
// GCC 12 reports the variant inside rt::Value as maybe uninitialised when pairs of it are
// emplaced; every Value here is constructed from a value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <functional>
#include <string_view>

#include "zephor/platform/runtime/strings.h"
#include "zephor/tables/items.h"

namespace zephor::events {

using zephor::rt::Value;
using zephor::tables::CODENO;
using zephor::tables::CODEUNKNOWN;
using zephor::tables::CODEYES;

// Keeps "no choice" (nullopt) apart from "a choice whose text is blank". The checks depend on that
// difference: noChoice accepts a blank entry, while blankCombo and noCode do not.
std::optional<std::string> FormSnapshot::combo(const std::string& name) const {
    const auto it = combos.find(name);
    if (it == combos.end()) return std::nullopt;
    return it->second;
}
bool FormSnapshot::ticked(const std::string& name) const {
    const auto it = ticks.find(name);
    return it != ticks.end() && it->second;
}
// An absent number and an entered 0 look the same to callers, so a check built on zero() also asks
// again when the user really typed 0.
double FormSnapshot::number(const std::string& name) const {
    const auto it = numbers.find(name);
    return it == numbers.end() ? 0.0 : it->second;
}
std::string FormSnapshot::text(const std::string& name) const {
    const auto it = texts.find(name);
    return it == texts.end() ? std::string() : it->second;
}
zephor::rt::Date FormSnapshot::date(const std::string& name) const {
    const auto it = dates.find(name);
    return it == dates.end() ? zephor::rt::Date{} : it->second;
}

namespace {

std::string trimmed(const std::string& s) { return zephor::rt::AllTrim(s); }

}  // namespace

// Never throws, so the write lists can be built from whatever text an entry carries; blank and
// unreadable text both give 0.
int chosenNumber(const std::string& value) {
    const std::string t = trimmed(value);
    if (t.empty()) return 0;
    try {
        // stoi reads the leading digits and ignores what follows, so "90 x" gives 90. Text that
        // starts with no number, or a number too large for an int, throws and ends up as 0 below.
        return std::stoi(t);
    } catch (...) {
        return 0;
    }
}

namespace {

// --- Terms of the checks ---
bool noChoice(const FormSnapshot& f, const std::string& box) { return !f.combo(box).has_value(); }
// Stricter than noChoice: an entry made only of blanks counts as missing too.
bool blankCombo(const FormSnapshot& f, const std::string& box) {
    const auto v = f.combo(box);
    return !v || trimmed(*v).empty();
}
// The edit window: a coded item that never received a code shows no entry or the number 0.
bool noCode(const FormSnapshot& f, const std::string& box) {
    // Only the exact text "0" is taken as no code after trimming. " 0" counts as no code, but "00"
    // would pass as a code.
    const auto v = f.combo(box);
    return !v || trimmed(*v).empty() || trimmed(*v) == "0";
}
// Compares text, not numbers: " 5" matches "5" after trimming, but "05" does not. A box without a
// choice matches no code.
bool comboIs(const FormSnapshot& f, const std::string& box, std::string_view code) {
    const auto v = f.combo(box);
    return v && trimmed(*v) == code;
}
bool blankText(const FormSnapshot& f, const std::string& name) { return trimmed(f.text(name)).empty(); }
bool zero(const FormSnapshot& f, const std::string& name) { return f.number(name) == 0.0; }
bool blankDate(const FormSnapshot& f, const std::string& name) { return f.date(name).IsEmpty(); }

// One completeness check. A row holds when information is missing, not when the form is in order.
// The text is only a view, so it has to point at storage that lives as long as the row; the lists
// below use string literals.
struct CheckRow {
    int page;  // 1..7
    bool hardStop;
    std::string_view what;  // "Field 1015", "section 1110-1130", ...
    std::function<bool(const FormSnapshot&)> holds;
};

// Starts with a blank because it is appended directly after the "!" of the message.
constexpr std::string_view kQuestionTail = " Do You want to save the incomplete event and quit?";

// Walks the rows in order and stops at the first that holds, so later gaps are not reported until
// the earlier ones are filled or passed over. For example, if row 3 of the new list is the first
// to hold, the finding has check 3, page "NEW_PAGE1" and the text "Add information for Field
// 1020!" followed by the question.
std::optional<Finding> firstHolding(const std::vector<CheckRow>& rows, const FormSnapshot& form, std::string_view pagePrefix,
                                    std::string_view title) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const CheckRow& row = rows[i];
        if (!row.holds(form)) continue;
        Finding f;
        // The check number is the row's position, so inserting or moving a row renumbers the
        // checks after it.
        f.check = static_cast<int>(i) + 1;
        f.page = std::string(pagePrefix) + std::to_string(row.page);
        f.hardStop = row.hardStop;
        f.title = std::string(title);
        f.text = "Add information for " + std::string(row.what) + "!";
        if (!row.hardStop) f.text += kQuestionTail;
        return f;
    }
    return std::nullopt;
}

const std::vector<CheckRow>& newChecks() {
    using F = const FormSnapshot&;
    // Built on the first call and shared by later ones. The lambdas capture nothing and read only
    // the form handed to them, so no state passes from one save to the next. The control names
    // here carry the prefixes C, D and N for texts, dates and numbers, which the edit list does
    // without; a mistyped name would not fail but read as a missing control.
    static const std::vector<CheckRow> rows = {
        {1, true, "Field 1015", [](F f) { return blankCombo(f, "EV1015COMBOBOX"); }},
        {1, true, "Field 1016", [](F f) { return blankText(f, "CEV1016"); }},
        {1, false, "Field 1020", [](F f) { return blankDate(f, "DEV1020"); }},
        {1, false, "Field 1022", [](F f) { return blankDate(f, "DEV1022"); }},
        {1, false, "Field 1031", [](F f) { return f.ticked("EV1030CHECKBOX") && zero(f, "NEV1031"); }},
        {2, false, "section 1110-1130",
         [](F f) {
             return blankText(f, "CEV1110") || blankText(f, "CEV1115") || blankText(f, "CEV1120") ||
                    noChoice(f, "EV1111COMBOBOX") || noChoice(f, "EV1116COMBOBOX") || noChoice(f, "EV1121COMBOBOX") ||
                    noChoice(f, "EV1130COMBOBOX");
         }},
        {2, false, "section 1140-1151",
         [](F f) {
             return zero(f, "NEV1150") || zero(f, "NEV1151") || blankCombo(f, "EV1142COMBOBOX") ||
                    blankCombo(f, "EV1140COMBOBOX") || blankCombo(f, "EV1141COMBOBOX");
         }},
        {3, false, "section 1220-1250",
         [](F f) {
             // One missing choice is enough for the whole section, and the message names the
             // section, not the box.
             for (const char* b : {"EV1220COMBOBOX", "EV1230COMBOBOX", "EV1231COMBOBOX", "EV1240COMBOBOX", "EV1241COMBOBOX",
                                   "EV1242COMBOBOX", "EV1250COMBOBOX"})
                 if (noChoice(f, b)) return true;
             return false;
         }},
        {3, false, "Field 1221", [](F f) { return comboIs(f, "EV1220COMBOBOX", "90") && zero(f, "NEV1221"); }},
        {3, false, "section 1251-1252",
         [](F f) { return comboIs(f, "EV1250COMBOBOX", "90") && (zero(f, "NEV1251") || zero(f, "NEV1252")); }},
        {4, false, "section 1320-1330",
         [](F f) {
             // The two numbers matter only with code 90. With another code chosen the check passes
             // even if both are 0; with no choice it holds without looking at them.
             return noChoice(f, "EV1310COMBOBOX") ||
                    (comboIs(f, "EV1310COMBOBOX", "90") && (zero(f, "NEV1320") || zero(f, "NEV1330")));
         }},
        {5, false, "Field 1410", [](F f) { return noChoice(f, "EV1410COMBOBOX"); }},
        {5, false, "Fields 1415-1416",
         [](F f) {
             // Fields 1415 and 1416 are asked for only after code 15 or 16 in field 1410. With 15
             // chosen and only 1415 filled in, the check still holds.
             return (comboIs(f, "EV1410COMBOBOX", "15") || comboIs(f, "EV1410COMBOBOX", "16")) &&
                    (noChoice(f, "EV1415COMBOBOX") || noChoice(f, "EV1416COMBOBOX"));
         }},
        {5, false, "Field 1420", [](F f) { return noChoice(f, "EV1420COMBOBOX"); }},
        {5, false, "Field 1440", [](F f) { return noChoice(f, "EV1440COMBOBOX"); }},
        {5, false, "Field 1450", [](F f) { return !f.ticked("EV1451CHECKBOX") && noChoice(f, "EV1450COMBOBOX"); }},
        {6, false, "section 1511-1540",
         [](F f) {
             // Leaves early when the section is not included, so its empty boxes raise no
             // question.
             if (!f.ticked("EV1510CHECKBOX")) return false;
             for (const char* b : {"EV1511COMBOBOX", "EV1520COMBOBOX", "EV1521COMBOBOX", "EV1535COMBOBOX", "EV1536COMBOBOX",
                                   "EV1540COMBOBOX"})
                 if (noChoice(f, b)) return true;
             return false;
         }},
    };
    return rows;
}

const std::vector<CheckRow>& editChecks() {
    using F = const FormSnapshot&;
    // The list is filled by a lambda called on the spot, so that rows can be added in a loop while
    // the finished vector stays const and is still built only once.
    static const std::vector<CheckRow> rows = [] {
        std::vector<CheckRow> r = {
            {1, true, "field 1015", [](F f) { return noChoice(f, "EV1015COMBOBOX"); }},
            {1, true, "field 1016", [](F f) { return blankText(f, "EV1016"); }},
            {1, false, "field 1020", [](F f) { return blankDate(f, "EV1020"); }},
            {1, false, "field 1022", [](F f) { return blankDate(f, "EV1022"); }},
            {1, false, "field 1031", [](F f) { return f.ticked("EV1030CHECKBOX") && zero(f, "EV1031"); }},
            {2, false, "section 1110-1130",
             [](F f) {
                 // Mirrors the new list's check but is stricter: blank entries count as missing
                 // here, and for item 1130 so does the number 0, which the new list accepts as a
                 // choice.
                 return blankText(f, "EV1110") || blankText(f, "EV1115") || blankText(f, "EV1120") ||
                        blankCombo(f, "EV1111COMBOBOX") || blankCombo(f, "EV1116COMBOBOX") ||
                        blankCombo(f, "EV1121COMBOBOX") || noCode(f, "EV1130COMBOBOX");
             }},
            {2, false, "section 1140-1151",
             [](F f) {
                 return zero(f, "EV1150") || zero(f, "EV1151") || noCode(f, "EV1142COMBOBOX") ||
                        noCode(f, "EV1140COMBOBOX") || noCode(f, "EV1141COMBOBOX");
             }},
            {3, false, "section 1220-1250",
             [](F f) {
                 for (const char* b : {"EV1220COMBOBOX", "EV1230COMBOBOX", "EV1231COMBOBOX", "EV1240COMBOBOX",
                                       "EV1241COMBOBOX", "EV1242COMBOBOX", "EV1250COMBOBOX"})
                     if (noCode(f, b)) return true;
                 return false;
             }},
            {3, false, "field 1221", [](F f) { return comboIs(f, "EV1220COMBOBOX", "90") && zero(f, "EV1221"); }},
            {3, false, "section 1251-1252",
             [](F f) { return comboIs(f, "EV1250COMBOBOX", "90") && (zero(f, "EV1251") || zero(f, "EV1252")); }},
            {4, false, "section 1320-1330",
             [](F f) {
                 return noCode(f, "EV1310COMBOBOX") ||
                        (comboIs(f, "EV1310COMBOBOX", "90") && (zero(f, "EV1320") || zero(f, "EV1330")));
             }},
            {5, false, "field 1410", [](F f) { return noCode(f, "EV1410COMBOBOX"); }},
            {5, false, "fields 1415-1416",
             [](F f) {
                 return (comboIs(f, "EV1410COMBOBOX", "15") || comboIs(f, "EV1410COMBOBOX", "16")) &&
                        (noCode(f, "EV1415COMBOBOX") || noCode(f, "EV1416COMBOBOX"));
             }},
            {5, false, "field 1420", [](F f) { return noCode(f, "EV1420COMBOBOX"); }},
            {5, false, "field 1440", [](F f) { return noCode(f, "EV1440COMBOBOX"); }},
            {5, false, "field 1450", [](F f) { return !f.ticked("EV1451CHECKBOX") && noCode(f, "EV1450COMBOBOX"); }},
        };
        // Section 15: one question per item, only while the section is included.
        static const char* const kSection15[][2] = {{"EV1511COMBOBOX", "field 1511"}, {"EV1520COMBOBOX", "field 1520"},
                                                   {"EV1521COMBOBOX", "field 1521"}, {"EV1535COMBOBOX", "field 1535"},
                                                   {"EV1536COMBOBOX", "field 1536"}, {"EV1540COMBOBOX", "field 1540"}};
        // The sixteen rows above come first, so these six become checks 17 to 22, where the new
        // list has a single check 17 for the whole section.
        for (const auto& item : kSection15) {
            const std::string box = item[0];
            // The box name is captured by value because the lambda outlives this loop; a reference
            // to the local string would dangle by the time the check runs.
            r.push_back({6, false, item[1], [box](F f) { return f.ticked("EV1510CHECKBOX") && noCode(f, box); }});
        }
        return r;
    }();
    return rows;
}

}  // namespace

std::optional<Finding> checkNewEvent(const FormSnapshot& form) {
    return firstHolding(newChecks(), form, "NEW_PAGE", "Information is missing!");
}

std::optional<Finding> checkEditEvent(const FormSnapshot& form) {
    return firstHolding(editChecks(), form, "EDIT_PAGE", "Information is Missing!");
}

// Only trailing blanks go; leading ones stay part of the key. "AB  " and "12 " give "AB/12", and
// without a state choice the key starts with "/".
std::string newEventKey(const FormSnapshot& form) {
    return zephor::rt::RTrim(form.combo("EV1015COMBOBOX").value_or("")) + "/" + zephor::rt::RTrim(form.text("CEV1016"));
}

std::string newMemoKey(const FormSnapshot& form, int number) {
    // Joined the same way as in newEventKey, but from the form's own copies of the two items. The
    // caller must keep those copies in step with the controls, or the memo keys will not begin
    // with the event key stored in EV1010.
    std::string eventPart = zephor::rt::RTrim(form.c1015) + "/" + zephor::rt::RTrim(form.c1016);
    return zephor::tables::MemoKey(eventPart, number);
}

namespace {

// Writes the chosen number of a box when it has a choice (the new save leaves the field as
// appended otherwise).
void chosenIfAny(FieldWrites& w, const FormSnapshot& f, const std::string& field) {
    // The box name is the field name plus "COMBOBOX", so a field passed here needs a box named to
    // match. An entry that is present but unreadable is still written, as 0.
    if (const auto v = f.combo(field + "COMBOBOX")) w.emplace_back(field, Value(chosenNumber(*v)));
}
// The edit save writes every coded item: no choice gives 0.
void chosenAlways(FieldWrites& w, const FormSnapshot& f, const std::string& field) {
    const auto v = f.combo(field + "COMBOBOX");
    w.emplace_back(field, Value(v ? chosenNumber(*v) : 0));
}
void yesNo(FieldWrites& w, const FormSnapshot& f, const std::string& field) {
    w.emplace_back(field, Value(f.ticked(field + "CHECKBOX") ? CODEYES : CODENO));
}
// An Unknown box and the number beside it: 98 and -1 when ticked, else 0 and the entry.
void unknownPair(FieldWrites& w, const FormSnapshot& f, const std::string& marker, const std::string& number,
                 const std::string& entry) {
    // The marker is written in both cases, so a tick that was taken back is cleared. An empty
    // entry name means the number is not listed when the box is unticked, which leaves the value
    // in the record as it is.
    if (f.ticked(marker + "CHECKBOX")) {
        w.emplace_back(marker, Value(CODEUNKNOWN));
        w.emplace_back(number, Value(-1));
    } else {
        w.emplace_back(marker, Value(0));
        if (!entry.empty()) w.emplace_back(number, Value(f.number(entry)));
    }
}
std::string stateValue(const FormSnapshot& f, const std::string& box) { return f.combo(box).value_or(""); }

// Holds exactly the fields that the ticked branch of section 15 can write, in both saves. A field
// added to that branch belongs here too, or it would keep its old value when the section is
// switched off.
const char* const kSection15Zeroed[] = {"EV1511", "EV1513", "EV1512", "EV1520", "EV1521", "EV1523",
                                        "EV1522", "EV1531", "EV1530", "EV1535", "EV1536", "EV1540"};

}  // namespace

// The list goes into a freshly appended record, so a field left out keeps the value it was
// appended with. That is why unanswered boxes can be skipped here, while the edit save has to
// write a 0 for them.
FieldWrites newEventWrites(const FormSnapshot& f, bool complete) {
    FieldWrites w;
    w.emplace_back("EV1010", Value(newEventKey(f)));
    w.emplace_back("EV1015", Value(stateValue(f, "EV1015COMBOBOX")));
    w.emplace_back("EV1016", Value(f.text("CEV1016")));
    w.emplace_back("EV1020", Value(f.date("DEV1020")));
    w.emplace_back("EV1022", Value(f.date("DEV1022")));
    const bool multiple = f.ticked("EV1030CHECKBOX");
    w.emplace_back("EV1030", Value(multiple ? CODEYES : CODENO));
    // A number still standing in the entry after the box was unticked is dropped and stored as 0.
    w.emplace_back("EV1031", Value(multiple ? f.number("NEV1031") : 0.0));
    w.emplace_back("EV1110", Value(f.text("CEV1110")));
    w.emplace_back("EV1111", Value(stateValue(f, "EV1111COMBOBOX")));
    w.emplace_back("EV1115", Value(f.text("CEV1115")));
    w.emplace_back("EV1116", Value(stateValue(f, "EV1116COMBOBOX")));
    w.emplace_back("EV1120", Value(f.text("CEV1120")));
    w.emplace_back("EV1121", Value(stateValue(f, "EV1121COMBOBOX")));
    for (const char* item : {"EV1130", "EV1140", "EV1141", "EV1142"}) chosenIfAny(w, f, item);
    w.emplace_back("EV1150", Value(f.number("NEV1150")));
    w.emplace_back("EV1151", Value(f.number("NEV1151")));
    chosenIfAny(w, f, "EV1220");
    w.emplace_back("EV1221", Value(f.number("NEV1221")));
    w.emplace_back("EV1222", Value(f.number("NEV1222")));
    for (const char* item : {"EV1230", "EV1231", "EV1240", "EV1241", "EV1242", "EV1250"}) chosenIfAny(w, f, item);
    w.emplace_back("EV1251", Value(f.number("NEV1251")));
    w.emplace_back("EV1252", Value(f.number("NEV1252")));
    yesNo(w, f, "EV1260");
    // A memo key is written only when its box is ticked. The number passed to newMemoKey matches
    // the digit at the end of the field name, here and for the other two memos.
    if (f.ticked("EV1260CHECKBOX")) w.emplace_back("OP_MEMO1", Value(newMemoKey(f, 1)));
    unknownPair(w, f, "EV1281", "EV1280", "NEV1280");
    unknownPair(w, f, "EV1291", "EV1290", "NEV1290");
    chosenIfAny(w, f, "EV1310");
    // Compares the number and not the text, so padding does not matter. Without a yes, both fields
    // stay out of the list, whatever their entries show.
    if (const auto v = f.combo("EV1310COMBOBOX"); v && chosenNumber(*v) == CODEYES) {
        w.emplace_back("EV1320", Value(f.number("NEV1320")));
        w.emplace_back("EV1330", Value(f.number("NEV1330")));
    }
    yesNo(w, f, "EV1360");
    if (f.ticked("EV1360CHECKBOX")) w.emplace_back("OP_MEMO3", Value(newMemoKey(f, 3)));
    for (const char* item : {"EV1410", "EV1415", "EV1416", "EV1420", "EV1440", "EV1441"}) chosenIfAny(w, f, item);
    // Not done through unknownPair, because the value beside this Unknown box comes from a combo
    // box and not from a number entry.
    if (f.ticked("EV1451CHECKBOX")) {
        w.emplace_back("EV1451", Value(CODEUNKNOWN));
        w.emplace_back("EV1450", Value(-1));
    } else {
        w.emplace_back("EV1451", Value(0));
        chosenIfAny(w, f, "EV1450");
    }
    if (!f.ticked("EV1510CHECKBOX")) {
        w.emplace_back("EV1510", Value(CODENO));
        for (const char* field : kSection15Zeroed) w.emplace_back(field, Value(0));
    } else {
        w.emplace_back("EV1510", Value(CODEYES));
        chosenIfAny(w, f, "EV1511");
        unknownPair(w, f, "EV1513", "EV1512", "NEV1512");
        chosenIfAny(w, f, "EV1520");
        chosenIfAny(w, f, "EV1521");
        unknownPair(w, f, "EV1523", "EV1522", "NEV1522");
        unknownPair(w, f, "EV1531", "EV1530", "NEV1530");
        for (const char* item : {"EV1535", "EV1536", "EV1540"}) chosenIfAny(w, f, item);
    }
    yesNo(w, f, "EV1610");
    if (f.ticked("EV1610CHECKBOX")) w.emplace_back("OP_MEMO2", Value(newMemoKey(f, 2)));
    w.emplace_back("COMPLETE", Value(complete));
    return w;
}

// Works on a record that already holds values, so each coded item is written even without a
// choice; skipping one would leave the earlier code standing after the user cleared the box.
FieldWrites editEventWrites(const FormSnapshot& f, bool complete) {
    FieldWrites w;
    w.emplace_back("EV1015", Value(stateValue(f, "EV1015COMBOBOX")));
    yesNo(w, f, "EV1030");
    w.emplace_back("EV1031", Value(f.number("EV1031")));
    for (const char* box : {"EV1111", "EV1116", "EV1121"}) w.emplace_back(box, Value(stateValue(f, std::string(box) + "COMBOBOX")));
    for (const char* item : {"EV1130", "EV1140", "EV1141", "EV1142"}) chosenAlways(w, f, item);
    for (const char* item : {"EV1220", "EV1230", "EV1231", "EV1240", "EV1241", "EV1242", "EV1250"}) chosenAlways(w, f, item);
    yesNo(w, f, "EV1260");
    w.emplace_back("EV1281", Value(f.ticked("EV1281CHECKBOX") ? CODEUNKNOWN : 0));
    w.emplace_back("EV1291", Value(f.ticked("EV1291CHECKBOX") ? CODEUNKNOWN : 0));
    chosenAlways(w, f, "EV1310");
    yesNo(w, f, "EV1360");
    for (const char* item : {"EV1410", "EV1415", "EV1416", "EV1420", "EV1440", "EV1441"}) chosenAlways(w, f, item);
    if (f.ticked("EV1451CHECKBOX")) {
        w.emplace_back("EV1451", Value(CODEUNKNOWN));
        w.emplace_back("EV1450", Value(-1));
    } else {
        w.emplace_back("EV1451", Value(0));
        chosenAlways(w, f, "EV1450");
    }
    if (f.ticked("EV1510CHECKBOX")) {
        w.emplace_back("EV1510", Value(CODEYES));
        chosenAlways(w, f, "EV1511");
        // The empty entry name keeps the typed number out of the list, as the record has it
        // already. Only a ticked Unknown box overrides it, with -1.
        unknownPair(w, f, "EV1513", "EV1512", "");
        chosenAlways(w, f, "EV1520");
        chosenAlways(w, f, "EV1521");
        unknownPair(w, f, "EV1523", "EV1522", "");
        unknownPair(w, f, "EV1531", "EV1530", "");
        for (const char* item : {"EV1535", "EV1536", "EV1540"}) chosenAlways(w, f, item);
    } else {
        w.emplace_back("EV1510", Value(CODENO));
        // Wipes answers an earlier save may have stored, so that a section switched off leaves
        // none behind.
        for (const char* field : kSection15Zeroed) w.emplace_back(field, Value(0));
    }
    yesNo(w, f, "EV1610");
    w.emplace_back("COMPLETE", Value(complete));
    return w;
}

// Going from 3 to 5 opens 2 windows; going from 5 to 3, or no change, opens none. A fraction is
// cut off, so a difference of 1.5 opens 1.
int packageWindowsToOpen(double edited1150, double loaded1150, bool importMode) {
    if (importMode || edited1150 <= loaded1150) return 0;
    return static_cast<int>(edited1150 - loaded1150);
}

}  // namespace zephor::events
