// The frame shared by the two event windows, the new-event window, and opening the windows as the
// shell and the import do.
#include "zephor/events/event_windows.h"

#include <QLineEdit>

#include "zephor/events/page_forms.h"
#include "zephor/exchange/staging.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"
#include "zephor/events/event_window_shared.h"

namespace zephor::events {

namespace childcmd = gui::childcmd;

// Whether an event with that key is stored; without its index the table is read through.
bool eventExists(const std::string& eventKey) { return zephor::exchange::EventStored(zephor::rt::Utf8ToOem(eventKey)); }

// Null when the window has no shell or its shell is of another class, so callers must test the
// result before using it.
zephor::shell::Zph2ShellWindow* zshell(gui::DataWindow& w) { return qobject_cast<zephor::shell::Zph2ShellWindow*>(w.shell()); }

// Does nothing, without any message, when the window's shell is not a Zph2ShellWindow or the
// newPackage hook has not been filled.
void openNewPackage(gui::DataWindow& from, const std::string& ev1010, const std::string& ev1016) {
    if (auto* s = zshell(from); s && zephor::shell::hooks().newPackage)
        zephor::shell::hooks().newPackage(*s, ev1010, ev1016);
}

// The frame of both windows: the tab control above Save and Cancel, sized to the tallest page.
template <bool Edit>
const gui::FormSpec& frameForm() {
    // Built on the first call and kept for later ones. Each value of Edit has its own static, so
    // the new and the edit frame are measured and stored separately.
    static const gui::FormSpec form = [] {
        // Height and width are maximised independently and may come from different pages.
        int h = 0, w = 0;
        for (int p = 1; p <= PAGECOUNT; ++p) {
            h = std::max(h, pageForm(p, Edit).height);
            w = std::max(w, pageForm(p, Edit).width);
        }
        // With pages at most 300 wide and 200 high, tabW is 308 and tabH 218. Save then starts at
        // x 198 and Cancel at 254, both at y 228, and the form is 316 by 250.
        const int tabW = w + 8, tabH = h + 18;
        static std::vector<gui::ControlSpec> c;
        // Cancel is an ordinary button: Enter in an entry must not throw away what was typed.
        if (Edit) {
            c = {{100, gui::ControlKind::TabControl, "TABCONTROLEDIT", 4, 4, tabW, tabH},
                 {104, gui::ControlKind::FixedText, "SC_EV1010", 8, tabH + 12, 90, 10, "1010 KELO File Number:"},
                 {103, gui::ControlKind::SingleLineEdit, "EV1010", 100, tabH + 10, 100, 12, "", "", gui::Disabled, 20},
                 {101, gui::ControlKind::PushButton, "OKBUTTON", tabW - 110, tabH + 10, 50, 14, "Save"},
                 {102, gui::ControlKind::PushButton, "CANCELBUTTON", tabW - 54, tabH + 10, 50, 14, "Cancel"},
                 {105, gui::ControlKind::SingleLineEdit, "CWHAT", 0, 0, 10, 10, "", "", gui::Hidden | gui::Disabled, 6}};
        } else {
            // C1015 and C1016 are hidden entries that serve as storage: the setters of the new
            // window write them, and takeSnapshot reads them back through the getters. OKBUTTON
            // and CANCELBUTTON keep the same names in both frames because createPages looks them
            // up without regard to the mode.
            c = {{100, gui::ControlKind::TabControl, "TABCONTROLNEW", 4, 4, tabW, tabH},
                 {101, gui::ControlKind::PushButton, "OKBUTTON", tabW - 110, tabH + 10, 50, 14, "Save"},
                 {102, gui::ControlKind::PushButton, "CANCELBUTTON", tabW - 54, tabH + 10, 50, 14, "Cancel"},
                 {103, gui::ControlKind::SingleLineEdit, "C1015", 0, 0, 10, 10, "", "", gui::Hidden, 4},
                 {104, gui::ControlKind::SingleLineEdit, "C1016", 0, 0, 10, 10, "", "", gui::Hidden, 15}};
        }
        return gui::FormSpec{Edit ? "EventsEditWindow" : "EventsNewWindow", Edit ? "Edit Event" : "New Event", tabW + 8,
                             tabH + 32, c};
    }();
    return form;
}

// Each call creates a separate data server, which the returned cursor owns.
std::unique_ptr<gui::DbServerCursor> openTable(const char* cls) {
    return std::make_unique<gui::DbServerCursor>(std::make_unique<zephor::tables::DataServer>(cls));
}

// The header only declares the template and its body is here, so both versions are instantiated
// explicitly for the other files to link against.
template const gui::FormSpec& frameForm<false>();
template const gui::FormSpec& frameForm<true>();

// The one shared set of hooks, created on first use and returned by reference so that it can be
// filled in place.
EventHooks& eventHooks() {
    static EventHooks h;
    return h;
}

// ============================== EventsWindow ==============================

EventsWindow::EventsWindow(QWidget* owner, bool edit) : gui::DataWindow(owner), edit_(edit) {}

// Needs the frame to be built already, since it finds the tab control and the buttons by name.
// Page numbers start at 1 and array slots at 0, so page 1 is in pages_[0]. PAGECOUNT has to match
// the seven slots: more would write past the array, fewer would leave null pages for takeSnapshot
// to follow.
void EventsWindow::createPages() {
    tabs_ = control<gui::TabControl>(edit_ ? QStringLiteral("TABCONTROLEDIT") : QStringLiteral("TABCONTROLNEW"));
    for (int n = 1; n <= PAGECOUNT; ++n) {
        auto* p = new EventPage(*this, n, edit_);
        pages_[n - 1] = p;
        tabs_->appendTab(p, QString::fromLatin1(pageCaption(n).data(), static_cast<qsizetype>(pageCaption(n).size())));
    }
    tabs_->continueTabOrderWith({control(QStringLiteral("OKBUTTON")), control(QStringLiteral("CANCELBUTTON"))});
    tabs_->setCurrentIndex(0);
}

// Each page's binder is flushed before that page is read. C1015 and C1016 are virtual and come
// from the window itself, not from a page; a window that does not override them supplies empty
// strings.
FormSnapshot EventsWindow::takeSnapshot() const {
    FormSnapshot f;
    for (EventPage* p : pages_) {
        p->binder().flush();
        p->snapshot(f);
    }
    f.c1015 = C1015().toStdString();
    f.c1016 = C1016().toStdString();
    return f;
}

// The result has three states: true when there is no finding, false when the user answers Yes to
// saving despite one, and nullopt when the save must stop. Callers must test the optional itself,
// because a contained false still means that the save goes on.
std::optional<bool> EventsWindow::askCompleteness(const std::optional<Finding>& finding) {
    if (!finding) return true;
    // The page with the finding is brought to the front first, so it is already showing when the
    // box appears.
    tabs_->selectTab(QString::fromStdString(finding->page));
    const QString title = QString::fromStdString(finding->title);
    const QString text = QString::fromStdString(finding->text);
    if (finding->hardStop) {
        gui::stopBox(this, title, text);
        return std::nullopt;
    }
    if (gui::textBox(this, title, text, gui::BoxIcon::Stop, gui::BoxButtons::YesNo) != gui::BOXREPLY_YES) return std::nullopt;
    return false;
}

// ============================== EventsNewWindow ==============================

EventsNewWindow::EventsNewWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table) : EventsWindow(owner, false) {
    setObjectName(QStringLiteral("EVENTSNEWWINDOW"));
    // The frame comes first: createPages looks for TABCONTROLNEW among the controls built here.
    buildForm(frameForm<false>());
    setMinimumSize(size());
    setWindowTitle(QStringLiteral("New Event"));
    createMenu(gui::childMenuSpec());
    // A table passed in becomes the window's own; without one a new EVENTS is opened. OKBUTTON
    // relies on the server being a DbServerCursor, as it is in both cases.
    use(table ? std::move(table) : openTable("EVENTS"));
    createPages();
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
}

