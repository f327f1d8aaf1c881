/*
 * Logs a line at a widget's first paint through a one-shot event filter, installed only when the
 * debug category is on at the call.
 */
#include "zephor/platform/gui/screen_log.h"

#include <QEvent>
#include <QWidget>

namespace zephor::gui {

Q_LOGGING_CATEGORY(screenLog, "zephor.screen", QtInfoMsg)

namespace {

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget& widget, const QString& what) : QObject(&widget), what_(what) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            qCDebug(screenLog).noquote() << what_;
            watched->removeEventFilter(this);
            // Deferred deletion, because the filter is still inside its own eventFilter.
            deleteLater();
        }
        // The paint still reaches the widget.
        return false;
    }

private:
    QString what_;
};

}  // namespace

void logFirstPaint(QWidget& widget, const QString& what) {
    if (!screenLog().isDebugEnabled()) return;
    widget.installEventFilter(new FirstPaint(widget, what));
}

}  // namespace zephor::gui
