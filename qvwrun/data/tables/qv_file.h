#pragma once
// Read-only file handle of the engine. Every user file (table, memo, index, container) is opened
// read-only and holds a shared flock for as long as it is open, so that ZEPHOR's exclusive open
// of the same file fails while the runtime reads it. A file that another program holds
// exclusively is tried again, as a table locked by another program is: by default 60 times,
// 5 seconds apart, with the message pump called while waiting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "qvwrun/data/values/local_path.h"

namespace qvdata {

// The table engine works on the runtime values of the value services.
using namespace qvvalues;

// How long a file another program holds is waited for: up to `retries` more tries, each after
// `delay`.
struct QvRetryPolicy {
    int retries = 60;
    std::chrono::milliseconds delay{5000};
    // Called about once a second while waiting (keeps the window alive); may be empty.
    std::function<void()> pump;
};

// The policy used by every open of the process; tests shorten it.
QvRetryPolicy& DefaultRetryPolicy();

class QvFile {
public:
    QvFile() = default;
    ~QvFile() { Close(); }
    QvFile(const QvFile&) = delete;
    QvFile& operator=(const QvFile&) = delete;

    enum class OpenResult { Ok, NotFound, Locked, Failed };
    // Opens read-only and takes the shared lock (waiting out an exclusive holder per the policy).
    OpenResult Open(const std::string& path, const QvRetryPolicy& policy = DefaultRetryPolicy());
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    const std::string& Path() const { return path_; }

    // Keeps other programs from appending while the file is open (the deny-write rule): holds a
    // read lock on the byte the database program's table layer locks to append, which its
    // appends then wait for. The lock belongs to this open, whatever else opens the file.
    bool DenyAppends();

    // Current length of the file (measured again on every call: other programs may append).
    std::int64_t Size() const;
    // Reads up to buf.size() bytes at offset; returns the count read (0 at or past the end) or
    // -1 on an error. Never reads outside the file.
    std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) const;
    // True when exactly buf.size() bytes could be read at offset.
    bool ReadExact(std::int64_t offset, std::span<std::uint8_t> buf) const {
        return ReadAt(offset, buf) == static_cast<std::int64_t>(buf.size());
    }
    // ReadAt for records: while another program holds a write lock on any of the bytes (it is
    // changing them), waits per the policy and tries again; -1 when the lock outlasts the retries.
    std::int64_t ReadRecordsAt(std::int64_t offset, std::span<std::uint8_t> buf,
                               const QvRetryPolicy& policy = DefaultRetryPolicy()) const;

private:
    int fd_ = -1;
    std::string path_;
};

// Path helpers: stored paths may use "\"; they are read as "/".
std::string NormalizePath(std::string_view path);
bool FileExists(const std::string& path);

}  // namespace qvdata
