/*
 * Takes file names apart as plain text and tries whether a name can become a file. NameOf, StemOf
 * and ExtensionOf build on DirectoryOf, so the directory and the name join back to the path.
 * ResolvesTo asks the disk, and uses FileCanBeMade for a name that is not there yet.
 */
#include "file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qvexport {

namespace fs = std::filesystem;

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) { return path.substr(DirectoryOf(path).size()); }

std::string StemOf(const std::string& path) {
    std::string name = NameOf(path);
    const auto dot = name.rfind('.');
    // A dot in front belongs to the name, so the stem of ".profile" is ".profile".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string ExtensionOf(const std::string& path) {
    const std::string name = NameOf(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool FileCanBeMade(const std::string& name) {
    // O_EXCL makes the open fail on a name already there, so the unlink below removes the file
    // made here.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

bool ResolvesTo(const std::string& name, std::string& full) {
    if (name.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(name, ec)) return false;
    if (!fs::exists(name, ec) && !FileCanBeMade(name)) return false;
    const fs::path path = fs::absolute(name, ec);
    if (ec) return false;
    full = path.lexically_normal().string();
    return true;
}

}  // namespace qvexport
