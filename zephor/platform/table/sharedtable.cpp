/*
 * Keeps one descriptor, lock and parsed header for each table file open in this process, however
 * many cursors use it. Acquire finds a table by device and inode, so two paths to one file share
 * it; otherwise it opens, locks and parses the file and registers it. The registry holds weak
 * pointers, so a table closes when its last user lets go. While it is open, RefreshCount follows
 * appends by other processes and Rebind moves to the file a pack has put in its place.
 */
#include "zephor/platform/table/sharedtable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zephor::table::detail {
namespace {

std::map<std::pair<dev_t, ino_t>, std::weak_ptr<SharedTable>>& Registry() {
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<SharedTable>> r;
    return r;
}

bool ReadAll(int fd, std::string& out, size_t n, off_t at) {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, out.data() + got, n - got, at + got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

}  // namespace

SharedTable::~SharedTable() {
    for (const auto& idx : pendingSaves) idx->Save();
    if (fd >= 0) ::close(fd);  // releases the flock and every fcntl lock of the description
    auto& reg = Registry();
    auto it = reg.find({dev, ino});
    // An entry that has not expired belongs to another table registered under the same identity
    // and has to stay.
    if (it != reg.end() && it->second.expired()) reg.erase(it);
}

// Forgets closed indexes on the way; the pointers returned keep the others open while the caller
// walks them.
std::vector<std::shared_ptr<NtxIndex>> SharedTable::LiveIndexes() {
    std::vector<std::shared_ptr<NtxIndex>> out;
    for (auto it = indexes.begin(); it != indexes.end();) {
        if (auto p = it->second.lock()) {
            out.push_back(std::move(p));
            ++it;
        } else {
            it = indexes.erase(it);
        }
    }
    return out;
}

uint32_t SharedTable::RefreshCount() {
    unsigned char b[4];
    if (::pread(fd, b, 4, 4) == 4) {
        uint32_t n = Get32(b);
        struct stat st{};
        if (::fstat(fd, &st) == 0 && hdr.recordSize > 0) {
            // Whole records only: with a header of 97 bytes, records of 20 and a file of 298, (298
            // - 97) / 20 gives 10, so a stored count of 12 becomes 10.
            uint64_t fit = st.st_size > hdr.headerSize ? (st.st_size - hdr.headerSize) / hdr.recordSize : 0;
            if (n > fit) n = static_cast<uint32_t>(fit);
        }
        hdr.recCount = n;
    }
    return hdr.recCount;
}

// The new descriptor is locked before the old one is closed. It takes over even when that lock is
// refused, and the result is then false; when fstat fails, nothing has changed.
bool SharedTable::Rebind(int newFd) {
    struct stat st{};
    if (::fstat(newFd, &st) != 0) return false;
    const bool locked = ::flock(newFd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    auto& reg = Registry();
    auto it = reg.find({dev, ino});
    std::weak_ptr<SharedTable> self;
    // Listed again below under the new identity, or the next Acquire would open the file a second
    // time.
    if (it != reg.end()) {
        self = it->second;
        reg.erase(it);
    }
    ::close(fd);
    fd = newFd;
    dev = st.st_dev;
    ino = st.st_ino;
    if (!self.expired()) reg[{dev, ino}] = self;
    return locked;
}

std::shared_ptr<SharedTable> SharedTable::Acquire(const std::filesystem::path& file, bool shared, Error& error) {
    const std::string name = file.filename().string();
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) {
        error = {Status::NotFound, "Table file not found: " + file.string()};
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = {Status::OpenFailed, "Cannot open " + file.string() + ": it is a directory"};
        return nullptr;
    }
    auto& reg = Registry();
    auto it = reg.find({st.st_dev, st.st_ino});
    if (it != reg.end()) {
        if (auto live = it->second.lock()) {
            // flock does not see opens of one process against each other: judged here.
            if (live->exclusive || !shared) {
                error = {Status::InUse, "The file " + name + " is in use"};
                return nullptr;
            }
            return live;
        }
    }
    // Closed on exec because a child that inherited the descriptor would keep the flock held after
    // this process closed it.
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    bool writable = fd >= 0;
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = {Status::OpenFailed, "Cannot open " + file.string() + ": " + std::strerror(errno)};
        return nullptr;
    }
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        error = {Status::InUse, "The file " + name + " is in use"};
        return nullptr;
    }
    auto t = std::make_shared<SharedTable>();
    t->fd = fd;
    t->writable = writable;
    t->exclusive = !shared;
    t->path = file;
    t->intent = std::make_unique<IntentFile>(file);
    t->freshlyOpened = true;
    struct stat fst{};
    ::fstat(fd, &fst);
    // Taken from the descriptor, since the name may have come to mean another file after the stat
    // above.
    t->dev = fst.st_dev;
    t->ino = fst.st_ino;
    std::string head;
    size_t firstPart = std::min<uint64_t>(32, fst.st_size);
    if (!ReadAll(fd, head, firstPart, 0) || firstPart < 32) {
        error = {Status::BadHeader, "Damaged table header in " + name + ": file shorter than a header"};
        return nullptr;  // t closes fd
    }
    size_t headerSize = Get16(reinterpret_cast<const unsigned char*>(head.data()) + 8);
    if (headerSize > 32 && headerSize <= static_cast<uint64_t>(fst.st_size)) ReadAll(fd, head, headerSize, 0);
    error = ParseDbfHeader(head, fst.st_size, name, t->hdr);
    if (!error.ok()) return nullptr;
    // Counted from 1, leaving 0 for an unknown name; of two fields with the same name the later
    // one is found.
    for (size_t i = 0; i < t->hdr.fields.size(); ++i) t->fieldPos[t->hdr.fields[i].def.name] = static_cast<int>(i + 1);
    reg[{t->dev, t->ino}] = t;
    return t;
}

}  // namespace zephor::table::detail
