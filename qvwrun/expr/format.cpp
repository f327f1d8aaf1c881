// Value formatting: numbers, dates, times and texts turned into their display texts by the
// field's format words, width and decimals, and the escape records written in front of them.
#include "qvwrun/expr/format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/short_copy.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/datetext.h"
#include "qvwrun/expr/format_common.h"

namespace qvexpr {
namespace {

// FormatNumber uses this to find texts that show only zeros, so a value rounded to zero can lose
// its minus sign or be blanked.
bool HasDigit19(const std::string& s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return true;
  return false;
}

// Limiting the decimals to 40 keeps the longest text well inside the 128-byte buffer.
std::string Scientific(double v, int decimals) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*E", std::clamp(decimals, 0, 40), v);
  std::string s = buf;
  // Keep a sign and two digits in the exponent.
  std::size_t e = s.find('E');
  // Five characters from the E mean a sign and three digits, so 1.5E+005 becomes 1.5E+05. An
  // exponent such as E+100 stays, since its first digit is not zero.
  if (e != std::string::npos && s.size() - e == 5 && s[e + 2] == '0') s.erase(e + 2, 1);
  return s;
}

QvAlignment NumberAlignment(uint32_t format) {
  switch (format & 0xF000) {
    case 0x1000: return ALIGN_LEFT;
    case 0x2000: return ALIGN_CENTER;
    default: return ALIGN_RIGHT;
  }
}

// Fixed notation of a non-negative number with `dec` decimals into `to` (room for 160), as
// std::to_chars gives it (the exact binary value correctly rounded). Numbers of a few decimals
// below 10^15 are scaled to an integer, unless the scaled value lies too near a rounding tie to
// be sure of it; the rest go to std::to_chars. Returns the end, nullptr when it fails.
char* FixedDigits(char* to, double a, int dec) {
  // The highest index is 6, which the test on `dec` below keeps to. Callers must pass `dec`
  // already clamped to zero or more.
  static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  if (dec <= 6 && a < 1e15) {
    const double x = a * kScale[dec];  // exact scale; the product is off by at most half an ulp
    const double whole = std::floor(x);
    const double frac = x - whole;
    // The margin is 0.001 up to x = 1e12, then grows with x as the spacing of doubles does. From
    // about 5e14 it reaches 0.5, so such numbers all go to std::to_chars. With 2 decimals 1.005
    // scales to just under 100.5, too near the tie, and std::to_chars settles it as 1.00.
    if (x < 9e15 && std::fabs(frac - 0.5) > 1e-3 * std::max(1.0, x * 1e-12)) {
      std::uint64_t n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
      char digits[24];
      int k = 0;
      // Digits are collected last one first, then padded with zeros to dec + 1 so that one stands
      // before the point. For 0.05 with 2 decimals n is 5, the digits are 5, 0, 0, and the text
      // read backwards is 0.05.
      do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n > 0);
      while (k < dec + 1) digits[k++] = '0';
      char* p = to;
      for (int i = k - 1; i >= dec; --i) *p++ = digits[i];
      if (dec > 0) {
        *p++ = '.';
        for (int i = dec - 1; i >= 0; --i) *p++ = digits[i];
      }
      return p;
    }
  }
  const auto r = std::to_chars(to, to + 159, a, std::chars_format::fixed, dec);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

}  // namespace

// Dates, times and datetimes share these bits. Unlike numbers, they go left when no alignment is
// given.
QvAlignment DateAlignment(uint32_t format) {
  switch (format & 0xF00) {
    case 0x200: return ALIGN_CENTER;
    case 0x300: return ALIGN_RIGHT;
    default: return ALIGN_LEFT;
  }
}

