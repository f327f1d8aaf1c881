/*
 * Rebuilds the indexes of six tables and packs them, one after the other, when the user presses
 * OK. The steps come from kSteps; for each one OKBUTTON() opens the table exclusively, creates its
 * one or two indexes, packs it and closes it. A table that fails is reported and counted, and the
 * work goes on with the next. Progress comes back through DOPROGRESS(), which the index build
 * calls by way of the order condition.
 */
#include "zephor/shell/reindex_window.h"

#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/settings.h"
#include "zephor/shell/globals.h"
#include "zephor/tables/data_server.h"

#include <QApplication>
#include <QLabel>

namespace zephor::shell {
namespace {

using gui::ControlKind;

constexpr gui::ControlSpec kReindexControls[] = {
    {101, ControlKind::CentredText, "VFILETEXT", 8, 6, 185, 18, "Do You want to reindex the databases?"},
    {100, ControlKind::ProgressBar, "PROGRESSBAR", 8, 28, 185, 10},
    {102, ControlKind::DefaultButton, "OKBUTTON", 40, 46, 50, 14, "OK"},
    {103, ControlKind::PushButton, "CANCELBUTTON", 110, 46, 50, 14, "Cancel"},
};
constexpr gui::FormSpec kReindexForm{"ReindexWindow", "Reindex files.", 201, 68, kReindexControls};

// Chooses between GSTARTDIR and GDBFDIR as the place of the index files.
enum class Dir { Start, Database };

// A null second key means that the table has one index.
struct Step {
    const char* tableClass;
    Dir dir;
    const char* firstText;
    const char* secondText;  // before the second index; nullptr: text and bar stay
    const char* keys[2];
};

// Six tables in this order; the index file names are those the table classes open.
constexpr Step kSteps[] = {
    {"ICAOCODE", Dir::Start, "Reindexing ICAOCode.DBF ...", nullptr, {"State", "ICAOCode"}},
    {"QVWRUNTABLE", Dir::Start, "Reindexing DAVRunin.DBF ...", nullptr, {"RI_Report", nullptr}},
    {"EVENTS", Dir::Database, "Reindexing Event.DBF ...", "Reindexing Event.DBF Index2...", {"EV1010", "DTOS(EV1020)+EV1010"}},
    {"PACKAGE", Dir::Database, "Reindexing Package.DBF ...", nullptr, {"EV1010", nullptr}},
    {"MEMOTEXT", Dir::Database, "Reindexing Memo.DBF ...", nullptr, {"OP_Memo", nullptr}},
    {"TEMPMEMO", Dir::Database, "Reindexing TempMemo.DBF ...", nullptr, {"OP_Memo", nullptr}},
};

}  // namespace

ReindexWindow::ReindexWindow(QWidget* owner) : gui::DataWindow(owner) {
    setObjectName(QStringLiteral("REINDEXWINDOW"));
    buildForm(kReindexForm);
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
}

// With force only the text changes; the Cancel button still works.
ReindexWindow* ReindexWindow::SETUP(bool force) {
    if (force) {
        auto* text = control<QLabel>(QStringLiteral("VFILETEXT"));
        text->setText(QStringLiteral("You have to reindex files NOW!"));
        text->repaint();
    }
    return this;
}

ReindexWindow* ReindexWindow::DOPROGRESS() {
    control<gui::ProgressBar>(QStringLiteral("PROGRESSBAR"))->advance(1);
    return this;
}

void ReindexWindow::OKBUTTON() {
    const Globals& g = globals();
    auto* text = control<QLabel>(QStringLiteral("VFILETEXT"));
    auto* bar = control<gui::ProgressBar>(QStringLiteral("PROGRESSBAR"));
    // Starts the bar again for a table of the given number of records. repaint() draws the text at
    // once, since the event loop does not run during the rebuild.
    const auto show = [&](const char* t, long records) {
        text->setText(QString::fromLatin1(t));
        text->repaint();
        bar->setUnitSize(100);
        bar->setPosition(1);
        bar->setRange(1, static_cast<int>(records));
    };
    // Override cursors are stacked, so this needs exactly one restoreOverrideCursor(). A return
    // added inside the loop would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    control(QStringLiteral("CANCELBUTTON"))->setEnabled(false);
    failures_ = 0;
    for (const Step& step : kSteps) {
        // Set before the table is opened and taken back on both ways out of the step, so the rest
        // of the program does not inherit exclusive mode.
        zephor::rt::SetExclusive(true);
        zephor::tables::OpenArgs args;
        args.shared = false;
        zephor::tables::DataServer table(step.tableClass, args);
        // Runs at most once per step, so failures_ counts tables, not indexes.
        const auto report = [&] {
            // The library's own report of the failure; the other tables are rebuilt all the same.
            ++failures_;
            gui::errorBox(this, QStringLiteral("ERROR"), QString::fromStdString(table.LastError().message));
        };
        if (!table.Used()) {
            report();
            zephor::rt::SetExclusive(false);
            continue;
        }
        show(step.firstText, table.LastRec());
        const std::string dir = step.dir == Dir::Start ? g.GSTARTDIR : g.GDBFDIR;
        const auto indexes = table.IndexList();
        bool ok = true;
        // Ends at the first index that fails; the pack is then left out too.
        for (int i = 0; i < 2 && ok; ++i) {
            if (!step.keys[i]) break;
            // Only EVENTS has a second text. ICAOCODE also has two indexes, but its bar runs on
            // without a restart.
            if (i == 1 && step.secondText) show(step.secondText, table.LastRec());
            // The name comes from the table's own index list, so the rebuilt file is the one the
            // table opens. If the list is too short, the class name is used.
            const std::string file = static_cast<size_t>(i) < indexes.size() ? indexes[i].file : std::string(step.tableClass);
            // The condition picks no records; it only serves as a hook that moves the bar during
            // the build.
            table.SetOrderCondition([this](zephor::table::DbServer&) { DOPROGRESS(); });
            ok = table.CreateIndex(dir + file, step.keys[i]);
            // Removed again, so that the hook is set only while an index is being built.
            table.SetOrderCondition({});
        }
        // Runs only when all the indexes were made; a failure here is reported in the same way.
        if (ok) ok = table.Pack();
        if (!ok) report();
        zephor::rt::SetExclusive(false);
        table.Close();
    }
    control(QStringLiteral("CANCELBUTTON"))->setEnabled(true);
    QApplication::restoreOverrideCursor();
    endWindow();
}

}  // namespace zephor::shell
