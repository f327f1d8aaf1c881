/*
 * Turns the bytes of a compound file into sector tables and a directory, then copies single
 * streams out of them by name. Open loads a file and hands it to OpenBytes, where Parse builds the
 * FAT first, because the directory, the mini FAT and the mini stream are all found by following
 * chains through it. The ReadStream calls search the directory tree and gather the sectors of the
 * matching entry, so they give data only after a successful open. ParseSummaryInformation stands
 * apart: it keeps no state and works on the bytes of a stream already read.
 */
#include "qvwrun/platform/compound/compound_file.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace qvcompound {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kFree = 0xFFFFFFFF;
// Ends a chain normally; Chain refuses a link to any other marker as damage.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // higher values are markers
// Same value as kFree, but used for directory links, where it means that there is no sibling or
// child.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Built byte by byte, so neither alignment nor the byte order of the machine matters. The caller
// must have checked that four bytes are there.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

using qvvalues::EqualNoCase;

}  // namespace

bool CompoundFile::IsCompoundFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[8] = {};
    if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
    return std::memcmp(head, kSignature, 8) == 0;
}

int CompoundFile::Open(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return CF_IO;
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxFileSize) return CF_TOO_LARGE;
    std::ifstream in(path, std::ios::binary);
    if (!in) return CF_IO;
    std::vector<std::uint8_t> bytes(size);
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return CF_IO;
    return OpenBytes(std::move(bytes));
}

// A buffer over the limit is refused before any member changes, so what was opened earlier stays
// readable. After a failed Parse the tables are emptied again, and later reads answer CF_NOT_FOUND
// instead of working on half-built tables.
int CompoundFile::OpenBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.size() > kMaxFileSize) return CF_TOO_LARGE;
    bytes_ = std::move(bytes);
    fat_.clear();
    miniFat_.clear();
    entries_.clear();
    miniStream_.clear();
    int rc = Parse();
    if (rc != CF_OK) {
        fat_.clear();
        miniFat_.clear();
        entries_.clear();
        miniStream_.clear();
    }
    return rc;
}

bool CompoundFile::SectorSpan(std::uint32_t sector, std::span<const std::uint8_t>& out) const {
    if (sector >= sectorCount_) return false;
    // The header fills the first sector-sized slot, so sector 0 starts one sector into the file:
    // with 512-byte sectors, sector 3 starts at (3 + 1) * 512 = 2048.
    std::size_t off = (std::size_t(sector) + 1) * sectorSize_;
    if (off + sectorSize_ > bytes_.size()) return false;
    out = std::span<const std::uint8_t>(bytes_.data() + off, sectorSize_);
    return true;
}

// Collects the sector numbers from start up to the end marker; table[s] names the sector after s.
// The same walk serves the FAT and the mini FAT, with limit as a further cap on the length. A
// start that is already the end marker gives an empty chain and CF_OK, so callers that need data
// must check the length themselves.
int CompoundFile::Chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                        std::size_t limit, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (start == kEndOfChain) return CF_OK;
    std::uint32_t s = start;
    // A chain cannot hold more sectors than the table has entries; more steps mean a loop.
    while (s != kEndOfChain) {
        if (s >= table.size() || s > kMaxRegular || out.size() >= table.size() ||
            out.size() >= limit)
            return CF_DAMAGED;
        out.push_back(s);
        s = table[s];
    }
    return CF_OK;
}

