/*
 * Gives dialogs F1 help, an OK and Cancel row and a centred position. Help works through one event
 * filter on the application: it clicks a help button if the window has one, and otherwise looks up
 * the context number stored on the widget or its parents and passes it to the installed handler. A
 * context of 0 means there is none.
 */
#include "qvwrun/run/dialog_support.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

namespace qvrun {

namespace {

const char* const kHelpContext = "helpContext";

class HelpKey : public QObject {
public:
    std::function<void(int)> show;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // F1 with Ctrl is left to others; returning false lets the event go on to its widget.
        if (key->key() != Qt::Key_F1 || (key->modifiers() & Qt::ControlModifier)) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        QWidget* window = widget->window();
        // The key reaches every widget on its way up; only the one holding the focus acts.
        if (QApplication::focusWidget() && QApplication::focusWidget() != widget) return false;
        // A help button in the window goes before a stored context. A disabled one is passed over,
        // so the second name is still tried.
        for (const char* name : {"300", "1038"})
            if (auto* help = window->findChild<QAbstractButton*>(QString::fromLatin1(name)); help && help->isEnabled()) {
                help->click();
                return true;
            }
        const int context = HelpContextOf(widget);
        if (context == 0) return false;
        ShowHelpContext(context);
        return true;
    }
};

// The filter is created and installed on first use, so the application object must exist by then.
// The static keeps later calls from installing it twice.
HelpKey* Filter() {
    static HelpKey* filter = [] {
        auto* f = new HelpKey;
        qApp->installEventFilter(f);
        return f;
    }();
    return filter;
}

}  // namespace

void SetHelpContext(QWidget* dialog, int context) { dialog->setProperty(kHelpContext, context); }

// The nearest context wins, so a control can override its dialog. The window itself is still
// asked, but the search stops there and doesn't reach the window's owner.
int HelpContextOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kHelpContext);
        if (v.isValid()) return v.toInt();
        if (w->isWindow()) break;
    }
    return 0;
}

void InstallHelpKey(std::function<void(int)> show) { Filter()->show = std::move(show); }

void ShowHelpContext(int context) {
    if (Filter()->show) Filter()->show(context);
}

std::pair<QPushButton*, QPushButton*> OkCancelRow(QDialog* dialog, QBoxLayout* into) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setObjectName(QStringLiteral("1"));
    cancel->setObjectName(QStringLiteral("2"));
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    into->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {ok, cancel};
}

QPoint CentredPosition(QSize window, QSize screen) {
    // The left edge is rounded to the nearest multiple of 8: a window 501 wide on a screen of 1920
    // gives 709, then 713 / 8 = 89, so 712. The top is not rounded.
    const int left = ((screen.width() - window.width()) / 2 + 4) / 8 * 8;
    return {left, (screen.height() - window.height()) / 2};
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The size must be settled first, because the position is worked out from it.
    window->adjustSize();
    const QRect area = screen->geometry();
    // The screen's own corner is added, as a second screen doesn't start at 0,0.
    window->move(area.topLeft() + CentredPosition(window->frameGeometry().size(), area.size()));
}

int ExecCentred(QDialog& dialog) {
    CentreOnScreen(&dialog);
    return dialog.exec();
}

}  // namespace qvrun
