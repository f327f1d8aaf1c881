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

namespace qvexpr {
namespace {

bool HasDigit19(const std::string& s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return true;
  return false;
}

std::string Scientific(double v, int decimals) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*E", std::clamp(decimals, 0, 40), v);
  std::string s = buf;
  // Keep a sign and two digits in the exponent.
  std::size_t e = s.find('E');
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

QvAlignment DateAlignment(uint32_t format) {
  switch (format & 0xF00) {
    case 0x200: return ALIGN_CENTER;
    case 0x300: return ALIGN_RIGHT;
    default: return ALIGN_LEFT;
  }
}

// Fixed notation of a non-negative number with `dec` decimals into `to` (room for 160), as
// std::to_chars gives it (the exact binary value correctly rounded). Numbers of a few decimals
// below 10^15 are scaled to an integer, unless the scaled value lies too near a rounding tie to
// be sure of it; the rest go to std::to_chars. Returns the end, nullptr when it fails.
char* FixedDigits(char* to, double a, int dec) {
  static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  if (dec <= 6 && a < 1e15) {
    const double x = a * kScale[dec];  // exact scale; the product is off by at most half an ulp
    const double whole = std::floor(x);
    const double frac = x - whole;
    if (x < 9e15 && std::fabs(frac - 0.5) > 1e-3 * std::max(1.0, x * 1e-12)) {
      std::uint64_t n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
      char digits[24];
      int k = 0;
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

// The plain fixed styles, a number that fits its width: FormatNumber's text written straight
// into `out`. False leaves every other case to FormatNumber.
bool FormatPlainFixed(const QvDocSettings& st, const QvFormatField& f, double v, std::string& out) {
  const uint32_t s = f.format & ~0x3200u;
  if ((s != 0 && s != 5) || (f.format & NUM_BLANK_ZERO)) return false;
  const int width = std::clamp(f.width, 0, 254);
  const int dec = std::clamp(f.decimals, 0, 100);
  if (dec == width || IsInfinity(v) || IsNullNumber(v) || std::isnan(v)) return false;
  const double a = std::fabs(v);
  if (a > 1e40) return false;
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

QvFormattedValue FormatNumber(const QvDocSettings& st, const QvFormatField& f, double v, bool error,
                              bool separateSuffix) {
  QvFormattedValue out;
  out.alignment = NumberAlignment(f.format);
  const int width = std::clamp(f.width, 0, 254);
  const int dec = std::clamp(f.decimals, 0, 100);
  if (IsInfinity(v)) error = true;
  if (!error && IsNullNumber(v)) return out;
  bool negative = !error && v < 0;
  uint32_t s = f.format & ~0x3200u;
  if (s == 4 && !error) v *= 100;
  const bool inRange = v == 0 || (std::fabs(v) < 1e100 && std::fabs(v) > 1e-100);
  std::string text;
  bool overflow = false;
  if (s == 1) {
    if (error || !inRange) {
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
      int k = static_cast<int>(point == std::string::npos ? full.size() : point) - (v < 0 ? 1 : 0);
      int d = std::max(0, 15 - k);
      for (int pass = 0; pass < 2; ++pass) {
        std::snprintf(buf, sizeof buf, "%0.*f", d, v);
        text = buf;
        std::size_t start = text[0] == '-' ? 1 : 0;
        while (text.size() > start + 1 && text[start] == '0') text.erase(start, 1);
        if (text[start] == '.') text.insert(start, "0");
        if (text.find('.') != std::string::npos) {
          while (text.back() == '0') text.pop_back();
          if (text.back() == '.') text.pop_back();
        }
        if (text == "-0") text = "0";
        if (static_cast<int>(text.size()) <= width) break;
        std::size_t p = text.find('.');
        int pos = static_cast<int>(p == std::string::npos ? text.size() : p);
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
      if (!HasDigit19(text)) negative = false;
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
  if (text.find('-') != std::string::npos) ++c;
  if (s != 1 && (error || overflow || static_cast<int>(text.size()) > width + c)) {
    if (s == 8 && !error && text.size() == 10) {
      text.erase(0, 3);
    } else if (s == 2 && !error && inRange && width >= (negative ? 6 : 5)) {
      text = Scientific(v, std::max(0, width - (negative ? 6 : 5) - 1));
      std::size_t p = text.find('.');
      if (p != std::string::npos) text[p] = st.decimalSeparator;
    } else if (s == 2) {
      text.assign(static_cast<std::size_t>(width), '*');
    } else {
      text.assign(static_cast<std::size_t>(std::max(width - dec, 0)), '*');
      if (dec > 0) {
        text += st.decimalSeparator;
        text.append(static_cast<std::size_t>(dec), '*');
      }
    }
  }
  if ((f.format & NUM_BLANK_ZERO) && text.find('*') == std::string::npos && !HasDigit19(text)) {
    out.text.clear();
    return out;
  }
  uint32_t style = s & 0xF;
  if (s == 0x105) style = 0x105;
  std::string after;
  switch (style) {
    case 1:
    case 2: break;
    case 4:
    case 5:
      if (negative) text.insert(0, "-");
      if (style == 4) after = "%";
      break;
    case 0x105:
      while (static_cast<int>(text.size()) < width) text.insert(0, "0");
      if (negative) text.insert(0, "-");
      break;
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

std::string DatePart(const QvDocSettings& st, uint32_t format, int32_t day, bool error) {
  uint32_t style = format & 0xF00F;
  bool four = (format & 0xF0) != 0;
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
  QvTimeParts p = error ? QvTimeParts{} : SplitTimeOfDay(t);
  if (styleBits & 0x8000) return FormatTimeIntl(st, error, p.hour, p.minute, p.second, true);
  return FormatTime(error, p.hour, p.minute, p.second, styleBits);
}

}  // namespace

void InsertThousands(std::string& text, const QvDocSettings& st) {
  std::size_t end = text.find(st.decimalSeparator);
  if (end == std::string::npos) end = text.size();
  std::size_t start = 0;
  while (start < end && (text[start] < '0' || text[start] > '9')) ++start;
  int count = 0;
  for (std::size_t i = end; i > start; --i) {
    if (count == 3) {
      text.insert(i, 1, st.thousandsSeparator);
      count = 0;
    }
    ++count;
  }
}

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
        std::memcpy(&t, value + 4, 8);
      }
      out.alignment = DateAlignment(f.format);
      if ((f.typeFlags & FT_KIND_MASK) == FT_TIME) {
        out.text = TimePart(st, f.format2, t, inError);
        return out;
      }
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
        n = std::min<std::size_t>({n, static_cast<std::size_t>(std::max(f.width, 0)), 254});
      }
      std::string text;
      if (inError) {
        text.assign(byMeasure ? 254 : n, '*');
      } else {
        if (memo && source.size() > 254) source.resize(254);
        text = source.substr(0, n);
        for (char& c : text)
          if (c == '\n') c = ' ';
        while (!text.empty() && text.back() == ' ') text.pop_back();
      }
      if (byMeasure) {
        // The text ends before the character whose width takes the sum beyond the field's size.
        long sum = 0;
        std::size_t keep = 0;
        for (; keep < text.size(); ++keep) {
          unsigned char ch = static_cast<unsigned char>(text[keep]);
          if (ch == Collation().hardSpace) ch = ' ';
          sum += charWidth(ch);
          if (sum > f.measuredSize) break;
        }
        if (f.alsoByCharacters) keep = std::min(keep, static_cast<std::size_t>(std::max(f.width, 0)));
        text.resize(keep);
      }
      for (char& c : text)
        if (static_cast<unsigned char>(c) == Collation().hardSpace) c = ' ';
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

namespace {

// Every value the plan's roads leave: the text alone, as FormatValueText gives it.
void TextIntoGeneral(const QvDocSettings& st, const QvFormatField& f, const uint8_t* value, bool inError,
                     std::string& out) {
  const uint32_t kind = f.typeFlags & FT_KIND_MASK;
  if ((kind == FT_CHARACTER || kind == FT_MEMO) && !inError) {
    // A text up to its end or the field's width, as FormatValueText cuts it, without copies.
    const std::size_t n = std::min<std::size_t>(
        {static_cast<std::size_t>(std::max(f.valueCapacity, 0)), static_cast<std::size_t>(std::max(f.width, 0)), 254});
    // One pass: a line end shows as a blank, trailing blanks go, and the space substitute shows
    // as a blank afterwards (so that it is kept at the end).
    const char* source = value ? reinterpret_cast<const char*>(value) : "";
    const std::size_t len = strnlen(source, n);
    const unsigned char hard = Collation().hardSpace;
    if (!std::memchr(source, '\n', len) && !std::memchr(source, hard, len)) {
      // The usual text, with neither: only its trailing blanks go.
      std::size_t keep = len;
      while (keep > 0 && source[keep - 1] == ' ') --keep;
      out.assign(source, keep);
      return;
    }
    out.resize(len);
    char* d = out.data();
    std::size_t keep = 0;
    for (std::size_t i = 0; i < len; ++i) {
      char c = source[i];
      if (c == '\n') c = ' ';
      if (c == ' ') {
        d[i] = ' ';
        continue;
      }
      d[i] = static_cast<unsigned char>(c) == hard ? ' ' : c;
      keep = i + 1;
    }
    out.resize(keep);
    return;
  }
  if (kind == FT_NUMERIC) {
    double v = 0;
    if (value) std::memcpy(&v, value, 8);
    if (!inError && FormatPlainFixed(st, f, v, out)) return;
    const QvFormattedValue r = FormatNumber(st, f, v, inError, false);
    out.assign(r.text);
    return;
  }
  const QvFormattedValue r = FormatValueText(st, f, value, inError);
  out.assign(r.text);
}

}  // namespace

QvFormatPlan::QvFormatPlan(const QvDocSettings& settings, const QvFormatField& field)
    : settings_(&settings), field_(field) {
  const uint32_t kind = field.typeFlags & FT_KIND_MASK;
  width_ = std::clamp(field.width, 0, 254);
  decimals_ = std::clamp(field.decimals, 0, 100);
  if (kind == FT_CHARACTER || kind == FT_MEMO) {
    road_ = Road::Text;
    textLimit_ = std::min<std::size_t>(
        {static_cast<std::size_t>(std::max(field.valueCapacity, 0)), static_cast<std::size_t>(width_), 254});
  } else if (kind == FT_NUMERIC) {
    // The plain fixed styles, as FormatPlainFixed takes them.
    const uint32_t style = field.format & ~0x3200u;
    if ((style == 0 || style == 5) && !(field.format & NUM_BLANK_ZERO) && decimals_ != width_) {
      road_ = Road::Fixed;
      static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
      scale_ = decimals_ <= 6 ? kScale[decimals_] : 0;
    }
  }
}

void QvFormatPlan::General(const uint8_t* value, bool inError, std::string& out) const {
  TextIntoGeneral(settings_ ? *settings_ : QvDocSettings{}, field_, value, inError, out);
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// The high bit of every byte of w that is not zero (exact: no carry crosses a byte).
inline uint64_t NonZeroBytes(uint64_t w) { return (((w & kLow7) + kLow7) | w) & kHigh; }
inline uint64_t ZeroBytes(uint64_t w) { return ~NonZeroBytes(w) & kHigh; }

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;  // little-endian: the first byte is the lowest
}

// The length of a plain text in p: up to its end (a zero) or `limit`, less its trailing blanks;
// npos when a line end or a space substitute comes first (they have rules of their own). Eight
// bytes at a time, never past `limit`, nor past the end where fewer than `limit` bytes are
// `readable`.
std::size_t PlainTextLength(const char* p, std::size_t limit, unsigned char hard, std::size_t readable) {
  // Where not all of it may be read, the text ends at its end at the latest: no word passes it.
  if (readable < limit) limit = strnlen(p, limit);
  const uint64_t lineEnds = kOnes * '\n', hards = kOnes * hard;
  std::size_t len = limit;
  // The word at `at`: true when it ends the search, with `len` set at the text's end or npos
  // when a special byte comes before it.
  auto word = [&](std::size_t at) {
    const uint64_t w = Load8(p + at);
    const uint64_t end = ZeroBytes(w);
    const uint64_t special = ZeroBytes(w ^ lineEnds) | ZeroBytes(w ^ hards);
    if (!(end | special)) return false;
    // With no end in the word every special byte counts; otherwise those before it.
    len = (special & (end - 1) & ~end) ? std::string_view::npos
                                       : at + static_cast<std::size_t>(std::countr_zero(end) / 8);
    return true;
  };
  if (limit >= 8) {
    bool found = false;
    std::size_t i = 0;
    for (; i + 8 <= limit && !found; i += 8) found = word(i);
    // The rest in the word that ends at the limit: the bytes it takes again are plain.
    if (!found && i < limit) word(limit - 8);
  } else {
    for (std::size_t i = 0; i < limit; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c == 0) {
        len = i;
        break;
      }
      if (c == '\n' || c == hard) return std::string_view::npos;
    }
  }
  if (len == std::string_view::npos) return len;
  // Trailing blanks, eight at a time from the end.
  const uint64_t blanks = kOnes * ' ';
  while (len >= 8) {
    const uint64_t other = NonZeroBytes(Load8(p + len - 8) ^ blanks);
    if (other) return len - 8 + static_cast<std::size_t>((63 - std::countl_zero(other)) / 8) + 1;
    len -= 8;
  }
  while (len > 0 && p[len - 1] == ' ') --len;
  return len;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of n in front of `end` (one at least), two at a time; returns their start.
template <typename Unsigned>
char* DigitsBackwards(char* end, Unsigned n) {
  char* p = end;
  while (n >= 100) {
    const auto pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (n >= 10) {
    const auto pair = static_cast<std::size_t>(n) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  return p;
}

}  // namespace

namespace {

// A number of up to six decimals in fixed notation written backwards in front of `end` from
// the scaled value as an integer: std::to_chars's correctly rounded digits, as long as the
// scaled value does not lie too near a rounding tie to be sure of it (the product is off by at
// most half an ulp). Returns the start, nullptr when the number is left to the general road:
// near a tie, too large, or wider than the field (its asterisks).
char* FixedBackwards(char* end, double v, double scale, int decimals, int width, char separator) {
  const double a = std::fabs(v);  // below 1e15: neither the null, an infinity nor a NaN
  if (!(a < 1e15)) return nullptr;
  const double x = a * scale;
  if (!(x < 9e15)) return nullptr;
  const auto truncated = static_cast<uint64_t>(static_cast<int64_t>(x));
  const double frac = x - static_cast<double>(truncated);
  if (!(std::fabs(frac - 0.5) > 1e-3 * std::max(1.0, x * 1e-12))) return nullptr;
  uint64_t n = truncated + (frac > 0.5 ? 1 : 0);
  const bool digit = n != 0;
  char* p = end;
  if (decimals > 0) {
    int left = decimals;
    for (; left >= 2; left -= 2) {
      const auto pair = static_cast<std::size_t>(n % 100) * 2;
      n /= 100;
      *--p = kDigitPairs[pair + 1];
      *--p = kDigitPairs[pair];
    }
    if (left) {
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    *--p = separator;
  }
  p = n <= 0xFFFFFFFFu ? DigitsBackwards(p, static_cast<uint32_t>(n)) : DigitsBackwards(p, n);
  if (end - p > width + (decimals > 0 ? 1 : 0)) return nullptr;
  if (v < 0 && digit) *--p = '-';
  return p;
}

}  // namespace

void QvFormatPlan::Into(const uint8_t* value, bool inError, std::string& out, std::size_t readable) const {
  if (road_ == Road::Text && !inError) {
    // A text up to its end or the field's width less its trailing blanks, when it holds no line
    // end or space substitute (those have their own rules in the general road).
    const char* source = value ? reinterpret_cast<const char*>(value) : "";
    const std::size_t keep = PlainTextLength(source, textLimit_, Collation().hardSpace, value ? readable : 0);
    if (keep != std::string_view::npos) {
      out.clear();
      out.append(source, keep);
      return;
    }
  } else if (road_ == Road::Fixed && scale_ != 0 && !inError && value) {
    double v;
    std::memcpy(&v, value, 8);
    char buf[48];
    char* const end = buf + sizeof buf;
    if (const char* start = FixedBackwards(end, v, scale_, decimals_, width_, settings_->decimalSeparator)) {
      out.clear();
      out.append(start, static_cast<std::size_t>(end - start));
      return;
    }
  }
  General(value, inError, out);
}

std::size_t QvFormatPlan::WriteTrimmed(const uint8_t* value, bool inError, char* dst, std::size_t room,
                                       std::size_t readable, std::string& scratch) const {
  auto put = [dst, room](const char* p, std::size_t n) {
    if (n <= room) CopyShort(dst, p, n);
    return n;
  };
  // The two plain roads leave no trailing blank: a text is measured without them, a number
  // ends in a digit.
  if (road_ == Road::Text && !inError) {
    const char* source = value ? reinterpret_cast<const char*>(value) : "";
    const std::size_t keep = PlainTextLength(source, textLimit_, Collation().hardSpace, value ? readable : 0);
    if (keep != std::string_view::npos) return put(source, keep);
  } else if (road_ == Road::Fixed && scale_ != 0 && !inError && value) {
    double v;
    std::memcpy(&v, value, 8);
    char buf[48];
    char* const end = buf + sizeof buf;
    if (const char* start = FixedBackwards(end, v, scale_, decimals_, width_, settings_->decimalSeparator))
      return put(start, static_cast<std::size_t>(end - start));
  }
  General(value, inError, scratch);
  std::size_t n = scratch.size();
  while (n > 0 && scratch[n - 1] == ' ') --n;
  return put(scratch.data(), n);
}

void FormatValueTextInto(const QvDocSettings& st, const QvFormatField& f, const uint8_t* value, bool inError,
                         std::string& out) {
  QvFormatPlan(st, f).Into(value, inError, out);
}

int FormatValue(const QvDocSettings& st, const QvFormatField& f, const uint8_t* value, bool inError, std::string& out,
                int position, int mode, std::string* suffix, const std::function<void(uint8_t*)>& fontRecords,
                const QvCharWidth& charWidth) {
  out.clear();
  if (suffix) suffix->clear();
  // Mode 3 always counts characters; the others fit fields sized in physical units by measure.
  QvFormattedValue v =
      FormatValueText(st, f, value, inError, mode == 0 && suffix != nullptr, mode == 3 ? QvCharWidth{} : charWidth);
  if (suffix) *suffix = v.suffix;
  std::string text;
  for (char c : v.text) {
    text += c;
    if (static_cast<uint8_t>(c) == ESC) text += c;  // an ESC in a text is written twice
  }
  if (text.empty()) return 0;
  if (mode != 0) {
    out = text;
    return static_cast<int>(text.size());
  }
  if (position >= 0) {
    if (v.alignment == ALIGN_LEFT) {
      out += static_cast<char>(ESC);
      out += static_cast<char>(ESC_LEFT_AT);
      out += static_cast<char>(position & 0xFF);
      out += static_cast<char>((position >> 8) & 0xFF);
    } else {
      out += static_cast<char>(ESC);
      out += static_cast<char>(v.alignment == ALIGN_RIGHT ? ESC_RIGHT_BEGIN : ESC_CENTER_BEGIN);
    }
  }
  uint8_t records[FONT_RECORD_BYTES] = {};
  if (fontRecords) fontRecords(records);
  out.append(reinterpret_cast<const char*>(records), FONT_RECORD_BYTES);
  out += text;
  return static_cast<int>(out.size());
}

std::string FormatMaskText(const QvDocSettings& st, QvFormatField& f, std::string* suffix) {
  if (suffix) suffix->clear();
  const uint32_t kind = f.typeFlags & FT_KIND_MASK;
  const int width = std::max(f.width, 0), dec = std::max(f.decimals, 0);
  if (kind == FT_NUMERIC) {
    std::string digits(static_cast<std::size_t>(std::max(width - dec, 0)), '9');
    if (dec > 0) {
      digits += st.decimalSeparator;
      digits.append(static_cast<std::size_t>(dec), '9');
    }
    std::string after;
    std::string out;
    switch (f.format & 0xF) {
      case 1:
        out = "x";
        if (dec > 0) {
          out += st.decimalSeparator;
          out.append(static_cast<std::size_t>(dec), 'x');
        }
        out += "E+xx";
        break;
      case 2: out.assign(static_cast<std::size_t>(width), '9'); break;
      case 4: out = digits + "%"; break;
      case 5: out = digits; break;
      case 6: {
        out = digits;
        InsertThousands(out, st);
        int n = st.negativeCurrencyStyle;
        if (n == 2) out.insert(0, "-");
        if (n == 6) out += "-";
        if (st.currencyBefore) out.insert(0, st.currency);
        else after += st.currency;
        if (n == 0 || n == 4) {
          out.insert(0, "(");
          after += ")";
        } else if (n == 3 || n == 7) {
          after += "-";
        } else if (n == 1 || n == 5) {
          out.insert(0, "-");
        }
        break;
      }
      case 7: {
        out = digits;
        InsertThousands(out, st);
        int n = st.negativeCurrencyStyle;
        if (n == 0 || n == 4) {
          out.insert(0, "(");
          after += ")";
        } else if (n == 3 || n == 6 || n == 7) {
          after += "-";
        } else {
          out.insert(0, "-");
        }
        break;
      }
      default: return {};
    }
    if (suffix) *suffix = after;
    else out += after;
    return out;
  }
  if (kind == FT_DATE || kind == FT_DATETIME || kind == FT_TIME) {
    if (kind == FT_DATETIME && !(f.format2 & 0x30)) f.format2 |= 0x30;
    std::string out;
    bool datePart = kind == FT_DATE || (f.format2 & 0x10);
    bool timePart = kind == FT_TIME || (kind == FT_DATETIME && (f.format2 & 0x20));
    if (datePart) {
      uint32_t style = f.format & 0xF00F;
      bool four = (f.format & 0xF0) != 0;
      if (style == 0x9000 || style == 0xA000) {
        for (char c : style == 0x9000 ? st.longDatePicture : st.shortDatePicture) {
          if (c == '\'' || c == '"') continue;
          out += c == ' ' ? static_cast<char>(Collation().hardSpace)
                          : static_cast<char>(LowerAnsi(static_cast<unsigned char>(c)));
        }
      } else if (style >= 6 && style <= 10) {
        out = FormatDate("mmmmmmmmm", "dd", "yyyy", style);
        QvAlignment a = DateAlignment(f.format);
        if (!out.empty()) out[0] = a == ALIGN_RIGHT ? '>' : a == ALIGN_CENTER ? '^' : '<';
      } else {
        bool numeric = style >= 0x1000 && style <= 0x8000 && (style & 0xFFF) == 0;
        out = FormatDate(numeric ? "mm" : "mmm", "dd", four ? "yyyy" : "yy", style);
      }
    }
    if (timePart) {
      uint32_t bits = f.format2;
      const bool intl = (bits & 0x8000) != 0;
      const bool twoDigit = intl ? st.leadingZero : (bits & 0x4);
      const bool clock12 = intl ? !st.clock24 : !(bits & 0x2);
      const char sep = intl ? st.timeSeparator : ':';
      const char fill = static_cast<char>(Collation().hardSpace);
      std::string t = twoDigit ? "hh" : "h";
      t += sep;
      t += "mm";
      if (intl || (bits & 0x1)) {
        t += sep;
        t += "ss";
      }
      if (clock12) {
        if (intl) {
          t += ' ';
          for (char c : st.morningText) t += c == ' ' ? fill : c;
        } else {
          t += fill;
          t += "am";
        }
      }
      if (!out.empty()) out += fill;
      out += t;
      f.width = static_cast<int>(out.size());
    }
    return out;
  }
  char mark = kind == FT_MEMO ? 'm' : kind == FT_LOGICAL ? '?' : 'x';
  std::string out(static_cast<std::size_t>(width), mark);
  if (!out.empty()) {
    char end = '=';
    switch (f.format & 0xF00) {
      case 0x100: end = static_cast<char>(171); break;
      case 0x300: end = static_cast<char>(187); break;
      default: break;
    }
    if (width > 1) {
      switch (f.format & 0xF0) {
        case 0x10: out[0] = '<'; break;
        case 0x20: out[0] = '^'; break;
        case 0x30: out[0] = '>'; break;
        default: out[0] = end; break;
      }
    } else if ((f.format & 0xF0) == 0x40) {
      out[0] = end;
    }
  }
  return out;
}

unsigned char GetFillChar(bool validFont, int fontKind, const std::string& fontName, const std::string& wanted) {
  if (validFont && fontKind == 2 && fontName == wanted) return 250;
  return Collation().hardSpace;
}

void AppendFillChar(std::string& text, char c, unsigned char fill) { text += c == ' ' ? static_cast<char>(fill) : c; }

int MaxDateFormatWidth(const QvDocSettings& st, const QvFormatField& f) {
  auto measure = [&](int32_t day, double time) {
    uint8_t value[12];
    std::memcpy(value, &day, 4);
    std::memcpy(value + 4, &time, 8);
    return static_cast<int>(FormatValueText(st, f, value, false).text.size());
  };
  const double t1 = 40271000000.0, t2 = 83471000000.0;
  int best = 0;
  int32_t bestDay = DayNumberOf(1996, 1, 25);
  for (int i = 0; i < 7; ++i) {
    int32_t day = DayNumberOf(1996, 1, 25) + i;
    int w = measure(day, t1);
    if (i == 0) w = std::max(w, measure(day, t2));
    if (w > best) {
      best = w;
      bestDay = day;
    }
  }
  int32_t day = bestDay;
  for (int i = 0; i < 11; ++i) {
    day += (i == 6) ? 42 : 28;
    best = std::max(best, measure(day, t1));
  }
  return best;
}

}  // namespace qvexpr