QString EventsNewWindow::C1015() const {
    auto* e = control<QLineEdit>(QStringLiteral("C1015"));
    return e ? e->text() : QString();
}
QString EventsNewWindow::C1016() const {
    auto* e = control<QLineEdit>(QStringLiteral("C1016"));
    return e ? e->text() : QString();
}
// The flag is set even for an empty code, so hasC1015 tells a code that was set to empty from one
// that was never set.
void EventsNewWindow::setC1015(const QString& code) {
    if (auto* e = control<QLineEdit>(QStringLiteral("C1015"))) e->setText(code);
    c1015Set_ = true;
}
void EventsNewWindow::setC1016(const QString& text) {
    if (auto* e = control<QLineEdit>(QStringLiteral("C1016"))) e->setText(text);
}

// Puts the controls into their starting state; openNewEvent calls it once, before the window is
// shown. It returns the window itself so that calls can be chained.
EventsNewWindow* EventsNewWindow::SETUP() {
    SETUPMENU();
    setC1016(QString(20, QLatin1Char(' ')));
    EventPage& p1 = page(1);
    p1.FOCUSIT(QStringLiteral("EV1015"));
    p1.setEntry(QStringLiteral("CEV1016"), QString(15, QLatin1Char(' ')));
    // A default QDate is a null date, so both entries start without one.
    if (auto* d = p1.control<gui::DateTextEdit>(QStringLiteral("DEV1020"))) d->setDate(QDate());
    if (auto* d = p1.control<gui::DateTextEdit>(QStringLiteral("DEV1022"))) d->setDate(QDate());
    p1.DISABLEIT(QStringLiteral("EV1031"));
    for (const char* e : {"CEV1110", "CEV1115", "CEV1120"}) page(2).setEntry(QString::fromLatin1(e), QString(30, QLatin1Char(' ')));
    for (const char* n : {"EV1221", "EV1251", "EV1252", "Detail1Button"}) page(3).DISABLEIT(QString::fromLatin1(n));
    // The number entries take only what their event fields hold.
    {
        zephor::tables::DataServer fields("EVENTS");
        // Used() is part of the loop condition: if the table did not open, no page gets a number
        // limit and the setup still continues.
        for (int n = 1; n <= 7 && fields.Used(); ++n)
            gui::acceptNumbersInEntries(&page(n), [&](const QString& name) -> std::optional<std::pair<int, int>> {
                // An entry is matched to an event field by its name. A numeric field of length 8
                // with 2 decimals yields the pair 8, 2; an unknown name or a field of another type
                // yields nullopt.
                const zephor::table::FieldDef* f = fields.FieldInfo(fields.FieldPos(name.toStdString()));
                if (!f || f->type != 'N') return std::nullopt;
                return std::pair{f->length, f->decimals};
            });
    }
    page(4).DISABLEALL();
    page(4).DISABLEIT(QStringLiteral("Detail3Button"));
    page(5).DISABLEIT(QStringLiteral("CB1415"));
    page(6).DISABLEALL();
    page(7).DISABLEIT(QStringLiteral("Detail2Button"));
    return this;
}

