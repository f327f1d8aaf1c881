#pragma once
// PACKAGESUB_FORM: the grid of the package browser. A sub-window over a package table (the
// browser's, or its own PACKAGE) listing file number, package type and material description as
// stored codes. Its form view, three labelled entries bound to those fields, is never shown; the
// browser reads the fields of the current package from the sub-window's table.
#include "zephor/platform/gui/sub_form.h"

#include <memory>

namespace zephor::packages {

class PackageSubForm : public gui::SubForm {
    Q_OBJECT
public:
    // Without a table object the sub-window opens a new PACKAGE for itself.
    explicit PackageSubForm(QWidget* owner, std::unique_ptr<gui::TableCursor> table = nullptr);
};

}  // namespace zephor::packages
