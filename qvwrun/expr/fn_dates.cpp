// Date functions, and the date-time and time functions.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/local_path.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"
#include "qvwrun/expr/format.h"
#include "qvwrun/expr/lookup.h"

namespace qvexpr {
namespace {

// Returned when today's date cannot be had. The arguments are off the stack by then, but no result
// has been pushed.
constexpr int kTodayFailed = -1;

bool Today(int32_t& day) {
  day = TodayDayNumber();
  return day != INVALID_DATE;
}

int32_t ShiftDays(int32_t day, double n) {
  double r = static_cast<double>(day) + n;
  if (r < -2147483647.0 || r > 2147483646.0) return INVALID_DATE;
  return static_cast<int32_t>(r);
}

// Moves a date by n months, backwards when n is negative. The day is cut to the length of the
// target month, so 31 January plus 1 month gives the last day of February. A year below 0 or above
// 100000 gives INVALID_DATE.
int32_t AddMonths(int32_t day, long n) {
  QvDateParts p = DayNumberToDate(day);
  // Months counted from January of the start year, with January as 0.
  long c = p.month + n - 1;
  long year = p.year, month;
  if (c < 0) {
    // k is the number of years to go back. March minus 5 months has c = -3, so k = 14 / 12 = 1 and
    // month = 12 - 3 + 1 = 10, October of the year before.
    long k = (11 - c) / 12;
    year -= k;
    month = 12 * k + c + 1;
    if (year < 0) return INVALID_DATE;
  } else if (c < 12) {
    month = c + 1;
  } else {
    // November plus 3 months has c = 13: one year on, and month 13 % 12 + 1 = 2.
    year += c / 12;
    month = c % 12 + 1;
  }
  if (year > 100000) return INVALID_DATE;
  int d = std::min<int>(p.day, MonthLength(static_cast<int>(month), static_cast<int>(year)));
  return DayNumberOf(static_cast<int>(year), static_cast<int>(month), d);
}

int32_t AddYears(int32_t day, long n) {
  QvDateParts p = DayNumberToDate(day);
  long year = p.year + n;
  if (year < 0 || year > 100000) return INVALID_DATE;
  // 29 February moved to a year without that day becomes 28 February.
  int d = std::min<int>(p.day, MonthLength(p.month, static_cast<int>(year)));
  return DayNumberOf(static_cast<int>(year), p.month, d);
}

// Limits the value before the cast, because converting a double that does not fit the integer type
// is undefined. The fraction is dropped towards zero.
long Truncated(double v) {
  if (v > 2e9) return 2000000000L;
  if (v < -2e9) return -2000000000L;
  return static_cast<long>(v);
}

}  // namespace

int Fn_DATE(QvCalcEngine& e) {
  e.PopOmittedArg();
  int32_t today;
  if (!Today(today)) return kTodayFailed;
  e.PushDate(today);
  return 0;
}

int Fn_CDOW(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  e.PushString(d == BLANK_DATE ? "" : DayName(DayNumberToDate(d).weekday));
  return 0;
}

int Fn_CMONTH(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  e.PushString(d == BLANK_DATE ? "" : MonthName(DayNumberToDate(d).month));
  return 0;
}

int Fn_CTOD(QvCalcEngine& e) {
  std::string text = e.PopStdString();
  int32_t d = ParseDateText(text, ParseDatePicture(e.Settings().shortDatePicture));
  // A blank date passes without an error. The unsigned comparison also catches negative day
  // numbers: -1 turns into 0xFFFFFFFF, which is above the limit.
  if (d != BLANK_DATE && (d == INVALID_DATE || static_cast<uint32_t>(d) >= 0x800001FEu)) {
    d = INVALID_DATE;
    e.SetError();
  }
  e.PushDate(d);
  return 0;
}

int Fn_DAY(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  e.PushNumber(d == BLANK_DATE ? 0 : DayNumberToDate(d).day);
  return 0;
}

int Fn_DOW(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  // Counts weekdays from 1 to 7, which leaves 0 free for a blank date.
  e.PushNumber(d == BLANK_DATE ? 0 : DayNumberToDate(d).weekday + 1);
  return 0;
}

int Fn_DTOC(QvCalcEngine& e) {
  // Arguments come off the stack last one first, so the optional second argument has to be taken
  // before the date.
  double n = e.PopOmittedArg() ? 0 : e.PopNumber();
  int32_t d = e.PopDate();
  // Tested before the blank date check, so with 1 a blank date goes through DateKeyText too.
  if (n == 1) {
    e.PushString(DateKeyText(d));
    return 0;
  }
  if (d == BLANK_DATE) {
    e.PushString("  /  /  ");
    return 0;
  }
  QvDateParts p = DayNumberToDate(d);
  e.PushString(FormatDatePicture(p.month, p.day, p.year, e.Settings().shortDatePicture));
  return 0;
}

int Fn_MONTH(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  e.PushNumber(d == BLANK_DATE ? 0 : DayNumberToDate(d).month);
  return 0;
}

int Fn_YEAR(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  e.PushNumber(d == BLANK_DATE ? 0 : DayNumberToDate(d).year);
  return 0;
}

int Fn_TIME(QvCalcEngine& e) {
  e.PopOmittedArg();
  uint8_t h, m, s;
  CurrentTime(h, m, s);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  e.PushString(buf);
  return 0;
}

namespace {
// Shared body of the ADD and SUB functions: factor carries the direction and the days per week,
// the two flags choose months or years instead of days. A blank date gives INVALID_DATE without
// setting the error.
int ShiftBy(QvCalcEngine& e, double factor, bool months, bool years) {
  // The fraction is dropped before multiplying: 1.9 weeks become 1 * 7 = 7 days, not 13.
  double n = std::trunc(e.PopNumber()) * factor;
  int32_t d = e.PopDate();
  if (d == BLANK_DATE) {
    e.PushDate(INVALID_DATE);
    return 0;
  }
  if (months) e.PushDate(AddMonths(d, Truncated(n)));
  else if (years) e.PushDate(AddYears(d, Truncated(n)));
  else e.PushDate(ShiftDays(d, n));
  return 0;
}
}  // namespace

int Fn_ADDDAYS(QvCalcEngine& e) { return ShiftBy(e, 1, false, false); }
int Fn_ADDWKS(QvCalcEngine& e) { return ShiftBy(e, 7, false, false); }
int Fn_ADDMONS(QvCalcEngine& e) { return ShiftBy(e, 1, true, false); }
int Fn_ADDYRS(QvCalcEngine& e) { return ShiftBy(e, 1, false, true); }
int Fn_SUBDAYS(QvCalcEngine& e) { return ShiftBy(e, -1, false, false); }
int Fn_SUBWKS(QvCalcEngine& e) { return ShiftBy(e, -7, false, false); }
int Fn_SUBMONS(QvCalcEngine& e) { return ShiftBy(e, -1, true, false); }
int Fn_SUBYRS(QvCalcEngine& e) { return ShiftBy(e, -1, false, true); }

namespace {
// Takes the second date first, as it lies on top. When either date is blank, the error and a
// result of 0 are already in place, so a caller that gets false must push nothing more.
bool PopTwoDates(QvCalcEngine& e, int32_t& d1, int32_t& d2) {
  d2 = e.PopDate();
  d1 = e.PopDate();
  if (d1 == BLANK_DATE || d2 == BLANK_DATE) {
    e.SetError();
    e.PushNumber(0);
    return false;
  }
  return true;
}
// Hands DateDifference the smaller date first and puts the sign back afterwards. The result is
// positive when d1 is the later date; a span of 1 year and 2 months counts 14.
int MonthsBetween(int32_t d1, int32_t d2) {
  bool earlier = d1 < d2;
  QvDateSpan span = earlier ? DateDifference(d1, d2) : DateDifference(d2, d1);
  int months = span.years * 12 + span.months;
  return earlier ? -months : months;
}
}  // namespace

int Fn_DAYSBTWN(QvCalcEngine& e) {
  int32_t d1, d2;
  // One side is made double first, so the subtraction cannot overflow 32 bits.
  if (PopTwoDates(e, d1, d2)) e.PushNumber(static_cast<double>(d1) - d2);
  return 0;
}

int Fn_WKSBTWN(QvCalcEngine& e) {
  int32_t d1, d2;
  // Integer division drops towards zero: 13 days are 1 week and -13 days are -1.
  if (PopTwoDates(e, d1, d2)) e.PushNumber((static_cast<long>(d1) - d2) / 7);
  return 0;
}

int Fn_MONSBTWN(QvCalcEngine& e) {
  int32_t d1, d2;
  if (PopTwoDates(e, d1, d2)) e.PushNumber(MonthsBetween(d1, d2));
  return 0;
}

int Fn_YRSBTWN(QvCalcEngine& e) {
  int32_t d1, d2;
  if (PopTwoDates(e, d1, d2)) {
    // Same sign rule as MonthsBetween: positive when the first date is the later one.
    bool earlier = d1 < d2;
    QvDateSpan span = earlier ? DateDifference(d1, d2) : DateDifference(d2, d1);
    e.PushNumber(earlier ? -span.years : span.years);
  }
  return 0;
}

int Fn_WEEK(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  if (d == BLANK_DATE) {
    e.PushNumber(0);
    return 0;
  }
  QvDateParts p = DayNumberToDate(d);
  // Weekday of the first of the month. Weeks of the month start at weekday 0: if the 1st is
  // weekday 5, the 2nd gives 6 / 7 + 1 = 1 and the 3rd gives 7 / 7 + 1 = 2.
  int w = DayNumberToDate(d - (p.day - 1)).weekday;
  e.PushNumber((w + p.day - 1) / 7 + 1);
  return 0;
}

int Fn_DQTR(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  if (d == BLANK_DATE) {
    e.PushDate(INVALID_DATE);
    return 0;
  }
  QvDateParts p = DayNumberToDate(d);
  // First day of the quarter: August gives 7 / 3 * 3 + 1 = 7, so 1 July.
  e.PushDate(DayNumberOf(p.year, (p.month - 1) / 3 * 3 + 1, 1));
  return 0;
}

int Fn_QTR(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  // Months 1 to 3 give 1 and 10 to 12 give 4; August gives 7 / 3 + 1 = 3.
  e.PushNumber(d == BLANK_DATE ? 0 : (DayNumberToDate(d).month - 1) / 3 + 1);
  return 0;
}

int Fn_HALF(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  // June gives 5 / 6 + 1 = 1 and July 6 / 6 + 1 = 2.
  e.PushNumber(d == BLANK_DATE ? 0 : (DayNumberToDate(d).month - 1) / 6 + 1);
  return 0;
}

int Fn_MONLEN(QvCalcEngine& e) {
  int32_t d = e.PopDate();
  if (d == BLANK_DATE) {
    e.PushNumber(0);
    return 0;
  }
  QvDateParts p = DayNumberToDate(d);
  e.PushNumber(MonthLength(p.month, p.year));
  return 0;
}

int Fn_AGED(QvCalcEngine& e) {
  // The initialisers run from left to right, so high, the last argument, is popped first. Swapping
  // them would exchange the limits.
  double high = e.PopNumber(), low = e.PopNumber();
  int32_t d = e.PopDate();
  int32_t today;
  if (!Today(today)) return kTodayFailed;
  bool r = false;
  if (d != BLANK_DATE && low <= high) {
    // Age in days, negative for a date still to come. Both limits are included, and a low above
    // high gives 0.
    double age = static_cast<double>(today) - d;
    r = low <= age && age <= high;
  }
  e.PushNumber(r ? 1 : 0);
  return 0;
}

int Fn_PAST(QvCalcEngine& e) {
  double n = e.PopOmittedArg() ? 0 : e.PopNumber();
  int32_t d = e.PopDate();
  int32_t today;
  if (!Today(today)) return kTodayFailed;
  // Today itself counts only when the optional argument is 1. The subtraction is done in double to
  // keep it from overflowing.
  bool r = d != BLANK_DATE && (today - static_cast<double>(d) >= 1 || (n == 1 && d == today));
  e.PushNumber(r ? 1 : 0);
  return 0;
}

int Fn_FUTURE(QvCalcEngine& e) {
  double n = e.PopOmittedArg() ? 0 : e.PopNumber();
  int32_t d = e.PopDate();
  int32_t today;
  if (!Today(today)) return kTodayFailed;
  // Mirrors Fn_PAST: a date after today counts, and today does when the optional argument is 1.
  bool r = d != BLANK_DATE && (today - static_cast<double>(d) < 0 || (n == 1 && d == today));
  e.PushNumber(r ? 1 : 0);
  return 0;
}

int Fn_OVER(QvCalcEngine& e) {
  double n = std::trunc(e.PopNumber());
  int32_t d = e.PopDate();
  int32_t today;
  if (!Today(today)) return kTodayFailed;
  // Strictly more than n days: with n = 30 a date 30 days back gives 0, one 31 days back gives 1.
  bool r = d != BLANK_DATE && today - static_cast<double>(d) > n;
  e.PushNumber(r ? 1 : 0);
  return 0;
}

namespace {
// Finds the nearest given weekday strictly after or before the date. n runs from 1 to 7 as Fn_DOW
// counts; a blank date or another n gives INVALID_DATE.
int NextPreviousWeekday(QvCalcEngine& e, bool next) {
  long n = Truncated(e.PopNumber());
  int32_t d = e.PopDate();
  if (d == BLANK_DATE || n < 1 || n > 7) {
    e.PushDate(INVALID_DATE);
    return 0;
  }
  int t = static_cast<int>(n) - 1;
  int w = DayNumberToDate(d).weekday;
  // The same weekday moves a full week. From weekday 3, t = 5 gives +2 forwards and 5 - 3 - 7 = -5
  // backwards, while t = 3 gives +7 or -7.
  int shift = next ? (t > w ? t - w : t - w + 7) : (t < w ? t - w : t - w - 7);
  e.PushDate(ShiftDays(d, shift));
  return 0;
}
}  // namespace

int Fn_NDOW(QvCalcEngine& e) { return NextPreviousWeekday(e, true); }
int Fn_PDOW(QvCalcEngine& e) { return NextPreviousWeekday(e, false); }

int Fn_LUPDATE(QvCalcEngine& e) {
  // Without an argument, table slot 0 is used.
  int slot = e.PopOmittedArg() ? 0 : e.PopTable();
  std::string name = e.Run().TableFileName(slot);
  if (name.empty()) {
    e.PushDate(BLANK_DATE);
    return 0;
  }
  name = LocalPath(name);
  struct stat st {};
  // A file that cannot be examined makes the function return 1 with nothing pushed, unlike an
  // empty name, which yields a blank date.
  if (::stat(name.c_str(), &st) != 0) return 1;
  std::tm local{};
  if (!localtime_r(&st.st_mtime, &local)) return 1;
  // tm_year counts from 1900 and tm_mon from 0. The day is the local one of the last modification.
  int32_t d = DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (d == INVALID_DATE) return 1;
  e.PushDate(d);
  return 0;
}

int Fn_DLOOKUP(QvCalcEngine& e) {
  QvLookupResult result;
  if (!RunLookup(e, result)) {
    e.PushDate(BLANK_DATE);
    return 0;
  }
  // The first 8 characters are taken as year, month, day and turned round for the parser:
  // "20240315" becomes "03152024". A shorter key is copied as it is; the blanks that fill the rest
  // are trimmed off.
  std::string key = result.raw.substr(0, 8);
  char mdy[9] = "        ";
  if (key.size() == 8) {
    std::memcpy(mdy, key.data() + 4, 4);
    std::memcpy(mdy + 4, key.data(), 4);
  } else {
    std::memcpy(mdy, key.data(), key.size());
  }
  const std::string trimmed = TrimRight(mdy);
  int32_t d = BLANK_DATE;
  if (ParseDateMMDDYYYY(trimmed.c_str(), d) != 0) d = INVALID_DATE;
  e.PushDate(d);
  return 0;
}

// ---- Date-time and time functions ----

namespace {

// Moves by n days without counting weekdays 0 and 6. Each full five working days become seven
// calendar days, and the branches then correct for a weekend met by the remainder r. From weekday
// 5, n = 1 gives s = 1 + 2 = 3, which is weekday 1. With n = 0 the date stays, even on a weekend.
int32_t AddWorkingDays(int32_t day, long n) {
  if (n == 0) return day;
  long r = n % 5;
  long s = n + 2 * (n / 5);
  int w = DayNumberToDate(day).weekday;
  // A start on weekday 0 needs a correction of one day, as only one weekend day lies between it
  // and the next working day: n = 1 gives s = 2, weekday 2, just as a start on weekday 6 does with
  // s = 3.
  if (w == 0) {
    s = (s > 0 || r == 0) ? s + 1 : s - 1;
  } else if ((w == 6 && r >= 0) || (w == 5 && r > 0) || (w == 4 && r > 1) || (w == 3 && r > 2) || (w == 2 && r > 3)) {
    s += 2;
  } else if ((w == 4 && r < -3) || (w == 3 && r < -2) || (w == 2 && r < -1) || (w == 1 && r < 0)) {
    s -= 2;
  }
  return ShiftDays(day, static_cast<double>(s));
}

}  // namespace

int Fn_DTEADD(QvCalcEngine& e) {
  QvDateTime v = e.PopDateTime();
  long n = Truncated(e.PopNumber());
  int keywordClass;
  int part = e.PopKeyword(keywordClass);
  if (IsBlankDateTime(v)) {
    e.SetError();
    e.PushDateTime(InvalidDateTime());
    return 0;
  }
  switch (part) {
    case 1: {
      if (v.day == BLANK_DATE) {
        e.PushDate(INVALID_DATE);
        return 0;
      }
      QvDateParts p = DayNumberToDate(v.day);
      long year = p.year + n;
      if (year < 0) {
        e.PushDate(INVALID_DATE);
        return 0;
      }
      v.day = AddYears(v.day, n);
      break;
    }
    case 2:
    case 3: {
      // Part 2 moves by quarters of three months, part 3 by single months. A result that is not a
      // valid day sets the error and makes the day 0.
      int32_t d = v.day == BLANK_DATE ? INVALID_DATE : AddMonths(v.day, part == 2 ? 3 * n : n);
      if (!IsValidDayNumber(d)) {
        e.SetError();
        d = 0;
      }
      v.day = d;
      break;
    }
    case 4:
    case 5: v.day = ShiftDays(v.day, static_cast<double>(n)); break;
    case 7: v.day = ShiftDays(v.day, 7.0 * static_cast<double>(n)); break;
    case 6: v.day = AddWorkingDays(v.day, n); break;
    case 8:
    case 9:
    case 10: {
      // Number of units in a day. Whole days are split off first, so 50 hours move the day by 2
      // and leave 2 hours for the time.
      const long unit = part == 8 ? 24 : part == 9 ? 1440 : 86400;
      const double micros = part == 8 ? MICROS_PER_HOUR : part == 9 ? MICROS_PER_MINUTE : MICROS_PER_SECOND;
      v.day = ShiftDays(v.day, static_cast<double>(n / unit));
      // A missing time counts as midnight; adding to the null marker would give no usable time.
      if (IsNullNumber(v.time)) v.time = 0;
      v.time += static_cast<double>(n % unit) * micros;
      // Carries the time back into one day: 23:00 plus 2 hours becomes 01:00 on the next day, and
      // the loop below does the same backwards.
      while (v.time >= MICROS_PER_DAY) {
        v.time -= MICROS_PER_DAY;
        v.day = ShiftDays(v.day, 1);
      }
      while (v.time < 0) {
        v.time += MICROS_PER_DAY;
        v.day = ShiftDays(v.day, -1);
      }
      break;
    }
    default: break;
  }
  e.PushDateTime(v);
  return 0;
}

int Fn_DTEDIFF(QvCalcEngine& e) {
  QvDateTime end = e.PopDateTime();
  QvDateTime start = e.PopDateTime();
  int keywordClass;
  int part = e.PopKeyword(keywordClass);
  if (IsBlankDateTime(start) || IsBlankDateTime(end) || start.day == BLANK_DATE || end.day == BLANK_DATE) {
    e.SetError();
    e.PushNumber(0);
    return 0;
  }
  // A missing time counts as midnight in the comparison and in the differences.
  auto timeOf = [](const QvDateTime& v) { return IsNullNumber(v.time) ? 0.0 : v.time; };
  // The cases that work on earlier and later compute a difference of at least 0 and then apply
  // sign, so the result is negative when start lies after end.
  bool startLater = start.day > end.day || (start.day == end.day && timeOf(start) > timeOf(end));
  const QvDateTime& earlier = startLater ? end : start;
  const QvDateTime& later = startLater ? start : end;
  const double sign = startLater ? -1 : 1;
  double result = 0;
  switch (part) {
    // Compares calendar years only: 31 December to 1 January of the next year counts 1.
    case 1: result = DayNumberToDate(end.day).year - DayNumberToDate(start.day).year; break;
    case 2:
    case 3: {
      // Both dates go back to the first of their month or quarter, so that changes of month are
      // counted and not full months: 31 January to 1 February gives 1.
      auto firstOf = [part](int32_t d) {
        QvDateParts p = DayNumberToDate(d);
        int month = part == 2 ? (p.month - 1) / 3 * 3 + 1 : p.month;
        return DayNumberOf(p.year, month, 1);
      };
      int32_t a = firstOf(earlier.day), b = firstOf(later.day);
      QvDateSpan span = DateDifference(a, b);
      long months = span.years * 12L + span.months;
      result = sign * static_cast<double>(part == 2 ? months / 3 : months);
      break;
    }
    case 4:
    case 5: result = static_cast<double>(end.day) - start.day; break;
    case 6:
    case 7: {
      long d = static_cast<long>(later.day) - earlier.day;
      long r = d % 7;
      int wS = DayNumberToDate(earlier.day).weekday, wE = DayNumberToDate(later.day).weekday;
      long count;
      if (part == 6) {
        // Takes two days off for each full week, then corrects for a weekend inside the remainder.
        // Weekday 5 to weekday 1 three days later gives 3 - 2 = 1.
        count = d - 2 * (d / 7);
        if (r > 0 && (wS == 0 || wE == 0)) count -= 1;
        else if (r > 0 && wS > wE) count -= 2;
      } else {
        count = d / 7;
        if ((wS == 0 && wE != 0) || (wE != 0 && wS > wE) || r == 6) count += 1;
      }
      result = sign * static_cast<double>(count);
      break;
    }
    case 8:
    case 9: {
      // Smaller units are dropped before subtracting: from 10:59 to 11:01 is 1 hour for part 8,
      // though only 2 minutes have passed. Part 9 ignores the seconds in the same way.
      QvTimeParts a = SplitTimeOfDay(timeOf(earlier)), b = SplitTimeOfDay(timeOf(later));
      double ea, eb;
      if (part == 8) {
        ea = 24.0 * earlier.day + a.hour;
        eb = 24.0 * later.day + b.hour;
      } else {
        ea = 1440.0 * earlier.day + 60.0 * a.hour + a.minute;
        eb = 1440.0 * later.day + 60.0 * b.hour + b.minute;
      }
      result = sign * (eb - ea);
      break;
    }
    case 10:
      // Seconds keep their fraction, since the times are in microseconds and divided as double.
      result = sign * ((static_cast<double>(later.day) - earlier.day) * 86400.0 +
                       (timeOf(later) - timeOf(earlier)) / 1000000.0);
      break;
    default: break;
  }
  e.PushNumber(result);
  return 0;
}

int Fn_DTEPART(QvCalcEngine& e) {
  QvDateTime v = e.PopDateTime();
  int keywordClass;
  int part = e.PopKeyword(keywordClass);
  // Gives 0 when the half of the value that the keyword asks for is missing. Parts up to 7 need a
  // valid day, the higher ones read the time.
  if ((keywordClass == KEYCLASS_DATE_PART && v.day == BLANK_DATE) ||
      (keywordClass == KEYCLASS_TIME_UNIT && IsNullNumber(v.time)) || (!IsValidDayNumber(v.day) && part <= 7)) {
    e.PushNumber(0);
    return 0;
  }
  double r = 0;
  if (part <= 7) {
    QvDateParts p = DayNumberToDate(v.day);
    int32_t jan1 = DayNumberOf(p.year, 1, 1);
    switch (part) {
      case 1: r = p.year; break;
      case 2: r = (p.month - 1) / 3 + 1; break;
      case 3: r = p.month; break;
      case 4:
        if (jan1 == INVALID_DATE) return -1;
        // 1 January is day 1.
        r = v.day - jan1 + 1;
        break;
      case 5: r = p.day; break;
      case 6: r = p.weekday + 1; break;
      case 7:
        if (jan1 == INVALID_DATE) return -1;
        // Weeks are blocks of seven days from 1 January, whatever its weekday: 7 January gives 6 /
        // 7 + 1 = 1 and 8 January gives 2.
        r = (v.day - jan1) / 7 + 1;
        break;
      default: break;
    }
  } else {
    QvTimeParts t = SplitTimeOfDay(v.time);
    r = part == 8 ? t.hour : part == 9 ? t.minute : t.second;
  }
  e.PushNumber(r);
  return 0;
}

int Fn_TODATE(QvCalcEngine& e) {
  QvDateTime v = e.PopDateTime();
  e.PushDate(v.day);
  return 0;
}

int Fn_TOTIME(QvCalcEngine& e) {
  QvDateTime v = e.PopDateTime();
  e.PushTime(IsBlankDateTime(v) ? NULL_NUMBER : v.time);
  return 0;
}

std::string QvCalcEngine::FormatTimeIntl(bool error, int hour, int minute, int second, bool blankBefore) const {
  // The namespace has to be written out: a bare FormatTimeIntl would find this method and not the
  // free function.
  return qvexpr::FormatTimeIntl(settings_, error, hour, minute, second, blankBefore);
}

int Fn_DTTOC(QvCalcEngine& e) {
  QvDateTime v = e.PopDateTime();
  if (IsBlankDateTime(v)) {
    e.PushString("  /  /     :  :  ");
    return 0;
  }
  std::string out;
  // Without a valid day the text holds only the blank and the time; a missing time is shown as
  // 0:00:00 in the set format.
  if (IsValidDayNumber(v.day)) {
    QvDateParts p = DayNumberToDate(v.day);
    out = FormatDatePicture(p.month, p.day, p.year, e.Settings().shortDatePicture);
  }
  QvTimeParts t = SplitTimeOfDay(IsNullNumber(v.time) ? 0 : v.time);
  out += " " + e.FormatTimeIntl(false, t.hour, t.minute, t.second, true);
  e.PushString(out);
  return 0;
}

int Fn_TTOC(QvCalcEngine& e) {
  double t = e.PopTime();
  if (IsNullNumber(t)) {
    // Formats a zero time and blanks its digits, so the empty text keeps the separators and length
    // that the settings produce.
    std::string layout = e.FormatTimeIntl(false, 0, 0, 0, true);
    for (char& c : layout)
      if (c >= '0' && c <= '9') c = ' ';
    e.PushString(layout);
    return 0;
  }
  QvTimeParts p = SplitTimeOfDay(t);
  e.PushString(e.FormatTimeIntl(false, p.hour, p.minute, p.second, true));
  return 0;
}

int Fn_TTOS(QvCalcEngine& e) {
  double t = e.PopTime();
  e.PushNumber(IsNullNumber(t) ? 0 : t / 1000000.0);
  return 0;
}

namespace {
std::string PreparedText(QvCalcEngine& e) {
  std::string text = e.PopStdString();
  // Has to come before the trimming, so that hard spaces at the ends are cut off as well.
  HardSpacesToBlanks(text);
  std::size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  std::size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}
}  // namespace

int Fn_CTDT(QvCalcEngine& e) {
  std::string text = PreparedText(e);
  if (text.empty()) {
    e.PushDateTime(QvDateTime{});
    return 0;
  }
  QvDateTimeText r = ParseDateTimeText(text, e.Settings());
  switch (r.kind) {
    // A text with only a date gets time 0, one with only a time gets day 0.
    case DTT_DATE: e.PushDateTime(r.day, 0); break;
    case DTT_DATETIME: e.PushDateTime(r.day, r.time); break;
    case DTT_TIME: e.PushDateTime(0, r.time); break;
    default:
      e.SetError();
      e.PushDateTime(InvalidDateTime());
      break;
  }
  // The switch has already pushed a value, so it is discarded before the invalid one goes on;
  // otherwise two results would lie on the stack.
  if (r.kind != DTT_FAILED && static_cast<uint32_t>(r.day) >= 0x800001FEu && r.day != BLANK_DATE) {
    e.DiscardTop();
    e.SetError();
    e.PushDateTime(InvalidDateTime());
  }
  return 0;
}

int Fn_CTOT(QvCalcEngine& e) {
  std::string text = PreparedText(e);
  if (text.empty()) {
    e.PushTime(NULL_NUMBER);
    return 0;
  }
  QvDateTimeText r = ParseDateTimeText(text, e.Settings());
  double t = NULL_NUMBER;
  // A date without a time gives the null time. A failed parse does too, unless it delivered an
  // infinity, which is passed on; the error is not set here.
  if (r.kind == DTT_TIME || r.kind == DTT_DATETIME) t = r.time;
  else if (r.kind == DTT_FAILED && IsInfinity(r.time)) t = r.time;
  e.PushTime(t);
  return 0;
}

int Fn_CTOS(QvCalcEngine& e) {
  int format = 5;
  if (!e.PopOmittedArg()) {
    int cls;
    format = e.PopKeyword(cls);
  }
  std::string text = PreparedText(e);
  if (text.empty()) {
    e.PushNumber(NULL_NUMBER);
    return 0;
  }
  // Puts the missing leading parts in front, so that the parser sees hours first: "45" in format 3
  // becomes "00:00:45", and "5:30" in format 6 becomes "00:5:30".
  if (format == 2 || format == 6) text = "00:" + text;
  if (format == 3) text = "00:00:" + text;
  double seconds = ParseTimeTextRaw(text, e.Settings());
  // A negative value from the parser is reported as an error with the result 0.
  if (seconds < 0) {
    e.SetError();
    seconds = 0;
  }
  e.PushNumber(seconds);
  return 0;
}

int Fn_STOC(QvCalcEngine& e) {
  int format = 5;
  if (!e.PopOmittedArg()) {
    int cls;
    format = e.PopKeyword(cls);
  }
  double x = e.PopNumberRaw();
  if (IsNullNumber(x)) {
    // An empty value keeps the separators of its format: none for 1 to 3, two for 5 and one for
    // the rest. Infinity below follows the same split with stars.
    e.PushString(format <= 3 ? "" : format == 5 ? " :  :  " : " :  ");
    return 0;
  }
  if (IsInfinity(x)) {
    e.PushString(format <= 3 ? "*" : format == 5 ? "*:**:**" : "*:**");
    return 0;
  }
  // The sign is set aside and printed once in front; the parts are split from the positive value.
  bool negative = x < 0;
  x = std::fabs(x);
  if (x > 1e11) x = 1e11;  // keeps hours and minutes within 32 bits
  QvDuration d;
  // Formats 2 and 6 print no hours, so they ask for a different split than the others.
  SplitTimeValue(x, (format == 2 || format == 6) ? 2 : 1, d);
  const char* sign = negative ? "-" : "";
  char buf[96];
  switch (format) {
    case 1: std::snprintf(buf, sizeof buf, "%s%ld", sign, static_cast<long>(d.hours)); break;
    case 2: std::snprintf(buf, sizeof buf, "%s%ld", sign, static_cast<long>(d.minutes)); break;
    case 3: std::snprintf(buf, sizeof buf, "%s%02ld", sign, static_cast<long>(x)); break;
    case 4:
      std::snprintf(buf, sizeof buf, "%s%ld:%02ld", sign, static_cast<long>(d.hours), static_cast<long>(d.minutes));
      break;
    case 6:
      std::snprintf(buf, sizeof buf, "%s%ld:%02ld", sign, static_cast<long>(d.minutes), static_cast<long>(d.seconds));
      break;
    default:
      std::snprintf(buf, sizeof buf, "%s%ld:%02ld:%02ld", sign, static_cast<long>(d.hours),
                    static_cast<long>(d.minutes), static_cast<long>(d.seconds));
      break;
  }
  e.PushString(buf);
  return 0;
}

int Fn_DTLOOKUP(QvCalcEngine& e) {
  QvLookupResult result;
  // Two 4-byte integers are read below, so a shorter raw value counts as not found.
  if (!RunLookup(e, result) || result.raw.size() < 8) {
    e.PushDateTime(QvDateTime{});
    return 0;
  }
  int32_t julian, millis;
  // Copied byte by byte because the string data need not be aligned for an int32_t.
  std::memcpy(&julian, result.raw.data(), 4);
  std::memcpy(&millis, result.raw.data() + 4, 4);
  if (julian == 0 && millis == 0) {
    e.PushDateTime(QvDateTime{});
    return 0;
  }
  // Subtracted in 64 bits so that an extreme stored value cannot overflow before the range check.
  long long day = static_cast<long long>(julian) - DAY_ZERO_JULIAN;
  if (day < 0 || day > LAST_DAY_NUMBER) day = INVALID_DATE;
  // Milliseconds become whole seconds, then microseconds. The added 1 lifts a value one
  // millisecond short of a second: 43199999 gives 43200 seconds, while 1500 still gives 1.
  e.PushDateTime(static_cast<int32_t>(day),
                 static_cast<double>((static_cast<long long>(millis) + 1) / 1000) * 1000000.0);
  return 0;
}

}  // namespace qvexpr
