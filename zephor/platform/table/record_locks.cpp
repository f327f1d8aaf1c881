// Record and file locks (fcntl byte ranges) and taking the whole table for a rebuild.
#include "zephor/platform/table/cursor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

bool SetLock(int fd, short type, off_t start, off_t len, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Reindexing needs the table to itself: on a shared open, no other process may hold it.
// Gives false (the file is in use) or true; `release` then tells whether to hand the whole
// table back afterwards.
bool Cursor::TakeWholeTable(bool& release) {
    release = false;
    if (t_->exclusive) return true;
    if (::flock(t_->fd, LOCK_EX | LOCK_NB) == 0) {
        release = true;
        return true;
    }
    ::flock(t_->fd, LOCK_SH);  // a refused conversion may have dropped the shared lock
    return Fail(Status::InUse, "The file " + TableName() + " is in use");
}

bool Cursor::TakeWriteLock() {
    constexpr int kWaitMs = 5000;
    for (int waited = 0;; waited += 20) {
        if (SetLock(t_->fd, F_WRLCK, kAppendLock, 1, false)) return true;
        if ((errno != EAGAIN && errno != EACCES) || waited >= kWaitMs) break;
        ::usleep(20 * 1000);
    }
    return Fail(Status::InUse, "The file " + TableName() +
                                   " is being read by a report that allows no changes; try again when it has ended.");
}

void Cursor::GiveBackWriteLock() { SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false); }

void Cursor::GiveBackWholeTable(bool release) {
    if (release) ::flock(t_->fd, LOCK_SH);
}

bool Cursor::OthersHoldLocks() const {
    if (t_->fileLockOwner && t_->fileLockOwner != this) return true;
    for (const auto& [r, c] : t_->recordLocks)
        if (c != this) return true;
    return false;
}

bool Cursor::FLock() {
    if (!Need()) return false;
    if (myFileLock_) return Ok();
    if (OthersHoldLocks()) return Fail(Status::Locked, "The file " + TableName() + " is locked");
    if (!SetLock(t_->fd, t_->writable ? F_WRLCK : F_RDLCK, kLockBase, kLockSpan, false))
        return Fail(Status::Locked, "The file " + TableName() + " is locked by another user");
    myFileLock_ = true;
    t_->fileLockOwner = this;
    return Ok();
}

bool Cursor::RLock(uint32_t r) {
    if (!Need()) return false;
    if (r == 0) r = recno_;
    if (r < 1 || r > Count()) return Fail(Status::NoRecord, "No record " + std::to_string(r) + " in " + TableName());
    if (myFileLock_ || myRecordLocks_.count(r)) return Ok();
    if (t_->fileLockOwner && t_->fileLockOwner != this)
        return Fail(Status::Locked, "The file " + TableName() + " is locked");
    auto it = t_->recordLocks.find(r);
    if (it != t_->recordLocks.end() && it->second != this)
        return Fail(Status::Locked, "Record " + std::to_string(r) + " of " + TableName() + " is locked");
    if (!SetLock(t_->fd, t_->writable ? F_WRLCK : F_RDLCK, kLockBase + r, 1, false))
        return Fail(Status::Locked,
                    "Record " + std::to_string(r) + " of " + TableName() + " is locked by another user");
    myRecordLocks_.insert(r);
    t_->recordLocks[r] = this;
    return Ok();
}

void Cursor::ReleaseLocks() {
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

}  // namespace detail

bool DbServer::FLock() { return c_->FLock(); }
bool DbServer::RLock(long recno) { return c_->RLock(recno < 0 ? 0 : static_cast<uint32_t>(recno)); }
bool DbServer::UnLock() {
    if (!c_->Need()) return false;
    if (!c_->Flush()) return false;
    c_->ReleaseLocks();
    return c_->Ok();
}

}  // namespace zephor::table
