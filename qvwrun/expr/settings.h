// The document's international and display settings that expressions and value formatting
// read: separators, currency, date pictures, time conventions, logical texts.
#pragma once

#include <algorithm>
#include <string>

namespace qvexpr {

struct QvDocSettings {
  char decimalSeparator = '.';
  char thousandsSeparator = ',';
  std::string currency = "$";
  bool currencyBefore = true;
  int negativeCurrencyStyle = 0;  // 0-7
  std::string longDatePicture = "MMMM d, yyyy";
  std::string shortDatePicture = "M/D/Y";
  char timeSeparator = ':';
  std::string morningText = "am";
  std::string afternoonText = "pm";
  bool clock24 = false;
  bool leadingZero = true;
  std::string trueText = "T";
  std::string falseText = "F";

  int LogicalWidth() const { return static_cast<int>(std::max(trueText.size(), falseText.size())); }
  // The currency text with its blank as iCurrency places it.
  static void CurrencyFromIntl(QvDocSettings& s, const std::string& symbol, int iCurrency) {
    s.currency = symbol;
    if (iCurrency == 3) s.currency = " " + symbol;
    if (iCurrency == 2) s.currency = symbol + " ";
    if (s.currency.size() > 15) s.currency.resize(15);
    s.currencyBefore = iCurrency == 0 || iCurrency == 2;
  }
};

}  // namespace qvexpr
