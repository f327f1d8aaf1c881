/*
 * Describes the columns of the package grid and builds the sub-window over the table it is given,
 * or over one it opens itself.
 */
#include "zephor/packages/package_sub_form.h"

#include "zephor/packages/package_forms.h"
#include "zephor/packages/package_windows.h"

namespace zephor::packages {
namespace {

// The grid shows the codes as stored, without their texts.
const gui::SubFormSpec& spec() {
    // Built at the first call and kept, so the reference stays valid for each sub-window.
    static const gui::SubFormSpec s{browserSubForm(),
                                    "PACKAGEBROWSERGRID",
                                    {{"EV1010", "1010 KELO File Number:", 21},
                                     {"EV1710", "1710 Package type:", 18},
                                     {"EV1810", "1810 General description of material:", 31}}};
    return s;
}

}  // namespace

PackageSubForm::PackageSubForm(QWidget* owner, std::unique_ptr<gui::TableCursor> table)
    : gui::SubForm(owner, spec(), table ? std::move(table) : openPackageTable(false)) {
    setObjectName(QStringLiteral("PACKAGESUB_FORM"));
}

}  // namespace zephor::packages