// The plain fixed styles, a number that fits its width: FormatNumber's text written straight
// into `out`. False leaves every other case to FormatNumber.
bool FormatPlainFixed(const QvDocSettings& st, const QvFormatField& f, double v, std::string& out) {
  // The mask drops the alignment bits 0x1000 and 0x2000 and NUM_BLANK_ZERO. A remaining bit such
  // as NUM_ZERO_FILL makes `s` differ from 0 and 5, which sends the value to FormatNumber.
  const uint32_t s = f.format & ~0x3200u;
  if ((s != 0 && s != 5) || (f.format & NUM_BLANK_ZERO)) return false;
  const int width = std::clamp(f.width, 0, 254);
  const int dec = std::clamp(f.decimals, 0, 100);
  // With as many decimals as width, FormatNumber strips the leading zero, which is not done here.
  // Infinite and null numbers need its asterisks or empty text.
  if (dec == width || IsInfinity(v) || IsNullNumber(v) || std::isnan(v)) return false;
  const double a = std::fabs(v);
  if (a > 1e40) return false;
  // The digits start at buf + 1, leaving one byte in front where a minus can be put without moving
  // the text.
  char buf[162];
  char* const end = FixedDigits(buf + 1, a, dec);
  if (!end) return false;
  std::size_t len = static_cast<std::size_t>(end - (buf + 1));
  bool digit = false;
  int c = 0;
  for (char* p = buf + 1; p < end; ++p) {
    if (*p >= '1' && *p <= '9') digit = true;
    else if (*p == '.') {
      *p = st.decimalSeparator;
      c = 1;
    }
  }
  // The width counts digits only: the decimal point gets its own place through `c`, and the minus
  // is added after this test. Width 5 with 2 decimals takes 123.45, while 1234.56 is left to
  // FormatNumber.
  if (static_cast<int>(len) > width + c) return false;
  const bool negative = v < 0 && digit;
  char* start = buf + 1;
  if (negative) {
    *--start = '-';
    ++len;
  }
  out.assign(start, len);
  return true;
}

