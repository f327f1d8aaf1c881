/*
 * Reads and writes dates and times as text under the document's settings. A picture is first
 * reduced to a part order and a separator, which then guide the reading of date texts and the
 * search for years in literals. Combined texts are split at blanks, sorted into date and time
 * pieces, and handed to the separate date and time readers. Failures come back as special values,
 * INVALID_DATE, infinity or -1, so callers must test for them before calculating.
 */
#include "qvwrun/expr/datetext.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"

namespace qvexpr {
namespace {

// Works byte by byte and keeps the length, so an offset found in the lowered copy is also valid in
// the original text.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(LowerAnsi(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text, which must outlive it. The configured hard space is
// stripped along with ordinary white space.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                        static_cast<unsigned char>(s.front()) == Collation().hardSpace))
    s.remove_prefix(1);
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) ||
                        static_cast<unsigned char>(s.back()) == Collation().hardSpace))
    s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Takes the letters in order of first appearance, so yyyy-MM-dd gives y, m, d and the separator
// '-'. Unless all three letters occur, the default order m, d, y stays, though the separator is
// still taken from the picture.
QvDateOrder ParseDatePicture(std::string_view picture) {
  QvDateOrder order;
  if (picture.empty()) return order;
  std::string lower = Lower(picture);
  int n = 0;
  char seen[3] = {0, 0, 0};
  for (char c : lower) {
    if ((c == 'm' || c == 'd' || c == 'y') && std::memchr(seen, c, 3) == nullptr && n < 3) seen[n++] = c;
  }
  if (n == 3) std::memcpy(order.order, seen, 3);
  // Searching from the right picks the last character that is not a date letter.
  for (auto it = lower.rbegin(); it != lower.rend(); ++it) {
    if (*it != 'm' && *it != 'd' && *it != 'y') {
      order.separator = *it;
      break;
    }
  }
  return order;
}

std::string DateOrderText(const QvDateOrder& order) {
  return std::string{order.order[0], '/', order.order[1], '/', order.order[2]};
}

int32_t ParseDateText(std::string_view input, const QvDateOrder& order) {
  std::string text(input);
  HardSpacesToBlanks(text);
  char sep = order.separator;
  // A text without the picture's separator may still use another common one: with '/' expected,
  // 1-2-99 is split at '-'. Blank is the last resort.
  if (text.find(sep) == std::string::npos) {
    sep = ' ';
    for (char c : {'-', '/', '.'})
      if (text.find(c) != std::string::npos) {
        sep = c;
        break;
      }
  }
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return BLANK_DATE;
  std::string_view body = std::string_view(text).substr(start);
  std::size_t s1 = body.find(sep);
  if (s1 == std::string_view::npos) return INVALID_DATE;
  std::size_t s2 = body.find(sep, s1 + 1);
  if (s2 == std::string_view::npos) return INVALID_DATE;
  std::string_view parts[3] = {body.substr(0, s1), body.substr(s1 + 1, s2 - s1 - 1), body.substr(s2 + 1)};
  // Fixed layout whatever the input order: month at 0, day at 2, year at 4. Unused places stay
  // blank.
  char tmpl[9] = "        ";
  for (int i = 0; i < 3; ++i) {
    std::string_view part = parts[i];
    char which = order.order[i];
    if (which == 'y') {
      // A year part longer than four characters is cut, so it cannot run past the template.
      std::size_t n = std::min<std::size_t>(part.size(), 4);
      std::memcpy(tmpl + 4, part.data(), n);
    } else {
      if (part.empty() || part.size() > 2) return INVALID_DATE;
      char* slot = tmpl + (which == 'm' ? 0 : 2);
      // A single character goes into the right half of its slot, so 5 becomes a blank followed by
      // 5.
      if (part.size() == 1) slot[1] = part[0];
      else std::memcpy(slot, part.data(), 2);
    }
  }
  int32_t month = 0, day = 0, year = 0;
  if (ParseDateComponent(tmpl, 2, month, true) || ParseDateComponent(tmpl + 2, 2, day, true) ||
      ParseDateComponent(tmpl + 4, 4, year, true))
    return INVALID_DATE;
  // The negative wildcard codes become 254 and 255, which fit in a byte and fail the range test
  // for ordinary dates below.
  if (month == -2) month = 254;
  if (month == -1) month = 255;
  if (day == -2) day = 254;
  if (day == -1) day = 255;
  bool wildcard = std::strpbrk(tmpl, "*@") != nullptr;
  if (month < 13 && day < 32 && year >= 0) {
    // Two-digit years belong to the 1900s here: 99 becomes 1999 and 5 becomes 1905.
    if (year < 100) year += 1900;
    return DayNumberOf(year, month, day);
  }
  if (wildcard) {
    if (year > 0x7FFF) return INVALID_DATE;
    // The top bit marks a partial date; the year starts at bit 16, the month at bit 8 and the day
    // at bit 0. Year 1999, month 254 and day 15 pack to 0x87CFFE0F.
    return static_cast<int32_t>(0x80000000u | (static_cast<uint32_t>(year) << 16) |
                                (static_cast<uint32_t>(month & 0xFF) << 8) | static_cast<uint32_t>(day & 0xFF));
  }
  if (month > 255 || day > 255) return INVALID_DATE;
  QvDateParts calendar{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day), 0};
  int32_t result = 0;
  return DateToDayNumber(calendar, result) == 0 ? result : INVALID_DATE;
}

