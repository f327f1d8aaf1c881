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
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/report/across_set.h"
#include "qvwrun/report/band_sources.h"
#include "qvwrun/report/box_tracker.h"
#include "qvwrun/report/document.h"
#include "qvwrun/report/page_line.h"
#include "qvwrun/report/page_output.h"
#include "qvwrun/report/wrap_text.h"

namespace qvreport {

// What a record-type export takes from the export pass: the fields of the export band's lines
// that print, line by line, in report order, as the band would print them.
class ExportLineSink {
public:
    virtual ~ExportLineSink() = default;
    // Once, when the first record has been read and before any field: false ends the pass as
    // failed (the sink has told why).
    virtual bool Open() = 0;
    // A field (its position in the definition) of a line that prints; `previous` as the band
    // prints it (footers and the Summary show the values before the break). False stops the pass.
    virtual bool Field(int field, bool previous) = 0;
    // One printing of the export band has ended.
    virtual void BandEnded() {}
};

struct BandRunOptions {
    int measureSystem = 1;        // 1 inch, 0 metric
    bool blankHeaderSwitch = false;  // the bare "/H" switch: nothing for an empty table
    bool preview = false;
    // Lines without wrapped objects are composed from a plan made once per run, the field values
    // spliced into its fixed records; off, every line is composed object by object.
    bool linePlans = true;
};

class LineComposer;
enum class ComposeMode : std::uint8_t;

class CQvBandEngine {
public:
    CQvBandEngine(QvReportDefinition& def, RecordSource& records, ValueSource& values, PageOutput& out,
                  BandRunOptions options = {});
    ~CQvBandEngine();

    // Runs all copies. Returns the run status (RUN_OK, RUN_FAILED, RUN_DRIVER_FAILED, ...).
    int PrintReport();
    // The alignment test: one page per page column with every line printing and fields shown as
    // their fill characters, repeating the Record band while it fits.
    int PrintTestPage(char fillCharacter = 'X');

    int Status() const { return status_; }
    void Cancel() { status_ = RUN_CANCELLED; }
    // Whether an embedded object takes part (it is neither hidden nor deleted).
    static bool ObjectShown(const QvEmbeddedEntry& e) { return !(e.item.Flags() & 0x24); }

    // Told before a band other than the page header and footer prints, with the outermost group
    // level whose break the group headers, footers and summary now printing follow (0 for the
    // summary; the title and a record follow no break).
    std::function<void(std::uint8_t band, int firstBroken)> bandStarting;
    // Told before each copy (from 0) of a run that prints two or more.
    std::function<void(int copy)> copyStarting;
    // The drawing of a chart entry's data as it stands now; none: nothing is drawn.
    std::function<const qvchart::ChartPlan*(std::uint32_t entry)> chartPlan;
    int PagesProduced() const { return pagesProduced_; }
    int PageNumber() const { return pageNumber_; }
    int RecordsPrinted() const { return recordsPrinted_; }
    bool OutputProduced() const { return outputProduced_; }
    // The run printed records but ended before its first page to print: nothing was shown.
    bool StartingPageTooLarge() const { return startingPageTooLarge_; }

    // The export data pass: the records in report order with their group breaks, the lines of
    // `band` that print handed to `sink` field by field instead of laid out on pages. The page
    // header and footer are never exported. Returns the run status.
    int ExportReport(std::uint8_t band, ExportLineSink& sink);