// The menu must exist already; the constructor creates it before SETUP gets here.
void EventsNewWindow::SETUPMENU() {
    using namespace childcmd;
    for (int n : {NEWBUTTON, EDITBUTTON, DELETEBUTTON, PRINTBUTTON, VIEWPACKAGE, SORTBUTTON, FILTERBUTTON, EDITFIND, EXPORTEVENT,
                  CUT, COPY, PASTE, GOTOP, SKIPPREVIOUS, SKIPNEXT, GOBOTTOM})
        menu()->disableItem(n);
    setToolBarShown(false);
}

void EventsNewWindow::OKBUTTON() {
    // A number the click on Save has just refused is said first; the save waits for the user.
    if (gui::refusingNumberEntry(this)) return;
    // Every check and write below works on this one snapshot, so they all see the same values.
    const FormSnapshot form = takeSnapshot();
    const std::optional<bool> complete = askCompleteness(checkNewEvent(form));
    // Stops only on nullopt. A contained false passes and reaches newEventWrites as the completion
    // flag.
    if (!complete) return;
    auto& cursor = static_cast<gui::DbServerCursor&>(*server());
    zephor::table::DbServer& events = cursor.server();
    // One event per key: a second one would share the first one's packages and texts.
    if (eventExists(newEventKey(form))) {
        tabs_->selectTab(QStringLiteral("NEW_PAGE1"));
        gui::stopBox(this, QStringLiteral("New Event"), QStringLiteral("This event already exists! Edit the existing event!"));
        return;
    }
    // The append comes before the field writes because they go to the current record, which must
    // be the new one.
    if (!events.Append()) {
        gui::errorBox(this, QStringLiteral("New Event"), QString::fromStdString(events.LastError().message));
        return;
    }
    for (const auto& [field, value] : newEventWrites(form, *complete)) events.FieldPut(field, value);
    if (!events.Commit()) {
        // Refused (a full disk, a run that allows no changes): said, and the blank record the
        // append made goes again; the form stays for another Save.
        const QString why = QString::fromStdString(events.LastError().message);
        events.Refresh();  // its mark alone: no order changes
        events.Delete();
        gui::errorBox(this, QStringLiteral("New Event"), why);
        return;
    }
    gui::ShellWindow* s = shell();
    // Sent only after the commit has succeeded, so receivers are not told of a record that was
    // refused.
    if (s) s->broadcastMessage(this, QStringLiteral("EVENTS"));
    // Both keys are copied into strings before any package window opens.
    const std::string ev1010 = events.GetString("EV1010");
    const std::string ev1016 = events.GetString("EV1016");
    // Opens one new-package window for each package counted in EV1150: 3 opens three, 0 opens
    // none.
    for (int n = 1; n <= static_cast<int>(events.GetNumber("EV1150")); ++n) openNewPackage(*this, ev1010, ev1016);
    std::string dir = zephor::shell::globals().GDBFDIR;
    // A table in /data gives "/data/". The index names are appended directly, so a directory taken
    // from GDBFDIR must already end in a separator.
    if (dir.empty()) dir = events.FilePath().parent_path().string() + "/";
    events.CreateIndex(dir + "Event", "EV1010");
    // DTOS turns a date into yyyymmdd text, so 2 January 2024 becomes "20240102". Sorting that
    // text therefore orders events by date, then by EV1010 within a day.
    events.CreateIndex(dir + "Event2", "DTOS(EV1020)+EV1010");
    endWindow();
}

