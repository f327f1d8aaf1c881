// The format plan: a field's formatting decided once, with plain roads for the usual texts and
// fixed numbers written straight into their place; every other value takes the general road.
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

}  // namespace qvexpr
