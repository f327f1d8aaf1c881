/*
 * Turns a menu table into Qt menus and actions in one pass, with a stack of open popups giving the
 * nesting. Each item becomes one action filed under its number; the tool bar and the disabled list
 * look actions up there, so they are handled after the items. A chosen action calls fire_ with its
 * symbol, and trigger() goes through the same action. The menus belong to the owner widget, the
 * actions to this set.
 */
#include "zephor/platform/gui/commands.h"

#include "zephor/platform/gui/form.h"
#include "zephor/platform/gui/icons.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace zephor::gui {

// spec_ copies only spans and string views, so the tables behind them must outlive the set.
CommandSet::CommandSet(const MenuSpec& spec, QWidget* owner, std::function<void(const QString&)> fire)
    : QObject(owner), spec_(spec), fire_(std::move(fire)) {
    std::vector<QMenu*> stack;
    for (const MenuItemSpec& item : spec.items) {
        switch (item.entry) {
        case MenuEntry::Popup: {
            // The window owns its menus; they go with it.
            auto* raw = new QMenu(qs(item.text), owner);
            raw->setObjectName(qs(item.symbol));
            if (stack.empty())
                menus_.push_back(raw);
            else
                stack.back()->addMenu(raw);
            stack.push_back(raw);
            break;
        }
        case MenuEntry::EndPopup:
            if (!stack.empty()) stack.pop_back();
            break;
        case MenuEntry::Separator:
            if (!stack.empty()) stack.back()->addSeparator();
            break;
        case MenuEntry::WindowList:
            if (!stack.empty()) windowMenu_ = stack.back();
            break;
        case MenuEntry::Item: {
            auto* a = new QAction(qs(item.text), this);
            a->setObjectName(qs(item.symbol));
            a->setData(item.number);
            if (!item.description.empty()) a->setStatusTip(qs(item.description));
            if (!item.toolTip.empty()) a->setToolTip(qs(item.toolTip));
            if (item.picture != 0) a->setIcon(toolBarPicture(item.picture));
            // Captured by value as a QString, since the slot runs long after this loop.
            const QString symbol = qs(item.symbol);
            connect(a, &QAction::triggered, this, [this, symbol] {
                if (fire_) fire_(symbol);
            });
            if (!stack.empty()) stack.back()->addAction(a);
            // Numbers must be unique within a menu: a repeated one would replace the earlier
            // action here, and disableItem() would reach only the later.
            actions_[item.number] = a;
            break;
        }
        }
    }
    for (int number : spec.toolBar) {
        if (number == 0) {
            auto* sep = new QAction(this);
            sep->setSeparator(true);
            toolBar_.push_back(sep);
        } else if (QAction* a = action(number)) {
            toolBar_.push_back(a);
        }
    }
    // Portable text keeps key names such as "Ctrl+Home" independent of the user's language.
    for (const AcceleratorSpec& acc : spec.accelerators)
        accelerators_.emplace_back(QKeySequence(qs(acc.key), QKeySequence::PortableText), acc.number);
    for (int number : spec.disabled) disableItem(number);
}

CommandSet::~CommandSet() = default;

void CommandSet::disableItem(int number) {
    if (QAction* a = action(number)) a->setEnabled(false);
}

bool CommandSet::isEnabled(int number) const {
    QAction* a = action(number);
    return a && a->isEnabled();
}

QAction* CommandSet::action(int number) const {
    const auto it = actions_.find(number);
    return it == actions_.end() ? nullptr : it->second;
}

// The first match wins. Since 0 means no match here and a separator in the tool bar, it cannot
// serve as a command number.
int CommandSet::acceleratorFor(const QKeySequence& key) const {
    for (const auto& [seq, number] : accelerators_)
        if (seq == key) return number;
    return 0;
}

bool CommandSet::trigger(int number) {
    QAction* a = action(number);
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

}  // namespace zephor::gui
