#pragma once
// The new-event window EVENTSNEWWINDOW and the edit-event window EVENTSEDITWINDOW: a tab control
// with the seven pages of the report form's event sections, Save and Cancel. The new window
// collects a new event in unbound controls; the edit window shows one record of an event table
// (or of the staging table of an import) and steps through the table.
#include "zephor/events/save_rules.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/table_cursor.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zephor::table {
class DbServer;
}

namespace zephor::events {

class EventsWindow;

// One tab page (NEW_PAGE1 .. EDIT_PAGE7). Its controls are built from the page's item table; an
// edit page binds its entries to the window's table.
class EventPage : public gui::DataWindow, public gui::BroadcastReceiver {
    Q_OBJECT
public:
    EventPage(EventsWindow& window, int page, bool edit);

    int pageNumber() const { return page_; }
    bool isEditPage() const { return edit_; }
    EventsWindow& window() const { return window_; }

    // ENABLEIT / DISABLEIT by the names the windows use ("EV1031", "CB1415", "Detail1Button");
    // unknown names are ignored. ENABLEALL / DISABLEALL switch the section's dependent controls.
    void ENABLEIT(const QString& name);
    void DISABLEIT(const QString& name);
    void ENABLEALL();
    void DISABLEALL();
    void FOCUSIT(const QString& name);

    // Value accessors of the unbound controls, set as the program (not the user) sets them.
    void setCombo(const QString& name, const QVariant& value);
    void setTick(const QString& name, bool ticked);
    void setEntry(const QString& name, const QString& text);

    // The handlers of the page's check boxes, lists and detail buttons (the user's actions).
    void BUTTONCLICK(const QString& name);
    void LISTBOXSELECT(const QString& name);
    void DETAILBUTTON(int memoNumber);

    void receiveBroadcastMessage(const QString& symbol) override;

    // Adds the page's controls to a snapshot of the window.
    void snapshot(FormSnapshot& form) const;

private:
    void fillLists();
    void applyRule(const struct GoverningRule& rule, bool matches);
    void zeroItem(const QString& name);
    void switchNamed(const QString& name, bool enable);
    QWidget* valueControl(const QString& name) const;

    EventsWindow& window_;
    int page_;
    bool edit_;
    bool registered_ = false;
    std::map<QString, QVariant> lastValue_;
};

class EventsWindow : public gui::DataWindow {
    Q_OBJECT
public:
    EventPage& page(int n) const { return *pages_.at(n - 1); }
    gui::TabControl& tabs() const { return *tabs_; }
    bool importMode() const { return import_; }
    // The new window's copies of items 1015 and 1016.
    virtual bool hasC1015() const { return false; }
    virtual QString C1015() const { return {}; }
    virtual QString C1016() const { return {}; }
    virtual void setC1015(const QString&) {}
    virtual void setC1016(const QString&) {}

protected:
    EventsWindow(QWidget* owner, bool edit);
    void createPages();
    FormSnapshot takeSnapshot() const;
    // Runs the completeness checks through the boxes; nullopt when the save stops, else the
    // completion flag.
    std::optional<bool> askCompleteness(const std::optional<Finding>& finding);

    bool edit_;
    bool import_ = false;
    gui::TabControl* tabs_ = nullptr;
    std::array<EventPage*, 7> pages_{};
};

class EventsNewWindow : public EventsWindow {
    Q_OBJECT
public:
    // owner: the shell window; table: the event table to append to (default: a new EVENTS).
    explicit EventsNewWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table = {});

    EventsNewWindow* SETUP();
    void SETUPMENU();
    void OKBUTTON();
    void CANCELBUTTON();

    bool hasC1015() const override { return c1015Set_; }
    QString C1015() const override;
    QString C1016() const override;
    void setC1015(const QString& code) override;
    void setC1016(const QString& text) override;

protected:
    void closeNotice() override;

private:
    bool c1015Set_ = false;
};

class EventsEditWindow : public EventsWindow, public gui::CursorListener {
    Q_OBJECT
public:
    // owner: the shell window; table: the table whose record is edited (default: a new EVENTS;
    // the import passes a new TEMPEVENTS).
    explicit EventsEditWindow(QWidget* owner, std::unique_ptr<gui::DbServerCursor> table = {});
    ~EventsEditWindow() override;

    EventsEditWindow* SETUP(long recno, std::optional<QString> what = std::nullopt);
    void SETUPMENU();
    void SETUPDATA();

    QString CWHAT() const;
    double NPACKAGES() const { return npackages_; }

    bool SKIPNEXT();
    bool SKIPPREVIOUS();
    bool GOTOP();
    bool GOBOTTOM();
    void OKBUTTON();
    void CANCELBUTTON();
    void DELETEBUTTON();
    void VIEWPACKAGE();
    void PRINTBUTTON();
    void EDITFIND() {}

    gui::DbServerCursor& table() const;
    void cursorNotice(gui::Notice notice, const QString& field) override;

    // Resets a memo item whose memo was deleted: in the stored record at once, and in the
    // window's record buffer, leaving every other unsaved change where it is.
    void memoDeleted(const char* itemField, const char* keyField);

protected:
    void closeNotice() override;

private:
    bool move(const std::function<void()>& step);
    void acceptImport();
    void dropUnsaved();

    double npackages_ = 0;
    bool saved_ = false;
    zephor::table::RecordStamp stamp_;  // the record as the window read it
};

// --- Neighbours reached through hooks ---
// Printing from the edit window. Without a hook the call does nothing (the package windows go
// through the shell's hooks).
struct EventHooks {
    std::function<void(QWidget* owner, zephor::table::DbServer& events)> printEvent;
};
EventHooks& eventHooks();

// Opens the windows as the shell's commands and the import do: created with the shell as owner,
// set up, shown and registered.
EventsNewWindow* openNewEvent(gui::ShellWindow& shell);
EventsEditWindow* openEditEvent(gui::ShellWindow& shell, long recno);
EventsEditWindow* openImportReview(gui::ShellWindow& shell, long stagedRecno);

// Fills the shell's hooks for New Event, New Record and Edit Record. Called once at start-up.
void installEventWindows();

}  // namespace zephor::events
