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
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/report/box_tracker.h"
#include "qvwrun/report/document.h"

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
    // For the keep-together look-ahead: remember the scan position (and the values of the
    // current record) and go back to it. A source that cannot returns false and the look-ahead
    // stays off.
    virtual bool SavePosition() { return false; }
    virtual void RestorePosition() {}
    // Whether the last RestorePosition went back to the saved position. A scan left where the
    // look-ahead stopped would print the wrong records, so the run ends when it did not.
    virtual bool PositionRestored() const { return true; }
};

// The band engine's calls for each record after the first: the group keys are compared; when a
// level broke, its footers print (with `previous` values: those of the record before) and
// GroupBroke(level) follows; then the headers print, the page may end (PageEnded), and only then
// RecordRead() adds the record to the totals before its Record band prints. The first record is
// read into the totals before the Title. So page and group footers never count the record that
// follows them.
class ValueSource {
public:
    virtual ~ValueSource() = default;
    // Printed text of a field (a position in the definition's field list). `previous` asks for
    // the value of the record before a group break (footers and the Summary print those).
    virtual std::string Text(int field, bool previous) = 0;
    // The same text into `out`, whose storage the band engine hands back call after call so that
    // a source can format without allocating.
    virtual void TextInto(int field, bool previous, std::string& out) { out = Text(field, previous); }
    // The text less its trailing blanks written at `dst` (the line being put together), where
    // `room` bytes are free; returns its length. A longer text is not written: the caller asks
    // again at once with room for the length returned, and that call takes the text kept from
    // the first.
    virtual std::size_t WriteText(int field, bool previous, std::uint8_t* dst, std::size_t room) {
        if (field != keptField_ || previous != keptPrevious_) TextInto(field, previous, writeScratch_);
        keptField_ = -1;
        std::size_t n = writeScratch_.size();
        while (n > 0 && writeScratch_[n - 1] == ' ') --n;
        if (n > room) {
            keptField_ = field;
            keptPrevious_ = previous;
        } else {
            std::memcpy(dst, writeScratch_.data(), n);
        }
        return n;
    }
    // Presence by type, for print-when fields.
    virtual bool Present(int field, bool previous) = 0;
    // The group value in binary form, compared byte for byte to find breaks.
    virtual std::string GroupKey(int field) = 0;
    // Whether the group value is still `key`: asked for every record, so a source may compare
    // where the value stands instead of making its key.
    virtual bool GroupKeyIs(int field, std::string_view key) { return GroupKey(field) == key; }
    virtual double Number(int field) = 0;
    // Level events for totals: a record was read; levels from `level` inward broke; a page
    // ended; page numbers for PAGENO().
    virtual void RecordRead() {}
    virtual void GroupBroke(int level) {}
    virtual void PageEnded() {}
    virtual void PageNumber(int n) {}
    // Whether the table in `slot` takes part in the composite record: the current one, or
    // (`current` false) the one before the last break, as footers see it.
    virtual bool TableActive(int slot, bool current) { return true; }
    // A memo's text from character `offset` on, at most `count` characters: memos are read in
    // pieces. False when the memo cannot be read.
    virtual bool MemoText(int field, bool previous, std::size_t offset, std::size_t count, std::string& out) {
        std::string all = Text(field, previous);
        out = offset < all.size() ? all.substr(offset, count) : std::string();
        return true;
    }
    // The font of each character of a memo, in step with the text MemoText hands out: its style
    // bits, and its size << 16 | font number. Empty when the memo prints in its object's font
    // throughout. False when the memo cannot be read.
    virtual bool MemoStyles(int field, bool previous, std::vector<std::uint8_t>& style,
                            std::vector<std::uint32_t>& attribute) {
        style.clear();
        attribute.clear();
        return true;
    }

protected:
    std::string writeScratch_;  // WriteText's text before it is written
    int keptField_ = -1;        // the field whose text did not fit, kept for the call that follows
    bool keptPrevious_ = false;
};

