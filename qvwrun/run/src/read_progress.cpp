#include "qvwrun/run/read_progress.h"

namespace qvrun {

void ReadProgress::Start() {
    read_ = shown_ = 0;
    selected_ = -1;
    cancelled_ = false;
    readText_.clear();
    selectedText_.clear();
    if (show) show(0, {217, 218, 0}, {&readText_, &selectedText_, nullptr});
}

void ReadProgress::ShowCounts() {
    shown_ = read_;
    readText_ = std::to_string(read_);
    selectedText_ = selected_ < 0 ? std::string() : std::to_string(selected_);
    if (show) show(0, {0, 0, 0}, {&readText_, &selectedText_, nullptr});
}

bool ReadProgress::Read() {
    ++read_;
    if (read_ > shown_ + 9) ShowCounts();
    if (!cancelled_ && poll) cancelled_ = poll();
    return cancelled_;
}

void ReadProgress::Finish() { ShowCounts(); }

}  // namespace qvrun
