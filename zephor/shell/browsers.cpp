#include "zephor/shell/browsers.h"

#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/shell/delete_event.h"
#include "zephor/shell/filter_expr.h"
#include "zephor/shell/filter_window.h"
#include "zephor/shell/find_dialog.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/shell/sort_window.h"
#include "zephor/tables/data_server.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QResizeEvent>

#include <array>

namespace zephor::shell {
namespace {

using gui::ControlKind;
namespace cmd = gui::childcmd;

constexpr gui::ControlSpec kBrowserControls[] = {
    {100, ControlKind::Placeholder, "EVENTSSUB_FORM", 5, 9, 400, 150},
};

struct KindInfo {
    const char* className;
    const char* caption;
    const char* form;
    std::array<int, 10> disabled;  // 0 ends the list
};

constexpr KindInfo kKinds[] = {
    {"EVENTSBROWSER", "Browse Events", "EventsBrowser", {cmd::CUT, cmd::COPY, cmd::PASTE}},
    {"EVENTREPORTBROWSER", "Print an Event", "EventReportBrowser",
     {cmd::NEWBUTTON, cmd::EDITBUTTON, cmd::DELETEBUTTON, cmd::VIEWPACKAGE, cmd::SORTBUTTON, cmd::FILTERBUTTON,
      cmd::EXPORTEVENT, cmd::CUT, cmd::COPY, cmd::PASTE}},
    {"EVENTEXPORTBROWSER", "Copy an Event to an KELO file", "EventExportBrowser",
     {cmd::NEWBUTTON, cmd::EDITBUTTON, cmd::DELETEBUTTON, cmd::PRINTBUTTON, cmd::VIEWPACKAGE, cmd::SORTBUTTON,
      cmd::FILTERBUTTON, cmd::CUT, cmd::COPY, cmd::PASTE}},
};

const KindInfo& info(EventBrowser::Kind k) { return kKinds[static_cast<int>(k)]; }

}  // namespace

EventBrowser* EventBrowser::create(Zph2ShellWindow& shell, Kind kind) {
    auto* b = new EventBrowser(shell, kind);
    return b->SETUP();
}

EventBrowser::EventBrowser(Zph2ShellWindow& shell, Kind kind) : gui::DataWindow(&shell), shell_(shell), kind_(kind) {
    const KindInfo& k = info(kind);
    setObjectName(QString::fromLatin1(k.className));
    buildForm({k.form, k.caption, 420, 190, kBrowserControls});
    createMenu(gui::childMenuSpec());

    // The grid sub-window sits where the form keeps its place.
    sub_ = new EventsSubForm(this);
    sub_->takePlaceOf(*this, QStringLiteral("EVENTSSUB_FORM"));

    const gui::MemberCommand<EventBrowser> commands[] = {
        {"GOTOP", &EventBrowser::GOTOP},
        {"GOBOTTOM", &EventBrowser::GOBOTTOM},
        {"SKIPPREVIOUS", &EventBrowser::SKIPPREVIOUS},
        {"SKIPNEXT", &EventBrowser::SKIPNEXT},
        {"NEWBUTTON", &EventBrowser::NEWBUTTON},
        {"EDITBUTTON", &EventBrowser::EDITBUTTON},
        {"DELETEBUTTON", &EventBrowser::DELETEBUTTON},
        {"PRINTBUTTON", &EventBrowser::PRINTBUTTON},
        {"VIEWPACKAGE", &EventBrowser::VIEWPACKAGE},
        {"SORTBUTTON", &EventBrowser::SORTBUTTON},
        {"FILTERBUTTON", &EventBrowser::FILTERBUTTON},
        {"EDITFIND", &EventBrowser::EDITFIND},
        {"EXPORTEVENT", &EventBrowser::EXPORTEVENT},
    };
    gui::onMemberCommands(*this, commands);
    onCommand(QStringLiteral("CLOSEBUTTON"), [this] { endWindow(); });
    // The list is what the window is for: the window's focus goes to the grid, when it opens and
    // whenever it is active again (after a dialog, a preview or a window it opened).
    setFocusProxy(&grid());
    // Events another user added or deleted show when the list is active again, or within moments
    // while it stays so; the table stays open shared all the while.
    watch_ = new gui::TableWatch(this, table(), [this] { grid().refresh(); });
    connect(shell.mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub && sub->widget() == this) watch_->check();
    });
    // Enter or a double click on a row of the events list opens the event for editing.
    if (kind == Kind::Events) connect(&grid(), &gui::DataBrowser::openRequested, this, [this] { EDITBUTTON(); });
}

EventBrowser::~EventBrowser() = default;

EventBrowser* EventBrowser::SETUP() {
    globals().GSORTORDER = SORTBYKEY;
    resize_ = true;
    for (int number : info(kind_).disabled)
        if (number != 0) menu()->disableItem(number);
    table().setOrder(1);
    grid().followTable();
    return this;
}

