// Start-up, the shell window and its commands, and the reindex window.
#include "shell_fixture.h"
#include "zephor/codes/path_settings.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/reindex_window.h"

#include <QDate>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zephor::shell;
using namespace shelltest;
namespace gui = zephor::gui;

namespace {

class StartUp : public ShellFixture {};

TEST_F(StartUp, DirectoriesSettingsAndFilterGlobals) {
    const Globals& g = globals();
    const std::string start = dir.path().string() + "/";
    EXPECT_EQ(g.GSTARTDIR, start);
    EXPECT_EQ(g.GDBFDIR, start + "DBF/") << "a blank DBFPATH becomes the start directory's DBF";
    EXPECT_TRUE(g.GIODIR.empty());
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).dbfPath, start + "DBF/") << "and is written back";
    EXPECT_EQ(rt::GetPath(), start + "DBF/;" + start);
    EXPECT_EQ(rt::GetDateCountry(), 2);
    EXPECT_EQ(rt::GetEpoch(), 1990);
    EXPECT_EQ(g.GACCESSLEVEL, 0);
    EXPECT_EQ(g.GFILTERFIELDS[1], "dtoc(EV1020)>=");
    EXPECT_TRUE(g.GFILTERVALUES[1].IsDate());
    EXPECT_TRUE(g.GFILTER.empty());
    EXPECT_TRUE(script.boxes().empty());
}

TEST_F(StartUp, ADatabaseDirectoryWithoutEventsWarnsOnceAndGoesOn) {
    const std::string start = dir.path().string() + "/";
    std::filesystem::create_directories(dir.path() / "empty");
    ASSERT_EQ(zephor::codes::WriteDbfPath(start, start + "empty"), zephor::codes::PathStatus::Ok);
    ASSERT_EQ(zephor::codes::WriteIoPath(start, start + "io"), zephor::codes::PathStatus::Ok);
    script.answer(gui::BOXREPLY_OK, "Can't find any databases!");
    INITPARAMS();
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, "You must specify a valid database directory! (Menu: System)");
    EXPECT_EQ(script.boxes()[0].icon, gui::BoxIcon::Stop);
    EXPECT_EQ(globals().GDBFDIR, start + "empty/");
    EXPECT_EQ(globals().GIODIR, start + "io/") << "read when DBFPATH was set";
    EXPECT_EQ(rt::GetPath(), start + "empty/;" + start) << "start-up goes on";
}

