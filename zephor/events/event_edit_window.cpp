// The edit-event window: one record of the event table (or of the import's staging table), moving
// through the table, saving, deleting, and the way to the event's packages.
#include "zephor/events/event_windows.h"

#include <QLineEdit>

#include "zephor/events/page_forms.h"
#include "zephor/exchange/acceptance.h"
#include "zephor/exchange/staging.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/shell/delete_event.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"
#include "zephor/events/event_window_shared.h"

namespace zephor::events {
namespace {

using zephor::tables::CODENO;
using zephor::tables::CODEUNKNOWN;
using zephor::tables::CODEYES;
namespace childcmd = gui::childcmd;

// The edit windows share one "fields changed" flag: a change in one window and a move in another
// also tell the browsers.
bool& fieldsChanged() {
    static bool flag = false;
    return flag;
}

}  // namespace

// ============================== EventsEditWindow ==============================

EventsEditWindow::EventsEditWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table)
    : EventsWindow(owner, true) {
    setObjectName(QStringLiteral("EVENTSEDITWINDOW"));
    buildForm(frameForm<true>());
    setMinimumSize(size());
    setWindowTitle(QStringLiteral("Edit Event"));
    createMenu(gui::childMenuSpec());
    // The table must be in place before the controls are bound and the pages are built, because an
    // edit page takes over window.server() in its own constructor. Without a table from the caller
    // the window opens EVENTS itself.
    use(table ? std::move(table) : openTable("EVENTS"));
    bindControls();
    createPages();
    // From here on cursorNotice hears of field and record changes. The destructor takes the
    // listener off again, so the cursor never calls a window that is gone.
    server()->addListener(this);
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
    onCommand(QStringLiteral("SKIPNEXT"), [this] { SKIPNEXT(); });
    onCommand(QStringLiteral("SKIPPREVIOUS"), [this] { SKIPPREVIOUS(); });
    onCommand(QStringLiteral("GOTOP"), [this] { GOTOP(); });
    onCommand(QStringLiteral("GOBOTTOM"), [this] { GOBOTTOM(); });
    onCommand(QStringLiteral("DELETEBUTTON"), [this] { DELETEBUTTON(); });
    onCommand(QStringLiteral("VIEWPACKAGE"), [this] { VIEWPACKAGE(); });
    onCommand(QStringLiteral("PRINTBUTTON"), [this] { PRINTBUTTON(); });
    onCommand(QStringLiteral("EDITFIND"), [this] { EDITFIND(); });
}

EventsEditWindow::~EventsEditWindow() {
    if (server()) server()->removeListener(this);
    // The pages let go of the table before the window's own table is closed.
    for (EventPage*& p : pages_) {
        // The pointer is cleared after the delete, because dropUnsaved and closeNotice test the
        // entries of pages_ for null.
        delete p;
        p = nullptr;
    }
}

// The cast holds because the constructor installs a DbServerCursor in either case. The cursor must
// exist, since the result is a reference and there is no null check.
gui::DbServerCursor& EventsEditWindow::table() const {
    return static_cast<gui::DbServerCursor&>(*const_cast<EventsEditWindow*>(this)->server());
}

QString EventsEditWindow::CWHAT() const {
    auto* e = control<QLineEdit>(QStringLiteral("CWHAT"));
    return e ? e->text() : QString();
}

// Must run before the window is used: it places the cursor on the record and then fills the pages
// from it. The import mode is read back from the CWHAT control, so only the exact text IMPORT,
// which just fits the six characters allowed, turns it on.
EventsEditWindow* EventsEditWindow::SETUP(long recno, std::optional<QString> what) {
    if (auto* e = control<QLineEdit>(QStringLiteral("CWHAT"))) {
        e->setMaxLength(6);
        e->setText(what.value_or(QString()));
    }
    if (what) setWindowTitle(QStringLiteral("Import Event data - Edit mode"));
    import_ = CWHAT() == QLatin1String("IMPORT");
    table().goTo(static_cast<int>(recno));
    SETUPMENU();
    SETUPDATA();
    return this;
}

