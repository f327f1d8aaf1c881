#pragma once
// The three event browsers: "Browse Events" (the working list), "Print an Event" and "Copy an
// Event to an KELO file". Each shows the events of its own instance of the event table in a
// read-only grid, carries the child menu, and follows the broadcasts of the other windows.
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/grid.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/platform/gui/table_watch.h"
#include "zephor/shell/events_sub_form.h"

#include <QString>

#include <optional>

namespace zephor::shell {

class Zph2ShellWindow;

class EventBrowser : public gui::DataWindow, public gui::BroadcastReceiver {
    Q_OBJECT
public:
    enum class Kind { Events, Report, Export };  // EVENTSBROWSER, EVENTREPORTBROWSER, EVENTEXPORTBROWSER

    // Creates the browser with the shell as owner and runs its SETUP.
    static EventBrowser* create(Zph2ShellWindow& shell, Kind kind);

    EventBrowser(Zph2ShellWindow& shell, Kind kind);
    ~EventBrowser() override;

    EventBrowser* SETUP();
    Kind kind() const { return kind_; }
    Zph2ShellWindow& shellWindow() const { return shell_; }

    // The grid sub-window EVENTSSUB_FORM, its grid and its own EVENTS.
    EventsSubForm& subForm() { return *sub_; }
    gui::DataBrowser& grid() { return sub_->grid(); }
    bool showsRecord();
    gui::DbServerCursor& table() { return sub_->table(); }
    zephor::tables::DataServer& events() { return sub_->events(); }

    const std::optional<QString>& CCRIT() const { return ccrit_; }
    bool LRESIZE() const { return resize_; }

    void receiveBroadcastMessage(const QString& symbol) override;

    void GOTOP();
    void GOBOTTOM();
    void SKIPPREVIOUS();
    void SKIPNEXT();
    void NEWBUTTON();
    void EDITBUTTON();
    void DELETEBUTTON();
    void PRINTBUTTON();
    void VIEWPACKAGE();
    void SORTBUTTON();
    void FILTERBUTTON();
    void EDITFIND();
    void EXPORTEVENT();

protected:
    void closeNotice() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFilterAndOrder();
    void placeGrid();

    Zph2ShellWindow& shell_;
    Kind kind_;
    EventsSubForm* sub_ = nullptr;  // a child widget of the browser
    gui::TableWatch* watch_ = nullptr;  // what other processes did to the events
    std::optional<QString> ccrit_;
    bool resize_ = false;
};

}  // namespace zephor::shell
