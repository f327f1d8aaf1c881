/*
 * Opens the memo windows for a package's narrative and passes on which memo was deleted last. Each
 * window gets its key through SETUP before it is shown.
 */
#include "zephor/packages/detail_texts.h"

#include "zephor/events/memo_windows.h"
#include "zephor/platform/gui/shell_window.h"

namespace zephor::packages {

void openDetailEdit(gui::ShellWindow& shell, const std::string& key, bool staging) {
    auto* w = new events::MemoEditWindow(&shell, staging ? events::openMemoTable(true) : nullptr, staging);
    w->SETUP(key);
    shell.showChild(w);
    shell.addChildWindow(w);
}

void openDetailNew(gui::ShellWindow& shell, const std::string& key) {
    auto* w = new events::MemoNewWindow(&shell);
    w->SETUP(key);
    shell.showChild(w);
}

std::string lastDeletedDetail(bool* staging) {
    const events::MemoDeletion& d = events::lastMemoDeletion();
    // A caller that needs only the key may pass null.
    if (staging) *staging = d.staging;
    return d.key;
}

}  // namespace zephor::packages
