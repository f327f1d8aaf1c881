#include "zephor/events/event_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "zephor/codes/codes.h"
#include "zephor/events/memo_windows.h"
#include "zephor/events/page_forms.h"
#include "zephor/exchange/acceptance.h"
#include "zephor/exchange/staging.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/shell/delete_event.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"

namespace zephor::events {
namespace {

using zephor::tables::CODENO;
using zephor::tables::CODEUNKNOWN;
using zephor::tables::CODEYES;
namespace childcmd = gui::childcmd;

std::string pad(std::string_view s, int width) { return zephor::rt::PadR(s, width); }
bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// The edit windows share one "fields changed" flag: a change in one window and a move in another
// also tell the browsers.
bool& fieldsChanged() {
    static bool flag = false;
    return flag;
}

// The detail texts of the pages: memo number, its yes box, its button and its key field.
struct DetailItem {
    int memo;
    int page;
    const char* itemField;
    const char* check;
    const char* button;
    const char* keyField;
};
constexpr DetailItem kDetails[] = {
    {1, 3, "EV1260", "EV1260CHECKBOX", "DETAIL1BUTTON", "OP_MEMO1"},
    {3, 4, "EV1360", "EV1360CHECKBOX", "DETAIL3BUTTON", "OP_MEMO3"},
    {2, 7, "EV1610", "EV1610CHECKBOX", "DETAIL2BUTTON", "OP_MEMO2"},
};
const DetailItem* detailOfMemo(int memo) {
    for (const auto& d : kDetails)
        if (d.memo == memo) return &d;
    return nullptr;
}
const DetailItem* detailOfPage(int page) {
    for (const auto& d : kDetails)
        if (d.page == page) return &d;
    return nullptr;
}

// Whether an event with that key is stored; without its index the table is read through.
bool eventExists(const std::string& eventKey) { return zephor::exchange::EventStored(zephor::rt::Utf8ToOem(eventKey)); }

zephor::rt::Date toDate(const QDate& d) { return d.isValid() ? zephor::rt::Date::FromYmd(d.year(), d.month(), d.day()) : zephor::rt::Date{}; }

zephor::shell::Zph2ShellWindow* zshell(gui::DataWindow& w) { return qobject_cast<zephor::shell::Zph2ShellWindow*>(w.shell()); }

void openNewPackage(gui::DataWindow& from, bool import, const std::string& ev1010, const std::string& ev1016) {
    if (import) {
        if (eventHooks().newImportPackage) eventHooks().newImportPackage(from, ev1010, ev1016);
    } else if (auto* s = zshell(from); s && zephor::shell::hooks().newPackage) {
        zephor::shell::hooks().newPackage(*s, ev1010, ev1016);
    }
}

// The frame of both windows: the tab control above Save and Cancel, sized to the tallest page.
template <bool Edit>
const gui::FormSpec& frameForm() {
    static const gui::FormSpec form = [] {
        int h = 0, w = 0;
        for (int p = 1; p <= PAGECOUNT; ++p) {
            h = std::max(h, pageForm(p, Edit).height);
            w = std::max(w, pageForm(p, Edit).width);
        }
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

std::unique_ptr<gui::DbServerCursor> openTable(const char* cls) {
    return std::make_unique<gui::DbServerCursor>(std::make_unique<zephor::tables::DataServer>(cls));
}

}  // namespace

EventHooks& eventHooks() {
    static EventHooks h;
    return h;
}

// ============================== EventPage ==============================

EventPage::EventPage(EventsWindow& window, int page, bool edit) : gui::DataWindow(&window), window_(window), page_(page), edit_(edit) {
    setObjectName(QString::fromStdString(pageName(page, edit)));
    buildForm(pageForm(page, edit));
    for (const PageItem& item : pageItems(page)) {
        const QString name = QString::fromStdString(valueControlName(item, edit));
        if (item.kind == ItemKind::Number)
            if (auto* e = control<QLineEdit>(name)) e->setAlignment(Qt::AlignRight);
        if (item.kind == ItemKind::Check)
            if (auto* c = control<QCheckBox>(name)) connect(c, &QCheckBox::clicked, this, [this, name] { BUTTONCLICK(name); });
        if (item.kind == ItemKind::Combo)
            if (auto* c = control<gui::CodeComboBox>(name))
                connect(c, &QComboBox::activated, this, [this, name](int) { LISTBOXSELECT(name); });
    }
    // Long labels run over two rows. A label given two rows starts on the first, level with the
    // text of the list or field beside it, also when its text fits on one.
    const int line = QComboBox().sizeHint().height();
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setWordWrap(true);
        const int text = label->fontMetrics().height();
        if (label->height() >= 2 * text) {
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setContentsMargins(0, std::max(0, (line - text) / 2), 0, 0);
        }
    }
    fillLists();
    if (const DetailItem* d = detailOfPage(page)) {
        const int memo = d->memo;
        onCommand(QString::fromLatin1(d->button), [this, memo] { DETAILBUTTON(memo); });
    }
    // The identifier is part of the event key, which the find dialog seeks in upper case.
    if (page == 1)
        gui::typeInUpperCase(control<QLineEdit>(edit ? QStringLiteral("EV1016") : QStringLiteral("CEV1016")));
    if (!edit && page == 1)
        if (auto* e = control<QLineEdit>(QStringLiteral("CEV1016")))
            connect(e, &QLineEdit::textChanged, this, [this](const QString& text) { window_.setC1016(text); });
    if (edit) {
        use(window.server());
        bindControls();
    }
}

void EventPage::fillLists() {
    for (const PageItem& item : pageItems(page_)) {
        if (item.kind != ItemKind::Combo) continue;
        auto* box = control<gui::CodeComboBox>(QString::fromStdString(valueControlName(item, edit_)));
        if (!box) continue;
        std::vector<gui::CodeComboBox::Entry> entries;
        if (item.codeTable == "ICAOCODE") {
            for (const auto& s : zephor::codes::ListStates())
                entries.push_back({QString::fromStdString(s.name), QString::fromStdString(s.code)});
        } else {
            for (const auto& r : zephor::codes::ListRows(item.codeTable))
                entries.push_back({QString::fromStdString(r.text), QString::fromStdString(r.value)});
        }
        box->fillUsing(std::move(entries), item.sorted);
        box->clearChoice();
        lastValue_[box->objectName()] = QVariant();
    }
}

QWidget* EventPage::valueControl(const QString& name) const {
    for (const PageItem& item : pageItems(page_))
        if (QString::fromLatin1(item.field.data(), static_cast<qsizetype>(item.field.size())) == name)
            return control(QString::fromStdString(valueControlName(item, edit_)));
    return control(name);
}

void EventPage::switchNamed(const QString& name, bool enable) {
    if (name == QLatin1String("ALL")) {
        enable ? ENABLEALL() : DISABLEALL();
    } else if (name == QLatin1String("CB1415")) {
        for (const char* box : {"EV1415COMBOBOX", "EV1416COMBOBOX"})
            if (QWidget* w = control(QString::fromLatin1(box))) w->setEnabled(enable);
    } else if (name.startsWith(QLatin1String("Detail"))) {
        if (QWidget* w = control(name.toUpper())) w->setEnabled(enable);
    } else if (name.startsWith(QLatin1String("EV"))) {
        if (QWidget* w = valueControl(name)) w->setEnabled(enable);
    }
}

void EventPage::ENABLEIT(const QString& name) { switchNamed(name, true); }
void EventPage::DISABLEIT(const QString& name) { switchNamed(name, false); }

void EventPage::ENABLEALL() {
    for (std::string_view n : sectionItems(page_))
        if (QWidget* w = valueControl(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())))) w->setEnabled(true);
}
void EventPage::DISABLEALL() {
    for (std::string_view n : sectionItems(page_))
        if (QWidget* w = valueControl(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())))) w->setEnabled(false);
}

