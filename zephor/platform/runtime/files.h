#pragma once
// Current directory, file search path and file lookup of the application runtime.
// Stored paths may use "\" as separator; they are read as "/". Names are matched without
// regard to case when the exact spelling is not on disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephor::rt {

// The current directory as an absolute path ending with "/": what the platform's
// CurDrive() + ":\\" + CurDir() + "\\" gave (the start directory).
std::string CurDirFull();
bool DirChange(std::string_view dir);

// "\" -> "/", a leading "X:" drive letter dropped.
std::string NormalizePath(std::string_view path);

// The search path: directories separated by ";" (or ","), searched in order for bare names.
void SetPath(std::string_view dirs);

// Resolves one path case-insensitively component by component; nullopt when nothing matches.
std::optional<std::filesystem::path> ResolveCase(const std::filesystem::path& p);
// Finds a file: a name with a directory part is resolved as it stands (relative to the current
// directory); a bare name in the current directory first, then along the search path. When the
// name has no extension, `defaultExt` (".dbf") is added first.
std::optional<std::filesystem::path> FindFile(std::string_view name, std::string_view defaultExt = "");

// Makes a file's creation, renaming or removal last: syncs the directory that holds it.
void SyncDirectoryOf(const std::filesystem::path& file);

// Files made in a folder other users share. A name there may already stand for a link another
// user planted to a file of ours, so a work file is always made new, without following a link,
// and takes the place of the file it replaces only while its name still leads to it.
//
// Makes the work file `path` new for reading and writing: what stands at its name (a leftover of an
// ended run, a planted link) is removed first, never written through. -1 with errno on failure.
int CreateWorkFile(const std::filesystem::path& path, unsigned mode = 0666);
// Makes a new work file beside `file` under a name no one can foresee ("<file>.<random><suffix>");
// its path in `made`. -1 with errno on failure.
int CreatePrivateWorkFile(const std::filesystem::path& file, std::string_view suffix, std::filesystem::path& made,
                          unsigned mode = 0666);
// Gives the work file `work`, open as `fd`, the name `file`. Refused when `work` no longer names that
// file, and undone when `file` then names anything else: a table is never replaced
// by a link. False with errno on failure.
bool ReplaceWithWorkFile(int fd, const std::filesystem::path& work, const std::filesystem::path& file);
// Gives the work file `fd` the mode and owner of `file` when it stands (as far as this user may).
void KeepModeAndOwner(int fd, const std::filesystem::path& file);

}  // namespace zephor::rt
