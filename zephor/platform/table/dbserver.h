#pragma once
// DbServer: a cursor over one dBASE III table file (DBF) with its NTX index orders.
//
// Several servers may hold one file; within one process they share the file's state (record
// count, index contents), so a commit or a rebuilt index of one is seen by the others at their
// next movement. Every open takes flock(LOCK_SH) on the table; an exclusive open takes
// flock(LOCK_EX | LOCK_NB) and fails while the file is open anywhere else, in this process or
// another. The file lock (FLock) is an fcntl byte-range lock, as is the lock byte each write
// takes for its moment (a report run that allows no changes holds it as well). There are no
// record locks: the windows take none, and a write goes into the record as it stands in the file.
//
// Character fields hold CP850 text in the file; FieldGet gives and FieldPut takes UTF-8.
// A character field reads back at its full width, blank-filled. A number that does not fit its
// field is refused (Status::Overflow), never stored as asterisks; text is cut to the width.
//
// A write goes to the record buffer; it reaches the file (and the indexes) on Commit or when the
// cursor moves, closes or appends. Only the fields written through this server (and the deletion
// mark) are written then, into the record as it stands in the file: what another cursor wrote to
// other fields of the record stays. Failures also go to the error hook (status.h).
//
// A process ended part-way through a change (killed, crashed) leaves a note beside the table of
// what was in flight (intent.h); the next open by another process rebuilds the index files named
// there and removes the blank records and temporary files it left. A pack writes the packed
// table beside the old one and renames it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "createtable.h"
#include "fieldspec.h"
#include "filespec.h"
#include "hyperlabel.h"
#include "notice.h"
#include "status.h"
#include "zephor/platform/runtime/value.h"

namespace zephor::table {

namespace detail {
class Cursor;
}

class DbServer {
public:
    using Value = zephor::rt::Value;
    using Filter = std::function<bool(DbServer&)>;
    // Called once per record read while an index is built (order condition's evaluation block).
    using Progress = std::function<void(DbServer&)>;

    DbServer();
    // Opens at once (see Open); test Used() or LastStatus().
    explicit DbServer(std::string_view file, bool shared = true, bool readOnly = false,
                      std::string_view driver = "DBFNTX");
    ~DbServer();
    DbServer(DbServer&&) noexcept;
    DbServer& operator=(DbServer&&) noexcept;
    DbServer(const DbServer&) = delete;
    DbServer& operator=(const DbServer&) = delete;

    // Opens the table: a name without a directory is found along the search path (case-
    // insensitively, ".dbf" added when there is no extension). Shared or exclusive; read-only.
    // Goes to the first record in file order.
    bool Open(const FileSpec& file, bool shared = true, bool readOnly = false, std::string_view driver = "DBFNTX");
    bool Open(std::string_view file, bool shared = true, bool readOnly = false, std::string_view driver = "DBFNTX");
    // Writes a pending record, tells the clients, closes indexes and table. Always leaves the
    // server closed; false when the pending write failed.
    bool Close();

    bool Used() const;                              // open
    const std::filesystem::path& FilePath() const;  // the table file as found
    std::string Name() const;                       // file name without directory and extension, upper case

    // Status of the last operation (Ok after success): the platform's "status is NIL".
    Status LastStatus() const;
    const Error& LastError() const;

    // The server's label (class symbol, caption, help context).
    HyperLabel Label;

    // --- Structure ---
    int FCount() const;
    int FieldPos(std::string_view name) const;  // 1-based; 0 when absent (case-insensitive)
    std::string FieldName(int pos) const;       // upper case; "" when out of range
    const FieldDef* FieldInfo(int pos) const;   // nullptr when out of range
    // Binds a field spec to a field, as the open routine of the table classes does; false when
    // the position names no field.
    bool SetDataField(int pos, DataField field);

    // --- Fields of the current record ---
    Value FieldGet(std::string_view name) const;
    Value FieldGet(int pos) const;
    bool FieldPut(std::string_view name, const Value& v);
    bool FieldPut(int pos, const Value& v);
    // The stored (CP850) bytes of a field, full width; for copying between tables unchanged.
    std::string FieldGetRaw(int pos) const;
    bool FieldPutRaw(int pos, std::string_view bytes);
    // Convenience readers.
    std::string GetString(std::string_view name) const { return FieldGet(name).AsString(); }
    double GetNumber(std::string_view name) const { return FieldGet(name).AsNumber(); }
    bool GetLogical(std::string_view name) const { return FieldGet(name).AsLogical(); }
    zephor::rt::Date GetDate(std::string_view name) const { return FieldGet(name).AsDate(); }

