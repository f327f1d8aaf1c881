#pragma once
// Page geometry: the report's paper, and the conversions between layout units (720 per inch),
// device pixels of the printer and the screen grid of the report layout, where a character
// column is a whole number of screen pixels at the report's pitch and a line a whole number of
// pixels at its line spacing.
#include <cstdint>
#include <string>

namespace qvoutput {

// Paper as the output names it: a paper code of the print system and the portrait size in
// tenths of a millimetre.
struct Paper {
    int code = 1;  // 1 letter, 5 legal, 7 executive, 9 A4
    int heightTenthsMm = 2794, widthTenthsMm = 2159;
};

// The paper of a report: its own codes 3 to 6 (letter, legal, executive, A4) name it; otherwise
// it is recognised from the page length in the document's measurement system (1 hundredths of
// an inch, 0 tenths of a millimetre) for the page's orientation; letter when nothing matches.
Paper PaperOfReport(int reportPaperCode, int pageLength, int measureSystem, bool landscape);

int TenthsMmToUnits(int tenths);
// A horizontal measure of the document's system in layout units.
int MeasureToUnits(int measure, int measureSystem);

// a * b / c rounded to the nearest, as the platform's MulDiv; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The report grid on the screen: S pixels per inch across and down, the printer's resolution,
// the report's pitch (characters per inch) and lines per inch.
struct Grid {
    int screenX = 96, screenY = 96;
    int printerX = 720, printerY = 720;
    int cpi = 10, linesPerInch = 6;

    int PixelsPerColumn() const;  // ceiling(screenX / cpi)
    int PixelsPerLine() const;    // (screenY + lpi / 2) / lpi

    int ScreenXToDevice(int x) const { return MulDiv(printerX, x, screenX); }
    int ScreenYToDevice(int y) const { return MulDiv(printerY, y, screenY); }
    int UnitsToDeviceY(int u) const { return MulDiv(u, printerY, 720); }
    int ScreenYToUnits(int y) const { return MulDiv(720, y, screenY); }
    int ScreenYToUnitsUp(int y) const;
    int GridYToScreen(int g) const;
    int GridYToScreenRounded(int g) const;
    int GridYToScreenUp(int g) const;
    int GridXToScreen(int g) const;
    int GridXToScreenNearest(int g) const;
    int GridXToHundredths(int g) const;
    int GridYToHundredths(int g) const;
};

// The pitch of a character-mode report of pitch kind 2 from the font-mapping settings' value
// "CompPitch" (10 when missing or outside 4 to 30).
int CompressedPitch(int configured);

}  // namespace qvoutput