void EventsEditWindow::SETUPMENU() {
    using namespace gui::childcmd;
    for (int n : {gui::childcmd::NEWBUTTON, gui::childcmd::EDITBUTTON, SORTBUTTON, FILTERBUTTON,
                  gui::childcmd::EDITFIND, EXPORTEVENT, CUT, COPY, PASTE})
        menu()->disableItem(n);
}

// Brings the list boxes, ticks and enabled states of all pages in line with the current record.
// Bound entries are not loaded here; move does that afterwards through the binders. Both states of
// each dependent control are set explicitly, since the previous record may have left it either
// way.
void EventsEditWindow::SETUPDATA() {
    // The stamp is taken before any field is read. OKBUTTON checks it before writing, so it has to
    // belong to the record that the pages are about to show.
    stamp_.Take(table().server());
    gui::TableCursor& t = table();
    const auto num = [&t](const char* f) { return t.fieldGet(QString::fromLatin1(f)).toDouble(); };
    // Builds the control name from the field, so EV1015 fills EV1015COMBOBOX. setCombo also notes
    // the value as the last one, which makes a later pick by the user count as a change only if it
    // differs from the record.
    const auto box = [this, &t](int p, const char* field) {
        const QString f = QString::fromLatin1(field);
        page(p).setCombo(f + QStringLiteral("COMBOBOX"), t.fieldGet(f));
    };
    // Ticks the box when the answer is yes and makes the target usable only then. The rules of the
    // page do not run on a tick set by code, so the target is switched here.
    const auto yesBox = [this, &num](int p, const char* field, const char* target) {
        const bool yes = num(field) == CODEYES;
        page(p).setTick(QString::fromLatin1(field) + QStringLiteral("CHECKBOX"), yes);
        yes ? page(p).ENABLEIT(QString::fromLatin1(target)) : page(p).DISABLEIT(QString::fromLatin1(target));
    };
    // The reverse of yesBox: a ticked box means the value is unknown, so the entry it belongs to
    // is disabled.
    const auto unknownBox = [this, &num](int p, const char* field, const char* target) {
        const bool unknown = num(field) == CODEUNKNOWN;
        page(p).setTick(QString::fromLatin1(field) + QStringLiteral("CHECKBOX"), unknown);
        unknown ? page(p).DISABLEIT(QString::fromLatin1(target)) : page(p).ENABLEIT(QString::fromLatin1(target));
    };

    box(1, "EV1015");
    yesBox(1, "EV1030", "EV1031");

    for (const char* f : {"EV1111", "EV1116", "EV1121", "EV1130", "EV1140", "EV1141", "EV1142"}) box(2, f);

    for (const char* f : {"EV1220", "EV1230", "EV1231", "EV1240", "EV1241", "EV1242", "EV1250"}) box(3, f);
    // Items 1221, 1251 and 1252 follow the answers they depend on, whatever record came before.
    num("EV1220") == CODEYES ? page(3).ENABLEIT(QStringLiteral("EV1221")) : page(3).DISABLEIT(QStringLiteral("EV1221"));
    for (const char* f : {"EV1251", "EV1252"})
        num("EV1250") == CODEYES ? page(3).ENABLEIT(QString::fromLatin1(f)) : page(3).DISABLEIT(QString::fromLatin1(f));
    yesBox(3, "EV1260", "Detail1Button");
    unknownBox(3, "EV1281", "EV1280");
    unknownBox(3, "EV1291", "EV1290");

    box(4, "EV1310");
    num("EV1310") == CODEYES ? page(4).ENABLEALL() : page(4).DISABLEALL();
    // Comes after the switch of the whole section, so the state of the detail button follows
    // EV1360.
    yesBox(4, "EV1360", "Detail3Button");

    box(5, "EV1410");
    const double phase = num("EV1410");
    // CB1415 stands for two list boxes, EV1415COMBOBOX and EV1416COMBOBOX, which switchNamed
    // enables or disables together.
    phase == 15 || phase == 16 ? page(5).ENABLEIT(QStringLiteral("CB1415"))
                               : page(5).DISABLEIT(QStringLiteral("CB1415"));
    for (const char* f : {"EV1415", "EV1416", "EV1420", "EV1440", "EV1441", "EV1450"}) box(5, f);
    // Must follow the loading of the EV1450 list above only in value; the tick of EV1451 alone
    // decides whether that item can be used.
    unknownBox(5, "EV1451", "EV1450");

    // Section 15 is loaded whole, included or not, so that no control keeps another record's value.
    const bool included = num("EV1510") == CODEYES;
    page(6).setTick(QStringLiteral("EV1510CHECKBOX"), included);
    for (const char* f : {"EV1511", "EV1520", "EV1521", "EV1535", "EV1536", "EV1540"}) box(6, f);
    for (const char* f : {"EV1513", "EV1523", "EV1531"})
        page(6).setTick(QString::fromLatin1(f) + QStringLiteral("CHECKBOX"), num(f) == CODEUNKNOWN);
    if (included) {
        // The section is enabled first and the unknown items are taken out after it. In the other
        // order ENABLEALL would make EV1512 usable again although EV1513 says that its value is
        // unknown.
        page(6).ENABLEALL();
        const char* pairs[][2] = {{"EV1513", "EV1512"}, {"EV1523", "EV1522"}, {"EV1531", "EV1530"}};
        for (const auto& p : pairs)
            if (num(p[0]) == CODEUNKNOWN) page(6).DISABLEIT(QString::fromLatin1(p[1]));
    } else {
        page(6).DISABLEALL();
    }

    yesBox(7, "EV1610", "Detail2Button");
    // The number of packages as loaded. OKBUTTON hands it to packageWindowsToOpen together with
    // the saved number to learn how many new package windows are due.
    npackages_ = num("EV1150");
}

