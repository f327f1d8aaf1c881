/*
 * Windows built from a form, whose buttons and menu entries act through command symbols. A button
 * click runs the handler its own window registered, or else climbs the chain of owning data
 * windows; a menu choice goes to the shell first when there is one. A data window can also tie its
 * controls to a table by matching names, which needs both the form and the table in place before
 * bindControls is called. Closing raises a flag that makes later close requests harmless and lets
 * isLiveWindow tell callers to leave the window alone.
 */
#include "zephor/platform/gui/data_window.h"

#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/shell_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace zephor::gui {

void CommandTable::onCommand(const QString& symbol, std::function<void()> handler) {
    // Symbols are stored in upper case, so "Cut" and "CUT" are one command; registering a symbol
    // again replaces its handler.
    handlers_[symbol.toUpper()] = std::move(handler);
}

bool CommandTable::hasCommand(const QString& symbol) const { return handlers_.count(symbol.toUpper()) > 0; }

bool CommandTable::run(const QString& symbol) const {
    const auto it = handlers_.find(symbol.toUpper());
    if (it == handlers_.end() || !it->second) return false;
    // A copy: the handler may replace itself or end the window.
    const auto handler = it->second;
    handler();
    return true;
}

// The owner is not made the Qt parent, so deleting the owner does not delete this window; commands
// and the shell lookup reach it through owner_.
DataWindow::DataWindow(QWidget* owner) : QWidget(nullptr), owner_(owner) {
    setFont(formFont());
    for (const char* what : {"CUT", "COPY", "PASTE"}) {
        const QString symbol = QString::fromLatin1(what);
        onCommand(symbol, [this, symbol] { clipboard(symbol); });
    }
}

DataWindow::~DataWindow() {
    // The binder lets go of the table before an owned table goes.
    binder_.use(nullptr);
}

ShellWindow* DataWindow::shell() const {
    for (QWidget* w = owner_; w;) {
        if (auto* s = qobject_cast<ShellWindow*>(w)) return s;
        // A data window is left through its owner, because its parent widget is either missing or
        // merely the frame around it; other widgets are left through their parent.
        if (auto* d = qobject_cast<DataWindow*>(w))
            w = d->owner();
        else
            w = w->parentWidget();
    }
    return nullptr;
}

const Form& DataWindow::buildForm(const FormSpec& spec) {
    return buildForm(spec, DialogUnits::fromFont(font()));
}

QSize DataWindow::sizeHint() const { return formSize_.isValid() ? formSize_ : QWidget::sizeHint(); }

const Form& DataWindow::buildForm(const FormSpec& spec, DialogUnits units) {
    form_ = zephor::gui::buildForm(this, spec, units);
    // Only a form that states both dimensions fixes the size hint; otherwise Qt's own hint
    // applies.
    if (spec.width > 0 && spec.height > 0) formSize_ = size();
    connectButtons();
    return form_;
}

QWidget* DataWindow::control(const QString& name) const { return form_.control(name); }

void DataWindow::connectButtons() {
    for (QWidget* w : form_.all()) {
        auto* button = qobject_cast<QPushButton*>(w);
        if (!button) continue;
        const QString symbol = button->objectName();
        connect(button, &QPushButton::clicked, this, [this, symbol] { execCommand(symbol); });
    }
}

void DataWindow::use(TableCursor* table) {
    binder_.use(table);
}

void DataWindow::use(std::unique_ptr<TableCursor> table) {
    // The binder moves to the new table first, because the assignment below destroys a table owned
    // until now.
    binder_.use(table.get());
    ownedTable_ = std::move(table);
}

int DataWindow::bindControls() {
    TableCursor* t = server();
    if (!t) return 0;
    int bound = 0;
    for (QWidget* w : form_.all()) {
        const bool bindable = qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) ||
                              qobject_cast<CodeComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w);
        // Controls already bound are skipped, so a repeated call binds, and counts, only the new
        // ones.
        if (bindable && t->fieldPos(w->objectName()) > 0 && !binder_.isBound(w) && binder_.bind(w, w->objectName())) ++bound;
    }
    return bound;
}

bool DataWindow::hasCommand(const QString& symbol) const {
    if (commands_.hasCommand(symbol)) return true;
    // The search goes on only if the direct owner is itself a data window; any other owner ends
    // it.
    auto* ownerWindow = qobject_cast<DataWindow*>(owner_.data());
    return ownerWindow && ownerWindow->hasCommand(symbol);
}