void EventBrowser::receiveBroadcastMessage(const QString& symbol) {
    if (symbol == QLatin1String("EVENTS")) {
        if (kind_ == Kind::Events) applyFilterAndOrder();
        grid().refresh();
    } else if (symbol == QLatin1String("EVENTSDELETE")) {
        table().skip(-1);
        grid().refresh();
    }
}

void EventBrowser::applyFilterAndOrder() {
    const Globals& g = globals();
    const QString filter = QString::fromStdString(g.GFILTER);
    if (!ccrit_ || *ccrit_ != filter) {
        const std::optional<QString> applied = ccrit_;
        ccrit_ = filter;
        if (filter.trimmed().isEmpty()) {
            table().clearFilter();
        } else if (!table().setFilter(filter)) {
            // Not applied: the same text given again is tried again, and refused again.
            ccrit_ = applied;
            std::string why;
            compileFilter(filter.toStdString(), events(), &why);
            gui::errorBox(this, QStringLiteral("ERROR"), QString::fromStdString(why));
        }
    }
    if (table().indexOrd() != g.GSORTORDER) table().setOrder(g.GSORTORDER);
}

void EventBrowser::GOTOP() { grid().goTop(); }
void EventBrowser::GOBOTTOM() { grid().goBottom(); }
void EventBrowser::SKIPPREVIOUS() { grid().skipPrevious(); }
void EventBrowser::SKIPNEXT() { grid().skipNext(); }

void EventBrowser::NEWBUTTON() {
    if (!accessAllowed(this, ACCESSEDITMAX, kRefusalSpaced)) return;
    if (hooks().newEvent) hooks().newEvent(shell_);
}

// Whether the list shows a record for the commands that act on the current one: an empty list
// (a filter that leaves nothing) has none, whatever record the table last stood on, and a record
// the list does not show (another user's, not yet read) is not acted on unseen.
bool EventBrowser::showsRecord() { return !events().Eof() && grid().model_().rowOf(table().recNo()) >= 0; }

void EventBrowser::EDITBUTTON() {
    if (!showsRecord()) return;
    if (!accessAllowed(this, ACCESSEDITMAX, kRefusalSpaced)) return;
    if (hooks().editEvent) hooks().editEvent(shell_, table().recNo());
}

void EventBrowser::DELETEBUTTON() {
    watch_->check();
    if (!showsRecord()) return;
    if (!confirmDeleteEvent(this, events())) return;
    deleteEventCascade(events());
    shell_.broadcastMessage(this, QStringLiteral("EVENTS"));
}

void EventBrowser::PRINTBUTTON() {
    if (!showsRecord()) return;
    const auto& hook = kind_ == Kind::Report ? hooks().printEventWithPackages : hooks().printEvent;
    if (hook) hook(this, events());
}

void EventBrowser::EXPORTEVENT() {
    if (!showsRecord()) {
        gui::textBox(this, QStringLiteral("Copy Event"),
                     QStringLiteral("The list shows no event to copy: choose an event first, or clear the filter that "
                                    "leaves the list empty."),
                     gui::BoxIcon::Information, gui::BoxButtons::Ok);
        return;
    }
    if (hooks().exportEvent) hooks().exportEvent(this, events());
}

void EventBrowser::VIEWPACKAGE() {
    zephor::tables::DataServer& ev = events();
    if (ev.Eof() || ev.GetNumber("EV1150") < 1) return;
    if (hooks().viewPackages) hooks().viewPackages(this, shell_, ev.GetString("EV1010"), ev.GetString("EV1016"), false);
}

void EventBrowser::SORTBUTTON() {
    EventSortWindow sort(&shell_);
    sort.SETUP();
    gui::runModal(sort);
}

void EventBrowser::FILTERBUTTON() {
    auto* filter = new FilterEventWindow(shell_);
    filter->SETUP();
    shell_.showChild(filter);
}

void EventBrowser::EDITFIND() {
    FindDialog find(this, table(), [](gui::TableCursor& t) { return t.fieldGet(QStringLiteral("EV1010")).toString(); },
                    QStringLiteral("Event no:"), QString());
    gui::runModal(find);
    // An event found that another user added since the list was read shows before it is used.
    if (!events().Eof() && grid().model_().rowOf(table().recNo()) < 0) grid().refresh();
    // The search went on in this list: it stays the active window, its grid with the focus.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) shell_.mdiArea()->setActiveSubWindow(frame);
    grid().setFocus(Qt::OtherFocusReason);
}

void EventBrowser::closeNotice() {
    resize_ = false;
    shell_.deleteChildWindow(this);
}

void EventBrowser::resizeEvent(QResizeEvent* event) {
    gui::DataWindow::resizeEvent(event);
    placeGrid();
}

void EventBrowser::placeGrid() {
    if (!sub_ || !resize_) return;
    // The grid keeps its margins: at (10, 18), 32 short of the width and 80 of the height.
    sub_->setGeometry(10, 18, std::max(0, width() - 32), std::max(0, height() - 80));
}

}  // namespace zephor::shell
