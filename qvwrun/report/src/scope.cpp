/*
 * Turns the low and high limits of a run, given as text, into a RunScope of character keys, date
 * keys, numbers or record numbers, as the letter chooses. An empty limit leaves its side as a
 * fresh RunScope has it. A limit that cannot be converted, or a low one above the high one, sets
 * the run's status letter, reports message 1015 with the offending text and returns 0; success
 * returns 1.
 */
#include "qvwrun/report/scope.h"
#include "qvwrun/data/values/text.h"

#include <cctype>
#include <cstdlib>

#include "qvwrun/messages/messages.h"
#include "qvwrun/report/src/ascii_compare.h"

namespace qvreport {

namespace {

using qvvalues::TrimRight;

// Digits only, with no sign or blank. The limit of ten digits keeps the 64-bit sum from
// overflowing before it is checked against 2147483647; out is set only on success.
bool WholeNumber(const std::string& s, std::uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 2147483647u) return false;
    out = std::uint32_t(v);
    return true;
}

}  // namespace

// Gives the date as year, month, day, so that comparing keys as text compares dates: "1/5/98"
// becomes "01/05/98" and then "19980105". Two-digit years are taken as 19xx, and an empty result
// means the text was refused.
std::string ScopeDateKey(const std::string& in) {
    std::string t = in;
    // A one-digit month or day gets its leading zero; leading blanks become zeros.
    if (t.size() > 1 && t[1] == '/') t.insert(0, "0");
    if (t.size() > 4 && t[4] == '/') t.insert(3, "0");
    for (std::size_t i : {std::size_t(0), std::size_t(3)})
        if (i < t.size() && t[i] == ' ') t[i] = '0';
    // The length is tested first so that the positions read after it exist.
    if ((t.size() != 8 && t.size() != 10) || t[2] != '/' || t[5] != '/') return {};
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != 2 && i != 5 && !std::isdigit(static_cast<unsigned char>(t[i]))) return {};
    std::string year = t.size() == 8 ? "19" + t.substr(6, 2) : t.substr(6, 4);
    int month = std::atoi(t.substr(0, 2).c_str()), day = std::atoi(t.substr(3, 2).c_str());
    if (month < 1 || month > 12 || day < 1 || day > 31) return {};
    return year + t.substr(0, 2) + t.substr(3, 2);
}

int ConvertRunScope(char letter, const std::string& lowIn, const std::string& highIn, int keyLength, RunScope& out,
                    RunValues& run, MessageSink* messages) {
    out = RunScope{};
    std::string low = TrimRight(lowIn), high = TrimRight(highIn);
    auto fail = [&](const std::string& text) {
        run.statusLetter = 'J';
        if (messages) messages->Error(1015, FormatMessage(1015, text));
        return 0;
    };
    switch (letter) {
        case 'C': {
            // Keys are cut to one less than the key length, or to 254 characters when that length
            // is 1 or less. The order check below sees the cut keys, so limits that differ only
            // beyond the cut count as equal.
            std::size_t max = keyLength > 1 ? std::size_t(keyLength - 1) : 254;
            if (!low.empty()) {
                out.lowKey = low.substr(0, max);
                out.lowOpen = false;
            }
            if (!high.empty()) {
                out.highKey = high.substr(0, max);
                out.highOpen = false;
                if (!out.lowOpen && CompareAsciiNoCase(out.lowKey, out.highKey) > 0) return fail(high);
            }
            return 1;
        }
        case 'D':
        case 'A': {
            if (!low.empty()) {
                out.lowKey = ScopeDateKey(low);
                if (out.lowKey.empty()) return fail(low);
                out.lowOpen = false;
            }
            if (!high.empty()) {
                out.highKey = ScopeDateKey(high);
                if (out.highKey.empty()) return fail(high);
                out.highOpen = false;
                if (!out.lowOpen && out.lowKey > out.highKey) return fail(high);
            }
            return 1;
        }
        case 'N': {
            // Looks at the first 20 characters only; after the number nothing but blanks may
            // follow.
            auto number = [](const std::string& s, double& v) {
                std::string t = s.substr(0, 20);
                char* end = nullptr;
                v = std::strtod(t.c_str(), &end);
                while (end && *end == ' ') ++end;
                return end && *end == '\0' && !t.empty();
            };
            if (!low.empty()) {
                if (!number(low, out.lowNumber)) return fail(low);
                out.lowOpen = false;
            }
            if (!high.empty()) {
                if (!number(high, out.highNumber)) return fail(high);
                out.highOpen = false;
                if (!out.lowOpen && out.lowNumber > out.highNumber) return fail(high);
            }
            return 1;
        }
        default: {
            if (!low.empty()) {
                // Record numbers start at 1, so a low limit of 0 is refused.
                if (!WholeNumber(low, out.lowRecno) || out.lowRecno < 1) return fail(low);
                out.lowOpen = false;
            }
            if (!high.empty()) {
                if (!WholeNumber(high, out.highRecno)) return fail(high);
                out.highOpen = false;
                // Unlike the other cases, this compares even when no low limit was given, using
                // the value lowRecno has in a fresh RunScope.
                if (out.lowRecno > out.highRecno) return fail(high);
            }
            return 1;
        }
    }
}

}  // namespace qvreport
