// The preview paces the layout: one page at a time while the user moves on, to the end with
// Last, and never further once closed; zoom, clicks and scrolling move the paper in the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "qvwrun/output/preview.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"

using namespace qvoutput;
using namespace outputtest;

namespace {

// The tool bar's button of a preview command.
QAction* CommandAction(const PreviewWindow& window, int command) {
    return window.findChild<QAction*>(QStringLiteral("Command%1").arg(command));
}

// Steps run one after the other, each once the layout waits for the user.
class Script {
public:
    Script(PreviewView& view, std::vector<std::function<void()>> steps) : view_(view), steps_(std::move(steps)), old_(view.changed) {
        view_.changed = [this] {
            if (old_) old_();
            Changed();
        };
    }
    ~Script() { view_.changed = old_; }
    bool Done() const { return next_ == steps_.size(); }

private:
    void Changed() {
        if (!view_.Waiting() || scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, &context_, [this] {
            scheduled_ = false;
            if (next_ < steps_.size()) steps_[next_++]();
            else view_.Command(CMD_CLOSE_PREVIEW);  // a script that ran out must not hang the test
        });
    }
    PreviewView& view_;
    std::vector<std::function<void()>> steps_;
    std::function<void()> old_;
    std::size_t next_ = 0;
    bool scheduled_ = false;
    QObject context_;  // a step still posted when the script ends is dropped with it
};

struct PreviewRun {
    scantest::Db db;
    PreviewWindow window;
    int laidOut = 0;  // pages the layout finished
    bool print = false;

    PreviewRun() {
        WriteOrders(db, 300);  // six pages or so
        window.resize(700, 900);
        window.show();
    }
    void Run(std::vector<std::function<void()>> steps, int firstPage = 1) {
        auto firstPageToPrint = [firstPage](qvreport::QvReportDefinition& def) { def.firstPage = firstPage; };
        Script script(window.View(), std::move(steps));
        qvreport::RecordingMessages messages;
        RunReport(db, GroupedReport(), messages, [&](const auto& pass, const PageSetup& setup) {
            print = RunPreview(window.View(), SystemFonts(), setup, firstPage, [&](qvreport::PageOutput& out) {
                const int r = pass(out);
                laidOut = window.View().PageCount();
                return r;
            });
            return 0;
        }, firstPageToPrint);
        EXPECT_TRUE(script.Done());
    }
};

}  // namespace

TEST(Preview, LaysOutOnePageAtATimeAndStopsWhenClosed) {
    PreviewRun run;
    PreviewView& v = run.window.View();
    run.Run({
        [&] {
            EXPECT_EQ(v.PageCount(), 1);
            EXPECT_EQ(v.ShownPage(), 0);
            EXPECT_EQ(v.Zoom(), 1);  // a preview starts at the page's width
            EXPECT_FALSE(v.Enabled(CMD_PREVIOUS_PAGE));
            EXPECT_TRUE(v.Enabled(CMD_NEXT_PAGE));
            EXPECT_FALSE(v.Enabled(CMD_PAUSE));
            EXPECT_EQ(run.window.findChild<QLabel*>("PagePane")->text(), "Page:  1");
            v.Command(CMD_NEXT_PAGE);
        },
        [&] {
            EXPECT_EQ(v.PageCount(), 2);
            EXPECT_EQ(v.ShownPage(), 1);
            v.Command(CMD_PREVIOUS_PAGE);  // among the stored pages: the layout keeps waiting
            EXPECT_EQ(v.ShownPage(), 0);
            EXPECT_TRUE(v.Waiting());
            v.Command(CMD_NEXT_PAGE);
            EXPECT_EQ(v.ShownPage(), 1);
            EXPECT_EQ(v.PageCount(), 2);
            v.Command(CMD_FIRST_PAGE);
            EXPECT_EQ(v.ShownPage(), 0);
            v.Command(CMD_LAST_PAGE - 1);  // Next from the first page: the second, stored
            EXPECT_EQ(v.ShownPage(), 1);
            v.Command(CMD_NEXT_PAGE);  // lays out the third
        },
        [&] {
            EXPECT_EQ(v.PageCount(), 3);
            EXPECT_FALSE(CommandAction(run.window, CMD_PRINT_PAGE)->isEnabled());  // no printer for the page
            run.window.close();
        },
    });
    EXPECT_FALSE(run.print);
    EXPECT_EQ(run.laidOut, 3);  // nothing was laid out after the close
}