    // Helpers the rest of the output uses.
    bool ShouldPrintLine(int line, bool previous);
    int LineHeight(int line);
    int BandHeight(std::uint8_t band, bool keepEmpty);

private:
    int RunPass();
    int ExportBand(std::uint8_t band, ExportLineSink& sink);
    int ExportGroupFooters(int fromLevel, std::uint8_t band, ExportLineSink& sink);
    int PrintBand(std::uint8_t band);
    int ComposeLine(int line, bool previous, ComposeMode mode, std::vector<std::uint8_t>& out, int& height,
                    int continuation = 0, bool* continues = nullptr, const std::vector<int>* steps = nullptr);
    // The rows that printing lines of a band take (lines with no page-break line among them):
    // the k-th line's objects start on row k, except that an object under a wrapped object it
    // overlaps horizontally waits until that object has printed its lines, and keeps its
    // distance below it; the objects beside a wrapped object keep their rows.
    struct BandRows {
        std::vector<int> lines;
        std::vector<std::vector<int>> start, count;  // per line, per object (in print order)
        int rows = 0;
        bool wraps = false;  // some object prints more than one line
        // The last row on which an object of the k-th line or of a line above it prints.
        std::vector<int> lastRow;
    };
    BandRows PlanRows(std::vector<int> lines, bool previous);
    // Composes row `r` of the plan; returns 1 no objects, 0 only empty objects, 2 content.
    int ComposeRow(const BandRows& plan, int r, bool previous, ComposeMode mode, std::vector<std::uint8_t>& out,
                   int& height);
    int PrintRows(std::uint8_t band, std::vector<int>& lines, bool previous, int& budget, bool& anyOutput);
    bool inRun_ = false;
    void ResetLayout();
    std::array<bool, 256> boundKnown_{};
    std::array<int, 256> bound_{};
    // The height a band takes at most: each line that prints at its full height; -1 when a memo
    // makes it depend on the text.
    int BandHeightBound(std::uint8_t band, bool previous);
    // Line buffers for PrintBandLines, one per nesting (a page end prints bands inside a band).
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> lineBuffers_;
    int lineBufferDepth_ = 0;
    int RecordBandNeed();
    int recordNeed_ = 0;
    // The current record's need is measured only when it matters: while the band at its full
    // height fits, neither the page end nor the look-ahead depends on it.
    bool recordNeedKnown_ = false;
    bool recordBandWraps_ = false;  // its lines continue while records are kept together
    int RecordNeed();
    int RecordNeedBound();
    bool RecordMayNotFit(int extra);
    // The room (driver units) beyond which a record at its full height fits with the footers of
    // every level after it, so that neither the look-ahead nor the page-end check has anything
    // to do; -1 while not known, -2 when it depends on the values.
    int ClearNeed();
    int clearNeed_ = -1;
    int PrintBandLines(std::uint8_t band);
    int EjectPageFor(std::uint8_t band);
    bool PrintOnAsksCurrent(std::uint8_t band) const;
    bool PrintsValuesBeforeBreak(std::uint8_t band) const;
    std::uint8_t bandInProgress_ = 0;      // the band being printed (not the page header or footer)
    std::uint8_t breakBand_ = 0;           // the band whose room ended the page
    std::uint8_t repeatedHeaderBand_ = 0;  // a group header repeated at a page top
    bool recordBandPrinted_ = false;
    int SkipSlotRest(int used);
    int slotUnits_ = 0;  // label slot height in layout units, 0 none
    int PrintTitle();
    int PrintPageTop();
    int PrintPageBottom();
    int PrintGroupHeaders(int fromLevel);
    int PrintGroupFooters(int fromLevel, bool final);
    int PrintSummary();
    int EjectPage();
    int BreakPage(std::uint8_t band, bool firstLine);
    int EndPage(bool final);
    bool WouldOverflow(int height, int reserve);
    bool Visible() const { return physicalPage_ >= def_.firstPage; }
    int BandLines(std::uint8_t band, int& first) const;
    int FixedLineHeight(int line, int def) const;
    int Units(int layout) { return out_.UnitsToDriver(layout); }
    void SetPage(int n);
    int DrawGraphicsOfLine(int line, int top, int height);
    // The graphics of a line, in drawing order: pictures, charts, embedded objects.
    std::vector<LineGraphic> GraphicsOfLine(int line) const;
    int PlaceGraphic(const LineGraphic& g, int top);
    // Lines and boxes that reach over several lines (the tracker), drawn through the driver.
    void PrepareBoxes();
    int DrawBox(const QvLineBox& b, int top, int end, bool topEdge, bool bottomEdge);
    BoxTracker::Draw DrawBoxes();
    int CloseBoxesOfLine(int line);
    int CloseBoxesOfBand(std::uint8_t band);
    int BreakOpenBoxes();
    bool HasGraphics(int line) const;
    int PrintRepeatedHeaders();
    bool SuppressedRepeat(int field);

    QvReportDefinition& def_;
    RecordSource& records_;
    ValueSource& values_;
    PageOutput& out_;
    BandRunOptions opt_;
    BoxTracker boxes_;
    std::unique_ptr<LineComposer> composer_;
    int status_ = RUN_OK;
    int pageNumber_ = 9999;
    int testMode_ = 0;
    int physicalPage_ = 1;
    int pagesProduced_ = 0;
    int recordsPrinted_ = 0;
    bool outputProduced_ = false;
    bool startingPageTooLarge_ = false;
    // A level that starts a new page per group broke: the page top prints the headers of the
    // levels from this one in place of the page header (-1: none), and has printed them.
    int newPageHeadersFrom_ = -1;
    bool headersAtPageTop_ = false;
    void NoteNewPageGroups(int broken);
    bool topOfPage_ = true;
    bool inFooter_ = false;
    int breakLevel_ = 9;  // the outermost level whose break the bands printing now follow
    bool scanEnded_ = false;
    bool restartNumbering_ = false;
    int levelsInUse_ = 0;
    int topMargin_ = 0, bottomReserve_ = 0, footerReserve_ = 0;
    int unitsBottom_ = 0;  // the bottom reserve in driver units
    int recordBandHeight_ = 0;
    std::vector<std::string> saved_;  // group keys of the last record per level
    std::vector<std::string> lookAheadKeys_;  // the current record's group keys while reading ahead
    std::vector<bool> printedSinceBreak_;
    AcrossSet across_;
    int acrossUnits_ = 0;   // distance from one across column (or page column) to the next
    int xOffset_ = 0;       // added to every object's horizontal position
    // Page columns.
    int pageColumns_ = 1, column_ = 1, columnTop_ = 0;
    int PrintRecordAcross();
    bool LookAheadKeepsGroupTogether(int brokenHere);
    bool lookAhead_ = false;
    int FlushAcross();
    void UpdateOffset() {
        std::int64_t x = (std::int64_t(column_) - 1 + across_.Records()) * acrossUnits_;
        xOffset_ = int(x < -1000000000 ? -1000000000 : x > 1000000000 ? 1000000000 : x);
    }  // per field: printed since its level last broke
};

}  // namespace qvreport
