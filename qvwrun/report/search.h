#pragma once
// Where the data files a report names are looked for when their saved path fails, how the
// run's overrides replace saved paths, and the small path operations on the way. Saved paths
// use '\' and drive letters; both '\' and '/' separate directories here, and a file is looked
// up on Linux with '\' read as '/' and its name matched without regard to case.
#include <functional>
#include <string>
#include <string_view>

#include "qvwrun/data/values/local_path.h"

namespace qvreport {

enum PathKind : int {
    PATH_MASTER_DIR = 1,
    PATH_DATA_DIR = 2,
    PATH_GIVE_UP = 3,
    PATH_AS_SAVED = 4,
    PATH_AS_SAVED_DEFEXT = 5,
    PATH_MASTER_DIR_DEFEXT = 6,
    PATH_DATA_DIR_DEFEXT = 7,
    PATH_REPORT_DIR = 8,
};

inline constexpr std::size_t MAX_PATH_CHARS = 260;

std::string PathFileName(std::string_view path);
std::string PathDirectory(std::string_view path);  // with its trailing separator, "" for a bare name
std::string MoveToDirectory(std::string_view name, std::string_view directory);
bool IsUncPath(std::string_view path);
std::size_t PathAfterRoot(std::string_view path);
std::string ReplaceExtension(std::string_view path, std::string_view ext);

bool PathFileExists(const std::string& path);
bool PathDirectoryExists(const std::string& path);

// Applies a run override to a saved path. Returns 1 no override, 2 path override, 3 bare-name
// override, 4 directory override, -1 the resulting file does not exist, -2 too long (260).
// `out` always receives the target built.
int ApplyPathOverride(std::string_view saved, std::string_view override, std::string_view defaultExt,
                      std::string& out, bool (*exists)(const std::string&) = &PathFileExists);

// First kind to try after the path itself (the path may be rewritten into the master's root or
// directory).
int ResolveSavedPath(std::string& path, std::string_view masterPath);
int NextPathKind(int kind, std::string_view path, bool isTable, std::string_view defaultIndexExt);

struct SearchPlaces {
    std::string masterPath;       // the master table
    std::string dataDir;          // default data directory
    std::string reportPath;       // the report or library file
    std::string defaultIndexExt;  // the X switch, "" when not given
    bool container = false;       // database container: one alternative only
};

// The path tried for a kind.
std::string PathForKind(int kind, std::string_view saved, const SearchPlaces& places);

// Tries a saved data file in the order of the path kinds. `open` returns 0 when the file
// opened, else an error; `hard` tells errors that end the search at once. Returns 0 with the
// path that opened, or the error (the first one met for a give-up).
struct SearchResult {
    int error = 0;
    std::string path;
    bool hardError = false;
};
SearchResult SearchDataFile(std::string saved, bool isTable, const SearchPlaces& places,
                            const std::function<int(const std::string&)>& open,
                            const std::function<bool(int)>& hard);

}  // namespace qvreport
