#pragma once
// The cursor behind a DbServer: its place in one shared table (sharedtable.h), the record buffer,
// the orders, filter and clients of the server, and the locks it holds. Its work is spread over
// the files named for each concern: cursor_movement.cpp, record_fields.cpp, record_changes.cpp,
// index_orders.cpp, record_locks.cpp, unfinished_work.cpp and table_copy.cpp.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zephor/platform/table/dbserver.h"
#include "zephor/platform/table/sharedtable.h"

namespace zephor::table::detail {

// An fcntl byte-range lock on the table's descriptor (F_RDLCK, F_WRLCK or F_UNLCK); `wait` blocks
// until it is granted.
bool SetLock(int fd, short type, off_t start, off_t len, bool wait);

class Cursor {
public:
    explicit Cursor(DbServer* owner) : owner_(owner) {}
    ~Cursor() { Detach(); }

    DbServer* owner_;
    std::shared_ptr<SharedTable> t_;
    bool shared_ = true;
    bool readOnly_ = false;
    std::vector<std::shared_ptr<NtxIndex>> orders_;
    int order_ = 0;
    uint32_t recno_ = 0;
    bool eof_ = true, bof_ = true, found_ = false;
    std::string buf_, orig_;
    bool dirty_ = false;
    // The last write of the buffer failed and was reported: a move, close or append drops the
    // change instead of writing it after all; Commit, or a field written anew, tries again.
    bool refused_ = false;
    NtxIndex::Pos pos_;
    uint64_t posGen_ = ~0ULL;
    const NtxIndex* posIdx_ = nullptr;
    DbServer::Filter filter_;
    DbServer::Progress progress_;
    std::vector<std::optional<DataField>> dataFields_;
    std::vector<std::pair<ClientId, NotifyFn>> clients_;
    ClientId nextClient_ = 1;
    int suspended_ = 0;
    bool myFileLock_ = false;

    Error& err() { return owner_->lastError_; }
    bool Fail(Status s, std::string msg) {
        err() = {s, std::move(msg)};
        ReportError(err());
        return false;
    }
    void Changed() {
        dirty_ = true;
        refused_ = false;
    }
    bool Ok() {
        err() = {};
        return true;
    }
    std::string TableName() const { return t_ ? t_->path.filename().string() : std::string(); }
    const DbfHeader& H() const { return t_->hdr; }
    uint32_t Count() const { return t_->hdr.recCount; }
    std::string Blank() const { return std::string(t_->hdr.recordSize, ' '); }
    NtxIndex* Ord() const { return order_ > 0 ? orders_[order_ - 1].get() : nullptr; }

    bool Need() {
        if (!t_) return Fail(Status::NotOpen, "The table is not open");
        return true;
    }
    bool NeedWritable() {
        if (!Need()) return false;
        if (readOnly_ || !t_->writable) return Fail(Status::ReadOnly, "The table " + TableName() + " is read-only");
        return true;
    }
    bool NeedExclusive(const char* what) {
        if (!NeedWritable()) return false;
        if (!t_->exclusive)
            return Fail(Status::NotExclusive, std::string(what) + " needs " + TableName() + " opened exclusively");
        return true;
    }

    // --- The shared table and the clients (dbserver.cpp) ---
    void Detach();
    void Notify(Notice n, std::string_view field = {});
    void TellOthers(uint32_t recno);

    // --- Movement (cursor_movement.cpp) ---
    bool Load(uint32_t r);
    void SetEof();
    bool Visible();
    NtxIndex::Pos CurrentPos();
    void Remember(const NtxIndex::Pos& p);
    bool NatFrom(long from, int dir);
    bool OrdFrom(NtxIndex::Pos p, int dir);
    bool OrdStep(int dir);  // from the current record's place in the order
    bool First(int dir);
    void MoveStarts();
    bool MoveEnds();
    bool GoEnd(int dir);
    bool SkipBy(long n);
    std::string SeekBytes(const rt::Value& key, const NtxIndex& idx);
    bool Seek(const rt::Value& key);
    bool GoTo(long r);

    // --- Field values (record_fields.cpp) ---
    const DbfField* FieldAt(int pos) const;
    int PosOf(std::string_view name) const;
    rt::Value Get(int pos);
    bool Encode(const DbfField& f, const rt::Value& v, std::string& out);
    bool Put(int pos, const rt::Value& v);
    bool PutRaw(int pos, std::string_view bytes);
    bool PutText(const DbfField& f, std::string_view text, bool& overflow);

    // --- Writing records, emptying and packing (record_changes.cpp) ---
    void StampDate();
    bool Flush();
    bool PutBackIndexes(uint32_t r, const std::string& written, const std::string& before);
    bool Append();
    void TakeBackAppend(uint32_t n, off_t at, bool indexed);
    bool SetDeletedFlag(bool del);
    bool Truncate(uint32_t count);
    bool Zap();
    bool AnyDeleted(uint32_t n);
    bool Pack();

    // --- Index orders (index_orders.cpp) ---
    bool SaveIndex(const std::shared_ptr<NtxIndex>& idx);
    bool UpdateIndexes(uint32_t r, const std::string* before, const std::string& after, bool locked = false);
    void ReloadIfChanged(NtxIndex* idx);
    bool Build(NtxIndex& idx);
    bool RebuildAll();
    bool CreateIndex(std::string_view file, std::string_view expr);
    bool SetIndex(const FileSpec& specIn);

    // --- Locks (record_locks.cpp) ---
    bool TakeWholeTable(bool& release);
    // Takes the lock byte that writes to the table are serialised on, which a report run that
    // allows no changes holds as well: waited for a few seconds, then refused with a message.
    bool TakeWriteLock();
    void GiveBackWriteLock();
    void GiveBackWholeTable(bool release);
    bool FLock();
    void ReleaseLocks();

    // --- The note of changes in flight and its repair (unfinished_work.cpp) ---
    bool IndexesInFlight(const std::vector<std::filesystem::path>& also = {});
    bool NoteFailed();
    void IndexesSettled();
    void RepairEndedWriters();

    // --- Batches of appends (table_copy.cpp) ---
    template <class F>
    bool Batch(F&& body);
    bool EndOfAppends(bool ok, bool overflow);
};

}  // namespace zephor::table::detail
