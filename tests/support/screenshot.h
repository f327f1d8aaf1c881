#pragma once
// Saves what a widget shows as a PNG file, for tests and the documentation.
#include <QString>

class QWidget;

namespace testsupport {

// Returns false when the picture could not be written.
bool saveScreenshot(QWidget* widget, const QString& pngPath);

}  // namespace testsupport
