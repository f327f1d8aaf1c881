#pragma once
// What every dialog of the runtime shares: the F1 key asks for the dialog's help context (there is
// no help viewer: the context is shown in the main window's status bar), and dialogs are centred
// on the screen the way the runtime places them.
#include <QPoint>
#include <QSize>

#include <functional>
#include <utility>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace qvrun {

// The help context a dialog (or any widget in it) answers F1 with; 0 for none.
void SetHelpContext(QWidget* dialog, int context);
int HelpContextOf(const QWidget* widget);

// Makes F1 (without Ctrl) in any window of the program press its Help button (object name "300"
// or "1038") when it has one, else ask `show` for the window's help context. Installed once;
// a later call replaces `show`.
void InstallHelpKey(std::function<void(int context)> show);
// What F1 asks for at last: the program's help reaches this too (tests read it).
void ShowHelpContext(int context);

// OK (1, the default) and Cancel (2) on a row of their own at the right of `into`, accepting and
// rejecting the dialog.
std::pair<QPushButton*, QPushButton*> OkCancelRow(QDialog* dialog, QBoxLayout* into);

// Left ((W - w) / 2 + 4) down to a multiple of 8, top (H - h) / 2.
QPoint CentredPosition(QSize window, QSize screen);
void CentreOnScreen(QWidget* window);
// Centres the dialog and runs it; its result.
int ExecCentred(QDialog& dialog);

}  // namespace qvrun
