/*
 * Drives the main window: the constructor ties command names to methods, which open a browser,
 * call a hook of another subsystem, change a directory setting or start the archiver. Several
 * commands check the access level before they do anything else. The directories live in the shared
 * globals, which the commands read when they run, so a change takes effect for the next command. A
 * damaged index and a restore both lead to a forced REINDEX, and damagedSaid_ remembers which
 * damaged files the user has been told about.
 */
#include "zephor/shell/shell_window.h"

#include "zephor/codes/path_settings.h"
#include "zephor/platform/gui/icons.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/reindex_window.h"
#include "zephor/shell/startup.h"
#include "zephor/platform/runtime/strings.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>

namespace zephor::shell {

// The one shared set, built at the first call. It is handed out by reference, so what a subsystem
// fills in is what the commands later find.
Hooks& hooks() {
    static Hooks h;
    return h;
}

namespace {

// The directory must end in a separator, since the file name is appended as it is: "/data/" gives
// "/data/event.dbf".
bool hasEventTable(const std::string& dir) {
    const std::filesystem::path p = dir + "event.dbf";
    return std::filesystem::exists(p) || zephor::rt::ResolveCase(p).has_value();
}

}  // namespace

Zph2ShellWindow::Zph2ShellWindow(QWidget* parent) : gui::ShellWindow(parent) {
    setObjectName(QStringLiteral("ZPH2SHELLWINDOW"));
    setWindowTitle(QStringLiteral("Zephor Reporter"));
    setWindowIcon(gui::programIcon());
    resize(400, 300);
    setQueryClose([this] { return QUERYCLOSE(); });

    const gui::MemberCommand<Zph2ShellWindow> commands[] = {
        {"BROWSEEVENTS", &Zph2ShellWindow::BROWSEEVENTS},
        {"NEWEVENT", &Zph2ShellWindow::NEWEVENT},
        {"KELOEXPORT", &Zph2ShellWindow::KELOEXPORT},
        {"PRINTREPORT", &Zph2ShellWindow::PRINTREPORT},
        {"IMPORTDATA", &Zph2ShellWindow::IMPORTDATA},
        {"SETDBFDIR", &Zph2ShellWindow::SETDBFDIR},
        {"SETIODIR", &Zph2ShellWindow::SETIODIR},
        {"HELPINDEX", &Zph2ShellWindow::HELPINDEX},
        {"HELPCONTENTS", &Zph2ShellWindow::HELPCONTENTS},
        {"HELPUSINGHELP", &Zph2ShellWindow::HELPUSINGHELP},
        {"BACKUP", &Zph2ShellWindow::BACKUP},
        {"RESTORE", &Zph2ShellWindow::RESTORE},
        {"VERIFYINDEXES", &Zph2ShellWindow::VERIFYINDEXES},
        {"ZAPIT", &Zph2ShellWindow::ZAPIT},
    };
    gui::onMemberCommands(*this, commands);
    // REINDEX takes a bool, unlike the parameterless methods in the table above, so it goes
    // through a lambda. Called from the menu, force is false.
    onCommand(QStringLiteral("REINDEX"), [this] { REINDEX(); });
    registerWindowClass(QStringLiteral("ABOUTDIALOG"), [this] { showAboutDialog(this); });
}

void Zph2ShellWindow::openChild(gui::DataWindow* window) {
    showChild(window);
    addChildWindow(window);
}

void Zph2ShellWindow::BROWSEEVENTS() {
    if (!accessAllowed(this, ACCESSREPORTMAX, kRefusal)) return;
    openChild(EventBrowser::create(*this, EventBrowser::Kind::Events));
}

void Zph2ShellWindow::NEWEVENT() {
    // The check comes before the hook, so a refused user never reaches the other subsystem.
    if (!accessAllowed(this, ACCESSEDITMAX, kRefusalSpaced)) return;
    // Calling an empty std::function throws, hence the test.
    if (hooks().newEvent) hooks().newEvent(*this);
}

void Zph2ShellWindow::KELOEXPORT() {
    if (!accessAllowed(this, ACCESSREPORTMAX, kRefusal)) return;
    openChild(EventBrowser::create(*this, EventBrowser::Kind::Export));
}

void Zph2ShellWindow::PRINTREPORT() {
    if (!accessAllowed(this, ACCESSREPORTMAX, kRefusal)) return;
    openChild(EventBrowser::create(*this, EventBrowser::Kind::Report));
}

void Zph2ShellWindow::IMPORTDATA() {
    if (!accessAllowed(this, ACCESSEDITMAX, kRefusalSpaced)) return;
    if (hooks().importData) hooks().importData(*this);
}

void Zph2ShellWindow::REINDEX(bool force) {
    // After this run, a file that is still damaged may be reported once more.
    damagedSaid_.clear();
    // Not registered: the reindex window takes part in no broadcast.
    auto* w = new ReindexWindow(this);
    // SETUP must receive force before the window is shown, since force decides how the question is
    // put.
    w->SETUP(force);
    showChild(w);
}

void Zph2ShellWindow::indexDamaged(const QString& message) {
    // The reindex itself meets the damaged files it is about to build anew.
    for (const ReindexWindow* open : findChildren<ReindexWindow*>())
        if (open->isVisible()) return;
    // The text before the first colon is the key, so "a.idx: bad page" and "a.idx: bad header"
    // count as one file. insert reports false in second for a key already held. A message without
    // a colon is its own key.
    if (!damagedSaid_.insert(message.section(QLatin1Char(':'), 0, 0)).second) return;
    // Once the table operation that met it has returned.
    QTimer::singleShot(0, this, [this, message] {
        gui::stopBox(this, QStringLiteral("Reindex files."), message);
        // If the children are not all closed, nothing is rebuilt, and the file stays noted, so it
        // is not reported again before the next REINDEX.
        if (closeAllChildren()) REINDEX(true);
    });
}

void Zph2ShellWindow::SETDBFDIR() {
    Globals& g = globals();
    // The stored directory is both the starting point of the dialog and the value that stays in
    // dir when the dialog is cancelled or the write fails.
    std::string dir = zephor::rt::RTrim(zephor::codes::PeekPathSettings(g.GSTARTDIR).dbfPath);
    const QString chosen = gui::folderDialog(this, QStringLiteral("Data Directory"), QString::fromStdString(dir));
    if (!chosen.isEmpty()) {
        std::string written;
        if (zephor::codes::WriteDbfPath(g.GSTARTDIR, chosen.toStdString(), &written) == zephor::codes::PathStatus::Ok)
            dir = written;
        else
            gui::errorBox(this, QStringLiteral("ERROR"), QStringLiteral("Cannot write the database directory to PATH.DBF"));
    }
    // This is reached after a cancel or a failed write too; the stored directory is then checked
    // and applied again. Without an event table, the search path and GDBFDIR keep their present
    // values.
    if (!hasEventTable(dir)) {
        gui::stopBox(this, QStringLiteral("Databases are Missing!"), QStringLiteral("Enter a valid directory for Databases!"));
        return;
    }
    zephor::rt::SetPath(dir);
    g.GDBFDIR = dir;
}

void Zph2ShellWindow::SETIODIR() {
    Globals& g = globals();
    const std::string start = zephor::rt::RTrim(zephor::codes::PeekPathSettings(g.GSTARTDIR).ioPath);
    const QString chosen =
        gui::folderDialog(this, QStringLiteral("Default Input/Output Directory"), QString::fromStdString(start));
    // A cancel ends the command here, unlike in SETDBFDIR, as there is nothing to check again.
    if (chosen.isEmpty()) return;
    std::string written;
    // GIODIR takes the path handed back in written, not the text chosen in the dialog, so the
    // program uses what was stored.
    if (zephor::codes::WriteIoPath(g.GSTARTDIR, chosen.toStdString(), &written) == zephor::codes::PathStatus::Ok)
        g.GIODIR = written;
    else
        gui::errorBox(this, QStringLiteral("ERROR"), QStringLiteral("Cannot write the exchange directory to PATH.DBF"));
}

void Zph2ShellWindow::showHelp(const QString& topic) {
    // No help viewer on this platform: the topic asked for is shown in the status bar.
    statusBar()->showMessage(QStringLiteral("Help \"Zephor\": %1").arg(topic), 5000);
}

void Zph2ShellWindow::HELPINDEX() { showHelp(QStringLiteral("Index")); }
void Zph2ShellWindow::HELPCONTENTS() { showHelp(QStringLiteral("Contents")); }
void Zph2ShellWindow::HELPUSINGHELP() { showHelp(QStringLiteral("HelpOnHelp")); }

void Zph2ShellWindow::BACKUP() {
    Globals& g = globals();
    if (!accessAllowed(this, ACCESSREPORTMAX, kRefusalSpaced)) return;
    // The dialog and the archiver both take the current directory, so the change has to come
    // first. With no exchange directory set, the current one stays.
    if (!g.GIODIR.empty()) zephor::rt::DirChange(g.GIODIR);
    // The proposed name is EV followed by two digits each for year, month and day.
    const QString proposed = QStringLiteral("EV") + QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    const QString archive = gui::saveFileDialog(this, QStringLiteral("Backup"), QDir::currentPath(), proposed);
    if (archive.isEmpty()) return;
    gui::BusyPointer busy;
    // The archiver lies in the start directory; it runs on its own, its outcome is not read.
    QProcess::startDetached(QString::fromStdString(g.GSTARTDIR + "arj"),
                            {QStringLiteral("a"), QStringLiteral("-v1440"), archive,
                             QStringLiteral("!") + QString::fromStdString(g.GSTARTDIR + "ZphBack.lst")},
                            QDir::currentPath());
}

// Unpacks a chosen archive into the database directory and then rebuilds the indexes, which must
// match the restored tables. Unlike BACKUP it waits for the archiver, and the shell does not
// respond meanwhile.
void Zph2ShellWindow::RESTORE() {
    Globals& g = globals();
    if (!g.GIODIR.empty()) zephor::rt::DirChange(g.GIODIR);
    const QString archive = gui::openFileDialog(this, QStringLiteral("Restore"), QDir::currentPath(), QStringLiteral("*.ARJ"));
    if (archive.isEmpty()) return;
    bool started = false;
    {
        // The inner block ends the busy pointer before REINDEX opens its window.
        gui::BusyPointer busy;
        QProcess arj;
        arj.setWorkingDirectory(QDir::currentPath());
        arj.start(QString::fromStdString(g.GSTARTDIR + "arj"),
                  {QStringLiteral("e"), QStringLiteral("-e"), QStringLiteral("-v"), QStringLiteral("-y"), archive,
                   QString::fromStdString(g.GDBFDIR), QStringLiteral("*.*")});
        // The indexes are rebuilt only after the archiver has put every file in place.
        started = arj.waitForStarted(-1);
        // -1 means no time limit, however long the archive takes to unpack.
        if (started) arj.waitForFinished(-1);
    }
    // If the archiver could not be started, nothing was unpacked and there is nothing to rebuild.
    if (started) REINDEX(true);
}

void Zph2ShellWindow::ZAPIT() {
    if (!accessAllowed(this, ACCESSZAPMAX, kRefusalSpaced)) return;
    // Which tables were to be emptied was never settled; the question stays, and no success is
    // reported for an erase that does not happen.
    gui::askYesNo(this, QStringLiteral("ZAP All"), QStringLiteral("Do You want to Erase all Data?"));
}

bool Zph2ShellWindow::QUERYCLOSE() {
    return gui::askYesNo(this, QStringLiteral("Zephor Reporter"), QStringLiteral("Are you sure you want to leave?"));
}

}  // namespace zephor::shell
