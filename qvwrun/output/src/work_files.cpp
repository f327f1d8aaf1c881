#include "qvwrun/output/work_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

namespace qvoutput {

namespace {

// When this run began: a work file written since may belong to a run going on beside it.
const std::time_t kRunStart = std::time(nullptr);

bool IsStale(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A run writing the file holds its lock; a run that was killed has lost it.
    const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                       st.st_mtime < kRunStart && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return stale;
}

// A second name a replaced file kept for its removal after the run, left by a removal that did not
// happen: a plain file of this user named so before this run began. Removing it only drops a name
// of a file that has either its own name still or is being removed anyway.
bool IsLeftSecondName(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_ctime < kRunStart;
}

}  // namespace

void RemoveStaleWorkFiles(const std::string& directory) {
    namespace fs = std::filesystem;
    const std::string prefix = kWorkFilePrefix;
    std::error_code ec;
    for (fs::directory_iterator it(directory.empty() ? "." : directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = it->path().string();
        if (name.size() == prefix.size() + 6) {
            if (IsStale(path)) ::unlink(path.c_str());
        } else if (name.size() == prefix.size() + 6 + 4 && name.compare(name.size() - 4, 4, ".old") == 0) {
            if (IsLeftSecondName(path)) ::unlink(path.c_str());
        }
    }
}

int CreateWorkFile(const std::string& directory, std::string& path) {
    path.clear();
    const std::string dir = directory.empty() ? "." : directory;
    RemoveStaleWorkFiles(dir);
    std::string pattern = dir + (dir.back() == '/' ? "" : "/") + kWorkFilePrefix + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX | LOCK_NB);  // a new file of a name of its own: nobody else holds it
    path = pattern;
    return fd;
}

void TakeModeOf(const std::string& work, const std::string& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::chown(work.c_str(), old.st_uid, old.st_gid) != 0)
            (void)!::chown(work.c_str(), static_cast<uid_t>(-1), old.st_gid);
        ::chmod(work.c_str(), old.st_mode & 0777);
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(work.c_str(), 0666 & ~mask);
}

}  // namespace qvoutput
