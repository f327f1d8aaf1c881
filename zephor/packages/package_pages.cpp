// The four tab pages of the package windows: their controls, values and the rules that switch
// dependent items.
#include "zephor/packages/package_windows.h"

#include "zephor/codes/codes.h"
#include "zephor/platform/gui/shell_window.h"

#include <QCheckBox>
#include <QLineEdit>

namespace zephor::packages {
namespace {

QString qs(std::string_view s) { return gui::qs(s); }

// Codes are compared as text, so a list value held as the string "97" and one held as the number
// 97 both match.
bool isNaUnknownCode(const QVariant& v) {
    const QString t = v.toString();
    return t == QLatin1String("97") || t == QLatin1String("98");
}

// Builds the shown-text and value pairs for one list. A nuclide list uses the name for both and
// ignores the code table; other lists show the row's text and carry its code as the value.
std::vector<gui::CodeComboBox::Entry> listEntries(const ListSpec& list) {
    std::vector<gui::CodeComboBox::Entry> entries;
    if (list.nuclides) {
        for (const std::string& n : codes::ListNuclides())
            entries.push_back({QString::fromStdString(n), QString::fromStdString(n)});
    } else {
        for (const codes::CodeRow& r : codes::ListRows(list.table))
            entries.push_back({QString::fromStdString(r.text), QString::fromStdString(r.value)});
    }
    return entries;
}

}  // namespace

// The order matters: lists are filled before the record is loaded, so loaded codes have entries to
// match, and the rules are connected last, so filling and loading cannot set them off.
PackagePage::PackagePage(PackageWindow& window, const PageSpec& spec, WindowMode mode)
    : gui::DataWindow(&window), window_(window), spec_(spec), mode_(mode) {
    setObjectName(qs(spec.className));
    buildForm(spec.form);
    for (const ListSpec& l : spec.lists) {
        auto* box = control<gui::CodeComboBox>(qs(l.control));
        if (box) box->fillUsing(listEntries(l), l.sorted);
    }
    for (std::string_view name : spec.rightAligned)
        if (auto* e = control<QLineEdit>(qs(name))) e->setAlignment(Qt::AlignRight);
    use(&window.table());
    // The new pages collect values of a record that does not exist yet: nothing is bound.
    if (mode == WindowMode::Edit) {
        bindControls();
        binder().load();
        for (QWidget* w : form().all())
            if (binder().isBound(w)) bound_.insert(w->objectName().toUpper());
    }
    // The handlers keep a reference to the rule, not a copy, so the rule tables must outlive the
    // page.
    for (const RuleSpec& rule : spec.rules) {
        const QString name = qs(rule.control);
        if (rule.trigger == RuleTrigger::Box) {
            auto* box = control<QCheckBox>(name);
            // The clicked signal comes from the user's action and not from setChecked, so a box
            // changed through setValue does not run its own rule. applyRule takes "disable", hence
            // the inversion for a "Yes" box: ticked gives false, which enables the governed
            // controls.
            connect(box, &QCheckBox::clicked, this,
                    [this, &rule](bool ticked) { applyRule(rule, rule.tickEnables ? !ticked : ticked); });
        } else {
            auto* list = control<gui::CodeComboBox>(name);
            connect(list, &gui::CodeComboBox::valueChanged, this,
                    [this, &rule](const QVariant&) { onListChanged(rule); });
        }
    }
    if (hasControl(QStringLiteral("DETAILBUTTON")))
        onCommand(QStringLiteral("DETAILBUTTON"), [this] { window_.detailButton(); });
}

// Gives a bool for a check box, the code for a list, and a number or text for an entry. An unknown
// control gives an invalid value.
QVariant PackagePage::value(const QString& name) const {
    QWidget* w = control(name);
    if (!w) return {};
    if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked();
    if (auto* list = qobject_cast<gui::CodeComboBox*>(w)) {
        const QVariant v = list->value();
        // With no valid value in the list, the code that setValue kept in "held" is returned
        // instead.
        return v.isValid() ? v : list->property("held");
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (isBound(name)) return server()->fieldGet(name);
        // On unbound entries a leading N marks a number: "NEV1711" gives a double, while "CEV1712"
        // gives text. Empty or unreadable text gives 0.
        if (name.startsWith(u'N')) return edit->text().trimmed().toDouble();
        return edit->text();
    }
    return {};
}

// While this runs, assigning_ keeps onListChanged from treating the assignment as a user's choice.
void PackagePage::setValue(const QString& name, const QVariant& v) {
    QWidget* w = control(name);
    if (!w) return;
    assigning_ = true;
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        box->setChecked(v.toBool());
    } else if (auto* list = qobject_cast<gui::CodeComboBox*>(w)) {
        // Cleared first, or a code held from an earlier assignment could be returned for the new
        // one.
        list->setProperty("held", QVariant());
        // A code no entry carries stays with the list, as the list would show it typed.
        if (!list->setValue(v) && v.isValid()) {
            const QString text = v.typeId() == QMetaType::Double ? QString::number(v.toDouble()) : v.toString();
            list->setProperty("held", text);
        }
        // Remembered so that a later change signal carrying this same value is ignored by
        // onListChanged.
        lastList_[name] = value(name);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (isBound(name)) {
            server()->fieldPut(name, v);
        } else if (name.startsWith(u'N')) {
            edit->setText(QString::number(v.toDouble()));
        } else {
            // Shown as a bound text field shows: without its trailing blanks, so that a blank
            // value leaves room to type.
            gui::showEntryText(edit, v.toString());
        }
    }
    assigning_ = false;
}

