#pragma once
// The package windows: "Edit Package" and "Add new package" with their four tab pages, and the
// browser of one event's packages ("Packages types involved"). The functions at the end are what
// the event browsers, the event windows and the import call to open them.
#include "zephor/packages/memo_keys.h"
#include "zephor/packages/package_forms.h"
#include "zephor/packages/package_save.h"
#include "zephor/packages/package_sub_form.h"
#include "zephor/platform/gui/controls.h"
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/table/record_stamp.h"
#include "zephor/platform/gui/grid.h"
#include "zephor/platform/gui/table_watch.h"

#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace zephor::gui {
class ShellWindow;
class TableCursor;
}  // namespace zephor::gui

namespace zephor::packages {

class PackageWindow;

// One tab page (EDITPACKAGE_PAGE1 .. NEWPACKAGE_PAGE4), built from its page table.
class PackagePage : public gui::DataWindow, public gui::BroadcastReceiver {
    Q_OBJECT
public:
    PackagePage(PackageWindow& window, const PageSpec& spec, WindowMode mode);

    const PageSpec& spec() const { return spec_; }
    PackageWindow& window() const { return window_; }

    // The named value of a data control (ACCESS) and its assignment (ASSIGN), which runs no rule.
    // Bound entries read and write their field of the current record.
    QVariant value(const QString& name) const;
    void setValue(const QString& name, const QVariant& value);
    bool hasControl(const QString& name) const { return control(name) != nullptr; }
    // Whether the control of that name shows a field of the record (edit pages' entries).
    bool isBound(const QString& name) const { return bound_.count(name.toUpper()) > 0; }

    // Switches by item name ("EV1712", "DetailButton"); unknown names do nothing.
    PackagePage* ENABLEIT(const QString& item);
    PackagePage* DISABLEIT(const QString& item);
    PackagePage* ENABLEALL();
    PackagePage* DISABLEALL();

    // The narrative page of the edit window registers with the shell to hear of deleted memos.
    void registerWithShell();
    void receiveBroadcastMessage(const QString& symbol) override;

private:
    void applyRule(const RuleSpec& rule, bool disable);
    void onListChanged(const RuleSpec& rule);
    void switchItem(const QString& item, bool enable);

    PackageWindow& window_;
    const PageSpec& spec_;
    WindowMode mode_;
    bool assigning_ = false;
    bool registered_ = false;
    std::set<QString> bound_;
    std::map<QString, QVariant> lastList_;
};

// What the two windows share: the table object, the four pages, the named values across them
// and the snapshot the save rules read.
class PackageWindow : public gui::DataWindow, public gui::CursorListener {
    Q_OBJECT
public:
    PackageWindow(gui::ShellWindow& shell, WindowMode mode, std::unique_ptr<gui::TableCursor> table);
    ~PackageWindow() override;

    WindowMode mode() const { return mode_; }
    gui::ShellWindow& shellWindow() const { return shell_; }
    gui::TableCursor& table() const { return *table_; }
    PackagePage& page(int n) const { return *pages_.at(static_cast<size_t>(n - 1)); }
    gui::TabControl& tabs() const { return *tabs_; }
    bool importMode() const { return importMode_; }

    PackageSnapshot snapshot() const;

    virtual void OKBUTTON() = 0;
    void CANCELBUTTON();
    // The narrative page's Details button.
    virtual void detailButton() = 0;
    // The narrative page heard MEMOTEXTDELETE.
    virtual void memoDeleted() {}

    void cursorNotice(gui::Notice notice, const QString& field) override;

protected:
    // The completeness question of a gap; true when the user lets the save go on.
    bool askGap(const Gap& gap);
    bool applyFields(const std::vector<FieldAssign>& fields);
    void broadcastPackage();
    bool flushPages();
    // Writes the record; a failure is shown and leaves the window as it is.
    bool writeRecord();
    void reportTableError(const QString& what);

    bool importMode_ = false;

private:
    gui::ShellWindow& shell_;
    WindowMode mode_;
    std::unique_ptr<gui::TableCursor> table_;
    gui::TabControl* tabs_ = nullptr;
    std::array<PackagePage*, 4> pages_{};
};

// PACKAGEEDITWINDOW
class PackageEditWindow : public PackageWindow {
    Q_OBJECT
public:
    // Without a table object the window opens its own PACKAGE.
    explicit PackageEditWindow(gui::ShellWindow& shell, std::unique_ptr<gui::TableCursor> table = nullptr);