void EventsNewWindow::CANCELBUTTON() { endWindow(); }

// Takes the window off the shell's list of children, the counterpart of addChildWindow in
// openNewEvent.
void EventsNewWindow::closeNotice() {
    if (gui::ShellWindow* s = shell()) s->deleteChildWindow(this);
}

// ============================== Opening ==============================

EventsNewWindow* openNewEvent(gui::ShellWindow& shell) {
    auto* w = new EventsNewWindow(&shell);
    w->SETUP();
    shell.showChild(w);
    shell.addChildWindow(w);
    return w;
}

// Creates the window on its default table; SETUP receives the record number before the window is
// shown and registered.
EventsEditWindow* openEditEvent(gui::ShellWindow& shell, long recno) {
    auto* w = new EventsEditWindow(&shell);
    w->SETUP(recno);
    shell.showChild(w);
    shell.addChildWindow(w);
    return w;
}

// Uses the same edit window over TEMPEVENTS, so stagedRecno counts in the staging table, not in
// EVENTS. The IMPORT argument is what sets this call's SETUP apart from that of openEditEvent.
EventsEditWindow* openImportReview(gui::ShellWindow& shell, long stagedRecno) {
    auto* w = new EventsEditWindow(&shell, openTable("TEMPEVENTS"));
    w->SETUP(stagedRecno, QStringLiteral("IMPORT"));
    shell.showChild(w);
    shell.addChildWindow(w);
    return w;
}

// The shell reaches these windows only through its hooks, so this must run before a command uses
// them. The hooks drop the returned window pointers.
void installEventWindows() {
    auto& h = zephor::shell::hooks();
    h.newEvent = [](zephor::shell::Zph2ShellWindow& s) { openNewEvent(s); };
    h.editEvent = [](zephor::shell::Zph2ShellWindow& s, long recno) { openEditEvent(s, recno); };
}

}  // namespace zephor::events
