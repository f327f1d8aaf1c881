/*
 * Shows a report's pages on screen while the report is still being laid out. RunPreview drives one
 * run: StartRun, the layout pass, ReportEnded unless the user stopped it, then EndRun. The view
 * stores each finished page and holds the layout in a nested event loop until a command lets it go
 * on or ends the run. The flags busy_, waiting_, runToLast_ and runStatus_ carry that state
 * between the layout side and the commands. PreviewWindow puts a tool bar and status bar around
 * the view and refreshes them whenever the view reports a change.
 */
#include "qvwrun/output/preview.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QIcon>
#include <QPixmap>
#include <QStatusBar>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

#include "qvwrun/messages/messages.h"

namespace qvoutput {

namespace {

// The preview's commands: their tool tips (prompt and tip of the command table), keys and tool
// bar order (0: a separator).
struct CommandText {
    int id;
    const char* prompt;
    const char* tip;
    QKeyCombination key;
};
const CommandText kCommands[] = {
    {CMD_PRINT_REPORT, "Print the entire report (Shift+F1)", "Print Report", Qt::SHIFT | Qt::Key_F1},
    {CMD_PRINT_PAGE, "Print the current page (Shift+F2)", "Print Current Page", Qt::SHIFT | Qt::Key_F2},
    {0, nullptr, nullptr, {}},
    {CMD_ZOOM_IN, "Zoom in closer (Shift+F3)", "Zoom In", Qt::SHIFT | Qt::Key_F3},
    {CMD_ZOOM_OUT, "Zoom out (Shift+F4)", "Zoom Out", Qt::SHIFT | Qt::Key_F4},
    {0, nullptr, nullptr, {}},
    {CMD_FIRST_PAGE, "Position to the first page (Shift+F5)", "First Page", Qt::SHIFT | Qt::Key_F5},
    {CMD_PREVIOUS_PAGE, "Position to the previous page (Shift+F6)", "Previous Page", Qt::SHIFT | Qt::Key_F6},
    {CMD_NEXT_PAGE, "Position to the next page (Shift+F7)", "Next Page", Qt::SHIFT | Qt::Key_F7},
    {CMD_LAST_PAGE, "Position to the last page (Shift+F8)", "Last Page", Qt::SHIFT | Qt::Key_F8},
    {0, nullptr, nullptr, {}},
    {CMD_PAUSE, "Pause preview (Shift+F9)", "Pause", Qt::SHIFT | Qt::Key_F9},
    {CMD_CLOSE_PREVIEW, "Close preview window (Shift+F10)", "Close Preview Window", Qt::SHIFT | Qt::Key_F10},
};

// A printer: the sheet going in at the back, the body, the printed sheet coming out; printing
// one page marks the sheet coming out with a "1".
QIcon PrinterIcon(bool onePage) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 19, 16, 10));
    if (onePage) {
        QFont font = p.font();
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(8, 19, 16, 10), Qt::AlignCenter, QStringLiteral("1"));
    } else {
        p.drawLine(QPointF(11, 23), QPointF(21, 23));
        p.drawLine(QPointF(11, 26), QPointF(19, 26));
    }
    return QIcon(pixmap);
}

// A magnifying glass with a plus (zoom in) or a minus (zoom out).
QIcon ZoomIcon(bool in) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4, 4, 18, 18));
    p.setPen(QPen(QColor(60, 60, 60), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(28, 28));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawLine(QPointF(8, 13), QPointF(18, 13));
    if (in) p.drawLine(QPointF(13, 8), QPointF(13, 18));
    return QIcon(pixmap);
}

