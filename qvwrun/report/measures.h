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

// Screen grid: X and Y are the display's logical pixels per inch.
struct ScreenMetrics {
    int x = 96, y = 96;
};
int ColumnWidth(const ScreenMetrics& m, int pitch);  // ceil(X / pitch)
int CharsToUnits(const ScreenMetrics& m, int pitch, int columns);
int SnapToColumn(int x, int columnWidth);
int ScreenToLayoutUnits(const ScreenMetrics& m, int n);
int HundredthsToScreen(const ScreenMetrics& m, int n);

// Screen conversions of the preview and the dialogs. `lineGrid` and `gridLinesPerInch` are the
// report's line grid (off: 0).
int ScreenPixelsPerTextLine(const ScreenMetrics& m, int linesPerInch);
int RoundToLineGrid(const ScreenMetrics& m, int n, bool lineGrid, int linesPerInch);
int ScreenToUserUnits(const ScreenMetrics& m, int kind, int n, int measureSystem, bool lineGrid, int linesPerInch);
int UserUnitsToScreen(const ScreenMetrics& m, int n, int kind, int measureSystem, bool lineGrid, int linesPerInch);

// An object's horizontal extent on the character grid.
struct ObjectExtent {
    int left = 0, right = 0;  // screen pixels
    int align = 1;            // 1 left, 2 centre, 3 right
};
// Keeps the object inside the layout width (moving it left, not below 0).
void KeepObjectInWidth(ObjectExtent& o, int layoutWidth);
// Gives the object `width` at its alignment, then keeps it in the layout width.
void FitObjectToWidth(ObjectExtent& o, int width, int layoutWidth);
// Places the object at a column: right-aligned ends there, centred is centred on it, left-aligned
// starts there (one column before the layout width when the column lies beyond it).
void PlaceObjectAtColumn(ObjectExtent& o, int column, int columnWidth, int layoutWidth);
// The end of the text-line step of a fixed-height line that holds y (the line's bottom when none).
int SnapToLineGrid(int lineTop, int lineBottom, int pixelsPerLine, int y);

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

// Sets a field's width in columns (sizes kept in the document's unit unless unsized).
void SetFieldWidth(QvField& field, int columns, bool unsized, int pitch, int measureSystem);

}  // namespace qvreport