// An item without a switch entry for this mode, or whose control is absent, is passed over
// silently.
void PackagePage::switchItem(const QString& item, bool enable) {
    const std::string key = item.toStdString();
    const std::string_view name = switchControl(spec_, mode_, key);
    if (name.empty()) return;
    if (QWidget* w = control(qs(name))) w->setEnabled(enable);
}

PackagePage* PackagePage::ENABLEIT(const QString& item) {
    switchItem(item, true);
    return this;
}

PackagePage* PackagePage::DISABLEIT(const QString& item) {
    switchItem(item, false);
    return this;
}

PackagePage* PackagePage::ENABLEALL() {
    // Goes through entryControl, not the switch table, so it can reach items that ENABLEIT has no
    // entry for.
    for (std::string_view name : spec_.sectionItems)
        if (QWidget* w = control(qs(entryControl(mode_, name)))) w->setEnabled(true);
    return this;
}

PackagePage* PackagePage::DISABLEALL() {
    for (std::string_view name : spec_.sectionItems)
        if (QWidget* w = control(qs(entryControl(mode_, name)))) w->setEnabled(false);
    return this;
}

// Runs the rule only when the value differs from the last one seen. With nothing remembered yet,
// the first change always counts.
void PackagePage::onListChanged(const RuleSpec& rule) {
    if (assigning_) return;
    const QString name = qs(rule.control);
    const QVariant now = value(name);
    auto it = lastList_.find(name);
    if (it != lastList_.end() && it->second == now) return;
    lastList_[name] = now;
    applyRule(rule, isNaUnknownCode(now));
}

// Choosing "98" in a governing list arrives here with disable true: each governed item is switched
// off and given the off value for the mode. A whole-section rule switches the fixed group and sets
// no values.
void PackagePage::applyRule(const RuleSpec& rule, bool disable) {
    if (rule.wholeSection) {
        disable ? DISABLEALL() : ENABLEALL();
        return;
    }
    const bool edit = mode_ == WindowMode::Edit;
    // Ticking one box of a nuclide row on the new page unticks the other.
    if (!edit && rule.trigger == RuleTrigger::Box && !rule.partnerNewPage.empty() && value(qs(rule.control)).toBool())
        setValue(qs(rule.partnerNewPage), false);
    const std::string_view v =
        disable ? (edit ? rule.offValueEdit : rule.offValueNew) : (edit ? rule.onValueEdit : rule.onValueNew);
    for (std::string_view item : rule.items) {
        const QString i = qs(item);
        switchItem(i, !disable);
        // No value text means the item is only switched and keeps its contents.
        if (v.empty()) continue;
        const QString target = qs(entryControl(mode_, item));
        const QString text = qs(v);
        if (text.trimmed().isEmpty()) setValue(target, text);
        else setValue(target, text.toDouble());
    }
}

void PackagePage::registerWithShell() {
    // Repeated calls add the page to the shell only once.
    if (registered_) return;
    registered_ = true;
    window_.shellWindow().addChildWindow(this);
}

void PackagePage::receiveBroadcastMessage(const QString& symbol) {
    // A page whose window has closed hears nothing.
    if (!gui::isLiveWindow(this) || !gui::isLiveWindow(&window_)) return;
    if (symbol == QLatin1String("MEMOTEXTDELETE")) window_.memoDeleted();
}

}  // namespace zephor::packages