TEST(Preview, LastRunsToTheEndAndPrintReportAsksToPrint) {
    PreviewRun run;
    PreviewView& v = run.window.View();
    int pages = 0;
    run.Run({
        [&] { v.Command(CMD_LAST_PAGE); },
        [&] {
            pages = v.PageCount();
            EXPECT_GE(pages, 5);
            EXPECT_EQ(v.ShownPage(), pages - 1);
            EXPECT_FALSE(v.Enabled(CMD_NEXT_PAGE));  // the report's last page has been seen
            EXPECT_FALSE(v.Enabled(CMD_LAST_PAGE));
            v.Command(CMD_FIRST_PAGE);
            EXPECT_TRUE(v.Enabled(CMD_LAST_PAGE));
            v.Command(CMD_LAST_PAGE);  // known now: shown at once
            EXPECT_EQ(v.ShownPage(), pages - 1);
            v.Command(CMD_PRINT_REPORT);
        },
    });
    EXPECT_TRUE(run.print);
    EXPECT_EQ(run.laidOut, pages);
    // The same report printed into a file has as many pages.
    qvreport::RecordingMessages messages;
    PrintJob job(SystemFonts(), messages);
    const std::string pdf = run.db.Path("same.pdf");
    ASSERT_EQ(RunReport(run.db, GroupedReport(), messages,
                        [&](const auto& pass, const PageSetup& setup) { return job.Run(setup, {pdf, {}, {}}, pass); }),
              qvreport::RUN_OK);
    EXPECT_EQ(job.PagesPrinted(), pages);
    EXPECT_EQ(PdfPages(pdf), pages);
}

TEST(Preview, PagesBeforeTheFirstPageToPrintAreLaidOutNotShown) {
    PreviewRun run;
    PreviewView& v = run.window.View();
    run.Run({[&] {
                 EXPECT_EQ(v.PageCount(), 1);  // pages 1 and 2 were laid out, not stored
                 EXPECT_EQ(v.PageText(), "Page:  3");
                 v.Command(CMD_NEXT_PAGE);
             },
             [&] {
                 EXPECT_EQ(v.PageCount(), 2);
                 EXPECT_EQ(v.PageText(), "Page:  4");
                 v.Command(CMD_CLOSE_PREVIEW);
             }},
            3);
}

TEST(Preview, ZoomClicksAndScrolling) {
    PreviewRun run;
    PreviewView& v = run.window.View();
    run.Run({[&] {
        const int sixth = v.logicalDpiY() / 6;
        v.Command(CMD_ZOOM_OUT);
        ASSERT_EQ(v.Zoom(), 0);
        const QRect page = v.PageRect();
        EXPECT_LE(page.height(), v.viewport()->height());
        EXPECT_NEAR(double(page.width()) / page.height(), 8.5 / 11, 0.01);  // the whole letter page
        v.ClickAt(QPoint(2, 2));  // beside the paper: nothing
        EXPECT_EQ(v.Zoom(), 0);
        v.ClickAt(page.center());
        EXPECT_EQ(v.Zoom(), 1);
        v.Command(CMD_ZOOM_IN);
        EXPECT_EQ(v.Zoom(), 2);
        EXPECT_FALSE(v.Enabled(CMD_ZOOM_IN));
        v.Scroll(Qt::Vertical, ScrollKind::Start);
        EXPECT_EQ(v.Offset().y(), -sixth);  // a sixth of an inch of grey above the paper
        v.Scroll(Qt::Vertical, ScrollKind::LineBack);
        EXPECT_EQ(v.Offset().y(), -sixth);
        v.Scroll(Qt::Vertical, ScrollKind::LineForward);
        EXPECT_EQ(v.Offset().y(), -sixth + 2 * sixth);  // a line step, doubled at double width
        v.Scroll(Qt::Vertical, ScrollKind::End);
        EXPECT_EQ(v.PageRect().bottom() + 1 + sixth, v.viewport()->rect().bottom() + 1);
        v.ClickAt(v.viewport()->rect().center());  // back to the whole page
        EXPECT_EQ(v.Zoom(), 0);
        v.Command(CMD_CLOSE_PREVIEW);
    }});
}

