/*
 * Creates an empty table by building the whole header in memory first, so a rejected field list
 * leaves the disk untouched. The file is then opened, locked, and only under that lock emptied and
 * written in one call. Closing the descriptor gives the lock back.
 */
#include "zephor/platform/table/createtable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zephor/platform/runtime/files.h"
#include "zephor/platform/table/dbfformat.h"

namespace zephor::table {

Error CreateTable(const std::filesystem::path& pathIn, std::span<const FieldDef> fields, bool overwrite) {
    std::filesystem::path path(zephor::rt::NormalizePath(pathIn.string()));
    if (!path.has_extension()) path += ".dbf";
    std::string why;
    std::string header = detail::BuildDbfHeader(fields, why);
    if (header.empty()) return {Status::BadArgument, "Cannot create " + path.string() + ": " + why};
    // The end-of-file mark directly follows the header: one field gives 65 header bytes and a
    // 66-byte file.
    header.push_back('\x1A');
    // O_TRUNC is left out, since open would then empty an existing table before the lock could
    // refuse.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return {Status::Exists, "The file " + path.string() + " exists"};
        return {Status::OpenFailed, "Cannot create " + path.string() + ": " + std::strerror(errno)};
    }
    // Never pull a table away under someone who has it open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return {Status::InUse, "The file " + path.filename().string() + " is in use"};
    }
    bool ok = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    ::close(fd);
    if (!ok) return {Status::IoError, "Cannot write " + path.string()};
    return {};
}

}  // namespace zephor::table
