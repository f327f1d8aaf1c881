// The frame shared by the package windows, the edit- and new-package windows, and opening the
// windows for an event.
#include "zephor/packages/package_windows.h"

#include "zephor/events/event_windows.h"
#include "zephor/packages/delete_package.h"
#include "zephor/packages/detail_texts.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"

#include <QLineEdit>

#include <algorithm>
#include <functional>

namespace zephor::packages {
namespace {

namespace cmd = gui::childcmd;
// Exactly six characters long, so the cut to six in SETUP leaves it whole and CWHAT() can still be
// compared with it.
const QString kImport = QStringLiteral("IMPORT");

QString qs(std::string_view s) { return gui::qs(s); }

// The item an entry of either page stands for: the new page's "NEV1711" and "CEV1712" are 1711
// and 1712.
QString itemOfEntry(const QString& name) {
    // Drops one letter only: "NEV1711" becomes "EV1711", the key that findGap and the save
    // functions look up for either window.
    if (name.startsWith(QLatin1String("NEV")) || name.startsWith(QLatin1String("CEV"))) return name.mid(1);
    return name;
}

bool staticNoticeFlag = false;  // one for every edit window: a field changed since the last move

}  // namespace

// --- PackageWindow -----------------------------------------------------------------------------

PackageWindow::PackageWindow(gui::ShellWindow& shell, WindowMode mode, std::unique_ptr<gui::TableCursor> table)
    : gui::DataWindow(&shell), shell_(shell), mode_(mode), table_(std::move(table)) {
    const bool edit = mode == WindowMode::Edit;
    setObjectName(edit ? QStringLiteral("PACKAGEEDITWINDOW") : QStringLiteral("PACKAGENEWWINDOW"));
    buildForm(edit ? editWindowForm() : newWindowForm());
    createMenu(gui::childMenuSpec());
    // The openers pass a table only for an import. It has to be open before the pages are built,
    // because the limits of their number entries are read from it.
    if (!table_) table_ = openPackageTable(false);
    table_->addListener(this);
    use(table_.get());
    // Only the edit window binds its own controls to the record; the new window is filled by its
    // SETUP and read back by OKBUTTON.
    if (edit) {
        bindControls();
        binder().load();
    }
    tabs_ = control<gui::TabControl>(edit ? QStringLiteral("TABCONTROLEDITPACKAGE") : QStringLiteral("TABCONTROLNEWPACKAGE"));
    for (int n = 1; n <= 4; ++n) {
        const PageSpec& spec = pageSpec(mode, n);
        auto* page = new PackagePage(*this, spec, mode);
        pages_[static_cast<size_t>(n - 1)] = page;
        tabs_->appendTab(page, qs(spec.tabCaption));
        // Its number entries take only what their package fields hold.
        gui::acceptNumbersInEntries(page, [this](const QString& name) -> std::optional<std::pair<int, int>> {
            // A position of 0 or less means the table has no such field, so it is tested before
            // fieldInfo is asked. Such a name, or a field that is not numeric, yields no limits.
            const int pos = table_->fieldPos(name);
            if (pos <= 0 || table_->fieldInfo(pos).type != gui::FieldType::Numeric) return std::nullopt;
            return std::pair{table_->fieldInfo(pos).length, table_->fieldInfo(pos).decimals};
        });
    }
    tabs_->continueTabOrderWith({control(QStringLiteral("OKBUTTON")), control(QStringLiteral("CANCELBUTTON"))});
    tabs_->setCurrentIndex(0);
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
    onCommand(QStringLiteral("EDITFIND"), [] {});
}

// The order matters. Qt would delete child widgets only in the base destructor, after the member
// table_ is gone, so the pages are unbound and deleted here by hand while the table still exists.
// The listener is removed last, also before table_ goes.
PackageWindow::~PackageWindow() {
    // The pages and the window's own bindings let go of the table before it closes.
    for (PackagePage*& p : pages_) {
        if (!p) continue;
        p->binder().use(nullptr);
        delete p;
        p = nullptr;
    }
    binder().use(nullptr);
    table_->removeListener(this);
}

bool PackageWindow::flushPages() {
    bool all = true;
    // The flush stands to the left of &&, so the remaining pages are flushed even after one has
    // failed; the other way round the first failure would skip them.
    for (PackagePage* p : pages_) all = p->binder().flush() && all;
    return binder().flush() && all;
}

// Walks the control descriptions of the four pages and sorts the values by control kind into
// lists, ticked boxes, numbers and texts. It reads what the controls show, not the record, and
// does not set eventKey, fileNo or memoKey.
PackageSnapshot PackageWindow::snapshot() const {
    PackageSnapshot s;
    for (PackagePage* p : pages_) {
        for (const gui::ControlSpec& c : p->spec().form.controls) {
            const QString name = qs(c.name);
            if (c.kind == gui::ControlKind::ComboBox) {
                const QVariant v = p->value(name);
                // An empty choice is left out, so that list() returns no value and the new window
                // sees a gap; stored as an empty text it would count as a choice there.
                if (v.isValid() && !v.toString().isEmpty()) s.lists[std::string(c.name)] = v.toString().toStdString();
            } else if (c.kind == gui::ControlKind::CheckBox) {
                if (p->value(name).toBool()) s.ticked.insert(std::string(c.name));
            } else if (c.kind == gui::ControlKind::SingleLineEdit && name != QLatin1String("OP_MEMO")) {
                const QString item = itemOfEntry(name);
                const QVariant v = p->value(name);
                if (item == QLatin1String("EV1712"))
                    s.texts[item.toStdString()] = v.toString().toStdString();
                else
                    s.numbers[item.toStdString()] = v.toDouble();
            }
        }
    }
    return s;
}

void PackageWindow::CANCELBUTTON() {
    // The pages have binders of their own beside the window's, so each has to be undone before the
    // window ends.
    for (PackagePage* p : pages_) p->binder().undo();
    binder().undo();
    endWindow();
}

// Brings the page with the gap to the front before asking, so the user sees it behind the
// question. True means save the package as incomplete; false means the caller must stop and leave
// the window open.
bool PackageWindow::askGap(const Gap& gap) {
    tabs_->selectTab(qs(pageSpec(mode_, gap.page).className));
    return gui::askYesNo(this, qs(kMissingTitle), QString::fromStdString(gap.text), gui::BoxIcon::Stop);
}

// Stops at the first field that refuses its value. The fields before it have been put already, so
// the caller must deal with a half-filled record: the new window deletes it, the edit window stays
// open.
bool PackageWindow::applyFields(const std::vector<FieldAssign>& fields) {
    for (const FieldAssign& f : fields) {
        const QString name = QString::fromStdString(f.field);
        QVariant v;
        if (const auto* d = std::get_if<double>(&f.value)) {
            v = *d;
        } else if (const auto* b = std::get_if<bool>(&f.value)) {
            v = *b;
        } else {
            QString text = QString::fromStdString(std::get<std::string>(f.value));
            // A nuclide name of the list is one character longer than its field.
            const int pos = table_->fieldPos(name);
            // With a field of six characters a name of seven loses its last one. SETUPDATA makes
            // the same cut to find the list entry again, so the two have to change together.
            if (pos > 0) text = text.left(table_->fieldInfo(pos).length);
            v = text;
        }
        if (!table_->fieldPut(name, v)) return false;
    }
    return true;
}

// Shows its own message on failure, so callers just return or clean up.
bool PackageWindow::writeRecord() {
    if (table_->commit()) return true;
    reportTableError(QStringLiteral("The package could not be saved."));
    return false;
}

void PackageWindow::reportTableError(const QString& what) {
    QString why;
    // Only a server cursor can say why it failed. For another kind of cursor the cast gives null
    // and the box shows the general message alone.
    if (auto* cursor = dynamic_cast<gui::DbServerCursor*>(table_.get()))
        why = QString::fromStdString(cursor->server().LastError().message);
    gui::errorBox(this, QStringLiteral("ERROR"), why.isEmpty() ? what : what + QStringLiteral("\n") + why);
}

void PackageWindow::broadcastPackage() { shell_.broadcastMessage(this, QStringLiteral("PACKAGE")); }

// Field changes only set the flag; the broadcast waits for the next move, so several changes to a
// record cause one refresh. The flag is shared, so the move may come from another edit window than
// the change.
void PackageWindow::cursorNotice(gui::Notice notice, const QString&) {
    if (mode_ != WindowMode::Edit) return;
    // A change of the record followed by a move: the package browsers refresh.
    if (notice == gui::Notice::FieldChanged) {
        staticNoticeFlag = true;
    } else if (notice == gui::Notice::RecordChanged && staticNoticeFlag) {
        // Cleared before the broadcast, so that a move set off by the broadcast itself does not
        // send a second one.
        staticNoticeFlag = false;
        broadcastPackage();
    }
}

// --- PackageEditWindow -------------------------------------------------------------------------

PackageEditWindow::PackageEditWindow(gui::ShellWindow& shell, std::unique_ptr<gui::TableCursor> table)
    : PackageWindow(shell, WindowMode::Edit, std::move(table)) {
    const gui::MemberCommand<PackageEditWindow> commands[] = {
        {"DELETEBUTTON", &PackageEditWindow::DELETEBUTTON},
        {"PRINTBUTTON", &PackageEditWindow::PRINTBUTTON},
        {"GOTOP", &PackageEditWindow::GOTOP},
        {"GOBOTTOM", &PackageEditWindow::GOBOTTOM},
        {"SKIPNEXT", &PackageEditWindow::SKIPNEXT},
        {"SKIPPREVIOUS", &PackageEditWindow::SKIPPREVIOUS},
    };
    gui::onMemberCommands(*this, commands);
}

QString PackageEditWindow::CWHAT() const { return control<QLineEdit>(QStringLiteral("CWHAT"))->text(); }

PackageEditWindow* PackageEditWindow::SETUP(long recno, const QString& mode) {
    control<QLineEdit>(QStringLiteral("CWHAT"))->setText(mode.left(6));
    importMode_ = mode == kImport;
    if (!mode.isEmpty()) setWindowTitle(QStringLiteral("Import Package data - Edit mode"));
    // The move must come before SETUPDATA, which reads whatever record the table stands on.
    table().goTo(static_cast<int>(recno));
    SETUPMENU();
    SETUPDATA();
    return this;
}

void PackageEditWindow::SETUPMENU() {
    for (int n : {cmd::NEWBUTTON, cmd::EDITBUTTON, cmd::VIEWPACKAGE, cmd::SORTBUTTON, cmd::FILTERBUTTON, cmd::EDITFIND,
                  cmd::EXPORTEVENT, cmd::CUT, cmd::COPY, cmd::PASTE})
        menu()->disableItem(n);
}

void PackageEditWindow::SETUPDATA() {
    // The stamp is taken on each load, because OKBUTTON checks it to learn whether the record was
    // changed or deleted since. The reload in OKBUTTON and the moves come through here as well and
    // so start with a fresh one.
    if (auto* cursor = dynamic_cast<gui::DbServerCursor*>(&table())) stamp_.Take(cursor->server());
    gui::TableCursor& t = table();
    const auto code = [&t](const char* field) { return t.fieldGet(QString::fromLatin1(field)).toDouble(); };
    const auto naUnk = [&](const char* field) { return code(field) == 97 || code(field) == 98; };
    PackagePage& p1 = page(1);
    PackagePage& p2 = page(2);
    PackagePage& p3 = page(3);
    PackagePage& p4 = page(4);

    // The list gets the stored code even when it is 0; on the edit window listEmpty counts that as
    // not answered.
    p1.setValue("EV1710COMBOBOX", code("EV1710"));
    // 1713 is ticked for 97 alone and 1716 for 98 alone. The entry beside each box is switched
    // together with it, so an entry whose value the save would override cannot be typed into.
    p1.setValue("EV1713CHECKBOX", code("EV1713") == 97);
    code("EV1713") == 97 ? p1.DISABLEIT("EV1712") : p1.ENABLEIT("EV1712");
    p1.setValue("EV1716CHECKBOX", code("EV1716") == 98);
    code("EV1716") == 98 ? p1.DISABLEIT("EV1715") : p1.ENABLEIT("EV1715");
    p1.setValue("EV1720COMBOBOX", code("EV1720"));
    p1.setValue("EV1721COMBOBOX", code("EV1721"));
    p1.setValue("EV1736COMBOBOX", code("EV1736"));
    // A stored 0, which is what "Value given" is saved as, leaves the number open for input; 97 or
    // 98 closes it.
    naUnk("EV1736") ? p1.DISABLEIT("EV1735") : p1.ENABLEIT("EV1735");
    p1.setValue("EV1741COMBOBOX", code("EV1741"));
    naUnk("EV1741") ? p1.DISABLEIT("EV1740") : p1.ENABLEIT("EV1740");
    p1.setValue("EV1750COMBOBOX", code("EV1750"));
    p1.setValue("EV1760COMBOBOX", code("EV1760"));

    for (const char* f : {"EV1810", "EV1811", "EV1812", "EV1813", "EV1814", "EV1815", "EV1820"})
        p2.setValue(QString::fromLatin1(f) + QStringLiteral("COMBOBOX"), code(f));
    // A stored nuclide of six characters chooses the list entry it was cut from.
    for (const char* f : {"EV1830", "EV1840"}) {
        const QString stored = t.fieldGet(QString::fromLatin1(f)).toString().trimmed();
        auto* list = p2.control<gui::CodeComboBox>(QString::fromLatin1(f) + QStringLiteral("COMBOBOX"));
        // If no list entry matches, the stored text itself is handed to the list.
        QVariant pick = stored;
        for (int i = 0; i < list->count() && !stored.isEmpty(); ++i)
            if (list->itemData(i).toString().left(6).trimmed() == stored) {
                // The first match is taken, so of two entries with the same first six characters
                // the earlier one in the list is chosen.
                pick = list->itemData(i);
                break;
            }
        // For an empty field the list is given an invalid QVariant, meaning no value, and not an
        // empty text to look for.
        p2.setValue(list->objectName(), stored.isEmpty() ? QVariant() : pick);
    }
    const auto row = [&](const char* na, const char* unk, std::initializer_list<const char*> items) {
        // Rebuilds two exclusive boxes from two marks. With marks 0 and 98, isNa is false and off
        // is true, so the second box is ticked; with 97 and 98 only the first is. Either way the
        // row's entries are disabled.
        const bool isNa = code(na) == 97;
        const bool off = isNa || code(unk) == 98;
        p2.setValue(QString::fromLatin1(na) + QStringLiteral("CHECKBOX"), off && isNa);
        p2.setValue(QString::fromLatin1(unk) + QStringLiteral("CHECKBOX"), off && !isNa);
        for (const char* i : items) off ? p2.DISABLEIT(i) : p2.ENABLEIT(i);
    };
    row("EV1833", "EV1834", {"EV1830", "EV1831", "EV1832", "EV1835"});
    row("EV1843", "EV1844", {"EV1840", "EV1841", "EV1842", "EV1845"});
    p2.setValue("EV1853COMBOBOX", code("EV1853"));
    for (const char* i : {"EV1851", "EV1852"}) naUnk("EV1853") ? p2.DISABLEIT(i) : p2.ENABLEIT(i);
    p2.setValue("EV1861COMBOBOX", code("EV1861"));
    naUnk("EV1861") ? p2.DISABLEIT("EV1860") : p2.ENABLEIT("EV1860");
    p2.setValue("EV1871COMBOBOX", code("EV1871"));
    naUnk("EV1871") ? p2.DISABLEIT("EV1870") : p2.ENABLEIT("EV1870");

    if (code("EV1910") == 90) {
        p3.setValue("EV1910CHECKBOX", true);
        // Everything is enabled first and the single entries are closed after it; in the reverse
        // order this call would open them again.
        p3.ENABLEALL();
        p3.setValue("EV1921CHECKBOX", code("EV1921") == 98);
        code("EV1921") == 98 ? p3.DISABLEIT("EV1920") : p3.ENABLEIT("EV1920");
        p3.setValue("EV1931CHECKBOX", code("EV1931") == 98);
        code("EV1931") == 98 ? p3.DISABLEIT("EV1930") : p3.ENABLEIT("EV1930");
    } else {
        // The boxes are cleared whatever 1921 and 1931 hold, so a page that does not apply shows
        // no marks.
        for (const char* b : {"EV1910CHECKBOX", "EV1921CHECKBOX", "EV1931CHECKBOX"}) p3.setValue(b, false);
        p3.DISABLEALL();
    }
    // Both lists are set in either case. When 1910 is not ticked the save stores 0 in them, so
    // they normally show no answer then.
    p3.setValue("EV1940COMBOBOX", code("EV1940"));
    p3.setValue("EV1942COMBOBOX", code("EV1942"));

    const bool narrative = code("EV2010") == 90;
    p4.setValue("EV2010CHECKBOX", narrative);
    narrative ? p4.ENABLEIT("DetailButton") : p4.DISABLEIT("DetailButton");
}

// The steps build on each other: the stamp is checked, the entries are flushed into the record,
// gaps are asked about, the rule-driven fields are put on top, and the record is committed. A step
// that fails or is declined returns with the window still open, except when the record was deleted
// by someone else.
void PackageEditWindow::OKBUTTON() {
    const auto reload = [this] {
        table().refresh();
        // Besides showing the new values this takes a new stamp; with the old one the next press
        // of OK would report the same change again.
        SETUPDATA();
        table().skip(0);
    };
    switch (gui::checkRecordStamp(this, stamp_, reload)) {
    // Only this answer goes on to the save. Apart from a deleted record, other answers return and
    // leave the window open.
    case gui::StampAnswer::Save: break;
    case gui::StampAnswer::Deleted:
        table().refresh();  // the entries held for the record are dropped, never written
        endWindow();
        return;
    default: return;
    }
    // A value the record cannot take stays on its page with a message; the window stays open.
    if (gui::refusingNumberEntry(this)) return;
    // This has to come before applyFields. The edit save does not list the entered numbers, and a
    // later flush could put an entry over a value the rules set, such as the -1 of 1715.
    if (!flushPages()) {
        reportTableError(QStringLiteral("The package could not be saved."));
        return;
    }
    bool complete = true;
    if (const auto gap = findGap(snapshot(), WindowMode::Edit)) {
        // Declining leaves the window open on the page with the gap. The numbers flushed above are
        // then in the record buffer but not committed.
        if (!askGap(*gap)) return;
        complete = false;
    }
    // A record that could not be written keeps its window, with what the user entered.
    if (!applyFields(editSaveFields(snapshot(), complete))) {
        reportTableError(QStringLiteral("The package could not be saved."));
        return;
    }
    if (!writeRecord()) return;
    endWindow();
    // Still uses this window and its shell, so the object has to outlive endWindow.
    broadcastPackage();
}

void PackageEditWindow::DELETEBUTTON() {
    // importMode_ goes along so that the deletion knows whether it works on the import tables.
    // Without a deletion the window stays as it is.
    if (!deletePackage(this, table(), importMode_)) return;
    endWindow();
    broadcastPackage();
}

// The routine is reached through a hook; while none is installed the button does nothing.
void PackageEditWindow::PRINTBUTTON() {
    // The print routine tests the access level itself.
    if (packageHooks().printPackage) packageHooks().printPackage(this, table());
}

void PackageEditWindow::moveTo(const std::function<void()>& move) {
    // Entries the user finished are in the record already; the move itself writes nothing.
    table().refresh();
    // The pages are loaded again only if the record really changed. On the last record SKIPNEXT
    // runs past the end and steps back, the number is the same, and the pages stay as they are.
    const int before = table().recNo();
    move();
    if (table().recNo() != before) SETUPDATA();
    table().skip(0);
}

void PackageEditWindow::GOTOP() {
    moveTo([this] { table().goTop(); });
}

void PackageEditWindow::GOBOTTOM() {
    moveTo([this] { table().goBottom(); });
}

void PackageEditWindow::SKIPNEXT() {
    moveTo([this] {
        table().skip(1);
        // Stepping past the last record leaves the table at no record, so it goes back by one to
        // the last.
        if (table().eof()) table().skip(-1);
    });
}

void PackageEditWindow::SKIPPREVIOUS() {
    moveTo([this] {
        table().skip(-1);
        // Before the first record the table is put on the first one again, so moveTo always ends
        // on a record if there is one.
        if (table().bof()) table().goTop();
    });
}

// Opens the package's existing details, or starts new ones under a free key after asking. The
// access level is tested first, so a refused user neither sees the details nor takes up a key.
void PackageEditWindow::detailButton() {
    PackagePage& p4 = page(4);
    p4.registerWithShell();
    if (!shell::accessAllowed(this, shell::ACCESSEDITMAX, shell::kRefusalSpaced)) return;
    const QString memo = table().fieldGet(QStringLiteral("OP_MEMO")).toString();
    if (!memo.trimmed().isEmpty()) {
        openDetailEdit(shellWindow(), memo.toStdString(), CWHAT() == kImport);
        return;
    }
    if (!gui::askYesNo(this, qs(kMissingTitle), QStringLiteral("No Details available! Do You want to add some?")))
        return;
    const std::string ev1010 = table().fieldGet(QStringLiteral("EV1010")).toString().toStdString();
    const std::string key = choosePackageMemoKey(ev1010, importMode_);
    // An empty key means none is free for this event; the record is left unchanged.
    if (key.empty()) {
        gui::stopBox(this, qs(kNoFreeMemoTitle), qs(kNoFreeMemoText));
        return;
    }
    // Held until the window goes: the key is in the record buffer, not yet in the table.
    memoKey_.hold(key);
    table().fieldPut(QStringLiteral("OP_MEMO"), QString::fromStdString(key));
    openDetailNew(shellWindow(), key);
}

void PackageEditWindow::memoDeleted() {
    // The notice names no memo; the memo windows tell which one went. Only this package's own
    // memo clears its narrative.
    bool staging = false;
    const std::string deleted = lastDeletedDetail(&staging);
    const std::string memo = table().fieldGet(QStringLiteral("OP_MEMO")).toString().toStdString();
    // The staging flag is compared as well, because the same key can occur in the import tables
    // and in the regular ones. An import window therefore ignores a memo deleted from the regular
    // table.
    if (deleted.empty() || table().eof() || memo != deleted || staging != (CWHAT() == kImport)) return;
    table().fieldPut(QStringLiteral("EV2010"), 91.0);
    table().fieldPut(QStringLiteral("OP_MEMO"), QString::fromStdString(tables::NoMemoKey()));
    // Written at once and not left for OK, because the memo is already gone and a later Cancel
    // must not leave the record pointing to it.
    table().commit();
    // The commit above changed the record, so the stamp is renewed; otherwise OKBUTTON could take
    // this window's own write for a change by someone else.
    if (auto* cursor = dynamic_cast<gui::DbServerCursor*>(&table())) stamp_.Take(cursor->server());
    page(4).setValue(QStringLiteral("EV2010CHECKBOX"), false);
    page(4).DISABLEIT(QStringLiteral("DetailButton"));
}

// --- PackageNewWindow --------------------------------------------------------------------------

PackageNewWindow::PackageNewWindow(gui::ShellWindow& shell, std::unique_ptr<gui::TableCursor> table, bool importMode)
    : PackageWindow(shell, WindowMode::New, std::move(table)) {
    importMode_ = importMode;
}

QString PackageNewWindow::CEV1010() const { return control<QLineEdit>(QStringLiteral("CEV1010"))->text(); }
QString PackageNewWindow::CEV1016() const { return control<QLineEdit>(QStringLiteral("CEV1016"))->text(); }

// Gives the unbound entries their starting values, so it must run before the window is shown. Page
// 3 and the details button start disabled, matching the unticked boxes for 1910 and 2010.
PackageNewWindow* PackageNewWindow::SETUP(const std::string& ev1010, const std::string& ev1016) {
    SETUPMENU();
    control<QLineEdit>(QStringLiteral("CEV1010"))->setText(QString::fromStdString(ev1010));
    control<QLineEdit>(QStringLiteral("CEV1016"))->setText(QString::fromStdString(ev1016));
    for (const char* n : {"NEV1711", "NEV1715", "NEV1735", "NEV1740"}) page(1).setValue(n, 0.0);
    // The blanks count as no entry, since findGap trims the text before testing it.
    page(1).setValue("CEV1712", QString(19, u' '));
    for (const char* n : {"NEV1831", "NEV1832", "NEV1835", "NEV1841", "NEV1842", "NEV1845", "NEV1851", "NEV1852",
                          "NEV1860", "NEV1870"})
        page(2).setValue(n, 0.0);
    page(3).setValue("NEV1920", 0.0);
    page(3).setValue("NEV1930", 0.0);
    for (const char* b : {"EV1910CHECKBOX", "EV1921CHECKBOX", "EV1931CHECKBOX"}) page(3).setValue(b, false);
    page(3).DISABLEALL();
    page(4).setValue("EV2010CHECKBOX", false);
    page(4).DISABLEIT("DetailButton");
    return this;
}

void PackageNewWindow::SETUPMENU() {
    // Disables by number range, both ends included, so a menu item given a number between these
    // two is switched off here as well. Entries that are not items, such as separators, are passed
    // over.
    for (const gui::MenuItemSpec& item : gui::childMenuSpec().items)
        if (item.entry == gui::MenuEntry::Item && item.number >= cmd::NEWBUTTON && item.number <= cmd::GOBOTTOM)
            menu()->disableItem(item.number);
    setToolBarShown(false);
}

// The questions and checks come before the append, so a user who declines leaves no record behind.
// After the append, a failure deletes the new record again and keeps the window open with its
// entries.
void PackageNewWindow::OKBUTTON() {
    if (gui::refusingNumberEntry(this)) return;
    // One snapshot serves both the check and the save, so what is stored is what was checked. The
    // event key, file number and memo key are added by hand because snapshot() does not collect
    // them.
    PackageSnapshot s = snapshot();
    s.eventKey = CEV1010().toStdString();
    s.fileNo = CEV1016().toStdString();
    s.memoKey = COP_MEMO();
    bool complete = true;
    if (const auto gap = findGap(s, WindowMode::New)) {
        if (!askGap(*gap)) return;
        complete = false;
    }
    // The key chosen for this package's details may have gone to another package meanwhile.
    if (!s.memoKey.empty() && packageMemoKeys(s.eventKey, importMode_).count(s.memoKey)) {
        gui::stopBox(this, qs(kMissingTitle),
                     QStringLiteral("The details added for this package now belong to another package. "
                                    "Press \"View/Edit Details\" to add them again."));
        // The hold on the lost key is given up, and the entries stay on the pages so that the user
        // can add the details again and save.
        memoKey_.release();
        return;
    }
    gui::TableCursor& t = table();
    if (!t.append()) {
        reportTableError(QStringLiteral("The package could not be added."));
        return;
    }
    if (!applyFields(newSaveFields(s, complete))) {
        reportTableError(QStringLiteral("The package could not be saved."));
        t.deleteRecord();  // the appended record stays no half-written package
        return;
    }
    if (!writeRecord()) {
        t.deleteRecord();  // the appended record stays no half-written package
        return;
    }
    // The staging table of an import has no index to rebuild.
    auto* cursor = dynamic_cast<gui::DbServerCursor*>(&t);
    // The rebuild follows the commit so that the new record is in the index on EV1010, through
    // which forPackagesOf looks packages up. With a data folder the index is created anew there;
    // without one the open indexes are rebuilt.
    if (cursor && !importMode_) {
        const std::string dir = shell::globals().GDBFDIR;
        if (!dir.empty())
            cursor->server().CreateIndex(dir + "Package", "EV1010");
        else
            cursor->server().Reindex();
    }
    // The saved record now holds the key itself, so the hold is no longer needed.
    memoKey_.release();
    endWindow();
    broadcastPackage();
}

void PackageNewWindow::detailButton() {
    PackagePage& p4 = page(4);
    // The memo key is chosen from the event key, so details cannot start without one. The box is
    // cleared and the button disabled, so the page does not claim a narrative that was never
    // begun.
    if (CEV1010().trimmed().isEmpty()) {
        gui::stopBox(this, qs(kMissingTitle), QStringLiteral("Add information for field 1015-1016 first!"));
        p4.setValue("EV2010CHECKBOX", false);
        p4.DISABLEIT("DetailButton");
        return;
    }
    if (!shell::accessAllowed(this, shell::ACCESSEDITMAX, shell::kRefusalSpaced)) return;
    // Each press starts new details under the next free key; the last one chosen is saved.
    memoKey_.release();
    const std::string key = choosePackageMemoKey(CEV1010().toStdString(), importMode_);
    if (key.empty()) {
        gui::stopBox(this, qs(kNoFreeMemoTitle), qs(kNoFreeMemoText));
        return;
    }
    // No record contains this key until OKBUTTON saves it, so the hold has to last until then or
    // until the next press replaces it.
    memoKey_.hold(key);
    openDetailNew(shellWindow(), key);
}

// Takes the window off the shell's list again, the counterpart of addChildWindow in present.
void PackageNewWindow::closeNotice() { shellWindow().deleteChildWindow(this); }

// --- Opening -----------------------------------------------------------------------------------

std::unique_ptr<gui::TableCursor> openPackageTable(bool importMode) {
    auto server = std::make_unique<tables::DataServer>(importMode ? "TEMPPACKAGE" : "PACKAGE");
    // A failed opening is reported here, but a cursor is returned all the same; callers cannot
    // recognise the failure by a null pointer.
    if (!server->Used())
        gui::errorBox(nullptr, QStringLiteral("ERROR"), QString::fromStdString(server->LastError().message));
    return std::make_unique<gui::DbServerCursor>(std::move(server));
}

namespace {
// The openers call SETUP while building the argument, so a window is filled before it is shown.
// The same pointer comes back, which lets them return it directly.
template <class W>
W* present(gui::ShellWindow& shell, W* window) {
    shell.showChild(window);
    shell.addChildWindow(window);
    return window;
}
}  // namespace

PackageNewWindow* openNewPackage(gui::ShellWindow& shell, const std::string& ev1010, const std::string& ev1016,
                                 bool importMode) {
    // For a regular package no table is passed, and the window opens PACKAGE for itself.
    auto* w = new PackageNewWindow(shell, importMode ? openPackageTable(true) : nullptr, importMode);
    return present(shell, w->SETUP(ev1010, ev1016));
}

PackageEditWindow* openEditPackage(gui::ShellWindow& shell, long recno, bool importMode) {
    auto* w = new PackageEditWindow(shell, importMode ? openPackageTable(true) : nullptr);
    return present(shell, w->SETUP(recno, importMode ? kImport : QString()));
}

PackageBrowser* openPackageBrowser(gui::ShellWindow& shell, const std::string& ev1010, bool importMode) {
    auto* b = new PackageBrowser(shell, importMode ? openPackageTable(true) : nullptr);
    return present(shell, b->SETUP(ev1010, importMode ? kImport : QString()));
}

namespace {
// Visits each package record of an event: through the key order when the table has one, else
// reading the table through.
void forPackagesOf(tables::DataServer& packages, const std::string& ev1010, const std::function<void()>& visit) {
    // The key is padded with blanks, or cut, to the fixed width of the field. The comparison below
    // is exact, so a shorter key without padding would match no record.
    std::string key = ev1010;
    key.resize(tables::EVENTKEYWIDTH, ' ');
    if (!packages.Used()) return;
    const bool indexed = packages.IndexOrd() > 0;
    // With an index the table jumps to the first record of the event, otherwise it starts at the
    // top. If that fails there is nothing to visit.
    if (indexed ? !packages.Seek(tables::Value(key)) : !packages.GoTop()) return;
    for (; !packages.Eof(); packages.Skip(1)) {
        // In key order the records of an event lie together, so the first different key ends the
        // search. Without an order they may lie anywhere, and the loop runs to the end. The
        // visitor must not move the table, since the loop steps on from where it stands.
        if (packages.GetString("EV1010") == key) visit();
        else if (indexed)
            break;
    }
}
}  // namespace

void viewPackages(gui::ShellWindow& shell, const std::string& ev1010, const std::string& ev1016, bool importMode,
                  QWidget* asker) {
    tables::DataServer packages(importMode ? "TEMPPACKAGE" : "PACKAGE");
    long count = 0, last = 0;
    forPackagesOf(packages, ev1010, [&] {
        // Keeps the number of the latest match, which is used only when the count is 1 and is then
        // that one package.
        last = packages.RecNo();
        ++count;
    });
    // The table was opened for counting only and is closed before a window opens its own.
    packages.Close();
    if (count == 0) {
        if (gui::askYesNo(asker ? asker : &shell, QStringLiteral("View Package"),
                          QStringLiteral("No package data available! Do You want to add a package?"),
                          gui::BoxIcon::Stop))
            openNewPackage(shell, ev1010, ev1016, importMode);
    } else if (count == 1) {
        openEditPackage(shell, last, importMode);
    } else {
        openPackageBrowser(shell, ev1010, importMode);
    }
}

// Hands the shell functions for opening these windows, so it has to run before the shell calls
// either hook. The lambda for viewing moves the asker from first to last place to suit
// viewPackages.
void installPackageWindows() {
    shell::Hooks& h = shell::hooks();
    h.newPackage = [](shell::Zph2ShellWindow& s, const std::string& ev1010, const std::string& ev1016) {
        openNewPackage(s, ev1010, ev1016);
    };
    h.viewPackages = [](QWidget* asker, gui::ShellWindow& s, const std::string& ev1010, const std::string& ev1016,
                        bool importMode) { viewPackages(s, ev1010, ev1016, importMode, asker); };
}

PackageHooks& packageHooks() {
    // One set for the whole program, created at the first call, so a hook can be installed before
    // any package window exists.
    static PackageHooks h;
    return h;
}

}  // namespace zephor::packages
