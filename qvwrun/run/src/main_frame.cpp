/*
 * Provides the main window with its status bar and title banner, and a watch that notices when a
 * mounted volume disappears. The window doesn't run reports itself: closing it or choosing Exit
 * sets a run status through a callback, and the current activity decides whether the window may
 * close. MountWatch compares successive mount tables and hands over the lost mount points together
 * with the table before the loss, which is what VolumesInUse needs to match them to open paths.
 */
#include "qvwrun/run/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#ifdef QVWRUN_WITH_X11
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#endif

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/messages/messages.h"

// The threshold is info, so the debug lines of LogPanes appear only when the category is switched
// on.
Q_LOGGING_CATEGORY(statusLog, "qvwrun.status", QtInfoMsg)

namespace qvrun {

namespace {

using qvexport::Named;
using qvexport::Q;

std::string Text(int id) { return std::string(qvreport::MessageText(id)); }

// The descriptor stays open between calls, so each read has to start from the beginning again.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    return text;
}

// The path must end or go on with a slash after the mount point: "/mnt/a" holds "/mnt/a/x" but not
// "/mnt/ab". The root needs its own case, since its slash is already part of the name.
bool Within(const std::string& path, const std::string& mount) {
    if (mount == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

// The banner has no parent, so no other widget deletes it; MainFrame does that by hand.
TitleBanner::TitleBanner() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("TitleBanner"));
    setFixedSize(520, 320);
}

void TitleBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192));
    p.setPen(QColor(128, 128, 128));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    QFont title(QStringLiteral("Sans Serif"));
    title.setPointSize(14);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 60, width(), 40), Qt::AlignHCenter | Qt::AlignVCenter, Q(Text(1)));
    QFont plain(QStringLiteral("Sans Serif"));
    plain.setPointSize(8);
    p.setFont(plain);
    const int line = QFontMetrics(plain).height();
    p.drawText(QRect(40, 140, width() - 80, line), Qt::AlignHCenter, Q(Text(3)));
    p.drawText(QRect(40, 140 + line, width() - 80, line), Qt::AlignHCenter, Q(Text(5)));
    const std::string version = qvreport::FormatMessage(320, Text(838));
    // Message 838 is the part put into message 320; when it is empty the whole line is left out.
    if (!Text(838).empty()) p.drawText(QRect(0, 220, width(), line), Qt::AlignHCenter, Q(version));
}

namespace {

MainFrame* current = nullptr;

}  // namespace

MainFrame* MainFrame::Current() { return current; }

// Without X11 support or an X11 display the keys come back with their initial values.
LockKeys KeyboardLockKeys() {
    LockKeys keys;
#ifdef QVWRUN_WITH_X11
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return keys;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return keys;
    keys.caps = (state.locked_mods & LockMask) != 0;
    // Num Lock is whichever modifier the keyboard map gives the key.
    const unsigned num = XkbKeysymToModifiers(display, XK_Num_Lock);
    // A mask of 0 means that no modifier is bound to Num Lock.
    keys.num = num != 0 && (state.locked_mods & num) != 0;
#endif
    return keys;
}

MainFrame::MainFrame() {
    current = this;
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Report Runtime"));
    auto* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("32016"));
    exit->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    // Exit asks the run to stop; the window stays.
    connect(exit, &QAction::triggered, this, [this] {
        if (setRunStatus) setRunStatus(-3);
    });
    text_ = Named(new QLabel, 0);
    indicator_ = Named(new QLabel, 59142);
    caps_ = Named(new QLabel(QStringLiteral("CAP")), 59137);
    num_ = Named(new QLabel(QStringLiteral("NUM")), 59138);
    // The second pane is as wide as its longest text.
    indicator_->setMinimumWidth(indicator_->fontMetrics().horizontalAdvance(QStringLiteral("Line: 000   Inch: 00.00")) + 8);
    statusBar()->setObjectName(QStringLiteral("59393"));
    statusBar()->addWidget(text_, 1);
    for (QLabel* l : {indicator_, caps_, num_}) statusBar()->addPermanentWidget(l);
    resize(640, 400);
    lockKeys_ = new QTimer(this);
    // The timer is only set up here; changeEvent starts and stops it with the activation of the
    // window.
    lockKeys_->setInterval(200);
    connect(lockKeys_, &QTimer::timeout, this, &MainFrame::ShowLockKeys);
    ShowLockKeys();
}

void MainFrame::ShowLockKeys() {
    const LockKeys keys = KeyboardLockKeys();
    const QString caps = keys.caps ? QStringLiteral("CAP") : QString(),
                  num = keys.num ? QStringLiteral("NUM") : QString();
    // The timer calls this five times a second, so unchanged panes are neither set nor logged
    // again.
    if (caps == caps_->text() && num == num_->text()) return;
    // The panes keep their width when they go blank.
    caps_->setMinimumWidth(caps_->fontMetrics().horizontalAdvance(QStringLiteral("CAP")) + 8);
    num_->setMinimumWidth(num_->fontMetrics().horizontalAdvance(QStringLiteral("NUM")) + 8);
    caps_->setText(caps);
    num_->setText(num);
    LogPanes();
}

void MainFrame::LogPanes() const {
    qCDebug(statusLog).noquote() << "status bar:" << text_->text() << "|" << indicator_->text() << "|" << caps_->text()
                                 << "|" << num_->text();
}

