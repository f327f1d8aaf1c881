/*
 * Replaces or removes a file so that the change lasts: the bytes are synced before the work file
 * takes the name, and the directory is synced after it. The first failure is kept and skips the
 * later steps.
 */
#include "zephor/exchange/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zephor/platform/runtime/files.h"

namespace zephor::exchange {

bool WriteWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
    std::filesystem::path part;
    const int fd = rt::CreatePrivateWorkFile(file, ".part", part);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    rt::KeepModeAndOwner(fd, file);
    int failure = 0;
    // A write may take only part of the bytes, so the loop goes on from done.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
            failure = w < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (!failure && !rt::ReplaceWithWorkFile(fd, part, file)) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (failure) {
        ::unlink(part.c_str());
        // The saved number is used because close and unlink can change errno.
        error = std::strerror(failure);
        return false;
    }
    rt::SyncDirectoryOf(file);
    return true;
}

void RemoveFileDurably(const std::filesystem::path& file) {
    ::unlink(file.c_str());
    rt::SyncDirectoryOf(file);
}

}  // namespace zephor::exchange
