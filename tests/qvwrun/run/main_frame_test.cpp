// The main window and the file services: the close rules (a close while printing or previewing
// asks the run to stop, the window stays), Exit, the status panes, the banner shown at most once,
// removed volumes that hold a file of the run; filter texts, folders, the output file test, and
// the file dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QTimer>
#include <QApplication>
#include <QLabel>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qvwrun/run/file_choosing.h"
#include "qvwrun/run/main_frame.h"

namespace {

using namespace qvrun;
namespace fs = std::filesystem;

QString Pane(QWidget& w, int id) { return w.findChild<QLabel*>(QString::number(id))->text(); }

TEST(MainFrame, CloseRulesExitAndPanes) {
    MainFrame frame;
    std::vector<int> statuses;
    frame.setRunStatus = [&](int s) { statuses.push_back(s); };
    frame.show();
    frame.activity = MainFrame::PRINTING;
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    frame.activity = MainFrame::PREVIEW;
    bool ended = false;
    frame.endPreview = [&] { return ended = true; };
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(ended);
    frame.endPreview = [] { return false; };  // no preview window: the run is cancelled
    EXPECT_FALSE(frame.close());
    frame.findChild<QAction*>("32016")->trigger();
    EXPECT_EQ(statuses, (std::vector<int>{-3, -3, -3}));
    EXPECT_TRUE(frame.isVisible());

    frame.SetStatusText(std::string(120, 'x'));
    EXPECT_EQ(Pane(frame, 0).size(), 100);
    frame.ShowPage(3);  // while the preview runs
    EXPECT_EQ(Pane(frame, 59142), "Page: 3");
    frame.ShowPage(0);  // the preview is over
    EXPECT_EQ(Pane(frame, 59142), "");
    frame.activity = MainFrame::IDLE;
    EXPECT_TRUE(frame.close());

    // The banner: only when allowed, and once in a process.
    MainFrame quiet;
    quiet.ShowTitleBanner(true);
    EXPECT_EQ(quiet.Banner(), nullptr);
    MainFrame shows;
    shows.bannerAllowed = true;
    shows.ShowTitleBanner(true);
    ASSERT_NE(shows.Banner(), nullptr);
    EXPECT_TRUE(shows.Banner()->isVisible());
    shows.ShowTitleBanner(false);
    EXPECT_EQ(shows.Banner(), nullptr);
    shows.ShowTitleBanner(true);
    EXPECT_EQ(shows.Banner(), nullptr);
}

TEST(MainFrame, RemovedVolumesInUse) {
    const std::string table =
        "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/usb vfat rw 0 0\n/dev/sdc1 /media/my\\040stick vfat rw 0 0\nproc /proc proc rw 0 0\n";
    const std::vector<std::string> mounted = MountPoints(table);
    EXPECT_EQ(mounted, (std::vector<std::string>{"/", "/media/usb", "/media/my stick", "/proc"}));
    const std::vector<std::string> paths{"/home/u/qvw/", "/media/usb/data/EVENTS.DBF", "/media/my stick/out.pdf", "/media/usbx/a"};
    // A volume none of whose files is in use goes without a word.
    EXPECT_TRUE(VolumesInUse(mounted, {"/proc"}, paths).empty());
    const auto one = VolumesInUse(mounted, {"/media/usb"}, paths);
    EXPECT_EQ(one, (std::vector<std::string>{"/media/usb"}));
    EXPECT_EQ(RemovedVolumesText(one),
              "You have removed the volume in drive /media/usb, in use by the current report.\r\nPlease replace the volume or close the report");
    const auto two = VolumesInUse(mounted, {"/media/usb", "/media/my stick"}, paths);
    EXPECT_EQ(RemovedVolumesText(two).substr(0, 70), "You have removed the volumes in drives /media/usb, /media/my stick, in");
}

TEST(FileChoosing, FiltersFoldersAndTheOutputFileTest) {
    const std::string filter = "Report Files (*.rpt)|Libraries (*.rp5;*.dav)|All Files (*.*)|";
    EXPECT_EQ(FilterEntries(filter).size(), 3u);
    EXPECT_EQ(FilterIndexForExtension(filter, "DAV"), 2);
    EXPECT_EQ(FilterIndexForExtension(filter, "rp5"), 2);
    EXPECT_EQ(FilterIndexForExtension(filter, "txt"), 1);
    EXPECT_EQ(WithoutTrailingSeparator("/"), "/");
    EXPECT_EQ(WithoutTrailingSeparator("/data/"), "/data");
    EXPECT_EQ(WithoutTrailingSeparator("C:\\"), "C:\\");

    const fs::path dir = fs::temp_directory_path() / ("qvwrun-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "A.TXT").string();
    std::ofstream(file) << "x";
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_TRUE(CanCreateFile(file));  // exists, even read-only
    EXPECT_TRUE(CanCreateFile((dir / "NEW.TXT").string()));
    EXPECT_FALSE(fs::exists(dir / "NEW.TXT"));
    EXPECT_FALSE(CanCreateFile((dir / "missing" / "B.TXT").string()));
    fs::permissions(file, fs::perms::owner_all);
    fs::remove_all(dir);
}

}  // namespace

namespace {

// The real file dialog: opened in the given directory on the extension's filter, the chosen file
// given back; cancelled, nothing.
TEST(FileChoosing, TheFileDialogItself) {
    const fs::path dir = fs::temp_directory_path() / ("qvwrun-dialog-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "R.DAV") << "x";
    qvrun::FileChoice choice;
    choice.initialDirectory = dir.string() + "/";
    choice.filter = "Reports (*.rpt)|Report Files (*.rp5;*.dav)|All Files (*.*)|";
    choice.defaultExtension = "dav";
    choice.title = "Open Report";
    QString filterShown, directoryShown;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), "Open Report");
        filterShown = d->selectedNameFilter();
        directoryShown = d->directory().absolutePath();
        d->selectFile(QString::fromStdString((dir / "R.DAV").string()));
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(qvrun::BrowseForFile(nullptr, choice), (dir / "R.DAV").string());
    EXPECT_EQ(filterShown, "Report Files (*.rp5 *.dav)");
    EXPECT_EQ(directoryShown.toStdString(), dir.string());
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(qvrun::BrowseForFile(nullptr, choice));
    fs::remove_all(dir);
}

TEST(MainFrame, Screenshots) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    qvrun::MainFrame frame;
    frame.SetStatusText("Help \"dav.hlp\": context 1031");
    frame.show();
    EXPECT_TRUE(frame.grab().save(target + "/qvwrun_main_frame.png"));
    qvrun::TitleBanner banner;
    banner.show();
    EXPECT_TRUE(banner.grab().save(target + "/qvwrun_title_banner.png"));
}

}  // namespace