void EventPage::FOCUSIT(const QString& name) {
    if (edit_ || page_ != 1) return;
    if (name == QLatin1String("EV1015")) {
        if (QWidget* w = control(QStringLiteral("EV1015COMBOBOX"))) w->setFocus();
    } else if (name == QLatin1String("EV1016")) {
        if (QWidget* w = control(QStringLiteral("CEV1016"))) w->setFocus();
        window_.update();
    }
}

void EventPage::setCombo(const QString& name, const QVariant& value) {
    auto* box = control<gui::CodeComboBox>(name);
    if (!box) return;
    box->setValue(value);
    lastValue_[name] = box->value();
}

void EventPage::setTick(const QString& name, bool ticked) {
    if (auto* c = control<QCheckBox>(name)) c->setChecked(ticked);
}

void EventPage::setEntry(const QString& name, const QString& text) {
    gui::showEntryText(control<QLineEdit>(name), text);
}

void EventPage::zeroItem(const QString& name) {
    QWidget* w = valueControl(name);
    if (auto* box = qobject_cast<gui::CodeComboBox*>(w)) {
        box->clearChoice();
        lastValue_[box->objectName()] = QVariant();
        return;
    }
    if (edit_) {
        // The edit page's entry is bound: the record's field becomes 0 and the entry follows.
        if (gui::TableCursor* t = server(); t && t->fieldPos(name) > 0) t->fieldPut(name, 0.0);
        binder().load();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(QStringLiteral("0"));
    }
}

