/*
 * Shows message boxes and file dialogs through a service that can be replaced. The free functions
 * pack their arguments into a request and pass it to prompts(), which picks the installed service
 * or, when there is none, the Qt one defined here. The choice is made anew on each call, so a
 * service put in place by setPrompts answers from the next request on. The service pointer is a
 * plain global without a lock, and the Qt dialogs belong to the GUI thread.
 */
#include "zephor/platform/gui/prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>

#include <algorithm>

namespace zephor::gui {
namespace {

// Keeps no state between requests. runDialog is not overridden, so a modal dialog simply runs its
// own exec().
class QtPrompts final : public PromptService {
public:
    int messageBox(const BoxRequest& r) override {
        // A box without an owner stays over the window the user works in.
        QMessageBox box(r.owner ? r.owner.data() : QApplication::activeWindow());
        // A box is answered, not minimised or maximised: its frame offers the close button only.
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // The kind is not shown to the user; it becomes the object name, by which the box can be
        // found among the widgets.
        box.setObjectName(r.kind);
        box.setWindowTitle(r.title);
        box.setText(r.text);
        switch (r.icon) {
        case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case BoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
        case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
        case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
        case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        }
        QMessageBox::StandardButtons buttons;
        switch (r.buttons) {
        case BoxButtons::Ok: buttons = QMessageBox::Ok; break;
        case BoxButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
        case BoxButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
        case BoxButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        case BoxButtons::RetryCancel: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
        }
        box.setStandardButtons(buttons);
        // The title is seen whole: the box is at least as wide as its title (in the frame's
        // somewhat larger face) with the frame's buttons beside it.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            // A title 400 pixels wide asks for 400 * 5 / 4 + 120 = 620. The limit of 900 is
            // reached at 624, and longer titles get no more room.
            const int titleWidth = std::min(box.fontMetrics().horizontalAdvance(r.title) * 5 / 4 + 120, 900);
            // An item of no height in a new last row, spanning all columns, forces the minimum
            // width without moving the other contents. The layout takes ownership of it.
            grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                          1, grid->columnCount());
        }
        // Closing the box counts as its escape button, which Qt takes to be Cancel where there is
        // one, No in a Yes/No box and the only button in an OK box.
        switch (box.exec()) {
        case QMessageBox::Ok: return BOXREPLY_OK;
        case QMessageBox::Yes: return BOXREPLY_YES;
        case QMessageBox::No: return BOXREPLY_NO;
        case QMessageBox::Retry: return BOXREPLY_RETRY;
        default: return BOXREPLY_CANCEL;
        }
    }

    QString fileDialog(const FileRequest& r) override {
        switch (r.kind) {
        case FileDialogKind::Folder: return QFileDialog::getExistingDirectory(r.owner, r.title, r.directory);
        case FileDialogKind::Open:
            return QFileDialog::getOpenFileName(r.owner, r.title, r.directory, r.pattern.isEmpty() ? QString() : r.pattern);
        case FileDialogKind::Save: {
            // Directory and proposed name travel as one path: "/data" and "A.TXT" start the dialog
            // at "/data/A.TXT". Without a directory the name stands alone.
            const QString start = r.directory.isEmpty() ? r.fileName : r.directory + QLatin1Char('/') + r.fileName;
            QFileDialog dialog(r.owner, r.title, start, r.pattern);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // The toolkit's own dialog shows its size, type and date columns whole.
            if (auto* details = dialog.findChild<QTreeView*>())
                for (int column = 1; column < details->header()->count(); ++column)
                    details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
            // value(0) gives an empty string should the list be empty, the same result as a
            // cancelled dialog.
            return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        }
        }
        return {};
    }
};

QtPrompts g_qtPrompts;
// Null means that the Qt service is in force. The pointer does not own its target, so an installed
// service must live until it is replaced.
PromptService* g_prompts = nullptr;

}  // namespace

PromptService& prompts() { return g_prompts ? *g_prompts : g_qtPrompts; }

// The result is null, not the Qt service, when nothing was installed. Passing it back restores the
// earlier state either way, so nested installations must be undone in reverse order.
PromptService* setPrompts(PromptService* service) {
    PromptService* old = g_prompts;
    g_prompts = service;
    return old;
}

int textBox(QWidget* owner, const QString& title, const QString& text, BoxIcon icon, BoxButtons buttons) {
    return prompts().messageBox({owner, QStringLiteral("TEXTBOX"), title, text, icon, buttons});
}

int infoBox(QWidget* owner, const QString& title, const QString& text) {
    return prompts().messageBox({owner, QStringLiteral("INFOBOX"), title, text, BoxIcon::Information, BoxButtons::Ok});
}

// Same icon and button as stopBox; the two differ in the kind they send.
int errorBox(QWidget* owner, const QString& title, const QString& text) {
    return prompts().messageBox({owner, QStringLiteral("ERRORBOX"), title, text, BoxIcon::Stop, BoxButtons::Ok});
}

QString folderDialog(QWidget* owner, const QString& title, const QString& start) {
    return prompts().fileDialog({owner, FileDialogKind::Folder, title, start, {}, {}});
}

// Qt keeps override cursors on a stack, so with nested objects the wait cursor stays until the
// outermost one is gone. Each push needs its one pop, which is why the class cannot be copied.
BusyPointer::BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyPointer::~BusyPointer() { QApplication::restoreOverrideCursor(); }

QString openFileDialog(QWidget* owner, const QString& title, const QString& directory, const QString& pattern) {
    return prompts().fileDialog({owner, FileDialogKind::Open, title, directory, {}, pattern});
}

// Sends no pattern, so the dialog lists files of all types; openFileDialog leaves out the file
// name instead.
QString saveFileDialog(QWidget* owner, const QString& title, const QString& directory, const QString& fileName) {
    return prompts().fileDialog({owner, FileDialogKind::Save, title, directory, fileName, {}});
}

}  // namespace zephor::gui
