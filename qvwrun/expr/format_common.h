// What the format plan and the format masks share with the value formatter.
#pragma once

#include <cstdint>
#include <string>

#include "qvwrun/expr/format.h"

namespace qvexpr {

// The alignment a date's format word asks for.
QvAlignment DateAlignment(uint32_t format);
// The plain fixed styles, a number that fits its width: FormatNumber's text written straight
// into `out`. False leaves every other case to FormatNumber.
bool FormatPlainFixed(const QvDocSettings& st, const QvFormatField& f, double v, std::string& out);
// A number's display text by the field's format word, width and decimals; `separateSuffix`
// puts the part after the number (")", "-", "%", a trailing currency) into the suffix.
QvFormattedValue FormatNumber(const QvDocSettings& st, const QvFormatField& f, double v, bool error,
                              bool separateSuffix);

}  // namespace qvexpr
