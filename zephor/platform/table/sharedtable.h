#pragma once
// The state of one open table file shared by every cursor of this process: the descriptor with
// its flock, the header, the open index files and the in-process lock bookkeeping.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbfformat.h"
#include "intent.h"
#include "ntx.h"

namespace zephor::table::detail {

class Cursor;

// fcntl byte ranges far beyond any real file offset: the file lock covers kLockSpan bytes from
// kLockBase (a byte for every record number), and appends and index rewrites serialise on the
// byte just below.
constexpr off_t kLockBase = 1000000000;
constexpr off_t kLockSpan = 1000000000;
constexpr off_t kAppendLock = kLockBase - 1;

struct SharedTable {
    ~SharedTable();

    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    bool exclusive = false;
    bool writable = false;
    std::filesystem::path path;
    DbfHeader hdr;
    std::unordered_map<std::string, int> fieldPos;  // upper-case name -> 1-based position

    std::map<std::string, std::weak_ptr<NtxIndex>> indexes;  // by canonical path
    std::vector<Cursor*> cursors;
    Cursor* fileLockOwner = nullptr;
    int deferIndexWrites = 0;
    std::set<std::shared_ptr<NtxIndex>> pendingSaves;
    // What this process has in flight on the table (see intent.h).
    std::unique_ptr<IntentFile> intent;
    // Set by Acquire on the first open in this process: the opener repairs what ended writers
    // left in flight before anything is read.
    bool freshlyOpened = false;

    std::vector<std::shared_ptr<NtxIndex>> LiveIndexes();
    // Re-reads the record count another process may have changed; clamps it to the file's size.
    uint32_t RefreshCount();

    // Takes the file now found under the table's name (a packed copy renamed over the table) in
    // place of the one open: its descriptor, identity and lock.
    bool Rebind(int newFd);

    // Opens (or joins) the table file of this process. `error` is set on failure.
    static std::shared_ptr<SharedTable> Acquire(const std::filesystem::path& file, bool shared, Error& error);
};

}  // namespace zephor::table::detail
