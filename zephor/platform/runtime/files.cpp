/*
 * Finds files whose stored names may differ in case or separators from those on disk, and puts
 * finished work files in the place of the files they replace. FindFile normalizes a name and then
 * either walks its directories through ResolveCase or tries the current directory and the search
 * path through MatchInDir. For a replacement, the caller makes a work file, fills it, may copy
 * mode and owner onto it, and then calls ReplaceWithWorkFile while the descriptor is still open.
 */
#include "zephor/platform/runtime/files.h"

#include "zephor/platform/runtime/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <system_error>

namespace zephor::rt {
namespace fs = std::filesystem;
namespace {

// Relative entries are looked up from the current directory at the time of the search, so
// DirChange affects them.
std::vector<fs::path> g_searchDirs;

// The entry of `dir` whose name equals `name` without regard to case; the exact spelling wins.
std::optional<fs::path> MatchInDir(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::path exact = dir / name;
    if (fs::exists(exact, ec)) return exact;
    // A directory that cannot be read sets ec and counts as having no match.
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (EqualNoCase(entry, name)) return dir.empty() ? fs::path(entry) : dir / entry;
    }
    return std::nullopt;
}

bool HasDirectoryPart(const std::string& n) { return n.find('/') != std::string::npos; }

}  // namespace

std::string CurDirFull() {
    std::error_code ec;
    std::string p = fs::current_path(ec).string();
    // The root directory already ends with a slash and gets no second one.
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

bool DirChange(std::string_view dir) {
    auto resolved = ResolveCase(fs::path(NormalizePath(dir)));
    if (!resolved) return false;
    std::error_code ec;
    fs::current_path(*resolved, ec);
    return !ec;
}

std::string NormalizePath(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    // "C:\DATA" becomes "/DATA", but "C:DATA" becomes the relative "DATA".
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p.erase(0, 2);
    return p;
}

// Replaces the whole list. Empty entries are dropped, and whether a directory exists is not
// checked here.
void SetPath(std::string_view dirs) {
    g_searchDirs.clear();
    std::string cur;
    auto flush = [&] {
        // Blanks around the entries are not part of the names.
        const std::string entry = AllTrim(cur);
        if (!entry.empty()) g_searchDirs.emplace_back(NormalizePath(entry));
        cur.clear();
    };
    for (char c : dirs) {
        if (c == ';' || c == ',') flush();
        else cur += c;
    }
    // The last entry has no separator behind it.
    flush();
}

std::optional<fs::path> ResolveCase(const fs::path& p) {
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    fs::path cur = p.is_absolute() ? p.root_path() : fs::path();
    for (const auto& part : p.relative_path()) {
        std::string name = part.string();
        if (name.empty()) continue;
        // Directory listings leave out these two names, so MatchInDir could not find them by
        // comparing entries.
        if (name == "." || name == "..") {
            cur /= name;
            continue;
        }
        auto m = MatchInDir(cur, name);
        // The walk does not go back: once a directory has matched, another one differing just in
        // case is not tried.
        if (!m) return std::nullopt;
        cur = *m;
    }
    if (cur.empty() || !fs::exists(cur, ec)) return std::nullopt;
    return cur;
}

std::optional<fs::path> FindFile(std::string_view name, std::string_view defaultExt) {
    std::string n = NormalizePath(name);
    if (n.empty()) return std::nullopt;
    fs::path asPath(n);
    // With ".dbf" as default, "orders" becomes "orders.dbf" and "orders.dat" stays.
    if (!defaultExt.empty() && !asPath.has_extension()) n += std::string(defaultExt);
    if (HasDirectoryPart(n)) return ResolveCase(fs::path(n));
    // The current directory first, then the search path in its order.
    if (auto m = MatchInDir(fs::path(), n)) return m;
    for (const auto& dir : g_searchDirs) {
        if (auto m = MatchInDir(dir, n)) return m;
    }
    return std::nullopt;
}

void SyncDirectoryOf(const std::filesystem::path& file) {
    const std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The sync is a best effort: the caller is not told when it fails.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

// Inode numbers are unique only within one device, so both are compared.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

}  // namespace

int CreateWorkFile(const fs::path& path, unsigned mode) {
    ::unlink(path.c_str());
    // O_EXCL makes the call fail if the name has been taken again since the unlink.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int CreatePrivateWorkFile(const fs::path& file, std::string_view suffix, fs::path& made, unsigned mode) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tail = ".";
        // The size less one leaves out the terminating null, so the index stays within the 36
        // characters.
        for (int i = 0; i < 10; ++i) tail += digits[random() % (sizeof digits - 1)];
        made = file;
        made += tail + std::string(suffix);
        const int fd =
            ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        // Only a name already taken is worth another try; other errors, such as a missing
        // directory, go back at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The descriptor stays open whatever the result, and closing it is up to the caller. Both names
// must lie on one file system, or the rename fails.
bool ReplaceWithWorkFile(int fd, const fs::path& work, const fs::path& file) {
    struct stat mine {
    }, named{};
    if (::fstat(fd, &mine) != 0) return false;
    // lstat looks at a link itself, so a link leading to the right file is still refused.
    if (::lstat(work.c_str(), &named) != 0 || !SameFile(mine, named)) {
        errno = EEXIST;
        return false;
    }
    if (::rename(work.c_str(), file.c_str()) != 0) return false;
    if (::lstat(file.c_str(), &named) == 0 && SameFile(mine, named)) return true;
    // Another name took the work file's place between the check and the rename: what it led to
    // must not stand for the file.
    ::unlink(file.c_str());
    // Set after the unlink, which may change errno itself.
    errno = EEXIST;
    return false;
}

void KeepModeAndOwner(int fd, const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    // An ordinary user may not give a file away; then at least the group is tried, with -1 leaving
    // the owner alone.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 0777);
}

}  // namespace zephor::rt
