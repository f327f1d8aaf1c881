#pragma once
// ZPH2SHELLWINDOW: the main window of ZEPHOR with the shell menu and the commands behind it.
// The windows of the neighbouring subsystems (event and package windows, printing, exchange
// files) are reached through hooks that those subsystems fill in; an empty hook does nothing.
#include "zephor/platform/gui/shell_window.h"

#include <QString>

#include <functional>
#include <set>
#include <string>

namespace zephor::table {
class DbServer;
}

namespace zephor::shell {

class Zph2ShellWindow;

struct Hooks {
    // Each creates its window with the shell as owner, sets it up, shows and registers it.
    std::function<void(Zph2ShellWindow&)> newEvent;                    // EVENTSNEWWINDOW
    std::function<void(Zph2ShellWindow&, long recno)> editEvent;       // EVENTSEDITWINDOW
    std::function<void(Zph2ShellWindow&, const std::string& ev1010, const std::string& ev1016)> newPackage;
    // View Package of an event (on the staging tables while an import is reviewed): the asking
    // window offers a new package when none is recorded, else the package or the list opens.
    std::function<void(QWidget* asker, gui::ShellWindow& shell, const std::string& ev1010, const std::string& ev1016,
                       bool importMode)>
        viewPackages;
    std::function<void(Zph2ShellWindow&)> importData;                  // "&Load Event"
    // The print and export commands of the browsers, on the current record of the browser's table.
    std::function<void(QWidget* owner, zephor::table::DbServer& events)> printEvent;
    std::function<void(QWidget* owner, zephor::table::DbServer& events)> printEventWithPackages;
    std::function<void(QWidget* owner, zephor::table::DbServer& events)> exportEvent;
};
Hooks& hooks();

class Zph2ShellWindow : public gui::ShellWindow {
    Q_OBJECT
public:
    explicit Zph2ShellWindow(QWidget* parent = nullptr);

    // Shows a child window and registers it (the last steps of every command that opens one).
    void openChild(gui::DataWindow* window);

    // The commands of the "&Events" and "&System" popups.
    void BROWSEEVENTS();
    void NEWEVENT();
    void KELOEXPORT();
    void PRINTREPORT();
    void IMPORTDATA();
    void REINDEX(bool force = false);
    void SETDBFDIR();
    void SETIODIR();
    void HELPINDEX();
    void HELPCONTENTS();
    void HELPUSINGHELP();

    // Maintenance methods no menu item reaches.
    void BACKUP();
    void RESTORE();
    void VERIFYINDEXES() {}
    void ZAPIT();

    // The leave question; true to let the shell close.
    bool QUERYCLOSE();

    // A window met a damaged index file (the table library's message): said once per file until
    // the next reindex, which is then offered, the child windows closed so that it can have the
    // tables to itself. Called from within the table operation; the box comes after it.
    void indexDamaged(const QString& message);

private:
    void showHelp(const QString& topic);

    std::set<QString> damagedSaid_;
};

}  // namespace zephor::shell
