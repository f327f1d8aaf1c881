#pragma once
// The runtime's main window: kept minimised while reports run, with the status bar (a text pane,
// the pane "Line: 000   Inch: 00.00" that shows the preview's page, CAP and NUM), the Exit
// command, the title banner shown once before a run, and the close rules: a close during a run
// asks the run to stop rather than closing the window. Removed volumes that hold a file of the
// run are told to the user.
#include <QLoggingCategory>
#include <QMainWindow>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QSocketNotifier;
class QTimer;

// What the runtime's status displays show (the status bar's panes and the processing-status
// dialog), as debug lines of the category "qvwrun.status": off unless the logging rules turn it
// on, for whoever has to see what a user saw.
Q_DECLARE_LOGGING_CATEGORY(statusLog)

namespace qvrun {

// The lock keys as the keyboard of the display has them; both off without an X11 display.
struct LockKeys {
    bool caps = false, num = false;
};
LockKeys KeyboardLockKeys();

class TitleBanner : public QWidget {
public:
    TitleBanner();

protected:
    void paintEvent(QPaintEvent*) override;
};

class MainFrame : public QMainWindow {
public:
    MainFrame();
    ~MainFrame() override;
    // The program's main window while one exists.
    static MainFrame* Current();

    // Pane 0: at most 100 characters.
    void SetStatusText(const std::string& text);
    // While a preview runs the second pane shows its page; 0 empties it.
    void ShowPage(int page);
    // CAP and NUM as the keyboard has them now.
    void ShowLockKeys();

    // Shown at most once in a process, and only when `bannerAllowed`.
    void ShowTitleBanner(bool show);
    bool bannerAllowed = false;
    const TitleBanner* Banner() const { return banner_; }

    // What the run does, for the close rules.
    enum Activity { IDLE, PRINTING, PREVIEW };
    Activity activity = IDLE;
    // Sets the run's status: -3 cancelled by the user.
    std::function<void(int status)> setRunStatus;
    // Ends a running preview (its window closes without printing); false when it has no window.
    std::function<bool()> endPreview;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void LogPanes() const;
    QLabel *text_, *indicator_, *caps_, *num_;
    // Keeps CAP and NUM current while the window is active.
    QTimer* lockKeys_;
    TitleBanner* banner_ = nullptr;
    bool bannerShown_ = false;
};

// The mount points of a mount table ("/proc/self/mounts": device, mount point, ...), with the
// table's octal escapes undone.
std::vector<std::string> MountPoints(const std::string& table);
// The volumes among `removed` that hold one of `paths` (the innermost mount point of each path),
// in order; none when no path in use lies on a removed volume.
std::vector<std::string> VolumesInUse(const std::vector<std::string>& mounted, const std::vector<std::string>& removed,
                                      const std::vector<std::string>& paths);
// The message of removed volumes: 810 for one, 813 for several, the volumes listed each followed
// by ", ".
std::string RemovedVolumesText(const std::vector<std::string>& volumes);

// Watches the system's mount table and tells which mount points went away.
class MountWatch : public QObject {
public:
    MountWatch();
    ~MountWatch() override;
    const std::vector<std::string>& Mounted() const { return mounted_; }
    std::function<void(const std::vector<std::string>& removed, const std::vector<std::string>& before)> removed;

private:
    void Check();
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::string> mounted_;
};

}  // namespace qvrun
