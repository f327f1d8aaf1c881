#pragma once
// A sub-window shown as a grid: a data window with its own table whose form view, built from a
// control table, is never shown; the grid stands in its place. The entries of the form view are
// bound to the fields of the same names.
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/grid.h"

#include <QVariant>

#include <map>
#include <memory>
#include <vector>

namespace zephor::gui {

struct SubFormSpec {
    FormSpec formView;              // its controls are built hidden, whatever their flags
    std::string_view gridName;      // objectName of the grid
    std::vector<DataColumn> columns;
};

class SubForm : public DataWindow {
    Q_OBJECT
public:
    // The sub-window owns its table, which closes with it.
    SubForm(QWidget* owner, const SubFormSpec& spec, std::unique_ptr<TableCursor> table);
    ~SubForm() override;

    DataBrowser& grid() { return *grid_; }
    TableCursor& table() { return *table_; }

    // Shows the sub-window in the place the owner's form keeps for it: the control of that name,
    // which is hidden.
    void takePlaceOf(DataWindow& owner, const QString& placeName);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<TableCursor> table_;
    DataBrowser* grid_ = nullptr;
};

}  // namespace zephor::gui
