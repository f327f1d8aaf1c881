// The seven tab pages of the event windows: their controls, the rules that switch dependent
// controls, the detail-text buttons and the page's part of a snapshot of the window.
#include "zephor/events/event_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "zephor/codes/codes.h"
#include "zephor/events/memo_windows.h"
#include "zephor/events/page_forms.h"
#include "zephor/exchange/staging.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/items.h"
#include "zephor/events/event_window_shared.h"

namespace zephor::events {
namespace {

std::string pad(std::string_view s, int width) { return zephor::rt::PadR(s, width); }
bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// The detail texts of the pages: memo number, its yes box, its button and its key field.
struct DetailItem {
    int memo;
    int page;
    const char* itemField;
    const char* check;
    const char* button;
    const char* keyField;
};
// Memo numbers do not follow the page order: memo 3 is on page 4 and memo 2 on page 7. Look an
// entry up by the number at hand, with detailOfMemo or detailOfPage; both give null when there is
// none.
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

// An invalid QDate becomes an empty date instead of being taken apart into year, month and day.
zephor::rt::Date toDate(const QDate& d) {
    return d.isValid() ? zephor::rt::Date::FromYmd(d.year(), d.month(), d.day()) : zephor::rt::Date{};
}

}  // namespace

// Serves both the new-event and the edit window. The form is built first, since the signals, the
// lists and the binding all look their controls up by name; a control that the form lacks is
// passed over.
EventPage::EventPage(EventsWindow& window, int page, bool edit)
    : gui::DataWindow(&window), window_(window), page_(page), edit_(edit) {
    setObjectName(QString::fromStdString(pageName(page, edit)));
    buildForm(pageForm(page, edit));
    for (const PageItem& item : pageItems(page)) {
        const QString name = QString::fromStdString(valueControlName(item, edit));
        if (item.kind == ItemKind::Number)
            if (auto* e = control<QLineEdit>(name)) e->setAlignment(Qt::AlignRight);
        // clicked comes from the user and not from setChecked. Ticks set while a record is loaded
        // therefore do not run the rules, which could zero fields of that record.
        if (item.kind == ItemKind::Check)
            if (auto* c = control<QCheckBox>(name))
                connect(c, &QCheckBox::clicked, this, [this, name] { BUTTONCLICK(name); });
        // activated, unlike currentIndexChanged, is sent only for a choice by the user, so filling
        // a list or showing a record does not reach LISTBOXSELECT.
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
            // The margin centres the first text row on a list box: with a box 24 high and text 16
            // high it is 4. Text taller than the box gets 0.
            label->setContentsMargins(0, std::max(0, (line - text) / 2), 0, 0);
        }
    }
    fillLists();
    if (const DetailItem* d = detailOfPage(page)) {
        // The number is copied for the lambda, so the handler does not depend on the table entry.
        const int memo = d->memo;
        onCommand(QString::fromLatin1(d->button), [this, memo] { DETAILBUTTON(memo); });
    }
    // The identifier is part of the event key, which the find dialog seeks in upper case.
    if (page == 1)
        gui::typeInUpperCase(control<QLineEdit>(edit ? QStringLiteral("EV1016") : QStringLiteral("CEV1016")));
    if (!edit && page == 1)
        if (auto* e = control<QLineEdit>(QStringLiteral("CEV1016")))
            connect(e, &QLineEdit::textChanged, this, [this](const QString& text) { window_.setC1016(text); });
    // Only edit pages work on a table, and it is the window's own, so all pages share one record.
    // On a new-event page the controls themselves hold the data, which is why snapshot has two
    // ways of reading.
    if (edit) {
        use(window.server());
        bindControls();
    }
}

// Fills each list of the page from its code table and leaves it without a choice. A table that
// cannot be opened gives an empty list, and no message is shown here.
void EventPage::fillLists() {
    for (const PageItem& item : pageItems(page_)) {
        if (item.kind != ItemKind::Combo) continue;
        auto* box = control<gui::CodeComboBox>(QString::fromStdString(valueControlName(item, edit_)));
        if (!box) continue;
        std::vector<gui::CodeComboBox::Entry> entries;
        // The state table has its own row type. Its lists show the name and keep the
        // four-character code, where the others show the text and keep VALUE.
        if (item.codeTable == "ICAOCODE") {
            for (const auto& s : zephor::codes::ListStates())
                entries.push_back({QString::fromStdString(s.name), QString::fromStdString(s.code)});
        } else {
            for (const auto& r : zephor::codes::ListRows(item.codeTable))
                entries.push_back({QString::fromStdString(r.text), QString::fromStdString(r.value)});
        }
        box->fillUsing(std::move(entries), item.sorted);
        box->clearChoice();
        // An invalid last value stands for no choice, so the first pick by the user counts as a
        // change.
        lastValue_[box->objectName()] = QVariant();
    }
}