// Close Preview has no case of its own and takes the default icon, as would a new command added to
// the table without a case here.
QIcon IconOf(int id, const QStyle* style) {
    switch (id) {
        case CMD_PRINT_REPORT: return PrinterIcon(false);
        case CMD_PRINT_PAGE: return PrinterIcon(true);
        case CMD_ZOOM_IN: return ZoomIcon(true);
        case CMD_ZOOM_OUT: return ZoomIcon(false);
        case CMD_FIRST_PAGE: return style->standardIcon(QStyle::SP_MediaSkipBackward);
        case CMD_PREVIOUS_PAGE: return style->standardIcon(QStyle::SP_MediaSeekBackward);
        case CMD_NEXT_PAGE: return style->standardIcon(QStyle::SP_MediaSeekForward);
        case CMD_LAST_PAGE: return style->standardIcon(QStyle::SP_MediaSkipForward);
        case CMD_PAUSE: return style->standardIcon(QStyle::SP_MediaPause);
        default: return style->standardIcon(QStyle::SP_DialogCloseButton);
    }
}

}  // namespace

PreviewView::PreviewView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("Preview");
    setFocusPolicy(Qt::StrongFocus);
    // The bars stay visible even when there is nothing to scroll. If they came and went with the
    // zoom, the viewport would change size, and each resize recomputes the views and resets their
    // offsets.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
}

PreviewView::~PreviewView() {
    runStatus_ = -1;
    Release();
}

// Resets what an earlier run left behind. The view keeps a pointer to the driver, so the driver
// must live until EndRun. A lastIndex_ of -1 means the last page is not known yet, and busy_ stays
// set until the first Wait, which keeps paging and zooming off until there is a page to look at.
void PreviewView::StartRun(const PageDriver& driver, int firstPage) {
    driver_ = &driver;
    pages_.clear();
    pending_ = false;
    firstPage_ = std::max(firstPage, 1);
    shown_ = 0;
    lastIndex_ = -1;
    finalSeen_ = waiting_ = runToLast_ = pause_ = printRequest_ = false;
    busy_ = true;
    runStatus_ = 0;
    zoom_ = 1;  // a preview starts at the page's width
    RecomputeViews();
    Notify();
}

// Only stores the page. Whether it is the last one is not known yet, so showing it is left to
// PageStarting or ReportEnded. The -1 tells the caller that the user has stopped the run; the page
// is stored even then.
int PreviewView::PageDone(StoredPage&& page) {
    pages_.push_back(std::move(page));
    pending_ = true;
    return runStatus_ == 0 ? 0 : -1;
}

// The page before it was not the report's last: it is shown and the layout waits, unless it
// runs to the last page.
void PreviewView::PageStarting(int) {
    if (!pending_) return;
    pending_ = false;
    // While running to the last page the pages just pile up in pages_. Pause clears the flag, so
    // the next page start shows the newest stored page and waits again.
    if (runToLast_) return;
    ShowPage(int(pages_.size()) - 1);
    Wait();
}

// Now the last page is known, so Last Page can jump straight to it. The call blocks until the user
// closes the preview or asks for the report to be printed, and returns true for the latter. A
// report without pages waits too, with lastIndex_ still -1.
bool PreviewView::ReportEnded() {
    finalSeen_ = true;
    pending_ = false;
    runToLast_ = false;
    if (!pages_.empty()) {
        lastIndex_ = int(pages_.size()) - 1;
        ShowPage(lastIndex_);
    }
    if (runStatus_ == 0) Wait();
    return printRequest_;
}

// Drops the driver pointer before the driver goes away; from here paintEvent draws just the gray
// background. Setting busy_ turns off paging, zooming and page printing until a new run starts and
// waits.
void PreviewView::EndRun() {
    driver_ = nullptr;
    pages_.clear();
    busy_ = true;
    viewport()->update();
    Notify();
}

void PreviewView::ShowPage(int index) {
    // Callers may pass -1 for an empty page list; such an index leaves the shown page as it is.
    if (index < 0 || index >= int(pages_.size())) return;
    shown_ = index;
    viewport()->update();
    Notify();
}

