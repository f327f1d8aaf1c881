/*
 * Turns the report's line boxes into vertical spans while lines print, and passes each span to a
 * draw callback. Prepare must run first, because closing and cover checks use the last lines it
 * works out. A box joins the open list when its first line prints and leaves it when its last line
 * or its band is done. A page end in between splits it: Break draws the piece so far, and Resume
 * gives the rest a new top.
 */
#include "qvwrun/report/box_tracker.h"

#include <algorithm>

namespace qvreport {

void BoxTracker::Prepare(const std::function<int(int)>& lineHeight) {
    open_.clear();
    last_.assign(def_.lineBoxes.size(), 0);
    int end = 0;
    while (end < LINE_TABLE_SIZE && def_.lines[std::size_t(end)].band != BAND_END) ++end;
    bool laidOut = false;
    // One line with a positive bottom is enough to use stored positions for all lines; otherwise
    // tops are summed from the measured heights.
    for (int i = 0; i < end; ++i) laidOut = laidOut || def_.lines[std::size_t(i)].bottom > 0;
    std::vector<std::int64_t> tops(std::size_t(end) + 1, 0);
    std::int64_t y = 0;
    for (int i = 0; i < end; ++i) {
        const QvLineEntry& e = def_.lines[std::size_t(i)];
        if (laidOut) {
            tops[std::size_t(i)] = std::int64_t(e.bottom) - e.height;
        } else {
            tops[std::size_t(i)] = y;
            y += lineHeight(i);
        }
    }
    // The reader leaves an object's last line open (-1) unless the file gave it.
    for (std::size_t k = 0; k < def_.lineBoxes.size(); ++k) {
        const QvLineBox& b = def_.lineBoxes[k];
        int line = b.line;
        int last = line;
        if (line < end) {
            // The last line is pulled back below until it lies in the band where the box starts.
            std::uint8_t band = def_.lines[std::size_t(line)].band;
            if (b.lastLine > line) {
                last = std::min(b.lastLine, end - 1);
            } else if (b.height > 0) {
                // The bottom is inclusive, so a box ending exactly where a line begins leaves that
                // line out: with tops 0, 200, 400 and height 400 it ends at 399, on the second
                // line.
                std::int64_t bottom = tops[std::size_t(line)] + b.height - 1;
                while (last + 1 < end && tops[std::size_t(last) + 1] <= bottom) ++last;
            }
            while (last > line && def_.lines[std::size_t(last)].band != band) --last;
        }
        last_[k] = last;
    }
}

int BoxTracker::LastLine(std::size_t box) const { return box < last_.size() ? last_[box] : def_.lineBoxes[box].line; }

void BoxTracker::OpenOfLine(int line, int top) {
    for (std::size_t k = 0; k < def_.lineBoxes.size(); ++k)
        if (def_.lineBoxes[k].line == line) open_.push_back({k, top, false, false});
}

void BoxTracker::Resume(std::uint8_t band, int top) {
    for (auto& o : open_)
        if (o.awaitingTop && def_.lines[def_.lineBoxes[o.index].line].band == band) {
            o.top = top;
            o.awaitingTop = false;
        }
}

int BoxTracker::CloseOfLine(int line, int current, const std::function<int(int)>& units, const Draw& draw) {
    for (std::size_t n = 0; n < open_.size();) {
        // Copied, since the erase below would invalidate a reference.
        Open o = open_[n];
        const QvLineBox& b = def_.lineBoxes[o.index];
        if (LastLine(o.index) != line) {
            ++n;
            continue;
        }
        open_.erase(open_.begin() + std::ptrdiff_t(n));
        // Break has already drawn this box's piece and no new top came, so nothing is left to
        // draw.
        if (o.awaitingTop) continue;
        int end;
        // An unbroken box within one line takes its own height; others end at the current
        // position.
        if (!o.continued && b.line == line) {
            const std::int64_t e = std::int64_t(o.top) + units(b.height);
            end = b.height > 1 ? int(std::clamp<std::int64_t>(e, -1000000000, 1000000000)) : o.top;
        } else {
            end = current;
        }
        if (draw(b, o.top, end, !o.continued, true)) return 1;
    }
    return 0;
}

int BoxTracker::CloseOfBand(std::uint8_t band, int current, const Draw& draw) {
    for (std::size_t n = 0; n < open_.size();) {
        Open o = open_[n];
        const QvLineBox& b = def_.lineBoxes[o.index];
        if (def_.lines[b.line].band != band) {
            ++n;
            continue;
        }
        open_.erase(open_.begin() + std::ptrdiff_t(n));
        // Catches boxes still open at the band's end, such as those whose last line did not print.
        if (!o.awaitingTop && draw(b, o.top, current, !o.continued, true)) return 1;
    }
    return 0;
}

int BoxTracker::Break(int bottom, const Draw& draw) {
    for (auto& o : open_) {
        if (o.awaitingTop) continue;
        if (draw(def_.lineBoxes[o.index], o.top, bottom, !o.continued, false)) return 1;
        // Later pieces are drawn without a beginning, and wait until their own band resumes.
        o.continued = true;
        o.awaitingTop = true;
    }
    return 0;
}

void BoxTracker::DropOfLine(int line) {
    std::erase_if(open_, [&](const Open& o) { return def_.lineBoxes[o.index].line == line; });
}

bool BoxTracker::Covers(int line) const {
    for (const auto& o : open_) {
        const QvLineBox& b = def_.lineBoxes[o.index];
        if ((b.kind & OBJECT_BOX) && b.line < line && line <= LastLine(o.index)) return true;
    }
    return false;
}

// Looks at all boxes, not just open ones, so it also answers while measuring.
bool BoxTracker::CoveredByBox(int line) const {
    for (std::size_t k = 0; k < def_.lineBoxes.size(); ++k) {
        const QvLineBox& b = def_.lineBoxes[k];
        if ((b.kind & OBJECT_BOX) && b.line < line && line <= LastLine(k)) return true;
    }
    return false;
}

}  // namespace qvreport
