/*
 * Works on file paths as text and finds the files that a saved report names, even when they have
 * moved. SearchDataFile makes the saved name a full path with ResolveSavedPath, tries to open it
 * and then walks through other places: NextPathKind says which comes next, and PathForKind builds
 * the path for it. ApplyPathOverride deals with a path given in place of a saved one. Both kinds
 * of slash count as separators in most functions, and only the existence checks touch the disk
 * directly.
 */
#include "qvwrun/report/search.h"
#include "qvwrun/data/values/text.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace qvreport {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

using qvvalues::EqualNoCase;

bool HasDrive(std::string_view p) { return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])); }

// Without the dot, and taken from the file name alone, so a dot in a directory name doesn't count.
// A name that ends in a dot gives an empty extension, like one without a dot.
std::string Extension(std::string_view path) {
    std::string name = PathFileName(path);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

std::string PathFileName(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Keeps the final separator, so a file name can be appended as it is.
std::string PathDirectory(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string MoveToDirectory(std::string_view name, std::string_view directory) {
    std::string out(directory);
    // Joins with the kind of slash the directory already uses. Nothing is added after a colon,
    // since "D:" and "D:\" are different places on Windows, nor for an empty directory, which
    // gives the bare name.
    if (!out.empty() && !IsSep(out.back()) && out.back() != ':') out += out.find('/') != std::string::npos ? '/' : '\\';
    out += PathFileName(name);
    return out;
}

bool IsUncPath(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

// Gives the length of the drive or of the server and share: 9 for \\srv\shr\dir. Other paths give
// 2 without a check for a drive letter, so the caller has to test what it cuts off.
std::size_t PathAfterRoot(std::string_view p) {
    if (IsUncPath(p)) {
        std::size_t server = p.find('\\', 2);
        if (server == std::string_view::npos) return p.size();
        std::size_t share = p.find('\\', server + 1);
        return share == std::string_view::npos ? p.size() : share;
    }
    return std::min<std::size_t>(2, p.size());
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
    std::string p(path);
    std::size_t sep = p.find_last_of("\\/");
    std::size_t dot = p.rfind('.');
    // A dot before the last separator belongs to a directory and is left alone. An empty new
    // extension just removes the old one, dot included.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.resize(dot);
    if (!ext.empty() && ext[0] != '.') p += '.';
    p += ext;
    return p;
}

bool PathFileExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st{};
    return ::stat(qvvalues::LocalPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathDirectoryExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st{};
    return ::stat(qvvalues::LocalPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 1 without an override, 4 if it named a drive or directory, 2 for a full path and 3 for a
// bare name; -1 means not found and -2 too long. For C:\data\a.dbf, an existing directory D:\new
// gives D:\new\a.dbf and 4, while b with the default extension dbf gives C:\data\b.dbf and 3.
int ApplyPathOverride(std::string_view saved, std::string_view ov, std::string_view defaultExt,
                      std::string& out, bool (*exists)(const std::string&)) {
    out = std::string(saved);
    if (ov.empty()) return 1;
    std::string o(ov);
    bool dirOnly = IsSep(o.back()) || o.back() == ':';
    if (IsSep(o.back())) o.pop_back();
    bool driveOnly = o.size() == 2 && o[1] == ':';
    int result;
    if (driveOnly || (!o.empty() && PathDirectoryExists(o))) {
        std::string sep = o.find('/') != std::string::npos ? "/" : "\\";
        out = o + (driveOnly ? "" : sep) + PathFileName(saved);
        if (out.size() > MAX_PATH_CHARS) {
            out = std::string(saved);
            return -2;
        }
        return 4;
    }
    if (dirOnly) return -1;
    if (o.find_first_of("\\/") != std::string::npos) {
        out = o;
        result = 2;
    } else {
        out = PathDirectory(saved) + o;
        result = 3;
    }
    if (out.size() > MAX_PATH_CHARS) return -2;
    // The second test spares a name such as "b.", whose final dot shows that no extension is
    // wanted.
    if (Extension(out).empty() && PathFileName(out).find('.') == std::string::npos && !defaultExt.empty()) {
        std::string withExt = out + (defaultExt[0] == '.' ? "" : ".") + std::string(defaultExt);
        if (withExt.size() > MAX_PATH_CHARS) return -2;
        out = withExt;
    }
    if (!exists(out)) return -1;
    return result;
}

// Completes a saved path from the master file's path. One with a drive, a share, a leading slash
// or a first byte of 0xFF stays as it is. One with a directory but no drive gets the master's
// root, so \x\a.dbf with a master on C: becomes C:\x\a.dbf. A bare name goes to the master's
// directory.
int ResolveSavedPath(std::string& path, std::string_view master) {
    if (HasDrive(path) || IsUncPath(path) || (!path.empty() && std::uint8_t(path[0]) == 0xFF) ||
        (!path.empty() && path[0] == '/'))
        return PATH_AS_SAVED;
    if (path.find_first_of("\\/") != std::string::npos) {
        std::string root(master.substr(0, PathAfterRoot(master)));
        if (!HasDrive(root) && !IsUncPath(root)) root.clear();
        path = root + path;
        return PATH_AS_SAVED;
    }
    path = MoveToDirectory(path, PathDirectory(master));
    return PATH_MASTER_DIR;
}

// Gives the place to try after the given one. An index without the default extension also gets a
// try with it after each of kinds 1, 2 and 4: from 4 the walk is 5, 1, 6, 2, 7, 3, while a table
// goes 1, 2, 3. Kind 3 leads to itself and so ends the walk.
int NextPathKind(int kind, std::string_view path, bool isTable, std::string_view defExt) {
    if (!isTable && !defExt.empty()) {
        std::string want(defExt);
        if (!want.empty() && want[0] == '.') want.erase(0, 1);
        std::string ext = Extension(path);
        if (ext.empty() || !EqualNoCase(ext, want)) {
            if (kind == 1) return 6;
            if (kind == 2) return 7;
            if (kind == 4) return 5;
        }
    }
    switch (kind) {
        case 1: return 2;
        case 2: return 3;
        case 4: return 1;
        case 5: return 1;
        case 6: return 2;
        case 7: return 3;
        case 8: return 4;
        default: return 3;
    }
}

std::string PathForKind(int kind, std::string_view saved, const SearchPlaces& pl) {
    switch (kind) {
        case PATH_MASTER_DIR: return MoveToDirectory(saved, PathDirectory(pl.masterPath));
        case PATH_DATA_DIR: return MoveToDirectory(saved, pl.dataDir);
        case PATH_AS_SAVED: return std::string(saved);
        case PATH_AS_SAVED_DEFEXT: return ReplaceExtension(saved, pl.defaultIndexExt);
        case PATH_MASTER_DIR_DEFEXT:
            return ReplaceExtension(MoveToDirectory(saved, PathDirectory(pl.masterPath)), pl.defaultIndexExt);
        case PATH_DATA_DIR_DEFEXT:
            return ReplaceExtension(MoveToDirectory(saved, pl.dataDir), pl.defaultIndexExt);
        case PATH_REPORT_DIR: return MoveToDirectory(saved, PathDirectory(pl.reportPath));
        default: return std::string(saved);
    }
}

SearchResult SearchDataFile(std::string saved, bool isTable, const SearchPlaces& pl,
                            const std::function<int(const std::string&)>& open,
                            const std::function<bool(int)>& hard) {
    SearchResult r;
    std::string path = saved;
    int kind = ResolveSavedPath(path, pl.masterPath);
    std::string original = path;
    int first = 0;
    // Tests the extension of the original path, not of the one just tried, which may already carry
    // the default extension. Inside a container there are no other places, so only the first path
    // is tried.
    auto next = [&](int k) { return pl.container ? int(PATH_GIVE_UP) : NextPathKind(k, original, isTable, pl.defaultIndexExt); };
    // From here on, kind is the place to try next, not the one in path.
    kind = kind == PATH_MASTER_DIR ? next(PATH_MASTER_DIR) : next(PATH_AS_SAVED);
    // The guard bounds the walk whatever the kinds do: there are only eight places.
    for (int guard = 0; guard < 10; ++guard) {
        int err = open(path);
        if (err == 0) {
            r.path = path;
            return r;
        }
        // An error that the caller calls hard ends the search at once and is returned with the
        // path that caused it.
        if (hard && hard(err)) {
            r.error = err;
            r.path = path;
            r.hardError = true;
            return r;
        }
        // The first error is kept for the result, because it belongs to the place the report
        // meant; later ones come from substitutes. The saved name is returned with it.
        if (first == 0) first = err;
        if (kind == PATH_GIVE_UP) break;
        path = PathForKind(kind, original, pl);
        kind = next(kind);
    }
    r.error = first;
    r.path = saved;
    return r;
}

}  // namespace qvreport
