#include "zephor/exchange/acceptance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "zephor/exchange/staging.h"
#include "zephor/exchange/whole_file.h"
#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/files.h"
#include "zephor/tables/data_server.h"

namespace zephor::exchange {

namespace fs = std::filesystem;
using zephor::tables::DataServer;

namespace {

// The live tables in the order they are written, each with the field that ties a record to its
// event (a detail text's key begins with the event key).
struct LiveTable {
    const char* cls;
    const char* staged;
    const char* keyField;
};
constexpr LiveTable kLive[] = {{"EVENTS", "TEMPEVENTS", "EV1010"}, {"PACKAGE", "TEMPPACKAGE", "EV1010"}, {"MEMOTEXT", "TEMPMEMO", "OP_MEMO"}};

struct Journal {
    std::string key;  // as stored, 20 bytes
    long first[3] = {0, 0, 0};
};

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Beside the event table as the table class finds it along the search path. Only the file is
// looked for: opening the table would read both of its index files at every start.
fs::path JournalPath() {
    const zephor::tables::TableDesc* events = zephor::tables::findTable("EVENTS");
    if (!events) return {};
    zephor::table::FileSpec spec(events->fileName);
    if (!spec.Find(".dbf")) return {};
    return spec.Found()->parent_path() / kAcceptJournal;
}

std::string JournalText(const Journal& j) {
    std::ostringstream text;
    text << "KEY " << Hex(j.key) << "\n";
    for (int i = 0; i < 3; ++i) text << kLive[i].cls << ' ' << j.first[i] << "\n";
    return text.str();
}

// An empty or unreadable journal names nothing: its writer ended before it appended anything.
Journal ParseJournal(const std::string& text) {
    std::istringstream in(text);
    Journal j;
    std::string word, value;
    if (!(in >> word >> value) || word != "KEY") return j;
    j.key = FromHex(value);
    for (int i = 0; i < 3; ++i) {
        long first = 0;
        if (in >> word >> first && word == kLive[i].cls) j.first[i] = first;
    }
    return j;
}

// The journal's writer holds a lock on it for as long as the acceptance runs; a lock on the open
// file itself, so that no other open of the file in the writer's process gives it up.
bool LockJournal(int fd, bool wait) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Whether `path` still names the file open as `fd` (another process may have removed it between).
bool StillNamed(int fd, const fs::path& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[512];
    for (off_t at = 0;;) {
        const ssize_t r = ::pread(fd, buf, sizeof buf, at);
        if (r <= 0) break;
        text.append(buf, static_cast<std::size_t>(r));
        at += r;
    }
    return text;
}

// Deletes what an acceptance of `j` appended: from each table's first new record on, every
// record of the event, and every record left blank by an append that was cut off. (Indexes that
// a cut-off batch left behind the table were rebuilt by the table layer when it opened them.)
bool Undo(const Journal& j, std::string& error) {
    for (int i = 2; i >= 0; --i) {
        if (j.first[i] <= 0 || j.key.size() != 20) continue;
        DataServer table(kLive[i].cls);
        const int pos = table.FieldPos(kLive[i].keyField);
        if (!table.Used() || pos == 0) {
            error = table.LastError().message;
            return false;
        }
        bool ok = true;
        for (long r = j.first[i]; ok && r <= table.LastRec(); ++r) {
            if (!table.GoTo(r) || table.Eof()) break;
            const std::string key = table.FieldGetRaw(pos);
            const bool ours = key.compare(0, 20, j.key) == 0 || key.find_first_not_of(' ') == std::string::npos;
            if (ours && !table.Deleted()) ok = table.Delete();
        }
        ok = ok && table.Commit();
        if (!ok) {
            error = table.LastError().message;
            return false;
        }
    }
    return true;
}

// A staged detail text whose key MEMOTEXT holds already, or "".
std::string StoredTextKey() {
    DataServer staged("TEMPMEMO");
    DataServer stored("MEMOTEXT");
    const int from = staged.FieldPos("OP_MEMO"), to = stored.FieldPos("OP_MEMO");
    if (!staged.Used() || !stored.Used() || from == 0 || to == 0) return {};
    for (staged.GoTop(); !staged.Eof(); staged.Skip(1)) {
        const std::string key = staged.FieldGetRaw(from);
        if (stored.IndexOrd() > 0) {
            if (stored.Seek(zephor::rt::Value(zephor::rt::OemToUtf8(key))) && stored.FieldGetRaw(to) == key) return key;
        } else {
            for (stored.GoTop(); !stored.Eof(); stored.Skip(1))
                if (stored.FieldGetRaw(to) == key) return key;
        }
    }
    return {};
}

}  // namespace

namespace {

enum class Recovery { NoJournal, WriterAtWork, Undone, Failed };

// Works off the journal at `path` when its writer has ended; a journal whose writer is still at
// work is left alone.
Recovery RecoverJournal(const fs::path& path, std::string& error) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return Recovery::NoJournal;
            if (errno != ELOOP) {
                error = "Cannot read " + path.string() + ": " + std::strerror(errno);
                return Recovery::Failed;
            }
            ::unlink(path.c_str());  // a link someone put in the journal's place, not ours
            continue;
        }
        if (!LockJournal(fd, false)) {
            ::close(fd);
            return Recovery::WriterAtWork;
        }
        if (!StillNamed(fd, path)) {  // worked off by another process meanwhile
            ::close(fd);
            continue;
        }
        struct stat st {};
        const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (plain && !Undo(ParseJournal(ReadAll(fd)), error)) {
            ::close(fd);  // stays for the next try
            return Recovery::Failed;
        }
        RemoveFileDurably(path);
        ::close(fd);
        return Recovery::Undone;
    }
    return Recovery::NoJournal;
}

