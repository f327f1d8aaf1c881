#pragma once
// The memo table in use and its two windows: MEMOEDITWINDOW ("Edit Details") changes or deletes
// the memo a key names, MEMONEWWINDOW ("Add details") writes the memo of a key. Neither chooses
// a key; the detail buttons of the event and package pages do.
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/table_cursor.h"

#include <memory>
#include <string>

namespace zephor::events {

// Seven lines of 70 characters under one key.
inline constexpr int MEMOLINES = 7;
inline constexpr int MEMOLINEWIDTH = 70;

// The memo table class for a window: the staging memo table of an import, else MEMOTEXT.
std::unique_ptr<gui::DbServerCursor> openMemoTable(bool staging);
// Whether a visible memo record carries the key.
bool memoExists(const std::string& key, bool staging = false);

// The memo last deleted through a memo edit window. The broadcast MEMOTEXTDELETE carries no key;
// a page reads this to tell whether the deleted memo was its own.
struct MemoDeletion {
    std::string key;
    bool staging = false;
};
const MemoDeletion& lastMemoDeletion();

class MemoEditWindow : public gui::DataWindow {
    Q_OBJECT
public:
    // owner: the shell window; table: a staging memo table of an import, else MEMOTEXT is opened.
    explicit MemoEditWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table = {}, bool staging = false);

    MemoEditWindow* SETUP(const std::string& key);
    void SETUPMENU();
    void OKBUTTON();
    void CANCELBUTTON();
    void DELETEBUTTON();

    // Whether SETUP found a record with its key.
    bool found() const { return found_; }

protected:
    void closeNotice() override;

private:
    bool staging_ = false;
    bool found_ = false;
    bool done_ = false;
};

class MemoNewWindow : public gui::DataWindow {
    Q_OBJECT
public:
    explicit MemoNewWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table = {});

    MemoNewWindow* SETUP(const std::string& key);
    void SETUPMENU();
    void OKBUTTON();
    void CANCELBUTTON();

    const std::string& CKEY() const { return key_; }
    bool foundExisting() const { return existing_ > 0; }

private:
    std::string key_;
    long existing_ = 0;
};

}  // namespace zephor::events