// The one path for all navigation, and with an empty step also the way to reload the current
// record. It drops unsaved changes, moves, refills the pages and then loads the bound controls.
// The result is that of the final skip(0), not of the step itself.
bool EventsEditWindow::move(const std::function<void()>& step) {
    gui::TableCursor& t = table();
    // Navigation never saves: what was not saved is dropped first.
    t.refresh();
    // Notification stays off while the cursor moves and the pages are filled. A step can take two
    // moves, for example past the end and back, and listeners should not see the position in
    // between.
    t.suspendNotification();
    step();
    SETUPDATA();
    t.resetNotification();
    // Skipping zero records keeps the position; it is done only now that notification is on again.
    const bool result = t.skip(0);
    binder().load();
    for (EventPage* p : pages_) p->binder().load();
    return result;
}

bool EventsEditWindow::SKIPNEXT() {
    return move([this] {
        gui::TableCursor& t = table();
        t.skip(1);
        // Going on from the last record leads past the end, where there is no record to edit, so
        // the cursor returns to the last one.
        if (t.eof()) t.goBottom();
    });
}

bool EventsEditWindow::SKIPPREVIOUS() {
    return move([this] {
        gui::TableCursor& t = table();
        t.skip(-1);
        // The same at the other end: stepping back from the first record leaves the window on the
        // first record.
        if (t.bof()) t.goTop();
    });
}

bool EventsEditWindow::GOTOP() {
    return move([this] { table().goTop(); });
}

bool EventsEditWindow::GOBOTTOM() {
    return move([this] { table().goBottom(); });
}

