#pragma once
// Writing a file whole: the bytes go to a new file beside it, which is synced and then takes the
// file's name. A failed write leaves an existing file as it was; a reader never sees half a file.
// The new file has a name of its own no one can foresee, and keeps the mode and owner of the
// file it replaces.
#include <filesystem>
#include <string>
#include <string_view>

namespace zephor::exchange {

// False with the system's reason on failure.
bool WriteWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string& error);

// Removes the file and makes the removal last (the directory synced).
void RemoveFileDurably(const std::filesystem::path& file);

}  // namespace zephor::exchange
