#pragma once
// Page geometry: the report's paper, its measures in layout units (720 per inch), and the pitch
// of a character-mode report.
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

// The pitch of a character-mode report of pitch kind 2 from the font-mapping settings' value
// "CompPitch" (10 when missing or outside 4 to 30).
int CompressedPitch(int configured);

}  // namespace qvoutput