// Blocks the layout without freezing the window, since the nested loop goes on delivering events.
// The condition is tested again after exec returns, so a loop that ends without Release is entered
// once more. busy_ is not set again here: the commands that resume the layout set it before they
// call Release.
void PreviewView::Wait() {
    busy_ = false;
    waiting_ = true;
    Notify();
    QEventLoop loop;
    loop_ = &loop;
    while (waiting_ && runStatus_ == 0) loop.exec();
    loop_ = nullptr;
    waiting_ = false;
}

void PreviewView::Release() {
    // The flag must fall before the loop quits, or Wait would start the loop again. Without a loop
    // running, this just clears the flag.
    waiting_ = false;
    if (loop_) loop_->quit();
}

bool PreviewView::MorePagesCanCome() const { return !finalSeen_; }

// Both the tool bar state and Command rely on this test. Print Report and Close fall to the
// default, so they work even while the layout is busy and can stop it.
bool PreviewView::Enabled(int command) const {
    switch (command) {
    case CMD_FIRST_PAGE:
    case CMD_PREVIOUS_PAGE: return !busy_ && shown_ >= 1;
    case CMD_NEXT_PAGE:
    // On the newest stored page these stay enabled until the report's end is seen. With three
    // pages stored and shown_ at 2, Next is still allowed, because the layout may yet deliver a
    // fourth.
    case CMD_LAST_PAGE: return !busy_ && (shown_ + 1 < int(pages_.size()) || MorePagesCanCome());
    case CMD_ZOOM_IN: return !busy_ && !runToLast_ && zoom_ < 2;
    case CMD_ZOOM_OUT: return !busy_ && !runToLast_ && zoom_ > 0;
    case CMD_PAUSE: return runToLast_ && !waiting_;
    case CMD_PRINT_PAGE: return !busy_ && printPage && !pages_.empty();
    default: return true;
    }
}

void PreviewView::Command(int command) {
    // Keys and window closing come through here as well as the tool bar, so the state is tested
    // here and not just shown by the buttons. The cases below depend on it for their index and
    // zoom ranges.
    if (!Enabled(command)) return;
    switch (command) {
    case CMD_FIRST_PAGE: ShowPage(0); break;
    case CMD_PREVIOUS_PAGE: ShowPage(shown_ - 1); break;
    case CMD_CLOSE_PREVIEW:
        runStatus_ = -1;
        Release();
        break;
    case CMD_PRINT_REPORT:
        // Printing the whole report ends the preview run first. The request is remembered and
        // comes out as the result of RunPreview.
        printRequest_ = true;
        runStatus_ = -1;
        Release();
        break;
    case CMD_NEXT_PAGE:
        if (shown_ + 1 < int(pages_.size())) {
            ShowPage(shown_ + 1);
        } else {
            // The next page is not laid out yet. Releasing Wait lets the layout continue, and
            // PageStarting or ReportEnded shows the page once it is complete.
            busy_ = true;
            Release();
        }
        break;
    case CMD_LAST_PAGE:
        // lastIndex_ is set by ReportEnded alone. Before that, the layout is released with
        // runToLast_ set, so it does not stop at the pages in between.
        if (lastIndex_ >= 0) {
            ShowPage(lastIndex_);
        } else {
            busy_ = true;
            runToLast_ = true;
            shown_ = int(pages_.size()) - 1;
            Release();
        }
        break;
    case CMD_ZOOM_IN:
    case CMD_ZOOM_OUT:
        // Enabled keeps zoom_ within 0 to 2: 0 is the whole page, 1 the window's width, 2 twice
        // that width.
        zoom_ += command == CMD_ZOOM_IN ? 1 : -1;
        UpdateScrollBars();
        viewport()->update();
        break;
    case CMD_PAUSE:
        pause_ = true;
        runToLast_ = false;
        break;
    case CMD_PRINT_PAGE:
        // The printPage callback processes events, so other commands can arrive while it runs.
        // busy_ keeps paging, zooming and a second page print out until it returns, and Notify
        // grays their buttons meanwhile.
        busy_ = true;
        Notify();
        printPage(pages_[std::size_t(shown_)]);
        busy_ = false;
        break;
    default: break;
    }
    Notify();
}

