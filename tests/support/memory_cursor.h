#pragma once
// A table held in memory behind the cursor interface: records with a deleted flag, orders by a key
// function, a filter by predicate. The record buffer behaves like a table's: assignments stay in
// the buffer until commit or a move writes them, refresh drops them. Windows can be tried on it
// without table files.
#include "zephor/platform/gui/cursor.h"

#include <functional>
#include <vector>

namespace testsupport {

using zephor::gui::FieldInfo;
using zephor::gui::TableCursor;

class MemoryCursor : public TableCursor {
public:
    using Record = std::vector<QVariant>;
    using KeyFn = std::function<QString(const Record&)>;
    using Predicate = std::function<bool(const Record&)>;
    // Turns a filter expression into a predicate; an empty function means the text is refused.
    using FilterCompiler = std::function<Predicate(const QString&)>;

    explicit MemoryCursor(std::vector<FieldInfo> fields);

    // Returns the new order's number (1, 2, ...).
    int addOrder(KeyFn key);
    void setFilterCompiler(FilterCompiler compiler) { compiler_ = std::move(compiler); }
    // Adds a record directly (no notice, position unchanged); values are padded to the fields.
    int addRecord(Record values);
    const Record& record(int recno) const { return records_.at(recno - 1).values; }
    bool isDeleted(int recno) const { return records_.at(recno - 1).deleted; }

    int fieldCount() const override { return static_cast<int>(fields_.size()); }
    FieldInfo fieldInfo(int pos) const override;
    int fieldPos(const QString& name) const override;
    QVariant fieldGet(int pos) const override;
    bool fieldPut(int pos, const QVariant& value) override;
    using TableCursor::fieldGet;
    using TableCursor::fieldPut;

    bool goTop() override;
    bool goBottom() override;
    bool goTo(int recno) override;
    bool skip(int count = 1) override;
    bool eof() const override { return eof_; }
    bool bof() const override { return bof_; }
    int recNo() const override { return recno_; }
    int lastRec() const override { return static_cast<int>(records_.size()); }

    bool seek(const QVariant& key) override;
    int indexOrd() const override { return order_; }
    bool setOrder(int order) override;
    bool setFilter(const QString& expression) override;
    bool clearFilter() override;
    QString filter() const override { return filterText_; }

    bool append() override;
    bool deleteRecord() override;
    bool commit() override;
    bool refresh() override;

    // Record numbers in the current order that pass the filter.
    std::vector<int> visible() const;

private:
    struct Row {
        Record values;
        bool deleted = false;
    };
    QVariant blank(const FieldInfo& f) const;
    QVariant normalise(const FieldInfo& f, const QVariant& v) const;
    bool less(int a, int b) const;
    void load(int recno);  // writes a pending buffer, then makes recno current
    void flush();
    void moveToEof();

    std::vector<FieldInfo> fields_;
    std::vector<Row> records_;
    std::vector<KeyFn> orders_;
    int order_ = 0;
    Predicate filter_;
    QString filterText_;
    FilterCompiler compiler_;
    Record buffer_;
    bool dirty_ = false;
    int recno_ = 1;
    bool eof_ = true;
    bool bof_ = true;
};

}  // namespace testsupport
