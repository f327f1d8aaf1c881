#pragma once
// Day-number conversions the engine needs to decode date columns and date keys. Day 0 is
// 1 March 1600; the proleptic Gregorian calendar is used throughout.
#include <cstdint>
#include <string_view>

namespace qvw {

std::int32_t DateToDayNumber(int year, int month, int day);
void DayNumberToDate(std::int32_t dayNumber, int& year, int& month, int& day);
bool IsValidDate(int year, int month, int day);
// 8 characters MMDDYYYY; trailing blanks removed; empty gives BLANK_DATE and 0; otherwise 0 and
// the day number, or 1 when a part is no number or no valid date.
int ParseDateMMDDYYYY(std::string_view text, std::int32_t& dayNumber);

}  // namespace qvw
