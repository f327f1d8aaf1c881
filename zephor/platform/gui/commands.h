#pragma once
// Menus, tool bars and accelerators as tables of commands. A menu item is a command number, the
// text shown ("&" before the underlined letter, the shortcut text after a tab), the command
// symbol, a status-bar description and a tool-bar picture. A CommandSet is one window's instance
// of a menu: one QAction per command number, shared by the menu item and the tool-bar button, so
// that disabling a number greys both.
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace zephor::gui {

enum class MenuEntry { Popup, EndPopup, Item, Separator, WindowList };

struct MenuItemSpec {
    MenuEntry entry = MenuEntry::Item;
    int number = 0;
    std::string_view text;
    std::string_view symbol;
    std::string_view description;  // status bar
    int picture = 0;               // tool-bar picture number, 0 for none
    std::string_view toolTip;
};

// A tool bar lists command numbers left to right; 0 stands for a separator.
struct AcceleratorSpec {
    std::string_view key;  // "Alt+F3", "Ctrl+Home"
    int number = 0;
};

struct MenuSpec {
    std::string_view name;
    std::span<const MenuItemSpec> items;
    std::span<const int> toolBar;
    std::span<const AcceleratorSpec> accelerators;
    std::span<const int> disabled;  // numbers greyed from the start
};

class CommandSet : public QObject {
    Q_OBJECT
public:
    // The menus are created with owner as parent; fire is called with the symbol of a chosen
    // item, button or accelerator (only while its number is enabled).
    CommandSet(const MenuSpec& spec, QWidget* owner, std::function<void(const QString& symbol)> fire);
    ~CommandSet() override;

    const MenuSpec& spec() const { return spec_; }
    // Greys the menu item and the tool-bar button of the number.
    void disableItem(int number);
    bool isEnabled(int number) const;
    QAction* action(int number) const;

    // The popups in menu-bar order, and the tool-bar actions left to right (separators included).
    const std::vector<QMenu*>& menus() const { return menus_; }
    const std::vector<QAction*>& toolBarActions() const { return toolBar_; }
    // The menu whose entry asked for the list of child windows, if any.
    QMenu* windowListMenu() const { return windowMenu_; }

    // The command number of an accelerator key, 0 when the key is none of this menu's.
    int acceleratorFor(const QKeySequence& key) const;
    // Carries out the command of a number when it is enabled; returns whether it was sent.
    bool trigger(int number);

private:
    MenuSpec spec_;
    std::function<void(const QString&)> fire_;
    std::map<int, QAction*> actions_;
    std::vector<QMenu*> menus_;
    std::vector<QAction*> toolBar_;
    QMenu* windowMenu_ = nullptr;
    std::vector<std::pair<QKeySequence, int>> accelerators_;
};

}  // namespace zephor::gui
