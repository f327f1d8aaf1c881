#include "zephor/printing/hand_off.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputEvent>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "zephor/packages/package_windows.h"
#include "zephor/events/event_windows.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/table/dbserver.h"
#include "zephor/printing/print_lines.h"
#include "zephor/printing/table_lookups.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"

namespace zephor::printing {

namespace {

constexpr DocumentFiles kFiles[] = {
    {"PRNTFILE", "Prntfile.dbf", "PRNTFILE", "PRNTFILE.DBF", 1},
    {"PRNTFIL2", "Prntfil2.dbf", "PRNTFIL2", "PRNTFIL2.DBF", 2},
    {"PRNTFIL3", "Prntfil3.dbf", "PRNTFIL3", "PRNTFIL3.DBF", 3},
};
constexpr std::size_t kFieldWidth = 80;  // RI_LIBRARY and RI_MASTER

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Refuse(QWidget* owner, const QString& text) { gui::stopBox(owner, QStringLiteral("Database error!"), text); }

// The file of the start directory whose name matches without regard to case ("" when none).
std::string InStartDir(const std::string& dir, const std::string& name) {
    std::error_code e;
    const std::filesystem::path exact = std::filesystem::path(dir) / name;
    if (std::filesystem::is_regular_file(exact, e)) return exact.string();
    for (std::filesystem::directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
        const std::string n = it->path().filename().string();
        if (zephor::rt::EqualNoCase(n, name)) return it->path().string();
    }
    return {};
}

// A print holds its print-line table from the moment it empties it until the runtime it started
// for it has ended: one lock on a byte of the table file that no table lock uses, taken by every
// process of this program that prints from the start directory. A second print of the same
// document, in another window or by another user, waits for it a while and is then refused; it
// never refills the table under a runtime that has yet to read it. -1 when the time ran out.
int HoldPrintLines(const std::string& file) {
    constexpr off_t kHandOffByte = 999999998;  // below the append lock and the record locks
    const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHandOffByte;
    lock.l_len = 1;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
        if ((errno != EAGAIN && errno != EACCES) || waited.elapsed() > 5000) break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    }
    ::close(fd);
    return -1;
}

// The record's fields, kept apart from the server (a walk moves it on).
Fields Snapshot(const zephor::table::DbServer& server) {
    auto values = std::make_shared<std::map<std::string, zephor::rt::Value>>();
    for (int i = 1; i <= server.FCount(); ++i) (*values)[server.FieldName(i)] = server.FieldGet(i);
    return [values](std::string_view field) {
        auto it = values->find(zephor::rt::Upper(field));
        return it == values->end() ? zephor::rt::Value() : it->second;
    };
}

// Detail texts come from the staging memo table while an exchange file is reviewed.
std::string MemoClassFor(const zephor::table::DbServer& server) {
    const std::string name = server.Name();
    return name == "TEMPEVEN" || name == "TEMPPACK" ? "TEMPMEMO" : "MEMOTEXT";
}

}  // namespace

const DocumentFiles& FilesOf(Document document) { return kFiles[static_cast<int>(document) - 1]; }