TEST_F(StartUp, OpeningAndAboutDialogs) {
    QStringList seen;
    script.onDialog([&](QDialog& d) {
        seen << d.findChild<QLabel*>("ZEPHORTEXT")->text();
        QTest::mouseClick(d.findChild<QPushButton*>("OKBUTTON"), Qt::LeftButton);
    }, "OPENINGDIALOG");
    showOpeningDialog();
    script.onDialog([&](QDialog& d) {
        seen << d.windowTitle() << d.findChild<QLabel*>("FREEMEMORYTEXT")->text() << d.findChild<QLabel*>("FREERESOURCESTEXT")->text();
        d.accept();
    }, "ABOUTDIALOG");
    Zph2ShellWindow shell;
    // The About command of the shell menu opens the modal About dialog.
    shell.shellMenu().trigger(gui::shellcmd::ABOUTDIALOG);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], "ZEPHOR");
    EXPECT_EQ(seen[1], "About Zephor Reporter");
    EXPECT_TRUE(seen[2].endsWith(" Kb Free"));
    EXPECT_TRUE(seen[3].endsWith("% Free"));
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(StartUp, TheProgramRunsUntilTheShellWindowCloses) {
    script.onDialog([](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("OKBUTTON"), Qt::LeftButton); }, "OPENINGDIALOG");
    script.answer(gui::BOXREPLY_YES, "Zephor Reporter");
    bool shown = false;
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ZPH2SHELLWINDOW" && w->isVisible()) {
                shown = !w->isMinimized() && !w->isMaximized();
                w->close();
            }
    });
    EXPECT_EQ(APPSTART(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(script.dialogs(), QStringList{"OPENINGDIALOG"});
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(script.unused(), 0);
}

class Shell : public ShellFixture {
protected:
    std::unique_ptr<Zph2ShellWindow> shell;
    void SetUp() override {
        ShellFixture::SetUp();
        shell = std::make_unique<Zph2ShellWindow>();
        shell->resize(1000, 700);
        shell->show();
    }
    void TearDown() override {
        shell->setQueryClose({});
        shell.reset();
        ShellFixture::TearDown();
    }
};

TEST_F(Shell, LooksAndLeaving) {
    EXPECT_EQ(shell->windowTitle(), "Zephor Reporter");
    EXPECT_EQ(shell->objectName(), "ZPH2SHELLWINDOW");
    shell->BROWSEEVENTS();
    script.answer(gui::BOXREPLY_NO, "Zephor Reporter");
    EXPECT_FALSE(shell->close());
    EXPECT_EQ(script.boxes().back().text, "Are you sure you want to leave?");
    EXPECT_EQ(script.boxes().back().icon, gui::BoxIcon::Question);
    EXPECT_EQ(shell->childWindows().size(), 1u) << "No keeps every child window";
    script.answer(gui::BOXREPLY_YES, "Zephor Reporter");
    EXPECT_TRUE(shell->close());
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Shell, EventCommandsOpenAndRegisterANewWindowEachTime) {
    shell->shellMenu().trigger(gui::shellcmd::BROWSEEVENTS);
    shell->shellMenu().trigger(gui::shellcmd::BROWSEEVENTS);
    shell->shellMenu().trigger(gui::shellcmd::PRINTREPORT);
    shell->shellMenu().trigger(gui::shellcmd::KELOEXPORT);
    QStringList names;
    for (QObject* o : shell->registry()) names << o->objectName();
    EXPECT_EQ(names, (QStringList{"EVENTSBROWSER", "EVENTSBROWSER", "EVENTREPORTBROWSER", "EVENTEXPORTBROWSER"}));
    QStringList titles;
    for (auto* w : shell->childWindows()) titles << w->windowTitle();
    EXPECT_EQ(titles, (QStringList{"Browse Events", "Browse Events", "Print an Event", "Copy an Event to an KELO file"}));

    // New Event goes to the event windows through their hook.
    int news = 0;
    hooks().newEvent = [&](Zph2ShellWindow&) { ++news; };
    shell->shellMenu().trigger(gui::shellcmd::NEWEVENT);
    // The child menu's command reaches the shell's method as well.
    shell->childWindows().front()->menu()->trigger(gui::childcmd::NEWEVENT);
    EXPECT_EQ(news, 2);
    hooks() = {};

    // A browser closed by the user leaves the registry.
    shell->childWindows().front()->endWindow();
    EXPECT_EQ(shell->registry().size(), 3u);
}

TEST_F(Shell, AccessLevelAboveTheLimitRefuses) {
    globals().GACCESSLEVEL = 3;
    int news = 0;
    hooks().newEvent = [&](Zph2ShellWindow&) { ++news; };
    script.answer(gui::BOXREPLY_OK, "Option Not Available");
    shell->NEWEVENT();
    shell->BROWSEEVENTS();  // level 3 may still browse
    EXPECT_EQ(news, 0);
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, "Check Your Access Level !");
    globals().GACCESSLEVEL = 4;
    script.answer(gui::BOXREPLY_OK, "Option Not Available");
    shell->PRINTREPORT();
    EXPECT_EQ(script.boxes().back().text, "Check Your Access Level!");
    EXPECT_EQ(shell->registry().size(), 1u);
    globals().GACCESSLEVEL = 0;
    hooks() = {};
}

TEST_F(Shell, SetDatabaseDirectory) {
    const std::string start = dir.path().string() + "/";
    // A folder without "event.dbf": stored, but the running program keeps its directory.
    std::filesystem::create_directories(dir.path() / "other");
    script.choose(QString::fromStdString(start + "other"), "Data Directory");
    script.answer(gui::BOXREPLY_OK, "Databases are Missing!");
    shell->SETDBFDIR();
    EXPECT_EQ(script.files().back().directory.toStdString(), start + "DBF/");
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).dbfPath, start + "other/");
    EXPECT_EQ(globals().GDBFDIR, start + "DBF/");
    EXPECT_EQ(rt::GetPath(), start + "DBF/;" + start);

    // Cancelled with a valid stored directory... here the stored one is the folder without
    // tables, so the box comes again and nothing changes.
    script.choose(QString());
    script.answer(gui::BOXREPLY_OK, "Databases are Missing!");
    shell->SETDBFDIR();

    // A folder with the tables: the search path is that folder alone.
    script.choose(QString::fromStdString(start + "DBF"));
    shell->SETDBFDIR();
    EXPECT_EQ(globals().GDBFDIR, start + "DBF/");
    EXPECT_EQ(rt::GetPath(), start + "DBF/");
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).dbfPath, start + "DBF/");

    // Cancelled with a valid stored directory: no box, the search path is that directory alone.
    rt::SetPath(start + "DBF/;" + start);
    const size_t boxes = script.boxes().size();
    script.choose(QString());
    shell->SETDBFDIR();
    EXPECT_EQ(script.boxes().size(), boxes);
    EXPECT_EQ(rt::GetPath(), start + "DBF/");
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Shell, SetExchangeDirectory) {
    const std::string start = dir.path().string() + "/";
    script.choose(QString(), "Default Input/Output Directory");
    shell->SETIODIR();
    EXPECT_TRUE(globals().GIODIR.empty());
    script.choose(QString::fromStdString(start + "io"));
    shell->SETIODIR();
    EXPECT_EQ(globals().GIODIR, start + "io/");
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).ioPath, start + "io/");
}

