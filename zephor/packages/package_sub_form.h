#pragma once
// PACKAGESUB_FORM: the grid of the package browser. A sub-window over a package table (the
// browser's, or its own PACKAGE) listing file number, package type and material description as
// stored codes. Its form view, three labelled entries bound to those fields, is never shown; the
// browser reaches the fields of the current package through the three accessors.
#include "zephor/platform/gui/sub_form.h"

#include <memory>

namespace zephor::packages {

class PackageSubForm : public gui::SubForm {
    Q_OBJECT
public:
    // Without a table object the sub-window opens a new PACKAGE for itself.
    explicit PackageSubForm(QWidget* owner, std::unique_ptr<gui::TableCursor> table = nullptr);

    // ACCESS and ASSIGN of the three entries; an assignment returns the value it was given.
    QVariant EV1010() const { return fieldValue(QStringLiteral("EV1010")); }
    QVariant EV1710() const { return fieldValue(QStringLiteral("EV1710")); }
    QVariant EV1810() const { return fieldValue(QStringLiteral("EV1810")); }
    QVariant EV1010(const QVariant& value) { return put(QStringLiteral("EV1010"), value); }
    QVariant EV1710(const QVariant& value) { return put(QStringLiteral("EV1710"), value); }
    QVariant EV1810(const QVariant& value) { return put(QStringLiteral("EV1810"), value); }

private:
    QVariant put(const QString& field, const QVariant& value) {
        assign(field, value);
        return value;
    }
};

}  // namespace zephor::packages
