/*
 * Turns the running totals of a scan into counts for the current pass, by subtracting a baseline
 * taken when the pass starts, and passes them as text to an optional display callback.
 */
#include "qvwrun/run/read_progress.h"

namespace qvrun {

void ReadProgress::Start(const ReadCounts& now) {
    base_.read = now.read;
    base_.selected = now.selected;
    read_ = shown_ = selected_ = 0;
    cancelled_ = false;
    readText_.clear();
    selectedText_.clear();
    // Both texts are still empty, so the handler set in WatchReading only keeps the captions while
    // no dialog is open.
    if (show) show(0, {217, 218, 0}, {&readText_, &selectedText_, nullptr});
}

void ReadProgress::StartGroupTotals(const ReadCounts& now) {
    base_.groupTotals = now.groupTotals;
    groupTotals_ = 0;
    cancelled_ = false;
    groupText_.clear();
    if (show) show(0, {0, 0, 220}, {nullptr, nullptr, &groupText_});
}

void ReadProgress::ShowCounts(const ReadCounts& now) {
    read_ = now.read - base_.read;
    selected_ = now.selected - base_.selected;
    shown_ = read_;
    readText_ = std::to_string(read_);
    selectedText_ = std::to_string(selected_);
    if (show) show(0, {0, 0, 0}, {&readText_, &selectedText_, nullptr});
}

bool ReadProgress::Read(const ReadCounts& now) {
    // After 0 shown, 9 records change nothing and 10 update the display.
    if (now.read - base_.read > shown_ + 9) ShowCounts(now);
    if (now.groupTotals - base_.groupTotals != groupTotals_) {
        groupTotals_ = now.groupTotals - base_.groupTotals;
        groupText_ = std::to_string(groupTotals_);
        if (show) show(0, {0, 0, 0}, {nullptr, nullptr, &groupText_});
    }
    // Once set, a cancel holds without further polling until a pass starts.
    if (!cancelled_ && poll) cancelled_ = poll();
    return cancelled_;
}

// Shows the last records, up to nine, that Read held back.
void ReadProgress::Finish(const ReadCounts& now) { ShowCounts(now); }

}  // namespace qvrun