TEST_F(Shell, MaintenanceCommandsAskAndStartNothingWhenCancelled) {
    const std::string start = dir.path().string() + "/";
    ASSERT_EQ(zephor::codes::WriteIoPath(start, start), zephor::codes::PathStatus::Ok);
    globals().GIODIR = start + "DBF/";
    script.choose(QString(), "Backup");
    shell->BACKUP();
    ASSERT_EQ(script.files().size(), 1u);
    EXPECT_EQ(script.files()[0].kind, gui::FileDialogKind::Save);
    EXPECT_EQ(script.files()[0].fileName, "EV" + QDate::currentDate().toString("yyMMdd"));
    EXPECT_EQ(rt::CurDirFull(), start + "DBF/") << "the exchange directory becomes the current one";

    script.choose(QString(), "Restore");
    shell->RESTORE();
    EXPECT_EQ(script.files()[1].pattern, "*.ARJ");
    EXPECT_TRUE(shell->childWindows().empty()) << "no reindex without a restore";

    // The erase was never settled: asked, but nothing is claimed.
    script.answer(gui::BOXREPLY_YES, "ZAP All");
    shell->ZAPIT();
    EXPECT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(count("EVENTS", "EV1010", ""), 4);
    EXPECT_EQ(script.unexpected(), 0);
}

ReindexWindow* openReindex(Zph2ShellWindow& shell, bool force) {
    shell.REINDEX(force);
    for (auto* w : shell.childWindows())
        if (auto* r = qobject_cast<ReindexWindow*>(w)) return r;
    return nullptr;
}

TEST_F(Shell, ReindexAsksAndCancelTouchesNothing) {
    ReindexWindow* w = openReindex(*shell, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Reindex files.");
    EXPECT_EQ(w->control<QLabel>("VFILETEXT")->text(), "Do You want to reindex the databases?");
    EXPECT_TRUE(shell->registry().empty()) << "the reindex window is not registered";
    const auto before = std::filesystem::last_write_time(dir.path() / "DBF" / "Event.ntx");
    QTest::mouseClick(w->control("CANCELBUTTON"), Qt::LeftButton);
    EXPECT_TRUE(w->isClosing());
    EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "DBF" / "Event.ntx"), before);

    ReindexWindow* forced = openReindex(*shell, true);
    EXPECT_EQ(forced->control<QLabel>("VFILETEXT")->text(), "You have to reindex files NOW!");
}

TEST_F(Shell, ReindexPacksTheDeletedRecordsAndRebuildsEveryIndex) {
    {
        zt::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(rt::Value("FR/2")));
        events.Delete();
    }
    std::filesystem::remove(dir.path() / "DBF" / "Event2.ntx");
    ReindexWindow* w = openReindex(*shell, false);
    QTest::mouseClick(w->control("OKBUTTON"), Qt::LeftButton);
    EXPECT_EQ(w->failures(), 0);
    EXPECT_TRUE(w->isClosing()) << "the window closes by itself";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "DBF" / "Event2.ntx"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Qvwrunin.ntx")) << "start-directory indexes stay there";
    rt::SetDeleted(false);
    zt::DataServer events("EVENTS");
    EXPECT_EQ(events.LastRec(), 3) << "the deleted event left the file";
    events.SetOrder(2);
    events.GoTop();
    EXPECT_EQ(events.GetString("EV1010").substr(0, 4), "AT/1");
    rt::SetDeleted(true);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST(CalcProgress, ShowsItsTextAndAdvances) {
    CalcProgWindow w(nullptr);
    EXPECT_EQ(w.windowTitle(), "Busy:");
    w.SETUP(10, "Counting ...");
    EXPECT_FALSE(w.LFIRSTTEXT);
    w.ADVANCE(3);
    EXPECT_TRUE(w.LFIRSTTEXT);
    EXPECT_EQ(w.control<QLabel>("PROGRESSTEXT")->text(), "Counting ...");
    EXPECT_EQ(w.control<zephor::gui::ProgressBar>("CALCPROGRESSBAR")->position(), 4);
    w.RESET(5, "Again");
    EXPECT_FALSE(w.LFIRSTTEXT);
    EXPECT_EQ(w.control<zephor::gui::ProgressBar>("CALCPROGRESSBAR")->position(), 1);
}

TEST_F(Shell, ReindexReportsATableHeldOpenAndGoesOn) {
    zt::DataServer held("PACKAGE");
    ASSERT_TRUE(held.Used());
    ReindexWindow* w = openReindex(*shell, false);
    script.answer(gui::BOXREPLY_OK, "ERROR");
    QTest::mouseClick(w->control("OKBUTTON"), Qt::LeftButton);
    EXPECT_EQ(w->failures(), 1);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_TRUE(w->isClosing());
}

}  // namespace
