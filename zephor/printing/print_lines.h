#pragma once
// The lines of the printed documents: the event form, the package form and the event report
// with its packages, each a list of 80-column text lines built from one record by the
// line-building rules (fixed lines, section breaks, text, date and number items, choice and
// yes-or-no items, companion items, code and state lookups, detail texts).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zephor/platform/runtime/value.h"

namespace zephor::printing {

// A record's fields by name.
using Fields = std::function<zephor::rt::Value(std::string_view field)>;

// What the forms read besides the printed record.
class Lookups {
public:
    virtual ~Lookups() = default;
    // The text (its trailing blanks removed) of the record of a code table whose VALUE is the
    // code's two-character number text; none when the table has no such record.
    virtual std::optional<std::string> CodeText(std::string_view table, int code) = 0;
    // The name of a state by its code as stored; none when the code is not found.
    virtual std::optional<std::string> StateName(std::string_view code) = 0;
    // The detail-text lines under a memo key: MEMO1 to MEMO7 as stored, the blank ones left out.
    virtual std::vector<std::string> DetailText(std::string_view key) = 0;
};

// A number right-aligned in `width` characters with `decimals` digits after "."; `width`
// asterisks when it does not fit.
std::string NumberText(double value, int width, int decimals = 0);
// The number text with its leading blanks removed.
std::string TrimmedNumber(double value, int width, int decimals = 0);
// A date as YYYYMMDD; eight blanks for the empty date.
std::string DateText(const zephor::rt::Value& date);

// Where an event form is printed from: the event browser, the edit window, or the event report
// (whose section break before section 12 has two empty lines).
enum class EventFormFrom { Browser, EditWindow, Report };

std::vector<std::string> EventFormLines(const Fields& event, Lookups& lookups, EventFormFrom from);
// The package form; `editWindow` prints the 1740 row; `withKey` the two lines that open it (an
// empty line and the event key).
std::vector<std::string> PackageFormLines(const Fields& package, Lookups& lookups, bool editWindow, bool withKey = true);
// The event report: the event, then each of its packages.
std::vector<std::string> EventReportLines(const Fields& event, const std::vector<Fields>& packages, Lookups& lookups);

}  // namespace zephor::printing
