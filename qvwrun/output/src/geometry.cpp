/*
 * Converts report measures and paper codes into the 720-to-the-inch units that the page layout
 * uses. Paper sizes stay in tenths of a millimetre until TenthsMmToUnits converts them.
 */
#include "qvwrun/output/geometry.h"

#include <algorithm>

namespace qvoutput {

namespace {

struct KnownPaper {
    int reportCode, code, height, width;             // height x width in tenths of a millimetre
    int imperialPortrait, imperialLandscape, metricPortrait, metricLandscape;  // page lengths
};
constexpr KnownPaper kPapers[] = {
    {3, 1, 2794, 2159, 1100, 850, 2794, 2159},   // letter
    {4, 5, 3556, 2159, 1400, 850, 3556, 2159},   // legal
    {5, 7, 2670, 1840, 1050, 725, 2670, 1840},   // executive
    {6, 9, 2970, 2100, 1170, 830, 2970, 2100},   // A4
};

// The lower limit is one above the smallest int, so a clamped result can be negated without
// overflow.
int Clamp(long long v) { return int(std::clamp<long long>(v, -2147483647LL, 2147483647LL)); }

}  // namespace

// The paper code decides first; the page length is tried only when no code matches. In landscape
// imperial measure 850 fits both letter and legal, and table order gives letter.
Paper PaperOfReport(int reportPaperCode, int pageLength, int measureSystem, bool landscape) {
    for (const KnownPaper& p : kPapers)
        if (p.reportCode == reportPaperCode) return {p.code, p.height, p.width};
    for (const KnownPaper& p : kPapers) {
        const int wanted = measureSystem == 1 ? (landscape ? p.imperialLandscape : p.imperialPortrait)
                                              : (landscape ? p.metricLandscape : p.metricPortrait);
        if (pageLength == wanted) return {p.code, p.height, p.width};
    }
    return {};
}

// 2794 tenths of a millimetre give 7920 units, which is 11 inches. The product is formed in 64
// bits because it can exceed an int.
int TenthsMmToUnits(int tenths) { return Clamp((long long)tenths * 720 * 10 / 2540); }

// In system 1 the measure is in hundredths of an inch, so 50 gives 360 units.
int MeasureToUnits(int measure, int measureSystem) {
    return measureSystem == 1 ? Clamp((long long)measure * 720 / 100) : TenthsMmToUnits(measure);
}

int CompressedPitch(int configured) { return configured < 4 || configured > 30 ? 10 : configured; }

}  // namespace qvoutput