void EventPage::applyRule(const GoverningRule& rule, bool matches) {
    const bool enable = matches == rule.enableOnMatch;
    const QStringList targets =
        QString::fromLatin1(rule.targets.data(), static_cast<qsizetype>(rule.targets.size())).split(' ', Qt::SkipEmptyParts);
    if (!enable && rule.zeroWhenDisabled && !(rule.newPageOnly && edit_)) {
        for (const QString& t : targets) {
            if (t == QLatin1String("ALL")) {
                for (std::string_view n : sectionItems(page_)) zeroItem(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())));
            } else {
                zeroItem(t);
            }
        }
    }
    for (const QString& t : targets) switchNamed(t, enable);
}

void EventPage::BUTTONCLICK(const QString& name) {
    auto* box = control<QCheckBox>(name);
    if (!box) return;
    for (const GoverningRule& rule : governingRules())
        if (rule.page == page_ && QString::fromLatin1(rule.trigger.data(), static_cast<qsizetype>(rule.trigger.size())) == name)
            applyRule(rule, box->isChecked());
}

void EventPage::LISTBOXSELECT(const QString& name) {
    auto* box = control<gui::CodeComboBox>(name);
    if (!box) return;
    const QVariant now = box->value();
    const QVariant before = lastValue_[name];
    lastValue_[name] = now;
    // Only a change of value counts; picking the entry already shown does nothing.
    if (now.isValid() == before.isValid() && (!now.isValid() || gui::sameCode(now, before))) return;
    if (!edit_ && page_ == 1 && name == QLatin1String("EV1015COMBOBOX") && now.isValid()) window_.setC1015(now.toString());
    const QString code = now.toString().trimmed();
    for (const GoverningRule& rule : governingRules()) {
        if (rule.page != page_ || QString::fromLatin1(rule.trigger.data(), static_cast<qsizetype>(rule.trigger.size())) != name) continue;
        const QStringList values =
            QString::fromLatin1(rule.values.data(), static_cast<qsizetype>(rule.values.size())).split(' ', Qt::SkipEmptyParts);
        applyRule(rule, now.isValid() && values.contains(code));
    }
}

void EventPage::DETAILBUTTON(int memoNumber) {
    const DetailItem* d = detailOfMemo(memoNumber);
    if (!d) return;
    gui::ShellWindow* s = shell();
    const QString missing = QStringLiteral("Information is Missing!");
    if (!edit_) {
        const auto refuse = [&](const char* text) {
            gui::stopBox(this, missing, QString::fromLatin1(text));
            setTick(QString::fromLatin1(d->check), false);
            DISABLEIT(QStringLiteral("Detail%1Button").arg(memoNumber));
        };
        if (!window_.hasC1015()) return refuse("Add information for field 1015 first!");
        if (blank(window_.C1015()) || blank(window_.C1016())) return refuse("Add information for field 1015-1016 first!");
        FormSnapshot keys;
        keys.c1015 = window_.C1015().toStdString();
        keys.c1016 = window_.C1016().toStdString();
        const std::string key = newMemoKey(keys, memoNumber);
        if (!zephor::shell::accessAllowed(this, zephor::shell::ACCESSEDITMAX, zephor::shell::kRefusalSpaced)) return;
        // The key of an event that is stored already names that event's texts: they are not
        // opened for a new event, whose save would be refused anyway.
        if (eventExists(key.substr(0, 20))) {
            gui::stopBox(this, QStringLiteral("New Event"), QStringLiteral("This event already exists! Edit the existing event!"));
            return;
        }
        auto* w = new MemoNewWindow(s);
        w->SETUP(key);
        if (s) s->showChild(w); else w->show();
        return;
    }
    // Registered once, so that the memo windows' deletion reaches this page.
    if (s && !registered_) {
        s->addChildWindow(this);
        registered_ = true;
    }
    if (!zephor::shell::accessAllowed(this, zephor::shell::ACCESSEDITMAX, zephor::shell::kRefusalSpaced)) return;
    gui::TableCursor* t = server();
    const QString key = t->fieldGet(QString::fromLatin1(d->keyField)).toString();
    const auto askAdd = [&] {
        return gui::askYesNo(this, missing, QStringLiteral("No Details available! Do You want to add some?"));
    };
    const auto openNew = [&](const std::string& k) {
        auto* w = new MemoNewWindow(s);
        w->SETUP(k);
        if (s) s->showChild(w); else w->show();
    };
    if (!blank(key)) {
        if (window_.importMode()) {
            auto* w = new MemoEditWindow(s, openMemoTable(true), true);
            w->SETUP(key.toStdString());
            if (s) {
                s->showChild(w);
                s->addChildWindow(w);
            }
            return;
        }
        if (!memoExists(key.toStdString())) {
            if (askAdd()) openNew(key.toStdString());
            return;
        }
        auto* w = new MemoEditWindow(s);
        w->SETUP(key.toStdString());
        if (s) {
            s->showChild(w);
            s->addChildWindow(w);
        }
        return;
    }
    if (!askAdd()) return;
    const std::string newKey = zephor::tables::MemoKey(t->fieldGet(QStringLiteral("EV1010")).toString().toStdString(), memoNumber);
    t->fieldPut(QString::fromLatin1(d->keyField), QString::fromStdString(newKey));
    openNew(newKey);
}