// Works in three steps: the bare number is written by style, replaced by a shorter form or
// asterisks when it exceeds the width, then given its sign, separators and currency. What the last
// step adds is therefore not counted against the width.
QvFormattedValue FormatNumber(const QvDocSettings& st, const QvFormatField& f, double v, bool error,
                              bool separateSuffix) {
  QvFormattedValue out;
  out.alignment = NumberAlignment(f.format);
  const int width = std::clamp(f.width, 0, 254);
  const int dec = std::clamp(f.decimals, 0, 100);
  if (IsInfinity(v)) error = true;
  // A null number gives an empty text but keeps its alignment. An error takes precedence and shows
  // asterisks.
  if (!error && IsNullNumber(v)) return out;
  bool negative = !error && v < 0;
  uint32_t s = f.format & ~0x3200u;
  // Scaled before the digits are made, so decimals and width apply to the percentage: 0.256 with 1
  // decimal becomes 25.6, and the % is added later.
  if (s == 4 && !error) v *= 100;
  const bool inRange = v == 0 || (std::fabs(v) < 1e100 && std::fabs(v) > 1e-100);
  std::string text;
  bool overflow = false;
  if (s == 1) {
    if (error || !inRange) {
      // The asterisks match the length of a positive number in this style: 2 decimals give 8, as
      // in 1.23E+05.
      text.assign(5, '*');
      if (dec > 0) text.append(static_cast<std::size_t>(dec + 1), '*');
    } else {
      text = Scientific(v, dec);
    }
  } else if (s == 2) {
    if (error || !inRange) {
      overflow = true;
    } else {
      char buf[512];
      std::snprintf(buf, sizeof buf, "%0.15f", v);
      std::string full = buf;
      std::size_t point = full.find('.');
      // `k` counts the digits before the point, without the minus, and the decimals fill up to
      // fifteen digits in all: 123.456 has k = 3 and gets 12 decimals before trailing zeros are
      // dropped.
      int k = static_cast<int>(point == std::string::npos ? full.size() : point) - (v < 0 ? 1 : 0);
      int d = std::max(0, 15 - k);
      // The second pass rounds to the decimals the width leaves. In width 8, 123.456789 first
      // takes 10 characters; with 3 before the point, d becomes 8 - 3 - 1 = 4 and the text
      // 123.4568.
      for (int pass = 0; pass < 2; ++pass) {
        std::snprintf(buf, sizeof buf, "%0.*f", d, v);
        text = buf;
        std::size_t start = text[0] == '-' ? 1 : 0;
        while (text.size() > start + 1 && text[start] == '0') text.erase(start, 1);
        if (text[start] == '.') text.insert(start, "0");
        // Trailing zeros go only when there is a point, otherwise 100 would shrink to 1.
        if (text.find('.') != std::string::npos) {
          while (text.back() == '0') text.pop_back();
          if (text.back() == '.') text.pop_back();
        }
        if (text == "-0") text = "0";
        if (static_cast<int>(text.size()) <= width) break;
        std::size_t p = text.find('.');
        int pos = static_cast<int>(p == std::string::npos ? text.size() : p);
        // Fewer decimals cannot help when the whole part alone is too wide. The second pass can
        // still fail through rounding: 9.9 in width 1 becomes 10.
        if (pos > width || pass == 1) {
          overflow = true;
          break;
        }
        d = std::max(0, width - pos - 1);
      }
    }
  } else {
    double a = std::fabs(v);
    if (a > 1e40) error = true;
    if (!error) {
      // Fixed notation, correctly rounded as printf's "%.*f" is, without its format parsing:
      // every printed number passes here.
      char buf[512];
      const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, std::max(dec, 0));
      text.assign(buf, r.ec == std::errc() ? r.ptr : buf);
      // A value that rounds to zero loses its sign: -0.001 with 2 decimals shows 0.00.
      if (!HasDigit19(text)) negative = false;
      // Here the width leaves no place for a whole digit. For width 2 and 2 decimals, 0.50 becomes
      // .50, which fits as two digits and the point.
      if (dec == width) {
        std::size_t i = 0;
        while (i < text.size() && text[i] == '0') ++i;
        text.erase(0, i);
      }
    }
  }
  std::size_t point = text.find('.');
  int c = 0;
  if (point != std::string::npos) {
    text[point] = st.decimalSeparator;
    c = 1;
  }
  // Only the general style can have a minus in its text when the width is tested; for fixed
  // numbers the sign is still held in `negative`.
  if (text.find('-') != std::string::npos) ++c;
  if (s != 1 && (error || overflow || static_cast<int>(text.size()) > width + c)) {
    if (s == 8 && !error && text.size() == 10) {
      // A ten-character text that is too wide keeps its last seven: 1234567890 becomes 4567890.
      text.erase(0, 3);
    } else if (s == 2 && !error && inRange && width >= (negative ? 6 : 5)) {
      // The general style falls back to scientific notation. One digit and the exponent take 5
      // places, a minus one more, and the point another: 123456789 in width 8 gets 8 - 5 - 1 = 2
      // decimals and shows 1.23E+08.
      text = Scientific(v, std::max(0, width - (negative ? 6 : 5) - 1));
      std::size_t p = text.find('.');
      if (p != std::string::npos) text[p] = st.decimalSeparator;
    } else if (s == 2) {
      text.assign(static_cast<std::size_t>(width), '*');
    } else {
      // The asterisks keep the shape of the field: width 5 with 2 decimals gives three, the
      // separator, then two.
      text.assign(static_cast<std::size_t>(std::max(width - dec, 0)), '*');
      if (dec > 0) {
        text += st.decimalSeparator;
        text.append(static_cast<std::size_t>(dec), '*');
      }
    }
  }
  // The test is on the printed text, not the value, so 0.001 with 2 decimals is blanked too.
  // Asterisks are kept, since they stand for a number that could not be shown.
  if ((f.format & NUM_BLANK_ZERO) && text.find('*') == std::string::npos && !HasDigit19(text)) {
    out.text.clear();
    return out;
  }
  uint32_t style = s & 0xF;
  // Zero filling works only together with the fixed style. With other styles the low four bits
  // decide and the fill bit has no effect.
  if (s == 0x105) style = 0x105;
  std::string after;
  switch (style) {
    // These two styles were printed from the signed value, so their minus is already in the text.
    case 1:
    case 2: break;
    case 4:
    case 5:
      if (negative) text.insert(0, "-");
      if (style == 4) after = "%";
      break;
    // Zeros go in before the sign, and the point counts towards the width here: -1.5 in width 6
    // with 2 decimals becomes -001.50.
    case 0x105:
      while (static_cast<int>(text.size()) < width) text.insert(0, "0");
      if (negative) text.insert(0, "-");
      break;
    // Separators come first, while the text holds only the number. Styles 2 and 6 put the minus
    // between number and currency, so they are handled before the currency is added; the others
    // enclose both, as in ($5.00) for style 0 with a leading currency.
    case 6: {
      InsertThousands(text, st);
      int n = st.negativeCurrencyStyle;
      if (negative && n == 2) text.insert(0, "-");
      if (negative && n == 6) text += "-";
      if (st.currencyBefore) text.insert(0, st.currency);
      else after += st.currency;
      if (negative && n != 2 && n != 6) {
        if (n == 0 || n == 4) {
          text.insert(0, "(");
          after += ")";
        } else if (n == 3 || n == 7) {
          after += "-";
        } else {
          text.insert(0, "-");
        }
      }
      break;
    }
    // Without a currency, style 6 is the same as a trailing minus and style 2 the same as a
    // leading one.
    case 7: {
      InsertThousands(text, st);
      int n = st.negativeCurrencyStyle;
      if (negative) {
        if (n == 0 || n == 4) {
          text.insert(0, "(");
          after += ")";
        } else if (n == 3 || n == 6 || n == 7) {
          after += "-";
        } else {
          text.insert(0, "-");
        }
      }
      break;
    }
    default:
      if (negative) text.insert(0, "-");
      break;
  }
  if (separateSuffix) out.suffix = after;
  else text += after;
  out.text = text;
  return out;
}

