/*
 * Keeps the running totals of a report: the constructor makes one state for each total field,
 * Accumulate adds source values to it, and the reset methods start it again for a page, a group or
 * the whole report. The break flags tie the calls together. GroupBroke raises them, Accumulate
 * lets a total with an accumulate level below 8 add only while its flag is up, and ClearBreaks
 * lowers them, so it must not run between the two. SavePrevious copies the values as they stand
 * when it is called.
 */
#include "qvwrun/report/totals.h"
#include "qvwrun/report/src/ascii_compare.h"

#include <cctype>
#include <cmath>

namespace qvreport {

namespace {

bool IsBlankDay(std::int32_t d) { return d == std::int32_t(0x80000000u) || d == INVALID_DATE || d == BLANK_DATE; }

}  // namespace

bool IsBlankValue(const TotalValue& v) {
    if (v.type & FT_LOGICAL) return false;
    if (v.type & FT_NUMERIC) return v.null || v.number == NULL_NUMBER || std::isinf(v.number);
    // A date and time is blank only if both halves are; a time without a day still counts as a
    // value.
    if (v.type & FT_DATETIME) return IsBlankDay(v.day) && v.timeNull;
    if (v.type & FT_DATE) return IsBlankDay(v.day);
    if (v.type & FT_TIME) return v.timeNull;
    return v.text.find_first_not_of(' ') == std::string::npos;
}

CQvTotals::CQvTotals(const QvReportDefinition& def, Compare compare) : compare_(std::move(compare)) {
    if (!compare_) compare_ = CompareAsciiNoCase;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const QvField& f = def.fields[i];
        if (f.role != FieldRole::Total) continue;
        TotalState t;
        t.field = int(i);
        t.kind = f.totalKind;
        t.resetLevel = f.resetLevel;
        t.accumulateLevel = f.accumulateLevel;
        std::uint32_t sourceType = FT_NUMERIC;
        // Without a valid target field the source is taken as numeric and zeros are not skipped.
        if (f.target >= 0 && std::size_t(f.target) < def.fields.size()) {
            const QvField& s = def.fields[std::size_t(f.target)];
            sourceType = s.typeWord & FT_VALUE_MASK;
            t.blankWhenZero = (s.format & 0x200) != 0;
        }
        // Counts, sums, averages and deviations are numbers; extremes keep the source's type.
        t.value.type = (t.kind == 3 || t.kind == 4) ? (sourceType ? sourceType : FT_CHARACTER) : FT_NUMERIC;
        if ((t.kind == 3 || t.kind == 4) && sourceType == 0) t.value.type = 0;
        totals_.push_back(t);
    }
    ResetAll();
}

// Clears the value but keeps its type and leaves previous alone, so the last saved value can still
// be read after a group reset.
void CQvTotals::ResetTotal(TotalState& t) {
    t.count = 0;
    t.sum = t.sumSquares = 0;
    t.nullValue = false;
    std::uint32_t type = t.value.type;
    t.value = TotalValue{};
    t.value.type = type;
    t.value.null = false;
    if (t.kind == 3 || t.kind == 4) {
        bool min = t.kind == 3;
        // An extreme starts where the first value can replace it: a logical minimum at true, a
        // maximum at false. The other types start at a blank marker that Accumulate reads as
        // nothing seen yet.
        if (type & FT_LOGICAL) t.value.logical = min;
        else if (type & FT_NUMERIC) t.value.number = NULL_NUMBER;
        else if (type & (FT_DATE | FT_DATETIME)) {
            t.value.day = BLANK_DATE;
            t.value.timeNull = true;
        } else if (type & FT_TIME) t.value.timeNull = true;
    } else {
        t.value.number = 0;
    }
}

void CQvTotals::ResetAll() {
    for (auto& t : totals_) ResetTotal(t);
    ClearBreaks();
}

void CQvTotals::ResetPage() {
    for (auto& t : totals_)
        if (t.resetLevel == 254) {
            // Reset level 254 is the page. Here previous is overwritten too, unlike at a group
            // break.
            ResetTotal(t);
            t.previous = t.value;
        }
}

