#pragma once
// Every message box and file or folder dialog of ZEPHOR goes through one prompt service. The
// program installs the one that shows Qt dialogs; tests install a scripted answerer, so that no
// test ever waits on a dialog.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace zephor::gui {

enum class BoxIcon { None, Stop, Question, Information, Warning };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };

// Answers, with the numbers the windows compare against.
enum BoxAnswer : int { BOXREPLY_OK = 1, BOXREPLY_CANCEL = 2, BOXREPLY_RETRY = 4, BOXREPLY_YES = 6, BOXREPLY_NO = 7 };

struct BoxRequest {
    QPointer<QWidget> owner;
    QString kind;  // "TEXTBOX", "INFOBOX", "WARNINGBOX", "ERRORBOX"
    QString title;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
};

enum class FileDialogKind { Open, Save, Folder };

struct FileRequest {
    QPointer<QWidget> owner;
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString directory;  // where the dialog starts
    QString fileName;   // proposed name (save)
    QString pattern;    // "*.ARJ"
};

class PromptService {
public:
    virtual ~PromptService() = default;
    // Returns one of BoxAnswer.
    virtual int messageBox(const BoxRequest& request) = 0;
    // The chosen path (a folder without a final separator); empty when cancelled.
    virtual QString fileDialog(const FileRequest& request) = 0;
    // Runs a modal dialog of the program (find, sort, about ...) and gives its result
    // (QDialog::Accepted or Rejected).
    virtual int runDialog(QDialog& dialog) { return dialog.exec(); }
};

// The service in force. Without one installed, Qt's dialogs are shown.
PromptService& prompts();
// Installs a service (not owned) and returns the one it replaces; nullptr restores Qt's dialogs.
PromptService* setPrompts(PromptService* service);

// Installs a service for the lifetime of the object.
class ScopedPrompts {
public:
    explicit ScopedPrompts(PromptService& service) : previous_(setPrompts(&service)) {}
    ~ScopedPrompts() { setPrompts(previous_); }
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

private:
    PromptService* previous_;
};

// The message boxes of the window library that the program shows.
int textBox(QWidget* owner, const QString& title, const QString& text, BoxIcon icon = BoxIcon::None,
            BoxButtons buttons = BoxButtons::Ok);
int infoBox(QWidget* owner, const QString& title, const QString& text);
int errorBox(QWidget* owner, const QString& title, const QString& text);

// A stop box with "OK" (refusals, hard stops).
inline int stopBox(QWidget* owner, const QString& title, const QString& text) {
    return textBox(owner, title, text, BoxIcon::Stop, BoxButtons::Ok);
}
// A question with Yes and No; true only for Yes.
inline bool askYesNo(QWidget* owner, const QString& title, const QString& text, BoxIcon icon = BoxIcon::Question) {
    return textBox(owner, title, text, icon, BoxButtons::YesNo) == BOXREPLY_YES;
}

// Every modal dialog of the program is run through this, so that tests can drive it.
inline int runModal(QDialog& dialog) { return prompts().runDialog(dialog); }

// The busy pointer for as long as the object lives (a long command); the normal one after it.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

QString folderDialog(QWidget* owner, const QString& title, const QString& start);
QString openFileDialog(QWidget* owner, const QString& title, const QString& directory, const QString& pattern);
QString saveFileDialog(QWidget* owner, const QString& title, const QString& directory, const QString& fileName);

}  // namespace zephor::gui
