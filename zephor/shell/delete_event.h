#pragma once
// Deleting an event with everything that hangs on it: its packages, each package's memo, and the
// event's own memos 1 to 3. The events browser and the edit window of an event both use it.
class QWidget;

namespace zephor::table {
class DbServer;
}

namespace zephor::shell {

// The access test and the question "Delete Record"; true when the user answered Yes.
bool confirmDeleteEvent(QWidget* owner, zephor::table::DbServer& events);

// Deletes the packages of the current event (with their memos), the event's memos and the event,
// then steps the event table back one record. Each deletion goes to the table at once.
void deleteEventCascade(zephor::table::DbServer& events);

}  // namespace zephor::shell
