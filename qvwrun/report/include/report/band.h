#pragma once
// The band engine: runs a loaded report over the records of its scan, in bands, lines, groups
// and pages, and hands every composed line to the page output as page line stream text.
//
// It works against three small interfaces that the rest of the runtime implements:
//  - RecordSource: the engine's scan over the report's records in report order;
//  - ValueSource: the current (or, for footers, the previous) value of a field as printed
//    text, its presence for print conditions, its group key, and the level events for totals;
//  - PageOutput: the print-driver calls (page start and end, space left, skip, font height,
//    units to driver, current position, end of band, graphics) and the line output.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/document.h"

namespace qvreport {

// Scan results of the engine.
inline constexpr int SCAN_RECORD = 0;
inline constexpr int SCAN_END_OF_DATA = 3075;
inline constexpr int SCAN_END_OF_LEVEL = 3076;

class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual int First() = 0;  // SCAN_RECORD, SCAN_END_OF_DATA or an engine error
    virtual int Next() = 0;
};

class ValueSource {
public:
    virtual ~ValueSource() = default;
    // Printed text of a field (a position in the definition's field list). `previous` asks for
    // the value of the record before a group break (footers and the Summary print those).
    virtual std::string Text(int field, bool previous) = 0;
    // Presence by type, for print-when fields.
    virtual bool Present(int field, bool previous) = 0;
    // The group value in binary form, compared byte for byte to find breaks.
    virtual std::string GroupKey(int field) = 0;
    virtual double Number(int field) = 0;
    // Level events for totals: a record was read; levels from `level` inward broke; a page
    // ended; page numbers for PAGENO().
    virtual void RecordRead() {}
    virtual void GroupBroke(int level) {}
    virtual void PageEnded() {}
    virtual void PageNumber(int n) {}
};

// Line/box record handed to the driver (device units).
struct GraphicRecord {
    std::int16_t left = 0, right = 0, endY = 0, topY = 0, thickness = 0;
    std::uint16_t lineStyle = 0, style = 0;
    std::uint32_t colour = 0, colour2 = 0, fill = 0xFF000000u;
    std::uint16_t alignment = 0;
};

class PageOutput {
public:
    virtual ~PageOutput() = default;
    virtual int SelectFont(int font, int& style) { return 1; }                    // 1
    virtual int FontHeight(int font, int style, int size, bool notCharMode) = 0;  // 2
    virtual int UnitsToDriver(int units) { return units; }                       // 4
    virtual int EndPage(bool visible) = 0;                                       // 7 (<0 spooler error)
    virtual int SpaceLeft(int bottomReserve) = 0;                                // 10
    virtual int BeginPage(int topMargin, bool visible) = 0;                      // 12 (0 failure)
    virtual int Skip(int height, bool visible) = 0;                              // 13 (0 failure)
    virtual int EndBand(int band, bool visible) = 0;                             // 18 (0 failure)
    virtual int DrawGraphic(const GraphicRecord& r, bool marked, bool visible) = 0;  // 19 / 23
    virtual int CurrentY() = 0;                                                  // 22
    // The composed line (Part of the output): begin line with its height, its text, end line.
    // Returns 1 to stop.
    virtual int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) = 0;
};

// Page line stream escape codes.
enum PageEscape : std::uint8_t {
    ESC_LEFT_AT = 1,
    ESC_FONT = 3,
    ESC_JUSTIFY = 4,
    ESC_RIGHT_BEGIN = 5,
    ESC_CENTER_BEGIN = 6,
    ESC_CENTER_AT = 7,
    ESC_RIGHT_AT = 8,
    ESC_VOFFSET = 10,
    ESC_COLOR = 12,
};

// Writes an escape record: 27, the code, the first value, the second unless its low 16 bits are
// 0xFFFF, the third unless the second was written and its low 16 bits are 0xFFFF.
void WriteEscape(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t a = 0xFFFF,
                 std::uint32_t b = 0xFFFF, std::uint32_t c = 0xFFFF);
void WriteEscapeCode(std::vector<std::uint8_t>& out, std::uint8_t code);  // codes 4 (closing), 5, 6

// One piece of a decoded page line: an escape with its values, or text.
struct PageLinePiece {
    bool escape = false;
    std::uint8_t code = 0;
    std::vector<std::uint16_t> values;
    std::string text;
};
// Decodes the text of one line (without its byte count); false on a damaged record.
bool DecodePageLine(std::span<const std::uint8_t> line, std::vector<PageLinePiece>& out);
// The plain text of a line with its escapes removed.
std::string PageLineText(std::span<const std::uint8_t> line);

// The report palette: red in the low byte, then green, then blue.
std::uint32_t PaletteColour(int index);

struct BandRunOptions {
    int measureSystem = 1;        // 1 inch, 0 metric
    bool blankHeaderSwitch = false;  // the bare "/H" switch: nothing for an empty table
    bool preview = false;
};

class CQvBandEngine {
public:
    CQvBandEngine(QvReportDefinition& def, RecordSource& records, ValueSource& values, PageOutput& out,
                  BandRunOptions options = {});

    // Runs all copies. Returns the run status (RUN_OK, RUN_FAILED, RUN_DRIVER_FAILED, ...).
    int PrintReport();

    int Status() const { return status_; }
    void Cancel() { status_ = RUN_CANCELLED; }
    int PagesProduced() const { return pagesProduced_; }
    int PageNumber() const { return pageNumber_; }
    int RecordsPrinted() const { return recordsPrinted_; }
    bool OutputProduced() const { return outputProduced_; }

    // Helpers the rest of the output uses.
    bool ShouldPrintLine(int line, bool previous);
    int LineHeight(int line);
    int BandHeight(std::uint8_t band, bool keepEmpty);

private:
    int RunPass();
    int PrintBand(std::uint8_t band);
    int ComposeLine(int line, bool previous, std::vector<std::uint8_t>& out, int& height);
    int PrintTitle();
    int PrintPageTop();
    int PrintPageBottom();
    int PrintGroupHeaders(int fromLevel);
    int PrintGroupFooters(int fromLevel, bool final);
    int PrintSummary();
    int EjectPage();
    int EndPage(bool final);
    bool WouldOverflow(int height, int reserve);
    bool Visible() const { return physicalPage_ >= def_.firstPage; }
    int BandLines(std::uint8_t band, int& first) const;
    int FixedLineHeight(int line, int def) const;
    int Units(int layout) { return out_.UnitsToDriver(layout); }
    void SetPage(int n);

    QvReportDefinition& def_;
    RecordSource& records_;
    ValueSource& values_;
    PageOutput& out_;
    BandRunOptions opt_;
    int status_ = RUN_OK;
    int pageNumber_ = 9999;
    int physicalPage_ = 1;
    int pagesProduced_ = 0;
    int recordsPrinted_ = 0;
    bool outputProduced_ = false;
    bool topOfPage_ = true;
    bool inFooter_ = false;
    bool scanEnded_ = false;
    bool restartNumbering_ = false;
    int levelsInUse_ = 0;
    int topMargin_ = 0, bottomReserve_ = 0, footerReserve_ = 0;
    int recordBandHeight_ = 0;
    std::vector<std::string> saved_;  // group keys of the last record per level
};

}  // namespace qvreport
