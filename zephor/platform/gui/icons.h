#pragma once
// The tool-bar pictures, drawn at run time so that the set is our own and consistent: one
// function per picture number of the menu tables.
#include <QIcon>

namespace zephor::gui {

// An empty icon for an unknown number.
QIcon toolBarPicture(int number);
// The program's small icon (the shell window's).
QIcon programIcon();

}  // namespace zephor::gui