namespace {

// Splits "h:m:s" at ':' or the document's separator; false when a present part is not digits.
bool SplitTimeParts(std::string_view text, const QvDocSettings& settings, long parts[3], int& count) {
  count = 0;
  parts[0] = parts[1] = parts[2] = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t next = pos;
    while (next < text.size() && text[next] != ':' && text[next] != settings.timeSeparator) ++next;
    std::string_view piece = Trim(text.substr(pos, next - pos));
    // An empty piece is not all digits, so a trailing or doubled separator fails. The limit of
    // nine digits keeps the sum within a 32-bit long.
    if (!AllDigits(piece) || count == 3 || piece.size() > 9) return false;
    long v = 0;
    for (char c : piece) v = v * 10 + (c - '0');
    parts[count++] = v;
    if (next >= text.size()) break;
    pos = next + 1;
  }
  return true;
}

}  // namespace

// Cuts the text at the am/pm marker, reads the digits before it, and moves the hour to the 24-hour
// clock before the range test.
double ParseTimeText(std::string_view input, const QvDocSettings& settings) {
  const double invalid = InfinityValue();
  std::string_view text = Trim(input);
  std::size_t marker = text.find_first_of("AaPp");
  // The document's own designators are searched by first letter only when the text has no A or P,
  // and the earliest hit wins.
  if (marker == std::string_view::npos) {
    for (const std::string* designator : {&settings.morningText, &settings.afternoonText}) {
      if (designator->empty()) continue;
      std::size_t at = Lower(text).find(Lower(std::string_view(*designator).substr(0, 1)));
      if (at != std::string_view::npos && (marker == std::string_view::npos || at < marker)) marker = at;
    }
  }
  int half = 0;  // 1 morning, 2 afternoon
  if (marker != std::string_view::npos) {
    // Everything from the marker to the end must be a complete designator, so stray letters or
    // digits after it make the text invalid.
    std::string word = Lower(Trim(text.substr(marker)));
    if (word == "am" || word == "a.m." || word == Lower(settings.morningText)) half = 1;
    else if (word == "pm" || word == "p.m." || word == Lower(settings.afternoonText)) half = 2;
    else return invalid;
    text = Trim(text.substr(0, marker));
  }
  long parts[3];
  int count = 0;
  if (text.empty() || !SplitTimeParts(text, settings, parts, count)) return invalid;
  long hour = parts[0];
  // 3 PM becomes 15, 12 PM stays 12 and 12 AM becomes 0. 13 PM becomes 25 and is rejected by the
  // range test.
  if (half == 2 && hour != 12) hour += 12;
  if (half == 1 && hour == 12) hour = 0;
  if (hour > 23 || parts[1] > 59 || parts[2] > 59) return invalid;
  // 1:02:03 is 3723 seconds, hence 3723000000 microseconds.
  return ((hour * 60.0 + parts[1]) * 60.0 + parts[2]) * 1000000.0;
}

double ParseTimeTextRaw(std::string_view input, const QvDocSettings& settings) {
  std::string_view text = Trim(input);
  long parts[3];
  int count = 0;
  if (text.empty() || !SplitTimeParts(text, settings, parts, count)) return -1;
  // The first part is always hours, so 5 alone gives 18000, and 25:61 gives 93660.
  return parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
}