// Takes a field name or a control name. A field of this page is translated to the control that the
// current mode uses, so EV1016 finds CEV1016 on a new-event page; other names are looked up as
// they are.
QWidget* EventPage::valueControl(const QString& name) const {
    for (const PageItem& item : pageItems(page_))
        if (QString::fromLatin1(item.field.data(), static_cast<qsizetype>(item.field.size())) == name)
            return control(QString::fromStdString(valueControlName(item, edit_)));
    return control(name);
}

// Understands the target names used by the rules and by SETUPDATA: ALL, the pair CB1415, detail
// buttons and item fields. A name of no known form, or one without a control on this page, changes
// nothing.
void EventPage::switchNamed(const QString& name, bool enable) {
    if (name == QLatin1String("ALL")) {
        enable ? ENABLEALL() : DISABLEALL();
    } else if (name == QLatin1String("CB1415")) {
        for (const char* box : {"EV1415COMBOBOX", "EV1416COMBOBOX"})
            if (QWidget* w = control(QString::fromLatin1(box))) w->setEnabled(enable);
    } else if (name.startsWith(QLatin1String("Detail"))) {
        // Targets are written as Detail1Button but the control is named DETAIL1BUTTON, hence the
        // upper case.
        if (QWidget* w = control(name.toUpper())) w->setEnabled(enable);
    } else if (name.startsWith(QLatin1String("EV"))) {
        if (QWidget* w = valueControl(name)) w->setEnabled(enable);
    }
}

void EventPage::ENABLEIT(const QString& name) { switchNamed(name, true); }
void EventPage::DISABLEIT(const QString& name) { switchNamed(name, false); }

void EventPage::ENABLEALL() {
    for (std::string_view n : sectionItems(page_))
        if (QWidget* w = valueControl(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()))))
            w->setEnabled(true);
}
// Walks the same item list as ENABLEALL, so one call undoes the other. Items that are disabled for
// a reason of their own have to be disabled again after ENABLEALL.
void EventPage::DISABLEALL() {
    for (std::string_view n : sectionItems(page_))
        if (QWidget* w = valueControl(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()))))
            w->setEnabled(false);
}

void EventPage::FOCUSIT(const QString& name) {
    // Focus is moved only on the first page of a new event; elsewhere the call has no effect.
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
    // The value is read back from the box, not taken from the argument, because LISTBOXSELECT
    // compares with what the box returns.
    lastValue_[name] = box->value();
}

void EventPage::setTick(const QString& name, bool ticked) {
    if (auto* c = control<QCheckBox>(name)) c->setChecked(ticked);
}

void EventPage::setEntry(const QString& name, const QString& text) {
    gui::showEntryText(control<QLineEdit>(name), text);
}

// Empties an item that no longer applies. A list loses its choice, and a number becomes 0 in the
// record or, on a new-event page, in the entry.
void EventPage::zeroItem(const QString& name) {
    QWidget* w = valueControl(name);
    if (auto* box = qobject_cast<gui::CodeComboBox*>(w)) {
        box->clearChoice();
        // The last value is reset with the choice, so picking the same entry again later counts as
        // a change and runs its rules.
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

// Carries out one rule: it zeroes the targets if they are being disabled and the rule asks for it,
// then switches them.
void EventPage::applyRule(const GoverningRule& rule, bool matches) {
    // enableOnMatch gives the direction. With true, a match enables the targets; with false, a
    // match disables them and a mismatch enables them.
    const bool enable = matches == rule.enableOnMatch;
    const QStringList targets = QString::fromLatin1(rule.targets.data(), static_cast<qsizetype>(rule.targets.size()))
                                    .split(' ', Qt::SkipEmptyParts);
    // A rule marked newPageOnly leaves the stored values alone on an edit page and only switches
    // the controls there.
    if (!enable && rule.zeroWhenDisabled && !(rule.newPageOnly && edit_)) {
        for (const QString& t : targets) {
            // ALL is no control name, so it is replaced by the items of the section before
            // zeroing. switchNamed resolves it by itself below.
            if (t == QLatin1String("ALL")) {
                for (std::string_view n : sectionItems(page_))
                    zeroItem(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())));
            } else {
                zeroItem(t);
                // The list has no choice at this point, so the placeholder shows -1 without
                // selecting an entry.
                if (auto* list = qobject_cast<gui::CodeComboBox*>(valueControl(t)); list && rule.showsUnknown)
                    list->setPlaceholderText(QStringLiteral("-1"));
            }
        }
    }
    for (const QString& t : targets) switchNamed(t, enable);
}