namespace {

std::string DatePart(const QvDocSettings& st, uint32_t format, int32_t day, bool error) {
  uint32_t style = format & 0xF00F;
  bool four = (format & 0xF0) != 0;
  // BLANK_DATE is exempted from each range test so that it reaches the empty return below. Only an
  // error turns a blank date into asterisks.
  bool partialOrInvalid = day == INVALID_DATE || (day != BLANK_DATE && static_cast<uint32_t>(day) >= 0x800001FEu) ||
                          (day != BLANK_DATE && !IsValidDayNumber(day));
  if (error || partialOrInvalid) {
    if (style == 0x9000 || style == 0xA000)
      return FormatDatePicture(255, 0, 0, style == 0x9000 ? st.longDatePicture : st.shortDatePicture, four);
    return FormatDate("**", "**", four ? "****" : "**", style);
  }
  if (day == BLANK_DATE) return {};
  QvDateParts p = DayNumberToDate(day);
  if (style == 0x9000 || style == 0xA000)
    return FormatDatePicture(p.month, p.day, p.year, style == 0x9000 ? st.longDatePicture : st.shortDatePicture, four);
  char buf[32];
  std::string month, dd, year;
  // The style decides how the parts are written, and FormatDate only joins them: two-digit numbers
  // for 0x1000 to 0x8000, the full month name with an unpadded day for 6 to 10, and the
  // abbreviated month with a two-digit day otherwise.
  if (style >= 0x1000 && style <= 0x8000 && (style & 0xFFF) == 0) {
    std::snprintf(buf, sizeof buf, "%02d", p.month);
    month = buf;
    std::snprintf(buf, sizeof buf, "%02d", p.day);
    dd = buf;
  } else if (style >= 6 && style <= 10) {
    month = MonthName(p.month);
    dd = std::to_string(p.day);
  } else {
    month = MonthAbbreviation(p.month);
    std::snprintf(buf, sizeof buf, "%02d", p.day);
    dd = buf;
  }
  std::snprintf(buf, sizeof buf, four ? "%04d" : "%02d", four ? p.year : p.year % 100);
  year = buf;
  return FormatDate(month, dd, year, style);
}

std::string TimePart(const QvDocSettings& st, uint32_t styleBits, double t, bool error) {
  if (IsInfinity(t)) error = true;
  if (!error && IsNullNumber(t)) return {};
  // On an error the parts stay at their defaults, since the formatters print asterisks instead of
  // reading them.
  QvTimeParts p = error ? QvTimeParts{} : SplitTimeOfDay(t);
  if (styleBits & 0x8000) return FormatTimeIntl(st, error, p.hour, p.minute, p.second, true);
  return FormatTime(error, p.hour, p.minute, p.second, styleBits);
}

}  // namespace

