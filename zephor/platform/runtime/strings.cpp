/*
 * Trims, pads, cuts and compares text, and turns numbers into text and back. Len, PadR and SubStr
 * count UTF-8 characters, while the case functions and the trimming work on bytes. Str chooses
 * width and decimals and leaves the rounding and layout to FormatFixed. Str and Val share the
 * decimal separator, so a change of it affects both at once.
 */
#include "zephor/platform/runtime/strings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zephor/platform/runtime/codepage.h"

namespace zephor::rt {
namespace {

char g_decimalSep = '.';
int g_decimals = 2;

// Byte offsets at which the UTF-8 characters of s start, plus s.size() at the end.
std::vector<size_t> CharStarts(std::string_view s) {
    // "aé" gives 0, 1 and 3: there is one entry more than characters, so character i spans the
    // bytes from starts[i] up to starts[i + 1].
    std::vector<size_t> starts;
    starts.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size();) {
        starts.push_back(i);
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A broken sequence counts as single bytes.
        for (size_t k = 1; k < n; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { n = 1; break; }
        }
        i += n;
    }
    starts.push_back(s.size());
    return starts;
}

// Tabs and line ends are not blanks here and survive trimming.
bool IsBlank(char c) { return c == ' '; }

}  // namespace

std::string RTrim(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}
std::string Trim(std::string_view s) { return RTrim(s); }
std::string LTrim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}
std::string AllTrim(std::string_view s) { return LTrim(RTrim(s)); }

int Len(std::string_view s) { return Utf8Length(s); }

std::string PadR(std::string_view s, int width, char fill) {
    if (width <= 0) return {};
    auto st = CharStarts(s);
    int n = static_cast<int>(st.size()) - 1;
    // Text that is too long is cut at a character's start, so no UTF-8 sequence is split.
    if (n >= width) return std::string(s.substr(0, st[width]));
    return std::string(s) + std::string(width - n, fill);
}

std::string Upper(std::string_view s) {
    std::string r(s);
    // The cast matters: toupper is undefined for the negative values a plain char may hold.
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
bool EqualNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many bytes from b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string SubStr(std::string_view s, int start, int count) {
    auto st = CharStarts(s);
    int n = static_cast<int>(st.size()) - 1;
    // A negative start counts from the end: for "abcdef", -2 becomes 5 and gives "ef". One that
    // reaches before the text is moved to 1.
    if (start < 0) start = n + start + 1;
    if (start <= 0) start = 1;
    if (start > n) return {};
    int from = start - 1;
    // A negative count means up to the end of the text.
    int to = count < 0 ? n : std::min(n, from + count);
    if (to <= from) return {};
    return std::string(s.substr(st[from], st[to] - st[from]));
}

bool FormatFixed(double value, int width, int decimals, char sep, std::string& out) {
    if (decimals < 0) decimals = 0;
    if (decimals > 15) decimals = 15;
    std::string body;
    if (!std::isfinite(value)) {
        out.assign(std::max(width, 0), '*');
        return false;
    }
    double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    // Half away from zero; the nudge keeps 2.675 at 2.68 as the decimal text reads.
    double rounded = std::round(scaled + std::copysign(std::fabs(scaled) * 1e-12, scaled));
    // Below this limit the rounded value fits a long long and its digits can be laid out exactly
    // as rounded.
    if (std::fabs(rounded) < 9.0e17) {
        long long iv = static_cast<long long>(rounded);
        bool neg = iv < 0;
        unsigned long long mag = neg ? static_cast<unsigned long long>(-iv) : static_cast<unsigned long long>(iv);
        std::string digits = std::to_string(mag);
        // Zeros are added until one digit stands before the separator: -0.05 with 2 decimals has
        // the digits "5", which become "005" and then "-0.05".
        if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
        if (decimals > 0) {
            digits.insert(digits.size() - decimals, 1, sep);
        }
        // A small negative value that rounds to zero is shown without a sign.
        body = (neg && mag != 0 ? "-" : "") + digits;
    } else {
        // The largest double has 309 digits before the point, so with sign, point and 15 decimals
        // it fits.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        body = buf;
        if (decimals > 0 && sep != '.') {
            auto p = body.find('.');
            if (p != std::string::npos) body[p] = sep;
        }
    }
    // A number is never cut to fit: 1234.5 with width 5 and 2 decimals needs 7 places and gives
    // "*****". A negative width sets no limit.
    if (width >= 0 && static_cast<int>(body.size()) > width) {
        out.assign(width, '*');
        return false;
    }
    out = width >= 0 ? std::string(width - body.size(), ' ') + body : body;
    return true;
}

std::string Str(double value, int width, int decimals) {
    // Decimals left open are 0 when a width is given. Without a width, a whole number gets none
    // and others get the set number.
    if (decimals < 0) {
        if (width >= 0) decimals = 0;
        else decimals = (std::floor(value) == value) ? 0 : g_decimals;
    }
    // Ten places plus separator and decimals: with 2 decimals, 2.5 comes out 13 wide.
    if (width < 0) width = 10 + (decimals > 0 ? decimals + 1 : 0);
    std::string out;
    FormatFixed(value, width, decimals, g_decimalSep, out);
    return out;
}

double Val(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string clean;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        // A plus sign is dropped because from_chars does not accept one.
        if (s[i] == '-') clean += '-';
        ++i;
    }
    bool point = false, digits = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            clean += c;
            digits = true;
        } else if (!point && (c == '.' || c == g_decimalSep)) {
            point = true;
            clean += '.';
        } else {
            break;
        }
    }
    // Blank text, a lone sign or the stars of an overflowing Str give 0.
    if (!digits) return 0.0;
    double v = 0;
    // from_chars: independent of the C locale, which the GUI library may have changed.
    std::from_chars(clean.data(), clean.data() + clean.size(), v);
    return v;
}

void SetDecimalSep(char c) { g_decimalSep = c; }
void SetDecimal(int places) { g_decimals = places < 0 ? 0 : places; }

}  // namespace zephor::rt
