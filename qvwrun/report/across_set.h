#pragma once
// The graphics a line carries, and the set of records printed across.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qvreport {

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

}  // namespace qvreport