void EventsEditWindow::cursorNotice(gui::Notice notice, const QString&) {
    if (notice == gui::Notice::FieldChanged) {
        fieldsChanged() = true;
    } else if (notice == gui::Notice::RecordChanged && fieldsChanged()) {
        // The flag is cleared before the broadcast, so a record change set off by the message does
        // not send it again. It is cleared even if there is no shell or the window is closing.
        fieldsChanged() = false;
        if (gui::ShellWindow* s = shell(); s && !isClosing()) s->broadcastMessage(this, QStringLiteral("EVENTS"));
    }
}

void EventsEditWindow::OKBUTTON() {
    // A number the click on Save has just refused is said first; the save waits for the user.
    if (gui::refusingNumberEntry(this)) return;
    // Nothing has been written yet at this point. The callback is a move with an empty step, which
    // throws away the user's changes and shows the record as it is now. A deleted record closes
    // the window, and any answer other than Save leaves it open.
    switch (gui::checkRecordStamp(this, stamp_, [this] { move([] {}); })) {
        case gui::StampAnswer::Save: break;
        case gui::StampAnswer::Deleted: endWindow(); return;
        default: return;
    }
    // One snapshot serves both the check and the writing, so the values that are stored are the
    // ones that were checked.
    const FormSnapshot form = takeSnapshot();
    const std::optional<bool> complete = askCompleteness(checkEditEvent(form));
    // No value means that the save is called off, still before the first FieldPut. Otherwise the
    // answer goes into the writes as the completeness of the event.
    if (!complete) return;
    zephor::table::DbServer& events = table().server();
    for (const auto& [field, value] : editEventWrites(form, *complete)) events.FieldPut(field, value);
    if (!events.Commit()) {
        // Refused (a full disk, a run that allows no changes): said, and the window stays with
        // the user's changes for another Save or Cancel.
        gui::errorBox(this, windowTitle(), QString::fromStdString(events.LastError().message));
        return;
    }
    const int added = packageWindowsToOpen(events.GetNumber("EV1150"), npackages_, import_);
    // Opened only after the commit, with the key fields read from the saved record, and before
    // endWindow because each call is given this window. A count of zero or less opens nothing.
    for (int n = 0; n < added; ++n) openNewPackage(*this, events.GetString("EV1010"), events.GetString("EV1016"));
    // In import mode the commit has only stored the staged record. Whether it goes on into the
    // databases is asked separately, and the window stays open unless that succeeds.
    if (import_) {
        acceptImport();
        return;
    }
    // Set before endWindow, because closeNotice drops the changes of a window that is not marked
    // as saved.
    saved_ = true;
    gui::ShellWindow* s = shell();
    endWindow();
    if (s) s->broadcastMessage(this, QStringLiteral("EVENTS"));
}

void EventsEditWindow::acceptImport() {
    if (!gui::askYesNo(this, QStringLiteral("Import Event"),
                       QStringLiteral("Do You want to update the databases with these data?")))
        return;
    zephor::table::DbServer& staged = table().server();
    // The key is passed on in its raw form. Accepted is the one result that closes the window;
    // after the others it stays open on the staged record.
    const zephor::exchange::AcceptResult r =
        zephor::exchange::AcceptStagedEvent(staged.FieldGetRaw(staged.FieldPos("EV1010")));
    switch (r.status) {
        case zephor::exchange::AcceptStatus::Accepted:
            saved_ = true;
            endWindow();
            return;
        case zephor::exchange::AcceptStatus::EventStored:
            gui::stopBox(this, QStringLiteral("Import Event"),
                         QStringLiteral("This event have already been imported! Edit the existing event!"));
            return;
        case zephor::exchange::AcceptStatus::TextStored:
            gui::stopBox(this, QStringLiteral("Import Event"),
                         QStringLiteral("A detail text with the key %1 is stored already! Nothing has been imported.")
                             .arg(QString::fromStdString(r.detail).trimmed()));
            return;
        case zephor::exchange::AcceptStatus::Failed:
            gui::stopBox(this, QStringLiteral("Import Event"),
                         QStringLiteral("The databases could not be updated; nothing has been imported.\n%1")
                             .arg(QString::fromStdString(r.detail)));
            return;
        case zephor::exchange::AcceptStatus::Unfinished:
            gui::stopBox(
                this, QStringLiteral("Import Event"),
                QStringLiteral("The databases could not be updated, and what was written of the import could not be "
                               "removed yet; it is removed at the next start of the program.\n%1")
                    .arg(QString::fromStdString(r.detail)));
            return;
    }
}