bool DataWindow::execCommand(const QString& symbol) {
    if (commands_.run(symbol)) return true;
    if (auto* ownerWindow = qobject_cast<DataWindow*>(owner_.data())) return ownerWindow->execCommand(symbol);
    return false;
}

CommandSet* DataWindow::createMenu(const MenuSpec& spec) {
    // Only one menu set exists at a time, so a pointer from an earlier call is no longer valid
    // after this.
    delete menu_;
    menu_ = new CommandSet(spec, this, [this](const QString& symbol) {
        // The shell is looked up at each choice, not when the menu is made, so the current owner
        // chain decides.
        if (ShellWindow* s = shell())
            s->dispatch(symbol, this);
        else
            execCommand(symbol);
    });
    return menu_;
}

void DataWindow::setToolBarShown(bool shown) {
    if (toolBarShown_ == shown) return;
    toolBarShown_ = shown;
    emit toolBarShownChanged(shown);
}

void DataWindow::endWindow() {
    if (closing_) return;
    // Inside an MDI frame the frame is closed, and it closes this window in turn.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void DataWindow::closeEvent(QCloseEvent* event) {
    // The second close event, coming from the frame, must not repeat the signal and closeNotice.
    if (closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    emit windowClosing(this);
    closeNotice();
    event->accept();
    // Closed directly rather than through its frame: the frame follows.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        QTimer::singleShot(0, sub, [sub] { sub->close(); });
}

void DataWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && escapeCancels_ && event->modifiers() == Qt::NoModifier) {
        // With the cancel button missing or disabled, Escape falls through to the normal key
        // handling.
        if (auto* cancel = qobject_cast<QPushButton*>(control(QStringLiteral("CANCELBUTTON")));
            cancel && cancel->isEnabled()) {
            cancel->click();
            return;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Qt presses a default button by itself only in a QDialog, so a plain widget has to do it
        // here.
        for (QWidget* w : form_.all()) {
            auto* button = qobject_cast<QPushButton*>(w);
            if (button && button->isDefault() && button->isEnabled() && button->isVisible()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void DataWindow::clipboard(const QString& what) {
    // This is the window's own focus child, which stays known while a menu holds the keyboard
    // focus.
    QWidget* focus = focusWidget();
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        if (what == QLatin1String("CUT")) edit->cut();
        else if (what == QLatin1String("COPY")) edit->copy();
        else edit->paste();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
        if (what == QLatin1String("CUT")) memo->cut();
        else if (what == QLatin1String("COPY")) memo->copy();
        else memo->paste();
    }
}

// Unlike a data window, a dialog has its owner as Qt parent and is deleted with it.
DialogWindow::DialogWindow(QWidget* owner) : QDialog(owner) {
    setFont(formFont());
    // A dialog is answered, not minimised or maximised: its frame offers the close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

const Form& DialogWindow::buildForm(const FormSpec& spec) { return buildForm(spec, DialogUnits::fromFont(font())); }

const Form& DialogWindow::buildForm(const FormSpec& spec, DialogUnits units) {
    form_ = zephor::gui::buildForm(this, spec, units);
    for (QWidget* w : form_.all()) {
        auto* button = qobject_cast<QPushButton*>(w);
        if (!button) continue;
        // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would
        // then take Enter from the form's default button.
        button->setAutoDefault(button->isDefault());
        const QString symbol = button->objectName();
        connect(button, &QPushButton::clicked, this, [this, symbol] { execCommand(symbol); });
    }
    return form_;
}

// False for null, and for an object that is, or lies inside, a data window being closed.
bool isLiveWindow(const QObject* object) {
    if (!object) return false;
    for (const QObject* o = object; o; o = o->parent()) {
        if (auto* d = qobject_cast<const DataWindow*>(o)) {
            if (d->isClosing()) return false;
        }
    }
    // A page whose window is closing, reached through its owner.
    if (auto* d = qobject_cast<const DataWindow*>(object)) {
        // A data window's parents do not lead to its owner, so the owner and the widgets above it
        // are checked separately.
        for (QWidget* w = d->owner(); w; w = w->parentWidget()) {
            if (auto* od = qobject_cast<const DataWindow*>(w); od && od->isClosing()) return false;
        }
    }
    return true;
}

}  // namespace zephor::gui
