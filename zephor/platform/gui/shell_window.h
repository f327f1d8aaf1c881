#pragma once
// The frame of ZEPHOR: a main window with an MDI area for the child windows, the shell menu (shown
// while no child window with a menu of its own is active), one tool bar that shows the active
// child's buttons, a status bar with item descriptions and a clock, the registry of child windows
// and the broadcast between them, and the dispatch of commands by symbol.
#include "zephor/platform/gui/commands.h"
#include "zephor/platform/gui/data_window.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace zephor::gui {

class AcceleratorFilter;

class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ShellWindow(QWidget* parent = nullptr);
    ~ShellWindow() override;

    QMdiArea* mdiArea() const { return mdi_; }
    QToolBar* toolBar() const { return toolBar_; }
    CommandSet& shellMenu() { return *shellMenu_; }

    // Places a child window in the MDI area and shows it; the frame is deleted when it closes, and
    // the window with it.
    QMdiSubWindow* showChild(DataWindow* window);
    // The child window whose menu is shown (the active one, or the last one that was).
    DataWindow* activeChild() const;

    // The registry. Entries are weak: a window that closed or was deleted is never reached again
    // and drops out of the list.
    void addChildWindow(QObject* window);
    void deleteChildWindow(QObject* window);
    void closeChildWindow(QObject* window) { deleteChildWindow(window); }
    bool closeAllChildren();
    void broadcastMessage(QObject* sender, const QString& symbol);
    // The live windows, in the order they were added.
    std::vector<QPointer<QObject>> registry();

    // Commands: dispatch runs the child's handler, else the shell's, else opens the window class
    // registered under the symbol, else does nothing. A shell-menu command starts at the shell.
    void onCommand(const QString& symbol, std::function<void()> handler) {
        commands_.onCommand(symbol, std::move(handler));
    }
    bool hasCommand(const QString& symbol) const { return commands_.hasCommand(symbol); }
    void registerWindowClass(const QString& symbol, std::function<void()> open);
    void dispatch(const QString& symbol, DataWindow* from);

    void windowCascade();
    void windowTile();
    void windowArrangeIcons();

    // Asked before the shell closes; without one the shell closes.
    void setQueryClose(std::function<bool()> query) { queryClose_ = std::move(query); }

    QLabel* clock() const { return clock_; }
    // Shows the lock keys' state in the status bar (empty without an X display).
    void showKeyboardState();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Places a child window wholly inside the area: the frame grows (within the screen) for a
    // window larger than the area, and a window standing partly outside is moved in.
    void fitChild(QMdiSubWindow* sub);

    void showMenuOf(DataWindow* window);
    void installMenu(CommandSet* set, bool withToolBar);
    void fillWindowList(QMenu* menu);
    void prune();

    QMdiArea* mdi_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* clock_ = nullptr;
    QLabel* capsLock_ = nullptr;
    QLabel* numLock_ = nullptr;
    CommandSet* shellMenu_ = nullptr;
    QPointer<DataWindow> menuOwner_;
    std::vector<QPointer<QObject>> registry_;
    std::vector<QObject*> inRemoval_;
    CommandTable commands_;
    std::map<QString, std::function<void()>> classes_;
    std::function<bool()> queryClose_;
    AcceleratorFilter* accelerators_ = nullptr;
};

}  // namespace zephor::gui
