/*
 * Takes the program from process start to the event loop and back, and supplies the opening and
 * about dialogs. run creates the application object and hands over to APPSTART, which fills the
 * shared globals through INITPARAMS, repairs interrupted work, shows the opening dialog and then
 * runs the shell window. The order matters: the repair needs the database directory from
 * INITPARAMS, and it must be over before a window shows the tables. While the shell runs, a table
 * error hook passes damaged indexes on to it.
 */
#include "zephor/shell/startup.h"

#include "zephor/codes/path_settings.h"
#include "zephor/exchange/acceptance.h"
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/datetext.h"
#include "zephor/platform/gui/icons.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/gui/screen_log.h"
#include "zephor/platform/gui/settings_store.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/dbserver.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QTextStream>

#include <sys/sysinfo.h>

namespace zephor::shell {
namespace {

using gui::ControlKind;
using gui::ControlSpec;

constexpr ControlSpec kOpeningControls[] = {
    {100, ControlKind::CentredText, "ZEPHORTEXT", 10, 8, 193, 20, "ZEPHOR"},
    {101, ControlKind::CentredText, "TITLETEXT", 10, 30, 193, 18, "Database on Events in the Transportation of Radioactive Material"},
    {105, ControlKind::CentredText, "REPORTINGTEXT", 10, 50, 193, 10, "Reporting tool"},
    {104, ControlKind::Picture, "KELOBITMAP", 90, 62, 33, 30},
    {103, ControlKind::CentredText, "CREDITTEXT", 10, 94, 193, 10, "Built for the national reporting offices"},
    {102, ControlKind::DefaultButton, "OKBUTTON", 81, 110, 50, 14, "OK"},
};
constexpr gui::FormSpec kOpeningForm{"OpeningDialog", "", 213, 131, kOpeningControls};

constexpr ControlSpec kAboutControls[] = {
    {100, ControlKind::CentredText, "VERSIONTEXT", 10, 8, 256, 12, "ZEPHOR - Reporting tool - Version 1.0005"},
    {101, ControlKind::FixedText, "MEMORYLABEL", 90, 30, 60, 10, "Memory:"},
    {102, ControlKind::FixedText, "FREEMEMORYTEXT", 155, 30, 100, 10},
    {103, ControlKind::FixedText, "RESOURCESLABEL", 90, 44, 60, 10, "Resources:"},
    {104, ControlKind::FixedText, "FREERESOURCESTEXT", 155, 44, 100, 10},
    {106, ControlKind::Picture, "KELOBITMAP", 20, 28, 50, 50},
    {107, ControlKind::CentredText, "CREDITTEXT", 10, 88, 256, 10, "Built for the national reporting offices"},
    {105, ControlKind::DefaultButton, "OKBUTTON", 113, 110, 50, 14, "O&K"},
};
constexpr gui::FormSpec kAboutForm{"_AboutDialog", "About Zephor Reporter", 276, 133, kAboutControls};

}  // namespace

void INITPARAMS() {
    Globals& g = globals();
    // The epoch 1990 and the country code 2 are given again to setDateSettings below; change them
    // together, so that the runtime and the forms treat dates alike.
    zephor::rt::SetEpoch(1990);
    zephor::rt::SetDateCountry(2);
    zephor::rt::SetDecimalSep('.');
    zephor::rt::SetDecimal(3);
    // Dates are shown with four-digit years, as the forms' hints ask them to be typed; two-digit
    // years typed are still placed by the epoch.
    gui::setDateSettings({2, 1990, true});

    // Has to come first, as PATH.DBF is looked for here. The shell also builds the path of the
    // archiver from it by plain appending.
    g.GSTARTDIR = zephor::rt::CurDirFull();
    zephor::codes::PathStatus status = zephor::codes::PathStatus::Ok;
    const zephor::codes::PathSettings paths = zephor::codes::ReadPathSettings(g.GSTARTDIR, &status);
    // WroteDefault raises no error here; it only leaves the exchange directory empty below.
    if (status == zephor::codes::PathStatus::NoTable || status == zephor::codes::PathStatus::NoRow) {
        // The platform's error report; the directories fall back to their defaults.
        gui::errorBox(nullptr, QStringLiteral("ERROR"),
                      QStringLiteral("Cannot read the settings table PATH.DBF in %1").arg(QString::fromStdString(g.GSTARTDIR)));
    }
    g.GDBFDIR = paths.dbfPath;
    // An empty GIODIR makes BACKUP and RESTORE stay in the current directory.
    g.GIODIR = status == zephor::codes::PathStatus::WroteDefault ? std::string() : paths.ioPath;

    // The file is looked for by its exact name first, then without regard to case.
    const std::filesystem::path eventFile = g.GDBFDIR + "event.dbf";
    // A missing event table does not stop the start, because the shell's menu is where another
    // directory can be set.
    if (!std::filesystem::exists(eventFile) && !zephor::rt::ResolveCase(eventFile)) {
        gui::stopBox(nullptr, QStringLiteral("Can't find any databases!"),
                     QStringLiteral("You must specify a valid database directory! (Menu: System)"));
    }
    // The database directory is named before the start directory.
    zephor::rt::SetPath(g.GDBFDIR + ";" + g.GSTARTDIR);

    g.GACCESSLEVEL = gui::accessLevel();
    g.GFILTER.clear();
    // Fields and values belong together by position, six of each. The second and third are the
    // lower and upper bound of EV1020 and so hold empty dates, the others empty texts. Add or move
    // an entry in both lists at once.
    g.GFILTERFIELDS = {"EV1015", "dtoc(EV1020)>=", "dtoc(EV1020)<=", "EV1111", "EV1420", "EV1440"};
    g.GFILTERVALUES = {zephor::rt::Value(""), zephor::rt::Value(zephor::rt::Date{}), zephor::rt::Value(zephor::rt::Date{}),
                       zephor::rt::Value(""), zephor::rt::Value(""), zephor::rt::Value("")};
}

// sysinfo counts memory in units of mem_unit bytes: 2000000 free units of 1 byte give 1953 Kb. The
// cast comes before the multiplication, so the product is formed in 64 bits. If the call fails, 0
// is shown.
QString FREEMEMORY() {
    struct sysinfo info {};
    unsigned long long kb = 0;
    if (::sysinfo(&info) == 0) kb = static_cast<unsigned long long>(info.freeram) * info.mem_unit / 1024;
    return QString::number(kb) + QStringLiteral(" Kb Free");
}

QString FREERESOURCES() {
    // Free system resources in per cent: the share of free memory, as an unsigned 16-bit number.
    struct sysinfo info {};
    unsigned percent = 0;
    // Both figures are in the same unit, so mem_unit cancels out: 3 free of 8 give 37.5, cut to
    // 37. The test of totalram avoids a division by zero, and a failed call shows 0.
    if (::sysinfo(&info) == 0 && info.totalram > 0) percent = static_cast<unsigned>(100.0 * info.freeram / info.totalram);
    return QString::number(static_cast<quint16>(percent)) + QStringLiteral("% Free");
}

void showOpeningDialog() {
    gui::DialogWindow dialog;
    dialog.setObjectName(QStringLiteral("OPENINGDIALOG"));
    // Without a frame there is no title bar to close the dialog with, so the OK command below has
    // to end it.
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog.buildForm(kOpeningForm);
    QFont big(QStringLiteral("DejaVu Sans"), 24, QFont::Bold);
    dialog.control("ZEPHORTEXT")->setFont(big);
    dialog.control("TITLETEXT")->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    for (const char* name : {"ZEPHORTEXT", "TITLETEXT", "REPORTINGTEXT"})
        dialog.control(name)->setStyleSheet(QStringLiteral("color: #1a3c78"));
    dialog.control("CREDITTEXT")->setStyleSheet(QStringLiteral("color: #7a5a10"));
    dialog.control<QLabel>("KELOBITMAP")->setPixmap(gui::programIcon().pixmap(48, 48));
    // The handler belongs to the dialog it refers to, so capturing the local by reference holds
    // for as long as the handler exists.
    dialog.onCommand(QStringLiteral("OKBUTTON"), [&dialog] { dialog.accept(); });
    gui::logFirstPaint(dialog, QStringLiteral("opening dialog painted"));
    gui::runModal(dialog);
}

void showAboutDialog(QWidget* owner) {
    gui::DialogWindow dialog(owner);
    dialog.setObjectName(QStringLiteral("ABOUTDIALOG"));
    dialog.buildForm(kAboutForm);
    // Both figures are read once, as the dialog opens, and do not change while it is shown.
    dialog.control<QLabel>("FREEMEMORYTEXT")->setText(FREEMEMORY());
    dialog.control<QLabel>("FREERESOURCESTEXT")->setText(FREERESOURCES());
    dialog.control("CREDITTEXT")->setStyleSheet(QStringLiteral("color: #7a5a10"));
    dialog.control<QLabel>("KELOBITMAP")->setPixmap(gui::programIcon().pixmap(48, 48));
    dialog.onCommand(QStringLiteral("OKBUTTON"), [&dialog] { dialog.accept(); });
    gui::runModal(dialog);
}

int APPSTART() {
    // These two settings come before INITPARAMS, which already reads a table, PATH.DBF.
    zephor::rt::SetDeleted(true);
    zephor::rt::SetExclusive(false);
    INITPARAMS();
    // What a table write cut off (a killed reindex, a full disk) is repaired before the tables
    // are shown: every table of the database, not only those a window opens first.
    zephor::table::RepairUnfinishedWork(globals().GDBFDIR);
    // An acceptance of an import that the program did not finish is undone before any window
    // shows the tables.
    if (std::string why; !zephor::exchange::RecoverUnfinishedAcceptance(&why))
        gui::stopBox(nullptr, QStringLiteral("Import Event"),
                     QStringLiteral("An import that was cut off could not be undone; it is tried again at the next start.\n%1")
                         .arg(QString::fromStdString(why)));
    // Shown before the shell exists, so no child window or error hook is active yet.
    showOpeningDialog();
    Zph2ShellWindow shell;
    // A damaged index that any window meets is said, and the reindex offered.
    const zephor::table::ErrorHook before = zephor::table::SetErrorHook([&shell](const zephor::table::Error& e) {
        // Other errors are not handled here. The hook runs inside the failing table operation,
        // which is why indexDamaged puts its box off until later.
        if (e.code == zephor::table::Status::BadIndex) shell.indexDamaged(QString::fromStdString(e.message));
    });
    shell.show();
    const int code = QApplication::exec();
    // The hook refers to the local shell, so the former hook must be back in place before the
    // shell is destroyed on return.
    zephor::table::SetErrorHook(before);
    return code;
}

// The application object must exist before APPSTART, since INITPARAMS may already show message
// boxes. The result is the exit code of the event loop.
int run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZEPHOR"));
    QApplication::setWindowIcon(gui::programIcon());
    return APPSTART();
}

}  // namespace zephor::shell
