#include "zephor/platform/gui/shell_window.h"

#include "zephor/platform/gui/icons.h"
#include "zephor/platform/gui/keyboard_state.h"
#include "zephor/platform/gui/menus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <tuple>

namespace zephor::gui {

namespace {
// The first control inside `area` that the Tab key reaches (nullptr when none).
QWidget* firstFieldIn(QWidget* area) {
    if (!area) return nullptr;
    for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain())
        if (area->isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) return w;
    return nullptr;
}
}  // namespace

// The accelerators of the active child's menu win over the control that has the focus: an edit
// field would otherwise keep Ctrl+C or Ctrl+Home for itself. A key of a disabled command is
// swallowed and does nothing.
class AcceleratorFilter : public QObject {
public:
    explicit AcceleratorFilter(ShellWindow* shell) : QObject(shell), shell_(shell) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock) shell_->showKeyboardState();
            return false;
        }
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != shell_) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const QKeySequence seq(QKeyCombination(mods, Qt::Key(key->key())));
        // Ctrl+Tab and Ctrl+PgDn turn to the next page of the window the focus is in, Ctrl+Shift+Tab
        // and Ctrl+PgUp to the one before; in a window without pages they are left to the frame.
        if (const int step = pageStep(seq); step != 0) {
            if (QTabWidget* pages = pagesAround(widget)) {
                if (event->type() == QEvent::KeyPress) turnPage(pages, step);
                event->accept();
                return true;
            }
        }
        // Ctrl+F4 closes the active child window, wherever the focus is in the frame.
        if (seq == QKeySequence(Qt::CTRL | Qt::Key_F4)) {
            QMdiSubWindow* active = shell_->mdiArea()->activeSubWindow();
            if (!active) return false;
            if (event->type() == QEvent::KeyPress) active->close();
            event->accept();
            return true;
        }
        // The window the focus is in; with the focus in the frame itself (tool bar, menu bar),
        // the active child's.
        DataWindow* window = nullptr;
        for (QWidget* w = widget; w && w != shell_ && !window; w = w->parentWidget()) {
            auto* d = qobject_cast<DataWindow*>(w);
            if (d && d->menu()) window = d;
        }
        if (!window) {
            const bool inChildArea = shell_->mdiArea()->isAncestorOf(widget);
            window = inChildArea ? nullptr : shell_->activeChild();
        }
        if (!window || !window->menu() || window->isClosing()) return false;
        const int number = window->menu()->acceleratorFor(seq);
        if (number == 0) return false;
        // A window that disabled Cut, Copy and Paste runs none of them, but its entry fields still
        // cut, copy and paste their own text with these keys.
        if (!window->menu()->isEnabled(number) && isClipboardKey(seq) && isTextEntry(widget)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the key so that it arrives as a key press, here.
            event->accept();
            return true;
        }
        window->menu()->trigger(number);
        return true;
    }

private:
    static bool isClipboardKey(const QKeySequence& seq) {
        return seq == QKeySequence(Qt::CTRL | Qt::Key_X) || seq == QKeySequence(Qt::CTRL | Qt::Key_C) ||
               seq == QKeySequence(Qt::CTRL | Qt::Key_V);
    }

    static bool isTextEntry(QWidget* widget) {
        return qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
               qobject_cast<QTextEdit*>(widget);
    }

    static int pageStep(const QKeySequence& seq) {
        if (seq == QKeySequence(Qt::CTRL | Qt::Key_Tab) || seq == QKeySequence(Qt::CTRL | Qt::Key_PageDown)) return 1;
        if (seq == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab) ||
            seq == QKeySequence(Qt::CTRL | Qt::Key_Backtab) ||
            seq == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab) || seq == QKeySequence(Qt::CTRL | Qt::Key_PageUp))
            return -1;
        return 0;
    }

    // The pages the focus is on, in a child window of the frame; with the focus beside them (on
    // the window's Save or Cancel button), the pages of that window.
    QTabWidget* pagesAround(QWidget* widget) const {
        if (!shell_->mdiArea()->isAncestorOf(widget)) return nullptr;
        for (QWidget* w = widget; w && w != shell_; w = w->parentWidget()) {
            if (auto* pages = qobject_cast<QTabWidget*>(w); pages && pages->count() > 1) return pages;
            auto* window = qobject_cast<DataWindow*>(w);
            if (!window || !window->menu()) continue;
            for (QTabWidget* pages : window->findChildren<QTabWidget*>())
                if (pages->count() > 1) return pages;
            return nullptr;
        }
        return nullptr;
    }

    // The page turned to shows with the focus on its first field, so that typing goes on there.
    static void turnPage(QTabWidget* pages, int step) {
        const int count = pages->count();
        int next = pages->currentIndex();
        for (int i = 0; i < count; ++i) {
            next = (next + step + count) % count;
            if (pages->isTabEnabled(next)) break;
        }
        pages->setCurrentIndex(next);
        if (QWidget* first = firstFieldIn(pages->currentWidget())) first->setFocus(Qt::TabFocusReason);
        else pages->tabBar()->setFocus(Qt::TabFocusReason);
    }

    ShellWindow* shell_;
};

