#pragma once
// The runtime's own message dialog: a text beside the icon of its kind, in a frame, with the
// buttons of its kind under it; sized to the text (never wider than half the screen) and centred.
// Controls carry their dialog ids as object names: 200 the text, 201 the icon, 202 the frame,
// 1 OK, 2 Cancel, 6 Yes, 7 No.
#include <QDialog>

#include <functional>
#include <string>

namespace qvrun {

enum MessageKind : int {
    MESSAGE_WARNING = 0,       // OK, exclamation
    MESSAGE_YES_NO = 1,        // Yes (default), No
    MESSAGE_YES_NO_NO = 2,     // Yes, No (default)
    MESSAGE_YES_NO_CANCEL = 3, // Yes (default), No, Cancel
    MESSAGE_INFORMATION = 4,   // OK, information
    MESSAGE_ERROR = 5,         // OK, stop
    MESSAGE_OK_CANCEL = 6,     // OK, Cancel (default)
};

class MessageDialog : public QDialog {
public:
    MessageDialog(const std::string& text, const std::string& caption, int kind, QWidget* owner = nullptr);
    // Escape, or closing the window, ends it with 2.
    void reject() override { done(2); }
    // F1 asks for the help context 1062; the dialog stays.
    std::function<void(int context)> showHelp;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The window a box without an owner of its own belongs to: the active window of the program,
// else the main window while it is shown; none when neither is.
QWidget* MessageOwner();

// Shows the message modally, transient for its owner (`owner`, else MessageOwner()), after the
// title banner has gone; the id of the button that closed it (1 OK, 2 Cancel, 6 Yes, 7 No),
// 2 when it could not be shown.
int RuntimeMessageBox(QWidget* owner, const std::string& text, const std::string& caption, int kind);

}  // namespace qvrun
