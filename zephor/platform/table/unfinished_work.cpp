// The note of changes in flight beside a table (intent.h) and the repair of what writers that
// ended part-way left behind.
#include "zephor/platform/table/cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

// Before a change of the table: the index files open in this process (and `also`) may fall
// out of step with it until the change is done.
// False (after the failure) when the note cannot be written: the change must not start.
bool Cursor::IndexesInFlight(const std::vector<fs::path>& also) {
    if (!t_->writable) return true;
    std::vector<fs::path> files = also;
    for (const auto& idx : t_->LiveIndexes()) files.push_back(idx->File());
    return t_->intent->IndexesInFlight(files) || NoteFailed();
}

bool Cursor::NoteFailed() { return Fail(Status::IoError, "Cannot write the note of the changes to " + TableName()); }

// After it: in step again, unless a batch still holds the index writes back.
void Cursor::IndexesSettled() {
    if (t_->deferIndexWrites == 0) t_->intent->IndexesSettled();
}

// Works off what writers that ended part-way left in flight on this table (intent.h): runs
// on the first open in this process, before anything is read.
void Cursor::RepairEndedWriters() {
    // The table was open nowhere in this process: a note of this process's own is an ended one.
    auto ended = FindEndedIntents(t_->path, true);
    if (ended.empty()) return;
    SetLock(t_->fd, F_WRLCK, kAppendLock, 1, true);
    const uint32_t n = t_->RefreshCount();
    const size_t rs = H().recordSize;
    const std::string blank = Blank();
    for (EndedIntent& e : ended) {
        for (uint32_t r : e.blanks) {
            if (r < 1 || r > n) continue;
            std::string rec(rs, ' ');
            const off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(r - 1) * rs;
            if (::pread(t_->fd, rec.data(), rs, at) != static_cast<ssize_t>(rs)) continue;
            if (rec[0] != '*' && rec.compare(1, std::string::npos, blank, 1, std::string::npos) == 0) {
                const char deleted = '*';
                (void)!::pwrite(t_->fd, &deleted, 1, at);
            }
        }
        bool repaired = true;
        for (const fs::path& file : e.indexes) {
            NtxIndex idx;
            std::error_code ec;
            if (!fs::exists(file, ec) || !idx.Load(file, H().fields).ok()) continue;
            repaired = Build(idx) && idx.Save().ok() && repaired;
        }
        // An index that could not be rewritten (the disk still full) keeps its note for the
        // next open.
        if (repaired) Discard(e, t_->path);
        else KeepForLater(e, t_->path);
    }
    SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
}

}  // namespace detail

void RepairUnfinishedWork(const fs::path& directory) {
    // An intent note is named "<table file>.<pid>.intent".
    static constexpr std::string_view kNote = ".intent";
    std::set<fs::path> tables;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= kNote.size() || !name.ends_with(kNote)) continue;
        const std::string stem = name.substr(0, name.size() - kNote.size());
        const auto dot = stem.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        const fs::path table = it->path().parent_path() / stem.substr(0, dot);
        std::error_code missing;
        if (fs::is_regular_file(table, missing)) tables.insert(table);
    }
    for (const fs::path& table : tables) DbServer(table.string(), true, false);  // the open repairs
}

}  // namespace zephor::table
