#pragma once
// Another process may add, change or delete records of a table that a list shows: the list reads
// its rows again when the table's files have changed since it last looked, which it asks for
// itself (when its window becomes active again) and which a short timer asks for meanwhile.
#include "zephor/platform/gui/table_cursor.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

namespace zephor::gui {

class TableWatch : public QObject {
public:
    // `changed` runs when the table file or the file of its selected order differs from what it
    // was at the last look; the first look is now.
    TableWatch(QObject* owner, DbServerCursor& table, std::function<void()> changed, int intervalMs = 2000);

    // Looks now; true when the files had changed (and `changed` ran).
    bool check();

private:
    std::string stamp() const;

    DbServerCursor& table_;
    std::function<void()> changed_;
    QTimer timer_;
    std::string stamp_;
};

}  // namespace zephor::gui
