#pragma once
// The counters of a watched run while its records are read: what the status dialog shows and
// whether the user cancelled. Free of windows, so that a run without a user pays nothing for it.
#include <array>
#include <functional>
#include <string>

namespace qvrun {

// The counters of the status dialog: the records read are shown at most once every ten records
// (a forced update shows them at once), the records selected with them; every record lets the
// user's clicks through and answers whether the run was cancelled.
class ReadProgress {
public:
    // Shows the captions 217 "Records Read:" and 218 "Selected:" with empty values.
    void Start();
    // One more record read; true when the run is cancelled.
    bool Read();
    // The records the selection took, shown with the next update of the read count.
    void Selected(long count) { selected_ = count; }
    // Shows the counts as they are.
    void Finish();
    long Records() const { return read_; }

    // What is shown: the captions and values as StatusDialog::Update takes them.
    std::function<void(int captionId, std::array<int, 3> captions, std::array<const std::string*, 3> values)> show;
    // Lets the user's clicks through; true when the run was cancelled meanwhile.
    std::function<bool()> poll;

private:
    void ShowCounts();
    long read_ = 0, shown_ = 0, selected_ = -1;
    bool cancelled_ = false;
    std::string readText_, selectedText_;
};

}  // namespace qvrun
