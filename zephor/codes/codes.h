#pragma once
// The reference code tables: codes to texts, the rows that fill the lists of the forms, the
// state code table and the radionuclide list. Every call opens its own instance of
// the table and closes it before it returns, so no code table stays open while the user works.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"

namespace zephor::codes {

// Status codes of this library.
enum class CodeStatus : int {
    Ok = 0,
    NoTable = 1,    // unknown table class, or the table file could not be opened
    NotFound = 2,   // no row carries the code or text
};

// The 26 code tables and the list table ISOTOPE, in the order of the form items they serve.
const std::vector<std::string>& CodeTableClasses();
// The text field of a code table: "TSTRING", "ASTRING" for MATERIAL, "LIST" for ISOTOPE.
std::string TextFieldOf(std::string_view tableClass);

// A number as VALUE holds it: right-aligned in two characters (5 -> " 5", 90 -> "90"). A number
// that two characters cannot hold gives "**", which no row carries.
std::string FormatCode(double code);
// The numeric reading of a VALUE text, leading blanks ignored (" 5" -> 5, "90" -> 90).
int CodeNumber(std::string_view value);

// One row of a code table as a list shows it.
struct CodeRow {
    std::string value;  // VALUE as stored, two characters
    int code = 0;       // its numeric reading: what an item stores
    std::string text;   // the text field without trailing blanks
};

// Every visible row in record order (the order of the lists that are not sorted).
std::vector<CodeRow> ListRows(std::string_view tableClass, CodeStatus* status = nullptr);

// Looks up codes in one table, scanning from the first record in record order for the first row
// whose VALUE equals the code's two-character text exactly. One instance serves several lookups
// (each scan starts again at the first record).
class CodeLookup {
public:
    explicit CodeLookup(std::string_view tableClass);
    bool IsOpen() const { return server_.Used(); }
    // The text of a code without trailing blanks; nullopt for 0, -1 or a code no row carries.
    std::optional<std::string> Text(double code);

private:
    zephor::tables::DataServer server_;
    std::string textField_;
};

// One-shot form of CodeLookup.
std::optional<std::string> CodeText(std::string_view tableClass, double code);

// Item 1441 is chosen from EVCAUSE2 but printed with the text that EVCAUSE gives the same code.
inline constexpr std::string_view SECONDARYCAUSETEXTTABLE = "EVCAUSE";

// --- State code table ICAOCODE ---
struct StateRow {
    std::string code;  // ICAOCODE as stored, four characters blank-filled
    std::string name;  // STATE without trailing blanks
};
// Every state, ordered by name (the lists of the event windows are sorted by name).
std::vector<StateRow> ListStates(CodeStatus* status = nullptr);
// The name of the state whose code equals `code` compared as four characters (trailing blanks
// included). Seeks the code order when it is open, else scans the rows. nullopt: no such state
// (also for a blank code).
std::optional<std::string> StateName(std::string_view code);

// --- Radionuclide list ISOTOPE ---
// Every LIST entry without trailing blanks, in record order.
std::vector<std::string> ListNuclides(CodeStatus* status = nullptr);

}  // namespace zephor::codes
