// Where the child windows open, under a real X server with a window manager (CTest runs this
// program under xvfb-run with openbox on a 1280x800 screen): every child window opens wholly
// inside the shell's area, the shell growing within the screen for one that does not fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <functional>

#include "tests/support/zephor_installation.h"
#include "tests/support/tempdir.h"
#include "zephor/events/event_windows.h"
#include "zephor/packages/package_windows.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"

using namespace zephor;

TEST(Placement, ChildWindowsOpenWhollyInsideTheShell) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs an X server with a window manager";
    testsupport::TempDir dir;
    const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir.path() / "zephor", true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const testsupport::InstallationInUse inUse(installation);
    testsupport::ScriptedPrompts prompts;
    gui::ScopedPrompts scoped(prompts);

    shell::Zph2ShellWindow shell;
    const QSize defaultSize = shell.size();
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    const QRect screen = shell.screen()->availableGeometry();
    const QString pictures = qEnvironmentVariable("ZEPHOR_SCREENSHOTS");

    const struct {
        const char* name;
        std::function<gui::DataWindow*()> open;
    } windows[] = {
        {"new_event", [&] { return events::openNewEvent(shell); }},
        {"edit_event", [&] { return events::openEditEvent(shell, 1); }},
        {"new_package", [&] { return packages::openNewPackage(shell, "DEU/SAMPLE-001", "SAMPLE-001"); }},
        {"edit_package", [&] { return packages::openEditPackage(shell, 1); }},
        {"package_browser", [&] { return packages::openPackageBrowser(shell, "DEU/SAMPLE-001"); }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        shell.resize(defaultSize);
        QTest::qWait(200);
        gui::DataWindow* child = w.open();
        ASSERT_NE(child, nullptr);
        QTest::qWait(400);  // the window manager answers the frame's growth
        auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
        ASSERT_NE(sub, nullptr);
        const QRect area = shell.mdiArea()->viewport()->rect();
        EXPECT_TRUE(area.contains(sub->geometry())) << "window " << sub->geometry().x() << "," << sub->geometry().y() << " "
                                                    << sub->width() << "x" << sub->height() << " in an area of " << area.width()
                                                    << "x" << area.height();
        EXPECT_TRUE(screen.contains(shell.frameGeometry())) << "the shell stays on the screen";
        EXPECT_GE(child->width(), child->sizeHint().width()) << "the window shows its whole form";
        EXPECT_GE(child->height(), child->sizeHint().height()) << "the window shows its whole form";
        // A list shows every one of its columns.
        for (auto* view : child->findChildren<QTableView*>()) {
            const int last = view->model()->columnCount() - 1;
            EXPECT_LE(view->columnViewportPosition(last) + view->columnWidth(last), view->viewport()->width()) << "the last column is seen";
        }
        if (!pictures.isEmpty()) testsupport::saveScreenshot(&shell, pictures + "/placement_" + w.name + ".png");
        shell.closeAllChildren();
        QApplication::processEvents();
    }

    // A detail text opened from the edit window: once it closes, the edit window is active again
    // and has the focus.
    auto* edit = events::openEditEvent(shell, 1);
    QTest::qWait(300);
    auto* button = edit->findChild<QPushButton*>(QStringLiteral("DETAIL1BUTTON"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    QTest::qWait(300);
    gui::DataWindow* text = shell.activeChild();
    ASSERT_NE(text, edit);
    ASSERT_EQ(text->objectName(), "MEMOEDITWINDOW");
    auto* cancel = text->findChild<QPushButton*>(QStringLiteral("CANCELBUTTON"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    QTest::qWait(300);
    EXPECT_EQ(shell.activeChild(), edit);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && (focus == edit || edit->isAncestorOf(focus)))
        << (focus ? focus->objectName().toStdString() : "no focus");

    // The status bar follows the Caps Lock key, pressed on the keyboard the X server keeps.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) return;
    auto* caps = shell.findChild<QLabel*>(QStringLiteral("CAPSLOCK"));
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->text(), "");
    for (const char* shown : {"CAPS", ""}) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Caps_Lock")});
        for (int i = 0; i < 30 && caps->text() != QLatin1String(shown); ++i) QTest::qWait(100);
        EXPECT_EQ(caps->text(), QString::fromLatin1(shown));
    }
}

// On a screen smaller than the shell asks for (CTest runs this case on a 640x480 screen, the X
// server's default size), a detail text opened from the edit window opens wholly inside the
// shell's area, made as small as the area where it is larger, and so does the edit window.
TEST(Placement, ADetailTextOpensInsideASmallArea) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs an X server with a window manager";
    testsupport::TempDir dir;
    const testsupport::ZephorInstallation installation = testsupport::InstallZephor(dir.path() / "zephor", true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const testsupport::InstallationInUse inUse(installation);
    testsupport::ScriptedPrompts prompts;
    gui::ScopedPrompts scoped(prompts);

    shell::Zph2ShellWindow shell;
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    const auto inside = [&](gui::DataWindow* child) {
        auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
        if (!sub) return ::testing::AssertionFailure() << "no frame";
        const QRect area = shell.mdiArea()->viewport()->rect();
        if (area.contains(sub->geometry())) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "window " << sub->x() << "," << sub->y() << " " << sub->width() << "x" << sub->height()
               << " in an area of " << area.width() << "x" << area.height();
    };
    auto* edit = events::openEditEvent(shell, 1);
    ASSERT_NE(edit, nullptr);
    QTest::qWait(400);  // the window manager answers the frame's growth
    EXPECT_TRUE(inside(edit));
    auto* button = edit->findChild<QPushButton*>(QStringLiteral("DETAIL1BUTTON"));
    ASSERT_NE(button, nullptr);
    button->click();
    QTest::qWait(400);
    gui::DataWindow* text = shell.activeChild();
    ASSERT_NE(text, edit);
    ASSERT_EQ(text->objectName(), "MEMOEDITWINDOW");
    EXPECT_TRUE(inside(text));
    EXPECT_TRUE(shell.screen()->availableGeometry().contains(shell.frameGeometry())) << "the shell stays on the screen";
    const QString pictures = qEnvironmentVariable("ZEPHOR_SCREENSHOTS");
    if (!pictures.isEmpty()) testsupport::saveScreenshot(&shell, pictures + "/placement_small_detail_text.png");
}