constexpr off_t kJournalHead = 4096;  // the journal's text lies before it

// The room undoing an acceptance may need: the largest index file beside the tables (each is
// rewritten whole, one at a time) and some for the notes of the changes.
off_t RoomToUndo(const fs::path& journal) {
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(journal.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::error_code size;
        if (ext == ".ntx" && it->is_regular_file(size)) largest = std::max(largest, it->file_size(size));
    }
    return static_cast<off_t>(largest + 64 * 1024);
}

// The journal of an acceptance that is starting: made new (never through a link or over another
// file), locked, written and on disk before the first record is appended. -1 with the reason.
// Another acceptance at work is waited for a while.
int StartJournal(const fs::path& path, const Journal& j, std::string& error) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) {
                error = "Cannot write " + path.string() + ": " + std::strerror(errno);
                return -1;
            }
            const Recovery r = RecoverJournal(path, error);
            if (r == Recovery::Failed) return -1;
            if (r == Recovery::WriterAtWork) {
                if (std::chrono::steady_clock::now() > until) {
                    error = "Another import is being saved into these tables; try again when it has finished.";
                    return -1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        if (!LockJournal(fd, true) || !StillNamed(fd, path)) {  // taken for an ended writer's meanwhile
            ::close(fd);
            continue;
        }
        const std::string text = JournalText(j);
        int failure = 0;
        if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            failure = errno ? errno : ENOSPC;
        else if (::fsync(fd) != 0) failure = errno;
        if (failure) {
            RemoveFileDurably(path);
            ::close(fd);
            error = "Cannot write " + path.string() + ": " + std::strerror(failure);
            return -1;
        }
        rt::SyncDirectoryOf(path);
        // Room for undoing is set aside before the first record is appended: on a disk that fills
        // up part-way, undoing needs room of its own (notes of the changes, an index rewritten).
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, kJournalHead, RoomToUndo(path)) != 0 && errno == ENOSPC) {
            RemoveFileDurably(path);
            ::close(fd);
            error = "Cannot write " + path.string() + ": " + std::strerror(ENOSPC);
            return -1;
        }
        return fd;
    }
}

// Gives the room set aside back to the disk, for the undoing to use.
void FreeRoomToUndo(int fd, const fs::path& path) {
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kJournalHead, RoomToUndo(path));
}

// Ends the acceptance's journal: removed while still locked, so that no other process can take it
// for an ended writer's and undo a finished acceptance.
void EndJournal(int fd, const fs::path& path) {
    RemoveFileDurably(path);
    ::close(fd);
}

}  // namespace

bool RecoverUnfinishedAcceptance(std::string* error) {
    const fs::path path = JournalPath();
    if (path.empty()) return true;
    // A work file of the journal's that an earlier version of the program left.
    fs::path part = path;
    part += ".part";
    ::unlink(part.c_str());
    std::string why;
    if (RecoverJournal(path, why) != Recovery::Failed) return true;
    if (error) *error = why;
    return false;
}

AcceptResult AcceptStagedEvent(const std::string& eventKey) {
    AcceptResult result;
    if (std::string why; !RecoverUnfinishedAcceptance(&why)) return {AcceptStatus::Failed, why};
    Journal j;
    j.key = eventKey;
    j.key.resize(20, ' ');
    if (EventStored(j.key)) return {AcceptStatus::EventStored, {}};
    if (std::string key = StoredTextKey(); !key.empty()) return {AcceptStatus::TextStored, zephor::rt::OemToUtf8(key)};

    DataServer live[3], staged[3];
    for (int i = 0; i < 3; ++i) {
        live[i] = DataServer(kLive[i].cls);
        staged[i] = DataServer(kLive[i].staged);
        for (DataServer* t : {&live[i], &staged[i]})
            if (!t->Used()) return {AcceptStatus::Failed, t->LastError().message};
        j.first[i] = live[i].LastRec() + 1;
    }
    const fs::path path = live[0].FilePath().parent_path() / kAcceptJournal;
    std::string why;
    const int journal = StartJournal(path, j, why);
    if (journal < 0) return {AcceptStatus::Failed, why};

    for (int i = 0; i < 3; ++i) {
        if (live[i].AppendDB(staged[i]) && live[i].Commit()) continue;
        result = {AcceptStatus::Failed, live[i].LastError().message};
        for (DataServer& t : live) t.Close();
        for (DataServer& t : staged) t.Close();
        FreeRoomToUndo(journal, path);
        if (!Undo(j, why)) {
            result.status = AcceptStatus::Unfinished;
            result.detail += "\n" + why;
            ::close(journal);  // left for the next start to work off
        } else {
            EndJournal(journal, path);
        }
        return result;
    }
    EndJournal(journal, path);
    return {AcceptStatus::Accepted, {}};
}

}  // namespace zephor::exchange
