// Start-up, the shell window and its commands, and the reindex window.
#include "shell_fixture.h"
#include "tests/support/child_windows.h"
#include "tests/support/program_process.h"
#include "tests/support/search_path_guard.h"
#include "zephor/codes/path_settings.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/reindex_window.h"

#include <sys/stat.h>

#include <QDate>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

using namespace zephor::shell;
using namespace shelltest;
namespace gui = zephor::gui;

namespace {

// Drives start-up, the shell window's commands and the reindex window against a temporary
// directory with real tables, and checks the results in the globals, the stored path settings, the
// index files and the texts on screen. Modal dialogs and message boxes are answered by a script: a
// test queues its replies before the call that needs them, then looks at what was asked. The first
// group calls the start-up routines itself, while the later one works on a shell window the
// fixture has already made. Globals, hooks and the search path are shared by the whole process, so
// several tests put back what they changed.
class StartUp : public ShellFixture {};

TEST_F(StartUp, DirectoriesSettingsAndFilterGlobals) {
    const Globals& g = globals();
    // Directories are held with a trailing slash, so the expected paths are formed by plain
    // appending, as in start + "DBF/".
    const std::string start = dir.path().string() + "/";
    EXPECT_EQ(g.GSTARTDIR, start);
    EXPECT_EQ(g.GDBFDIR, start + "DBF/") << "a blank DBFPATH becomes the start directory's DBF";
    EXPECT_TRUE(g.GIODIR.empty());
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).dbfPath, start + "DBF/") << "and is written back";
    // The result names those of the given directories that the search path holds, in search order:
    // the tables' directory comes before the start directory.
    EXPECT_EQ(testsupport::searchOrder({start + "DBF/", start}), (std::vector<std::string>{start + "DBF/", start}));
    // Dates in the ANSI form, two-digit years from 1990.
    EXPECT_EQ(rt::DToC(rt::Date::FromYmd(1999, 12, 31)), "99.12.31");
    // The year comes first. 89 lies below 90, the first year of the window, so it falls in the
    // next century as 2089, while 99 above stays 1999.
    EXPECT_EQ(rt::CToD("89.06.15"), rt::Date::FromYmd(2089, 6, 15));
    // Level 0 passes the limits on the commands; the access test below has to raise it to 3 and 4
    // to be refused.
    EXPECT_EQ(g.GACCESSLEVEL, 0);
    // A filter condition is kept in two parts under one index: the text up to its operator, and a
    // value that stays a date until the condition is put together.
    EXPECT_EQ(g.GFILTERFIELDS[1], "dtoc(EV1020)>=");
    EXPECT_TRUE(g.GFILTERVALUES[1].IsDate());
    EXPECT_TRUE(g.GFILTER.empty());
    EXPECT_TRUE(script.boxes().empty());
}

TEST_F(StartUp, ADatabaseDirectoryWithoutEventsWarnsOnceAndGoesOn) {
    const std::string start = dir.path().string() + "/";
    std::filesystem::create_directories(dir.path() / "empty");
    // Both paths are stored without a trailing slash and come back with one. They must be written
    // before INITPARAMS runs, as that call takes them up.
    ASSERT_EQ(zephor::codes::WriteDbfPath(start, start + "empty"), zephor::codes::PathStatus::Ok);
    ASSERT_EQ(zephor::codes::WriteIoPath(start, start + "io"), zephor::codes::PathStatus::Ok);
    // The box is modal and holds up INITPARAMS, so its answer has to be waiting in the script
    // beforehand.
    script.answer(gui::BOXREPLY_OK, "Can't find any databases!");
    INITPARAMS();
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, "You must specify a valid database directory! (Menu: System)");
    EXPECT_EQ(script.boxes()[0].icon, gui::BoxIcon::Stop);
    EXPECT_EQ(globals().GDBFDIR, start + "empty/");
    EXPECT_EQ(globals().GIODIR, start + "io/") << "read when DBFPATH was set";
    EXPECT_EQ(testsupport::searchOrder({start + "empty/", start}), (std::vector<std::string>{start + "empty/", start}))
        << "start-up goes on";
}

