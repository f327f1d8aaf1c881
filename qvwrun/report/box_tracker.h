#pragma once
// Lines and boxes that reach over several band lines: opened at their first line, drawn when
// their last line has printed or their band ends; a page end draws the part above it (without its
// bottom edge) and the rest goes on from the first line of its band on the next page.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "qvwrun/report/document.h"

namespace qvreport {

class BoxTracker {
public:
    explicit BoxTracker(const QvReportDefinition& def) : def_(def) {}

    // Draws one part of a line or box from `top` to `end` (driver positions), with or without its
    // top and bottom edges; non-zero stops the run.
    using Draw = std::function<int(const QvLineBox& box, int top, int end, bool topEdge, bool bottomEdge)>;

    // The band line on which each line/box ends, from the laid-out line positions or, for a table
    // never laid out, from the printed heights `lineHeight` gives; no object reaches past its band.
    void Prepare(const std::function<int(int line)>& lineHeight);
    int LastLine(std::size_t box) const;

    void Clear() { open_.clear(); }
    bool Empty() const { return open_.empty(); }
    // The objects that begin on `line`, whose top is at `top`.
    void OpenOfLine(int line, int top);
    // Parts cut off by a page end take their top from the first line of their band.
    void Resume(std::uint8_t band, int top);
    // The objects whose last line has printed: a one-line object keeps its own height (in driver
    // units by `units`), any other ends at `current`.
    int CloseOfLine(int line, int current, const std::function<int(int layout)>& units, const Draw& draw);
    // Whatever of the band is still open ends at `current`.
    int CloseOfBand(std::uint8_t band, int current, const Draw& draw);
    // A page ends at `bottom` with objects open.
    int Break(int bottom, const Draw& draw);
    // The objects begun on `line` do not print there (the line did not print).
    void DropOfLine(int line);
    // A box (kind 0x100) open over `line`.
    bool Covers(int line) const;
    // A box, or the line of one, ending at or spanning `line` in the definition.
    bool CoveredByBox(int line) const;

private:
    struct Open {
        std::size_t index = 0;     // in the definition's lines and boxes
        int top = 0;               // driver position of the part's top
        bool continued = false;    // an earlier part ended at a page end: no top edge
        bool awaitingTop = false;  // ended at a page end; takes its top from the next line
    };
    const QvReportDefinition& def_;
    std::vector<int> last_;
    std::vector<Open> open_;
};

}  // namespace qvreport
