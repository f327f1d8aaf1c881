/*
 * Turns whole numbers into English words, cuts tokens out of texts, checks typed filter values,
 * works out window positions and box overlaps, and shifts text bytes in a way that can be undone.
 * For the words, CWHOLE takes groups of three digits from the right, CTHREEDIGIT words each group
 * through CONESORTEENS and CTENS, and the pieces are joined with the scale names. These helpers
 * end every non-empty result with a space, and the joining relies on it. Nothing here keeps state
 * between calls.
 */
#include "zephor/shell/routines.h"

#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/strings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace zephor::shell {
namespace {

constexpr std::array<const char*, 19> kOnes{"One",    "Two",     "Three",    "Four",     "Five",    "Six",     "Seven",
                                            "Eight",  "Nine",    "Ten",      "Eleven",   "Twelve",  "Thirteen", "Fourteen",
                                            "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<const char*, 9> kTens{"Ten", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
constexpr std::array<const char*, 5> kScale{"", "Thousand", "Million", "Billion", "Trillion"};

// The first character, the second and the rest each have their own allowed set, so ">=12" passes
// while "5>" fails at its second character. The value is trimmed first, and an empty one passes
// because the loop never runs. The box appears once, since the first wrong character returns.
bool checkSets(std::string_view value, const char* first, const char* second, const char* rest, const char* message) {
    const std::string v = rt::AllTrim(value);
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string_view set = i == 0 ? first : i == 1 ? second : rest;
        if (set.find(v[i]) == std::string_view::npos) {
            gui::errorBox(nullptr, QStringLiteral("ERROR"), QString::fromUtf8(message));
            return false;
        }
    }
    return true;
}

// Counts the characters between a tag and the stop character. Counting begins five characters
// after the start of the tag, whatever its length: "GRID:12!" with the tag "GRID:" and the stop
// "!" runs from index 5 to 7 and gives 2. Without a stop character it runs to the end of the text,
// and a start past the end gives 0.
int countUpTo(std::string_view tag, std::string_view text, char stop) {
    const size_t at = text.find(tag);
    const long start = (at == std::string_view::npos ? 0 : static_cast<long>(at) + 1) + 5;  // 1-based
    const long from = start - 1;
    if (from >= static_cast<long>(text.size())) return 0;
    const size_t end = text.find(stop, static_cast<size_t>(from));
    return static_cast<int>((end == std::string_view::npos ? text.size() : end) - static_cast<size_t>(from));
}

}  // namespace

std::string CTENS(char digit) {
    if (digit < '1' || digit > '9') return {};
    return std::string(kTens[digit - '1']) + " ";
}

// Characters that are no digits are skipped, so "07" gives "Seven ". Zero and values above 19 give
// an empty string, which the callers simply append.
std::string CONESORTEENS(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    if (v < 1 || v > 19) return {};
    return std::string(kOnes[v - 1]) + " ";
}

// Expects decimal digits only; short input is padded on the left, so "5" is read as "005". "115"
// gives "One Hundred and Fifteen ", and "042" with andFlag gives "and Forty-Two ". A group of
// zeros gives an empty string.
std::string CTHREEDIGIT(std::string_view digits, bool andFlag) {
    std::string d(digits);
    if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
    const char h = d[0], t = d[1], o = d[2];
    const bool restZero = t == '0' && o == '0';
    std::string out;
    if (h == '0') {
        if (andFlag && !restZero) out = "and ";
    } else {
        out = CONESORTEENS(std::string(1, h)) + "Hundred " + (restZero ? "" : "and ");
    }
    if (t == '0' || t == '1') {
        out += CONESORTEENS(std::string{t, o});
    } else if (o == '0') {
        out += CTENS(t);
    } else {
        std::string tens = CTENS(t);
        // CTENS ends in a space, which must go before the hyphen.
        tens.pop_back();
        out += tens + "-" + CONESORTEENS(std::string(1, o));
    }
    return out;
}

// Zero and negative numbers give an empty string, and the number must fit a long long. 1005 is
// split into "005", worded "and Five ", and "1", worded "One ", which join to "One Thousand, and
// Five ".
std::string CWHOLE(double number) {
    const long long whole = static_cast<long long>(std::trunc(number));
    if (whole <= 0) return {};
    const std::string digits = std::to_string(whole);
    bool andFlag = digits.size() > 3;
    std::string result;
    int group = 0;
    for (long end = static_cast<long>(digits.size()); end > 0; end -= 3, ++group) {
        const long begin = std::max(0L, end - 3);
        const std::string words = CTHREEDIGIT(digits.substr(begin, end - begin), andFlag);
        // Only the lowest group may open with "and", so the flag is dropped after the first pass.
        andFlag = false;
        // A group of zeros adds neither words nor scale, so 1000000 is just "One Million".
        if (!words.empty()) {
            const std::string scale = group < static_cast<int>(kScale.size()) ? kScale[group] : "";
            result = words + scale + (result.empty() ? "" : ", " + result);
        }
    }
    return result;
}