TEST_F(StartUp, OpeningAndAboutDialogs) {
    QStringList seen;
    // A modal dialog does not return to its caller until it is closed, so the handler that reads
    // its texts and closes it is set before the dialog is opened.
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
    // One text from the opening dialog and three from the About dialog make four. The assert also
    // keeps the indexes below inside the list.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], "ZEPHOR");
    EXPECT_EQ(seen[1], "About Zephor Reporter");
    EXPECT_TRUE(seen[2].endsWith(" Kb Free"));
    EXPECT_TRUE(seen[3].endsWith("% Free"));
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(StartUp, TheProgramRunsUntilTheShellWindowCloses) {
    script.onDialog([](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("OKBUTTON"), Qt::LeftButton); }, "OPENINGDIALOG");
    // Closing the shell asks for confirmation under this title. Without the Yes the window would
    // stay open and APPSTART would not return.
    script.answer(gui::BOXREPLY_YES, "Zephor Reporter");
    bool shown = false;
    // The timer is set before APPSTART because that call comes back only when the shell window has
    // closed; the closing has to happen from inside its event loop.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ZPH2SHELLWINDOW" && w->isVisible()) {
                // The state is read before close(), while the window is still on screen.
                shown = !w->isMinimized() && !w->isMaximized();
                w->close();
            }
    });
    EXPECT_EQ(APPSTART(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(script.dialogs(), QStringList{"OPENINGDIALOG"});
    EXPECT_EQ(script.unexpected(), 0);
    // No reply left over means that the question about leaving was really asked.
    EXPECT_EQ(script.unused(), 0);
}

// Indexes a killed writer left out of step are rebuilt when the program starts, for tables no
// window opens at the start too (here the packages): the writer's note is worked off at once.
TEST_F(StartUp, TheStartRepairsIndexesAKilledWriterLeftBehind) {
    namespace fs = std::filesystem;
    // Read before the package is added, so these bytes lack its key when they are written back
    // over the indexes further down.
    std::map<fs::path, std::string> indexes;
    for (const auto& e : fs::directory_iterator(dir.path() / "DBF")) {
        const std::string name = rt::Lower(e.path().filename().string());
        // Case does not matter, as the name is in lower case by now. The prefix test comes first
        // and ensures at least four characters, so size() - 4 cannot wrap below zero.
        if (name.rfind("pack", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".ntx")
            indexes[e.path()] = dir.read("DBF/" + e.path().filename().string());
    }
    // With no index found the rest would pass without having put anything out of step.
    ASSERT_FALSE(indexes.empty());
    addPackage("AT/1", "");
    // The package is in the table, but its index files are as before the change, and the note of
    // the writer (a process that has ended) names them.
    const pid_t ended = ::fork();
    // The child leaves through _exit, which runs none of the test program's exit handlers and
    // flushes none of its buffers. Once the parent has waited for it, its id belongs to a process
    // that has ended.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    std::string note;
    for (const auto& [file, bytes] : indexes) {
        dir.write("DBF/" + file.filename().string(), bytes);
        // The note has one line for each index, with the full path after the word INDEX.
        note += "INDEX " + file.string() + "\n";
    }
    // The name joins the table's file name, the writer's process id and the ending, so process
    // 4321 would give Package.dbf.4321.intent.
    const std::string noteName = "DBF/Package.dbf." + std::to_string(ended) + ".intent";
    dir.write(noteName, note);

    script.onDialog([](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("OKBUTTON"), Qt::LeftButton); },
                    "OPENINGDIALOG");
    script.answer(gui::BOXREPLY_YES, "Zephor Reporter");
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ZPH2SHELLWINDOW" && w->isVisible()) w->close();
    });
    EXPECT_EQ(APPSTART(), 0);
    // A vanished note alone does not prove the repair, so each index is walked as well.
    EXPECT_FALSE(fs::exists(dir / noteName));
    zt::DataServer packages("PACKAGE");
    ASSERT_TRUE(packages.Used());
    // Orders count from 1. The rows reached through an order must equal the records in the table;
    // an index still in its old state would come out one short, without the new package.
    for (int order = 1; order <= packages.OrderCount(); ++order) {
        packages.SetOrder(order);
        int seen = 0;
        for (packages.GoTop(); !packages.Eof(); packages.Skip(1)) ++seen;
        EXPECT_EQ(seen, packages.LastRec()) << "order " << order;
    }
}

using Shell = ShownShellFixture;

