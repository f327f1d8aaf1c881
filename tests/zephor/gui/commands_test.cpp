// Menus, tool bar and accelerators of the shell and its child windows.
#include "gui_fixtures.h"
#include "tests/support/child_windows.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/shell_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zephor::gui;
using namespace guitest;

namespace {

QStringList menuTitles(QMainWindow& w) {
    QStringList out;
    for (QAction* a : w.menuBar()->actions()) out << a->text();
    return out;
}

struct ShellFixture : ::testing::Test {
    ShellWindow shell;
    ShellFixture() {
        shell.resize(900, 600);
        shell.show();
    }
    // A child window with the child menu and its tool bar, and a focused edit field.
    DataWindow* openChild(QStringList* log, const QString& name) {
        auto* w = new CountingWindow(&shell, log, name);
        w->createMenu(childMenuSpec());
        w->setToolBarShown(true);
        auto* edit = new QLineEdit(w);
        edit->setObjectName("EV1010");
        edit->setGeometry(10, 10, 200, 24);
        shell.showChild(w);
        edit->setFocus();
        return w;
    }
};

TEST_F(ShellFixture, ShellMenuWithoutChildAndChildMenuWhileActive) {
    EXPECT_EQ(menuTitles(shell), (QStringList{"&Events", "&System", "&Window", "&Help"}));
    EXPECT_FALSE(shell.toolBar()->isVisibleTo(&shell));
    // "&Load Event" works in the shell menu and is always greyed in the child menu.
    EXPECT_TRUE(shell.shellMenu().isEnabled(shellcmd::IMPORTDATA));

    QStringList log;
    DataWindow* child = openChild(&log, "B1");
    EXPECT_EQ(menuTitles(shell), (QStringList{"&Events", "&Edit", "&Window", "&Help"}));
    EXPECT_FALSE(child->menu()->isEnabled(childcmd::IMPORTDATA));
    EXPECT_TRUE(shell.toolBar()->isVisibleTo(&shell));
    // Two separators, four buttons, separator, five, separator, three, separator, four.
    EXPECT_EQ(shell.toolBar()->actions().size(), 21);
    EXPECT_EQ(child->menu()->action(childcmd::EDITFIND)->statusTip(), "Find a specific record");
    EXPECT_EQ(child->menu()->action(childcmd::EDITFIND)->text(), "&Find\tAlt+F3");

    child->endWindow();
    QTRY_VERIFY(testsupport::childWindows(shell).empty());
    QTRY_COMPARE(menuTitles(shell), (QStringList{"&Events", "&System", "&Window", "&Help"}));
    EXPECT_FALSE(shell.toolBar()->isVisibleTo(&shell));
}

TEST_F(ShellFixture, DisablingANumberGreysMenuItemAndToolBarButton) {
    QStringList log;
    DataWindow* a = openChild(&log, "A");
    int deletes = 0;
    a->onCommand("DELETEBUTTON", [&] { ++deletes; });
    QAction* del = a->menu()->action(childcmd::DELETEBUTTON);
    auto* button = qobject_cast<QToolButton*>(shell.toolBar()->widgetForAction(del));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());

    a->menu()->disableItem(childcmd::DELETEBUTTON);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    del->trigger();  // a disabled item sends nothing
    EXPECT_EQ(deletes, 0);

    // Each window has its own menu: another window's item stays enabled.
    DataWindow* b = openChild(&log, "B");
    EXPECT_TRUE(b->menu()->isEnabled(childcmd::DELETEBUTTON));
    auto* buttonB = qobject_cast<QToolButton*>(shell.toolBar()->widgetForAction(b->menu()->action(childcmd::DELETEBUTTON)));
    ASSERT_NE(buttonB, nullptr);
    EXPECT_TRUE(buttonB->isEnabled());
}

