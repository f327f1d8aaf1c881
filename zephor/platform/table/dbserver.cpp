#include "zephor/platform/table/dbserver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <set>

#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/files.h"
#include "zephor/platform/runtime/settings.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/table/filterexpr.h"
#include "zephor/platform/table/sharedtable.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

namespace {

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string CanonicalKey(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return c.string();
}

bool SetLock(int fd, short type, off_t start, off_t len, bool wait) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Where a new index file goes: ".ntx" added when the name has none; an existing file of the
// same name in another case is written over rather than doubled.
fs::path IndexTarget(std::string_view name) {
    std::string n = rt::NormalizePath(name);
    fs::path p(n);
    if (!p.has_extension()) p += ".ntx";
    fs::path dir = p.parent_path();
    if (!dir.empty()) {
        if (auto r = rt::ResolveCase(dir)) dir = *r;
    }
    if (auto existing = rt::ResolveCase(dir.empty() ? p.filename() : dir / p.filename())) return *existing;
    return dir.empty() ? p.filename() : dir / p.filename();
}

}  // namespace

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
    size_t pos_ = 0;
    uint64_t posGen_ = ~0ULL;
    const NtxIndex* posIdx_ = nullptr;
    DbServer::Filter filter_;
    std::string filterText_;
    DbServer::Progress progress_;
    std::vector<std::optional<DataField>> dataFields_;
    std::vector<std::pair<ClientId, NotifyFn>> clients_;
    ClientId nextClient_ = 1;
    int suspended_ = 0;
    std::set<uint32_t> myRecordLocks_;
    bool myFileLock_ = false;

    Error& err() { return owner_->lastError_; }
    bool Fail(Status s, std::string msg) {
        err() = {s, std::move(msg)};
        ReportError(err());
        return false;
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

    void Detach() {
        if (!t_) return;
        ReleaseLocks();
        auto& cs = t_->cursors;
        cs.erase(std::remove(cs.begin(), cs.end(), this), cs.end());
        orders_.clear();
        order_ = 0;
        t_.reset();
    }

    // --- Notifications ---
    void Notify(Notice n, std::string_view field = {}) {
        if (suspended_ > 0) return;
        auto copy = clients_;
        for (auto& [id, fn] : copy)
            if (fn) fn(*owner_, n, field);
    }
    void TellOthers(uint32_t recno) {
        auto others = t_->cursors;
        for (Cursor* c : others) {
            if (c == this) continue;
            if (!c->dirty_ && !c->eof_ && recno != 0 && c->recno_ == recno) c->Load(recno);
            c->Notify(Notice::ExternalChange);
        }
    }

    // --- Records ---
    bool Load(uint32_t r) {
        buf_.resize(H().recordSize);
        off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(r - 1) * H().recordSize;
        size_t got = 0;
        while (got < buf_.size()) {
            ssize_t n = ::pread(t_->fd, buf_.data() + got, buf_.size() - got, at + got);
            if (n <= 0) break;
            got += n;
        }
        if (got != buf_.size()) {
            buf_ = Blank();
            orig_ = buf_;
            recno_ = r;
            return Fail(Status::IoError, "Cannot read record " + std::to_string(r) + " of " + TableName());
        }
        orig_ = buf_;
        recno_ = r;
        return true;
    }
    void SetEof() {
        recno_ = Count() + 1;
        buf_ = Blank();
        orig_ = buf_;
        eof_ = true;
        dirty_ = false;
    }
    bool Visible() {
        if (rt::GetDeleted() && !buf_.empty() && buf_[0] == '*') return false;
        if (filter_ && !filter_(*owner_)) return false;
        return true;
    }

    void StampDate() {
        uint8_t d[3];
        TodayBytes(d);
        (void)!::pwrite(t_->fd, d, 3, 1);
    }

    bool SaveIndex(const std::shared_ptr<NtxIndex>& idx) {
        if (t_->deferIndexWrites > 0) {
            t_->pendingSaves.insert(idx);
            return true;
        }
        Error e = idx->Save();
        if (!e.ok()) return Fail(e.code, e.message);
        return true;
    }

    // Before a change of the table: the index files open in this process (and `also`) may fall
    // out of step with it until the change is done.
    // False (after the failure) when the note cannot be written: the change must not start.
    bool IndexesInFlight(const std::vector<fs::path>& also = {}) {
        if (!t_->writable) return true;
        std::vector<fs::path> files = also;
        for (const auto& idx : t_->LiveIndexes()) files.push_back(idx->File());
        return t_->intent->IndexesInFlight(files) || NoteFailed();
    }
    bool NoteFailed() { return Fail(Status::IoError, "Cannot write the note of the changes to " + TableName()); }
    // After it: in step again, unless a batch still holds the index writes back.
    void IndexesSettled() {
        if (t_->deferIndexWrites == 0) t_->intent->IndexesSettled();
    }

    // Works off what writers that ended part-way left in flight on this table (intent.h): runs
    // on the first open in this process, before anything is read.
    void RepairEndedWriters() {
        // The table was open nowhere in this process: a note of this process's own is an ended one.
        auto ended = FindEndedIntents(t_->path, true);
        if (ended.empty()) return;
        SetLock(t_->fd, F_WRLCK, kAppendLock, 1, true);
        const uint32_t n = t_->RefreshCount();
        const size_t rs = H().recordSize;
        const std::string blank = Blank();
        for (EndedIntent& e : ended) {
            for (uint32_t r : e.blanks) {
                if (r < 1 || r > n) continue;
                std::string rec(rs, ' ');
                const off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(r - 1) * rs;
                if (::pread(t_->fd, rec.data(), rs, at) != static_cast<ssize_t>(rs)) continue;
                if (rec[0] != '*' && rec.compare(1, std::string::npos, blank, 1, std::string::npos) == 0) {
                    const char deleted = '*';
                    (void)!::pwrite(t_->fd, &deleted, 1, at);
                }
            }
            bool repaired = true;
            for (const fs::path& file : e.indexes) {
                NtxIndex idx;
                std::error_code ec;
                if (!fs::exists(file, ec) || !idx.Load(file, H().fields).ok()) continue;
                repaired = Build(idx) && idx.Save().ok() && repaired;
            }
            // An index that could not be rewritten (the disk still full) keeps its note for the
            // next open.
            if (repaired) Discard(e, t_->path);
            else KeepForLater(e, t_->path);
        }
        SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
    }

    // Reindexing needs the table to itself: on a shared open, no other process may hold it.
    // Gives false (the file is in use) or true; `release` then tells whether to hand the whole
    // table back afterwards.
    bool TakeWholeTable(bool& release) {
        release = false;
        if (t_->exclusive) return true;
        if (::flock(t_->fd, LOCK_EX | LOCK_NB) == 0) {
            release = true;
            return true;
        }
        ::flock(t_->fd, LOCK_SH);  // a refused conversion may have dropped the shared lock
        return Fail(Status::InUse, "The file " + TableName() + " is in use");
    }
    void GiveBackWholeTable(bool release) {
        if (release) ::flock(t_->fd, LOCK_SH);
    }

    // Brings every index of the file open in this process up to date for record r, whose stored
    // bytes went from `before` (nullptr: a new record) to `after`.
    // `locked`: the caller holds the append lock already.
    bool UpdateIndexes(uint32_t r, const std::string* before, const std::string& after, bool locked = false) {
        auto live = t_->LiveIndexes();
        if (live.empty()) return true;
        bool ok = true;
        // Index files are read, changed and rewritten whole: one process at a time.
        const bool lock = !locked && t_->deferIndexWrites == 0;
        if (lock) SetLock(t_->fd, F_WRLCK, kAppendLock, 1, true);
        for (auto& idx : live) {
            if (t_->deferIndexWrites == 0 && idx->ChangedOnDisk()) {
                NtxIndex fresh;
                if (fresh.Load(idx->File(), H().fields).ok()) *idx = std::move(fresh);
            }
            std::string newKey = idx->Expr().Eval(after);
            if (before) {
                std::string oldKey = idx->Expr().Eval(*before);
                if (oldKey == newKey) continue;
                idx->Remove(oldKey, r);
            }
            idx->Insert(newKey, r);
            ok = SaveIndex(idx) && ok;
        }
        if (lock) SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
        return ok;
    }

    // Writes the fields this cursor changed (and the deletion mark) into the record as it stands
    // in the file now, so that another cursor's changes to other fields of the record survive,
    // and brings the indexes from the record as it stood to the record as written.
    bool Flush() {
        if (!t_) return true;
        if (!dirty_) {
            t_->intent->BlankWritten(recno_);  // an appended record kept blank
            return true;
        }
        const size_t rs = H().recordSize;
        off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(recno_ - 1) * rs;
        std::string disk(rs, ' ');
        if (::pread(t_->fd, disk.data(), rs, at) != static_cast<ssize_t>(rs)) disk = orig_;
        std::string merged = disk;
        if (buf_[0] != orig_[0]) merged[0] = buf_[0];
        if (merged[0] == '\x1A') merged[0] = ' ';  // the flag of an append that was cut off
        for (const auto& f : H().fields) {
            if (std::memcmp(buf_.data() + f.offset, orig_.data() + f.offset, f.def.length) != 0)
                std::memcpy(merged.data() + f.offset, buf_.data() + f.offset, f.def.length);
        }
        if (!IndexesInFlight()) return false;
        if (::pwrite(t_->fd, merged.data(), rs, at) != static_cast<ssize_t>(rs))
            return Fail(Status::IoError, "Cannot write record " + std::to_string(recno_) + " of " + TableName());
        bool ok = UpdateIndexes(recno_, &disk, merged);
        if (ok) IndexesSettled();
        t_->intent->BlankWritten(recno_);
        StampDate();
        buf_ = merged;
        orig_ = merged;
        dirty_ = false;
        // A batch (AppendDB and the like) tells the other cursors once, at its end.
        if (t_->deferIndexWrites == 0) TellOthers(recno_);
        return ok;
    }

    void ReloadIfChanged(NtxIndex* idx) {
        if (!idx || t_->deferIndexWrites > 0 || !idx->ChangedOnDisk()) return;
        NtxIndex fresh;
        if (fresh.Load(idx->File(), H().fields).ok()) *idx = std::move(fresh);
    }

    // Position of the current record in the selected order.
    size_t CurrentPos() {
        NtxIndex* idx = Ord();
        if (posIdx_ == idx && posGen_ == idx->generation && pos_ < idx->Size() && idx->RecAt(pos_) == recno_) return pos_;
        size_t p = idx->Find(idx->Expr().Eval(buf_), recno_);
        if (p >= idx->Size()) p = idx->LowerBound(idx->Expr().Eval(buf_));
        return p;
    }
    void Remember(size_t p) {
        pos_ = p;
        posIdx_ = Ord();
        posGen_ = posIdx_ ? posIdx_->generation : 0;
    }

    // First visible record from `from` in direction dir (natural order).
    bool NatFrom(long from, int dir) {
        for (long r = from; r >= 1 && r <= static_cast<long>(Count()); r += dir) {
            if (!Load(static_cast<uint32_t>(r))) return false;
            if (Visible()) return true;
        }
        return false;
    }
    // First visible record from order position `from` in direction dir.
    bool OrdFrom(long from, int dir) {
        NtxIndex* idx = Ord();
        for (long p = from; p >= 0 && p < static_cast<long>(idx->Size()); p += dir) {
            uint32_t r = idx->RecAt(p);
            if (r < 1 || r > Count()) continue;
            if (!Load(r)) return false;
            if (Visible()) {
                Remember(p);
                return true;
            }
        }
        return false;
    }
    bool First(int dir) {
        if (Ord()) return dir > 0 ? OrdFrom(0, 1) : OrdFrom(static_cast<long>(Ord()->Size()) - 1, -1);
        return dir > 0 ? NatFrom(1, 1) : NatFrom(Count(), -1);
    }

    bool GoEnd(int dir) {
        if (!Need()) return false;
        if (!Flush()) return false;
        t_->RefreshCount();
        ReloadIfChanged(Ord());
        eof_ = bof_ = found_ = false;
        if (!First(dir)) {
            SetEof();
            bof_ = true;
        }
        Notify(Notice::RecordChange);
        return Ok();
    }

    bool SkipBy(long n) {
        if (!Need()) return false;
        if (!Flush()) return false;
        t_->RefreshCount();
        found_ = false;
        if (n == 0) {
            if (!eof_) Load(recno_);
            Notify(Notice::RecordChange);
            return Ok();
        }
        bof_ = false;
        int dir = n > 0 ? 1 : -1;
        for (long step = 0; step < (n > 0 ? n : -n); ++step) {
            if (dir > 0) {
                if (eof_) break;
                bool got = Ord() ? OrdFrom(static_cast<long>(CurrentPos()) + 1, 1) : NatFrom(recno_ + 1, 1);
                if (!got) {
                    SetEof();
                    break;
                }
            } else {
                if (eof_) {
                    if (!First(-1)) {
                        SetEof();
                        bof_ = true;
                        break;
                    }
                    eof_ = false;
                    continue;
                }
                uint32_t here = recno_;
                long from = Ord() ? static_cast<long>(CurrentPos()) - 1 : static_cast<long>(recno_) - 1;
                bool got = Ord() ? OrdFrom(from, -1) : NatFrom(from, -1);
                if (!got) {
                    // Before the first record: stand on the first one shown, which is not the
                    // record we came from when that one is hidden (just deleted, filtered out).
                    Load(here);
                    if (!Visible() && !First(1)) SetEof();
                    else if (Ord() && !eof_) Remember(CurrentPos());
                    bof_ = true;
                    break;
                }
            }
        }
        Notify(Notice::RecordChange);
        return Ok();
    }

    std::string SeekBytes(const Value& key, const NtxIndex& idx) {
        if (key.IsDate()) return rt::DToS(key.AsDate());
        if (key.IsNumber()) {
            if (idx.Expr().Type() == 'N') return NumberKey(key.AsNumber(), idx.KeyLen(), idx.Expr().Decimals());
            return rt::Str(key.AsNumber());
        }
        if (key.IsLogical()) return key.AsLogical() ? "T" : "F";
        return rt::Utf8ToOem(key.AsString());
    }

    bool Seek(const Value& key) {
        if (!Need()) return false;
        if (!Flush()) return false;
        NtxIndex* idx = Ord();
        found_ = false;
        if (!idx) return Fail(Status::BadArgument, "Seek without an order on " + TableName());
        t_->RefreshCount();
        ReloadIfChanged(idx);
        std::string k = SeekBytes(key, *idx);
        if (static_cast<int>(k.size()) > idx->KeyLen()) k.resize(idx->KeyLen());
        eof_ = bof_ = false;
        for (size_t p = idx->LowerBound(k); p < idx->Size(); ++p) {
            if (std::memcmp(idx->KeyAt(p).data(), k.data(), k.size()) != 0) break;
            uint32_t r = idx->RecAt(p);
            if (r < 1 || r > Count()) continue;
            if (!Load(r)) break;
            if (Visible()) {
                Remember(p);
                found_ = true;
                break;
            }
        }
        if (!found_) SetEof();
        Notify(Notice::RecordChange);
        Ok();
        return found_;
    }

    bool GoTo(long r) {
        if (!Need()) return false;
        if (!Flush()) return false;
        t_->RefreshCount();
        eof_ = bof_ = found_ = false;
        if (r >= 1 && r <= static_cast<long>(Count())) Load(static_cast<uint32_t>(r));
        else SetEof();
        Notify(Notice::RecordChange);
        return Ok();
    }

    bool Append() {
        if (!NeedWritable()) return false;
        if (!Flush() || !IndexesInFlight()) return false;
        // Appends of several processes are serialised on one lock byte.
        SetLock(t_->fd, F_WRLCK, kAppendLock, 1, true);
        uint32_t n = t_->RefreshCount() + 1;
        // Listed before it is written: a record left blank by a process that ended is removed.
        if (!t_->intent->BlankAppended(n)) {
            t_->intent->BlankWritten(n);
            SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
            return NoteFailed();
        }
        std::string rec = Blank();
        rec.push_back('\x1A');
        off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(n - 1) * H().recordSize;
        // The record's body and the new end mark first, then the count, and last its deletion
        // flag over the old end mark. A process ended at any point leaves a file that readers
        // which trust the count and readers which stop at the end mark both read alike: without
        // the record, or with it blank (its flag still the end mark, which no reader counts as
        // deleted once the count includes it).
        bool ok = ::pwrite(t_->fd, rec.data() + 1, rec.size() - 1, at + 1) == static_cast<ssize_t>(rec.size() - 1);
        if (ok) {
            unsigned char b[4];
            Put32(b, n);
            ok = ::pwrite(t_->fd, b, 4, 4) == 4;
        }
        ok = ok && ::pwrite(t_->fd, rec.data(), 1, at) == 1;
        // The blank record takes its place in the orders at once, still under the append lock:
        // when an index cannot take it (a full disk), the record is taken back out of the table
        // before anyone else appends, and the table is as it was. Its fields follow on Flush.
        if (!ok || !UpdateIndexes(n, nullptr, Blank(), true)) {
            const Error failure = ok ? err() : Error{Status::IoError, "Cannot append to " + TableName()};
            TakeBackAppend(n, at, ok);
            SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
            SetEof();
            err() = failure;
            if (!ok) ReportError(failure);  // an index failure was reported where it happened
            return false;
        }
        SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
        t_->hdr.recCount = n;
        recno_ = n;
        buf_ = Blank();
        orig_ = buf_;
        eof_ = bof_ = found_ = false;
        dirty_ = false;
        IndexesSettled();
        if (t_->deferIndexWrites == 0) TellOthers(n);
        Notify(Notice::Append);
        return Ok();
    }

    // Undoes the append of record n at `at` that could not be written whole: its entries come out
    // of the orders again (`indexed`: they were put in), and the count and end mark go back to where they
    // were. What cannot be undone stays in the intent note for the next open to repair.
    void TakeBackAppend(uint32_t n, off_t at, bool indexed) {
        const std::string blank = Blank();
        bool indexes = true;
        for (auto& idx : indexed ? t_->LiveIndexes() : std::vector<std::shared_ptr<NtxIndex>>{}) {
            idx->Remove(idx->Expr().Eval(blank), n);
            if (t_->deferIndexWrites > 0) t_->pendingSaves.insert(idx);
            else indexes = idx->Save().ok() && indexes;
        }
        unsigned char count[4];
        Put32(count, n - 1);
        const char end = '\x1A';
        const bool table = ::pwrite(t_->fd, count, 4, 4) == 4 && ::pwrite(t_->fd, &end, 1, at) == 1 &&
                           ::ftruncate(t_->fd, at + 1) == 0;
        t_->RefreshCount();
        if (table) t_->intent->BlankWritten(n);
        if (indexes) IndexesSettled();
    }

    bool SetDeletedFlag(bool del) {
        if (!NeedWritable()) return false;
        if (eof_) return Fail(Status::NoRecord, "No current record in " + TableName());
        buf_[0] = del ? '*' : ' ';
        dirty_ = true;
        if (!Flush()) return false;
        Notify(del ? Notice::Delete : Notice::RecordChange);
        return Ok();
    }

    // Builds the entries of `idx` from every record of the file, calling the progress block.
    bool Build(NtxIndex& idx) {
        uint32_t n = t_->RefreshCount();
        const int kl = idx.KeyLen();
        std::vector<char> keys(static_cast<size_t>(n) * kl);
        std::vector<uint32_t> recs(n);
        const size_t rs = H().recordSize;
        const uint32_t chunk = std::max<uint32_t>(1, static_cast<uint32_t>((1 << 20) / rs));
        std::string block;
        for (uint32_t first = 1; first <= n; first += chunk) {
            uint32_t cnt = std::min(chunk, n - first + 1);
            block.resize(cnt * rs);
            off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(first - 1) * rs;
            size_t got = 0;
            while (got < block.size()) {
                ssize_t r = ::pread(t_->fd, block.data() + got, block.size() - got, at + got);
                if (r <= 0) break;
                got += r;
            }
            if (got != block.size()) return Fail(Status::IoError, "Cannot read " + TableName());
            for (uint32_t i = 0; i < cnt; ++i) {
                std::string_view rec(block.data() + i * rs, rs);
                uint32_t r = first + i;
                if (progress_) {
                    // The block sees the record being indexed as the current one.
                    buf_.assign(rec);
                    orig_ = buf_;
                    recno_ = r;
                    eof_ = false;
                    progress_(*owner_);
                }
                std::string key = idx.Expr().Eval(rec);
                std::memcpy(keys.data() + static_cast<size_t>(r - 1) * kl, key.data(), kl);
                recs[r - 1] = r;
            }
        }
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return std::memcmp(keys.data() + static_cast<size_t>(a) * kl, keys.data() + static_cast<size_t>(b) * kl, kl) < 0;
        });
        std::vector<char> sortedKeys(keys.size());
        std::vector<uint32_t> sortedRecs(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::memcpy(sortedKeys.data() + static_cast<size_t>(i) * kl, keys.data() + static_cast<size_t>(order[i]) * kl, kl);
            sortedRecs[i] = recs[order[i]];
        }
        idx.Assign(std::move(sortedKeys), std::move(sortedRecs));
        return true;
    }

    bool RebuildAll() {
        bool ok = true;
        for (auto& idx : t_->LiveIndexes()) {
            if (!Build(*idx)) return false;
            ok = SaveIndex(idx) && ok;
        }
        return ok;
    }

    bool CreateIndex(std::string_view file, std::string_view expr) {
        if (!NeedWritable()) return false;
        if (!Flush()) return false;
        KeyExpr parsed;
        std::string e;
        if (!parsed.Parse(expr, H().fields, e)) return Fail(Status::BadKey, e);
        fs::path target = IndexTarget(file);
        std::string key = CanonicalKey(target);
        bool release = false;
        if (!TakeWholeTable(release)) return false;
        // Built and written aside: an order open on that file changes only once the file is in place.
        NtxIndex fresh;
        fresh.SetFile(target);
        fresh.Expr() = parsed;
        IndexesInFlight({target});
        bool built = Build(fresh);
        progress_ = {};
        Error saved = built ? fresh.Save() : Error{};
        GiveBackWholeTable(release);
        if (!built) return false;
        if (!saved.ok()) return Fail(saved.code, saved.message);
        std::shared_ptr<NtxIndex> idx;
        auto it = t_->indexes.find(key);
        if (it != t_->indexes.end()) idx = it->second.lock();
        if (idx) {
            *idx = std::move(fresh);
        } else {
            idx = std::make_shared<NtxIndex>(std::move(fresh));
            t_->indexes[key] = idx;
        }
        auto slot = std::find(orders_.begin(), orders_.end(), idx);
        if (slot == orders_.end()) {
            orders_.push_back(idx);
            order_ = static_cast<int>(orders_.size());
        } else {
            order_ = static_cast<int>(slot - orders_.begin()) + 1;
        }
        IndexesSettled();
        TellOthers(0);
        if (!GoEnd(1)) return false;
        Notify(Notice::FileChange);
        return Ok();
    }

    bool SetIndex(const FileSpec& specIn) {
        if (!Need()) return false;
        FileSpec spec = specIn;
        if (!spec.Find(".ntx")) return Fail(Status::NotFound, "Index file not found: " + spec.FullPath());
        fs::path file = *spec.Found();
        std::string key = CanonicalKey(file);
        std::shared_ptr<NtxIndex> idx;
        auto it = t_->indexes.find(key);
        if (it != t_->indexes.end()) idx = it->second.lock();
        if (idx) {
            ReloadIfChanged(idx.get());
        } else {
            auto fresh = std::make_shared<NtxIndex>();
            Error e = fresh->Load(file, H().fields);
            if (!e.ok()) return Fail(e.code, e.message);
            idx = fresh;
            t_->indexes[key] = idx;
        }
        if (std::find(orders_.begin(), orders_.end(), idx) == orders_.end()) orders_.push_back(idx);
        if (orders_.size() == 1) order_ = 1;
        return Ok();
    }

    bool NeedExclusive(const char* what) {
        if (!NeedWritable()) return false;
        if (!t_->exclusive)
            return Fail(Status::NotExclusive, std::string(what) + " needs " + TableName() + " opened exclusively");
        return true;
    }

    bool Truncate(uint32_t count) {
        unsigned char b[4];
        Put32(b, count);
        off_t end = static_cast<off_t>(H().headerSize) + static_cast<off_t>(count) * H().recordSize;
        char eofMark = '\x1A';
        if (::pwrite(t_->fd, b, 4, 4) != 4 || ::ftruncate(t_->fd, end) != 0 || ::pwrite(t_->fd, &eofMark, 1, end) != 1)
            return Fail(Status::IoError, "Cannot write " + TableName());
        t_->hdr.recCount = count;
        StampDate();
        return true;
    }

    bool Zap() {
        if (!NeedExclusive("ZAP")) return false;
        dirty_ = false;
        IndexesInFlight();
        if (!Truncate(0)) return false;
        if (!RebuildAll()) return false;
        IndexesSettled();
        GoEnd(1);
        Notify(Notice::FileChange);
        return Ok();
    }

    // The kept records are written to a new file beside the table, which then takes its name:
    // a pack ended part-way leaves the old table whole, or the new one with its indexes to be
    // rebuilt (listed in the intent file).
    bool Pack() {
        if (!NeedExclusive("PACK")) return false;
        if (!Flush()) return false;
        const uint32_t n = t_->RefreshCount();
        const size_t rs = H().recordSize;
        const fs::path tmp = TemporaryBeside(t_->path, ::getpid());
        t_->intent->PackInFlight(true);
        struct stat st{};
        ::fstat(t_->fd, &st);
        const int out = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
        if (out < 0) {
            t_->intent->PackInFlight(false);
            return Fail(Status::IoError, "Cannot write " + tmp.string() + ": " + std::strerror(errno));
        }
        const auto fail = [&](const std::string& what) {
            ::close(out);
            ::unlink(tmp.c_str());
            t_->intent->PackInFlight(false);
            return Fail(Status::IoError, what);
        };
        std::string head(H().headerSize, '\0');
        if (::pread(t_->fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return fail("Cannot read " + TableName());
        std::string block;
        uint32_t kept = 0;
        const uint32_t chunk = std::max<uint32_t>(1, static_cast<uint32_t>((1 << 20) / rs));
        off_t to = static_cast<off_t>(head.size());
        for (uint32_t first = 1; first <= n; first += chunk) {
            const uint32_t cnt = std::min(chunk, n - first + 1);
            block.resize(cnt * rs);
            const off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(first - 1) * rs;
            if (::pread(t_->fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) return fail("Cannot read " + TableName());
            std::string keep;
            for (uint32_t i = 0; i < cnt; ++i)
                if (block[i * rs] != '*') keep.append(block, i * rs, rs);
            if (::pwrite(out, keep.data(), keep.size(), to) != static_cast<ssize_t>(keep.size())) return fail("Cannot write " + tmp.string());
            to += static_cast<off_t>(keep.size());
            kept += static_cast<uint32_t>(keep.size() / rs);
        }
        unsigned char count[4];
        Put32(count, kept);
        uint8_t today[3];
        TodayBytes(today);
        head.replace(1, 3, reinterpret_cast<const char*>(today), 3);
        head.replace(4, 4, reinterpret_cast<const char*>(count), 4);
        const char eofMark = '\x1A';
        if (::pwrite(out, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) || ::pwrite(out, &eofMark, 1, to) != 1 ||
            ::fsync(out) != 0)
            return fail("Cannot write " + tmp.string());
        IndexesInFlight();
        if (::rename(tmp.c_str(), t_->path.c_str()) != 0) return fail("Cannot replace " + TableName() + ": " + std::strerror(errno));
        rt::SyncDirectoryOf(t_->path);
        t_->Rebind(out);
        t_->intent->PackInFlight(false);
        t_->hdr.recCount = kept;
        if (!RebuildAll()) return false;
        IndexesSettled();
        GoEnd(1);
        Notify(Notice::FileChange);
        return Ok();
    }

    // --- Locks ---
    bool OthersHoldLocks() const {
        if (t_->fileLockOwner && t_->fileLockOwner != this) return true;
        for (const auto& [r, c] : t_->recordLocks)
            if (c != this) return true;
        return false;
    }
    bool FLock() {
        if (!Need()) return false;
        if (myFileLock_) return Ok();
        if (OthersHoldLocks()) return Fail(Status::Locked, "The file " + TableName() + " is locked");
        if (!SetLock(t_->fd, t_->writable ? F_WRLCK : F_RDLCK, kLockBase, kLockSpan, false))
            return Fail(Status::Locked, "The file " + TableName() + " is locked by another user");
        myFileLock_ = true;
        t_->fileLockOwner = this;
        return Ok();
    }
    bool RLock(uint32_t r) {
        if (!Need()) return false;
        if (r == 0) r = recno_;
        if (r < 1 || r > Count()) return Fail(Status::NoRecord, "No record " + std::to_string(r) + " in " + TableName());
        if (myFileLock_ || myRecordLocks_.count(r)) return Ok();
        if (t_->fileLockOwner && t_->fileLockOwner != this) return Fail(Status::Locked, "The file " + TableName() + " is locked");
        auto it = t_->recordLocks.find(r);
        if (it != t_->recordLocks.end() && it->second != this)
            return Fail(Status::Locked, "Record " + std::to_string(r) + " of " + TableName() + " is locked");
        if (!SetLock(t_->fd, t_->writable ? F_WRLCK : F_RDLCK, kLockBase + r, 1, false))
            return Fail(Status::Locked, "Record " + std::to_string(r) + " of " + TableName() + " is locked by another user");
        myRecordLocks_.insert(r);
        t_->recordLocks[r] = this;
        return Ok();
    }
    void ReleaseLocks() {
        if (!t_) return;
        if (myFileLock_) {
            SetLock(t_->fd, F_UNLCK, kLockBase, kLockSpan, false);
            // Record locks of this cursor were inside the range; set them again.
            if (t_->fileLockOwner == this) t_->fileLockOwner = nullptr;
            myFileLock_ = false;
        }
        for (uint32_t r : myRecordLocks_) {
            SetLock(t_->fd, F_UNLCK, kLockBase + r, 1, false);
            t_->recordLocks.erase(r);
        }
        myRecordLocks_.clear();
    }

    // --- Field values ---
    const DbfField* FieldAt(int pos) const {
        if (!t_ || pos < 1 || pos > static_cast<int>(H().fields.size())) return nullptr;
        return &H().fields[pos - 1];
    }
    int PosOf(std::string_view name) const {
        if (!t_) return 0;
        auto it = t_->fieldPos.find(UpperAscii(rt::AllTrim(name)));
        return it == t_->fieldPos.end() ? 0 : it->second;
    }

    Value Get(int pos) {
        const DbfField* f = FieldAt(pos);
        if (!f) {
            Fail(Status::NoField, "No field " + std::to_string(pos) + " in " + TableName());
            return {};
        }
        std::string_view raw(buf_.data() + f->offset, f->def.length);
        switch (f->def.type) {
        case 'C': return Value(rt::OemToUtf8(raw));
        case 'N':
        case 'F': return Value(rt::Val(raw));
        case 'D': return Value(rt::SToD(raw));
        case 'L': return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
        default: return Value(std::string(raw));
        }
    }

    // The stored bytes for a value, or an error for a value the field cannot hold.
    bool Encode(const DbfField& f, const Value& v, std::string& out) {
        const int w = f.def.length;
        switch (f.def.type) {
        case 'C': {
            if (!v.IsString() && !v.IsNil()) return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes text");
            std::string oem = rt::Utf8ToOem(v.AsString());
            oem.resize(w, ' ');
            out = oem;
            return true;
        }
        case 'N':
        case 'F': {
            if (!v.IsNumber() && !v.IsNil()) return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes a number");
            if (!rt::FormatFixed(v.AsNumber(), w, f.def.decimals, '.', out))
                return Fail(Status::Overflow, "The number " + rt::AllTrim(rt::Str(v.AsNumber(), -1, f.def.decimals)) +
                                                  " does not fit field " + f.def.name + " (" + std::to_string(w) + "," +
                                                  std::to_string(f.def.decimals) + ")");
            return true;
        }
        case 'D':
            if (!v.IsDate() && !v.IsNil()) return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes a date");
            out = rt::DToS(v.AsDate());
            return true;
        case 'L':
            if (!v.IsLogical() && !v.IsNil()) return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes a logical value");
            out = v.AsLogical() ? "T" : "F";
            return true;
        default:
            return Fail(Status::TypeMismatch, "Field " + f.def.name + " cannot be written");
        }
    }

    bool Put(int pos, const Value& v) {
        if (!NeedWritable()) return false;
        const DbfField* f = FieldAt(pos);
        if (!f) return Fail(Status::NoField, "No field " + std::to_string(pos) + " in " + TableName());
        if (eof_) return Fail(Status::NoRecord, "No current record in " + TableName());
        std::string bytes;
        if (!Encode(*f, v, bytes)) return false;
        buf_.replace(f->offset, f->def.length, bytes);
        dirty_ = true;
        Notify(Notice::FieldChange, f->def.name);
        return Ok();
    }

    bool PutRaw(int pos, std::string_view bytes) {
        if (!NeedWritable()) return false;
        const DbfField* f = FieldAt(pos);
        if (!f) return Fail(Status::NoField, "No field " + std::to_string(pos) + " in " + TableName());
        if (eof_) return Fail(Status::NoRecord, "No current record in " + TableName());
        std::string b(bytes.substr(0, f->def.length));
        b.resize(f->def.length, ' ');
        buf_.replace(f->offset, f->def.length, b);
        dirty_ = true;
        Notify(Notice::FieldChange, f->def.name);
        return Ok();
    }

    // A text column of a delimited file or another table into a field, converted to its type.
    // Numbers that do not fit are left empty and reported.
    bool PutText(const DbfField& f, std::string_view text, bool& overflow) {
        std::string out;
        switch (f.def.type) {
        case 'C':
            out = std::string(text.substr(0, f.def.length));
            out.resize(f.def.length, ' ');
            break;
        case 'N':
        case 'F': {
            std::string digits;
            for (char c : text)
                if (c != ' ') digits += c;
            if (digits.empty()) {
                out.assign(f.def.length, ' ');
            } else if (!rt::FormatFixed(rt::Val(digits), f.def.length, f.def.decimals, '.', out)) {
                overflow = true;
                out.assign(f.def.length, ' ');
            }
            break;
        }
        case 'D': {
            rt::Date d = rt::SToD(text);
            out = rt::DToS(d);
            break;
        }
        case 'L': {
            std::string t = rt::AllTrim(text);
            out = (!t.empty() && std::strchr("TtYy", t[0])) ? "T" : "F";
            break;
        }
        default:
            return false;
        }
        buf_.replace(f.offset, f.def.length, out);
        dirty_ = true;
        return true;
    }

    // Runs `body` with index writes held back until the end, then writes each changed index once.
    template <class F>
    bool Batch(F&& body) {
        // The count goes down again however the body ends (a client's callback may throw).
        struct Hold {
            SharedTable& t;
            explicit Hold(SharedTable& table) : t(table) { ++t.deferIndexWrites; }
            ~Hold() { --t.deferIndexWrites; }
        };
        std::shared_ptr<SharedTable> table = t_;  // the body may close this cursor
        bool ok;
        {
            Hold hold(*table);
            ok = body();
        }
        if (table->deferIndexWrites == 0) {
            auto pending = std::move(table->pendingSaves);
            table->pendingSaves.clear();
            SetLock(table->fd, F_WRLCK, kAppendLock, 1, true);
            for (const auto& idx : pending) {
                Error e = idx->Save();
                if (!e.ok()) ok = Fail(e.code, e.message);
            }
            if (ok) table->intent->IndexesSettled();
            SetLock(table->fd, F_UNLCK, kAppendLock, 1, false);
            if (t_) TellOthers(0);
        }
        return ok;
    }
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------

DbServer::DbServer() : c_(std::make_unique<detail::Cursor>(this)) {}
DbServer::DbServer(const FileSpec& f, bool s, bool r, std::string_view d) : DbServer() { Open(f, s, r, d); }
DbServer::DbServer(std::string_view f, bool s, bool r, std::string_view d) : DbServer() { Open(f, s, r, d); }
DbServer::~DbServer() {
    if (c_) Close();
}
DbServer::DbServer(DbServer&& o) noexcept : Label(std::move(o.Label)), c_(std::move(o.c_)), lastError_(std::move(o.lastError_)) {
    if (c_) c_->owner_ = this;
    o.c_ = std::make_unique<detail::Cursor>(&o);
}
DbServer& DbServer::operator=(DbServer&& o) noexcept {
    if (this != &o) {
        Close();
        Label = std::move(o.Label);
        c_ = std::move(o.c_);
        lastError_ = std::move(o.lastError_);
        if (c_) c_->owner_ = this;
        o.c_ = std::make_unique<detail::Cursor>(&o);
    }
    return *this;
}

bool DbServer::Open(const FileSpec& file, bool shared, bool readOnly, std::string_view driver) {
    Close();
    std::string drv = detail::UpperAscii(driver);
    if (!drv.empty() && drv != "DBFNTX") {
        lastError_ = {Status::BadArgument, "Unknown driver " + std::string(driver)};
        ReportError(lastError_);
        return false;
    }
    FileSpec spec = file;
    if (!spec.Find(".dbf")) {
        lastError_ = {Status::NotFound, "Table file not found: " + spec.FullPath()};
        ReportError(lastError_);
        return false;
    }
    Error e;
    auto t = detail::SharedTable::Acquire(*spec.Found(), shared, e);
    if (!t) {
        lastError_ = e;
        ReportError(lastError_);
        return false;
    }
    auto& c = *c_;
    c.t_ = t;
    c.shared_ = shared;
    c.readOnly_ = readOnly || !t->writable;
    c.dataFields_.assign(t->hdr.fields.size() + 1, std::nullopt);
    t->cursors.push_back(&c);
    if (t->freshlyOpened) {
        t->freshlyOpened = false;
        if (t->writable) c.RepairEndedWriters();
    }
    c.GoEnd(1);
    lastError_ = {};
    return true;
}

bool DbServer::Open(std::string_view file, bool shared, bool readOnly, std::string_view driver) {
    return Open(FileSpec(file), shared, readOnly, driver);
}

bool DbServer::Close() {
    if (!c_ || !c_->t_) return true;
    bool ok = c_->Flush();
    c_->Notify(Notice::Close);
    c_->Detach();
    c_->filter_ = {};
    c_->eof_ = c_->bof_ = true;
    c_->recno_ = 0;
    c_->buf_.clear();
    c_->orig_.clear();
    if (ok) lastError_ = {};
    return ok;
}

bool DbServer::Used() const { return c_ && c_->t_ != nullptr; }
bool DbServer::Shared() const { return Used() && !c_->t_->exclusive; }
bool DbServer::ReadOnly() const { return Used() && c_->readOnly_; }
const fs::path& DbServer::FilePath() const {
    static const fs::path none;
    return Used() ? c_->t_->path : none;
}
std::string DbServer::Name() const { return Used() ? detail::UpperAscii(c_->t_->path.stem().string()) : std::string(); }
Status DbServer::LastStatus() const { return lastError_.code; }
const Error& DbServer::LastError() const { return lastError_; }

int DbServer::FCount() const { return Used() ? static_cast<int>(c_->H().fields.size()) : 0; }
int DbServer::FieldPos(std::string_view name) const { return c_->PosOf(name); }
std::string DbServer::FieldName(int pos) const {
    auto* f = c_->FieldAt(pos);
    return f ? f->def.name : std::string();
}
const FieldDef* DbServer::FieldInfo(int pos) const {
    auto* f = c_->FieldAt(pos);
    return f ? &f->def : nullptr;
}
std::vector<FieldDef> DbServer::Structure() const {
    std::vector<FieldDef> out;
    if (Used())
        for (const auto& f : c_->H().fields) out.push_back(f.def);
    return out;
}
bool DbServer::SetDataField(int pos, DataField field) {
    if (!c_->FieldAt(pos)) return c_->Fail(Status::NoField, "No field " + std::to_string(pos));
    c_->dataFields_[pos] = std::move(field);
    return c_->Ok();
}
const DataField* DbServer::GetDataField(int pos) const {
    if (!c_->FieldAt(pos) || !c_->dataFields_[pos]) return nullptr;
    return &*c_->dataFields_[pos];
}
const DataField* DbServer::GetDataField(std::string_view name) const { return GetDataField(FieldPos(name)); }

Value DbServer::FieldGet(std::string_view name) const {
    int pos = FieldPos(name);
    if (pos == 0) {
        const_cast<DbServer*>(this)->lastError_ = {Status::NoField, "No field " + std::string(name) + " in " + c_->TableName()};
        ReportError(lastError_);
        return {};
    }
    return c_->Get(pos);
}
Value DbServer::FieldGet(int pos) const { return c_->Get(pos); }
bool DbServer::FieldPut(std::string_view name, const Value& v) {
    int pos = FieldPos(name);
    if (pos == 0) return c_->Fail(Status::NoField, "No field " + std::string(name) + " in " + c_->TableName());
    return c_->Put(pos, v);
}
bool DbServer::FieldPut(int pos, const Value& v) { return c_->Put(pos, v); }
std::string DbServer::FieldGetRaw(int pos) const {
    auto* f = c_->FieldAt(pos);
    return f ? c_->buf_.substr(f->offset, f->def.length) : std::string();
}
bool DbServer::FieldPutRaw(int pos, std::string_view bytes) { return c_->PutRaw(pos, bytes); }

bool DbServer::SetIndex(const FileSpec& index) { return c_->SetIndex(index); }
bool DbServer::SetIndex(std::string_view index) { return c_->SetIndex(FileSpec(index)); }
bool DbServer::ClearIndexes() {
    if (!c_->Need() || !c_->Flush()) return false;
    c_->orders_.clear();
    c_->order_ = 0;
    return c_->Ok();
}
bool DbServer::SetOrder(int order) {
    if (!c_->Need() || !c_->Flush()) return false;
    if (order < 0 || order > static_cast<int>(c_->orders_.size()))
        return c_->Fail(Status::BadArgument, "No order " + std::to_string(order) + " on " + c_->TableName());
    c_->order_ = order;
    c_->posIdx_ = nullptr;
    return c_->Ok();
}
int DbServer::IndexOrd() const { return c_->order_; }
int DbServer::OrderCount() const { return static_cast<int>(c_->orders_.size()); }
std::string DbServer::IndexKey(int order) const {
    if (order == 0) order = c_->order_;
    if (order < 1 || order > OrderCount()) return {};
    return c_->orders_[order - 1]->Expr().Text();
}
fs::path DbServer::IndexFile(int order) const {
    if (order == 0) order = c_->order_;
    if (order < 1 || order > OrderCount()) return {};
    return c_->orders_[order - 1]->File();
}
std::string DbServer::KeyValue() const {
    const detail::NtxIndex* idx = Used() ? c_->Ord() : nullptr;
    return idx ? rt::OemToUtf8(idx->Expr().Eval(c_->buf_)) : std::string();
}
bool DbServer::CreateIndex(const FileSpec& file, std::string_view keyExpression) {
    return c_->CreateIndex(file.FullPath(), keyExpression);
}
bool DbServer::CreateIndex(std::string_view file, std::string_view keyExpression) {
    return c_->CreateIndex(file, keyExpression);
}
void DbServer::SetOrderCondition(Progress eval) { c_->progress_ = std::move(eval); }
bool DbServer::Reindex() {
    if (!c_->NeedWritable() || !c_->Flush()) return false;
    bool release = false;
    if (!c_->TakeWholeTable(release)) return false;
    if (!c_->IndexesInFlight()) {
        c_->GiveBackWholeTable(release);
        return false;
    }
    for (auto& idx : c_->orders_) {
        Error e = c_->Build(*idx) ? idx->Save() : c_->err();
        if (!e.ok()) {
            c_->GiveBackWholeTable(release);
            return c_->Fail(e.code, e.message);
        }
    }
    c_->GiveBackWholeTable(release);
    c_->IndexesSettled();
    c_->progress_ = {};
    c_->TellOthers(0);
    return GoTop();
}

bool DbServer::GoTop() { return c_->GoEnd(1); }
bool DbServer::GoBottom() { return c_->GoEnd(-1); }
bool DbServer::GoTo(long recno) { return c_->GoTo(recno); }
bool DbServer::Skip(long n) { return c_->SkipBy(n); }
bool DbServer::Eof() const { return !Used() || c_->eof_; }
bool DbServer::Bof() const { return !Used() || c_->bof_; }
long DbServer::RecNo() const {
    if (!Used()) return 0;
    // At the end of the file: one past the last record, counting what others appended since.
    return c_->eof_ ? LastRec() + 1 : static_cast<long>(c_->recno_);
}
long DbServer::LastRec() const { return Used() ? static_cast<long>(c_->t_->RefreshCount()) : 0; }
bool DbServer::Refresh() {
    if (!c_->Need()) return false;
    c_->dirty_ = false;
    if (!c_->eof_) c_->Load(c_->recno_);
    c_->Notify(Notice::RecordChange);
    return c_->Ok();
}
bool DbServer::Seek(const Value& key) { return c_->Seek(key); }
bool DbServer::Found() const { return c_->found_; }
std::vector<long> DbServer::RecNosInOrder() {
    std::vector<long> out;
    if (!c_->Need() || !c_->Flush()) return out;
    auto& c = *c_;
    const bool eof = c.eof_, bof = c.bof_, found = c.found_;
    const uint32_t here = c.recno_;
    c.t_->RefreshCount();
    c.ReloadIfChanged(c.Ord());
    ++c.suspended_;
    if (c.First(1)) {
        do {
            out.push_back(c.recno_);
        } while (c.Ord() ? c.OrdFrom(static_cast<long>(c.pos_) + 1, 1) : c.NatFrom(c.recno_ + 1, 1));
    }
    --c.suspended_;
    if (eof) {
        c.SetEof();
    } else {
        c.Load(here);
        c.eof_ = false;
    }
    c.bof_ = bof;
    c.found_ = found;
    c.Ok();
    return out;
}
bool DbServer::SetFilter(Filter f) {
    if (!c_->Need()) return false;
    c_->filter_ = std::move(f);
    c_->filterText_.clear();
    c_->Notify(Notice::FileChange);
    return c_->Ok();
}
bool DbServer::HasFilter() const { return static_cast<bool>(c_->filter_); }
bool DbServer::SetFilterExpression(std::string_view expression) {
    if (!c_->Need()) return false;
    std::string text = rt::AllTrim(expression);
    if (text.empty()) {
        bool ok = SetFilter(Filter{});
        c_->filterText_.clear();
        return ok;
    }
    auto compiled = std::make_shared<detail::FilterExpr>();
    std::string why;
    if (!compiled->Compile(text, *this, why))
        return c_->Fail(Status::BadFilter, "Invalid filter expression \"" + text + "\" on " + c_->TableName() + ": " + why);
    bool ok = SetFilter([compiled](DbServer& s) { return compiled->Eval(s); });
    c_->filterText_ = text;
    return ok;
}
const std::string& DbServer::FilterExpression() const { return c_->filterText_; }

bool DbServer::Append() { return c_->Append(); }
bool DbServer::Delete() { return c_->SetDeletedFlag(true); }
bool DbServer::Recall() { return c_->SetDeletedFlag(false); }
bool DbServer::Deleted() const { return Used() && !c_->eof_ && !c_->buf_.empty() && c_->buf_[0] == '*'; }
bool DbServer::Commit() {
    if (!c_->Need()) return false;
    if (!c_->Flush()) return false;
    ::fdatasync(c_->t_->fd);
    c_->Notify(Notice::Commit);
    return c_->Ok();
}
bool DbServer::Zap() { return c_->Zap(); }
bool DbServer::Pack() { return c_->Pack(); }

bool DbServer::FLock() { return c_->FLock(); }
bool DbServer::RLock(long recno) { return c_->RLock(recno < 0 ? 0 : static_cast<uint32_t>(recno)); }
bool DbServer::UnLock() {
    if (!c_->Need()) return false;
    if (!c_->Flush()) return false;
    c_->ReleaseLocks();
    return c_->Ok();
}

bool DbServer::AppendDB(DbServer& source) {
    if (&source == this || !source.Used()) return c_->Fail(Status::BadArgument, "AppendDB needs another open table");
    if (!c_->NeedWritable() || !c_->Flush()) return false;
    if (!source.c_->Flush()) return c_->Fail(source.LastStatus(), source.LastError().message);
    struct Pair {
        const detail::DbfField* to;
        const detail::DbfField* from;
    };
    std::vector<Pair> pairs;
    for (const auto& f : c_->H().fields) {
        int sp = source.FieldPos(f.def.name);
        if (sp > 0) pairs.push_back({&f, source.c_->FieldAt(sp)});
    }
    bool overflow = false;
    long saved = source.Eof() ? 0 : source.RecNo();
    source.SuspendNotification();
    bool ok = c_->Batch([&] {
        for (source.GoTop(); !source.Eof(); source.Skip(1)) {
            if (!c_->Append()) return false;
            for (const auto& p : pairs) {
                std::string_view raw(source.c_->buf_.data() + p.from->offset, p.from->def.length);
                if (p.to->def.type == p.from->def.type && p.to->def.type != 'N' && p.to->def.type != 'F') {
                    c_->PutText(*p.to, raw, overflow);
                } else if (p.to->def.type == 'C' || p.from->def.type == 'C') {
                    if (p.to->def.type == p.from->def.type) c_->PutText(*p.to, raw, overflow);
                } else if ((p.to->def.type == 'N' || p.to->def.type == 'F') && (p.from->def.type == 'N' || p.from->def.type == 'F')) {
                    c_->PutText(*p.to, raw, overflow);
                }
            }
            if (!c_->Flush()) return false;
        }
        return true;
    });
    if (saved > 0) source.GoTo(saved);
    source.ResetNotification();
    c_->Notify(Notice::FileChange);
    if (!ok) return false;
    if (overflow) return c_->Fail(Status::Overflow, "Some numbers did not fit their fields in " + c_->TableName() + " and were left empty");
    return c_->Ok();
}

bool DbServer::AppendDB(std::string_view sourceFile) {
    DbServer src(sourceFile, true, true);
    if (!src.Used()) {
        lastError_ = src.LastError();
        return false;
    }
    return AppendDB(src);
}

bool DbServer::AppendDelimited(const fs::path& file, std::string_view delimiter, std::span<const std::string> fields) {
    if (!c_->NeedWritable() || !c_->Flush()) return false;
    auto found = rt::ResolveCase(fs::path(rt::NormalizePath(file.string())));
    std::ifstream in(found ? *found : file, std::ios::binary);
    if (!in) return c_->Fail(Status::NotFound, "Cannot read " + file.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto eofMark = data.find('\x1A');
    if (eofMark != std::string::npos) data.resize(eofMark);
    const char quote = delimiter.empty() ? '"' : delimiter[0];
    std::vector<const detail::DbfField*> targets;
    if (fields.empty()) {
        for (const auto& f : c_->H().fields) targets.push_back(&f);
    } else {
        for (const auto& n : fields) targets.push_back(c_->FieldAt(FieldPos(n)));
    }
    std::vector<std::string_view> lines;
    for (size_t b = 0; b < data.size();) {
        size_t e = data.find('\n', b);
        if (e == std::string::npos) e = data.size();
        std::string_view line(data.data() + b, e - b);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        b = e + 1;
    }
    bool overflow = false;
    bool ok = c_->Batch([&] {
        for (std::string_view line : lines) {
            if (!c_->Append()) return false;
            size_t col = 0, i = 0;
            while (i <= line.size() && col < targets.size()) {
                std::string value;
                if (i < line.size() && line[i] == quote && quote != ',') {
                    size_t close = line.find(quote, i + 1);
                    if (close == std::string_view::npos) close = line.size();
                    value = std::string(line.substr(i + 1, close - i - 1));
                    i = line.find(',', close);
                    i = i == std::string_view::npos ? line.size() + 1 : i + 1;
                } else {
                    size_t comma = line.find(',', i);
                    if (comma == std::string_view::npos) comma = line.size();
                    value = std::string(line.substr(i, comma - i));
                    i = comma + 1;
                }
                if (targets[col]) c_->PutText(*targets[col], value, overflow);
                ++col;
            }
            if (!c_->Flush()) return false;
        }
        return true;
    });
    c_->Notify(Notice::FileChange);
    if (!ok) return false;
    if (overflow) return c_->Fail(Status::Overflow, "Some numbers did not fit their fields in " + c_->TableName() + " and were left empty");
    return c_->Ok();
}

bool DbServer::CopyDelimited(const fs::path& file, std::string_view delimiter) {
    if (!c_->Need() || !c_->Flush()) return false;
    std::string outPath = rt::NormalizePath(file.string());
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) return c_->Fail(Status::IoError, "Cannot write " + outPath);
    const bool blank = delimiter == " ";
    const std::string quote = blank ? "" : (delimiter.empty() ? std::string("\"") : std::string(delimiter.substr(0, 1)));
    long saved = Eof() ? 0 : RecNo();
    SuspendNotification();
    for (GoTop(); !Eof(); Skip(1)) {
        std::string line;
        bool first = true;
        for (const auto& f : c_->H().fields) {
            if (!first) line += blank ? " " : ",";
            first = false;
            std::string_view raw(c_->buf_.data() + f.offset, f.def.length);
            switch (f.def.type) {
            case 'C': line += quote + rt::Trim(raw) + quote; break;
            case 'L': line += (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y') ? "T" : "F"; break;
            case 'D': line += std::string(raw); break;
            default: line += rt::AllTrim(raw); break;
            }
        }
        line += "\r\n";
        out << line;
    }
    if (saved > 0) GoTo(saved);
    ResetNotification();
    out.close();
    if (!out) return c_->Fail(Status::IoError, "Cannot write " + outPath);
    return c_->Ok();
}

ClientId DbServer::RegisterClient(NotifyFn fn) {
    ClientId id = c_->nextClient_++;
    c_->clients_.emplace_back(id, std::move(fn));
    return id;
}
void DbServer::UnRegisterClient(ClientId id) {
    auto& cl = c_->clients_;
    cl.erase(std::remove_if(cl.begin(), cl.end(), [&](const auto& p) { return p.first == id; }), cl.end());
}
void DbServer::SuspendNotification() { ++c_->suspended_; }
void DbServer::ResetNotification() {
    if (c_->suspended_ > 0) --c_->suspended_;
}
bool DbServer::NotificationsSuspended() const { return c_->suspended_ > 0; }
void DbServer::Notify(Notice n, std::string_view field) { c_->Notify(n, field); }

void RepairUnfinishedWork(const fs::path& directory) {
    // An intent note is named "<table file>.<pid>.intent".
    static constexpr std::string_view kNote = ".intent";
    std::set<fs::path> tables;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= kNote.size() || !name.ends_with(kNote)) continue;
        const std::string stem = name.substr(0, name.size() - kNote.size());
        const auto dot = stem.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        const fs::path table = it->path().parent_path() / stem.substr(0, dot);
        std::error_code missing;
        if (fs::is_regular_file(table, missing)) tables.insert(table);
    }
    for (const fs::path& table : tables) DbServer(table.string(), true, false);  // the open repairs
}

}  // namespace zephor::table
