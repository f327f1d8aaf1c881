#pragma once
// String and number functions of the application runtime, as the system's code calls them.
// Strings are UTF-8 in memory; positions and widths count characters, not bytes.
#include <string>
#include <string_view>

namespace zephor::rt {

std::string Trim(std::string_view s);     // trailing blanks removed (same as RTrim)
std::string RTrim(std::string_view s);
std::string LTrim(std::string_view s);
std::string AllTrim(std::string_view s);
std::string PadR(std::string_view s, int width, char fill = ' ');  // cut or filled on the right
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// Equal but for the case of ASCII letters (names of fields, tables and files).
bool EqualNoCase(std::string_view a, std::string_view b);
int Len(std::string_view s);  // in characters
// Substring from 1-based start (negative: counted from the end) of at most count characters
// (negative count: to the end).
std::string SubStr(std::string_view s, int start, int count = -1);

// Number to text right-aligned in `width` characters with `decimals` digits after the decimal
// separator. width < 0: 10 integer places (+ decimals and the separator); decimals < 0: the
// SetDecimal setting for non-integral values, else 0. A number that does not fit gives asterisks.
std::string Str(double value, int width = -1, int decimals = -1);
// Leading blanks, sign, digits and one decimal separator ("." or the SetDecimalSep character);
// reading stops at the first other character. Blank or no digits: 0.
double Val(std::string_view s);
// Str's formatting with an explicit decimal separator (tables always store "."): false when the
// number does not fit the width (out is then asterisks).
bool FormatFixed(double value, int width, int decimals, char sep, std::string& out);

void SetDecimalSep(char c);
void SetDecimal(int places);

}  // namespace zephor::rt