TEST_F(Shell, LooksAndLeaving) {
    EXPECT_EQ(shell->windowTitle(), "Zephor Reporter");
    EXPECT_EQ(shell->objectName(), "ZPH2SHELLWINDOW");
    // A child window is opened first, so that the No below has something to keep.
    shell->BROWSEEVENTS();
    script.answer(gui::BOXREPLY_NO, "Zephor Reporter");
    // close() gives false when the window refuses the close event, which is how the No shows here.
    EXPECT_FALSE(shell->close());
    EXPECT_EQ(script.boxes().back().text, "Are you sure you want to leave?");
    EXPECT_EQ(script.boxes().back().icon, gui::BoxIcon::Question);
    EXPECT_EQ(testsupport::childWindows(*shell).size(), 1u) << "No keeps every child window";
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
    // The registry keeps the order of opening, and the same command given twice makes two entries:
    // an open browser is not used again.
    EXPECT_EQ(names, (QStringList{"EVENTSBROWSER", "EVENTSBROWSER", "EVENTREPORTBROWSER", "EVENTEXPORTBROWSER"}));
    QStringList titles;
    for (auto* w : testsupport::childWindows(*shell)) titles << w->windowTitle();
    EXPECT_EQ(titles, (QStringList{"Browse Events", "Browse Events", "Print an Event", "Copy an Event to an KELO file"}));

    // New Event goes to the event windows through their hook.
    int news = 0;
    hooks().newEvent = [&](Zph2ShellWindow&) { ++news; };
    shell->shellMenu().trigger(gui::shellcmd::NEWEVENT);
    // The child menu's command reaches the shell's method as well.
    testsupport::childWindows(*shell).front()->menu()->trigger(gui::childcmd::NEWEVENT);
    // One call came from the shell's menu and one from the child window's menu.
    EXPECT_EQ(news, 2);
    // The hook holds a reference to the local counter, so it is dropped before that variable goes
    // out of scope.
    hooks() = {};

    // A browser closed by the user leaves the registry and hears no broadcast, closed or gone.
    auto* closed = qobject_cast<EventBrowser*>(testsupport::childWindows(*shell).front());
    auto* open = qobject_cast<EventBrowser*>(testsupport::childWindows(*shell)[1]);
    ASSERT_TRUE(closed && open);
    // A QPointer turns null when its object is destroyed. A closed window may live on until the
    // event loop deletes it, so the test can tell closed from gone and touches the object only
    // while it exists.
    QPointer<EventBrowser> gone(closed);
    closed->endWindow();
    // Four windows were registered and one has been closed. The entry goes at once, without
    // waiting for the object to be deleted.
    EXPECT_EQ(shell->registry().size(), 3u);
    globals().GFILTER = "EV1015='AT'";
    shell->broadcastMessage(nullptr, "EVENTS");
    EXPECT_EQ(open->CCRIT(), std::optional<QString>("EV1015='AT'")) << "the open browser took up the filter";
    if (gone) {
        EXPECT_FALSE(gone->CCRIT().has_value()) << "the closed one did not";
    }
    QTRY_VERIFY(gone.isNull());
    // Sent again now that the closed browser is destroyed: a pointer to it left among the
    // receivers would be followed here.
    shell->broadcastMessage(nullptr, "EVENTSDELETE");
    globals().GFILTER.clear();
}