// The table is refreshed before the controls are loaded. The other way round they would show the
// unsaved values once more.
void EventsEditWindow::dropUnsaved() {
    table().refresh();
    binder().load();
    for (EventPage* p : pages_)
        if (p) p->binder().load();
}

void EventsEditWindow::CANCELBUTTON() {
    dropUnsaved();
    saved_ = true;
    endWindow();
}

void EventsEditWindow::DELETEBUTTON() {
    zephor::table::DbServer& events = table().server();
    if (!zephor::shell::confirmDeleteEvent(this, events)) return;
    // Pending changes go first, so that the delete does not meet a half-edited record. This comes
    // after the confirmation, so a user who declines keeps the changes.
    dropUnsaved();
    // An import removes just the staged row. A stored event goes through the cascade.
    if (import_) {
        events.Delete();
        events.Commit();
    } else {
        zephor::shell::deleteEventCascade(events);
    }
    saved_ = true;
    gui::ShellWindow* s = shell();
    endWindow();
    if (s) s->broadcastMessage(this, QStringLiteral("EVENTSDELETE"));
}

void EventsEditWindow::VIEWPACKAGE() {
    zephor::table::DbServer& events = table().server();
    // An event without packages has nothing to show, so the hook is not called.
    if (events.GetNumber("EV1150") < 1) return;
    gui::ShellWindow* s = shell();
    if (s && zephor::shell::hooks().viewPackages)
        zephor::shell::hooks().viewPackages(this, *s, events.GetString("EV1010"), events.GetString("EV1016"), import_);
}

void EventsEditWindow::PRINTBUTTON() {
    // The print routine tests the access level itself.
    if (eventHooks().printEvent) eventHooks().printEvent(this, table().server());
    else if (zephor::shell::hooks().printEvent) zephor::shell::hooks().printEvent(this, table().server());
}

// Called by a page after its detail text was deleted. The item and its key are reset in the file
// and in the window's record, so that neither refers to a text that no longer exists.
void EventsEditWindow::memoDeleted(const char* itemField, const char* keyField) {
    const long recno = table().recNo();
    {
        // A second instance of the table writes these two fields. Committing through the window's
        // own cursor would also store whatever else the user has changed but not saved. The block
        // ends its life before the stamp is taken.
        zephor::tables::DataServer stored(import_ ? "TEMPEVENTS" : "EVENTS");
        if (stored.Used() && stored.GoTo(recno) && !stored.Eof()) {
            stored.FieldPut(itemField, zephor::rt::Value(CODENO));
            stored.FieldPut(keyField, zephor::rt::Value(zephor::tables::NoMemoKey()));
            stored.Commit();
        }
    }
    // The write above changed the record in the file. Without a new stamp the next Save would take
    // that for a change made by someone else.
    stamp_.Take(table().server());
    // The window's record keeps the user's other changes; these two now agree with the file.
    table().fieldPut(QString::fromLatin1(itemField), static_cast<double>(CODENO));
    table().fieldPut(QString::fromLatin1(keyField), QString::fromStdString(zephor::tables::NoMemoKey()));
}

void EventsEditWindow::closeNotice() {
    // Reached with saved_ still false when the window ends without Save, Cancel or Delete having
    // finished; the changes are then dropped.
    if (!saved_) dropUnsaved();
    if (gui::ShellWindow* s = shell()) {
        for (EventPage* p : pages_)
            if (p) s->deleteChildWindow(p);
        s->deleteChildWindow(this);
    }
}

}  // namespace zephor::events
