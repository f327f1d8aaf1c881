/*
 * Writes and reads the small filter language of the event lists. SIGNCHAR() turns a typed value
 * into one criterion; compileFilter() cuts a whole expression at ".and.", matches each part
 * against four patterns and makes one test of it. The result is a single predicate that passes a
 * record when all its tests do. Field names and types are checked against the table while
 * compiling, so a bad expression is refused before a record is read.
 */
#include "zephor/shell/filter_expr.h"

#include "zephor/platform/runtime/dates.h"
#include "zephor/platform/runtime/strings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <vector>

namespace zephor::shell {
namespace {

// Text comparison as the filters mean it: only as many characters as the right side has.
bool textEquals(const std::string& field, const std::string& literal) {
    // A field shorter than the literal is padded with blanks, so "AB" equals "AB  ". An empty
    // literal equals every field.
    if (literal.size() > field.size()) return field + std::string(literal.size() - field.size(), ' ') == literal;
    return field.compare(0, literal.size(), literal) == 0;
}

// Shared by dates, numbers and texts. An operator outside the five gives false, but the patterns
// in compileFilter() let no other through.
template <class T>
bool compare(const T& a, const std::string& op, const T& b) {
    if (op == "=") return a == b;
    if (op == ">=") return a >= b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    if (op == "<") return a < b;
    return false;
}

std::vector<std::string> splitAnd(std::string_view expr) {
    std::vector<std::string> parts;
    // The search runs on the lower-case copy and the cuts on the original, so ".AND." is found too
    // and literals keep their case. This relies on both texts having the same length.
    const std::string lower = zephor::rt::Lower(expr);
    size_t start = 0;
    while (true) {
        const size_t at = lower.find(".and.", start);
        if (at == std::string::npos) {
            parts.push_back(zephor::rt::AllTrim(expr.substr(start)));
            break;
        }
        parts.push_back(zephor::rt::AllTrim(expr.substr(start, at - start)));
        start = at + 5;
    }
    return parts;
}

using Filter = zephor::table::DbServer::Filter;

}  // namespace

// A '*' asks for a match on the beginning: "AB*" for EV1010 gives substr(EV1010,1,2)='AB', while
// plain "AB" gives EV1010='AB'.
std::string SIGNCHAR(std::string_view field, std::string_view value) {
    // The apostrophe closes the literal; a typed one is dropped so that the value cannot change
    // the expression.
    std::string cleaned(value);
    std::erase(cleaned, '\'');
    const std::string v = zephor::rt::AllTrim(cleaned);
    // The last star counts. Its index is also the number of characters before it, which becomes
    // the substr length; whatever follows it is dropped.
    const size_t star = v.rfind('*');
    if (star == std::string::npos) return std::string(field) + "='" + v + "'";
    // A star alone has nothing before it, so it becomes the empty literal, which matches all.
    if (star == 0) return std::string(field) + "=''";
    return "substr(" + std::string(field) + ",1," + std::to_string(star) + ")='" + v.substr(0, star) + "'";
}

Filter compileFilter(std::string_view expression, const zephor::table::DbServer& table, std::string* error) {
    const auto fail = [&](std::string why) -> Filter {
        if (error) *error = std::move(why);
        return {};
    };
    // Answered before the split, because splitAnd() would return one empty part and no pattern
    // accepts that.
    if (zephor::rt::AllTrim(expression).empty()) return [](zephor::table::DbServer&) { return true; };

    // The patterns are built once and must match a whole part. No part fits two of them: a bracket
    // cannot be in a plain field name, and a quoted value is never a number.
    static const std::regex substrPart(R"(^substr\(\s*(\w+)\s*,\s*1\s*,\s*(\d+)\s*\)\s*=\s*'([^']*)'$)", std::regex::icase);
    static const std::regex datePart(R"(^dtoc\(\s*(\w+)\s*\)\s*(>=|<=|=|>|<)\s*'([^']*)'$)", std::regex::icase);
    static const std::regex textPart(R"(^(\w+)\s*(>=|<=|=|>|<)\s*'([^']*)'$)", std::regex::icase);
    static const std::regex numberPart(R"(^(\w+)\s*(>=|<=|=|>|<)\s*(-?\d+(\.\d+)?)$)", std::regex::icase);

    std::vector<std::function<bool(zephor::table::DbServer&)>> tests;
    for (const std::string& part : splitAnd(expression)) {
        std::smatch m;
        // The field's type must suit the form as well: a quoted text compared with a number field
        // is refused like a missing field.
        const auto fieldOf = [&](const std::string& name, char type) -> std::optional<std::string> {
            const int pos = table.FieldPos(name);
            if (pos == 0 || !table.FieldInfo(pos)) return std::nullopt;
            if (type != 0 && table.FieldInfo(pos)->type != type) return std::nullopt;
            return zephor::rt::Upper(name);
        };
        if (std::regex_match(part, m, substrPart)) {
            const auto f = fieldOf(m[1], 'C');
            if (!f) return fail("Unknown field in filter: " + part);
            const size_t n = std::stoul(m[2]);
            const std::string lit = m[3];
            // The predicate outlives this call, so each test holds copies of its field name and
            // literal and reads from the table it is handed.
            tests.push_back([f = *f, n, lit](zephor::table::DbServer& s) {
                std::string v = s.GetString(f);
                v = v.substr(0, std::min(n, v.size()));
                return textEquals(v, lit);
            });
        } else if (std::regex_match(part, m, datePart)) {
            const auto f = fieldOf(m[1], 'D');
            if (!f) return fail("Unknown field in filter: " + part);
            const std::string op = m[2];
            const std::string lit = m[3];
            // The bounds are compared as dates: with two-digit years the texts of dates on either
            // side of 2000 do not sort as the dates do.
            const zephor::rt::Date bound = zephor::rt::CToD(lit);
            // A text of blanks and separators alone, such as '  /  /  ', stands for the empty date
            // and is accepted; other text that gives no date is an error.
            if (bound.IsEmpty() && lit.find_first_not_of(" ./-") != std::string::npos)
                return fail("Not a date in filter: " + part);
            tests.push_back([f = *f, op, bound](zephor::table::DbServer& s) { return compare(s.GetDate(f), op, bound); });
        } else if (std::regex_match(part, m, textPart)) {
            const auto f = fieldOf(m[1], 'C');
            if (!f) return fail("Unknown field in filter: " + part);
            const std::string op = m[2];
            const std::string lit = m[3];
            tests.push_back([f = *f, op, lit](zephor::table::DbServer& s) {
                const std::string v = s.GetString(f);
                if (op == "=") return textEquals(v, lit);
                // The field is cut to the literal's length first, so 'BC' is not greater than 'B'.
                // At least one character stays, so that a filled field is still greater than ''.
                return compare(v.substr(0, std::min(v.size(), std::max(lit.size(), size_t{1}))), op, lit);
            });
        } else if (std::regex_match(part, m, numberPart)) {
            const auto f = fieldOf(m[1], 'N');
            if (!f) return fail("Unknown field in filter: " + part);
            const std::string op = m[2];
            const double number = std::stod(m[3]);
            tests.push_back([f = *f, op, number](zephor::table::DbServer& s) { return compare(s.GetNumber(f), op, number); });
        } else {
            return fail("Invalid filter expression: " + part);
        }
    }
    // Stops at the first test that fails.
    return [tests = std::move(tests)](zephor::table::DbServer& s) {
        return std::all_of(tests.begin(), tests.end(), [&](const auto& t) { return t(s); });
    };
}

}  // namespace zephor::shell