bool PrintDocument(QWidget* owner, Document document, const std::function<std::vector<std::string>()>& lines) {
    const shell::Globals& g = shell::globals();
    if (g.GACCESSLEVEL > shell::ACCESSREPORTMAX) {
        gui::stopBox(owner, QStringLiteral("Funktionen inte tillgänglig"), QStringLiteral("Kolla din behörighetsnivå!"));
        return false;
    }
    const DocumentFiles& files = FilesOf(document);
    const std::string startDir = g.GSTARTDIR;
    const QString isOpen = QStringLiteral("The file: %1 is open!").arg(QString::fromLatin1(files.name));
    // Everything the hand-off needs is checked before anything is written.
    const std::string library = startDir + "ZEPHOR.RP5", master = startDir + files.master;
    if (library.size() > kFieldWidth || master.size() > kFieldWidth) {
        Refuse(owner, QStringLiteral("The start directory %1 is too long for the run-control table QVWRUNIN.DBF (at most %2 characters).")
                          .arg(Q(startDir))
                          .arg(int(kFieldWidth - std::string("ZEPHOR.RP5").size())));
        return false;
    }
    const std::string control = InStartDir(startDir, "QVWRUNIN.DBF"), lineTable = InStartDir(startDir, files.file);
    if (control.empty()) {
        Refuse(owner, QStringLiteral("The file: QVWRUNIN.DBF is missing in %1!").arg(Q(startDir)));
        return false;
    }
    if (lineTable.empty()) {
        Refuse(owner, QStringLiteral("The file: %1 is missing in %2!").arg(QString::fromLatin1(files.file), Q(startDir)));
        return false;
    }
    if (InStartDir(startDir, "ZEPHOR.RP5").empty()) {
        Refuse(owner, QStringLiteral("The report library ZEPHOR.RP5 is missing in %1!").arg(Q(startDir)));
        return false;
    }
    if (RuntimeRuns::ProgramPath().empty()) {
        Refuse(owner, QStringLiteral("The report runtime qvwrun is missing beside this program."));
        return false;
    }
    // A run of the same document that is still going may not yet have opened its table: it is
    // not refilled under it.
    if (RuntimeRuns::Instance().Running(document)) {
        Refuse(owner, isOpen);
        return false;
    }
    const int held = HoldPrintLines(lineTable);
    if (held < 0) {
        Refuse(owner, isOpen);
        return false;
    }
    // Given up when the print goes no further, else when its runtime has ended.
    struct Hold {
        int fd;
        ~Hold() {
            if (fd >= 0) ::close(fd);
        }
    } hold{held};
    {
        zephor::tables::OpenArgs exclusive;
        exclusive.file = lineTable;
        exclusive.shared = false;
        zephor::tables::DataServer empty(files.cls, exclusive);
        const bool emptied = empty.Used() && empty.Zap();
        empty.Close();
        if (!emptied) {
            Refuse(owner, isOpen);
            return false;
        }
    }
    gui::BusyPointer busy;
    {
        zephor::tables::OpenArgs shared;
        shared.file = lineTable;
        zephor::tables::DataServer table(files.cls, shared);
        for (const std::string& line : lines()) {
            table.Append();
            if (!line.empty()) table.Put("TEXTFLD", zephor::rt::Value(line));
        }
        table.Close();
    }
    {
        zephor::tables::OpenArgs args;
        args.file = control;
        zephor::tables::DataServer run("QVWRUNTABLE", args);
        if (!run.Used() || !run.GoTo(files.record) || run.Eof()) {
            Refuse(owner, QStringLiteral("The file: QVWRUNIN.DBF cannot be written (record %1)!").arg(files.record));
            return false;
        }
        run.Put("RI_LIBRARY", zephor::rt::Value(library));
        run.Put("RI_MASTER", zephor::rt::Value(master));
        run.Commit();
        run.Close();
    }
    if (!RuntimeRuns::Instance().Start(owner, document, startDir, hold.fd)) return false;
    hold.fd = -1;
    return true;
}

RuntimeRuns::RuntimeRuns() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

bool RuntimeRuns::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            lastInputTime_ = std::max(lastInputTime_, static_cast<const QInputEvent*>(event)->timestamp());
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

// The desktop's hand-over of activation: on X11 a startup id carrying the time of the user's
// action that asked for the print (the input events' times there are the X server's), which the
// runtime's toolkit puts on its first window. A token this program was started with is spent by
// its own first window, so none is passed on.
QProcessEnvironment RuntimeRuns::Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && lastInputTime_ != 0)
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("zephor-qvwrun-%1-%2_TIME%3")
                                                             .arg(QCoreApplication::applicationPid())
                                                             .arg(++started_)
                                                             .arg(lastInputTime_));
    return env;
}

