#pragma once
// Deleting one package with its narrative memo: the routine of "&Delete Record" in the package
// browser and the edit-package window.
#include <QString>

class QWidget;

namespace zephor::gui {
class TableCursor;
}

namespace zephor::packages {

// The question asked: the trimmed event key, "/", the package type's text and "?".
QString deleteQuestion(const gui::TableCursor& packages);

// Asks, then deletes the package on which `packages` stands and its memo, and moves one record
// back. In import mode the package is a staged one: its memo is deleted from the staging memo
// table when it is there, else from the memo table only when no stored package of the event
// names the same key. Returns whether the package was deleted; the caller broadcasts.
bool deletePackage(QWidget* owner, gui::TableCursor& packages, bool importMode);

}  // namespace zephor::packages
