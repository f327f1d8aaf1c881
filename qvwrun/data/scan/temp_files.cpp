// The run's own files: the plain temporary files (position files, the totals file, the
// components file and the record cache) and the names they take in the temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_marks.h"
#include "qvwrun/data/values/private_temp.h"

namespace qvscan {

// The names are predictable (process number) and the directory is shared: an old file of the
// name is removed and the new one made fresh, never through a link someone else left there.
bool QvTempFile::Create(const std::string& path) {
    Close();
    ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    path_ = path;
    return fd_ >= 0;
}

bool QvTempFile::OpenExisting(const std::string& path, bool readOnly) {
    Close();
    fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
    path_ = path;
    return fd_ >= 0;
}

void QvTempFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    readPos_ = readLength_ = 0;
}

void QvTempFile::DropReadBuffer() {
    if (readLength_ == 0) return;
    // At the end of the block the file position already is where the reader is.
    if (fd_ >= 0 && readPos_ != readLength_) ::lseek(fd_, readBase_ + static_cast<std::int64_t>(readPos_), SEEK_SET);
    readPos_ = readLength_ = 0;
}

bool QvTempFile::Write(const void* data, std::size_t n) {
    DropReadBuffer();
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::int64_t QvTempFile::Read(void* data, std::size_t n) {
    constexpr std::size_t kBlock = 64 * 1024;
    if (fd_ < 0) return -1;
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < n) {
        if (readPos_ < readLength_) {
            const std::size_t take = std::min(n - got, readLength_ - readPos_);
            std::memcpy(p + got, readBuffer_.data() + readPos_, take);
            readPos_ += take;
            got += take;
            continue;
        }
        DropReadBuffer();
        if (n - got >= kBlock) {
            const ssize_t r = ::read(fd_, p + got, n - got);
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
            continue;
        }
        const std::int64_t base = ::lseek(fd_, 0, SEEK_CUR);
        if (base < 0) return -1;
        readBuffer_.resize(kBlock);
        const ssize_t r = ::read(fd_, readBuffer_.data(), kBlock);
        if (r < 0) return -1;
        if (r == 0) break;
        readBase_ = base;
        readPos_ = 0;
        readLength_ = static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

bool QvTempFile::Seek(std::int64_t pos) {
    if (fd_ < 0) return false;
    if (readLength_ > 0 && pos >= readBase_ && pos <= readBase_ + static_cast<std::int64_t>(readLength_)) {
        readPos_ = static_cast<std::size_t>(pos - readBase_);
        return true;
    }
    readPos_ = readLength_ = 0;
    return ::lseek(fd_, pos, SEEK_SET) == pos;
}

std::int64_t QvTempFile::Tell() const {
    if (fd_ < 0) return -1;
    if (readLength_ > 0) return readBase_ + static_cast<std::int64_t>(readPos_);
    return ::lseek(fd_, 0, SEEK_CUR);
}

std::string CQvScan::TempFileName(std::string_view ext) const { return WorkFileName(m_settings.tempDirectory, ext); }

void DeleteFileIfExists(const std::string& name) {
    std::error_code ec;
    if (!name.empty() && std::filesystem::exists(name, ec)) std::filesystem::remove(name, ec);
}

}  // namespace qvscan
