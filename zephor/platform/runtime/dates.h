#pragma once
// Dates of the application runtime: a day value with an empty date, the date settings (epoch,
// date country) and the conversions DToS, SToD, DToC and CToD.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace zephor::rt {

class Date {
public:
    Date() = default;  // the empty date
    static Date FromYmd(int year, int month, int day);  // empty when not a valid date
    static Date FromJulian(int32_t julianDay) { Date d; d.jd_ = julianDay; return d; }

    bool IsEmpty() const { return jd_ == 0; }
    int32_t Julian() const { return jd_; }  // 0 for the empty date
    int Year() const;
    int Month() const;
    int Day() const;

    Date AddDays(int n) const { return IsEmpty() ? Date{} : FromJulian(jd_ + n); }
    auto operator<=>(const Date&) const = default;

private:
    int32_t jd_ = 0;
};

// Date settings; process-wide like the rest of the runtime's settings (one thread).
void SetEpoch(int year);  // two-digit years fall into [epoch, epoch + 99]
// Date countries: 1 American mm/dd/yy, 2 ANSI yy.mm.dd, 3 British dd/mm/yy, 4 French dd/mm/yy,
// 5 German dd.mm.yy, 6 Italian dd-mm-yy, 7 Japanese yy/mm/dd, 8 USA mm-dd-yy.
void SetDateCountry(int country);

std::string DToS(Date d);                // "YYYYMMDD"; eight blanks for the empty date
Date SToD(std::string_view yyyymmdd);   // empty for blanks or an invalid date
std::string DToC(Date d);                // in the date country's form, two-digit year; blanks for the empty date
Date CToD(std::string_view text);        // by the date country (a four-digit year is taken as it stands); empty when invalid

}  // namespace zephor::rt
