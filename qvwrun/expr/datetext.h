// Readers and writers of date and time texts: the {...} literals of expressions, CTOD, CTDT,
// CTOT, CTOS, and the document's date pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvwrun/data/values/dates.h"
#include "qvwrun/expr/settings.h"

namespace qvexpr {

// The expression language works on the runtime values of the value services.
using namespace qvvalues;

// Part order of the date picture: 'm', 'd', 'y' in the order they appear, and its separator.
struct QvDateOrder {
  char order[3] = {'m', 'd', 'y'};
  char separator = '/';
};
QvDateOrder ParseDatePicture(std::string_view picture);
std::string DateOrderText(const QvDateOrder& order);  // "m/d/y"

// A date text in the picture's order: a day number, BLANK_DATE for an empty text, INVALID_DATE
// for a text that is no date, or a packed partial date when a part is "*" or "@".
int32_t ParseDateText(std::string_view text, const QvDateOrder& order);

// A time text with an optional am/pm marker: microseconds since midnight, or +infinity.
double ParseTimeText(std::string_view text, const QvDocSettings& settings);
// The raw reading (no marker, no range tests): seconds, or -1 when the text cannot be read.
double ParseTimeTextRaw(std::string_view text, const QvDocSettings& settings);

enum QvDateTimeClass { DTT_FAILED = 0, DTT_DATE = 1, DTT_DATETIME = 2, DTT_TIME = 3 };
struct QvDateTimeText {
  QvDateTimeClass kind = DTT_FAILED;
  int32_t day = BLANK_DATE;
  double time = NULL_NUMBER;  // +infinity when a time part could not be read
};
QvDateTimeText ParseDateTimeText(std::string_view body, const QvDocSettings& settings);

// Writes a date by a picture: D/M runs of 1-4, Y runs (4 digits for a run of 4 or when asked),
// quoted literals; month 255 writes the placeholders of a blank date.
std::string FormatDatePicture(int month, int day, int year, std::string_view picture, bool fourDigitYear = false);

// Rewrites one- and two-digit years inside {...} literals to four digits; true when anything
// changed. The 20th century is used when the clock year is before 2000 or when asked.
bool ExpandDateLiteralYears(std::string& text, const QvDateOrder& order, bool force1900);

}  // namespace qvexpr