// shown_ counts from 0 and firstPage_ is the number of the first page: a report starting at page 5
// with shown_ at 2 reads 7.
QString PreviewView::PageText() const { return QStringLiteral("Page:  %1").arg(shown_ + firstPage_); }

QPoint PreviewView::Offset() const { return zoom_ == 0 ? QPoint() : QPoint(Current().x, Current().y); }

void PreviewView::Notify() {
    if (changed) changed();
}

// The fit-width view is as wide as the window, the double-width view twice that; both as tall
// as the paper's proportions make them.
void PreviewView::RecomputeViews() {
    const int w = std::max(viewport()->width(), 1);
    const PageSetup setup = driver_ ? driver_->Setup() : PageSetup{};
    // The product is taken in long long so that it cannot overflow int. A viewport 850 wide with
    // paper of 8500 by 11000 gives a height of 1100, and the double view is then 1700 by 2200.
    const int h = int((long long)w * setup.height / std::max(setup.width, 1));
    const int margin = logicalDpiX() / 6;
    // Height comes before width in these initialisers. The negative offsets leave a strip of gray
    // before the paper's edge. As both views are rebuilt here, a window resize also puts their
    // scroll positions back to the start.
    fitWidth_ = {h, w, -4, -4};
    doubleWidth_ = {2 * h, 2 * w, -margin, -logicalDpiY() / 6};
    UpdateScrollBars();
}

void PreviewView::UpdateScrollBars() {
    // Changing a bar's range or value calls scrollContentsBy, which would copy half-updated bar
    // values back into the view's offset. Setting the horizontal bar, for example, would overwrite
    // v.y with the vertical bar's old value before it is used below.
    settingBars_ = true;
    if (zoom_ == 0) {
        // A range of a single value leaves nothing to scroll while the whole page is shown.
        horizontalScrollBar()->setRange(1, 1);
        verticalScrollBar()->setRange(1, 1);
    } else {
        const ViewArea& v = Current();
        const int rx = logicalDpiX() / 6, ry = logicalDpiY() / 6;
        // The range reaches a sixth of an inch past the paper on both sides. At 96 dpi, a view
        // 1700 wide in a viewport of 850 scrolls from -16 to 866.
        horizontalScrollBar()->setRange(-rx, rx + std::max(v.width - viewport()->width(), 0));
        verticalScrollBar()->setRange(-ry, ry + std::max(v.height - viewport()->height(), 0));
        horizontalScrollBar()->setValue(v.x);
        verticalScrollBar()->setValue(v.y);
        // Steps grow with the zoom. At 96 dpi a horizontal line step is 9 pixels at zoom 1 and 18
        // at zoom 2, as the integer division comes first.
        horizontalScrollBar()->setSingleStep(logicalDpiX() / 10 * zoom_);
        verticalScrollBar()->setSingleStep(logicalDpiY() / 6 * zoom_);
        horizontalScrollBar()->setPageStep(2 * logicalDpiX() * zoom_);
        verticalScrollBar()->setPageStep(2 * logicalDpiY() * zoom_);
    }
    settingBars_ = false;
    viewport()->update();
}

// Just moves the bar. The bar holds the value within its range, and the change comes back through
// scrollContentsBy, which stores the new offset and repaints.
void PreviewView::Scroll(Qt::Orientation direction, ScrollKind kind, int position) {
    if (zoom_ == 0) return;
    QScrollBar* bar = direction == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    switch (kind) {
    case ScrollKind::LineBack: bar->setValue(bar->value() - bar->singleStep()); break;
    case ScrollKind::LineForward: bar->setValue(bar->value() + bar->singleStep()); break;
    case ScrollKind::PageBack: bar->setValue(bar->value() - bar->pageStep()); break;
    case ScrollKind::PageForward: bar->setValue(bar->value() + bar->pageStep()); break;
    case ScrollKind::Start: bar->setValue(bar->minimum()); break;
    case ScrollKind::End: bar->setValue(bar->maximum()); break;
    case ScrollKind::Thumb: bar->setValue(position); break;
    }
}

