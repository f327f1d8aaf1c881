#pragma once
// The memo windows the narrative page opens, behind a small interface: the event work provides
// the real "Edit Details" and "Add details" windows; until it installs them, a plain stand-in of
// the same behaviour is used.
#include <string>
#include <string_view>

namespace zephor::gui {
class ShellWindow;
}

namespace zephor::packages {

class DetailTexts {
public:
    virtual ~DetailTexts() = default;
    // "Edit Details" on the memo with this key, read from the memo table class given ("MEMOTEXT",
    // or "TEMPMEMO" for staged data); shown and registered with the shell. Its deletion broadcasts
    // MEMOTEXTDELETE through the shell.
    virtual void openEdit(gui::ShellWindow& shell, const std::string& key, std::string_view memoTable) = 0;
    // "Add details" for a new memo under this key; shown, not registered.
    virtual void openNew(gui::ShellWindow& shell, const std::string& key) = 0;
};

// The one in force; the stand-in when none was installed.
DetailTexts& detailTexts();
// Installs one (not owned); nullptr goes back to the stand-in. Returns the one replaced.
DetailTexts* setDetailTexts(DetailTexts* texts);

}  // namespace zephor::packages
