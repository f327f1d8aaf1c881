#pragma once
// What an index handle keeps of its file between seeks: the file mapped for reading, the pages
// read past the mapping, and compact leaves decoded whole.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qvwrun/data/tables/qv_file.h"

namespace qvdata {

// Pages a handle read lately, up to a megabyte of them, so that walks from the root do not read
// the upper levels again; the page least lately used goes first (a clock of "used" marks).
class QvPageCache {
public:
    const std::uint8_t* Find(std::int32_t page);
    void Keep(std::int32_t page, const std::uint8_t* data, std::size_t size);
    void Clear();

private:
    static constexpr std::size_t kBytes = 1 << 20;
    std::unordered_map<std::int32_t, std::size_t> slotOf_;
    std::vector<std::int32_t> pageOf_;
    std::vector<bool> used_;
    std::vector<std::uint8_t> data_;
    std::size_t pageSize_ = 0, hand_ = 0;
};

// The index file mapped for reading as long as it was when first read: its pages are then read
// in place. Pages past that length (another program appended them) are read as before.
class QvIndexMap {
public:
    QvIndexMap() = default;
    QvIndexMap(const QvIndexMap&) = delete;
    QvIndexMap& operator=(const QvIndexMap&) = delete;
    ~QvIndexMap() { Unmap(); }
    // Maps `file` once (later calls keep the first answer); false when it is not mapped.
    bool Map(const QvFile& file);
    // The `size` bytes at `offset`, or null where the mapping does not hold them.
    const std::uint8_t* At(std::int64_t offset, std::size_t size) const {
        return data_ && offset >= 0 && std::uint64_t(offset) + size <= size_ ? data_ + offset : nullptr;
    }

private:
    void Unmap();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool tried_ = false;
};

// A compact leaf (IDX, CDX) decoded whole: each key at its full length as stored, before any
// character conversion, and its record number. The entries stop before the first damaged one;
// `damaged` then says the page holds more than were decoded.
struct QvDecodedLeaf {
    std::vector<std::uint8_t> keys;
    std::vector<std::int32_t> recs;
    int keyLen = 0;
    std::uint8_t fill = ' ';  // the byte trailing blanks stand for
    bool damaged = false;

    int Count() const { return static_cast<int>(recs.size()); }
    // Entry n, counted from 1 (n within Count()).
    const std::uint8_t* Key(int n) const { return keys.data() + static_cast<std::size_t>(n - 1) * keyLen; }
};

// Decodes the compact leaf `page` (512 bytes) with keys of keyLen bytes, trailing blanks stored as
// `fill`. False when not a single entry could be decoded from a page that holds some.
bool DecodeCompactLeaf(const std::uint8_t* page, int keyLen, std::uint8_t fill, QvDecodedLeaf& out);

// Decoded compact leaves of one handle, up to about a megabyte of keys, the leaf least lately used
// going first. Without keeping (no page cache allocated for the handle) it holds only the leaf
// last decoded, and only until that page is read again.
class QvLeafCache {
public:
    // The leaf of `page` decoded with keys of keyLen bytes and trailing `fill`, or null.
    const QvDecodedLeaf* Find(std::int32_t page, int keyLen, std::uint8_t fill);
    // Takes over `leaf` as the decoding of `page` (leaving in it the buffers of a leaf let go).
    const QvDecodedLeaf* Keep(std::int32_t page, QvDecodedLeaf& leaf);
    // The page was read again from the file: without keeping, its decoding is no longer trusted.
    void Reread(std::int32_t page) {
        if (!keeping_) Forget(page);
    }
    void SetKeeping(bool keeping) {
        Clear();
        keeping_ = keeping;
    }
    void Clear();

private:
    struct Slot {
        std::int32_t page = -1;
        bool used = false;
        QvDecodedLeaf leaf;
    };
    static constexpr std::size_t kBytes = 1 << 20;
    void Forget(std::int32_t page);
    static std::size_t BytesOf(const QvDecodedLeaf& leaf) { return leaf.keys.size() + 4 * leaf.recs.size() + 64; }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::unordered_map<std::int32_t, std::size_t> slotOf_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> free_;  // slots whose leaf was let go
    std::size_t bytes_ = 0, hand_ = 0;
    std::size_t last_ = kNone;  // the slot found or kept last
    bool keeping_ = false;
};

}  // namespace qvdata
