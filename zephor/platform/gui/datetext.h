#pragma once
// Dates as the user types and reads them: two-digit years placed by the epoch, the order and
// separator given by the date country; shown with two-digit years, or four with the century on. The empty date is the
// pattern with blanks for digits
// ("  .  .  " in country 2).
#include <QDate>
#include <QString>

#include <optional>

namespace zephor::gui {

struct DateSettings {
    int country = 2;   // 2: year, month, day with "."
    int epoch = 1990;  // two-digit years 90-99 are 1990-1999, 00-89 are 2000-2089
    bool century = false;  // dates are shown with four-digit years
};

// The process-wide settings that start-up makes; windows use them unless told otherwise.
DateSettings dateSettings();
void setDateSettings(DateSettings settings);

// The empty date's text: the country's form with blanks for digits.
QString emptyDateText(const DateSettings& s = dateSettings());

QChar dateSeparator(const DateSettings& s = dateSettings());
// The form a date is typed in, with a four-digit year: "YYYY.MM.DD" in country 2.
QString dateFormHint(const DateSettings& s = dateSettings());

// A null date gives the empty text.
QString dateToText(const QDate& date, const DateSettings& s = dateSettings());

// Reads a date typed in the country's form. An all-blank text is the empty date (a null QDate);
// nullopt means the text is no date (a digit missing, month 13, 30 February).
std::optional<QDate> textToDate(const QString& text, const DateSettings& s = dateSettings());

}  // namespace zephor::gui
