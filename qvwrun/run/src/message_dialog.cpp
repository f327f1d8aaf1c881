/*
 * Builds and runs the program's message boxes. A kind is turned into an icon, a row of button
 * numbers and the button that starts with the focus; the constructor then measures the text and
 * places every part by hand, without a layout. The number of the clicked button becomes the
 * result. RuntimeMessageBox is the way in: it removes the title banner, finds an owner and turns a
 * dismissed box into Cancel.
 */
#include "qvwrun/run/message_dialog.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/main_frame.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace qvrun {

namespace {

// The numbers serve as object name, as result and as key for the caption: 1 is OK, 2 Cancel, 6 Yes
// and 7 No. focus must be one of the buttons, or no button gets the default.
struct KindLayout {
    QStyle::StandardPixmap icon;
    std::vector<int> buttons;  // in the order they stand
    int focus;
};

KindLayout LayoutOf(int kind) {
    switch (kind) {
        case MESSAGE_YES_NO: return {QStyle::SP_MessageBoxQuestion, {6, 7}, 6};
        // Differs from the case above only in the focus, so that Enter answers No. An unknown kind
        // gets a warning with OK alone.
        case MESSAGE_YES_NO_NO: return {QStyle::SP_MessageBoxQuestion, {6, 7}, 7};
        case MESSAGE_YES_NO_CANCEL: return {QStyle::SP_MessageBoxQuestion, {6, 7, 2}, 6};
        case MESSAGE_INFORMATION: return {QStyle::SP_MessageBoxInformation, {1}, 1};
        case MESSAGE_ERROR: return {QStyle::SP_MessageBoxCritical, {1}, 1};
        case MESSAGE_OK_CANCEL: return {QStyle::SP_MessageBoxWarning, {1, 2}, 2};
        default: return {QStyle::SP_MessageBoxWarning, {1}, 1};
    }
}

QString ButtonText(int id) {
    switch (id) {
        case 6: return QStringLiteral("&Yes");
        case 7: return QStringLiteral("&No");
        case 2: return QStringLiteral("Cancel");
        default: return QStringLiteral("OK");
    }
}

}  // namespace

MessageDialog::MessageDialog(const std::string& text, const std::string& caption, int kind, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromLocal8Bit(caption.data(), qsizetype(caption.size())));
    const KindLayout k = LayoutOf(kind);
    const QString message = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("202"));
    frame->setFrameShape(QFrame::Box);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("201"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(k.icon, nullptr, this).pixmap(iconSize, iconSize));
    icon->setFixedSize(iconSize, iconSize);
    auto* label = new QLabel(message, this);
    label->setObjectName(QStringLiteral("200"));
    label->setWordWrap(true);
    // Plain text keeps markup characters in a message from being taken as formatting.
    label->setTextFormat(Qt::PlainText);

    std::vector<QPushButton*> buttons;
    for (int id : k.buttons) {
        auto* b = new QPushButton(ButtonText(id), this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(id == k.focus);
        b->setDefault(id == k.focus);
        // done ends exec with this number.
        connect(b, &QPushButton::clicked, this, [this, id] { done(id); });
        buttons.push_back(b);
    }
    // All buttons share the size of the largest, so the row can be laid out by plain
    // multiplication.
    int buttonWidth = 0, buttonHeight = 0;
    for (QPushButton* b : buttons) {
        buttonWidth = std::max(buttonWidth, b->sizeHint().width());
        buttonHeight = std::max(buttonHeight, b->sizeHint().height());
    }

    // The text as wide as it needs, from the room for the buttons up to half the screen.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const int desktop = screen ? screen->availableGeometry().width() : 1280;
    const int iconLeft = 12, iconTop = 20, textLeft = iconLeft + iconSize + 5;
    // With an icon of 32 the text starts at 49, so a desktop of 1920 allows 911 before the text
    // wraps. The floor of 40 keeps the width positive on a very narrow screen.
    const int widest = std::max(desktop / 2 - textLeft, 40);
    const QRect measured = label->fontMetrics().boundingRect(QRect(0, 0, widest, 100000), Qt::TextWordWrap | Qt::TextExpandTabs, message);
    int textWidth = measured.width();
    // The text area must be wide enough for the buttons below it: three of 80 need at least 245.
    const int least = int(buttons.size()) * buttonWidth + 5;
    if (textWidth < least) textWidth = least;
    // A word too long to wrap can exceed the measured limit, so the width is cut to the desktop,
    // though not below what the buttons need.
    textWidth = std::min(textWidth, std::max(desktop - textLeft - 15, least));
    // The height is asked for only now, as it depends on the final width; a short text still gets
    // the height of the icon.
    const int textHeight = std::max(label->heightForWidth(textWidth), iconSize);
    label->setGeometry(textLeft, iconTop, textWidth, textHeight);
    icon->move(iconLeft, iconTop);
    frame->setGeometry(5, 10, textWidth + iconSize + 30, textHeight + 30);

    // right() is the last pixel inside the frame. A text of 300 and an icon of 32 make a frame 362
    // wide from 5, so right() is 366 and the dialog 376 wide.
    const int width = frame->geometry().right() + 10, height = frame->geometry().bottom() + buttonHeight + 20;
    // Three buttons of 80 with two gaps of 10 span 260; in a width of 376 the first starts at 58.
    const int span = int(buttons.size()) * buttonWidth + std::max(int(buttons.size()) - 1, 0) * 10;
    int x = (width - span) / 2;
    for (QPushButton* b : buttons) {
        b->setGeometry(x, height - buttonHeight - 10, buttonWidth, buttonHeight);
        x += buttonWidth + 10;
    }
    setFixedSize(width, height);
    for (QPushButton* b : buttons)
        if (b->objectName() == QString::number(k.focus)) b->setFocus();
    if (screen) move(screen->availableGeometry().center() - rect().center());
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // A handler set on this box goes before the common one.
        showHelp ? showHelp(1062) : ShowHelpContext(1062);
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* MessageOwner() {
    // The window the user works in; else the main window when it is on the screen. A minimised
    // owner would take its box out of sight with it.
    QWidget* active = QApplication::activeWindow();
    const MainFrame* frame = MainFrame::Current();
    // The banner is passed over because ShowTitleBanner deletes it, and a box it owned would go
    // with it.
    if (active && (!frame || active != frame->Banner())) return active;
    if (frame && frame->isVisible() && !frame->isMinimized()) return const_cast<MainFrame*>(frame);
    return nullptr;
}

int RuntimeMessageBox(QWidget* owner, const std::string& text, const std::string& caption, int kind) {
    // The title banner stays on top of every window: it goes before any box opens.
    if (MainFrame* frame = MainFrame::Current()) frame->ShowTitleBanner(false);
    MessageDialog dialog(text, caption, kind, owner ? owner : MessageOwner());
    const int result = dialog.exec();
    // Escape and the close button leave 0, which is not a button number; they count as 2, Cancel,
    // even in a box that shows no such button.
    return result < 1 ? 2 : result;
}

}  // namespace qvrun