void InsertThousands(std::string& text, const QvDocSettings& st) {
  // The text must already hold the document's decimal separator, as this search is what keeps the
  // decimals ungrouped.
  std::size_t end = text.find(st.decimalSeparator);
  if (end == std::string::npos) end = text.size();
  std::size_t start = 0;
  while (start < end && (text[start] < '0' || text[start] > '9')) ++start;
  int count = 0;
  // Going from right to left, an insertion does not shift the positions still to be visited.
  // Stopping above `start` avoids a separator before the first digit: 123456 becomes 123,456. A
  // text of asterisks has no digits and stays as it is.
  for (std::size_t i = end; i > start; --i) {
    if (count == 3) {
      text.insert(i, 1, st.thousandsSeparator);
      count = 0;
    }
    ++count;
  }
}

// Styles may leave out the day or the year, and an unlisted style gives an empty text.
std::string FormatDate(const std::string& m, const std::string& d, const std::string& y, uint32_t style) {
  switch (style) {
    case 1: return d + "-" + m + "-" + y;
    case 4: return d + "-" + m;
    case 5: return m + "-" + y;
    case 6: return m + " " + d + ", " + y;
    case 7: return d + " " + m + " " + y;
    case 8: return m + " " + y;
    case 9: return m + " " + d;
    case 10: return d + " " + m;
    case 0x1000: return m + "/" + d + "/" + y;
    case 0x2000: return d + "/" + m + "/" + y;
    case 0x3000: return d + "." + m + "." + y;
    case 0x4000: return y + "-" + m + "-" + d;
    case 0x5000: return m + "/" + d;
    case 0x6000: return d + "/" + m;
    case 0x7000: return d + "." + m;
    case 0x8000: return m + "-" + d;
    default: return {};
  }
}

// Bit 0x1 adds the seconds, 0x2 selects the 24-hour clock and 0x4 pads the hour with a zero
// instead of a blank. On the 12-hour clock hour 0 shows as 12 am, 12 as 12 pm and 13 as 1 pm.
std::string FormatTime(bool error, int hour, int minute, int second, uint32_t bits) {
  char buf[16];
  std::string out;
  const bool clock12 = !(bits & 0x2);
  if (error) {
    out = (bits & 0x4) ? "**" : "*";
  } else {
    int h = hour;
    if (clock12) {
      if (h == 0) h = 12;
      else if (h > 12) h -= 12;
    }
    std::snprintf(buf, sizeof buf, (bits & 0x4) ? "%02d" : "%2d", h);
    out = buf;
  }
  out += ':';
  if (error) out += "**";
  else {
    std::snprintf(buf, sizeof buf, "%02d", minute);
    out += buf;
  }
  if (bits & 0x1) {
    out += ':';
    if (error) out += "**";
    else {
      std::snprintf(buf, sizeof buf, "%02d", second);
      out += buf;
    }
  }
  if (clock12) out += (error || hour < 12) ? " am" : " pm";
  return out;
}

// The settings take the place of FormatTime's style bits, and the seconds are written whatever the
// style. An error on the 12-hour clock takes the morning text.
std::string FormatTimeIntl(const QvDocSettings& s, bool error, int hour, int minute, int second, bool blankBefore) {
  char buf[16];
  std::string out;
  if (error) {
    out = s.leadingZero ? "**" : "*";
  } else {
    int h = hour;
    if (!s.clock24) {
      if (h == 0) h = 12;
      else if (h > 12) h -= 12;
    }
    std::snprintf(buf, sizeof buf, s.leadingZero ? "%02d" : "%2d", h);
    out = buf;
  }
  for (int part : {minute, second}) {
    out += s.timeSeparator;
    if (error) out += "**";
    else {
      std::snprintf(buf, sizeof buf, "%02d", part);
      out += buf;
    }
  }
  if (!s.clock24) {
    if (blankBefore) out += ' ';
    out += (error || hour < 12) ? s.morningText : s.afternoonText;
  }
  return out;
}