ShellWindow::ShellWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("SHELLWINDOW"));
    setWindowIcon(programIcon());
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("MDIAREA"));
    // A child larger than even the whole screen can be scrolled into view.
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    toolBar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    toolBar_->setObjectName(QStringLiteral("TOOLBAR"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(16, 16));
    addToolBar(toolBar_);
    toolBar_->hide();

    // The status bar: the lock keys' state and the time, kept current by the clock's tick and by
    // every press of a lock key in this program.
    for (auto [label, name, text] :
         {std::tuple{&capsLock_, "CAPSLOCK", "CAPS"}, std::tuple{&numLock_, "NUMLOCK", "NUM"}}) {
        *label = new QLabel(this);
        (*label)->setObjectName(QString::fromLatin1(name));
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setMinimumWidth((*label)->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) + 8);
        statusBar()->addPermanentWidget(*label);
    }
    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("CLOCK"));
    statusBar()->addPermanentWidget(clock_);
    // No size grip: the frame is resized by its border, and the grip's ridges read as a stray strip.
    statusBar()->setSizeGripEnabled(false);
    auto* tick = new QTimer(this);
    const auto update = [this] {
        clock_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
        showKeyboardState();
    };
    connect(tick, &QTimer::timeout, this, update);
    update();
    tick->start(1000);

    shellMenu_ = new CommandSet(shellMenuSpec(), this, [this](const QString& symbol) { dispatch(symbol, nullptr); });
    onCommand(QStringLiteral("WINDOWCASCADE"), [this] { windowCascade(); });
    onCommand(QStringLiteral("WINDOWTILE"), [this] { windowTile(); });
    onCommand(QStringLiteral("WINDOWARRANGEICONS"), [this] { windowArrangeIcons(); });

    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub) {
            showMenuOf(qobject_cast<DataWindow*>(sub->widget()));
        } else if (mdi_->subWindowList().isEmpty()) {
            showMenuOf(nullptr);
        }
    });

    accelerators_ = new AcceleratorFilter(this);
    qApp->installEventFilter(accelerators_);
    installMenu(shellMenu_, false);
}

void ShellWindow::showKeyboardState() {
    const std::optional<LockKeys> keys = currentLockKeys();
    capsLock_->setText(keys && keys->capsLock ? QStringLiteral("CAPS") : QString());
    numLock_->setText(keys && keys->numLock ? QStringLiteral("NUM") : QString());
}

ShellWindow::~ShellWindow() {
    qApp->removeEventFilter(accelerators_);
    // The area and the child windows go with the frame; what they signal on their way out is
    // for nobody here any more.
    disconnect(mdi_, nullptr, this, nullptr);
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (QWidget* w = sub->widget()) disconnect(w, nullptr, this, nullptr);
}