MainFrame::~MainFrame() {
    // If a newer frame has taken over the pointer, it must not be cleared here.
    if (current == this) current = nullptr;
    delete banner_;
}

void MainFrame::SetStatusText(const std::string& text) {
    text_->setText(Q(text.substr(0, 100)));
    LogPanes();
}

// A page of 0 or less blanks the pane.
void MainFrame::ShowPage(int page) {
    const QString text = page > 0 ? QStringLiteral("Page: %1").arg(page) : QString();
    if (text == indicator_->text()) return;
    indicator_->setText(text);
    LogPanes();
}

// Hiding is final even when no banner was up: bannerShown_ is set either way, so a message box
// that opens first keeps the banner from appearing later.
void MainFrame::ShowTitleBanner(bool show) {
    if (show) {
        if (!bannerAllowed || bannerShown_ || banner_) return;
        banner_ = new TitleBanner;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect desk = screen->geometry();
            banner_->move(desk.x() + desk.width() / 2 - banner_->width() / 2, desk.y() + desk.height() / 2 - banner_->height() / 2);
        }
        banner_->show();
        // Paints at once, without waiting for the event loop to get its turn.
        banner_->repaint();
        return;
    }
    // Shown at most once in a process.
    bannerShown_ = true;
    delete banner_;
    banner_ = nullptr;
}

void MainFrame::closeEvent(QCloseEvent* event) {
    switch (activity) {
        case PRINTING:
            // A close while printing stops the report at its next check; the window stays.
            if (setRunStatus) setRunStatus(-3);
            event->ignore();
            return;
        case PREVIEW:
            // If there is no handler, or it returns false, the run is told to stop instead. The
            // window stays open in both cases.
            if (!endPreview || !endPreview()) {
                if (setRunStatus) setRunStatus(-3);
            }
            event->ignore();
            return;
        case IDLE: break;
    }
    QMainWindow::closeEvent(event);
}

void MainFrame::changeEvent(QEvent* event) {
    // The lock keys are followed while the window is the active one, and shown as they are now
    // whenever it becomes active.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            ShowLockKeys();
            lockKeys_->start();
        } else {
            lockKeys_->stop();
        }
    }
    // The minimised window may be restored only while a preview runs.
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && activity != PREVIEW &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && isVisible())
        setWindowState(windowState() | Qt::WindowMinimized);
    QMainWindow::changeEvent(event);
}

// Takes the second blank-separated word of each line: "/dev/sdb1 /media/My\040Disk vfat" gives
// "/media/My Disk". Lines without a blank are skipped.
std::vector<std::string> MountPoints(const std::string& table) {
    std::vector<std::string> points;
    std::size_t at = 0;
    while (at < table.size()) {
        // Taking the smaller value lets a last line without a newline be read as well.
        const std::size_t end = std::min(table.find('\n', at), table.size());
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find(' ');
        if (first == std::string::npos) continue;
        const std::size_t second = line.find(' ', first + 1);
        const std::string raw = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        // Blanks and other bytes are written as \ooo.
        std::string point;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size() && std::isdigit(static_cast<unsigned char>(raw[i + 1]))) {
                // The three digits are octal: 040 is 32, a blank. The loop's own step passes the
                // backslash, so 3 more are added for the digits.
                point += char(std::stoi(raw.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        if (!point.empty()) points.push_back(point);
    }
    return points;
}

// The mounted list must be the one from before the removal, otherwise a lost volume's files would
// be credited to the mount point around it. With "/" and "/media/usb" mounted, "/media/usb/a.dbf"
// belongs to "/media/usb" and is reported only if that one was removed. Each volume is listed
// once.
std::vector<std::string> VolumesInUse(const std::vector<std::string>& mounted, const std::vector<std::string>& removed,
                                      const std::vector<std::string>& paths) {
    std::vector<std::string> volumes;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        // The innermost mount point that holds the path.
        std::string best;
        for (const std::string& m : mounted)
            if (Within(path, m) && m.size() > best.size()) best = m;
        if (!best.empty() && std::find(removed.begin(), removed.end(), best) != removed.end() &&
            std::find(volumes.begin(), volumes.end(), best) == volumes.end())
            volumes.push_back(best);
    }
    return volumes;
}

std::string RemovedVolumesText(const std::vector<std::string>& volumes) {
    std::string list;
    for (const std::string& v : volumes) list += v + ", ";
    return qvreport::FormatMessage(volumes.size() == 1 ? 810 : 813, list, std::string());
}

MountWatch::MountWatch() {
    fd_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    // Without the table there is no notifier, and the watch stays silent.
    if (fd_ < 0) return;
    mounted_ = MountPoints(ReadAll(fd_));
    // The table signals a change as an exceptional condition.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Check(); });
}

MountWatch::~MountWatch() {
    // The notifier goes first, since it must not watch a descriptor that is already closed.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void MountWatch::Check() {
    const std::vector<std::string> now = MountPoints(ReadAll(fd_));
    std::vector<std::string> gone;
    for (const std::string& m : mounted_)
        if (std::find(now.begin(), now.end(), m) == now.end()) gone.push_back(m);
    const std::vector<std::string> before = mounted_;
    // The new table is stored before the callback runs, so that a further change arriving during
    // it is compared with the current state and the same loss isn't reported twice. New mounts
    // only update the list.
    mounted_ = now;
    if (!gone.empty() && removed) removed(gone, before);
}

}  // namespace qvrun
