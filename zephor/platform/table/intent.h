#pragma once
// Intent files: what one process has in flight on a table, kept beside it so that a process
// ended part-way (killed, crashed) leaves a note of what to repair.
//
// A change that touches the table and its index files is not one write: the record goes to the
// table, then each index file is rewritten. Before it starts, the writer lists in its intent file
// "<table>.<pid>.intent" the index files that may fall out of step and the records it appended
// but has not written yet; once they are in step again it takes them off. The writer holds an
// fcntl lock on its intent file for as long as it lives, so another process that can take that
// lock knows the writer has ended and repairs what the file names: each listed index rebuilt from
// the table, each listed record that is still blank marked deleted, the writer's temporary files
// removed.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zephor::table::detail {

class IntentFile {
public:
    explicit IntentFile(std::filesystem::path table) : table_(std::move(table)) {}
    ~IntentFile();  // removes the file, unless a failed write left work in flight
    IntentFile(const IntentFile&) = delete;
    IntentFile& operator=(const IntentFile&) = delete;

    // Index files about to change; written before the change starts. False when the note could
    // not be written (a full disk): the change must not start then.
    bool IndexesInFlight(const std::vector<std::filesystem::path>& indexes);
    // Every listed index file is in step with the table again.
    void IndexesSettled();
    // A packed copy of the table is being written beside it (TemporaryBeside).
    void PackInFlight(bool on);
    bool BlankAppended(uint32_t recno);  // false as IndexesInFlight
    void BlankWritten(uint32_t recno);  // the record was written (or kept as it is)
    bool HasBlank(uint32_t recno) const { return blanks_.count(recno) != 0; }

private:
    bool Write();

    std::filesystem::path table_;
    std::filesystem::path file_;
    int fd_ = -1;
    std::set<std::filesystem::path> indexes_;
    std::set<uint32_t> blanks_;
    bool pack_ = false;
};

// The intent file of a writer that has ended; its lock is held until Discard.
struct EndedIntent {
    std::filesystem::path file;
    int lockFd = -1;
    pid_t pid = 0;
    std::vector<std::filesystem::path> indexes;
    std::vector<uint32_t> blanks;
};

// The intent files beside `table` whose writers have ended: other processes', and with `ownToo`
// this process's own (left by a table it closed after a failed write, when it holds the table
// open nowhere else).
std::vector<EndedIntent> FindEndedIntents(const std::filesystem::path& table, bool ownToo = false);
// Removes the intent file and what its writer left half-made: the temporary files of the index
// files it names and of a pack of the table.
void Discard(EndedIntent& intent, const std::filesystem::path& table);

// Gives up the note of a writer that could not be worked off now (the disk still full), so that a
// later open tries again. A note of this process's own moves to a name of its own first: the next
// note this process writes takes the plain name.
void KeepForLater(EndedIntent& intent, const std::filesystem::path& table);

// The temporary file a process writes an index file or a packed table into before renaming it.
std::filesystem::path TemporaryBeside(const std::filesystem::path& file, pid_t pid);

}  // namespace zephor::table::detail
