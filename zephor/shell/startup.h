#pragma once
// Start-up of ZEPHOR: the table and date settings, the working directories from "PATH.DBF", the
// check for a database, the search path and the filter globals; then the opening dialog, the
// shell window and the message loop. Also the About dialog with its two figure texts.
#include <QString>

class QWidget;

namespace zephor::shell {

// INITPARAMS. Reads the current directory as the start directory.
void INITPARAMS();

// The figures of the About dialog: "<n> Kb Free" and "<n>% Free".
QString FREEMEMORY();
QString FREERESOURCES();

// The modal dialogs of start-up and of the About command, run through the prompt service.
void showOpeningDialog();
void showAboutDialog(QWidget* owner);

// APP:START: settings, INITPARAMS, opening dialog, shell window, message loop. Returns the
// program's exit code when the shell window has closed.
int APPSTART();

// The whole program: the application object, then APPSTART. main() of ZEPHOR calls this.
int run(int argc, char** argv);

}  // namespace zephor::shell