int CompoundFile::Parse() {
    if (bytes_.size() < 512 || std::memcmp(bytes_.data(), kSignature, 8) != 0) return CF_NOT_COMPOUND;
    const std::uint8_t* h = bytes_.data();
    if (Get16(h + 0x1C) != 0xFFFE) return CF_NOT_COMPOUND;
    unsigned shift = Get16(h + 0x1E);
    unsigned miniShift = Get16(h + 0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6) return CF_NOT_COMPOUND;
    sectorSize_ = 1u << shift;
    miniSectorSize_ = 1u << miniShift;
    std::uint32_t numFat = Get32(h + 0x2C);
    std::uint32_t firstDir = Get32(h + 0x30);
    miniCutoff_ = Get32(h + 0x38);
    std::uint32_t firstMiniFat = Get32(h + 0x3C);
    std::uint32_t numMiniFat = Get32(h + 0x40);
    std::uint32_t firstDifat = Get32(h + 0x44);
    std::uint32_t numDifat = Get32(h + 0x48);
    if (miniCutoff_ != 4096) return CF_NOT_COMPOUND;
    // With 4096-byte sectors a file can pass the 512-byte test and still be shorter than one
    // sector; the subtraction below would then wrap around.
    if (bytes_.size() < sectorSize_) return CF_DAMAGED;
    // One slot goes to the header and a partial sector at the end is not counted: 5000 bytes in
    // 512-byte sectors give 9 - 1 = 8.
    sectorCount_ = std::uint32_t(bytes_.size() / sectorSize_ - 1);
    const std::uint32_t perSector = sectorSize_ / 4;
    // This also bounds the reserve for fat_ further down, which can then ask for no more bytes
    // than the file holds.
    if (numFat == 0 || numFat > sectorCount_) return CF_DAMAGED;

    // FAT sector numbers: 109 in the header, the rest along the DIFAT chain.
    std::vector<std::uint32_t> fatSectors;
    for (unsigned i = 0; i < 109 && fatSectors.size() < numFat; ++i) {
        std::uint32_t s = Get32(h + 0x4C + 4 * i);
        if (s == kFree) break;
        fatSectors.push_back(s);
    }
    std::uint32_t d = firstDifat;
    std::uint32_t difatSeen = 0;
    while (fatSectors.size() < numFat) {
        // The count of sectors visited is what ends a DIFAT chain that loops, since this walk does
        // not go through Chain.
        if (d == kEndOfChain || d == kFree || ++difatSeen > numDifat || difatSeen > sectorCount_)
            return CF_DAMAGED;
        std::span<const std::uint8_t> sec;
        if (!SectorSpan(d, sec)) return CF_DAMAGED;
        // The last number of a DIFAT sector links to the next one, so a 512-byte sector lists 127
        // FAT sectors. With numFat = 200 the header gives 109 and the first DIFAT sector the other
        // 91.
        for (std::uint32_t i = 0; i + 1 < perSector && fatSectors.size() < numFat; ++i) {
            std::uint32_t s = Get32(sec.data() + 4 * i);
            if (s == kFree) return CF_DAMAGED;
            fatSectors.push_back(s);
        }
        d = Get32(sec.data() + 4 * (perSector - 1));
    }
    fat_.reserve(std::size_t(numFat) * perSector);
    for (std::uint32_t fs : fatSectors) {
        std::span<const std::uint8_t> sec;
        if (!SectorSpan(fs, sec)) return CF_DAMAGED;
        for (std::uint32_t i = 0; i < perSector; ++i) fat_.push_back(Get32(sec.data() + 4 * i));
    }
    // Entries past the sectors that exist can never be followed.
    if (fat_.size() > sectorCount_) fat_.resize(sectorCount_);

    // Directory.
    std::vector<std::uint32_t> chain;
    // The directory must have at least one sector, because entry 0 has to be the root.
    if (Chain(firstDir, fat_, sectorCount_, chain) != CF_OK || chain.empty()) return CF_DAMAGED;
    for (std::uint32_t s : chain) {
        std::span<const std::uint8_t> sec;
        if (!SectorSpan(s, sec)) return CF_DAMAGED;
        for (unsigned off = 0; off + 128 <= sectorSize_; off += 128) {
            const std::uint8_t* e = sec.data() + off;
            CompoundEntry entry;
            unsigned nameBytes = Get16(e + 0x40);
            entry.type = e[0x42];
            if (entry.type != CF_ENTRY_EMPTY) {
                if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2) return CF_DAMAGED;
                // nameBytes counts the two-byte terminator, which the loop leaves out: 22 bytes
                // give 10 characters.
                for (unsigned i = 0; i + 2 < nameBytes; i += 2) {
                    std::uint16_t c = Get16(e + i);
                    entry.name += c < 256 ? char(c) : '?';
                }
            }
            entry.left = Get32(e + 0x44);
            entry.right = Get32(e + 0x48);
            entry.child = Get32(e + 0x4C);
            entry.start = Get32(e + 0x74);
            entry.size = Get32(e + 0x78);
            // The upper half of the size is taken only with 4096-byte sectors; with 512-byte
            // sectors it is ignored.
            if (sectorSize_ == 4096) entry.size |= std::uint64_t(Get32(e + 0x7C)) << 32;
            // Empty entries are kept too, because left, right and child are indexes into this list
            // and dropping one would shift those after it.
            entries_.push_back(std::move(entry));
        }
    }
    if (entries_.empty() || entries_[0].type != CF_ENTRY_ROOT) return CF_DAMAGED;

    // Mini FAT and mini stream.
    if (numMiniFat > 0 && firstMiniFat != kEndOfChain) {
        // A mini FAT chain longer than the header's count is refused; a shorter one is accepted.
        if (Chain(firstMiniFat, fat_, numMiniFat, chain) != CF_OK) return CF_DAMAGED;
        for (std::uint32_t s : chain) {
            std::span<const std::uint8_t> sec;
            if (!SectorSpan(s, sec)) return CF_DAMAGED;
            for (std::uint32_t i = 0; i < perSector; ++i) miniFat_.push_back(Get32(sec.data() + 4 * i));
        }
    }
    const CompoundEntry& root = entries_[0];
    // The root entry's start and size describe the mini stream, the storage from which small
    // streams are cut. It lies in ordinary sectors and so is read through the FAT.
    if (root.size > 0) {
        if (root.size > bytes_.size()) return CF_DAMAGED;
        if (Chain(root.start, fat_, sectorCount_, chain) != CF_OK) return CF_DAMAGED;
        if (std::uint64_t(chain.size()) * sectorSize_ < root.size) return CF_DAMAGED;
        miniStream_.reserve(chain.size() * sectorSize_);
        for (std::uint32_t s : chain) {
            std::span<const std::uint8_t> sec;
            if (!SectorSpan(s, sec)) return CF_DAMAGED;
            miniStream_.insert(miniStream_.end(), sec.begin(), sec.end());
        }
        // Cuts the padding of the last sector, so that offsets past the real end are noticed in
        // ReadStreamOf.
        miniStream_.resize(std::size_t(root.size));
    }
    return CF_OK;
}

