#pragma once
// The windows see a table only through this cursor: fields by name, movement, order and filter,
// and the notices a table sends to the windows bound to it. The table layer provides an adapter;
// tests use their own table in memory (tests/support).
//
// Values travel as QVariant: character fields as QString (blank-padded to the width), numbers as
// double, dates as QDate (a null QDate is the empty date), logicals as bool.
#include <QDate>
#include <QString>
#include <QVariant>

#include <vector>

namespace zephor::gui {

enum class FieldType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L', Memo = 'M' };

struct FieldInfo {
    QString name;
    FieldType type = FieldType::Character;
    int length = 0;
    int decimals = 0;
};

// What changed, as the table tells its windows.
enum class Notice {
    FieldChanged,   // one field of the current record was assigned (field name given)
    RecordChanged,  // the cursor moved to another record or re-read the current one
    FileChanged,    // records were appended, deleted, packed or zapped
    OrderChanged,   // another order was selected
    FilterChanged,  // the filter was set or cleared
};

class CursorListener {
public:
    virtual ~CursorListener() = default;
    virtual void cursorNotice(Notice notice, const QString& field) = 0;
};

class TableCursor {
public:
    TableCursor() = default;
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;
    virtual ~TableCursor();

    // Fields, 1-based positions; fieldPos gives 0 for an unknown name (case-insensitive).
    virtual int fieldCount() const = 0;
    virtual FieldInfo fieldInfo(int pos) const = 0;
    virtual int fieldPos(const QString& name) const = 0;
    virtual QVariant fieldGet(int pos) const = 0;
    virtual bool fieldPut(int pos, const QVariant& value) = 0;

    // Movement in the current order, honouring the filter and the hiding of deleted records.
    virtual bool goTop() = 0;
    virtual bool goBottom() = 0;
    virtual bool goTo(int recno) = 0;
    virtual bool skip(int count = 1) = 0;
    // Where the cursor stands, for a view that reads other records and comes back without a
    // trace: the record, the end flags and the last seek's result. No notice is sent.
    struct Place {
        int recno = 0;
        bool eof = true, bof = true, found = false;
    };
    virtual Place place() const { return {recNo(), eof(), bof(), false}; }
    virtual void returnTo(const Place& place);
    virtual bool eof() const = 0;
    virtual bool bof() const = 0;
    virtual int recNo() const = 0;
    virtual int lastRec() const = 0;

    // Seeks a key on the selected order: a shorter key matches as a prefix; without a match the
    // cursor stands at the end and the result is false.
    virtual bool seek(const QVariant& key) = 0;

    virtual int indexOrd() const = 0;
    virtual bool setOrder(int order) = 0;
    virtual bool setFilter(const QString& expression) = 0;
    virtual bool clearFilter() = 0;
    virtual QString filter() const = 0;

    virtual bool append() = 0;
    virtual bool deleteRecord() = 0;
    virtual bool commit() = 0;
    virtual bool refresh() = 0;

    // By name; an unknown field reads as an invalid QVariant and cannot be assigned.
    QVariant fieldGet(const QString& name) const;
    bool fieldPut(const QString& name, const QVariant& value);

    // Notices. A listener that removes itself (or another) while being told is safe.
    void addListener(CursorListener* listener);
    void removeListener(CursorListener* listener);
    // Nested; notices are dropped while suspended. A table adapter passes them on to its table.
    virtual void suspendNotification() { ++suspended_; }
    virtual void resetNotification() {
        if (suspended_ > 0) --suspended_;
    }
    bool notificationsSuspended() const { return suspended_ > 0; }

protected:
    void notify(Notice notice, const QString& field = {});

private:
    std::vector<CursorListener*> listeners_;
    int suspended_ = 0;
};

// Texts of values as the windows show them.
QString valueText(const FieldInfo& field, const QVariant& value);

}  // namespace zephor::gui