// `value` may be null: a number then formats as 0, and dates, times and character texts come out
// empty unless `inError` is set. Values are copied out with memcpy, so the buffer need not be
// aligned.
QvFormattedValue FormatValueText(const QvDocSettings& st, const QvFormatField& f, const uint8_t* value, bool inError,
                                 bool separateSuffix, const QvCharWidth& charWidth) {
  QvFormattedValue out;
  switch (f.typeFlags & FT_KIND_MASK) {
    case FT_NUMERIC: {
      double v = 0;
      if (value) std::memcpy(&v, value, 8);
      return FormatNumber(st, f, v, inError, separateSuffix);
    }
    case FT_DATE: {
      int32_t d = BLANK_DATE;
      if (value) std::memcpy(&d, value, 4);
      out.text = DatePart(st, f.format, d, inError);
      out.alignment = DateAlignment(f.format);
      return out;
    }
    case FT_DATETIME:
    case FT_TIME: {
      int32_t d = BLANK_DATE;
      double t = NULL_NUMBER;
      if (value) {
        std::memcpy(&d, value, 4);
        // The time follows the 4-byte day number. A plain time has the same layout, with its day
        // ignored.
        std::memcpy(&t, value + 4, 8);
      }
      out.alignment = DateAlignment(f.format);
      if ((f.typeFlags & FT_KIND_MASK) == FT_TIME) {
        out.text = TimePart(st, f.format2, t, inError);
        return out;
      }
      // Bits 0x10 and 0x20 choose the parts. The joining blank is written only when both have a
      // text, so a blank date leaves the time alone.
      std::string datePart = (f.format2 & 0x10) ? DatePart(st, f.format, d, inError) : std::string();
      std::string timePart = (f.format2 & 0x20) ? TimePart(st, f.format2, t, inError) : std::string();
      if (!datePart.empty() && !timePart.empty()) out.text = datePart + " " + timePart;
      else out.text = datePart.empty() ? timePart : datePart;
      return out;
    }
    default: {
      const bool logical = (f.typeFlags & FT_KIND_MASK) == FT_LOGICAL;
      const bool memo = (f.typeFlags & FT_KIND_MASK) == FT_MEMO;
      std::string source;
      if (logical) source = value && value[0] ? st.trueText : st.falseText;
      else if (value) source = reinterpret_cast<const char*>(value);
      const bool byMeasure = f.measuredSize > 0 && charWidth;
      std::size_t n;
      if (byMeasure) {
        n = std::min<std::size_t>(logical ? source.size() : std::max(source.size(), std::size_t{1}), 254);
      } else {
        n = logical ? source.size() : static_cast<std::size_t>(std::max(f.valueCapacity, 0));
        // The smallest limit wins: a capacity of 10 with width 6 cuts the text to 6 characters.
        // Negative sizes count as 0.
        n = std::min<std::size_t>({n, static_cast<std::size_t>(std::max(f.width, 0)), 254});
      }
      std::string text;
      if (inError) {
        // When measuring, the full 254 asterisks are made and the loop below cuts them to the
        // field's size.
        text.assign(byMeasure ? 254 : n, '*');
      } else {
        if (memo && source.size() > 254) source.resize(254);
        text = source.substr(0, n);
        for (char& c : text)
          if (c == '\n') c = ' ';
        text = TrimRight(std::move(text));
      }
      if (byMeasure) {
        // The text ends before the character whose width takes the sum beyond the field's size.
        long sum = 0;
        std::size_t keep = 0;
        for (; keep < text.size(); ++keep) {
          unsigned char ch = static_cast<unsigned char>(text[keep]);
          // Hard spaces are still in the text here and must be measured as the blanks they become
          // below.
          if (ch == Collation().hardSpace) ch = ' ';
          sum += charWidth(ch);
          // With a size of 100 and characters 30 wide, three are kept at 90; the fourth would
          // bring the sum to 120.
          if (sum > f.measuredSize) break;
        }
        if (f.alsoByCharacters) keep = std::min(keep, static_cast<std::size_t>(std::max(f.width, 0)));
        text.resize(keep);
      }
      for (char& c : text)
        if (static_cast<unsigned char>(c) == Collation().hardSpace) c = ' ';
      // Texts keep their alignment in 0xF0, where dates use 0xF00 and numbers 0xF000.
      switch (f.format & 0xF0) {
        case 0x20: out.alignment = ALIGN_CENTER; break;
        case 0x30: out.alignment = ALIGN_RIGHT; break;
        default: out.alignment = ALIGN_LEFT; break;
      }
      out.text = text;
      return out;
    }
  }
}

}  // namespace qvexpr