std::vector<std::uint32_t> CompoundFile::RootChildren() const { return Children(0); }

// Walks the sibling tree with a stack of its own, so a deep tree cannot exhaust the call stack.
// Entries come out in visiting order, not sorted, and a child storage is listed but not entered.
// Marking the parent as seen keeps a link back to it from listing it as its own child.
std::vector<std::uint32_t> CompoundFile::Children(std::uint32_t parent) const {
    std::vector<std::uint32_t> found;
    if (parent >= entries_.size()) return found;
    std::vector<bool> seen(entries_.size(), false);
    std::vector<std::uint32_t> todo{entries_[parent].child};
    seen[parent] = true;
    while (!todo.empty()) {
        std::uint32_t i = todo.back();
        todo.pop_back();
        if (i == kNoStream || i >= entries_.size() || seen[i]) continue;
        seen[i] = true;
        // An empty entry also ends its branch: its sibling links are not followed.
        if (entries_[i].type == CF_ENTRY_EMPTY) continue;
        found.push_back(i);
        todo.push_back(entries_[i].left);
        todo.push_back(entries_[i].right);
    }
    return found;
}

int CompoundFile::ReadStream(std::string_view storage, std::string_view name, std::vector<std::uint8_t>& out) const {
    out.clear();
    // The first storage with a matching name decides; if the stream is not in it, no other storage
    // is tried.
    for (std::uint32_t i : RootChildren())
        if (entries_[i].type == CF_ENTRY_STORAGE && EqualNoCase(entries_[i].name, storage)) return ReadStreamOf(i, name, out);
    return CF_NOT_FOUND;
}

int CompoundFile::ReadStream(std::string_view name, std::vector<std::uint8_t>& out) const { return ReadStreamOf(0, name, out); }

