/*
 * Creates the target directory if needed, grabs the widget into a pixmap and saves it; a null
 * widget gives false.
 */
#include "tests/support/screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

bool saveScreenshot(QWidget* widget, const QString& pngPath) {
    if (!widget) return false;
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    const QPixmap pm = widget->grab();
    return !pm.isNull() && pm.save(pngPath, "PNG");
}

}  // namespace testsupport
