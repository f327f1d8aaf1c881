#pragma once
// Totals: counts, sums, averages, extremes and deviations of a source field over a group
// level, a page or the whole report. The value source of a run owns one CQvTotals, feeds it
// each record's source values and the group breaks, and prints the totals' values.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qvwrun/report/document.h"

namespace qvreport {

inline constexpr double NULL_NUMBER = -std::numeric_limits<double>::max();
inline constexpr std::int32_t BLANK_DATE = std::int32_t(0x80000001u);
inline constexpr std::int32_t INVALID_DATE = 0x7FFFFFFF;

// A value of a total's source field, or a total's own value.
struct TotalValue {
    std::uint32_t type = FT_NUMERIC;  // value type bits
    bool null = false;                // the source is null (a null number, for instance)
    double number = 0;                // numbers; logicals as 1/0
    bool logical = false;
    std::int32_t day = BLANK_DATE;    // dates and date-times
    double time = 0;                  // date-times and times (microseconds)
    bool timeNull = true;
    std::string text;
};

bool IsBlankValue(const TotalValue& v);

struct TotalState {
    int field = -1;  // position of the total in the field list
    std::uint8_t kind = 0, resetLevel = 255, accumulateLevel = 255;
    bool blankWhenZero = false;  // the source's format has option 0x200
    std::int32_t count = 0;
    double sum = 0, sumSquares = 0;
    TotalValue value, previous;
    bool nullValue = false;
};

class CQvTotals {
public:
    // Text order under the collation and the report's case rule (negative, 0, positive).
    using Compare = std::function<int(const std::string&, const std::string&)>;

    explicit CQvTotals(const QvReportDefinition& def, Compare compare = {});

    void ResetAll();
    void ResetTotal(TotalState& t);
    void ResetPage();
    // Levels from `level` inward broke: their totals are reset and group-accumulated totals may
    // take the next record.
    void GroupBroke(int level);
    void ClearBreaks();
    // The record's source value of every total, in the order of States().
    void Accumulate(TotalState& t, const TotalValue& source);
    // Keeps the values the footers print before a break changes them.
    void SavePrevious();

    std::vector<TotalState>& States() { return totals_; }
    const TotalState* Find(int field) const;

private:
    std::vector<TotalState> totals_;
    bool broke_[8] = {};
    Compare compare_;
};

}  // namespace qvreport
