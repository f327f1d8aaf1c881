#pragma once
// Measures of a report: character columns, hundredths of an inch, tenths of a millimetre, text
// lines, named paper sizes and layout units (720 per inch), and the small edits of the line
// table. Results are unsigned 16-bit values as stored in report files.
#include <cstdint>

#include "qvwrun/report/document.h"

namespace qvreport {

// Measure codes: horizontal (ConvertMeasure) and vertical (ConvertLines).
enum MeasureCode : int {
    MC_COLUMNS = 0,       // horizontal: character columns at a pitch
    MC_V_HUNDREDTHS = 0,  // vertical: hundredths of an inch
    MC_H_HUNDREDTHS = 1,  // horizontal: hundredths of an inch
    MC_V_LINES = 1,       // vertical: text lines at 6 per inch
    MC_TENTHS_MM = 2,
    MC_LETTER = 3,
    MC_LEGAL = 4,
    MC_EXECUTIVE = 5,
    MC_A4 = 6,
    MC_LAYOUT_UNITS = 10,  // vertical only
};

struct PaperSize {
    int widthHundredths, heightHundredths, widthTenths, heightTenths;
};
// Paper of codes 3..6 (Letter, Legal, Executive, A4).
const PaperSize* PaperOfCode(int code);

std::uint16_t ConvertMeasure(std::int64_t value, int target, int source, int pitch, bool heightFlag);
std::uint16_t ConvertLines(std::int64_t value, int target, int source, bool widthFlag);

// Line table.
void ClearLineEntry(QvLineEntry& e);
// Index of the band's first line (after: one past its last line); when the band has none, the
// place where it belongs. Returns false when nothing was found.
bool FindBandLine(const QvReportDefinition& def, std::uint8_t band, int& index, bool after);
// Opens entry `index`: later entries and the objects on them move down one line.
void InsertLineAt(QvReportDefinition& def, int index);
bool IsPageBoundBand(const QvReportDefinition& def, std::uint8_t band);

// Page geometry in layout units, from the page format in the document's system.
struct PageGeometry {
    int pageStart = 0;      // top margin
    int bottomReserve = 0;  // bottom margin
    int slotHeight = 0;
};
PageGeometry ApplyPageFormatUnits(const QvReportDefinition& def, int measureSystem);

// Converts the page format's measures from one measurement system to the other
// (1 inch system in hundredths, 0 metric in tenths of a millimetre).
void ConvertPageUnits(QvPageFormat& page, int fromSystem, int toSystem);

}  // namespace qvreport
