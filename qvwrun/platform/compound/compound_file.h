#pragma once
// Read-only access to compound (structured storage) files: the container of ".DAV" report
// files. The whole file is read into memory (report files are small) and every sector number,
// chain and directory link is checked before it is followed: chains that leave the file, run
// into a special marker or come back on themselves are refused as damaged.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvcompound {

enum CompoundError : int {
    CF_OK = 0,
    CF_NOT_COMPOUND = 1,  // no compound-file signature or unusable header
    CF_IO = 2,            // the file cannot be read
    CF_DAMAGED = 3,       // a sector, chain or directory entry is out of range or loops
    CF_NOT_FOUND = 4,     // no stream of that name
    CF_TOO_LARGE = 5,     // file beyond what a report file may be
};

// Entry types of the directory.
enum : std::uint8_t { CF_ENTRY_EMPTY = 0, CF_ENTRY_STORAGE = 1, CF_ENTRY_STREAM = 2, CF_ENTRY_ROOT = 5 };

struct CompoundEntry {
    std::string name;  // the UTF-16 name narrowed to 8 bits (names of report files are ASCII)
    std::uint8_t type = CF_ENTRY_EMPTY;
    std::uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

class CompoundFile {
public:
    // True when the file begins with the compound-file signature (the structured-storage test).
    static bool IsCompoundFile(const std::filesystem::path& path);

    int Open(const std::filesystem::path& path);
    int OpenBytes(std::vector<std::uint8_t> bytes);

    // Reads a stream that lies directly in the root storage; names compare without case.
    int ReadStream(std::string_view name, std::vector<std::uint8_t>& out) const;
    // Reads a stream of a storage that lies in the root storage.
    int ReadStream(std::string_view storage, std::string_view name, std::vector<std::uint8_t>& out) const;

    static constexpr std::uint64_t kMaxFileSize = 256ull << 20;

private:
    int Parse();
    int Chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::size_t limit,
              std::vector<std::uint32_t>& out) const;
    bool SectorSpan(std::uint32_t sector, std::span<const std::uint8_t>& out) const;
    std::vector<std::uint32_t> RootChildren() const;
    // The entries of a storage (its tree of siblings, each visited once).
    std::vector<std::uint32_t> Children(std::uint32_t parent) const;
    int ReadStreamOf(std::uint32_t parent, std::string_view name, std::vector<std::uint8_t>& out) const;

    std::vector<std::uint8_t> bytes_;
    unsigned sectorSize_ = 512;
    unsigned miniSectorSize_ = 64;
    std::uint32_t miniCutoff_ = 4096;
    std::uint32_t sectorCount_ = 0;  // sectors that lie in the file
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<CompoundEntry> entries_;
    std::vector<std::uint8_t> miniStream_;
};

// The summary information property set as the report reader takes it: byte-order 0xFFFE,
// format 0, class identifier and first format identifier both beginning E0 85 9F F2; at most
// ten properties of the first section; strings (type 30) shorter than 1024 bytes; a property
// that does not fit stops the loop, keeping what was taken.
struct SummaryInformation {
    bool accepted = false;  // the head passed the checks
    std::string title, subject, author, keywords;
    bool hasTitle = false, hasSubject = false, hasAuthor = false, hasKeywords = false;
    bool hasRevision = false;
    std::int32_t revision = 0;
};

SummaryInformation ParseSummaryInformation(std::span<const std::uint8_t> stream);

// Name of the summary stream: the character 5 followed by "SummaryInformation".
inline const std::string& SummaryStreamName() {
    static const std::string name = std::string("\x05") + "SummaryInformation";
    return name;
}

}  // namespace qvcompound
