#pragma once
// The cursor interface over a table of the table library: the windows bound to it follow the
// table's notices. The table is either owned (a window's own instance of a table class) or lent.
//
// A filter given as expression text goes to the table library's evaluator, or, when the caller
// set one, through its own compiler into a predicate.
#include "zephor/platform/gui/cursor.h"
#include "zephor/platform/table/dbserver.h"
#include "zephor/platform/table/record_stamp.h"

#include <functional>
#include <memory>

namespace zephor::gui {

class DbServerCursor : public TableCursor {
public:
    using Filter = zephor::table::DbServer::Filter;
    using FilterCompiler = std::function<Filter(const QString&)>;

    explicit DbServerCursor(std::unique_ptr<zephor::table::DbServer> server);
    ~DbServerCursor() override;

    zephor::table::DbServer& server() { return *server_; }
    const zephor::table::DbServer& server() const { return *server_; }

    void setFilterCompiler(FilterCompiler compiler) { compiler_ = std::move(compiler); }
    // Sets a predicate with the text that stands for it.
    bool setFilter(Filter filter, const QString& text);

    int fieldCount() const override;
    FieldInfo fieldInfo(int pos) const override;
    int fieldPos(const QString& name) const override;
    QVariant fieldGet(int pos) const override;
    bool fieldPut(int pos, const QVariant& value) override;
    using TableCursor::fieldGet;
    using TableCursor::fieldPut;

    bool goTop() override { return server_->GoTop(); }
    bool goBottom() override { return server_->GoBottom(); }
    bool goTo(int recno) override { return server_->GoTo(recno); }
    bool skip(int count = 1) override { return server_->Skip(count); }
    Place place() const override;
    void returnTo(const Place& place) override;
    bool eof() const override { return server_->Eof(); }
    bool bof() const override { return server_->Bof(); }
    int recNo() const override { return static_cast<int>(server_->RecNo()); }
    int lastRec() const override { return static_cast<int>(server_->LastRec()); }

    bool seek(const QVariant& key) override;
    int indexOrd() const override { return server_->IndexOrd(); }
    bool setOrder(int order) override;
    bool setFilter(const QString& expression) override;
    bool clearFilter() override;
    QString filter() const override { return filterText_; }

    bool append() override { return server_->Append(); }
    bool deleteRecord() override { return server_->Delete(); }
    bool commit() override { return server_->Commit(); }
    bool refresh() override { return server_->Refresh(); }

    void suspendNotification() override;
    void resetNotification() override;

private:
    void attach();
    void onNotice(zephor::table::Notice notice, std::string_view field);

    std::unique_ptr<zephor::table::DbServer> owned_;
    zephor::table::DbServer* server_;
    zephor::table::ClientId client_ = 0;
    FilterCompiler compiler_;
    QString filterText_;
    bool settingFilter_ = false;
};

// Values between the runtime and the windows.
// Before a window writes the record it shows, against what the window read (`stamp`): Save when
// nobody changed the record since. When another window or user deleted it, says so (Deleted: the
// caller closes the window unsaved). When another changed it, says that nothing is saved and
// offers to load the stored record: Reloaded (`reload` has run) or Kept.
enum class StampAnswer { Save, Reloaded, Kept, Deleted };
StampAnswer checkRecordStamp(QWidget* owner, const zephor::table::RecordStamp& stamp, const std::function<void()>& reload);

QVariant toVariant(const zephor::rt::Value& value);
zephor::rt::Value toValue(const QVariant& value, char type);

}  // namespace zephor::gui
