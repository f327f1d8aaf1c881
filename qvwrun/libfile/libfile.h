#pragma once
// Library block file: the container of report libraries (.RP5/.RP1), template libraries
// (.RT5/.RT1) and the user-function library "qv.udf".
//
// The file is a run of 512-byte blocks cut into equal slots; every named entry is a byte stream
// laid along a chain of slots, and a directory stream lists the entries by name. All block
// traffic goes through one small LRU cache shared by every library open in the process; the
// cache, the last error and the directory search state belong to one CQvLibrary object (the
// document owns one). Operations return integer codes and never throw.
//
// Typical reading:
//   CQvLibrary lib;
//   QvLibHandle* h = lib.LibOpen("ZEPHOR", LIB_OPEN_READ, &kind);
//   auto node = lib.LibFindEntry(h, "EVENT");
//   lib.LibSeek(h, node->firstSlot);  lib.LibRead(h, n, buf) ...
//   lib.LibClose(h);
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvreport {

// Library error codes (kept as the last error of CQvLibrary).
enum LibError : int {
    LIB_OK = 0,
    LIB_ERR_SLOT = 256,          // slot number out of range; free-chain link out of range
    LIB_ERR_END_OF_CHAIN = 257,  // stream read or written past its chain (also a looping chain)
    LIB_ERR_MEMORY = 258,        // insufficient memory
    LIB_ERR_BLOCK = 259,         // block number beyond the block count
    LIB_ERR_DISK = 260,          // block could not be read, header unreadable
    LIB_ERR_DISK_FULL = 261,     // new block could not be written
    LIB_ERR_OPEN = 262,          // file could not be opened or created
    LIB_ERR_NO_SLOT = 263,       // no slot number left
    LIB_ERR_REVISION = 264,      // header marker or revision (or geometry) invalid
    LIB_ERR_DIRECTORY = 512,     // directory unreadable or entry name longer than 80
    LIB_ERR_NAME_IN_USE = 513,   // for writers that add entries
    LIB_ERR_NO_SUCH_NAME = 514,  // no live entry of that name
};

// Library kinds stored in the header.
inline constexpr std::uint16_t LIB_KIND_OLD = 0;      // older libraries and the user-function library
inline constexpr std::uint16_t LIB_KIND_CURRENT = 5;  // report and template libraries, current format

inline constexpr std::size_t LIB_BLOCK_SIZE = 512;
inline constexpr std::size_t LIB_MAX_NAME = 80;
inline constexpr std::uint32_t LIB_MAX_SLOT = 0xFFFFFF;

enum LibOpenMode { LIB_OPEN_READ = 0, LIB_OPEN_READWRITE = 1 };

// Saved date and header text of an entry (taken from the first record of its stream).
struct QvLibEntryInfo {
    std::int32_t year = -1;  // -1: the entry has no saved date
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string text;
};

struct QvLibEntryNode {
    std::uint32_t firstSlot = 0;
    std::string name;                     // spelled as stored in the file
    std::optional<QvLibEntryInfo> info;   // filled by the report picker
    std::string description;              // filled by the report picker
};

// One open library file. Created by CQvLibrary::LibOpen/LibCreate, freed by LibClose.
struct QvLibHandle {
    int fd = -1;
    bool writable = false;
    std::uint32_t freeHead = 0;
    std::uint32_t dirSlot = 0;
    std::uint32_t nextUnused = 0;
    std::uint16_t blockCount = 0;
    std::uint32_t cursorSlot = 0;
    std::uint16_t cursorOffset = 0;
    std::uint16_t kind = 0;
    std::uint16_t slotSize = 32;
    std::uint8_t slotsPerBlock = 16;
    std::uint8_t revision = 3;
    bool headerChanged = false;
    // Links followed since the last seek: a stream cannot pass more slots than the file has,
    // so more steps than that mean the chain loops.
    std::uint32_t linkSteps = 0;
};

class CQvLibrary {
public:
    CQvLibrary();
    ~CQvLibrary();
    CQvLibrary(const CQvLibrary&) = delete;
    CQvLibrary& operator=(const CQvLibrary&) = delete;

    // Opens a library; a name without extension gets ".RP5" (the default extension). Readers take a
    // shared lock, writers an exclusive one (deny-write sharing). Returns nullptr on failure.
    QvLibHandle* LibOpen(std::string_view name, LibOpenMode mode, std::uint16_t* outKind);
    // Creates a new, empty library; refuses an existing file. Slot size rounds down to 32..512.
    QvLibHandle* LibCreate(std::string_view name, std::string* outNameCopy, std::uint16_t kind,
                           unsigned slotSize);
    void LibClose(QvLibHandle* h);

    void LibSeek(QvLibHandle* h, std::uint32_t slot);
    int LibRead(QvLibHandle* h, std::size_t count, void* destination);

    // Live entries in directory order; empty with LastError() set on failure.
    std::vector<QvLibEntryNode> LibListEntries(QvLibHandle* h);
    std::optional<QvLibEntryNode> LibFindEntry(QvLibHandle* h, std::string_view name);

    // Text of the last error ("Library error (101)", "Library error (no such name)").
    std::string LibErrorText() const;
    static std::string LibErrorText(int code);

    // Releases the block cache (written back first). Called once when the runtime ends.
    void LibReleaseCache();

    int LastError() const { return error_; }
    void SetLastError(int code) { error_ = code; }
    // errno of the last failed open or create (EACCES for a sharing violation, EEXIST on create).
    int PlatformError() const { return platformError_; }
    int DeletedEntryCount() const { return deletedCount_; }
    const char* DefaultExtension() const { return "RP5"; }

    // Header geometry helpers, exposed for tests and writers.
    static unsigned RoundSlotSize(unsigned requested);
    static std::string WithDefaultExtension(std::string_view name, std::string_view ext);

private:
    struct CacheBuffer {
        bool dirty = false;
        std::uint32_t block = 0;
        std::uint32_t stamp = 0;
        int fd = -1;  // -1: holds no block
        std::array<std::uint8_t, LIB_BLOCK_SIZE> data{};
    };

    bool EnsureCache();
    // Takes the file's lock (LOCK_SH or LOCK_EX) without waiting; a file another holds is closed
    // and the open fails.
    bool LockOrClose(int fd, int lock);
    std::uint8_t* GetBlock(QvLibHandle* h, std::uint32_t block, CacheBuffer** outBuf = nullptr);
    std::uint8_t* SlotAddress(QvLibHandle* h, std::uint32_t slot, CacheBuffer** outBuf = nullptr);
    void Stamp(CacheBuffer& b);
    bool WriteBack(CacheBuffer& b);
    void FlushFile(int fd, bool forget);
    int FlushHeader(QvLibHandle* h);
    bool ReadDirEntry(QvLibHandle* h, QvLibEntryNode& node);

    static std::uint32_t GetLink(const std::uint8_t* slot);

    std::unique_ptr<std::array<CacheBuffer, 6>> cache_;
    std::uint32_t lru_ = 1;
    std::list<std::unique_ptr<QvLibHandle>> handles_;
    int error_ = 0;
    int platformError_ = 0;
    int deletedCount_ = 0;
};

// Closes a library handle when it goes out of scope.
class LibHandleGuard {
public:
    LibHandleGuard(CQvLibrary& lib, QvLibHandle* h) : lib_(lib), h_(h) {}
    ~LibHandleGuard() { lib_.LibClose(h_); }
    LibHandleGuard(const LibHandleGuard&) = delete;
    LibHandleGuard& operator=(const LibHandleGuard&) = delete;
    QvLibHandle* get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    CQvLibrary& lib_;
    QvLibHandle* h_;
};

}  // namespace qvreport
