/*
 * Runs a hidden form and a grid on one table cursor owned by the window, and can swap itself in
 * for a placeholder control on another window's form.
 */
#include "zephor/platform/gui/sub_form.h"

#include <QResizeEvent>

namespace zephor::gui {

SubForm::SubForm(QWidget* owner, const SubFormSpec& spec, std::unique_ptr<TableCursor> table)
    : DataWindow(owner), table_(std::move(table)) {
    buildForm(spec.formView);
    for (QWidget* w : form().all()) w->setVisible(false);
    use(table_.get());
    bindControls();
    grid_ = new DataBrowser(this);
    grid_->setObjectName(qs(spec.gridName));
    grid_->use(table_.get(), spec.columns);
}

SubForm::~SubForm() {
    // Grid and form view let go of the table before the table closes.
    grid_->use(nullptr, {});
    // table_ is destroyed right after this body, before the base class and the child grid.
    use(nullptr);
}

void SubForm::takePlaceOf(DataWindow& owner, const QString& placeName) {
    QWidget* place = owner.control(placeName);
    setParent(&owner);
    setGeometry(place->geometry());
    place->hide();
    // Needed because setParent hides a widget.
    show();
}

void SubForm::resizeEvent(QResizeEvent* event) {
    DataWindow::resizeEvent(event);
    grid_->setGeometry(rect());
}

}  // namespace zephor::gui