int CompoundFile::ReadStreamOf(std::uint32_t parent, std::string_view name, std::vector<std::uint8_t>& out) const {
    out.clear();
    if (entries_.empty()) return CF_NOT_FOUND;
    for (std::uint32_t i : Children(parent)) {
        const CompoundEntry& e = entries_[i];
        if (e.type != CF_ENTRY_STREAM || !EqualNoCase(e.name, name)) continue;
        // An empty stream succeeds without its start sector being looked at.
        if (e.size == 0) return CF_OK;
        std::vector<std::uint32_t> chain;
        // The size alone decides where a stream lives: 4095 bytes are read from the mini stream,
        // 4096 from ordinary sectors.
        if (e.size < miniCutoff_) {
            if (Chain(e.start, miniFat_, miniFat_.size(), chain) != CF_OK) return CF_DAMAGED;
            if (std::uint64_t(chain.size()) * miniSectorSize_ < e.size) return CF_DAMAGED;
            out.reserve(std::size_t(e.size));
            for (std::uint32_t m : chain) {
                std::size_t off = std::size_t(m) * miniSectorSize_;
                if (off >= miniStream_.size()) return CF_DAMAGED;
                // The last mini sector may be cut short by the end of the mini stream; the length
                // test after the loops catches a stream that ends up too short.
                std::size_t n = std::min<std::size_t>(miniSectorSize_, miniStream_.size() - off);
                out.insert(out.end(), miniStream_.begin() + std::ptrdiff_t(off),
                           miniStream_.begin() + std::ptrdiff_t(off + n));
                if (out.size() >= e.size) break;
            }
        } else {
            if (e.size > bytes_.size()) return CF_DAMAGED;
            if (Chain(e.start, fat_, sectorCount_, chain) != CF_OK) return CF_DAMAGED;
            if (std::uint64_t(chain.size()) * sectorSize_ < e.size) return CF_DAMAGED;
            out.reserve(std::size_t(e.size));
            for (std::uint32_t s : chain) {
                std::span<const std::uint8_t> sec;
                if (!SectorSpan(s, sec)) return CF_DAMAGED;
                out.insert(out.end(), sec.begin(), sec.end());
                if (out.size() >= e.size) break;
            }
        }
        if (out.size() < e.size) {
            out.clear();
            return CF_DAMAGED;
        }
        // Sectors are copied whole, so the surplus goes here: a 100-byte stream takes two mini
        // sectors, 128 bytes, and loses 28.
        out.resize(std::size_t(e.size));
        return CF_OK;
    }
    return CF_NOT_FOUND;
}

SummaryInformation ParseSummaryInformation(std::span<const std::uint8_t> s) {
    SummaryInformation info;
    static constexpr std::uint8_t kFmtId[4] = {0xE0, 0x85, 0x9F, 0xF2};
    if (s.size() < 48) return info;
    if (Get16(s.data()) != 0xFFFE || Get16(s.data() + 2) != 0) return info;
    if (std::memcmp(s.data() + 8, kFmtId, 4) != 0 || std::memcmp(s.data() + 28, kFmtId, 4) != 0)
        return info;
    // Set before the section is examined, so accepted can be true with no property taken.
    info.accepted = true;
    std::uint32_t section = Get32(s.data() + 44);
    if (section > s.size() || s.size() - section < 8) return info;
    std::uint32_t count = Get32(s.data() + section + 4);
    // Skipped properties count towards the ten as well.
    std::uint32_t pairs = std::min<std::uint32_t>(count, 10);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        std::size_t at = std::size_t(section) + 8 + 8 * i;
        if (at + 8 > s.size()) break;
        std::uint32_t id = Get32(s.data() + at);
        std::uint32_t off = Get32(s.data() + at + 4);
        // Property offsets count from the start of the section, not of the stream.
        std::size_t pos = std::size_t(section) + off;
        bool isString = id == 2 || id == 3 || id == 4 || id == 5 || id == 9;
        if (!isString && id != 12) continue;
        if (pos + 8 > s.size()) break;
        std::uint32_t type = Get32(s.data() + pos);
        if (id == 12) {
            // A malformed time stops the loop like a bad string does, so the properties listed
            // after it are not taken.
            if (type != 64 || pos + 12 > s.size()) break;
            continue;  // creation time: read, not kept
        }
        std::uint32_t len = Get32(s.data() + pos + 4);
        if (type != 30 || len >= 1024 || pos + 8 + len > s.size()) break;
        std::string text(reinterpret_cast<const char*>(s.data() + pos + 8), len);
        // Drops the stored terminator and whatever follows it.
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        switch (id) {
            case 2: info.title = text; info.hasTitle = true; break;
            case 3: info.subject = text; info.hasSubject = true; break;
            case 4: info.author = text; info.hasAuthor = true; break;
            case 5: info.keywords = text; info.hasKeywords = true; break;
            // Takes the leading digits only: "12a" gives 12, and text without a leading digit
            // gives 0 with hasRevision still set.
            case 9: {
                std::int32_t v = 0;
                for (char c : text) {
                    if (c < '0' || c > '9') break;
                    v = v * 10 + (c - '0');
                    // Stops before the next multiplication could overflow: v is at most 100000000
                    // when multiplied, which gives at most 1000000009. "12345678901" therefore
                    // ends as 123456789.
                    if (v > 100000000) break;
                }
                info.revision = v;
                info.hasRevision = true;
                break;
            }
        }
    }
    return info;
}

}  // namespace qvcompound