TEST_F(Shell, AccessLevelAboveTheLimitRefuses) {
    // Level 3 lies between two limits: too high for a new event, still low enough to browse.
    globals().GACCESSLEVEL = 3;
    int news = 0;
    hooks().newEvent = [&](Zph2ShellWindow&) { ++news; };
    script.answer(gui::BOXREPLY_OK, "Option Not Available");
    shell->NEWEVENT();
    shell->BROWSEEVENTS();  // level 3 may still browse
    // The refusal comes before the hook, so the event windows hear nothing of it.
    EXPECT_EQ(news, 0);
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, "Check Your Access Level !");
    globals().GACCESSLEVEL = 4;
    script.answer(gui::BOXREPLY_OK, "Option Not Available");
    shell->PRINTREPORT();
    // This command's box has no space before the exclamation mark, unlike the one for a new event,
    // so the two texts are compared separately.
    EXPECT_EQ(script.boxes().back().text, "Check Your Access Level!");
    // The one entry is the browser opened at level 3; the refused report added none.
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
    // The folder dialog opens at the directory now in use.
    EXPECT_EQ(script.files().back().directory.toStdString(), start + "DBF/");
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).dbfPath, start + "other/");
    EXPECT_EQ(globals().GDBFDIR, start + "DBF/");
    EXPECT_EQ(testsupport::searchOrder({start + "DBF/", start}), (std::vector<std::string>{start + "DBF/", start}));

    // Cancelled with a valid stored directory... here the stored one is the folder without
    // tables, so the box comes again and nothing changes.
    script.choose(QString());
    script.answer(gui::BOXREPLY_OK, "Databases are Missing!");
    shell->SETDBFDIR();

    // A folder with the tables: the search path is that folder alone.
    script.choose(QString::fromStdString(start + "DBF"));
    shell->SETDBFDIR();
    // The directory is the same as before, so the change shows in the search path below, which
    // loses the start directory.
    EXPECT_EQ(globals().GDBFDIR, start + "DBF/");
    EXPECT_EQ(testsupport::searchOrder({start + "DBF/", start}), std::vector<std::string>{start + "DBF/"});
    EXPECT_EQ(zephor::codes::PeekPathSettings(start).dbfPath, start + "DBF/");

    // Cancelled with a valid stored directory: no box, the search path is that directory alone.
    rt::SetPath(start + "DBF/;" + start);
    // The list still holds the boxes of the earlier steps, so an unchanged count is what shows
    // that no new one came.
    const size_t boxes = script.boxes().size();
    script.choose(QString());
    shell->SETDBFDIR();
    EXPECT_EQ(script.boxes().size(), boxes);
    // Both directories were put back into the path just above, so the single one found here is the
    // work of this cancelled call and not of the earlier choice.
    EXPECT_EQ(testsupport::searchOrder({start + "DBF/", start}), std::vector<std::string>{start + "DBF/"});
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Shell, SetExchangeDirectory) {
    const std::string start = dir.path().string() + "/";
    // An empty choice stands for Cancel, which leaves the exchange directory blank.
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
    // The stored exchange directory and the one in the globals differ here, so the current
    // directory checked below tells which of them BACKUP follows: the one in the globals.
    globals().GIODIR = start + "DBF/";
    script.choose(QString(), "Backup");
    shell->BACKUP();
    ASSERT_EQ(script.files().size(), 1u);
    EXPECT_EQ(script.files()[0].kind, gui::FileDialogKind::Save);
    // The proposed name is EV and the day as year, month and day in two digits each, so 31
    // December 1999 would give EV991231.
    EXPECT_EQ(script.files()[0].fileName, "EV" + QDate::currentDate().toString("yyMMdd"));
    EXPECT_EQ(rt::CurDirFull(), start + "DBF/") << "the exchange directory becomes the current one";

    script.choose(QString(), "Restore");
    shell->RESTORE();
    // Entry 0 is still the backup's dialog, so the restore's is entry 1.
    EXPECT_EQ(script.files()[1].pattern, "*.ARJ");
    EXPECT_TRUE(testsupport::childWindows(*shell).empty()) << "no reindex without a restore";

    // The erase was never settled: asked, but nothing is claimed.
    script.answer(gui::BOXREPLY_YES, "ZAP All");
    shell->ZAPIT();
    EXPECT_EQ(script.boxes().size(), 1u);
    // All four events are still there although the answer was Yes.
    EXPECT_EQ(count("EVENTS", "EV1010", ""), 4);
    EXPECT_EQ(script.unexpected(), 0);
}

// Records the reindex window's text each time it is drawn and the progress bar's positions.
struct ProgressLog : QObject {
    // The label belongs to the window and is only borrowed here.
    QLabel* label;
    QStringList texts;
    // Each position of the bar with the text that stood in the label at that moment, in the order
    // they came.
    std::vector<std::pair<QString, int>> values;
    // The bar's maximum when it last moved under each text.
    std::map<QString, int> maxima;

    explicit ProgressLog(ReindexWindow& w) : label(w.control<QLabel>("VFILETEXT")) {
        label->installEventFilter(this);
        auto* bar = w.control<gui::ProgressBar>("PROGRESSBAR");
        // Passing this as the context object ends the connection when the log is destroyed. A
        // position is filed under the label's present text, so the window has to change the text
        // before it moves the bar for the next table.
        connect(bar, &QProgressBar::valueChanged, this, [this, bar](int v) {
            values.emplace_back(label->text(), v);
            maxima[label->text()] = bar->maximum();
        });
    }
    // Notes a text only when the label is about to be painted, so one that was set but never drawn
    // is not counted. Repeated paints of the same text give one entry, and texts that don't start
    // with "Reindexing", such as the opening question, are passed over.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && (texts.isEmpty() || texts.back() != label->text()) &&
            label->text().startsWith("Reindexing"))
            texts << label->text();
        // False lets the label go on to paint itself; true would swallow the event.
        return false;
    }
    std::vector<int> valuesUnder(const QString& text) const {
        std::vector<int> out;
        for (const auto& [t, v] : values)
            if (t == text) out.push_back(v);
        return out;
    }
    // -1 means that the bar never moved under this text, which no real maximum matches by chance.
    int maximumUnder(const QString& text) const { return maxima.count(text) ? maxima.at(text) : -1; }
};

