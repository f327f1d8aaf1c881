#pragma once
// The counters of a watched run while its records are read: what the status dialog shows and
// whether the user cancelled. Free of windows, so that a run without a user pays nothing for it.
#include <array>
#include <functional>
#include <string>

namespace qvrun {

// The scan's counts as they grow over the passes of a run.
struct ReadCounts {
    long long read = 0, selected = 0, groupTotals = 0;
};

// The counters of the status dialog, counted from where the current pass began: the records
// read are shown at most once every ten records (a forced update shows them at once), with the
// records selected until then; the group totals read back for their sort are shown as they come.
// Every record lets the user's clicks through and answers whether the run was cancelled.
class ReadProgress {
public:
    // A pass begins: the captions 217 "Records Read:" and 218 "Selected:" with empty values.
    void Start(const ReadCounts& now);
    // The group totals are read back: caption 220 "Group totals read:" on the third line.
    void StartGroupTotals(const ReadCounts& now);
    // Records were read; true when the run is cancelled.
    bool Read(const ReadCounts& now);
    // The pass ended: its counts as they are.
    void Finish(const ReadCounts& now);
    long long Records() const { return read_; }
    long long Selected() const { return selected_; }

    // What is shown: the captions and values as StatusDialog::Update takes them.
    std::function<void(int captionId, std::array<int, 3> captions, std::array<const std::string*, 3> values)> show;
    // Lets the user's clicks through; true when the run was cancelled meanwhile.
    std::function<bool()> poll;

private:
    void ShowCounts(const ReadCounts& now);
    ReadCounts base_;
    long long read_ = 0, shown_ = 0, selected_ = 0, groupTotals_ = 0;
    bool cancelled_ = false;
    std::string readText_, selectedText_, groupText_;
};

}  // namespace qvrun
