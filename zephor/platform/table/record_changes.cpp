// Writing the record buffer, appending, deleting and recalling records, and emptying (zap) and
// packing the table.
#include "zephor/platform/table/cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zephor/platform/runtime/files.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

void Cursor::StampDate() {
    uint8_t d[3];
    TodayBytes(d);
    (void)!::pwrite(t_->fd, d, 3, 1);
}

// Writes the fields this cursor changed (and the deletion mark) into the record as it stands
// in the file now, so that another cursor's changes to other fields of the record survive,
// and brings the indexes from the record as it stood to the record as written. A write that
// fails leaves the file and its orders as they were: the change is refused whole, and a later
// move or close drops it rather than writing it after the caller was told it failed.
bool Cursor::Flush() {
    if (!t_) return true;
    if (dirty_ && refused_) {
        buf_ = orig_;
        dirty_ = refused_ = false;
    }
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
    // Under the lock appends take: a report run that allows no changes holds it.
    const bool locked = t_->deferIndexWrites == 0;
    if (!IndexesInFlight() || (locked && !TakeWriteLock())) {
        refused_ = true;
        return false;
    }
    if (::pwrite(t_->fd, merged.data(), rs, at) != static_cast<ssize_t>(rs)) {
        if (locked) GiveBackWriteLock();
        refused_ = true;
        return Fail(Status::IoError, "Cannot write record " + std::to_string(recno_) + " of " + TableName());
    }
    bool ok = UpdateIndexes(recno_, &disk, merged, locked);
    if (!ok && locked) {
        // An order could not take the change (a full disk): the record goes back as it stood,
        // and so do the orders; what cannot be put back stays in the note for the repair.
        const Error failure = err();
        if (::pwrite(t_->fd, disk.data(), rs, at) == static_cast<ssize_t>(rs) && PutBackIndexes(recno_, merged, disk))
            IndexesSettled();
        GiveBackWriteLock();
        err() = failure;
        refused_ = true;
        return false;
    }
    if (locked) GiveBackWriteLock();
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

// After a change of record r that not every order could take: each order's entry goes back from
// the record as written to the record as it stood. False when one could not be put back.
bool Cursor::PutBackIndexes(uint32_t r, const std::string& written, const std::string& before) {
    bool ok = true;
    for (auto& idx : t_->LiveIndexes()) {
        const std::string was = idx->Expr().Eval(before);
        const std::string now = idx->Expr().Eval(written);
        if (was == now) continue;
        // The change may have stopped before or after this order: either entry may be missing.
        idx->Remove(now, r);
        idx->Remove(was, r);
        ok = idx->Insert(was, r) && idx->Save().ok() && ok;
        idx->ClearError();
    }
    return ok;
}

bool Cursor::Append() {
    if (!NeedWritable()) return false;
    if (!Flush() || !IndexesInFlight()) return false;
    // Appends of several processes are serialised on one lock byte.
    if (!TakeWriteLock()) return false;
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
void Cursor::TakeBackAppend(uint32_t n, off_t at, bool indexed) {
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
    const bool table =
        ::pwrite(t_->fd, count, 4, 4) == 4 && ::pwrite(t_->fd, &end, 1, at) == 1 && ::ftruncate(t_->fd, at + 1) == 0;
    t_->RefreshCount();
    if (table) t_->intent->BlankWritten(n);
    if (indexes) IndexesSettled();
}

bool Cursor::SetDeletedFlag(bool del) {
    if (!NeedWritable()) return false;
    if (eof_) return Fail(Status::NoRecord, "No current record in " + TableName());
    buf_[0] = del ? '*' : ' ';
    Changed();
    if (!Flush()) return false;
    Notify(del ? Notice::Delete : Notice::RecordChange);
    return Ok();
}

bool Cursor::Truncate(uint32_t count) {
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

bool Cursor::Zap() {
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

// Whether any of the first n records carries the deletion mark; read a block at a time.
bool Cursor::AnyDeleted(uint32_t n) {
    const size_t rs = H().recordSize;
    const uint32_t chunk = std::max<uint32_t>(1, static_cast<uint32_t>((1 << 20) / rs));
    std::string block;
    for (uint32_t first = 1; first <= n; first += chunk) {
        const uint32_t cnt = std::min(chunk, n - first + 1);
        block.resize(cnt * rs);
        const off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(first - 1) * rs;
        // A block that cannot be read is left to the copy, which reports it.
        if (::pread(t_->fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) return true;
        for (uint32_t i = 0; i < cnt; ++i)
            if (block[i * rs] == '*') return true;
    }
    return false;
}

// The kept records are written to a new file beside the table, which then takes its name:
// a pack ended part-way leaves the old table whole, or the new one with its indexes to be
// rebuilt (listed in the intent file).
bool Cursor::Pack() {
    if (!NeedExclusive("PACK")) return false;
    if (!Flush()) return false;
    const uint32_t n = t_->RefreshCount();
    const size_t rs = H().recordSize;
    if (!AnyDeleted(n)) {
        // Nothing to drop: the table and its orders stay as they are.
        GoEnd(1);
        Notify(Notice::FileChange);
        return Ok();
    }
    const fs::path tmp = TemporaryBeside(t_->path, ::getpid());
    t_->intent->PackInFlight(true);
    struct stat st {};
    ::fstat(t_->fd, &st);
    const int out = rt::CreateWorkFile(tmp, st.st_mode & 0777);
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
    if (::pread(t_->fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        return fail("Cannot read " + TableName());
    std::string block;
    uint32_t kept = 0;
    // The new number of each kept record (0: dropped), for the orders.
    std::vector<uint32_t> renumbered(static_cast<size_t>(n) + 1, 0);
    const uint32_t chunk = std::max<uint32_t>(1, static_cast<uint32_t>((1 << 20) / rs));
    off_t to = static_cast<off_t>(head.size());
    for (uint32_t first = 1; first <= n; first += chunk) {
        const uint32_t cnt = std::min(chunk, n - first + 1);
        block.resize(cnt * rs);
        const off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(first - 1) * rs;
        if (::pread(t_->fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size()))
            return fail("Cannot read " + TableName());
        std::string keep;
        for (uint32_t i = 0; i < cnt; ++i) {
            if (block[i * rs] == '*') continue;
            keep.append(block, i * rs, rs);
            renumbered[first + i] = kept + static_cast<uint32_t>(keep.size() / rs);
        }
        if (::pwrite(out, keep.data(), keep.size(), to) != static_cast<ssize_t>(keep.size()))
            return fail("Cannot write " + tmp.string());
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
    if (::pwrite(out, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        ::pwrite(out, &eofMark, 1, to) != 1 || ::fsync(out) != 0)
        return fail("Cannot write " + tmp.string());
    IndexesInFlight();
    rt::KeepModeAndOwner(out, t_->path);
    if (!rt::ReplaceWithWorkFile(out, tmp, t_->path))
        return fail("Cannot replace " + TableName() + ": " + std::strerror(errno));
    rt::SyncDirectoryOf(t_->path);
    t_->Rebind(out);
    t_->intent->PackInFlight(false);
    t_->hdr.recCount = kept;
    // The orders keep their sequence: a pack only drops entries and numbers the rest anew.
    bool saved = true;
    for (auto& idx : t_->LiveIndexes()) {
        const Error e = idx->Renumber(renumbered);
        saved = (e.ok() ? SaveIndex(idx) : Fail(e.code, e.message)) && saved;
    }
    if (!saved) return false;
    IndexesSettled();
    GoEnd(1);
    Notify(Notice::FileChange);
    return Ok();
}

}  // namespace detail

bool DbServer::Append() { return c_->Append(); }
bool DbServer::Delete() { return c_->SetDeletedFlag(true); }
bool DbServer::Deleted() const { return Used() && !c_->eof_ && !c_->buf_.empty() && c_->buf_[0] == '*'; }
bool DbServer::Commit() {
    if (!c_->Need()) return false;
    c_->refused_ = false;  // asked again: the change a write refused is tried once more
    if (!c_->Flush()) return false;
    ::fdatasync(c_->t_->fd);
    c_->Notify(Notice::Commit);
    return c_->Ok();
}
bool DbServer::Zap() { return c_->Zap(); }
bool DbServer::Pack() { return c_->Pack(); }

}  // namespace zephor::table