QMdiSubWindow* ShellWindow::showChild(DataWindow* window) {
    // Taken before the area adds the window, which may already make it the active one.
    const QPointer<QMdiSubWindow> opener = mdi_->activeSubWindow();
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon().isNull() ? programIcon() : window->windowIcon());
    connect(window, &DataWindow::toolBarShownChanged, this, [this, window](bool) {
        if (menuOwner_ == window) showMenuOf(window);
    });
    connect(window, &QObject::destroyed, this, [this] {
        // The menu of a closed window is gone with it; show what is active now.
        QTimer::singleShot(0, this, [this] {
            QMdiSubWindow* active = mdi_->activeSubWindow();
            showMenuOf(active ? qobject_cast<DataWindow*>(active->widget()) : nullptr);
        });
    });
    // When the window closes, the window that was active as it opened (the one whose button
    // opened it) becomes active again, with the focus.
    connect(window, &DataWindow::windowClosing, this, [this, opener, sub] {
        QTimer::singleShot(0, this, [this, opener, sub] {
            if (!opener || opener == sub || !mdi_->subWindowList().contains(opener)) return;
            mdi_->setActiveSubWindow(opener);
            if (QWidget* w = opener->widget()) w->setFocus();
        });
    });
    window->show();
    sub->show();
    // The frame takes the size the window's form asks for, then its place in the area.
    if (sub->width() < sub->sizeHint().width() || sub->height() < sub->sizeHint().height())
        sub->resize(sub->size().expandedTo(sub->sizeHint()));
    fitChild(sub);
    mdi_->setActiveSubWindow(sub);
    // The window opens with the focus in it: on what it names for the focus (a list), else on
    // its first field. Once more when the command that opened it is done, as a menu left by the
    // keyboard gives the focus back to where it was.
    const auto focusIn = [window] {
        if (window->isClosing()) return;
        if (window->focusProxy()) window->setFocus(Qt::OtherFocusReason);
        else if (QWidget* first = firstFieldIn(window); first && !window->isAncestorOf(QApplication::focusWidget()))
            first->setFocus(Qt::OtherFocusReason);
    };
    focusIn();
    QTimer::singleShot(0, window, [this, sub, focusIn] {
        if (mdi_->activeSubWindow() == sub) focusIn();
    });
    showMenuOf(window);
    return sub;
}

void ShellWindow::fitChild(QMdiSubWindow* sub) {
    QSize need = sub->size();
    QSize area = mdi_->viewport()->size();
    const int wider = std::max(0, need.width() - area.width());
    const int taller = std::max(0, need.height() - area.height());
    if ((wider > 0 || taller > 0) && !isMaximized() && !isFullScreen()) {
        QSize grown = size() + QSize(wider, taller);
        if (const QScreen* s = screen()) {
            // The frame with its decorations stays on the screen.
            const QRect avail = s->availableGeometry();
            const QSize decoration = frameGeometry().size() - size();
            grown = grown.boundedTo(avail.size() - decoration).boundedTo(maximumSize());
            QPoint at = pos();
            at.setX(std::clamp(at.x(), avail.left(),
                               std::max(avail.left(), avail.right() + 1 - grown.width() - decoration.width())));
            at.setY(std::clamp(at.y(), avail.top(),
                               std::max(avail.top(), avail.bottom() + 1 - grown.height() - decoration.height())));
            if (at != pos()) move(at);
        }
        // The area grows by as much as the frame; reckoned here, as the window system resizes the
        // frame later.
        area += grown - size();
        resize(grown);
    }
    // A window larger than the area even so is made as small as the area: its frame, title bar
    // and buttons stay in reach, and its contents scroll or shrink within it.
    if (need.width() > area.width() || need.height() > area.height()) {
        need = need.boundedTo(area);
        sub->resize(need);
        need = sub->size();
    }
    QPoint at = sub->pos();
    at.setX(std::clamp(at.x(), 0, std::max(0, area.width() - need.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, area.height() - need.height())));
    if (at != sub->pos()) sub->move(at);
}

DataWindow* ShellWindow::activeChild() const {
    if (QMdiSubWindow* sub = mdi_->activeSubWindow())
        if (auto* w = qobject_cast<DataWindow*>(sub->widget())) return w;
    return menuOwner_.data();
}

void ShellWindow::showMenuOf(DataWindow* window) {
    if (window && window->isClosing()) window = nullptr;
    if (window && window->menu()) {
        menuOwner_ = window;
        installMenu(window->menu(), window->toolBarShown());
    } else {
        menuOwner_ = nullptr;
        installMenu(shellMenu_, false);
    }
}

void ShellWindow::installMenu(CommandSet* set, bool withToolBar) {
    QMenuBar* bar = menuBar();
    bar->clear();
    for (QMenu* m : set->menus()) bar->addMenu(m);
    if (QMenu* list = set->windowListMenu()) {
        if (!list->property("zephorWindowList").toBool()) {
            list->setProperty("zephorWindowList", true);
            connect(list, &QMenu::aboutToShow, this, [this, list] { fillWindowList(list); });
        }
    }
    toolBar_->clear();
    if (withToolBar && !set->toolBarActions().empty()) {
        for (QAction* a : set->toolBarActions()) toolBar_->addAction(a);
        toolBar_->show();
    } else {
        toolBar_->hide();
    }
}