// Ignores the distances passed in and takes the bars' absolute values as the offset. Each zoomed
// view has its own offset, and the viewport is repainted whole instead of shifting its pixels.
void PreviewView::scrollContentsBy(int, int) {
    if (settingBars_ || zoom_ == 0) return;
    Current().x = horizontalScrollBar()->value();
    Current().y = verticalScrollBar()->value();
    viewport()->update();
}

void PreviewView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    RecomputeViews();
}

// A click on the paper zooms in around the point, which stays under the mouse; at double width
// it goes back to the whole page.
void PreviewView::ClickAt(QPoint point) {
    const QRect pageRect = PageRect();
    // Clicks on the gray around the paper do nothing, and neither do clicks while the layout or a
    // page print is under way.
    if (!pageRect.contains(point) || busy_) return;
    if (zoom_ == 2) {
        zoom_ = 0;
    } else {
        const int oldWidth = zoom_ == 0 ? pageRect.width() : Current().width;
        const int oldHeight = zoom_ == 0 ? pageRect.height() : Current().height;
        const QPoint old = zoom_ == 0 ? QPoint() : Offset();
        // The old size and offset must be read before this step, because Current() is asked again
        // below for the view of the new zoom.
        ++zoom_;
        ViewArea& v = Current();
        v.x = std::min(int((long long)(point.x() + old.x() - pageRect.left()) * v.width / std::max(oldWidth, 1) - point.x()), 0x7FFF);
        v.y = std::min(int((long long)(point.y() + old.y() - pageRect.top()) * v.height / std::max(oldHeight, 1) - point.y()), 0x7FFF);
    }
    UpdateScrollBars();
    Notify();
}

void PreviewView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) ClickAt(e->position().toPoint());
}

// Qt sends the second press of a double click as this event instead of a press, so it is passed on
// to count as a click of its own.
void PreviewView::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void PreviewView::keyPressEvent(QKeyEvent* e) {
    pause_ = false;
    // Ctrl matters for the left and right arrows only, where it turns a line step into a page
    // step.
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left: Scroll(Qt::Horizontal, ctrl ? ScrollKind::PageBack : ScrollKind::LineBack); break;
    case Qt::Key_Right: Scroll(Qt::Horizontal, ctrl ? ScrollKind::PageForward : ScrollKind::LineForward); break;
    case Qt::Key_Up: Scroll(Qt::Vertical, ScrollKind::LineBack); break;
    case Qt::Key_Down: Scroll(Qt::Vertical, ScrollKind::LineForward); break;
    case Qt::Key_PageUp: Scroll(Qt::Vertical, ScrollKind::PageBack); break;
    case Qt::Key_PageDown: Scroll(Qt::Vertical, ScrollKind::PageForward); break;
    case Qt::Key_Home: Scroll(Qt::Vertical, ScrollKind::Start); break;
    case Qt::Key_End: Scroll(Qt::Vertical, ScrollKind::End); break;
    case Qt::Key_Escape: Command(CMD_CLOSE_PREVIEW); break;
    // Keys not handled here go to the base class, which decides whether to accept them, so the
    // accept below is skipped.
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    e->accept();
}

