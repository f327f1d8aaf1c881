#pragma once
// The memo windows the narrative page opens: the event work's "Edit Details" and "Add details".
#include <string>

namespace zephor::gui {
class ShellWindow;
}

namespace zephor::packages {

// "Edit Details" on the memo with this key, from the staging memo table of an import when
// `staging`; shown and registered with the shell. Its deletion broadcasts MEMOTEXTDELETE.
void openDetailEdit(gui::ShellWindow& shell, const std::string& key, bool staging);
// "Add details" for a new memo under this key; shown, not registered.
void openDetailNew(gui::ShellWindow& shell, const std::string& key);
// The key of the memo whose deletion the last MEMOTEXTDELETE announced, and whether it was a
// staged one; an empty key when unknown.
std::string lastDeletedDetail(bool* staging);

}  // namespace zephor::packages