void ShellWindow::fillWindowList(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->property("zephorWindowEntry").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    const auto subs = mdi_->subWindowList();
    if (subs.isEmpty()) return;
    QAction* sep = menu->addSeparator();
    sep->setProperty("zephorWindowEntry", true);
    int n = 0;
    for (QMdiSubWindow* sub : subs) {
        ++n;
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(n).arg(sub->windowTitle()));
        a->setProperty("zephorWindowEntry", true);
        a->setCheckable(true);
        a->setChecked(sub == mdi_->activeSubWindow());
        QPointer<QMdiSubWindow> target(sub);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target) mdi_->setActiveSubWindow(target);
        });
    }
}

namespace {

// Ends a registered window: a data window through its own end, with its questions; another
// window by closing it.
void endRegisteredWindow(QObject* window) {
    if (auto* d = qobject_cast<DataWindow*>(window)) d->endWindow();
    else if (auto* w = qobject_cast<QWidget*>(window)) w->close();
}

}  // namespace

void ShellWindow::addChildWindow(QObject* window) {
    if (window) registry_.emplace_back(window);
}

void ShellWindow::deleteChildWindow(QObject* window) {
    if (!window) return;
    // A window's close handler removes the window itself; when the removal started here, the
    // inner call leaves the entry to this one, so that one call removes one entry.
    if (std::find(inRemoval_.begin(), inRemoval_.end(), window) != inRemoval_.end()) return;
    const auto first = [&] {
        return std::find_if(registry_.begin(), registry_.end(),
                            [window](const QPointer<QObject>& p) { return p.data() == window; });
    };
    if (first() == registry_.end()) return;
    inRemoval_.push_back(window);
    const QPointer<QObject> guard(window);
    endRegisteredWindow(window);
    std::erase(inRemoval_, window);
    if (const auto it = first(); it != registry_.end()) registry_.erase(it);
}

bool ShellWindow::closeAllChildren() {
    // A window that an earlier one closed on its way out is skipped.
    for (const QPointer<QObject>& p : registry())
        if (p) endRegisteredWindow(p.data());
    prune();
    return registry_.empty();
}

void ShellWindow::prune() {
    std::erase_if(registry_, [](const QPointer<QObject>& p) { return !isLiveWindow(p.data()); });
}

std::vector<QPointer<QObject>> ShellWindow::registry() {
    prune();
    return registry_;
}

void ShellWindow::broadcastMessage(QObject* sender, const QString& symbol) {
    // The count is read anew at every step: a receiver may open or close windows.
    for (size_t i = 0; i < registry_.size(); ++i) {
        QObject* entry = registry_[i].data();
        if (!entry || entry == sender || !isLiveWindow(entry)) continue;
        if (auto* receiver = dynamic_cast<BroadcastReceiver*>(entry)) receiver->receiveBroadcastMessage(symbol);
    }
}

void ShellWindow::registerWindowClass(const QString& symbol, std::function<void()> open) {
    classes_[symbol.toUpper()] = std::move(open);
}

void ShellWindow::dispatch(const QString& symbol, DataWindow* from) {
    if (from && !from->isClosing() && from->hasCommand(symbol)) {
        from->execCommand(symbol);
        return;
    }
    if (commands_.run(symbol)) return;
    const auto it = classes_.find(symbol.toUpper());
    if (it != classes_.end() && it->second) {
        const auto open = it->second;
        open();
    }
}

void ShellWindow::windowCascade() { mdi_->cascadeSubWindows(); }
void ShellWindow::windowTile() { mdi_->tileSubWindows(); }

void ShellWindow::windowArrangeIcons() {
    // Minimised windows in a row along the bottom of the area.
    int x = 0;
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        if (!sub->isMinimized()) continue;
        sub->move(x, mdi_->viewport()->height() - sub->height());
        x += sub->width();
    }
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    if (queryClose_ && !queryClose_()) {
        event->ignore();
        return;
    }
    mdi_->closeAllSubWindows();
    event->accept();
}

}  // namespace zephor::gui
