#pragma once
// Controls of a window found by the id they carry as object name.
#include <QString>
#include <QWidget>

namespace testsupport {

// The control of that id and type below `window`; null when it has none.
template <class W>
W* Control(QWidget& window, int id) {
    return window.findChild<W*>(QString::number(id));
}

}  // namespace testsupport
