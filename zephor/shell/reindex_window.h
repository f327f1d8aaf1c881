#pragma once
// REINDEXWINDOW: rebuilds every index of the indexed tables and packs them, with a progress bar.
#include "zephor/platform/gui/data_window.h"

namespace zephor::shell {

class ReindexWindow : public gui::DataWindow {
    Q_OBJECT
public:
    explicit ReindexWindow(QWidget* owner);
    // With force the question becomes a demand.
    ReindexWindow* SETUP(bool force = false);
    void OKBUTTON();
    void CANCELBUTTON() { endWindow(); }
    ReindexWindow* DOPROGRESS();

    // Tables whose rebuild failed in the last run (their error was shown).
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

}  // namespace zephor::shell
