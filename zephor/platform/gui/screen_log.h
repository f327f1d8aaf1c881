#pragma once
// What the windows put on the screen, for a program that drives ZEPHOR and times it: with
// QT_LOGGING_RULES="zephor.screen.debug=true", a line goes to standard error when the opening
// dialog first paints and whenever a browse grid paints its rows.
#include <QLoggingCategory>
#include <QString>

class QWidget;

namespace zephor::gui {

Q_DECLARE_LOGGING_CATEGORY(screenLog)

// Writes `what` to the screen log when `widget` first paints (nothing when the log is off).
void logFirstPaint(QWidget& widget, const QString& what);

}  // namespace zephor::gui
