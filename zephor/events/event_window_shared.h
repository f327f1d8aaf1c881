#pragma once
// What the event windows' files share: the frame of both windows, the tables they open, and the
// ways to a stored event and to a new package.
#include <memory>
#include <string>

#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/form.h"
#include "zephor/platform/gui/table_cursor.h"

namespace zephor::shell {
class Zph2ShellWindow;
}

namespace zephor::events {

// Whether an event with that key is stored; without its index the table is read through.
bool eventExists(const std::string& eventKey);

// The shell window that owns a window, when it is the program's shell.
zephor::shell::Zph2ShellWindow* zshell(gui::DataWindow& w);

// Opens the new-package window for an event through the shell's hook.
void openNewPackage(gui::DataWindow& from, const std::string& ev1010, const std::string& ev1016);

// The frame of both windows: the tab control above Save and Cancel, sized to the tallest page.
template <bool Edit>
const gui::FormSpec& frameForm();

// A cursor over a new data server of that class.
std::unique_ptr<gui::DbServerCursor> openTable(const char* cls);

}  // namespace zephor::events