// Line/box record handed to the driver (device units).
struct GraphicRecord {
    std::int16_t left = 0, right = 0, endY = 0, topY = 0, thickness = 0;
    std::uint16_t lineStyle = 0, style = 0;
    std::uint32_t colour = 0, colour2 = 0, fill = 0xFF000000u;
    std::uint16_t alignment = 0;
};

// Picture record handed to the driver (device units).
struct PictureRecord {
    std::uint32_t entry = 0;  // index in the definition's picture list
    std::int16_t x = 0, y = 0, width = 0, height = 0, cropDx = 0, cropDy = 0;
    const std::string* path = nullptr;
};

}  // namespace qvreport
namespace qvchart {
struct ChartPlan;
}
namespace qvreport {

// Chart record handed to the driver (device units) with the drawing of the chart's data now
// (none: the chart draws nothing).
struct ChartRecord {
    std::uint32_t entry = 0;  // index in the definition's chart list
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    const qvchart::ChartPlan* plan = nullptr;
};

// An embedded object handed to the driver (device units): the rectangle it stands in and the
// object, drawn by its sizing mode.
struct ObjectRecord {
    std::uint32_t entry = 0;  // index in the definition's embedded objects
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    const QvEmbeddedEntry* object = nullptr;
};

// The band engine asks for a font's chosen style and height, and for an object's extent in
// driver units, once per placement and run: they are taken to depend on nothing but their
// arguments while a report prints.
class PageOutput {
public:
    virtual ~PageOutput() = default;
    virtual int SelectFont(int font, int& style) { return 1; }                    // 1
    virtual int FontHeight(int font, int style, int size, bool notCharMode) = 0;  // 2
    // Width of one character in driver units; by default a character of ten to the inch.
    virtual int CharWidth(char c, int font, int style, int size) { return UnitsToDriver(LAYOUT_UNITS_PER_INCH / 10); }  // 3
    virtual int UnitsToDriver(int units) { return units; }                       // 4
    virtual int EndPage(bool visible) = 0;                                       // 7 (<0 spooler error)
    virtual int SpaceLeft(int bottomReserve) = 0;                                // 10
    virtual int BeginPage(int topMargin, bool visible) = 0;                      // 12 (0 failure)
    virtual int Skip(int height, bool visible) = 0;                              // 13 (0 failure)
    virtual int EndBand(int band, bool visible) = 0;                             // 18 (0 failure)
    virtual int DrawGraphic(const GraphicRecord& r, bool marked, bool visible) = 0;  // 19 / 23
    virtual int PlacePicture(const PictureRecord& r, bool visible) { return 1; }      // 20 (0 failure)
    virtual int PlaceChart(const ChartRecord& r, bool visible) { return 1; }          // 29 (0 failure)
    virtual int PlaceObject(const ObjectRecord& r, bool visible) { return 1; }        // 27 (0 failure)
    virtual int CurrentY() = 0;                                                  // 22
    // Height of a composed line (low 16 bits) and the part below it (high 16 bits); by default
    // the tallest font the line selects.
    virtual int MeasureLine(std::span<const std::uint8_t> line, bool notCharMode);  // 8
    // The composed line: its height, its text and its end, in that order to the output.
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

// Appends one line to a page line stream: its 16-bit byte count, then its bytes (a line is cut
// at 65535 bytes). ReadPageLine takes the next line at `pos`; false at the end or on a count
// that runs past the stream.
void AppendPageLine(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> line);
bool ReadPageLine(std::span<const std::uint8_t> stream, std::size_t& pos, std::span<const std::uint8_t>& line);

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

// Word wrap of a field's text into lines of at most `width` characters: a ";" starts a new line
// unless semicolons print; lines break after the last blank or after a "-" that follows a
// character other than a blank or "("; a word longer than the line is cut at the width; the
// space substitute counts as a blank. `forced` receives, per line, whether it ended at a
// forced line break.
std::vector<std::string> WrapText(std::string_view text, int width, bool semicolonsPrint,
                                  char spaceSubstitute = char(183), std::vector<bool>* forced = nullptr);

// The same wrap by measure: a line holds characters while their widths (from `charWidth`, 1 each
// when none is given) add up to at most `lineWidth` and their count to at most `maxChars`. A
// character wider than the whole line takes a line of its own.
struct WrapMeasure {
    int lineWidth = 1;
    int maxChars = 254;
    bool semicolonBreaks = true;  // character fields without the semicolon option; never memos
    char spaceSubstitute = char(183);
    std::function<int(char)> charWidth;
    // When given, the width of the character at a position of the text (a memo's characters
    // each in their own font); it takes the place of charWidth.
    std::function<int(std::size_t, char)> charWidthAt;
};
// `positions`, when given, receives per line the position in `text` of each of its characters.
std::vector<std::string> WrapTextMeasured(std::string_view text, const WrapMeasure& measure,
                                          std::vector<bool>* forced = nullptr,
                                          std::vector<std::vector<std::uint32_t>>* positions = nullptr);

// The report palette: red in the low byte, then green, then blue.
std::uint32_t PaletteColour(int index);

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

// A picture, chart or embedded object of a line placed at `top`, `offset` added to its
// horizontal position.
enum GraphicKind : std::uint8_t { GRAPHIC_PICTURE, GRAPHIC_CHART, GRAPHIC_OBJECT };
struct LineGraphic {
    GraphicKind kind = GRAPHIC_PICTURE;
    std::size_t index = 0;
    int offset = 0;
};

// Records printed across: the Record band's lines of the records of one set, side by side. Each
// record's lines are composed at its column's offset and added to the set's lines, which print
// when the set is full (or a break, a page end or the end of the data ends it).
class AcrossSet {
public:
    struct Line {
        std::vector<std::uint8_t> text;
        int height = 0;
        bool content = false;
        std::vector<LineGraphic> graphics;  // each record's pictures, charts and objects of the line
    };
    // A record of the set begins; the band has `lines` lines.
    void BeginRecord(int lines) {
        if (int(lines_.size()) != lines) lines_.assign(std::size_t(lines), {});
    }
    // Line k of the record: its text follows the records' before it.
    void Add(int k, std::span<const std::uint8_t> text, int height, bool content, std::vector<LineGraphic> graphics) {
        Line& l = lines_[std::size_t(k)];
        l.text.insert(l.text.end(), text.begin(), text.end());
        l.height = std::max(l.height, height);
        l.content = l.content || content;
        l.graphics.insert(l.graphics.end(), graphics.begin(), graphics.end());
    }
    void EndRecord() { ++records_; }
    int Records() const { return records_; }  // records in the set so far
    // The set is printed: it holds no record any more, and its lines are emptied as they print.
    std::vector<Line>& Close() {
        records_ = 0;
        return lines_;
    }
    void Reset() {
        records_ = 0;
        lines_.clear();
    }

private:
    std::vector<Line> lines_;
    int records_ = 0;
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
    // level whose break it prints for (9 when none: the title, a record).
    std::function<void(std::uint8_t band, int breakLevel)> bandStarting;
    // Told before each copy (from 0) of a run that prints two or more.
    std::function<void(int copy)> copyStarting;
    // The drawing of a chart entry's data as it stands now; none: nothing is drawn.
    std::function<const qvchart::ChartPlan*(std::uint32_t entry)> chartPlan;
    int PagesProduced() const { return pagesProduced_; }
    int PageNumber() const { return pageNumber_; }
    int RecordsPrinted() const { return recordsPrinted_; }
    bool OutputProduced() const { return outputProduced_; }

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
                    int continuation = 0, bool* continues = nullptr);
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
