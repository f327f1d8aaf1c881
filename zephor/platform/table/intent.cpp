#include "zephor/platform/table/intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zephor::table::detail {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffix = ".intent";
constexpr off_t kRoom = 4096;  // taken on the disk when a note is made

bool LockWhole(int fd, bool wait) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0;
}

}  // namespace

fs::path TemporaryBeside(const fs::path& file, pid_t pid) {
    fs::path p = file;
    p += ".tmp" + std::to_string(pid);
    return p;
}

IntentFile::~IntentFile() {
    if (fd_ < 0) return;
    // Work left in flight by a failed write (a full disk) stays noted for the next open to repair;
    // closing the file gives up its lock, so that open takes the note for an ended writer's.
    if (indexes_.empty() && blanks_.empty() && !pack_) ::unlink(file_.c_str());
    ::close(fd_);
}

bool IntentFile::IndexesInFlight(const std::vector<fs::path>& indexes) {
    bool added = false;
    for (const fs::path& p : indexes) added = indexes_.insert(p).second || added;
    return !added || Write();
}

void IntentFile::IndexesSettled() {
    if (indexes_.empty()) return;
    indexes_.clear();
    Write();
}

void IntentFile::PackInFlight(bool on) {
    if (pack_ == on) return;
    pack_ = on;
    Write();
}

bool IntentFile::BlankAppended(uint32_t recno) {
    blanks_.insert(recno);
    return Write();
}

void IntentFile::BlankWritten(uint32_t recno) {
    if (blanks_.erase(recno)) Write();
}

bool IntentFile::Write() {
    if (fd_ < 0) {
        if (indexes_.empty() && blanks_.empty() && !pack_) return true;
        // Locked as soon as it is made. A process that finds it in between may take it for the
        // note of an ended writer and remove it: then the name no longer leads to this file, and
        // it is made again.
        const pid_t pid = ::getpid();
        file_ = table_;
        file_ += "." + std::to_string(pid) + kSuffix;
        for (int attempt = 0; attempt < 5 && fd_ < 0; ++attempt) {
            // Made new: a note of an ended process that had this process's number, or a link
            // another user put at the name, is never written through.
            fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno == EEXIST) {
                ::unlink(file_.c_str());
                continue;
            }
            if (fd_ < 0) return false;
            struct stat mine {}, named {};
            if (LockWhole(fd_, true) && ::fstat(fd_, &mine) == 0 && ::stat(file_.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
                mine.st_dev == named.st_dev)
                break;
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0) return false;
        // The room for the note's later versions is taken now: on a full disk the change is
        // refused before it starts, never left to go on without its note.
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, kRoom) != 0 && errno == ENOSPC) {
            ::unlink(file_.c_str());
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    std::string text;
    for (const fs::path& p : indexes_) text += "INDEX " + p.string() + "\n";
    for (uint32_t r : blanks_) text += "BLANK " + std::to_string(r) + "\n";
    if (pack_) text += "PACK\n";
    // The new text is written before the file is cut to it, so that it never reads shorter
    // than what is in flight.
    return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
}

std::vector<EndedIntent> FindEndedIntents(const fs::path& table, bool ownToo) {
    std::vector<EndedIntent> out;
    const std::string prefix = table.filename().string() + ".";
    std::error_code ec;
    const fs::path dir = table.parent_path().empty() ? fs::path(".") : table.parent_path();
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + std::strlen(kSuffix) || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
            continue;
        std::string pidText = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kSuffix));
        pidText = pidText.substr(0, pidText.find('.'));  // a note kept for later: "<pid>.<n>" (KeepForLater)
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
        EndedIntent e;
        long pid = 0;
        if (std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid).ec != std::errc() || pid <= 0) continue;
        e.pid = static_cast<pid_t>(pid);
        if (e.pid == ::getpid() && !ownToo) continue;
        e.file = entry.path();
        e.lockFd = ::open(e.file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (e.lockFd < 0) continue;
        if (!LockWhole(e.lockFd, false)) {  // its writer is alive
            ::close(e.lockFd);
            continue;
        }
        std::ifstream in(e.file);
        std::string word, rest;
        while (in >> word && std::getline(in >> std::ws, rest)) {
            if (word == "INDEX") e.indexes.emplace_back(rest);
            else if (uint32_t r = 0; word == "BLANK" && std::from_chars(rest.data(), rest.data() + rest.size(), r).ec == std::errc())
                e.blanks.push_back(r);
        }
        out.push_back(std::move(e));
    }
    return out;
}

void KeepForLater(EndedIntent& intent, const fs::path& table) {
    if (intent.pid == ::getpid()) {
        for (int n = 1; n < 1000; ++n) {
            fs::path kept = table;
            kept += "." + std::to_string(intent.pid) + "." + std::to_string(n) + kSuffix;
            if (::link(intent.file.c_str(), kept.c_str()) == 0) {
                ::unlink(intent.file.c_str());
                intent.file = kept;
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    if (intent.lockFd >= 0) ::close(intent.lockFd);
    intent.lockFd = -1;
}

void Discard(EndedIntent& intent, const fs::path& table) {
    for (const fs::path& p : intent.indexes) ::unlink(TemporaryBeside(p, intent.pid).c_str());
    ::unlink(TemporaryBeside(table, intent.pid).c_str());
    ::unlink(intent.file.c_str());
    if (intent.lockFd >= 0) ::close(intent.lockFd);
    intent.lockFd = -1;
}

}  // namespace zephor::table::detail
