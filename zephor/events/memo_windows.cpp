/*
 * Lets a user change, delete or add the seven-line memo stored under a 22-character key. The edit
 * window binds its lines to the record that SETUP finds, so OK flushes and commits the record
 * buffer, while Cancel and a close by the frame refresh it. The add window keeps its lines unbound
 * and copies them to the record field by field in OKBUTTON. Both need SETUP after construction,
 * since it seeks the key and fills the lines. A deletion is noted in one shared slot before
 * MEMOTEXTDELETE is broadcast.
 */
#include "zephor/events/memo_windows.h"

#include <QLineEdit>

#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/shell/globals.h"
#include "zephor/tables/data_server.h"

namespace zephor::events {
namespace {

using gui::ControlKind;
using gui::ControlSpec;

// One slot serves every edit window; the next deletion overwrites it and nothing clears it. Until
// the first deletion it holds an empty key.
MemoDeletion& deletion() {
    static MemoDeletion d;
    return d;
}

// Both windows share one layout; only the edit names and the caption differ. The edits show no
// help in the status bar: the lines need none.
template <bool Bound>
const gui::FormSpec& memoForm() {
    static const ControlSpec controls[] = {
        {100, ControlKind::SingleLineEdit, Bound ? "MEMO1" : "CMEMO1", 40, 6, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {101, ControlKind::SingleLineEdit, Bound ? "MEMO2" : "CMEMO2", 40, 21, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {102, ControlKind::SingleLineEdit, Bound ? "MEMO3" : "CMEMO3", 40, 36, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {103, ControlKind::SingleLineEdit, Bound ? "MEMO4" : "CMEMO4", 40, 51, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {104, ControlKind::SingleLineEdit, Bound ? "MEMO5" : "CMEMO5", 40, 66, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {105, ControlKind::SingleLineEdit, Bound ? "MEMO6" : "CMEMO6", 40, 81, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {106, ControlKind::SingleLineEdit, Bound ? "MEMO7" : "CMEMO7", 40, 96, 300, 12, "", "", 0, MEMOLINEWIDTH},
        {110, ControlKind::FixedText, "SC_MEMO1", 6, 8, 32, 10, "Memo1:"},
        {111, ControlKind::FixedText, "SC_MEMO2", 6, 23, 32, 10, "Memo2:"},
        {112, ControlKind::FixedText, "SC_MEMO3", 6, 38, 32, 10, "Memo3:"},
        {113, ControlKind::FixedText, "SC_MEMO4", 6, 53, 32, 10, "Memo4:"},
        {114, ControlKind::FixedText, "SC_MEMO5", 6, 68, 32, 10, "Memo5:"},
        {115, ControlKind::FixedText, "SC_MEMO6", 6, 83, 32, 10, "Memo6:"},
        {116, ControlKind::FixedText, "SC_MEMO7", 6, 98, 32, 10, "Memo7:"},
        {107, ControlKind::PushButton, "OKBUTTON", 230, 125, 50, 14, "OK"},
        {108, ControlKind::PushButton, "CANCELBUTTON", 290, 125, 50, 14, "Cancel", "Cancel"},
    };
    static const gui::FormSpec form{Bound ? "MemoEditWindow" : "MemoNewWindow", Bound ? "Edit Details" : "Add details",
                                    Bound ? 353 : 354, Bound ? 155 : 156, controls};
    return form;
}

QString lineName(bool bound, int i) { return QStringLiteral("%1MEMO%2").arg(bound ? "" : "C").arg(i); }

std::string pad(std::string_view s, int width) { return zephor::rt::PadR(s, width); }

// Both windows grey the same items; the edit window keeps Delete Record.
void greyMemoItems(gui::DataWindow& w, bool keepDelete) {
    using namespace gui::childcmd;
    for (int n : {NEWBUTTON, EDITBUTTON, DELETEBUTTON, PRINTBUTTON, VIEWPACKAGE, SORTBUTTON, FILTERBUTTON, EDITFIND,
                  EXPORTEVENT, GOTOP, SKIPPREVIOUS, SKIPNEXT, GOBOTTOM}) {
        // Delete stays enabled for the edit window, which registers a DELETEBUTTON handler; the
        // add window has none.
        if (keepDelete && n == DELETEBUTTON) continue;
        w.menu()->disableItem(n);
    }
    w.setToolBarShown(true);
}

// Writes the memo; a write the table refused (a full disk, a run that allows no changes) is said,
// and the window stays open for another OK or Cancel.
bool committed(QWidget* window, gui::TableCursor* t) {
    if (t->commit()) return true;
    QString why;
    // Only a database cursor can supply the reason. With another kind of cursor the box has an
    // empty text, and the caller still gets false.
    if (auto* cursor = dynamic_cast<gui::DbServerCursor*>(t))
        why = QString::fromStdString(cursor->server().LastError().message);
    gui::errorBox(window, window->windowTitle(), why);
    return false;
}

}  // namespace

std::unique_ptr<gui::DbServerCursor> openMemoTable(bool staging) {
    return std::make_unique<gui::DbServerCursor>(
        std::make_unique<zephor::tables::DataServer>(staging ? "TEMPMEMO" : "MEMOTEXT"));
}

bool memoExists(const std::string& key, bool staging) {
    zephor::tables::DataServer memos(staging ? "TEMPMEMO" : "MEMOTEXT");
    // A table that could not be opened counts as holding no memo.
    if (!memos.Used()) return false;
    // The full 22 characters: a seek matches a shorter key as a prefix.
    const std::string full = pad(key, 22);
    return memos.Seek(zephor::rt::Value(full)) && memos.GetString("OP_MEMO") == full;
}

const MemoDeletion& lastMemoDeletion() { return deletion(); }

// --- MEMOEDITWINDOW ---

MemoEditWindow::MemoEditWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table, bool staging)
    : gui::DataWindow(owner), staging_(staging) {
    setObjectName(QStringLiteral("MEMOEDITWINDOW"));
    buildForm(memoForm<true>());
    setMinimumSize(size());
    createMenu(gui::childMenuSpec());
    // staging_ does not pick the table: without one passed in, MEMOTEXT is opened. The flag is
    // only handed on with a deletion, so a caller that sets it has to pass the staging table too.
    use(table ? std::move(table) : openMemoTable(false));
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
    onCommand(QStringLiteral("DELETEBUTTON"), [this] { DELETEBUTTON(); });
}

MemoEditWindow* MemoEditWindow::SETUP(const std::string& key) {
    gui::TableCursor* t = server();
    // The seek positions the cursor and the comparison rejects a hit on a different key. A key of
    // 5 characters is compared with 17 blanks behind it.
    found_ = t->seek(QString::fromStdString(pad(key, 22))) && t->fieldGet("OP_MEMO").toString() == QString::fromStdString(pad(key, 22));
    bindControls();
    // Loading follows the seek and the binding, because it fills the bound lines from the record
    // the cursor stands on.
    binder().load();
    // Standing on no record, the lines have nothing to show or change.
    for (int i = 1; i <= MEMOLINES; ++i)
        if (auto* e = control<QLineEdit>(lineName(true, i))) e->setEnabled(found_);
    SETUPMENU();
    if (auto* first = control(QStringLiteral("MEMO1"))) first->setFocus();
    return this;
}

void MemoEditWindow::SETUPMENU() { greyMemoItems(*this, true); }

void MemoEditWindow::OKBUTTON() {
    // Without a record the lines are disabled, so OK has nothing to write and just closes.
    if (found_) {
        // Carries text still in the edits into the record buffer, so it has to come before the
        // commit.
        binder().flush();
        if (!committed(this, server())) return;
    }
    done_ = true;
    endWindow();
}

void MemoEditWindow::CANCELBUTTON() {
    // What was typed stays out of the table: the record buffer is dropped before the window ends.
    if (found_) server()->refresh();
    done_ = true;
    // The shell is fetched while the window is still open and used after it ends. The broadcast
    // also passes this, so the object has to outlive endWindow().
    gui::ShellWindow* s = shell();
    endWindow();
    if (s) s->broadcastMessage(this, QStringLiteral("MEMOTEXTRESET"));
}

void MemoEditWindow::DELETEBUTTON() {
    // Refused access or a No leaves the window open with the typed text untouched.
    if (!zephor::shell::accessAllowed(this, zephor::shell::ACCESSEDITMAX, zephor::shell::kRefusalSpaced)) return;
    if (!gui::askYesNo(this, QStringLiteral("Delete Record"), QStringLiteral("Do You want to Delete these details?"))) return;
    gui::TableCursor* t = server();
    if (found_) {
        // Read before skip moves the cursor away. The key keeps its 22 characters, so a comparison
        // with lastMemoDeletion() needs a padded key.
        const std::string key = t->fieldGet("OP_MEMO").toString().toStdString();
        // Drops the typed changes first, so that they are not committed along with the deletion.
        t->refresh();
        t->deleteRecord();
        t->commit();
        t->skip(-1);
        // Filled before the broadcast, so that a page handling the message reads this deletion and
        // not the one before.
        deletion() = {key, staging_};
    }
    done_ = true;
    gui::ShellWindow* s = shell();
    endWindow();
    if (s && found_) s->broadcastMessage(this, QStringLiteral("MEMOTEXTDELETE"));
}

// The buttons set done_ before endWindow(), so a notice that follows one of them does not refresh
// a record already dealt with.
void MemoEditWindow::closeNotice() {
    // Closed by its frame: like Cancel, nothing typed is written.
    if (!done_ && found_) server()->refresh();
    if (gui::ShellWindow* s = shell()) s->deleteChildWindow(this);
}

// --- MEMONEWWINDOW ---

MemoNewWindow::MemoNewWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table) : gui::DataWindow(owner) {
    setObjectName(QStringLiteral("MEMONEWWINDOW"));
    buildForm(memoForm<false>());
    setMinimumSize(size());
    createMenu(gui::childMenuSpec());
    use(table ? std::move(table) : openMemoTable(false));
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
}

MemoNewWindow* MemoNewWindow::SETUP(const std::string& key) {
    SETUPMENU();
    gui::TableCursor* t = server();
    const QString full = QString::fromStdString(pad(key, 22));
    existing_ = 0;
    key_ = pad(key, 22);
    // The record number doubles as the found flag: above 0, the loop below shows the stored lines;
    // at 0, it shows 70 blanks in each.
    if (t->seek(full) && t->fieldGet("OP_MEMO").toString() == full) existing_ = t->recNo();
    for (int i = 1; i <= MEMOLINES; ++i) {
        auto* e = control<QLineEdit>(lineName(false, i));
        if (!e) continue;
        gui::showEntryText(e, existing_ ? t->fieldGet(QStringLiteral("MEMO%1").arg(i)).toString()
                                        : QString(MEMOLINEWIDTH, QLatin1Char(' ')));
    }
    if (auto* first = control(QStringLiteral("CMEMO1"))) first->setFocus();
    return this;
}

void MemoNewWindow::SETUPMENU() { greyMemoItems(*this, false); }

void MemoNewWindow::OKBUTTON() {
    gui::TableCursor* t = server();
    const QString full = QString::fromStdString(key_);
    // Looked up again: another window may have added the key meanwhile, and one key has one record.
    if (t->seek(full) && t->fieldGet("OP_MEMO").toString() == full) {
        existing_ = t->recNo();
    } else {
        // The 0 also marks the record as appended by this call, which the branch for a refused
        // commit tests before it deletes anything.
        existing_ = 0;
        if (!t->append()) {
            endWindow();
            return;
        }
        t->fieldPut("OP_MEMO", full);
    }
    for (int i = 1; i <= MEMOLINES; ++i)
        if (auto* e = control<QLineEdit>(lineName(false, i))) t->fieldPut(QStringLiteral("MEMO%1").arg(i), e->text());
    if (!committed(this, t)) {
        // The blank record the append made goes again (its mark alone: no order changes).
        if (existing_ == 0) {
            // The window stays open after this, and the next OK seeks the key afresh.
            t->refresh();
            t->deleteRecord();
        }
        return;
    }
    endWindow();
}

// Until OK the typed lines exist only in the unbound edits, so ending the window drops them
// without a refresh.
void MemoNewWindow::CANCELBUTTON() { endWindow(); }

}  // namespace zephor::events