TEST_F(ShellFixture, AcceleratorsWinOverTheFocusedEdit) {
    QStringList log;
    DataWindow* w = openChild(&log, "E");
    auto* edit = w->findChild<QLineEdit*>("EV1010");
    edit->setText("ABCDEF");
    edit->setCursorPosition(3);
    int tops = 0, bottoms = 0, finds = 0;
    w->onCommand("GOTOP", [&] { ++tops; });
    w->onCommand("GOBOTTOM", [&] { ++bottoms; });
    w->onCommand("EDITFIND", [&] { ++finds; });
    QApplication::setActiveWindow(&shell);
    edit->setFocus();

    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(tops, 1);
    EXPECT_EQ(edit->cursorPosition(), 3) << "the edit must not see Ctrl+Home";
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bottoms, 1);
    QTest::keyClick(edit, Qt::Key_F3, Qt::AltModifier);
    EXPECT_EQ(finds, 1);

    // Ctrl+C is the window's COPY command: the clipboard operation on the focused control.
    edit->setSelection(0, 3);
    QApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "ABC");

    // A disabled command's key does nothing, also not in the edit.
    w->menu()->disableItem(childcmd::GOTOP);
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(tops, 1);
    EXPECT_EQ(edit->cursorPosition(), 3);
    // Other keys reach the edit as before.
    QTest::keyClick(edit, Qt::Key_Home);
    EXPECT_EQ(edit->cursorPosition(), 0);

    // With the focus in the frame's tool bar the active child's keys still work.
    shell.toolBar()->setFocusPolicy(Qt::StrongFocus);
    shell.toolBar()->setFocus();
    QTest::keyClick(shell.toolBar(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bottoms, 2);
}

// Ctrl+F4 closes the active child; the window that opened it is active again afterwards, not
// whichever child happens to be next.
TEST_F(ShellFixture, CtrlF4ClosesTheActiveChildAndTheOpenerIsActiveAgain) {
    QStringList log;
    DataWindow* opener = openChild(&log, "Opener");
    openChild(&log, "Other");
    shell.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(opener->parentWidget()));
    DataWindow* text = openChild(&log, "Text");  // opened from "Opener", say by a detail button
    ASSERT_EQ(shell.activeChild(), text);
    QApplication::setActiveWindow(&shell);
    auto* edit = text->findChild<QLineEdit*>("EV1010");
    edit->setFocus();
    QPointer<DataWindow> closing = text;
    QTest::keyClick(edit, Qt::Key_F4, Qt::ControlModifier);
    QApplication::processEvents();
    QTest::qWait(20);
    EXPECT_TRUE(closing.isNull() || !closing->isVisible());
    EXPECT_EQ(shell.activeChild(), opener);
    EXPECT_EQ(shell.mdiArea()->subWindowList().size(), 2);
}

TEST_F(ShellFixture, DispatchTriesTheChildThenTheShellThenAWindowClass) {
    QStringList calls;
    auto* w = new PlainWindow(&shell);
    w->createMenu(childMenuSpec());
    shell.showChild(w);
    w->onCommand("SKIPNEXT", [&] { calls << "child:SKIPNEXT"; });
    shell.onCommand("SKIPNEXT", [&] { calls << "shell:SKIPNEXT"; });
    shell.onCommand("BROWSEEVENTS", [&] { calls << "shell:BROWSEEVENTS"; });
    shell.registerWindowClass("ABOUTDIALOG", [&] { calls << "class:ABOUTDIALOG"; });

    w->menu()->trigger(childcmd::SKIPNEXT);
    w->menu()->trigger(childcmd::BROWSEEVENTS);
    w->menu()->trigger(childcmd::ABOUTDIALOG);
    w->menu()->trigger(childcmd::HELPINDEX);  // nobody handles it: nothing happens
    // A command of the shell menu starts at the shell.
    shell.shellMenu().trigger(shellcmd::ABOUTDIALOG);
    shell.dispatch("SKIPNEXT", nullptr);
    EXPECT_EQ(calls, (QStringList{"child:SKIPNEXT", "shell:BROWSEEVENTS", "class:ABOUTDIALOG", "class:ABOUTDIALOG",
                                  "shell:SKIPNEXT"}));
}

TEST_F(ShellFixture, CascadeAndTileRunFromEitherMenuAndTheWindowListNamesTheChildren) {
    QStringList log;
    DataWindow* one = openChild(&log, "Browse Events");
    EXPECT_TRUE(one->menu()->trigger(childcmd::WINDOWTILE));
    EXPECT_TRUE(one->menu()->trigger(childcmd::WINDOWCASCADE));
    openChild(&log, "Print an Event");
    EXPECT_TRUE(shell.shellMenu().trigger(shellcmd::WINDOWTILE));
    const auto subs = shell.mdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_NE(subs[0]->geometry().topLeft(), subs[1]->geometry().topLeft());

    QMenu* list = shell.activeChild()->menu()->windowListMenu();
    ASSERT_NE(list, nullptr);
    emit list->aboutToShow();
    QStringList texts;
    for (QAction* a : list->actions()) texts << a->text();
    EXPECT_TRUE(texts.contains("&1 Browse Events"));
    EXPECT_TRUE(texts.contains("&2 Print an Event"));
    emit list->aboutToShow();  // filled again, not twice
    int entries = 0;
    for (QAction* a : list->actions()) entries += a->text().startsWith("&1 ") ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

}  // namespace