// Under a real X server (xvfb-run): the preview in a window of its own, and pictures of it.
TEST(Preview, ThePageDialogNamesThePrinterAndCancels) {
    PrintPageDialog named("Office");
    EXPECT_EQ(named.windowTitle(), "Office");
    EXPECT_EQ(named.objectName(), "10015");
    EXPECT_FALSE(named.Cancelled());
    named.findChild<QPushButton*>("2")->click();
    EXPECT_TRUE(named.Cancelled());
    EXPECT_EQ(PrintPageDialog("").windowTitle(), "Preview");
}

// The frame as a run's window values shape it; the paper in the colour the settings choose.
TEST(Preview, TheFrameTakesTheRunsWindowValues) {
    PreviewWindow fixed;
    fixed.Shape(1, false, false, false);
    EXPECT_FALSE(fixed.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    EXPECT_FALSE(fixed.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    fixed.ShowAt(QRect(10, 20, 500, 400));
    EXPECT_EQ(fixed.minimumSize(), QSize(500, 400));  // no sizing border: the size is kept
    EXPECT_EQ(fixed.maximumSize(), QSize(500, 400));
    PreviewWindow sizable;
    sizable.Shape(-1, true, false, true);
    EXPECT_TRUE(sizable.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(sizable.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(sizable.windowFlags() & Qt::WindowMaximizeButtonHint);
    sizable.ShowAt(QRect(10, 20, 500, 400));
    EXPECT_NE(sizable.maximumSize(), QSize(500, 400));
    // The print button shows a drawing of its own, not another command's picture.
    EXPECT_FALSE(CommandAction(sizable, CMD_PRINT_REPORT)->icon().isNull());
    EXPECT_NE(CommandAction(sizable, CMD_PRINT_REPORT)->icon().pixmap(32).toImage(),
              CommandAction(sizable, CMD_PRINT_PAGE)->icon().pixmap(32).toImage());

    PreviewRun run;
    PreviewView& v = run.window.View();
    v.paper = QColor(255, 255, 200);
    run.Run({[&] {
        const QImage shown = v.viewport()->grab().toImage();
        const QRect page = v.PageRect();
        EXPECT_EQ(shown.pixelColor(page.left() + 3, page.top() + 3), QColor(255, 255, 200));
        EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::gray));  // the surround
        v.Command(CMD_CLOSE_PREVIEW);
    }});
}

TEST(PreviewOnScreen, WholePageAndFitWidth) {
    if (QGuiApplication::platformName() != "xcb") {
        if (std::getenv("QVWRUN_ON_SCREEN")) FAIL() << "started for an X server, running on " << QGuiApplication::platformName().toStdString();
        GTEST_SKIP() << "needs an X server";
    }
    PreviewRun run;
    PreviewView& v = run.window.View();
    const char* shots = std::getenv("QVWRUN_SCREENSHOTS");
    auto grab = [&](const char* name) {
        QApplication::processEvents();
        const QPixmap shot = run.window.grab();
        EXPECT_FALSE(shot.isNull());
        if (shots) shot.save(QString::fromUtf8(shots) + "/" + name);
    };
    run.Run({[&] {
        EXPECT_TRUE(run.window.isVisible());
        grab("preview_fit_width.png");
        v.Command(CMD_ZOOM_OUT);
        grab("preview_whole_page.png");
        v.Command(CMD_CLOSE_PREVIEW);
    }});
}
