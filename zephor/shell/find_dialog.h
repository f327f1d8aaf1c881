#pragma once
// FINDDIALOG: finds the first record, in the table's first order, whose key begins with the
// typed text, and makes it the table's current record. One search per dialog.
#include "zephor/platform/gui/cursor.h"
#include "zephor/platform/gui/data_window.h"

#include <functional>
#include <optional>

namespace zephor::shell {

class FindDialog : public gui::DialogWindow {
    Q_OBJECT
public:
    using KeyReader = std::function<QString(gui::TableCursor&)>;

    FindDialog(QWidget* owner, gui::TableCursor& table, KeyReader keyReader, const QString& label = {},
               const QString& prefix = {}, std::optional<int> width = {});

    void FINDNEXTBUTTON();
    bool LNEWSEARCH() const { return newSearch_; }

private:
    gui::TableCursor& table_;
    KeyReader keyReader_;
    QString prefix_;  // CMBA
    std::optional<int> width_;  // NSPACE
    bool newSearch_ = true;
};

}  // namespace zephor::shell
