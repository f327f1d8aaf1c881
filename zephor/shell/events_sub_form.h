#pragma once
// EVENTSSUB_FORM: the grid of an event browser. A sub-window with its own instance of the event
// table; it shows the events in a read-only grid of six columns. Its form view (six labelled edits
// bound to the same fields) is never shown; the field accessors read and write the six fields of
// the current record for whoever holds the sub-window.
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/grid.h"
#include "zephor/platform/gui/table_cursor.h"

#include <QVariant>

#include <map>
#include <memory>

namespace zephor::tables {
class DataServer;
}

namespace zephor::shell {

class EventsSubForm : public gui::DataWindow {
    Q_OBJECT
public:
    // Without a table the sub-window opens a new EVENTS for itself; its open error, if any, is
    // shown to the owner.
    explicit EventsSubForm(QWidget* owner, std::unique_ptr<zephor::tables::DataServer> table = nullptr);
    ~EventsSubForm() override;

    gui::DataBrowser& grid() { return *grid_; }
    gui::DbServerCursor& table() { return *table_; }
    zephor::tables::DataServer& events();

    // The six fields of the grid: EV1010, EV1011, EV1015, EV1016, EV1020, EV1022.
    static bool isGridField(const QString& field);
    // Read accessor: the field of the current record (invalid for a field not in the grid).
    QVariant fieldValue(const QString& field) const;
    // Write accessor: writes the field of the current record and keeps the written value; false
    // for a field not in the grid or a value the field refuses.
    bool assign(const QString& field, const QVariant& value);
    // The value last written through the write accessor (invalid when none was).
    QVariant written(const QString& field) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<gui::DbServerCursor> table_;
    gui::DataBrowser* grid_ = nullptr;
    std::map<QString, QVariant> written_;
};

}  // namespace zephor::shell