    // --- Orders ---
    // Opens an NTX file (".ntx" added when there is no extension; found like the table) and adds
    // its order after those open. The first order opened on a server becomes the selected one;
    // later ones leave the selection alone. Never moves the cursor.
    bool SetIndex(std::string_view index);
    bool SetOrder(int order);    // 0: record order; 1..OrderCount()
    int IndexOrd() const;        // selected order, 0 for record order
    int OrderCount() const;
    std::string IndexKey(int order = 0) const;   // key expression (0: selected order)
    std::filesystem::path IndexFile(int order = 0) const;
    // Builds an index file over all records (deleted ones included) from a key expression: field
    // names, DTOS(field), UPPER(field), STR(field[,len[,dec]]) joined by "+", without regard to
    // case. ".ntx" is added when there is no extension. An order already open on that file is
    // rebuilt in place (every cursor of this process sees it); otherwise the order is added. The
    // built order becomes the selected order and the cursor goes to its first record. The
    // progress callback set by SetOrderCondition runs once per record read.
    // Both this and Reindex need the table to themselves: on a shared open they refuse with
    // Status::InUse ("The file ... is in use") while another process holds the table open.
    bool CreateIndex(std::string_view file, std::string_view keyExpression);
    void SetOrderCondition(Progress eval);  // empty function: none
    bool Reindex();  // rebuild every open order

    // --- Movement ---
    bool GoTop();
    bool GoBottom();
    bool GoTo(long recno);  // any record, hidden or not; beyond the end: end of file
    bool Skip(long n = 1);
    bool Eof() const;
    bool Bof() const;
    long RecNo() const;    // LastRec()+1 at end of file
    long LastRec() const;  // records in the file, deleted ones included
    long RecCount() const { return LastRec(); }
    bool Refresh();        // re-read the current record, dropping unwritten changes
    // Seek on the selected order. A shorter key matches as a prefix; no soft seek: when no visible
    // record matches, end of file and false. Keys: text (UTF-8), a date (as DTOS) or a number for
    // a numeric key. Without an order: false (Status::BadArgument). The result stays in
    // GetPlace().found until the cursor moves again.
    bool Seek(const Value& key);
    // Where the cursor stands: its record, the end and beginning flags and the last seek's
    // result. A view that reads other records comes back with SetPlace, which re-reads the
    // record and sends no notice.
    struct Place {
        long recno = 0;
        bool eof = true, bof = true, found = false;
    };
    Place GetPlace() const;
    bool SetPlace(const Place& place);

    // A predicate hides the records for which it gives false, in every movement. The cursor stays
    // where it is until it moves. Clearing: an empty function.
    bool SetFilter(Filter f);
    bool ClearFilter() { return SetFilter(Filter{}); }
    // A filter given as text in the filter syntax: comparisons (=, ==, <>, !=, #, <, <=, >, >=) of
    // fields, 'text' and number constants and the functions substr, dtoc, dtos, ctod, upper,
    // lower, trim, alltrim, str and val, joined by .and., .or., .not. and parentheses. Text
    // compared with "=" matches when it begins with the right-hand text. An empty (blank) text
    // clears the filter. An expression that cannot be evaluated is refused (Status::BadFilter)
    // and the filter in force stays.
    bool SetFilterExpression(std::string_view expression);

    // --- Changes ---
    bool Append();   // blank record, current; written and put into the orders at once
    bool Delete();   // marks the current record; it stays current
    bool Deleted() const;
    bool Commit();   // writes the record buffer and the indexes, then syncs the table file
    // Need an exclusive open: empty the table / remove the deleted records. Zap rebuilds the open
    // indexes; a pack drops the removed records' entries from them and numbers the rest anew,
    // and with no record marked deleted leaves the table and its indexes as they are. Both give
    // false (Status::NotExclusive) on a shared open.
    bool Zap();
    bool Pack();

    // --- Lock ---
    // The file lock: refused while another server or process holds it; held until Close.
    bool FLock();

    // --- Copying ---
    // Tables only: exchange files are written and read as text by zephor/exchange itself, which
    // quotes, checks a whole file before it stages anything and keeps lines longer than the
    // export line table's field.
    // Appends every visible record of `source` (filter and deleted setting apply), field by field
    // by name; text cut, numbers that do not fit are refused for that field (left empty).
    bool AppendDB(DbServer& source);

    // --- Notifications ---
    ClientId RegisterClient(NotifyFn fn);
    void UnRegisterClient(ClientId id);
    void SuspendNotification();  // nested; notices are dropped while suspended
    void ResetNotification();

private:
    std::unique_ptr<detail::Cursor> c_;
    Error lastError_;
    friend class detail::Cursor;
};

// Works off the notes that writers ended part-way left beside the tables of `directory`: each
// table with one is opened once, which rebuilds the index files the note names and removes the
// blank records it lists. For a program's start, before any window shows the tables.
void RepairUnfinishedWork(const std::filesystem::path& directory);

}  // namespace zephor::table
