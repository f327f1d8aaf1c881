// The child-window registry and the broadcast.
#include "gui_fixtures.h"
#include "tests/support/child_windows.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/shell_window.h"

#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace zephor::gui;
using namespace guitest;

namespace {

// A child that leaves the registry from its close handler, as the browsers do.
class LeavingWindow : public CountingWindow {
public:
    using CountingWindow::CountingWindow;
    int closeNotices = 0;

protected:
    void closeNotice() override {
        ++closeNotices;
        if (ShellWindow* s = shell()) s->deleteChildWindow(this);
    }
};

struct RegistryFixture : ::testing::Test {
    ShellWindow shell;
    QStringList log;
    RegistryFixture() { shell.show(); }

    template <class W = CountingWindow>
    W* open(const QString& name) {
        auto* w = new W(&shell, &log, name);
        shell.showChild(w);
        shell.addChildWindow(w);
        return w;
    }
};

TEST_F(RegistryFixture, BroadcastGoesInRegistryOrderOncePerEntryAndSkipsTheSender) {
    auto* a = open("A");
    auto* b = open("B");
    auto* plain = new PlainWindow(&shell);  // no receiver: skipped without error
    shell.showChild(plain);
    shell.addChildWindow(plain);
    auto* c = open("C");
    shell.addChildWindow(a);  // added twice: receives twice

    shell.broadcastMessage(b, "EVENTS");
    EXPECT_EQ(log, (QStringList{"A:EVENTS", "C:EVENTS", "A:EVENTS"}));

    log.clear();
    shell.broadcastMessage(a, "PACKAGE");  // the sender never hears itself, however often registered
    EXPECT_EQ(log, (QStringList{"B:PACKAGE", "C:PACKAGE"}));
    (void)c;
}

TEST_F(RegistryFixture, AClosedWindowIsNeverReached) {
    auto* a = open("A");
    auto* b = open("B");  // never leaves the registry by itself
    auto* c = open("C");
    QPointer<CountingWindow> gone(b);
    b->endWindow();
    // Closed but perhaps not yet deleted: not reached either way.
    shell.broadcastMessage(a, "EVENTS");
    EXPECT_EQ(log, (QStringList{"C:EVENTS"}));
    QTRY_VERIFY(gone.isNull());
    log.clear();
    shell.broadcastMessage(nullptr, "EVENTSDELETE");
    EXPECT_EQ(log, (QStringList{"A:EVENTSDELETE", "C:EVENTSDELETE"}));
    EXPECT_EQ(shell.registry().size(), 2u);
    (void)c;
}

TEST_F(RegistryFixture, APageOfAClosedWindowIsNeverReached) {
    auto* window = open("W");
    // A tab page that registers itself (as the pages with detail buttons do).
    auto* tabs = new TabControl(window);
    auto* page = new CountingWindow(window, &log, "EDIT_PAGE3");
    tabs->appendTab(page, "1200");
    shell.addChildWindow(page);
    shell.broadcastMessage(nullptr, "MEMOTEXTDELETE");
    EXPECT_EQ(log, (QStringList{"W:MEMOTEXTDELETE", "EDIT_PAGE3:MEMOTEXTDELETE"}));
    log.clear();
    window->endWindow();
    shell.broadcastMessage(nullptr, "MEMOTEXTDELETE");
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(RegistryFixture, DeleteChildWindowRemovesTheFirstEntryAndEndsTheWindowOnce) {
    auto* a = open<LeavingWindow>("A");
    auto* b = open("B");
    shell.addChildWindow(a);
    ASSERT_EQ(shell.registry().size(), 3u);

    shell.deleteChildWindow(b);
    EXPECT_TRUE(b->isClosing());
    // A window whose close handler leaves the registry: one call, one entry, one close notice.
    auto* leaving = open<LeavingWindow>("L");
    shell.addChildWindow(leaving);
    shell.deleteChildWindow(leaving);
    EXPECT_EQ(leaving->closeNotices, 1);

    // Not registered: nothing happens.
    auto* stranger = new CountingWindow(&shell, &log, "S");
    shell.showChild(stranger);
    shell.deleteChildWindow(stranger);
    EXPECT_FALSE(stranger->isClosing());

    // Closing a window by its frame runs its close handler, which leaves the registry.
    a->endWindow();
    EXPECT_EQ(a->closeNotices, 1);
    shell.broadcastMessage(nullptr, "EVENTS");
    EXPECT_EQ(log, QStringList{});
}

TEST_F(RegistryFixture, CloseAllChildren) {
    EXPECT_TRUE(shell.closeAllChildren());
    auto* a = open<LeavingWindow>("A");
    auto* b = open("B");
    EXPECT_TRUE(shell.closeAllChildren());
    EXPECT_TRUE(a->isClosing());
    EXPECT_TRUE(b->isClosing());
    EXPECT_TRUE(shell.registry().empty());
    QTRY_VERIFY(testsupport::childWindows(shell).empty());
}

// A receiver that ends another window when told.
class ClosingReceiver : public DataWindow, public BroadcastReceiver {
public:
    ClosingReceiver(QWidget* owner, QStringList* log) : DataWindow(owner), log_(log) {}
    QPointer<DataWindow> victim;
    void receiveBroadcastMessage(const QString& s) override {
        log_->append("X:" + s);
        if (victim) victim->endWindow();
    }

private:
    QStringList* log_;
};

TEST_F(RegistryFixture, AReceiverMayCloseOthersDuringABroadcast) {
    auto* a = open("A");
    open("B");
    auto* x = new ClosingReceiver(&shell, &log);
    shell.showChild(x);
    shell.addChildWindow(x);
    x->victim = open("C");
    shell.broadcastMessage(a, "EVENTS");
    EXPECT_EQ(log, (QStringList{"B:EVENTS", "X:EVENTS"}));
}

}  // namespace
