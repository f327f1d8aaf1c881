#pragma once
// The child windows a ZEPHOR shell shows, in the order they were opened, without those already
// closing: what a user sees in the shell's area.
#include <QMdiArea>
#include <QMdiSubWindow>

#include <vector>

#include "zephor/platform/gui/shell_window.h"

namespace testsupport {

inline std::vector<zephor::gui::DataWindow*> childWindows(const zephor::gui::ShellWindow& shell) {
    std::vector<zephor::gui::DataWindow*> out;
    for (QMdiSubWindow* sub : shell.mdiArea()->subWindowList())
        if (auto* w = qobject_cast<zephor::gui::DataWindow*>(sub->widget()); w && !w->isClosing()) out.push_back(w);
    return out;
}

}  // namespace testsupport
