#pragma once
// The exchange commands of the windows: "&Copy Event" of the events and export browsers writes
// the selected event to an exchange file; "&Load Event" of the shell reads one for review.
#include <QWidget>

#include "zephor/platform/table/dbserver.h"

namespace zephor::shell {
class Zph2ShellWindow;
}
namespace zephor::events {
class EventsEditWindow;
}

namespace zephor::exchange {

// The export of the current event of `events` (a browser's table, never moved).
void ExportEvent(QWidget* owner, zephor::table::DbServer& events);

// The import: an exchange file chosen, checked, staged and opened for review. Gives the review
// window, or nullptr when the import ended before it.
zephor::events::EventsEditWindow* ImportEvent(zephor::shell::Zph2ShellWindow& shell);

// Hangs both on the shell's hooks.
void installExchange();

}  // namespace zephor::exchange
