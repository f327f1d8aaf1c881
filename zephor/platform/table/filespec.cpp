/*
 * Takes a file name apart from left to right, each part cut off before the next is sought, and
 * joins the parts again to look the file up.
 */
#include "zephor/platform/table/filespec.h"

#include <cctype>

#include "zephor/platform/runtime/files.h"

namespace zephor::table {

FileSpec::FileSpec(std::string_view name) {
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':') {
        Drive = n.substr(0, 2);
        n.erase(0, 2);
    }
    auto slash = n.rfind('/');
    if (slash != std::string::npos) {
        Path = n.substr(0, slash + 1);
        n.erase(0, slash + 1);
    }
    auto dot = n.rfind('.');
    // The directory is already cut off, so its dots do not count. A leading dot starts no
    // extension: ".dbf" is all file name.
    if (dot != std::string::npos && dot > 0) {
        Extension = n.substr(dot);
        n.erase(dot);
    }
    FileName = n;
}

std::string FileSpec::FullPath() const {
    std::string p = zephor::rt::NormalizePath(Path);
    if (!p.empty() && p.back() != '/') p += '/';
    return p + FileName + Extension;
}

bool FileSpec::Find(std::string_view defaultExt) {
    found_ = zephor::rt::FindFile(FullPath(), Extension.empty() ? defaultExt : std::string_view());
    return found_.has_value();
}

}  // namespace zephor::table
