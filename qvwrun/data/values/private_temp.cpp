#include "qvwrun/data/values/private_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace qvvalues {

namespace {

// The directories as a signal handler can reach them: fixed slots, published by the count.
constexpr int kSlots = 8;
char slotPaths[kSlots][4096];
std::atomic<int> slotCount{0};

// Removes what `dir` (open) holds, `depth` levels of folders deep, with system calls only.
void EmptyDirectory(int dir, int depth) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (::unlinkat(dir, name, 0) == 0 || depth == 0) continue;
      const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      EmptyDirectory(sub, depth - 1);
      ::close(sub);
      ::unlinkat(dir, name, AT_REMOVEDIR);
    }
  }
}

// A stop that comes, on any of the process's threads, while a directory is being made and is not
// yet in a slot waits here until it is (the thread making it blocks the stops for itself only).
std::atomic<bool> making{false};
std::atomic<int> stopWaiting{0};

// A run stopped by SIGTERM or SIGINT removes its directories, then ends as the signal ends it.
extern "C" void RemoveOnSignal(int signal) {
  if (making.load()) {
    stopWaiting.store(signal);
    return;
  }
  const int saved = errno;
  for (int i = 0; i < slotCount.load(std::memory_order_acquire); ++i) {
    const int dir = ::open(slotPaths[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    EmptyDirectory(dir, 4);
    ::close(dir);
    ::rmdir(slotPaths[i]);
  }
  errno = saved;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Keeps `dir` where the handler finds it.
void RemoveOnSignals(const std::string& dir) {
  const int slot = slotCount.load();
  if (slot >= kSlots || dir.size() >= sizeof slotPaths[0]) return;
  std::memcpy(slotPaths[slot], dir.c_str(), dir.size() + 1);
  slotCount.store(slot + 1, std::memory_order_release);
}

// The handler goes in, once, for the stops nobody else handles: before the first directory is
// made, so that no stop finds a directory it does not know.
void InstallStopHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction use {};
    use.sa_handler = RemoveOnSignal;
    sigemptyset(&use.sa_mask);
    sigaddset(&use.sa_mask, SIGTERM);
    sigaddset(&use.sa_mask, SIGINT);
    ::sigaction(signal, &use, nullptr);
  }
}

struct Directories {
  std::mutex mutex;
  std::map<std::string, std::string> byBase;
  ~Directories() {
    std::error_code ignored;
    for (const auto& [base, dir] : byBase) std::filesystem::remove_all(dir, ignored);
  }
};

Directories& All() {
  static Directories all;  // removed with the process's static objects
  return all;
}

// Each run's directory holds this file, locked for as long as the run lives: a directory whose
// file nobody holds was left by a run that was killed, and the next run in the same place removes
// it. So is an empty directory of ours without the file: a run killed the instant it made it. A
// run that makes a directory takes it only once its file is locked and still in place, and
// otherwise makes another, so no run ever takes a directory the next one may judge as left.
constexpr const char* kOwner = ".owner";

void RemoveLeftDirectories(const std::string& base) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(base.empty() ? "." : base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != std::strlen("qvwrun-XXXXXX") || name.compare(0, 7, "qvwrun-") != 0) continue;
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    const int owner = ::open((it->path() / kOwner).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (owner < 0) {
      // Only an empty one goes (rmdir removes nothing else), and only one of ours.
      struct stat dir {};
      if (errno == ENOENT && ::lstat(it->path().c_str(), &dir) == 0 && dir.st_uid == ::geteuid())
        ::rmdir(it->path().c_str());
      continue;  // otherwise not one of ours, or not ours to judge
    }
    struct stat st {};
    const bool left = ::fstat(owner, &st) == 0 && st.st_uid == ::geteuid() && ::flock(owner, LOCK_EX | LOCK_NB) == 0;
    if (left) fs::remove_all(it->path(), kind);
    ::close(owner);
  }
}

// Marks `dir` as this run's for as long as it lives; false when another run judged it left
// before the mark was locked (and removed it, or is removing it).
bool HoldDirectory(const std::string& dir) {
  const int owner = ::open((dir + "/" + kOwner).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (owner < 0) return false;
  struct stat st {};
  if (::flock(owner, LOCK_EX | LOCK_NB) == 0 && ::fstat(owner, &st) == 0 && st.st_nlink > 0)
    return true;  // kept open until the run ends
  ::close(owner);
  return false;
}

}  // namespace

std::string PrivateTempDirectory(const std::string& base) {
  Directories& all = All();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (auto it = all.byBase.find(base); it != all.byBase.end()) return it->second;
  std::string pattern = base;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += "qvwrun-XXXXXX";
  // A stop that comes while the directory is made waits until the handler knows it.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stops, &before);
  InstallStopHandler();
  making.store(true);
  RemoveLeftDirectories(base);
  bool made = false;
  for (int attempt = 0; attempt < 8 && !made; ++attempt) {
    std::string dir = pattern;
    if (::mkdtemp(dir.data()) == nullptr) break;
    made = HoldDirectory(dir);
    if (made) pattern = dir;
    else ::rmdir(dir.c_str());
  }
  if (made) {
    all.byBase.emplace(base, pattern);
    RemoveOnSignals(pattern);
  }
  making.store(false);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // A stop that came meanwhile to another thread ends the run now, its directory known.
  if (const int stop = stopWaiting.exchange(0); stop != 0) ::raise(stop);
  if (!made) return {};
  return pattern;
}

std::string WorkFileName(const std::string& base, std::string_view extension) {
  std::string dir = base;
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
  }
  if (const std::string own = PrivateTempDirectory(dir); !own.empty()) dir = own;
  if (dir.back() != '/') dir += '/';
  char name[32];
  std::snprintf(name, sizeof name, "DAV%x.", static_cast<unsigned>(::getpid()));
  return dir + name + std::string(extension);
}

}  // namespace qvvalues
