// The package browser: the packages of one event in a list, with the commands on the current one.
#include "zephor/packages/package_windows.h"

#include "zephor/packages/delete_package.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/items.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace zephor::packages {
namespace {

namespace cmd = gui::childcmd;
const QString kImport = QStringLiteral("IMPORT");

}  // namespace

PackageBrowser::PackageBrowser(gui::ShellWindow& shell, std::unique_ptr<gui::TableCursor> table)
    : gui::DataWindow(&shell), shell_(shell) {
    setObjectName(QStringLiteral("PACKAGEBROWSER"));
    buildForm(browserForm());
    createMenu(gui::childMenuSpec());
    // The grid sub-window sits where the form keeps its place.
    sub_ = new PackageSubForm(this, std::move(table));
    sub_->takePlaceOf(*this, QStringLiteral("PACKAGESUB_FORM"));
    const struct {
        const char* symbol;
        std::function<void(PackageBrowser*)> run;
    } commands[] = {
        {"EDITBUTTON", &PackageBrowser::EDITBUTTON},
        {"NEWBUTTON", &PackageBrowser::NEWBUTTON},
        {"DELETEBUTTON", &PackageBrowser::DELETEBUTTON},
        {"PRINTBUTTON", &PackageBrowser::PRINTBUTTON},
        {"GOTOP", &PackageBrowser::GOTOP},
        {"GOBOTTOM", &PackageBrowser::GOBOTTOM},
        {"SKIPPREVIOUS", &PackageBrowser::SKIPPREVIOUS},
        {"SKIPNEXT", [](PackageBrowser* b) { b->SKIPNEXT(); }},
        {"CLOSEBUTTON", [](PackageBrowser* b) { b->endWindow(); }},
    };
    for (const auto& c : commands) {
        const auto run = c.run;
        onCommand(QString::fromLatin1(c.symbol), [this, run] { run(this); });
    }
    // Packages another user added or deleted show when the list is active again, or within moments.
    if (auto* cursor = dynamic_cast<gui::DbServerCursor*>(&this->table())) {
        watch_ = new gui::TableWatch(this, *cursor, [this] { grid().refresh(); });
        connect(shell.mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
            if (sub && sub->widget() == this) watch_->check();
        });
    }
    // The window's focus goes to its list.
    setFocusProxy(&grid());
    // Enter or a double click on a row opens the package for editing.
    connect(&grid(), &gui::DataBrowser::openRequested, this, [this] { EDITBUTTON(); });
}

PackageBrowser::~PackageBrowser() = default;

PackageBrowser* PackageBrowser::SETUP(const std::string& ev1010, const QString& mode) {
    resize_ = true;
    cwhat_ = mode;
    if (!mode.isEmpty()) setWindowTitle(QStringLiteral("Import Package data - Browse multiple packages"));
    SETUPMENU();
    std::string key = ev1010;
    key.resize(tables::EVENTKEYWIDTH, ' ');
    if (auto* cursor = dynamic_cast<gui::DbServerCursor*>(&table()))
        cursor->setFilter([key](table::DbServer& s) { return s.GetString("EV1010") == key; },
                          QStringLiteral("EV1010 == '%1'").arg(QString::fromStdString(key)));
    table().setOrder(1);
    table().goTop();
    grid().refresh();
    // The window opens wide enough for every column of the list (beside the sub-form's margins).
    gui::DataBrowser& g = grid();
    int columns = g.verticalHeader()->isVisible() ? g.verticalHeader()->sizeHint().width() : 0;
    for (int c = 0; c < g.model()->columnCount(); ++c) columns += g.columnWidth(c);
    columns += 2 * g.frameWidth() + g.verticalScrollBar()->sizeHint().width();
    growFormSize(QSize(columns + 32 + 8, 0));
    return this;
}

void PackageBrowser::SETUPMENU() {
    for (int n : {cmd::NEWBUTTON, cmd::VIEWPACKAGE, cmd::SORTBUTTON, cmd::FILTERBUTTON, cmd::EDITFIND, cmd::EXPORTEVENT,
                  cmd::CUT, cmd::COPY, cmd::PASTE})
        menu()->disableItem(n);
}

// Whether the list shows a package for the commands on the current one: an empty list (its
// event deleted meanwhile, say) has none, whatever record the table last stood on.
// A record the list does not show (another user's, not yet read) is not acted on unseen.
bool PackageBrowser::showsRecord() const { return !table().eof() && grid().model_().rowOf(table().recNo()) >= 0; }

void PackageBrowser::EDITBUTTON() {
    if (!shell::accessAllowed(this, shell::ACCESSEDITMAX, shell::kRefusal)) return;
    if (!showsRecord()) return;
    openEditPackage(shell_, table().recNo(), cwhat_ == kImport);
}

void PackageBrowser::NEWBUTTON() {
    if (!shell::accessAllowed(this, shell::ACCESSEDITMAX, shell::kRefusal)) return;
    openNewPackage(shell_, table().fieldGet(QStringLiteral("EV1010")).toString().toStdString(), {});
}

void PackageBrowser::DELETEBUTTON() {
    if (watch_) watch_->check();
    if (!showsRecord()) return;
    if (!deletePackage(this, table(), cwhat_ == kImport)) return;
    grid().refresh();
    shell_.broadcastMessage(this, QStringLiteral("PACKAGE"));
}

void PackageBrowser::PRINTBUTTON() {
    if (!showsRecord()) return;
    if (packageHooks().printPackage) packageHooks().printPackage(this, table());
}

void PackageBrowser::GOTOP() { grid().goTop(); }
void PackageBrowser::GOBOTTOM() { grid().goBottom(); }
void PackageBrowser::SKIPPREVIOUS() { grid().skipPrevious(); }

bool PackageBrowser::SKIPNEXT() {
    grid().skipNext();
    return true;
}

void PackageBrowser::receiveBroadcastMessage(const QString& symbol) {
    // An event deleted elsewhere takes its packages with it.
    if (symbol == QLatin1String("PACKAGE") || symbol == QLatin1String("EVENTS")) grid().refresh();
}

void PackageBrowser::closeNotice() {
    resize_ = false;
    shell_.deleteChildWindow(this);
}

void PackageBrowser::resizeEvent(QResizeEvent* event) {
    gui::DataWindow::resizeEvent(event);
    if (sub_ && resize_) sub_->setGeometry(10, 18, std::max(0, width() - 32), std::max(0, height() - 80));
}

}  // namespace zephor::packages
