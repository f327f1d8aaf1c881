#include "zephor/exchange/exchange_commands.h"

#include <QDir>
#include <QString>

#include <filesystem>
#include <variant>

#include "zephor/events/event_windows.h"
#include "zephor/exchange/exchange_file.h"
#include "zephor/exchange/export_lines.h"
#include "zephor/exchange/staging.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/files.h"
#include "zephor/platform/runtime/settings.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"

namespace zephor::exchange {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The exchange directory is current while the command runs; the directory before it is current
// again afterwards, however the command ends, so that later prints and tables are found where
// they were.
class InExchangeDirectory {
public:
    InExchangeDirectory() : before_(fs::current_path(ignored_)) {
        const std::string dir = shell::globals().GIODIR;
        if (!dir.empty()) rt::DirChange(dir);
    }
    ~InExchangeDirectory() {
        if (!before_.empty()) fs::current_path(before_, ignored_);
    }
    InExchangeDirectory(const InExchangeDirectory&) = delete;
    InExchangeDirectory& operator=(const InExchangeDirectory&) = delete;

private:
    std::error_code ignored_;
    fs::path before_;
};

void Stop(QWidget* owner, const char* title, const QString& text) { gui::stopBox(owner, QString::fromLatin1(title), text); }

// Empties the export line table for this export; false (after the message) when it is open
// elsewhere.
bool EmptyLineTable(QWidget* owner) {
    tables::OpenArgs exclusive;
    exclusive.shared = false;
    tables::DataServer lines("ASCITEMP", exclusive);
    bool emptied = lines.Used() && lines.FLock() && lines.Zap();
    lines.Close();
    if (!emptied) Stop(owner, "Database error!", QStringLiteral("The file: ASCITEMP is open!"));
    return emptied;
}

// The line table keeps the lines of the last export (each cut to its field's width).
void KeepLines(const std::vector<std::string>& lines) {
    tables::DataServer table("ASCITEMP");
    const int pos = table.FieldPos("TXTFLD");
    if (!table.Used() || pos == 0) return;
    for (const std::string& line : lines) {
        table.Append();
        table.FieldPutRaw(pos, line);
        table.Commit();
    }
}

}  // namespace

void ExportEvent(QWidget* owner, zephor::table::DbServer& events) {
    if (!shell::accessAllowed(owner, shell::ACCESSREPORTMAX, shell::kRefusalSpaced)) return;
    if (events.Eof() || !events.GetLogical("COMPLETE")) {
        Stop(owner, "Incomplete data set!", QStringLiteral("This event is NOT completed!"));
        return;
    }
    const int keyPos = events.FieldPos("EV1010");
    const std::string key = keyPos > 0 ? events.FieldGetRaw(keyPos) : std::string();
    if (!PackagesComplete(key)) {
        Stop(owner, "Incomplete data set!", QStringLiteral("One of the packages for this event is NOT completed!"));
        return;
    }
    InExchangeDirectory inExchangeDirectory;
    if (!EmptyLineTable(owner)) return;
    std::vector<std::string> lines;
    {
        gui::BusyPointer busy;
        lines = ExchangeLines(events);
        KeepLines(lines);
    }
    const std::string proposed = DefaultFileName(key, events.FieldGet("EV1020").AsDate());
    const QString chosen = gui::saveFileDialog(owner, QString(), QDir::currentPath(), Q(rt::OemToUtf8(proposed)));
    if (!chosen.isEmpty()) {
        std::string why;
        if (!WriteExchangeFile(fs::path(chosen.toStdString()), lines, why))
            Stop(owner, "Copy Event", QStringLiteral("The file: %1 could not be written!\n%2").arg(chosen, Q(why)));
    }
    rt::SetExclusive(false);
}

events::EventsEditWindow* ImportEvent(shell::Zph2ShellWindow& shell) {
    // The shell's "&Load Event" has tested the access level.
    InExchangeDirectory inExchangeDirectory;
    const QString chosen = gui::openFileDialog(&shell, QString(), QDir::currentPath(), QStringLiteral("*.TXT *.txt"));
    if (chosen.isEmpty()) return nullptr;
    std::variant<ExchangeContent, ReadError> read;
    {
        gui::BusyPointer busy;
        read = LoadExchangeFile(fs::path(chosen.toStdString()));
    }
    if (const ReadError* e = std::get_if<ReadError>(&read)) {
        Stop(&shell, "Input file error!", QStringLiteral("The file: %1 is NOT in the correct format!\n%2").arg(chosen, Q(rt::OemToUtf8(e->Text()))));
        return nullptr;
    }
    // An event whose key is stored already is staged all the same: the user reviews it, and its
    // save refuses it.
    const ExchangeContent& content = std::get<ExchangeContent>(read);
    StagingResult staged;
    {
        gui::BusyPointer busy;
        staged = StageExchangeContent(content);
    }
    if (staged.failure) {
        Stop(&shell, "Database error!", staged.failure->openTable.empty() ? Q(staged.failure->message)
                                                                          : QStringLiteral("The file: %1 is open!").arg(Q(staged.failure->openTable)));
        return nullptr;
    }
    return events::openImportReview(shell, staged.eventRecord);
}

void installExchange() {
    shell::hooks().exportEvent = [](QWidget* owner, zephor::table::DbServer& events) { ExportEvent(owner, events); };
    shell::hooks().importData = [](shell::Zph2ShellWindow& s) { ImportEvent(s); };
}

}  // namespace zephor::exchange