void EventPage::receiveBroadcastMessage(const QString& symbol) {
    if (!edit_ || symbol != QLatin1String("MEMOTEXTDELETE")) return;
    const DetailItem* d = detailOfPage(page_);
    if (!d || !gui::isLiveWindow(this)) return;
    // Only the page whose own memo was deleted acts.
    const MemoDeletion& del = lastMemoDeletion();
    const QString key = server()->fieldGet(QString::fromLatin1(d->keyField)).toString();
    if (blank(key) || del.staging != window_.importMode() || pad(key.toStdString(), 22) != pad(del.key, 22)) return;
    if (auto* w = qobject_cast<EventsEditWindow*>(&window_)) w->memoDeleted(d->itemField, d->keyField);
    setTick(QString::fromLatin1(d->check), false);
    DISABLEIT(QStringLiteral("Detail%1Button").arg(d->memo));
}

void EventPage::snapshot(FormSnapshot& form) const {
    const gui::TableCursor* t = edit_ ? const_cast<EventPage*>(this)->server() : nullptr;
    for (const PageItem& item : pageItems(page_)) {
        const QString name = QString::fromStdString(valueControlName(item, edit_));
        const std::string key = name.toStdString();
        switch (item.kind) {
        case ItemKind::Combo:
            if (auto* box = control<gui::CodeComboBox>(name); box && box->hasChoice()) form.combos[key] = box->value().toString().toStdString();
            break;
        case ItemKind::Check:
            if (auto* c = control<QCheckBox>(name)) form.ticks[key] = c->isChecked();
            break;
        case ItemKind::Text:
        case ItemKind::Key:
            if (t) form.texts[key] = t->fieldGet(name).toString().toStdString();
            else if (auto* e = control<QLineEdit>(name)) form.texts[key] = e->text().toStdString();
            break;
        case ItemKind::Number:
            if (t) form.numbers[key] = t->fieldGet(name).toDouble();
            else if (auto* e = control<QLineEdit>(name)) form.numbers[key] = e->text().trimmed().toDouble();
            break;
        case ItemKind::Date:
            if (t) form.dates[key] = toDate(t->fieldGet(name).toDate());
            else if (auto* e = control<gui::DateTextEdit>(name)) form.dates[key] = toDate(e->date().value_or(QDate()));
            break;
        default: break;
        }
    }
}

// ============================== EventsWindow ==============================

EventsWindow::EventsWindow(QWidget* owner, bool edit) : gui::DataWindow(owner), edit_(edit) {}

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

QWidget* EventsWindow::findControl(const QString& name) const {
    if (QWidget* w = control(name)) return w;
    for (EventPage* p : pages_)
        if (p)
            if (QWidget* w = p->control(name)) return w;
    return nullptr;
}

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

