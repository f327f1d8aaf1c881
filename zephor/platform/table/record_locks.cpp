// The file lock (an fcntl byte range) and taking the whole table for a rebuild.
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

bool Cursor::FLock() {
    if (!Need()) return false;
    if (myFileLock_) return Ok();
    if (t_->fileLockOwner && t_->fileLockOwner != this)
        return Fail(Status::Locked, "The file " + TableName() + " is locked");
    if (!SetLock(t_->fd, t_->writable ? F_WRLCK : F_RDLCK, kLockBase, kLockSpan, false))
        return Fail(Status::Locked, "The file " + TableName() + " is locked by another user");
    myFileLock_ = true;
    t_->fileLockOwner = this;
    return Ok();
}

void Cursor::ReleaseLocks() {
    if (!t_ || !myFileLock_) return;
    SetLock(t_->fd, F_UNLCK, kLockBase, kLockSpan, false);
    if (t_->fileLockOwner == this) t_->fileLockOwner = nullptr;
    myFileLock_ = false;
}

}  // namespace detail

bool DbServer::FLock() { return c_->FLock(); }

}  // namespace zephor::table
