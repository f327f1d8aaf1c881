// The format masks of fields (the sample text of a field's format) and the fill characters of
// masks.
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

// The field is an in-out parameter: a date-time field that selects neither part gets both bits set
// in `format2`, and any mask with a time part overwrites `width`. A caller that needs the old
// values must copy them first. A non-null `suffix` is cleared at once, so it is empty for the
// kinds and styles that have no suffix.
std::string FormatMaskText(const QvDocSettings& st, QvFormatField& f, std::string* suffix) {
  if (suffix) suffix->clear();
  const uint32_t kind = f.typeFlags & FT_KIND_MASK;
  const int width = std::max(f.width, 0), dec = std::max(f.decimals, 0);
  if (kind == FT_NUMERIC) {
    // The decimal separator comes on top of the width: width 8 with 2 decimals gives six nines,
    // the separator and two nines, nine characters in all.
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
        // Thousands separators go in while `out` holds digits alone; the sign, bracket and
        // currency are put around the grouped number afterwards.
        InsertThousands(out, st);
        int n = st.negativeCurrencyStyle;
        // Styles 2 and 6 place the minus before the currency is added, so it ends up between
        // currency and digits when the symbol stands on that side: "$-999" for 2, "999-$" for 6.
        // The styles handled below wrap number and currency together, as in "($999)" for 0.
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
    // The default is stored in the field itself, so later readers of `format2` see both parts
    // selected too.
    if (kind == FT_DATETIME && !(f.format2 & 0x30)) f.format2 |= 0x30;
    std::string out;
    bool datePart = kind == FT_DATE || (f.format2 & 0x10);
    bool timePart = kind == FT_TIME || (kind == FT_DATETIME && (f.format2 & 0x20));
    if (datePart) {
      uint32_t style = f.format & 0xF00F;
      // The style mask 0xF00F leaves out the bits tested here, so the year's length varies
      // independently of the style: 0x2010 is style 0x2000 with a four-digit year.
      bool four = (f.format & 0xF0) != 0;
      if (style == 0x9000 || style == 0xA000) {
        for (char c : style == 0x9000 ? st.longDatePicture : st.shortDatePicture) {
          if (c == '\'' || c == '"') continue;
          AppendFillChar(out, static_cast<char>(LowerAnsi(static_cast<unsigned char>(c))), Collation().hardSpace);
        }
      } else if (style >= 6 && style <= 10) {
        out = FormatDate("mmmmmmmmm", "dd", "yyyy", style);
        QvAlignment a = DateAlignment(f.format);
        // The month's first letter gives way to the alignment mark, which keeps the mask's length
        // unchanged.
        if (!out.empty()) out[0] = a == ALIGN_RIGHT ? '>' : a == ALIGN_CENTER ? '^' : '<';
      } else {
        bool numeric = style >= 0x1000 && style <= 0x8000 && (style & 0xFFF) == 0;
        out = FormatDate(numeric ? "mm" : "mmm", "dd", four ? "yyyy" : "yy", style);
      }
    }
    if (timePart) {
      uint32_t bits = f.format2;
      const bool intl = (bits & 0x8000) != 0;
      // With bit 0x8000 set, the settings decide leading zero, clock and separator, seconds are
      // shown, and bits 0x1, 0x2 and 0x4 are ignored.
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
          for (char c : st.morningText) AppendFillChar(t, c, static_cast<unsigned char>(fill));
        } else {
          t += fill;
          t += "am";
        }
      }
      if (!out.empty()) out += fill;
      out += t;
      // The width follows the finished text, date part included: a time alone with `format2` bits
      // 0x5 gives "hh:mm:ss", a fill character and "am", so 11. A mask without a time part leaves
      // the width as it was.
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
    // The first character carries the alignment: width 5 with 0x20 gives "^xxxx". At width 1 a
    // mark would hide the only letter that shows the kind, so it replaces that letter just for
    // 0x40.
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

void AppendFillChar(std::string& text, char c, unsigned char fill) { text += c == ' ' ? static_cast<char>(fill) : c; }

}  // namespace qvexpr