// The paper in the window: the whole page as high as the window less a margin (or as wide, when
// the window is taller than wide and the page fits its width), or the zoomed view at its offset.
QRect PreviewView::PageRect() const {
    const QRect c = viewport()->rect();
    if (zoom_ != 0) {
        const ViewArea& v = Current();
        return QRect(c.left() - v.x, c.top() - v.y, v.width, v.height);
    }
    const PageSetup s = driver_ ? driver_->Setup() : PageSetup{};
    const int top = c.top() + 8, bottom = c.bottom() - 7;
    // In a viewport of 1000 by 800, top is 8 and bottom 792, so h is 784. Paper of 8500 by 11000
    // then gets a width of 605 and starts at x 197, centred.
    int h = bottom - top;
    const int fitHeight = int((long long)c.width() * s.height / std::max(s.width, 1));
    // In a viewport of 600 by 1000 the height of 984 would need a page wider than the window. The
    // height that fits the width, 776, is used instead and gives a page 599 wide.
    if (c.height() > c.width() && fitHeight <= h) h = fitHeight;
    const int w = std::min(int((long long)h * s.width / std::max(s.height, 1)), c.width());
    return QRect(std::max(c.center().x() - w / 2, c.left()), top, w, h);
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QRect c = viewport()->rect();
    p.fillRect(c, Qt::gray);
    if (!driver_) return;
    const PageSetup& s = driver_->Setup();
    const QRect page = PageRect();
    // The two lines along the right and bottom edges are a shadow, drawn for the whole-page view
    // only.
    if (zoom_ == 0) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(page.right() + 2, page.top() + 2, page.right() + 2, page.bottom() + 2);
        p.drawLine(page.left() + 2, page.bottom() + 2, page.right() + 2, page.bottom() + 2);
    }
    p.fillRect(page, paper);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(page.adjusted(-1, -1, 0, 0));
    // Before the first page is stored, the empty paper stays on screen.
    if (pages_.empty() || shown_ >= int(pages_.size())) return;
    // The clip is given in viewport pixels, so it must be set before the translation and scaling.
    // After those, the driver paints in the units of the page setup with the paper's corner as
    // origin: a page 850 pixels wide for a setup width of 8500 is scaled by 0.1.
    p.setClipRect(page.intersected(c));
    p.translate(page.topLeft());
    p.scale(double(page.width()) / s.width, double(page.height()) / s.height);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    driver_->PaintPage(pages_[std::size_t(shown_)], p);
}

PrintPageDialog::PrintPageDialog(const std::string& printer, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("10015"));
    setWindowTitle(printer.empty() ? QStringLiteral("Preview") : QString::fromStdString(printer));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Printing current page...")), 0, Qt::AlignHCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("2"));
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, &PrintPageDialog::reject);
    cancel->setFocus();
}

// Reached from the Cancel button and, through QDialog, from Escape. It records the choice and
// hides the dialog; RunPreview reads the flag before it sends the page.
void PrintPageDialog::reject() {
    cancelled_ = true;
    hide();
}

// Returns true when the user asked for the whole report to be printed, false when the preview was
// closed or memory ran out. The driver and the printPage callback use this call's locals, so each
// way out clears printPage and calls EndRun before returning.
bool RunPreview(PreviewView& view, const FontTable& fonts, const PageSetup& setup, int firstPage,
                const std::function<int(qvreport::PageOutput&)>& pass, qvreport::MessageSink* messages,
                const PrintTarget* printer) {
    PageDriver driver(fonts, setup, view);
    view.StartRun(driver, firstPage);
    qvreport::RecordingMessages unseen;
    view.printPage = nullptr;
    // Printing a single page is offered only for a real printer: not when the output goes to a
    // file, nor when the printer's name starts with "file" in upper or lower case. Without the
    // callback, Enabled keeps the command off.
    if (printer && printer->outputFile.empty() && !QString::fromStdString(printer->printer).startsWith("file", Qt::CaseInsensitive))
        view.printPage = [&](const StoredPage& page) {
            // The page goes to the printer unless the user cancels before it is sent.
            PrintPageDialog dialog(printer->printer, &view);
            dialog.show();
            // Gives the dialog a chance to appear and a click on Cancel a chance to arrive;
            // Cancelled() is read once, right after this.
            QApplication::processEvents();
            if (!dialog.Cancelled()) PrintStoredPage(page, driver, *printer, messages ? *messages : unseen);
        };
    // The layout runs inside this call, including the waits between pages, so it can last as long
    // as the user goes on reading.
    pass(driver);
    if (driver.OutOfMemory()) {
        if (messages) messages->Error(626, qvreport::FormatMessage(626));
        view.printPage = nullptr;
        view.EndRun();
        return false;
    }
    // A run the user has stopped must not wait again, so ReportEnded is called only when the
    // layout came to its own end.
    const bool print = view.Stopped() ? view.PrintRequested() : view.ReportEnded();
    view.printPage = nullptr;
    view.EndRun();
    return print;
}