RuntimeRuns& RuntimeRuns::Instance() {
    static RuntimeRuns* runs = new RuntimeRuns;  // lives as long as the program
    return *runs;
}

std::string RuntimeRuns::ProgramPath() {
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/qvwrun");
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? path.toStdString() : std::string();
}

bool RuntimeRuns::Running(Document document) const {
    for (const Run& r : runs_)
        if (r.document == document && r.process->state() != QProcess::NotRunning) return true;
    return false;
}

bool RuntimeRuns::Start(QWidget* owner, Document document, const std::string& startDir, int heldLines) {
    auto* process = new QProcess(this);
    // By its full path, with an argument list and the start directory, whatever directory an
    // export or import left current.
    process->setProgram(Q(ProgramPath()));
    process->setArguments({QStringLiteral("qvwrunin.dbf"), QString::number(FilesOf(document).record), QStringLiteral("/WY")});
    process->setWorkingDirectory(Q(startDir));
    process->setProcessEnvironment(Environment());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::finished, this, [this, process] { Finished(process); });
    process->start();
    if (!process->waitForStarted(10000)) {
        gui::stopBox(owner, QStringLiteral("QVWRUN"), QStringLiteral("The report runtime could not be started: %1").arg(process->errorString()));
        process->deleteLater();
        return false;
    }
    runs_.push_back({document, process, heldLines});
    return true;
}

// The runtime tells the user of its own failures in its own boxes; its result table is not read
// again here, so that a failed print shows one message. Only a runtime that crashed, and so could
// tell nothing, is reported.
void RuntimeRuns::Finished(QProcess* process) {
    std::erase_if(runs_, [process](const Run& r) {
        if (r.process != process) return false;
        if (r.heldLines >= 0) ::close(r.heldLines);  // the next print may refill the table
        return true;
    });
    process->deleteLater();
    if (process->exitStatus() == QProcess::CrashExit)
        gui::stopBox(nullptr, QStringLiteral("QVWRUN"),
                     QStringLiteral("The report runtime stopped unexpectedly; the document was not printed."));
}

void installPrinting() {
    RuntimeRuns::Instance();  // watches the user's input from now on
    auto printEvent = [](QWidget* owner, zephor::table::DbServer& events, EventFormFrom from) {
        PrintDocument(owner, Document::Event, [&] {
            TableLookups lookups(MemoClassFor(events));
            return EventFormLines(Snapshot(events), lookups, from);
        });
    };
    shell::hooks().printEvent = [printEvent](QWidget* owner, zephor::table::DbServer& events) { printEvent(owner, events, EventFormFrom::Browser); };
    events::eventHooks().printEvent = [printEvent](QWidget* owner, zephor::table::DbServer& events) {
        printEvent(owner, events, EventFormFrom::EditWindow);
    };
    shell::hooks().printEventWithPackages = [](QWidget* owner, zephor::table::DbServer& events) {
        PrintDocument(owner, Document::Report, [&] {
            TableLookups lookups;
            const Fields event = Snapshot(events);
            std::vector<Fields> packages;
            zephor::tables::DataServer walk("PACKAGE");
            const zephor::rt::Value key = events.FieldGet("EV1010");
            if (walk.Used() && walk.Seek(key))
                for (; !walk.Eof() && walk.FieldGet("EV1010").AsString() == key.AsString(); walk.Skip()) packages.push_back(Snapshot(walk));
            walk.Close();
            return EventReportLines(event, packages, lookups);
        });
    };
    packages::packageHooks().printPackage = [](QWidget* owner, gui::TableCursor& packages) {
        auto* cursor = dynamic_cast<gui::DbServerCursor*>(&packages);
        if (!cursor) return;
        const bool editWindow = dynamic_cast<packages::PackageEditWindow*>(owner) != nullptr;
        PrintDocument(owner, Document::Package, [&] {
            TableLookups lookups(MemoClassFor(cursor->server()));
            return PackageFormLines(Snapshot(cursor->server()), lookups, editWindow);
        });
    };
}

}  // namespace zephor::printing