namespace {

// Only a guess from the shape of the piece, used to choose a reader; ParseTimeText still decides
// whether it is a valid time.
bool LooksLikeTime(std::string_view piece, const QvDocSettings& settings) {
  if (piece.empty()) return false;
  char last = piece.back();
  if (last == '.' || last == 'M' || last == 'm') return true;
  if (piece.find(':') != std::string_view::npos || piece.find(settings.timeSeparator) != std::string_view::npos)
    return true;
  unsigned char l = LowerAnsi(static_cast<unsigned char>(last));
  for (const std::string* d : {&settings.morningText, &settings.afternoonText})
    if (!d->empty() && LowerAnsi(static_cast<unsigned char>(d->back())) == l) return true;
  return false;
}

}  // namespace

// Accepts date and time in either order, with the am/pm marker attached or set off by a blank.
QvDateTimeText ParseDateTimeText(std::string_view body, const QvDocSettings& settings) {
  QvDateTimeText out;
  // The copy is bounded before leading white space is dropped, and what remains is then limited to
  // 59 characters.
  std::string text(body.substr(0, std::min<std::size_t>(body.size(), 200)));
  HardSpacesToBlanks(text);
  std::size_t lead = text.find_first_not_of(" \t\r\n");
  text = lead == std::string::npos ? std::string() : text.substr(lead);
  if (text.size() > 59) text.resize(59);
  text = TrimRight(std::move(text));
  QvDateOrder order;
  order = ParseDatePicture(settings.shortDatePicture);

  std::string dateText, timeText;
  bool haveDate = false, haveTime = false;
  std::size_t firstBlank = text.find(' ');
  if (firstBlank == std::string::npos) {
    if (LooksLikeTime(text, settings)) {
      timeText = text;
      haveTime = true;
    } else {
      dateText = text;
      haveDate = true;
    }
  } else {
    std::size_t lastBlank = text.rfind(' ');
    std::string first = text.substr(0, firstBlank);
    std::string second, third;
    // The cuts are at the first and last blank, so any further blanks stay inside the second
    // piece.
    bool three = lastBlank != firstBlank;
    if (three) {
      second = text.substr(firstBlank + 1, lastBlank - firstBlank - 1);
      third = text.substr(lastBlank + 1);
    } else {
      second = text.substr(firstBlank + 1);
    }
    if (!LooksLikeTime(first, settings)) {
      dateText = first;
      haveDate = true;
      if (LooksLikeTime(second, settings)) {
        // Joins the marker back to its time: 1/2/1999 3:00 PM gives the time text 3:00PM.
        timeText = second + third;
        haveTime = true;
      }
    } else {
      timeText = first;
      haveTime = true;
      // With the time first, the last piece is the date: 3:00 PM 1/2/1999 gives 3:00PM and
      // 1/2/1999.
      if (three) {
        dateText = third;
        haveDate = true;
        timeText = first + second;
      } else {
        // The second of two pieces may be a date or a marker. In 3:00 PM the date reader rejects
        // PM, so it is joined to the time.
        int32_t d = ParseDateText(second, order);
        if (d != INVALID_DATE && d != BLANK_DATE) {
          dateText = second;
          haveDate = true;
        } else {
          timeText = first + second;
        }
      }
    }
  }
  if (haveTime) {
    out.time = ParseTimeText(timeText, settings);
    // Returns with the infinite time in place, which lets a caller tell an unreadable time from an
    // unreadable date.
    if (IsInfinity(out.time)) {
      out.kind = DTT_FAILED;
      return out;
    }
  }
  if (!haveDate) {
    out.kind = DTT_TIME;
    out.day = BLANK_DATE;
    return out;
  }
  out.day = ParseDateText(dateText, order);
  if (!haveTime) {
    // A date separated by blanks was cut apart above. For 1 2 1999 the first piece alone fails,
    // and the whole text is then read with blank as separator.
    if (out.day == INVALID_DATE) out.day = ParseDateText(text, order);
    out.kind = out.day == INVALID_DATE ? DTT_FAILED : DTT_DATE;
    out.time = NULL_NUMBER;
    return out;
  }
  out.kind = out.day == INVALID_DATE ? DTT_FAILED : DTT_DATETIME;
  return out;
}

