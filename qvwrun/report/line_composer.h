#pragma once
// Line composition: the objects of a report line put together as page line stream text, with
// the height the line takes. Each line's objects are laid out once per run (print order, fonts,
// alignment); a line without wrapped objects is composed from a plan of fixed bytes with a place
// for each value; wrapped fields and memos are broken into lines once per record and kept for
// their continuation lines.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qvwrun/report/band.h"

namespace qvreport {

// What a line is composed for: its text for the page, or only its height and whether it has
// content (nothing is written, and once an object gave content the texts of the others are not
// asked for).
enum class ComposeMode : std::uint8_t { PRINT, MEASURE };

struct LineRequest {
    int line = 0;
    bool previous = false;  // the values before the last break (footers, the Summary)
    ComposeMode mode = ComposeMode::PRINT;
    int continuation = 0;  // the further lines of a line while its wrapped objects continue
    int xOffset = 0;       // added to every object's horizontal position
    bool plans = false;    // the line may come from its plan
    // Per object of the line (in print order), which of its lines goes into this row, -1 none:
    // objects pushed down under a wrapped object print later than the others of their line.
    // Null: every object at `continuation` (other objects only on the first line).
    const std::vector<int>* steps = nullptr;
};

class LineComposer {
public:
    LineComposer(const QvReportDefinition& def, ValueSource& values, PageOutput& out, int measureSystem, int& status);

    // Returns 1 no objects, 0 only empty objects, 2 content; `height` receives the line's height
    // in layout units, `continues` whether a wrapped object has a further line.
    int Compose(const LineRequest& request, std::vector<std::uint8_t>& out, int& height, bool* continues = nullptr);

    // Told when a repeated group value is to print nothing (and whether it is one).
    std::function<bool(int field)> suppressedRepeat;
    // The group levels the run uses.
    std::function<int()> groupLevels;

    // The alignment test: fields are shown as so many fill characters.
    void SetTestFill(char fill) {
        testFill_ = true;
        fill_ = fill;
    }
    void ClearTestFill() { testFill_ = false; }
    // The scan moved: wrapped lines made for the record before are made again.
    void RecordMoved() { ++recordSerial_; }
    // The layout is made again at the next line (a new run).
    void Reset() { layoutReady_ = false; }
    bool LayoutReady() const { return layoutReady_; }
    // The lines of a band, known once the layout is made.
    int BandFirst(std::uint8_t band) const { return bandFirst_[band]; }
    int BandCount(std::uint8_t band) const { return bandCount_[band]; }

    // The height of a line of fixed height, else `dflt`.
    int FixedLineHeight(int line, int dflt) const;

    // The objects of each line in print order (left to right), with their alignment and the
    // driver's font choice and heights, made once per run: the definition does not change while
    // a report prints.
    struct LineObject {
        const QvPlacement* place = nullptr;
        int field = -1;                     // position in def_.fields; -1 a text object
        const std::string* text = nullptr;  // the text object's text
        int align = 1;
        bool wrapped = false, memo = false;
        bool measured = false;              // the driver was asked for the font below
        int style = 0;                      // the style the driver chose
        int height = 0, wrappedHeight = 0;  // font heights with that style (wrapped: its low bits)
        int suppressible = -1;              // a group level suppresses its repeats; -1 not known yet
        bool placeMade = false;             // its extent in driver units at the offset below
        int placeOffset = 0, left = 0, right = 0;
        bool recordsMade = false;  // the font and colour records below
        std::uint8_t recordsLength = 0;
        std::uint8_t records[16] = {};
    };
    // What a line without wrapped objects composes to while none of its fields is empty: its
    // records and text objects as fixed bytes, with the place of each field's value in them.
    // Made at one horizontal offset; not usable where a field may suppress its repeats.
    struct LinePlan {
        bool made = false, usable = false;
        int offset = 0;
        int height = 0, result = 0;
        std::vector<std::uint8_t> bytes;
        struct Slot {
            std::uint32_t at = 0;  // where in `bytes` the value goes
            int object = 0;        // in the line's objects
            int field = 0;
        };
        std::vector<Slot> slots;
    };
    struct LineLayout {
        std::vector<LineObject> objects;
        LinePlan plan;
        bool memo = false;                             // a memo's line is measured by the driver from its text
        bool wraps = false, wrapsInFieldOrder = true;  // wrapped objects; left to right in field order
    };
    LineLayout& LayoutOf(int line);
    void MeasureFont(LineObject& o);
    // How many lines an object of a line prints for the current record: a wrapped field or memo
    // as many as its text wraps to, any other object one.
    int ObjectLines(int line, std::size_t object, bool previous);

private:
    struct WrappedLines {
        std::vector<std::string> lines;
        std::vector<bool> forced;
        // A memo set in fonts of its own: per line, each character's style bits and its
        // size << 16 | font; empty otherwise.
        std::vector<std::vector<std::uint8_t>> styles;
        std::vector<std::vector<std::uint32_t>> attributes;
        long record = 0;  // the record they were made for
        bool previous = false, test = false;
    };
    void MakePlan(int line, LineLayout& layout, int xOffset);
    // Composes a planned line; false when a field is empty and the line needs the object by
    // object path (which then takes the texts already asked for).
    bool ComposePlanned(LineLayout& layout, bool previous, std::vector<std::uint8_t>& out);
    const WrappedLines* WrapField(int field, bool previous, int continuation, bool measuring);
    bool ReadMemo(int field, bool previous, std::string& text);
    std::string TestFill(const QvField& f, int field);
    int VerticalOffset(int line, int objectHeight, int lineCounter) const;
    int Units(int layout) { return out_.UnitsToDriver(layout); }

    const QvReportDefinition& def_;
    ValueSource& values_;
    PageOutput& out_;
    int measureSystem_;
    int& status_;  // the run's status: a memo that cannot be read fails it
    bool testFill_ = false;
    char fill_ = 'X';
    long recordSerial_ = 0;  // changes whenever the scan moves

    std::vector<LineLayout> layout_;
    bool layoutReady_ = false;
    std::array<int, 256> bandFirst_{}, bandCount_{};  // each band's lines, made with the layout
    LinePlan* plan_ = nullptr;                        // the plan being made: field values are left out
    bool prefetched_ = false;                         // the fields' texts are in planTexts_ already
    std::vector<std::string> planTexts_;              // per object of the line being composed
    std::vector<std::uint32_t> planLengths_;          // per slot: the value's length without trailing blanks
    std::vector<std::uint8_t> planLine_;              // a planned line is put together here
    std::string valueText_;                           // a field's text, reused from object to object
    std::vector<std::uint8_t> memoScratch_;
    std::vector<const WrappedLines*> wrapRefs_;  // the wrapped objects' lines of a line
    std::map<int, WrappedLines> wrapCache_;
};

}  // namespace qvreport