    PackageEditWindow* SETUP(long recno, const QString& mode = {});
    void SETUPMENU();
    void SETUPDATA();
    QString CWHAT() const;

    void OKBUTTON() override;
    void DELETEBUTTON();
    void PRINTBUTTON();
    void GOTOP();
    void GOBOTTOM();
    void SKIPNEXT();
    void SKIPPREVIOUS();
    void detailButton() override;
    void memoDeleted() override;

private:
    void moveTo(const std::function<void()>& move);

    MemoKeyReservation memoKey_;
    zephor::table::RecordStamp stamp_;  // the record as the window read it
};

// PACKAGENEWWINDOW
class PackageNewWindow : public PackageWindow {
    Q_OBJECT
public:
    // importMode: the table object is the import's staging table (no index to rebuild).
    explicit PackageNewWindow(gui::ShellWindow& shell, std::unique_ptr<gui::TableCursor> table = nullptr,
                              bool importMode = false);

    PackageNewWindow* SETUP(const std::string& ev1010, const std::string& ev1016);
    void SETUPMENU();
    QString CEV1010() const;
    QString CEV1016() const;
    const std::string& COP_MEMO() const { return memoKey_.key(); }

    void OKBUTTON() override;
    void detailButton() override;

protected:
    void closeNotice() override;

private:
    MemoKeyReservation memoKey_;
};

// PACKAGEBROWSER with its grid PACKAGESUB_FORM.
class PackageBrowser : public gui::DataWindow, public gui::BroadcastReceiver {
    Q_OBJECT
public:
    // Without a table object the browser's list opens its own PACKAGE.
    explicit PackageBrowser(gui::ShellWindow& shell, std::unique_ptr<gui::TableCursor> table = nullptr);
    ~PackageBrowser() override;

    PackageBrowser* SETUP(const std::string& ev1010, const QString& mode = {});
    void SETUPMENU();
    QString CWHAT() const { return cwhat_; }
    bool LRESIZE() const { return resize_; }
    PackageSubForm& subForm() const { return *sub_; }
    gui::DataBrowser& grid() const { return sub_->grid(); }
    bool showsRecord() const;
    gui::TableCursor& table() const { return sub_->table(); }

    void EDITBUTTON();
    void NEWBUTTON();
    void DELETEBUTTON();
    void PRINTBUTTON();
    void GOTOP();
    void GOBOTTOM();
    void SKIPPREVIOUS();
    bool SKIPNEXT();
    void receiveBroadcastMessage(const QString& symbol) override;

protected:
    void closeNotice() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    gui::ShellWindow& shell_;
    PackageSubForm* sub_ = nullptr;  // a child widget of the browser
    gui::TableWatch* watch_ = nullptr;  // what other processes did to the packages
    QString cwhat_;
    bool resize_ = false;
};

// --- Opening the windows -----------------------------------------------------------------------
// A new instance of the package table, or of the import's staging table.
std::unique_ptr<gui::TableCursor> openPackageTable(bool importMode);

// Each creates its window with the shell as owner, sets it up, shows and registers it.
PackageNewWindow* openNewPackage(gui::ShellWindow& shell, const std::string& ev1010, const std::string& ev1016,
                                 bool importMode = false);
PackageEditWindow* openEditPackage(gui::ShellWindow& shell, long recno, bool importMode = false);
PackageBrowser* openPackageBrowser(gui::ShellWindow& shell, const std::string& ev1010, bool importMode = false);

// View Package of the events browser and the edit-event window: none recorded asks to add one
// (the box owned by `asker`, else the shell), one opens it, more open the browser. The caller
// tests the event's item 1150 first.
void viewPackages(gui::ShellWindow& shell, const std::string& ev1010, const std::string& ev1016,
                  bool importMode = false, QWidget* asker = nullptr);

// Fills the hooks through which the event browsers and the event windows (also in an import's
// review) open the package windows. Called once at start-up.
void installPackageWindows();

// What the print work provides: printing the package on which the table object stands.
struct PackageHooks {
    std::function<void(QWidget* owner, gui::TableCursor& packages)> printPackage;
};
PackageHooks& packageHooks();

}  // namespace zephor::packages
