#pragma once
// EVENTSSUB_FORM: the grid of an event browser. A sub-window with its own instance of the event
// table; it shows the events in a read-only grid of six columns. Its form view (six labelled edits
// bound to the same fields) is never shown; the field accessors read and write the six fields of
// the current record for whoever holds the sub-window.
#include "zephor/platform/gui/sub_form.h"
#include "zephor/platform/gui/table_cursor.h"

#include <memory>

namespace zephor::tables {
class DataServer;
}

namespace zephor::shell {

class EventsSubForm : public gui::SubForm {
    Q_OBJECT
public:
    // Without a table the sub-window opens a new EVENTS for itself; its open error, if any, is
    // shown to the owner.
    explicit EventsSubForm(QWidget* owner, std::unique_ptr<zephor::tables::DataServer> table = nullptr);

    gui::DbServerCursor& table() { return static_cast<gui::DbServerCursor&>(gui::SubForm::table()); }
    zephor::tables::DataServer& events();
};

}  // namespace zephor::shell