std::string FormatDatePicture(int month, int day, int year, std::string_view picture, bool fourDigitYear) {
  bool blank = month == 255;
  // The weekday only where the picture names the day.
  int weekday = -1;
  // Computed on first use and cached, with -1 meaning not yet computed. A day number that is not
  // valid leaves 0.
  const auto weekdayOf = [&] {
    if (weekday < 0) {
      weekday = 0;
      int32_t dn = DayNumberOf(year, month, day);
      if (IsValidDayNumber(dn)) weekday = DayNumberToDate(dn).weekday;
    }
    return weekday;
  };
  // Collects digits in reverse and pads with zeros to the minimum width. The sign goes in front of
  // the padding, so -5 at width 4 becomes -0005.
  const auto digits = [](std::string& to, int v, int width) {
    char buf[12];
    int n = 0;
    unsigned u = static_cast<unsigned>(v < 0 ? -v : v);
    do {
      buf[n++] = char('0' + u % 10);
      u /= 10;
    } while (u > 0);
    while (n < width) buf[n++] = '0';
    if (v < 0) to += '-';
    while (n > 0) to += buf[--n];
  };
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    char c = picture[i];
    if (c == '"' || c == '\'') {
      std::size_t close = picture.find(c, i + 1);
      // An unclosed quote takes the rest of the picture as literal text.
      if (close == std::string_view::npos) close = picture.size();
      out.append(picture.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    const char up = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    if (up == 'D' || up == 'M' || up == 'Y') {
      std::size_t run = 1;
      while (i + run < picture.size() && (picture[i + run] == up || picture[i + run] == char(up - 'A' + 'a'))) ++run;
      i += run;
      if (up == 'Y') {
        // Y runs of any length other than four write two digits unless four are requested: 2005
        // becomes 05.
        bool four = run == 4 || fourDigitYear;
        if (blank) out += four ? "****" : "**";
        else digits(out, four ? year : year % 100, four ? 4 : 2);
        continue;
      }
      // D or M runs longer than four are consumed without writing anything.
      if (run > 4) continue;
      if (blank) {
        out.append(run, '*');
        continue;
      }
      int value = up == 'D' ? day : month;
      if (run == 1) {
        digits(out, value, 1);
      } else if (run == 2) {
        digits(out, value, 2);
      } else {
        std::string name = up == 'D' ? DayName(weekdayOf()) : MonthName(month);
        out += run == 3 ? name.substr(0, 3) : name;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Works from the last literal back to the first, so inserted digits shift only text that has
// already been handled.
bool ExpandDateLiteralYears(std::string& text, const QvDateOrder& order, bool force1900) {
  bool changed = false;
  int yearPos = order.order[0] == 'y' ? 0 : order.order[1] == 'y' ? 1 : 2;
  std::size_t end = text.size();
  while (true) {
    std::size_t open = text.rfind('{', end == 0 ? 0 : end - 1);
    // The test for end being zero stops the loop after a brace at offset 0, which rfind would
    // otherwise find again and again.
    if (open == std::string::npos || end == 0) break;
    std::size_t close = text.find('}', open);
    if (close == std::string::npos) {
      end = open;
      continue;
    }
    // Locate the part in the year position.
    std::vector<std::pair<std::size_t, std::size_t>> parts;  // start, length
    std::size_t p = open + 1, start = p;
    for (; p <= close; ++p) {
      char c = text[p];
      // The closing brace also ends a part, so the last part is recorded without a separator
      // behind it.
      if (p == close || c == '/' || c == '-' || c == '.' || c == order.separator) {
        parts.emplace_back(start, p - start);
        start = p + 1;
        if (parts.size() == 3) break;
      }
    }
    if (parts.size() == 3 || (parts.size() >= static_cast<std::size_t>(yearPos + 1))) {
      if (static_cast<std::size_t>(yearPos) < parts.size()) {
        auto [s, len] = parts[static_cast<std::size_t>(yearPos)];
        std::size_t lead = s;
        while (lead < s + len && text[lead] == ' ') ++lead;
        std::size_t digits = lead;
        while (digits < s + len && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
        std::size_t n = digits - lead;
        // Three or more digits are left alone. A year in last place may be followed by a blank and
        // a time: with force1900, {1/2/99 10:30} becomes {1/2/1999 10:30}.
        if (n >= 1 && n <= 2 && (digits == s + len || text[digits] == ' ' || yearPos != 2 || text[digits] == '}')) {
          bool nineteen = force1900 || ReadClock().year < 2000;
          std::string prefix = nineteen ? "19" : "20";
          // A one-digit year needs a filler zero, so 5 becomes 1905 or 2005.
          if (n == 1) prefix += "0";
          text.insert(lead, prefix);
          changed = true;
        }
      }
    }
    end = open;
  }
  return changed;
}

}  // namespace qvexpr
