#include "zephor/packages/detail_texts.h"

#include "zephor/events/memo_windows.h"
#include "zephor/platform/gui/shell_window.h"

namespace zephor::packages {
namespace {

class EventMemoWindows : public DetailTexts {
public:
    void openEdit(gui::ShellWindow& shell, const std::string& key, bool staging) override {
        auto* w = new events::MemoEditWindow(&shell, staging ? events::openMemoTable(true) : nullptr, staging);
        w->SETUP(key);
        shell.showChild(w);
        shell.addChildWindow(w);
    }
    void openNew(gui::ShellWindow& shell, const std::string& key) override {
        auto* w = new events::MemoNewWindow(&shell);
        w->SETUP(key);
        shell.showChild(w);
    }
    std::string lastDeleted(bool* staging) const override {
        const events::MemoDeletion& d = events::lastMemoDeletion();
        if (staging) *staging = d.staging;
        return d.key;
    }
};

DetailTexts* installed = nullptr;

}  // namespace

DetailTexts& detailTexts() {
    static EventMemoWindows standard;
    return installed ? *installed : standard;
}

DetailTexts* setDetailTexts(DetailTexts* texts) {
    DetailTexts* old = installed;
    installed = texts;
    return old;
}

}  // namespace zephor::packages
