#include "qvwrun/data/tables/qv_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qvdata {

QvRetryPolicy& DefaultRetryPolicy() {
    static QvRetryPolicy policy;
    return policy;
}

namespace {

void Wait(const QvRetryPolicy& policy) {
    // Sleep in slices of at most a second so the pump keeps the window alive.
    auto left = policy.delay;
    while (left.count() > 0) {
        auto slice = std::min(left, std::chrono::milliseconds(1000));
        std::this_thread::sleep_for(slice);
        left -= slice;
        if (policy.pump) policy.pump();
    }
}

}  // namespace

QvFile::OpenResult QvFile::Open(const std::string& path, const QvRetryPolicy& policy) {
    Close();
    std::string real = LocalPath(path);
    // Opened without waiting, so that a pipe or device under a table's name is refused below
    // instead of blocking the run until someone writes to it.
    int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? OpenResult::NotFound : OpenResult::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return OpenResult::Failed;
    }
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || attempt >= policy.retries) {
            ::close(fd);
            return errno == EWOULDBLOCK ? OpenResult::Locked : OpenResult::Failed;
        }
        Wait(policy);
    }
    fd_ = fd;
    path_ = real;
    return OpenResult::Ok;
}

bool QvFile::DenyAppends() {
    // The byte below the record locks at 1,000,000,000 of the database program's tables.
    constexpr off_t kAppendLockByte = 999999999;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kAppendLockByte;
    lock.l_len = 1;
    // An append going on now is waited out; it takes a moment.
    while (fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLKW, &lock) != 0)
        if (errno != EINTR) return false;
    return fd_ >= 0;
}

void QvFile::Close() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the shared lock
    fd_ = -1;
}

std::int64_t QvFile::Size() const {
    if (fd_ < 0) return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

std::int64_t QvFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) const {
    if (fd_ < 0 || offset < 0) return -1;
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t QvFile::ReadRecordsAt(std::int64_t offset, std::span<std::uint8_t> buf,
                                   const QvRetryPolicy& policy) const {
    if (fd_ < 0 || offset < 0) return -1;
    for (int attempt = 0;; ++attempt) {
        // Locks here are advisory: a read is never refused, so the runtime asks whether another
        // program is writing these bytes, and reads once it is done.
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = offset;
        probe.l_len = static_cast<off_t>(std::max<std::size_t>(buf.size(), 1));
        if (::fcntl(fd_, F_GETLK, &probe) != 0) return -1;
        if (probe.l_type == F_UNLCK) return ReadAt(offset, buf);
        if (attempt >= policy.retries) return -1;
        Wait(policy);
    }
}

std::string NormalizePath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(LocalPath(path), ec);
}

}  // namespace qvdata
