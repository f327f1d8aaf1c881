#pragma once
// The preview: the report's pages laid out one at a time into a page store and shown, scaled to
// the window, as paper with its shadow. The layout waits at each page end until the user asks
// for another page, for the last page, to print or to close; so the preview paces the run. The
// wait is a nested event loop: the window stays alive and nothing spins.
#include <QAbstractScrollArea>
#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>

#include <functional>
#include <vector>

#include "qvwrun/output/page_driver.h"
#include "qvwrun/output/print_job.h"

class QAction;
class QEventLoop;
class QToolBar;

namespace qvoutput {

// The preview's commands, by the numbers of the runtime's command table.
enum PreviewCommand : int {
    CMD_FIRST_PAGE = 30041,
    CMD_PREVIOUS_PAGE = 30042,
    CMD_CLOSE_PREVIEW = 30043,
    CMD_NEXT_PAGE = 30044,
    CMD_LAST_PAGE = 30045,
    CMD_ZOOM_IN = 30046,
    CMD_ZOOM_OUT = 30047,
    CMD_PRINT_REPORT = 30048,
    CMD_PAUSE = 30049,
    CMD_PRINT_PAGE = 30050,
};

// Scroll requests of the preview's keys and scroll bars.
enum class ScrollKind { LineBack, LineForward, PageBack, PageForward, Start, End, Thumb };

class PreviewView : public QAbstractScrollArea, public PageSink {
public:
    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    // The run's side. The driver paints the stored pages; `firstPage` is the first page to print
    // (pages before it are laid out, not shown).
    void StartRun(const PageDriver& driver, int firstPage);
    // A laid-out page: kept, and shown once the next page begins or the report ends.
    int PageDone(StoredPage&& page) override;
    void PageStarting(int number) override;
    bool Stopped() const override { return runStatus_ != 0; }
    // The report has ended: its last page is shown and the layout waits until the user closes
    // the preview or asks to print. Returns the print request.
    bool ReportEnded();
    // The run is over: the stored pages go (their fonts were the run's driver's).
    void EndRun();

    // The user's side.
    bool Enabled(int command) const;
    void Command(int command);
    void Scroll(Qt::Orientation direction, ScrollKind kind, int position = 0);
    void ClickAt(QPoint point);

    int Zoom() const { return zoom_; }
    int ShownPage() const { return shown_; }  // index in the store, from 0
    int PageCount() const { return int(pages_.size()); }
    bool Waiting() const { return waiting_; }
    bool PrintRequested() const { return printRequest_; }
    int RunStatus() const { return runStatus_; }
    // "Page:  n" of the status bar.
    QString PageText() const;
    // The paper's rectangle in the window.
    QRect PageRect() const;
    QPoint Offset() const;
    // Prints the shown page (the window's Print Current Page); set by the run.
    std::function<void(const StoredPage&)> printPage;
    // Told whenever the page, the zoom or the state of a command may have changed.
    std::function<void()> changed;
    // The paper's colour: white, or the system's window colour where the settings ask for it
    // (the surround stays grey).
    QColor paper = Qt::white;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct ViewArea {
        int height = 0, width = 0, x = 0, y = 0;  // page in screen pixels, scroll offsets
    };
    void ShowPage(int index);
    void Wait();
    void Release();
    bool MorePagesCanCome() const;
    void RecomputeViews();
    void UpdateScrollBars();
    ViewArea& Current() { return zoom_ == 2 ? doubleWidth_ : fitWidth_; }
    const ViewArea& Current() const { return zoom_ == 2 ? doubleWidth_ : fitWidth_; }
    void Notify();

    const PageDriver* driver_ = nullptr;
    std::vector<StoredPage> pages_;
    bool pending_ = false;  // the last stored page is laid out but not shown yet
    int firstPage_ = 1;
    int shown_ = 0;
    int lastIndex_ = -1;
    bool finalSeen_ = false, waiting_ = false, busy_ = true, runToLast_ = false, pause_ = false;
    bool printRequest_ = false;
    int runStatus_ = 0;
    int zoom_ = 1;
    ViewArea fitWidth_, doubleWidth_;
    bool settingBars_ = false;
    QEventLoop* loop_ = nullptr;
};

// Lays the report out into the preview page by page (`pass` runs the band engine over the
// driver it is given) and returns whether the user asked to print the report from it. A layout
// that ran out of memory is told to `messages` (text 626). With a printer to print on (not a
// file), the shown page can be printed from the preview. A previewed page is shown, not put
// out: the run's page events come from the print that may follow.
bool RunPreview(PreviewView& view, const FontTable& fonts, const PageSetup& setup, int firstPage,
                const std::function<int(qvreport::PageOutput&)>& pass, qvreport::MessageSink* messages = nullptr,
                const PrintTarget* printer = nullptr);

// Shown while the preview prints its current page: "Printing current page..." and Cancel (2).
class PrintPageDialog : public QDialog {
public:
    PrintPageDialog(const std::string& printer, QWidget* owner = nullptr);
    void reject() override;
    bool Cancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

// The window a preview runs in: the view with its tool bar of the preview's commands.
class PreviewWindow : public QMainWindow {
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    PreviewView& View() { return *view_; }
    // The status text of the run (the counts of a sorted report's reading), in the bar's first
    // pane; at most 100 characters.
    void SetStatusText(const std::string& text);
    // The frame as the run's window values shape it: a border that can be sized (a border
    // value that is negative or 2), the system menu (control), and the maximise and minimise boxes.
    void Shape(int border, bool control, bool maximize, bool minimize);
    // Shows the frame at `frame`, or maximised when it is empty.
    void ShowAt(const QRect& frame);

protected:
    void closeEvent(QCloseEvent*) override;

private:
    void Refresh();
    PreviewView* view_;
    QToolBar* tools_;
    // The shown page's "Page:  n", in a pane of its own in the status bar (the caption stays
    // the run's window title).
    QLabel* pagePane_;
    QLabel* statusPane_;
    bool sizable_ = true;
    std::vector<std::pair<int, QAction*>> actions_;
};

}  // namespace qvoutput