void CQvTotals::GroupBroke(int level) {
    // A break at level 2 raises flags 2 to 7 and resets the totals with reset levels 2 to 7. A
    // negative level raises all eight.
    for (int l = std::max(level, 0); l < 8; ++l) broke_[l] = true;
    for (auto& t : totals_)
        if (t.resetLevel < 8 && t.resetLevel >= level) ResetTotal(t);
}

void CQvTotals::ClearBreaks() {
    for (bool& b : broke_) b = false;
}

void CQvTotals::SavePrevious() {
    for (auto& t : totals_) t.previous = t.value;
}

const TotalState* CQvTotals::Find(int field) const {
    for (const auto& t : totals_)
        if (t.field == field) return &t;
    return nullptr;
}

void CQvTotals::Accumulate(TotalState& t, const TotalValue& s) {
    // One null source value makes the total null until its next reset, even if later values are
    // added. This comes before the break test, so it happens also when the level has not broken.
    // Counts (kind 0) are exempt.
    if (s.null && t.kind != 0) {
        t.nullValue = true;
        t.value.null = true;
        return;
    }
    if (t.accumulateLevel < 8 && !broke_[t.accumulateLevel]) return;
    if (IsBlankValue(s)) return;
    // A logical counts as 1 or 0, so a sum gives the number of true values.
    double v = (s.type & FT_LOGICAL) ? (s.logical ? 1 : 0) : (s.type & FT_NUMERIC) ? s.number : 0;
    bool zeroSkipped = (s.type & FT_NUMERIC) && v == 0 && t.blankWhenZero;
    switch (t.kind) {
        case 0:
            if (!zeroSkipped) t.value.number += 1;
            break;
        case 1:
            t.value.number += v;
            break;
        case 2:
            // Skipped zeros do not enter the divisor either: 4, 0 and 8 average 6 when zeros are
            // skipped and 4 when they are not.
            if (zeroSkipped) break;
            t.sum += v;
            ++t.count;
            t.value.number = t.sum / t.count;
            break;
        case 3:
        case 4: {
            bool min = t.kind == 3;
            TotalValue& T = t.value;
            if (T.type & FT_LOGICAL) {
                if (min && !s.logical) T.logical = false;
                if (!min && s.logical) T.logical = true;
            } else if (T.type & FT_NUMERIC) {
                if (zeroSkipped) break;
                if (T.number == NULL_NUMBER || (min ? v < T.number : v > T.number)) T.number = v;
            } else if (T.type & FT_DATETIME) {
                bool better = T.day == BLANK_DATE ||
                              (min ? (s.day < T.day || (s.day == T.day && s.time < T.time))
                                   : (s.day > T.day || (s.day == T.day && s.time > T.time)));
                if (better) {
                    T.day = s.day;
                    T.time = s.time;
                    T.timeNull = s.timeNull;
                }
            } else if (T.type & FT_DATE) {
                if (T.day == BLANK_DATE || (min ? s.day < T.day : s.day > T.day)) T.day = s.day;
            } else if (T.type & FT_TIME) {
                if (T.timeNull || (min ? s.time < T.time : s.time > T.time)) {
                    T.time = s.time;
                    T.timeNull = false;
                }
            } else {
                // Blank text has returned above, so an empty T.text can only mean that nothing was
                // taken yet.
                int c = T.text.empty() ? 0 : compare_(s.text, T.text);
                if (T.text.empty() || (min ? c < 0 : c > 0)) T.text = s.text;
            }
            break;
        }
        case 5:
        case 6: {
            if (zeroSkipped) break;
            t.sum += v;
            ++t.count;
            t.sumSquares += v * v;
            double mean = t.sum / t.count;
            // Mean of the squares less the square of the mean, over all values: 2 and 4 give 20 /
            // 2 - 9 = 1.
            double variance = t.sumSquares / t.count - mean * mean;
            if (t.kind == 6) t.value.number = variance;
            else t.value.number = variance < 0 ? 0 : std::sqrt(variance);
            break;
        }
        default:
            break;
    }
}

}  // namespace qvreport