// Looks through the child windows because the registry does not hold this one. The first match is
// returned, or null if no such window came up.
ReindexWindow* openReindex(Zph2ShellWindow& shell, bool force) {
    shell.REINDEX(force);
    for (auto* w : testsupport::childWindows(shell))
        if (auto* r = qobject_cast<ReindexWindow*>(w)) return r;
    return nullptr;
}

TEST_F(Shell, ReindexAsksAndCancelTouchesNothing) {
    ReindexWindow* w = openReindex(*shell, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Reindex files.");
    EXPECT_EQ(w->control<QLabel>("VFILETEXT")->text(), "Do You want to reindex the databases?");
    EXPECT_TRUE(shell->registry().empty()) << "the reindex window is not registered";
    // The write time is taken before Cancel, so that an index written anew would show.
    const auto before = std::filesystem::last_write_time(dir.path() / "DBF" / "Event.ntx");
    QTest::mouseClick(w->control("CANCELBUTTON"), Qt::LeftButton);
    EXPECT_TRUE(w->isClosing());
    EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "DBF" / "Event.ntx"), before);

    ReindexWindow* forced = openReindex(*shell, true);
    EXPECT_EQ(forced->control<QLabel>("VFILETEXT")->text(), "You have to reindex files NOW!");
}

TEST_F(Shell, ReindexPacksTheDeletedRecordsAndRebuildsEveryIndex) {
    {
        // The block closes the table again before the reindex, which counts a table held open as a
        // failure.
        zt::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(rt::Value("FR/2")));
        // This only marks the record; it stays in the file until the table is packed.
        events.Delete();
    }
    // With the file gone the second index has to be made from nothing, not just refilled.
    std::filesystem::remove(dir.path() / "DBF" / "Event2.ntx");
    addPackage("AT/1", "");
    addMemo(memoKey("AT/1", 1));
    // A table is copied only to drop deleted records: the package table, with none, stays the file it was.
    const auto inode = [&](const char* table) {
        // A table copied into a new file gets another inode number, while one left in place keeps
        // its own. 0 stands for a file that cannot be found.
        struct stat st {};
        return ::stat((dir.path() / "DBF" / table).c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t eventFile = inode("Event.dbf"), packageFile = inode("Package.dbf");
    ReindexWindow* w = openReindex(*shell, false);
    // What the window shows while it works: each text as it is drawn, and the bar's positions.
    ProgressLog progress(*w);
    // Paint events reach only a window that is on screen, and without them the log would hold no
    // texts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
    // The click returns when the whole reindex is done, so the results can be checked straight
    // after it.
    QTest::mouseClick(w->control("OKBUTTON"), Qt::LeftButton);
    EXPECT_EQ(progress.texts, (QStringList{"Reindexing ICAOCode.DBF ...", "Reindexing DAVRunin.DBF ...", "Reindexing Event.DBF ...",
                                           "Reindexing Event.DBF Index2...", "Reindexing Package.DBF ...",
                                           "Reindexing Memo.DBF ...", "Reindexing TempMemo.DBF ..."}));
    // The bar goes to 4, the number of events before the deleted one was dropped; three are left
    // at the end.
    EXPECT_EQ(progress.valuesUnder("Reindexing Event.DBF ..."), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(progress.valuesUnder("Reindexing Event.DBF Index2..."), (std::vector<int>{1, 2, 3, 4})) << "the bar starts again";
    const std::vector<int> states = progress.valuesUnder("Reindexing ICAOCode.DBF ...");
    ASSERT_GT(states.size(), 100u) << "one step per state record";
    // Both state indexes run under one text, so a bar that started again for the second would
    // break the rising order.
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << "the second state index goes on from where the first ended";
    // The maximum covers both indexes together, so the bar ends full.
    EXPECT_EQ(progress.maximumUnder("Reindexing ICAOCode.DBF ..."), states.back());
    EXPECT_EQ(w->failures(), 0);
    EXPECT_TRUE(w->isClosing()) << "the window closes by itself";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "DBF" / "Event2.ntx"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Qvwrunin.ntx")) << "start-directory indexes stay there";
    EXPECT_NE(inode("Event.dbf"), eventFile) << "packed into a new file";
    EXPECT_EQ(inode("Package.dbf"), packageFile) << "nothing to drop, nothing copied";
    // Deleted records are made visible, so that one merely marked could not stay hidden from the
    // checks. The switch holds for the whole process and is put back below.
    rt::SetDeleted(false);
    zt::DataServer events("EVENTS");
    EXPECT_EQ(events.LastRec(), 3) << "the deleted event left the file";
    events.SetOrder(2);
    events.GoTop();
    // Only the first four characters are compared, as the field's text may be longer than the key
    // in it.
    EXPECT_EQ(events.GetString("EV1010").substr(0, 4), "AT/1");
    rt::SetDeleted(true);
    EXPECT_EQ(script.unexpected(), 0);
}

// An event index damaged so that a child page lies just below 4 GB (which wrapped to a small
// offset in 32 bits and crashed every start): the program still starts and waits for its user,
// and the reindex window builds the index anew.
TEST_F(Shell, ADamagedEventIndexLetsTheProgramStartAndReindexMendsIt) {
    const std::filesystem::path ntx = dir.path() / "DBF" / "Event.ntx";
    std::string bytes = testsupport::ReadFile(ntx);
    // The header and one page, 1024 bytes each, are the least the offsets below need.
    ASSERT_GE(bytes.size(), 2048u);
    // Reads n bytes with the lowest first, starting from the top one: 00 04 00 00 gives 1024.
    auto get = [&](std::size_t at, int n) {
        unsigned v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // The header holds the root page's offset at byte 4. A page starts with a two-byte key count
    // followed by the two-byte offsets of its items, so root + 2 leads to the first item, which
    // begins with the offset of its child page.
    const unsigned root = get(4, 4), item = get(root + 2, 2);
    // 0xFFFFFC00 is 1024 below 4 GB, so it lies on a page boundary yet far beyond the file. It is
    // stored lowest byte first, as 00 FC FF FF.
    for (int i = 0; i < 4; ++i) bytes[root + item + i] = static_cast<char>((0xFFFFFC00u >> (8 * i)) & 0xFF);
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the program starts.
    std::ofstream(ntx, std::ios::binary | std::ios::trunc) << bytes;
    // The program gets a configuration directory of its own, which keeps it away from the settings
    // of whoever runs the test.
    const std::filesystem::path config = dir.path() / "config";
    std::filesystem::create_directories(config);
    const pid_t program = testsupport::StartProgram(testsupport::BuiltProgram("zephor"), dir.path(), {},
                                                    {{"XDG_CONFIG_HOME", config.string()}});
    // A plain expectation, so that after a failure the process is still killed and waited for.
    EXPECT_TRUE(testsupport::WaitUntilIdle(program)) << "the program did not start";
    ::kill(program, SIGKILL);
    // The program has to be gone before the reindex, so that no file it had open stands in the
    // way.
    testsupport::WaitForProgram(program);
    ReindexWindow* w = openReindex(*shell, false);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->control("OKBUTTON"), Qt::LeftButton);
    EXPECT_EQ(w->failures(), 0);
    zephor::table::DbServer events((dir.path() / "DBF" / "Event.dbf").string());
    ASSERT_TRUE(events.SetIndex(ntx.string())) << events.LastError().message;
    int keys = 0;
    // Opening the index does not read its child pages; only this walk shows that they are sound.
    // Four events give four keys.
    for (events.GoTop(); !events.Eof(); events.Skip()) ++keys;
    EXPECT_EQ(keys, 4);
}

TEST_F(Shell, ReindexReportsATableHeldOpenAndGoesOn) {
    // This server stays open until the test ends, so the package table is in use for the whole
    // reindex.
    zt::DataServer held("PACKAGE");
    ASSERT_TRUE(held.Used());
    ReindexWindow* w = openReindex(*shell, false);
    script.answer(gui::BOXREPLY_OK, "ERROR");
    QTest::mouseClick(w->control("OKBUTTON"), Qt::LeftButton);
    // Only the held table counts as failed, and one box is all that was shown for it.
    EXPECT_EQ(w->failures(), 1);
    EXPECT_EQ(script.unexpected(), 0);
    // A failure does not keep the window open.
    EXPECT_TRUE(w->isClosing());
}

}  // namespace