PreviewWindow::PreviewWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("PreviewFrame");
    view_ = new PreviewView(this);
    setCentralWidget(view_);
    tools_ = addToolBar(QStringLiteral("Preview"));
    tools_->setObjectName("PreviewToolBar");
    tools_->setMovable(false);
    for (const CommandText& c : kCommands) {
        if (c.id == 0) {
            tools_->addSeparator();
            continue;
        }
        const QIcon icon = IconOf(c.id, style());
        QAction* a = tools_->addAction(icon, QString::fromUtf8(c.tip));
        a->setObjectName(QStringLiteral("Command%1").arg(c.id));
        a->setToolTip(QString::fromUtf8(c.tip));
        a->setStatusTip(QString::fromUtf8(c.prompt));
        a->setShortcut(QKeySequence(c.key));
        const int id = c.id;
        // The action passes its id to Command, so the button, its shortcut and the view's own keys
        // share one path.
        connect(a, &QAction::triggered, view_, [this, id] { view_->Command(id); });
        actions_.emplace_back(c.id, a);
    }
    statusPane_ = new QLabel(this);
    statusPane_->setObjectName("StatusPane");
    statusBar()->addWidget(statusPane_, 1);
    pagePane_ = new QLabel(this);
    pagePane_->setObjectName("PagePane");
    statusBar()->addPermanentWidget(pagePane_);
    // Set after the actions and panes exist, because Refresh uses both. The call that follows sets
    // the buttons for a view with no run yet.
    view_->changed = [this] { Refresh(); };
    Refresh();
}

void PreviewWindow::SetStatusText(const std::string& text) {
    // Keeps at most 100 bytes of the text.
    statusPane_->setText(QString::fromStdString(text.substr(0, 100)));
}

void PreviewWindow::Shape(int border, bool control, bool maximize, bool minimize) {
    // Without the control box the frame has no close box either: the tool bar closes it.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (control) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (maximize) flags |= Qt::WindowMaximizeButtonHint;
    if (minimize) flags |= Qt::WindowMinimizeButtonHint;
    // Qt hides a visible window when its flags change, so this belongs before ShowAt, which also
    // reads sizable_.
    setWindowFlags(flags);
    // Without a sizing border the frame keeps its size.
    sizable_ = border < 0 || border == 2;
}

// The preview comes to the front: the program that started the runtime keeps the focus
// otherwise, and the window manager may leave the preview behind it.
void PreviewWindow::ShowAt(const QRect& frame) {
    // An empty rectangle asks for a maximized window; the fixed size is then not applied, even
    // without a sizing border.
    if (frame.isEmpty()) {
        showMaximized();
    } else {
        setGeometry(frame);
        if (!sizable_) setFixedSize(frame.size());
        show();
    }
    raise();
    activateWindow();
}

void PreviewWindow::Refresh() {
    // Runs on each Notify of the view, so a command's button follows the same test that Command
    // applies.
    for (const auto& [id, a] : actions_) a->setEnabled(view_->Enabled(id));
    pagePane_->setText(view_->PageText());
}

// Closing the window while a page waits ends the preview without printing.
void PreviewWindow::closeEvent(QCloseEvent* e) {
    // Close is enabled in any state. If the layout is busy instead of waiting, the stop takes
    // effect when PageDone next returns -1. With no run active it changes nothing lasting, as
    // StartRun resets the status.
    view_->Command(CMD_CLOSE_PREVIEW);
    e->accept();
}

}  // namespace qvoutput
