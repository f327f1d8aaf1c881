// The runtime's message dialog: the buttons, icon and default of each kind, the button that
// closes it as its result (Escape 2 even without a Cancel button), and its size following the
// text: at least as wide as its buttons, at most half the screen, taller for a long text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "qvwrun/run/message_dialog.h"

namespace {

using namespace qvrun;

// Looks for each button by its object name, the decimal id. The ids come back in the fixed probing
// order 1, 6, 7, 2, whatever the layout, so expected lists must follow it: {6, 7, 2}, not {2, 6,
// 7}.
std::vector<int> Buttons(QDialog& d) {
    std::vector<int> ids;
    for (int id : {1, 6, 7, 2})
        if (d.findChild<QPushButton*>(QString::number(id))) ids.push_back(id);
    return ids;
}

// The id is parsed from the default button's object name; 0 means that no button is the default.
int Default(QDialog& d) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->isDefault()) return b->objectName().toInt();
    return 0;
}

TEST(MessageDialog, ButtonsAndDefaultsOfEachKind) {
    struct Kind {
        int kind;
        std::vector<int> buttons;
        int focus;
    } kinds[] = {{MESSAGE_WARNING, {1}, 1},      {MESSAGE_YES_NO, {6, 7}, 6},       {MESSAGE_YES_NO_NO, {6, 7}, 7},
                 {MESSAGE_YES_NO_CANCEL, {6, 7, 2}, 6}, {MESSAGE_INFORMATION, {1}, 1}, {MESSAGE_ERROR, {1}, 1},
                 {MESSAGE_OK_CANCEL, {1, 2}, 2}};
    for (const Kind& k : kinds) {
        // The dialog is never shown here, so these checks rest on what its constructor sets up.
        MessageDialog d("Text", "Caption", k.kind);
        EXPECT_EQ(Buttons(d), k.buttons) << k.kind;
        EXPECT_EQ(Default(d), k.focus) << k.kind;
        EXPECT_EQ(d.windowTitle(), "Caption");
        // Fatal, because the next line dereferences the label.
        ASSERT_TRUE(d.findChild<QLabel*>("201"));
        EXPECT_FALSE(d.findChild<QLabel*>("201")->pixmap().isNull());
    }
    // Errors and warnings differ only in their icon.
    MessageDialog error("x", "c", MESSAGE_ERROR), warning("x", "c", MESSAGE_WARNING);
    // Compared as images, since QPixmap has no comparison of its own while QImage compares pixels.
    EXPECT_NE(error.findChild<QLabel*>("201")->pixmap().toImage(), warning.findChild<QLabel*>("201")->pixmap().toImage());
}

TEST(MessageDialog, TheButtonPressedIsTheResult) {
    // Queued before the box opens: the call below blocks in its own event loop, which then runs
    // this click. Without it the test would hang.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QPushButton*>("7")->click(); });
    EXPECT_EQ(RuntimeMessageBox(nullptr, "Replace?", "Q", MESSAGE_YES_NO), 7);
    QTimer::singleShot(0, [] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(QApplication::activeModalWidget(), &escape);
    });
    // A warning has button 1 alone, yet Escape must give 2.
    EXPECT_EQ(RuntimeMessageBox(nullptr, "No cancel here", "W", MESSAGE_WARNING), 2);
    int help = 0;
    MessageDialog d("x", "c", MESSAGE_WARNING);
    d.showHelp = [&](int context) { help = context; };
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers at once, so help is already set when it returns, without showing the
    // dialog.
    QApplication::sendEvent(&d, &f1);
    EXPECT_EQ(help, 1062);
}

TEST(MessageDialog, SizedByItsText) {
    MessageDialog shortText("Hi", "c", MESSAGE_OK_CANCEL);
    const QWidget* text = shortText.findChild<QLabel*>("200");
    const QPushButton* ok = shortText.findChild<QPushButton*>("1");
    // "Hi" needs less room than the buttons, so two button widths and a gap of 5 set the width.
    EXPECT_EQ(text->width(), 2 * ok->width() + 5);  // as wide as its buttons
    const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
    std::string sentence;
    // 150 times 32 characters, 4800 in all, without a line break, so any further lines come from
    // wrapping.
    for (int i = 0; i < 150; ++i) sentence += "The report could not be written ";
    MessageDialog longText(sentence, "c", MESSAGE_ERROR);
    const QWidget* wrapped = longText.findChild<QLabel*>("200");
    EXPECT_LE(longText.width(), half + 100);
    EXPECT_GT(wrapped->height(), 3 * wrapped->fontMetrics().height());  // several lines
    MessageDialog oneLine("The report could not be written", "c", MESSAGE_ERROR);
    EXPECT_LT(oneLine.height(), longText.height());
}

// Pictures of the dialog for the documentation, written where QVWRUN_SCREENSHOTS points.
TEST(MessageDialog, Screenshots) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    MessageDialog error("Library File does not exist, NONE.RP5", "QVWRUN Error", MESSAGE_ERROR);
    error.show();
    // Handles the events that showing the dialog has queued before the picture is taken.
    QApplication::processEvents();
    // Saving creates no folders, so the target folder must exist or this fails.
    EXPECT_TRUE(error.grab().save(target + "/qvwrun_message_error.png"));
    MessageDialog question("The file 'weekly.htm' already exists.\n\nReplace existing file?", "Question", MESSAGE_YES_NO_NO);
    question.show();
    QApplication::processEvents();
    EXPECT_TRUE(question.grab().save(target + "/qvwrun_message_question.png"));
}

}  // namespace
