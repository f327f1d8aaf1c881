#include "qvwrun/output/geometry.h"

#include <algorithm>
#include <cstdlib>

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

int Clamp(long long v) { return int(std::clamp<long long>(v, -2147483647LL, 2147483647LL)); }

}  // namespace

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

int TenthsMmToUnits(int tenths) { return Clamp((long long)tenths * 720 * 10 / 2540); }

int MeasureToUnits(int measure, int measureSystem) {
    return measureSystem == 1 ? Clamp((long long)measure * 720 / 100) : TenthsMmToUnits(measure);
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = (long long)a * b, divisor = std::llabs((long long)c);
    const long long magnitude = (std::llabs(product) + divisor / 2) / divisor;
    return Clamp((product < 0) != (c < 0) ? -magnitude : magnitude);
}

int Grid::PixelsPerColumn() const { return cpi > 0 ? (screenX + cpi - 1) / cpi : screenX; }
int Grid::PixelsPerLine() const { return linesPerInch > 0 ? (screenY + linesPerInch / 2) / linesPerInch : screenY; }

int Grid::ScreenYToUnitsUp(int y) const { return screenY > 0 ? Clamp(((long long)y * 720 + screenY - 1) / screenY) : 0; }

int Grid::GridYToScreen(int g) const {
    const long long d = (long long)PixelsPerLine() * linesPerInch;
    return d > 0 ? Clamp(((long long)screenY * g + d / 2) / d) : 0;
}
int Grid::GridYToScreenRounded(int g) const { return MulDiv(screenY, g, PixelsPerLine() * linesPerInch); }
int Grid::GridYToScreenUp(int g) const {
    const long long d = (long long)PixelsPerLine() * linesPerInch;
    return d > 0 ? Clamp(((long long)screenY * g + d - 1) / d) : 0;
}
int Grid::GridXToScreen(int g) const { return MulDiv(screenX, g, PixelsPerColumn() * cpi); }
int Grid::GridXToScreenNearest(int g) const {
    const long long d = (long long)PixelsPerColumn() * cpi;
    return d > 0 ? Clamp(((long long)screenX * g + d / 2) / d) : 0;
}
int Grid::GridXToHundredths(int g) const {
    return screenX > 0 ? Clamp((screenX / 2 + (long long)GridXToScreenNearest(g) * 100) / screenX) : 0;
}
int Grid::GridYToHundredths(int g) const {
    return screenY > 0 ? Clamp((screenY / 2 + (long long)GridYToScreen(g) * 100) / screenY) : 0;
}

int CompressedPitch(int configured) { return configured < 4 || configured > 30 ? 10 : configured; }

}  // namespace qvoutput
