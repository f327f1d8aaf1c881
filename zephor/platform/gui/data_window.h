#pragma once
// Form windows: a data window is a child window (or a tab page of one) built from a control table,
// optionally bound to a table cursor, with commands by symbol and its own instance of a menu.
// A dialog window is the modal counterpart for dialogs with buttons.
#include "zephor/platform/gui/binder.h"
#include "zephor/platform/gui/commands.h"
#include "zephor/platform/gui/form.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace zephor::gui {

class ShellWindow;

// A window (or page) that takes part in broadcasts implements this; a registered object without
// it is skipped.
class BroadcastReceiver {
public:
    virtual ~BroadcastReceiver() = default;
    virtual void receiveBroadcastMessage(const QString& symbol) = 0;
};

// Commands by symbol, shared by data and dialog windows. Symbols compare case-insensitively.
class CommandTable {
public:
    void onCommand(const QString& symbol, std::function<void()> handler);
    bool hasCommand(const QString& symbol) const;
    // Runs the handler; false when there is none.
    bool run(const QString& symbol) const;

private:
    std::map<QString, std::function<void()>> handlers_;
};

// A command symbol handled by a member function of a window.
template <class Window>
struct MemberCommand {
    const char* symbol;
    void (Window::*method)();
};

// Has each symbol run its member function of the window.
template <class Window, std::size_t N>
void onMemberCommands(Window& window, const MemberCommand<Window> (&commands)[N]) {
    for (const auto& c : commands) {
        const auto method = c.method;
        window.onCommand(QString::fromLatin1(c.symbol), [&window, method] { (window.*method)(); });
    }
}

class DataWindow : public QWidget {
    Q_OBJECT
public:
    // owner: the shell window for a child window, the window for a tab page.
    explicit DataWindow(QWidget* owner = nullptr);
    ~DataWindow() override;

    QWidget* owner() const { return owner_; }
    // The shell window above this window (through its owners), if any.
    ShellWindow* shell() const;

    // The form. Push buttons send their name as a command to this window when pressed.
    const Form& buildForm(const FormSpec& spec);
    const Form& buildForm(const FormSpec& spec, DialogUnits units);
    const Form& form() const { return form_; }
    QWidget* control(const QString& name) const;
    template <class T>
    T* control(const QString& name) const {
        return qobject_cast<T*>(control(name));
    }

    // The table of the window; an owned one is closed with the window.
    void use(TableCursor* table);
    void use(std::unique_ptr<TableCursor> table);
    TableCursor* server() const { return binder_.server(); }
    FieldBinder& binder() { return binder_; }
    // Binds every edit, check box and combo box of the form whose name is a field of the table.
    int bindControls();

    // Commands: the window's own handlers, then (for a page) its owner window's.
    void onCommand(const QString& symbol, std::function<void()> handler) { commands_.onCommand(symbol, std::move(handler)); }
    bool hasCommand(const QString& symbol) const;
    bool execCommand(const QString& symbol);

    // The window's own instance of a menu; the shell shows it while the window is active.
    CommandSet* createMenu(const MenuSpec& spec);
    CommandSet* menu() const { return menu_; }
    void setToolBarShown(bool shown);
    // Escape presses the window's "CANCELBUTTON", as it does in a dialog (for the windows whose
    // cancel loses nothing typed).
    void setEscapeCancels(bool on) { escapeCancels_ = on; }
    bool toolBarShown() const { return toolBarShown_; }

    // Closing. closeNotice runs once when the window closes (its close handler); endWindow is the
    // library's end of a window and does nothing for a window already closing.
    bool isClosing() const { return closing_; }
    void endWindow();

    // The form's size, so that the frame around the window opens at it.
    QSize sizeHint() const override;
    // Lets the window open larger than its form, for content the form did not foresee.
    void growFormSize(const QSize& size) { formSize_ = formSize_.expandedTo(size); }

signals:
    void windowClosing(DataWindow* window);
    void toolBarShownChanged(bool shown);

protected:
    virtual void closeNotice() {}
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void connectButtons();
    void clipboard(const QString& what);

    QPointer<QWidget> owner_;
    Form form_;
    QSize formSize_;
    FieldBinder binder_;
    std::unique_ptr<TableCursor> ownedTable_;
    CommandTable commands_;
    CommandSet* menu_ = nullptr;
    bool toolBarShown_ = true;  // a child menu comes with its tool bar unless the window turns it off
    bool closing_ = false;
    bool escapeCancels_ = false;
};

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit DialogWindow(QWidget* owner = nullptr);

    const Form& buildForm(const FormSpec& spec);
    const Form& buildForm(const FormSpec& spec, DialogUnits units);
    const Form& form() const { return form_; }
    QWidget* control(const QString& name) const { return form_.control(name); }
    template <class T>
    T* control(const QString& name) const {
        return qobject_cast<T*>(control(name));
    }

    void onCommand(const QString& symbol, std::function<void()> handler) { commands_.onCommand(symbol, std::move(handler)); }
    bool hasCommand(const QString& symbol) const { return commands_.hasCommand(symbol); }
    bool execCommand(const QString& symbol) { return commands_.run(symbol); }

private:
    Form form_;
    CommandTable commands_;
};

// True when the object (a window or a page) is alive and no window it belongs to is closing.
bool isLiveWindow(const QObject* object);

}  // namespace zephor::gui
