#pragma once
// The memo windows the narrative page opens, behind a small interface: by default the event
// work's "Edit Details" and "Add details"; tests or another front end may install their own.
#include <string>
#include <string_view>

namespace zephor::gui {
class ShellWindow;
}

namespace zephor::packages {

class DetailTexts {
public:
    virtual ~DetailTexts() = default;
    // "Edit Details" on the memo with this key, from the staging memo table of an import when
    // `staging`; shown and registered with the shell. Its deletion broadcasts MEMOTEXTDELETE.
    virtual void openEdit(gui::ShellWindow& shell, const std::string& key, bool staging) = 0;
    // "Add details" for a new memo under this key; shown, not registered.
    virtual void openNew(gui::ShellWindow& shell, const std::string& key) = 0;
    // The key of the memo whose deletion the last MEMOTEXTDELETE announced, and whether it was a
    // staged one; an empty key when unknown.
    virtual std::string lastDeleted(bool* staging) const = 0;
};

// The one in force: the event work's memo windows unless another was installed.
DetailTexts& detailTexts();
// Installs one (not owned); nullptr goes back to the default. Returns the one replaced.
DetailTexts* setDetailTexts(DetailTexts* texts);

}  // namespace zephor::packages