std::string CWHOLE(double number, int width) {
    std::string s = CWHOLE(number);
    s.resize(static_cast<size_t>(std::max(width, 0)), ' ');
    return s;
}

// The sign is dropped and further places are cut, not rounded: -2.75 with two places gives 75, and
// 3.149 gives 14.
std::string CDECIMAL(double number, int places) {
    const double scale = std::pow(10.0, places);
    const double fraction = std::fabs(number - std::trunc(number));
    // Cut off, with a hair's breadth for the binary form of decimal fractions (12.05).
    const long long value = static_cast<long long>(std::floor(fraction * scale + 1e-6));
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < places) s.insert(0, static_cast<size_t>(places) - s.size(), ' ');
    return s;
}

bool NUMPFLT(std::string_view value) {
    return checkSets(value, "><1234567890", "=1234567890", "1234567890", "Möjliga värden är ><=1234567890");
}

bool NUMPFLTDEC(std::string_view value) {
    return checkSets(value, "><1234567890.", "=1234567890.", "1234567890.", "Möjliga värden är ><=1234567890.");
}

// Counts the steps from delimiter to text, so a run of delimiters is one break and "a,,b" has two
// tokens. GETTOKEN splits in the same way.
int TOKENCOUNT(std::string_view text, std::string_view delimiters) {
    int n = 0;
    bool in = false;
    for (char c : text) {
        const bool delim = delimiters.find(c) != std::string_view::npos;
        if (!delim && !in) ++n;
        in = !delim;
    }
    return n;
}

// Tokens are numbered from 1, and a smaller n means the first. ",a,,b" with n = 2 gives "b"; an n
// past the last token gives an empty string.
std::string GETTOKEN(std::string_view text, int n, std::string_view delimiters) {
    if (n < 1) n = 1;
    int k = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.find(text[i]) != std::string_view::npos) ++i;
        if (i >= text.size()) break;
        const size_t start = i;
        while (i < text.size() && delimiters.find(text[i]) == std::string_view::npos) ++i;
        if (++k == n) return std::string(text.substr(start, i - start));
    }
    return {};
}

int FINDGRID(std::string_view tag, std::string_view text) { return countUpTo(tag, text, '!'); }
int FNDSLASH(std::string_view tag, std::string_view text) { return countUpTo(tag, text, '/'); }

std::string FULLNAME(std::string_view first, std::string_view last) {
    return rt::AllTrim(first) + " " + rt::AllTrim(last);
}

// The point is relative to the top left corner of the reference, and goes negative when the window
// is the larger one.
QPoint CENTERWINORIGIN(const QWidget& window, const QWidget& reference) {
    return {(reference.width() - window.width()) / 2, (reference.height() - window.height()) / 2};
}

QSize FULLWINSIZE() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

// Pending events are handled inside this call, so slots and timers may run before it returns.
void YIELDMESSAGELOOP(QWidget*) { QCoreApplication::processEvents(); }

// Boxes overlap when the span around both is shorter than their sizes added up, on both axes.
// Boxes that only touch do not: x 0 and x 10, each 10 wide, span 20, which is not below 20.
bool BoundingBox::OVERLAP(const BoundingBox& o) const {
    const int left = std::min(x, o.x), top = std::min(y, o.y);
    const int right = std::max(x + width, o.x + o.width), bottom = std::max(y + height, o.y + o.height);
    return right - left < width + o.width && bottom - top < height + o.height;
}

BoundingBox BoundingBox::INTERSECT(const BoundingBox& o) const {
    if (!OVERLAP(o)) return {};
    // Works with the last column and row inside each box, hence the - 1 here and the + 1 below:
    // columns 0 to 9 and 5 to 14 share 5 to 9, a width of 5.
    const int left = std::max(x, o.x), right = std::min(x + width - 1, o.x + o.width - 1);
    const int low = std::max(y, o.y), high = std::min(y + height - 1, o.y + o.height - 1);
    return {left, low, right - left + 1, high - low + 1};
}

// Adds the first byte of the key and the position to each byte, modulo 256: with a key byte of 1,
// "AB" becomes "BD". OUTCODE subtracts the same amounts, so it needs a key with the same first
// byte.
std::string INCODE(std::string_view text, std::string_view key) {
    const unsigned k = key.empty() ? 0u : static_cast<unsigned char>(key[0]);
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((static_cast<unsigned char>(out[i]) + k + i) & 0xFF);
    return out;
}

std::string OUTCODE(std::string_view text, std::string_view key) {
    const unsigned k = key.empty() ? 0u : static_cast<unsigned char>(key[0]);
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((static_cast<unsigned char>(out[i]) - k - i) & 0xFF);
    return out;
}

}  // namespace zephor::shell