// Several rules may name the same box, so the loop goes through all of them and does not stop at
// the first.
void EventPage::BUTTONCLICK(const QString& name) {
    auto* box = control<QCheckBox>(name);
    if (!box) return;
    for (const GoverningRule& rule : governingRules())
        if (rule.page == page_ &&
            QString::fromLatin1(rule.trigger.data(), static_cast<qsizetype>(rule.trigger.size())) == name)
            applyRule(rule, box->isChecked());
}

// Runs the rules of a list after a pick by the user. The value shown before is kept in lastValue_,
// since the signal arrives when the box already holds the new one.
void EventPage::LISTBOXSELECT(const QString& name) {
    auto* box = control<gui::CodeComboBox>(name);
    if (!box) return;
    const QVariant now = box->value();
    const QVariant before = lastValue_[name];
    lastValue_[name] = now;
    // Only a change of value counts; picking the entry already shown does nothing.
    if (now.isValid() == before.isValid() && (!now.isValid() || gui::sameCode(now, before))) return;
    // The window keeps its own copy of this answer, which DETAILBUTTON needs on any page to build
    // the key of a text.
    if (!edit_ && page_ == 1 && name == QLatin1String("EV1015COMBOBOX") && now.isValid())
        window_.setC1015(now.toString());
    // Stored codes are two characters wide while the rules list them without blanks, so " 5" is
    // trimmed to "5" before it is searched for.
    const QString code = now.toString().trimmed();
    for (const GoverningRule& rule : governingRules()) {
        if (rule.page != page_ ||
            QString::fromLatin1(rule.trigger.data(), static_cast<qsizetype>(rule.trigger.size())) != name)
            continue;
        const QStringList values = QString::fromLatin1(rule.values.data(), static_cast<qsizetype>(rule.values.size()))
                                       .split(' ', Qt::SkipEmptyParts);
        // Each rule for this list is applied on a mismatch too, because that is what switches its
        // targets back. A list without a choice matches nothing.
        applyRule(rule, now.isValid() && values.contains(code));
    }
}