std::optional<bool> EventsWindow::askCompleteness(const std::optional<Finding>& finding) {
    if (!finding) return true;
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
    buildForm(frameForm<false>());
    setMinimumSize(size());
    setWindowTitle(QStringLiteral("New Event"));
    createMenu(gui::childMenuSpec());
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
void EventsNewWindow::setC1015(const QString& code) {
    if (auto* e = control<QLineEdit>(QStringLiteral("C1015"))) e->setText(code);
    c1015Set_ = true;
}
void EventsNewWindow::setC1016(const QString& text) {
    if (auto* e = control<QLineEdit>(QStringLiteral("C1016"))) e->setText(text);
}

EventsNewWindow* EventsNewWindow::SETUP() {
    SETUPMENU();
    setC1016(QString(20, QLatin1Char(' ')));
    EventPage& p1 = page(1);
    p1.FOCUSIT(QStringLiteral("EV1015"));
    p1.setEntry(QStringLiteral("CEV1016"), QString(15, QLatin1Char(' ')));
    if (auto* d = p1.control<gui::DateTextEdit>(QStringLiteral("DEV1020"))) d->setDate(QDate());
    if (auto* d = p1.control<gui::DateTextEdit>(QStringLiteral("DEV1022"))) d->setDate(QDate());
    p1.DISABLEIT(QStringLiteral("EV1031"));
    for (const char* e : {"CEV1110", "CEV1115", "CEV1120"}) page(2).setEntry(QString::fromLatin1(e), QString(30, QLatin1Char(' ')));
    for (const char* n : {"EV1221", "EV1251", "EV1252", "Detail1Button"}) page(3).DISABLEIT(QString::fromLatin1(n));
    // The number entries take only what their event fields hold.
    {
        zephor::tables::DataServer fields("EVENTS");
        for (int n = 1; n <= 7 && fields.Used(); ++n)
            gui::acceptNumbersInEntries(&page(n), [&](const QString& name) -> std::optional<std::pair<int, int>> {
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

void EventsNewWindow::SETUPMENU() {
    using namespace childcmd;
    for (int n : {NEWBUTTON, EDITBUTTON, DELETEBUTTON, PRINTBUTTON, VIEWPACKAGE, SORTBUTTON, FILTERBUTTON, EDITFIND, EXPORTEVENT,
                  CUT, COPY, PASTE, GOTOP, SKIPPREVIOUS, SKIPNEXT, GOBOTTOM})
        menu()->disableItem(n);
    setToolBarShown(false);
}

void EventsNewWindow::OKBUTTON() {
    const FormSnapshot form = takeSnapshot();
    const std::optional<bool> complete = askCompleteness(checkNewEvent(form));
    if (!complete) return;
    auto& cursor = static_cast<gui::DbServerCursor&>(*server());
    zephor::table::DbServer& events = cursor.server();
    // One event per key: a second one would share the first one's packages and texts.
    if (eventExists(newEventKey(form))) {
        tabs_->selectTab(QStringLiteral("NEW_PAGE1"));
        gui::stopBox(this, QStringLiteral("New Event"), QStringLiteral("This event already exists! Edit the existing event!"));
        return;
    }
    if (!events.Append()) {
        gui::errorBox(this, QStringLiteral("New Event"), QString::fromStdString(events.LastError().message));
        return;
    }
    for (const auto& [field, value] : newEventWrites(form, *complete)) events.FieldPut(field, value);
    events.Commit();
    gui::ShellWindow* s = shell();
    if (s) s->broadcastMessage(this, QStringLiteral("EVENTS"));
    const std::string ev1010 = events.GetString("EV1010");
    const std::string ev1016 = events.GetString("EV1016");
    for (int n = 1; n <= static_cast<int>(events.GetNumber("EV1150")); ++n) openNewPackage(*this, false, ev1010, ev1016);
    std::string dir = zephor::shell::globals().GDBFDIR;
    if (dir.empty()) dir = events.FilePath().parent_path().string() + "/";
    events.CreateIndex(dir + "Event", "EV1010");
    events.CreateIndex(dir + "Event2", "DTOS(EV1020)+EV1010");
    endWindow();
}

void EventsNewWindow::CANCELBUTTON() { endWindow(); }

void EventsNewWindow::closeNotice() {
    if (gui::ShellWindow* s = shell()) s->deleteChildWindow(this);
}

// ============================== EventsEditWindow ==============================

EventsEditWindow::EventsEditWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table) : EventsWindow(owner, true) {
    setObjectName(QStringLiteral("EVENTSEDITWINDOW"));
    buildForm(frameForm<true>());
    setMinimumSize(size());
    setWindowTitle(QStringLiteral("Edit Event"));
    createMenu(gui::childMenuSpec());
    use(table ? std::move(table) : openTable("EVENTS"));
    bindControls();
    createPages();
    server()->addListener(this);
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { CANCELBUTTON(); });
    onCommand(QStringLiteral("SKIPNEXT"), [this] { SKIPNEXT(); });
    onCommand(QStringLiteral("SKIPPREVIOUS"), [this] { SKIPPREVIOUS(); });
    onCommand(QStringLiteral("GOTOP"), [this] { GOTOP(); });
    onCommand(QStringLiteral("GOBOTTOM"), [this] { GOBOTTOM(); });
    onCommand(QStringLiteral("DELETEBUTTON"), [this] { DELETEBUTTON(); });
    onCommand(QStringLiteral("VIEWPACKAGE"), [this] { VIEWPACKAGE(); });
    onCommand(QStringLiteral("PRINTBUTTON"), [this] { PRINTBUTTON(); });
    onCommand(QStringLiteral("EDITFIND"), [this] { EDITFIND(); });
}

EventsEditWindow::~EventsEditWindow() {
    if (server()) server()->removeListener(this);
    // The pages let go of the table before the window's own table is closed.
    for (EventPage*& p : pages_) {
        delete p;
        p = nullptr;
    }
}

gui::DbServerCursor& EventsEditWindow::table() const { return static_cast<gui::DbServerCursor&>(*const_cast<EventsEditWindow*>(this)->server()); }

QString EventsEditWindow::EV1010() const { return table().fieldGet(QStringLiteral("EV1010")).toString(); }
QString EventsEditWindow::CWHAT() const {
    auto* e = control<QLineEdit>(QStringLiteral("CWHAT"));
    return e ? e->text() : QString();
}

EventsEditWindow* EventsEditWindow::SETUP(long recno, std::optional<QString> what) {
    if (auto* e = control<QLineEdit>(QStringLiteral("CWHAT"))) {
        e->setMaxLength(6);
        e->setText(what.value_or(QString()));
    }
    if (what) setWindowTitle(QStringLiteral("Import Event data - Edit mode"));
    import_ = CWHAT() == QLatin1String("IMPORT");
    table().goTo(static_cast<int>(recno));
    SETUPMENU();
    SETUPDATA();
    return this;
}

void EventsEditWindow::SETUPMENU() {
    using namespace gui::childcmd;
    for (int n : {gui::childcmd::NEWBUTTON, gui::childcmd::EDITBUTTON, SORTBUTTON, FILTERBUTTON, gui::childcmd::EDITFIND,
                  EXPORTEVENT, CUT, COPY, PASTE})
        menu()->disableItem(n);
}

void EventsEditWindow::SETUPDATA() {
    stamp_.Take(table().server());
    gui::TableCursor& t = table();
    const auto num = [&t](const char* f) { return t.fieldGet(QString::fromLatin1(f)).toDouble(); };
    const auto box = [this, &t](int p, const char* field) {
        const QString f = QString::fromLatin1(field);
        page(p).setCombo(f + QStringLiteral("COMBOBOX"), t.fieldGet(f));
    };
    const auto yesBox = [this, &num](int p, const char* field, const char* target) {
        const bool yes = num(field) == CODEYES;
        page(p).setTick(QString::fromLatin1(field) + QStringLiteral("CHECKBOX"), yes);
        yes ? page(p).ENABLEIT(QString::fromLatin1(target)) : page(p).DISABLEIT(QString::fromLatin1(target));
    };
    const auto unknownBox = [this, &num](int p, const char* field, const char* target) {
        const bool unknown = num(field) == CODEUNKNOWN;
        page(p).setTick(QString::fromLatin1(field) + QStringLiteral("CHECKBOX"), unknown);
        unknown ? page(p).DISABLEIT(QString::fromLatin1(target)) : page(p).ENABLEIT(QString::fromLatin1(target));
    };

    box(1, "EV1015");
    yesBox(1, "EV1030", "EV1031");

    for (const char* f : {"EV1111", "EV1116", "EV1121", "EV1130", "EV1140", "EV1141", "EV1142"}) box(2, f);

    for (const char* f : {"EV1220", "EV1230", "EV1231", "EV1240", "EV1241", "EV1242", "EV1250"}) box(3, f);
    // Items 1221, 1251 and 1252 follow the answers they depend on, whatever record came before.
    num("EV1220") == CODEYES ? page(3).ENABLEIT(QStringLiteral("EV1221")) : page(3).DISABLEIT(QStringLiteral("EV1221"));
    for (const char* f : {"EV1251", "EV1252"})
        num("EV1250") == CODEYES ? page(3).ENABLEIT(QString::fromLatin1(f)) : page(3).DISABLEIT(QString::fromLatin1(f));
    yesBox(3, "EV1260", "Detail1Button");
    unknownBox(3, "EV1281", "EV1280");
    unknownBox(3, "EV1291", "EV1290");

    box(4, "EV1310");
    num("EV1310") == CODEYES ? page(4).ENABLEALL() : page(4).DISABLEALL();
    yesBox(4, "EV1360", "Detail3Button");

    box(5, "EV1410");
    const double phase = num("EV1410");
    phase == 15 || phase == 16 ? page(5).ENABLEIT(QStringLiteral("CB1415")) : page(5).DISABLEIT(QStringLiteral("CB1415"));
    for (const char* f : {"EV1415", "EV1416", "EV1420", "EV1440", "EV1441", "EV1450"}) box(5, f);
    unknownBox(5, "EV1451", "EV1450");

    // Section 15 is loaded whole, included or not, so that no control keeps another record's value.
    const bool included = num("EV1510") == CODEYES;
    page(6).setTick(QStringLiteral("EV1510CHECKBOX"), included);
    for (const char* f : {"EV1511", "EV1520", "EV1521", "EV1535", "EV1536", "EV1540"}) box(6, f);
    for (const char* f : {"EV1513", "EV1523", "EV1531"}) page(6).setTick(QString::fromLatin1(f) + QStringLiteral("CHECKBOX"), num(f) == CODEUNKNOWN);
    if (included) {
        page(6).ENABLEALL();
        const char* pairs[][2] = {{"EV1513", "EV1512"}, {"EV1523", "EV1522"}, {"EV1531", "EV1530"}};
        for (const auto& p : pairs)
            if (num(p[0]) == CODEUNKNOWN) page(6).DISABLEIT(QString::fromLatin1(p[1]));
    } else {
        page(6).DISABLEALL();
    }

    yesBox(7, "EV1610", "Detail2Button");
    npackages_ = num("EV1150");
}

bool EventsEditWindow::move(const std::function<void()>& step) {
    gui::TableCursor& t = table();
    // Navigation never saves: what was not saved is dropped first.
    t.refresh();
    t.suspendNotification();
    step();
    SETUPDATA();
    t.resetNotification();
    const bool result = t.skip(0);
    binder().load();
    for (EventPage* p : pages_) p->binder().load();
    return result;
}

bool EventsEditWindow::SKIPNEXT() {
    return move([this] {
        gui::TableCursor& t = table();
        t.skip(1);
        if (t.eof()) t.goBottom();
    });
}

bool EventsEditWindow::SKIPPREVIOUS() {
    return move([this] {
        gui::TableCursor& t = table();
        t.skip(-1);
        if (t.bof()) t.goTop();
    });
}

bool EventsEditWindow::GOTOP() {
    return move([this] { table().goTop(); });
}

bool EventsEditWindow::GOBOTTOM() {
    return move([this] { table().goBottom(); });
}

void EventsEditWindow::cursorNotice(gui::Notice notice, const QString&) {
    if (notice == gui::Notice::FieldChanged) {
        fieldsChanged() = true;
    } else if (notice == gui::Notice::RecordChanged && fieldsChanged()) {
        fieldsChanged() = false;
        if (gui::ShellWindow* s = shell(); s && !isClosing()) s->broadcastMessage(this, QStringLiteral("EVENTS"));
    }
}

void EventsEditWindow::OKBUTTON() {
    switch (gui::checkRecordStamp(this, stamp_, [this] { move([] {}); })) {
    case gui::StampAnswer::Save: break;
    case gui::StampAnswer::Deleted: endWindow(); return;
    default: return;
    }
    const FormSnapshot form = takeSnapshot();
    const std::optional<bool> complete = askCompleteness(checkEditEvent(form));
    if (!complete) return;
    zephor::table::DbServer& events = table().server();
    for (const auto& [field, value] : editEventWrites(form, *complete)) events.FieldPut(field, value);
    const int added = packageWindowsToOpen(events.GetNumber("EV1150"), npackages_, import_);
    for (int n = 0; n < added; ++n) openNewPackage(*this, false, events.GetString("EV1010"), events.GetString("EV1016"));
    events.Commit();
    if (import_) {
        acceptImport();
        return;
    }
    saved_ = true;
    gui::ShellWindow* s = shell();
    endWindow();
    if (s) s->broadcastMessage(this, QStringLiteral("EVENTS"));
}

void EventsEditWindow::acceptImport() {
    if (!gui::askYesNo(this, QStringLiteral("Import Event"), QStringLiteral("Do You want to update the databases with these data?")))
        return;
    zephor::table::DbServer& staged = table().server();
    const zephor::exchange::AcceptResult r = zephor::exchange::AcceptStagedEvent(staged.FieldGetRaw(staged.FieldPos("EV1010")));
    switch (r.status) {
    case zephor::exchange::AcceptStatus::Accepted:
        saved_ = true;
        endWindow();
        return;
    case zephor::exchange::AcceptStatus::EventStored:
        gui::stopBox(this, QStringLiteral("Import Event"), QStringLiteral("This event have already been imported! Edit the existing event!"));
        return;
    case zephor::exchange::AcceptStatus::TextStored:
        gui::stopBox(this, QStringLiteral("Import Event"),
                     QStringLiteral("A detail text with the key %1 is stored already! Nothing has been imported.")
                         .arg(QString::fromStdString(r.detail).trimmed()));
        return;
    case zephor::exchange::AcceptStatus::Failed:
        gui::stopBox(this, QStringLiteral("Import Event"),
                     QStringLiteral("The databases could not be updated; nothing has been imported.\n%1").arg(QString::fromStdString(r.detail)));
        return;
    }
}

void EventsEditWindow::dropUnsaved() {
    table().refresh();
    binder().load();
    for (EventPage* p : pages_)
        if (p) p->binder().load();
}

void EventsEditWindow::CANCELBUTTON() {
    dropUnsaved();
    saved_ = true;
    endWindow();
}

void EventsEditWindow::DELETEBUTTON() {
    zephor::table::DbServer& events = table().server();
    if (!zephor::shell::confirmDeleteEvent(this, events)) return;
    dropUnsaved();
    if (import_) {
        events.Delete();
        events.Commit();
    } else {
        zephor::shell::deleteEventCascade(events);
    }
    saved_ = true;
    gui::ShellWindow* s = shell();
    endWindow();
    if (s) s->broadcastMessage(this, QStringLiteral("EVENTSDELETE"));
}

void EventsEditWindow::VIEWPACKAGE() {
    zephor::table::DbServer& events = table().server();
    if (events.GetNumber("EV1150") < 1) return;
    const std::string key = events.GetString("EV1010");
    const std::string ev1016 = events.GetString("EV1016");
    long count = 0, last = 0;
    {
        zephor::tables::DataServer packages(import_ ? "TEMPPACKAGE" : "PACKAGE");
        if (import_) {
            // The staging table has no index: its records are read in record order.
            for (packages.GoTop(); !packages.Eof(); packages.Skip(1))
                if (packages.GetString("EV1010") == key) {
                    ++count;
                    last = packages.RecNo();
                }
        } else if (packages.Seek(zephor::rt::Value(key))) {
            for (; !packages.Eof() && packages.GetString("EV1010") == key; packages.Skip(1)) {
                ++count;
                last = packages.RecNo();
            }
        }
    }
    auto* s = zshell(*this);
    if (count == 0) {
        if (gui::textBox(this, QStringLiteral("View Package"), QStringLiteral("No package data available! Do You want to add a package?"),
                         gui::BoxIcon::Stop, gui::BoxButtons::YesNo) == gui::BOXREPLY_YES)
            openNewPackage(*this, import_, key, ev1016);
    } else if (count > 1) {
        if (import_) {
            if (eventHooks().browseImportPackages) eventHooks().browseImportPackages(*this, key);
        } else if (s && zephor::shell::hooks().browsePackages) {
            zephor::shell::hooks().browsePackages(*s, key);
        }
    } else {
        if (import_) {
            if (eventHooks().editImportPackage) eventHooks().editImportPackage(*this, last);
        } else if (s && zephor::shell::hooks().editPackage) {
            zephor::shell::hooks().editPackage(*s, last);
        }
    }
}

void EventsEditWindow::PRINTBUTTON() {
    // The print routine tests the access level itself.
    if (eventHooks().printEvent)
        eventHooks().printEvent(this, table().server());
    else if (zephor::shell::hooks().printEvent)
        zephor::shell::hooks().printEvent(this, table().server());
}

void EventsEditWindow::memoDeleted(const char* itemField, const char* keyField) {
    const long recno = table().recNo();
    {
        zephor::tables::DataServer stored(import_ ? "TEMPEVENTS" : "EVENTS");
        if (stored.Used() && stored.GoTo(recno) && !stored.Eof()) {
            stored.FieldPut(itemField, zephor::rt::Value(CODENO));
            stored.FieldPut(keyField, zephor::rt::Value(zephor::tables::NoMemoKey()));
            stored.Commit();
        }
    }
    stamp_.Take(table().server());
    // The window's record keeps the user's other changes; these two now agree with the file.
    table().fieldPut(QString::fromLatin1(itemField), static_cast<double>(CODENO));
    table().fieldPut(QString::fromLatin1(keyField), QString::fromStdString(zephor::tables::NoMemoKey()));
}

void EventsEditWindow::closeNotice() {
    if (!saved_) dropUnsaved();
    if (gui::ShellWindow* s = shell()) {
        for (EventPage* p : pages_)
            if (p) s->deleteChildWindow(p);
        s->deleteChildWindow(this);
    }
}

// ============================== Opening ==============================

EventsNewWindow* openNewEvent(gui::ShellWindow& shell) {
    auto* w = new EventsNewWindow(&shell);
    w->SETUP();
    shell.showChild(w);
    shell.addChildWindow(w);
    return w;
}

EventsEditWindow* openEditEvent(gui::ShellWindow& shell, long recno) {
    auto* w = new EventsEditWindow(&shell);
    w->SETUP(recno);
    shell.showChild(w);
    shell.addChildWindow(w);
    return w;
}

EventsEditWindow* openImportReview(gui::ShellWindow& shell, long stagedRecno) {
    auto* w = new EventsEditWindow(&shell, openTable("TEMPEVENTS"));
    w->SETUP(stagedRecno, QStringLiteral("IMPORT"));
    shell.showChild(w);
    shell.addChildWindow(w);
    return w;
}

void installEventWindows() {
    auto& h = zephor::shell::hooks();
    h.newEvent = [](zephor::shell::Zph2ShellWindow& s) { openNewEvent(s); };
    h.editEvent = [](zephor::shell::Zph2ShellWindow& s, long recno) { openEditEvent(s, recno); };
}

}  // namespace zephor::events