// Opens the detail text of a page. A new event has no record to hold a key yet, so the key is
// built from the answers given so far; an edit page takes it from the record and opens, offers to
// add or creates the text accordingly.
void EventPage::DETAILBUTTON(int memoNumber) {
    const DetailItem* d = detailOfMemo(memoNumber);
    if (!d) return;
    gui::ShellWindow* s = shell();
    const QString missing = QStringLiteral("Information is Missing!");
    if (!edit_) {
        // Takes the yes answer back as well. setTick does not run the rules, so the button is
        // disabled here explicitly.
        const auto refuse = [&](const char* text) {
            gui::stopBox(this, missing, QString::fromLatin1(text));
            setTick(QString::fromLatin1(d->check), false);
            DISABLEIT(QStringLiteral("Detail%1Button").arg(memoNumber));
        };
        // A state that was never chosen is told apart from one that is there but blank, and each
        // has its own message.
        if (!window_.hasC1015()) return refuse("Add information for field 1015 first!");
        if (blank(window_.C1015()) || blank(window_.C1016()))
            return refuse("Add information for field 1015-1016 first!");
        // This snapshot carries just the two answers from which the key is made; the rest of the
        // form is not collected.
        FormSnapshot keys;
        keys.c1015 = window_.C1015().toStdString();
        keys.c1016 = window_.C1016().toStdString();
        // The memo key begins with the 20 characters of the event key, which is the part used
        // below to look for a stored event.
        const std::string key = newMemoKey(keys, memoNumber);
        if (!zephor::shell::accessAllowed(this, zephor::shell::ACCESSEDITMAX, zephor::shell::kRefusalSpaced)) return;
        // The key of an event that is stored already names that event's texts: they are not
        // opened for a new event, whose save would be refused anyway.
        if (eventExists(key.substr(0, 20))) {
            gui::stopBox(this, QStringLiteral("New Event"),
                         QStringLiteral("This event already exists! Edit the existing event!"));
            return;
        }
        auto* w = new MemoNewWindow(s);
        w->SETUP(key);
        if (s) s->showChild(w);
        else w->show();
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
        if (s) s->showChild(w);
        else w->show();
    };
    // A key in the record does not prove that its text exists. Stored texts are tested for below,
    // and a missing one is added under the same key, so the record need not change.
    if (!blank(key)) {
        // During an import the text is opened from the staging table, without the test for
        // existence and the offer to add one.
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
    // The record has no key yet. Declining leaves it that way, as nothing has been put into it so
    // far.
    if (!askAdd()) return;
    const std::string newKey =
        zephor::tables::MemoKey(t->fieldGet(QStringLiteral("EV1010")).toString().toStdString(), memoNumber);
    // The key goes into the window's record before the text window opens. It is not committed
    // here, so Cancel in the event window drops it again.
    t->fieldPut(QString::fromLatin1(d->keyField), QString::fromStdString(newKey));
    openNew(newKey);
}

void EventPage::receiveBroadcastMessage(const QString& symbol) {
    if (!edit_ || symbol != QLatin1String("MEMOTEXTDELETE")) return;
    const DetailItem* d = detailOfPage(page_);
    // A broadcast can arrive while the page is being closed, so the window is tested before its
    // table is read.
    if (!d || !gui::isLiveWindow(this)) return;
    // Only the page whose own memo was deleted acts.
    const MemoDeletion& del = lastMemoDeletion();
    const QString key = server()->fieldGet(QString::fromLatin1(d->keyField)).toString();
    // Both keys are filled to 22 characters so that trailing blanks do not matter. The staging
    // flag must agree too, because an imported text and a stored one can have the same key.
    if (blank(key) || del.staging != window_.importMode() || pad(key.toStdString(), 22) != pad(del.key, 22)) return;
    // The record is corrected first and the tick and button follow, so the page ends up showing
    // what the file holds.
    if (auto* w = qobject_cast<EventsEditWindow*>(&window_)) w->memoDeleted(d->itemField, d->keyField);
    setTick(QString::fromLatin1(d->check), false);
    DISABLEIT(QStringLiteral("Detail%1Button").arg(d->memo));
}

// Adds this page's answers to the form under their control names, which differ between the two
// modes, as with EV1016 and CEV1016. Nothing is checked or changed here.
void EventPage::snapshot(FormSnapshot& form) const {
    const gui::TableCursor* t = edit_ ? const_cast<EventPage*>(this)->server() : nullptr;
    for (const PageItem& item : pageItems(page_)) {
        const QString name = QString::fromStdString(valueControlName(item, edit_));
        const std::string key = name.toStdString();
        switch (item.kind) {
            case ItemKind::Combo:
                // A list without a choice leaves no entry in combos, so a reader can tell an
                // unanswered item from any stored code.
                if (auto* box = control<gui::CodeComboBox>(name); box && box->hasChoice())
                    form.combos[key] = box->value().toString().toStdString();
                break;
            case ItemKind::Check:
                if (auto* c = control<QCheckBox>(name)) form.ticks[key] = c->isChecked();
                break;
            case ItemKind::Text:
            case ItemKind::Key:
                // With a table the value comes from the record under the item's name; without one
                // it is the text as typed, untrimmed.
                if (t) form.texts[key] = t->fieldGet(name).toString().toStdString();
                else if (auto* e = control<QLineEdit>(name)) form.texts[key] = e->text().toStdString();
                break;
            case ItemKind::Number:
                if (t) form.numbers[key] = t->fieldGet(name).toDouble();
                else if (auto* e = control<QLineEdit>(name)) form.numbers[key] = e->text().trimmed().toDouble();
                break;
            case ItemKind::Date:
                // A missing or invalid date is still entered, as an empty date.
                if (t) form.dates[key] = toDate(t->fieldGet(name).toDate());
                else if (auto* e = control<gui::DateTextEdit>(name))
                    form.dates[key] = toDate(e->date().value_or(QDate()));
                break;
            default: break;
        }
    }
}

}  // namespace zephor::events
