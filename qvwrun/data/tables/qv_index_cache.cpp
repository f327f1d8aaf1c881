// What an index handle keeps of its file: the mapping, the page cache and the decoded leaves.
#include "qvwrun/data/tables/qv_index_cache.h"

#include <cstring>
#include <utility>

#include <sys/mman.h>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_index.h"

namespace qvdata {

namespace {

// A 32-bit little-endian value of a page, the bytes past the page end counting as 0 (the bit
// fields of a compact leaf entry are read this way near the end of the entry area).
[[gnu::noinline]] std::uint32_t Le32ClippedSlow(const std::uint8_t* page, int size, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        if (at + i >= 0 && at + i < size) v |= static_cast<std::uint32_t>(page[at + i]) << (8 * i);
    return v;
}

inline std::uint32_t Le32Clipped(const std::uint8_t* page, int size, int at) {
    return at >= 0 && at + 4 <= size ? Le32(page + at) : Le32ClippedSlow(page, size, at);
}

}  // namespace

bool QvIndexMap::Map(const QvFile& file) {
    if (tried_) return data_ != nullptr;
    tried_ = true;
    const std::int64_t size = file.Size();
    if (!file.IsOpen() || size <= 0) return false;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, file.Handle(), 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = static_cast<std::size_t>(size);
    return true;
}

void QvIndexMap::Unmap() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

const std::uint8_t* QvPageCache::Find(std::int32_t page) {
    const auto it = slotOf_.find(page);
    if (it == slotOf_.end()) return nullptr;
    used_[it->second] = true;
    return data_.data() + it->second * pageSize_;
}

void QvPageCache::Keep(std::int32_t page, const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kBytes) return;
    if (size != pageSize_) {
        Clear();
        pageSize_ = size;
    }
    std::size_t slot;
    if (pageOf_.size() < kBytes / size) {
        slot = pageOf_.size();
        pageOf_.push_back(page);
        used_.push_back(false);
        data_.resize(data_.size() + size);
    } else {
        while (used_[hand_]) {
            used_[hand_] = false;
            hand_ = (hand_ + 1) % pageOf_.size();
        }
        slot = hand_;
        hand_ = (hand_ + 1) % pageOf_.size();
        slotOf_.erase(pageOf_[slot]);
        pageOf_[slot] = page;
    }
    slotOf_[page] = slot;
    std::memcpy(data_.data() + slot * size, data, size);
}

void QvPageCache::Clear() {
    slotOf_.clear();
    pageOf_.clear();
    used_.clear();
    data_.clear();
    hand_ = 0;
}

// An entry holds the record number in its low recBits bits, then the count of bytes shared with
// the key before it and the count of trailing blanks; the bytes of each key that are neither are
// stored from the page end towards the entries.
bool DecodeCompactLeaf(const std::uint8_t* page, int keyLen, std::uint8_t fill, QvDecodedLeaf& out) {
    constexpr int size = 512;
    out.keyLen = keyLen;
    out.fill = fill;
    out.keys.clear();
    out.recs.clear();
    const int count = Le16(page + 2);
    const std::uint32_t recMask = Le32(page + 14);
    const std::uint8_t dupMask = page[18], trailMask = page[19];
    const int recBits = page[20], dupBits = page[21], entryBytes = page[23];
    const int entriesEnd = 24 + count * entryBytes;
    out.damaged = count > 0;
    if (entryBytes < 1 || keyLen < 1 || keyLen > QV_INDEX_KEY_MAX || dupBits > 31 || entriesEnd > size)
        return count == 0;
    // Each key is put together from the one before it by copies of 16 bytes where its parts are
    // that short: a copy may run past the key into the room of the next, which that key then
    // overwrites, or into 16 spare bytes at the end.
    constexpr int kChunk = 16;
    const auto kl = static_cast<std::size_t>(keyLen);
    out.keys.resize(static_cast<std::size_t>(count) * kl + kChunk);
    out.recs.resize(static_cast<std::size_t>(count));
    int end = size, at = 24, e = 0;
    for (; e < count; ++e, at += entryBytes) {
        const std::int32_t bits = static_cast<std::int32_t>(Le32Clipped(page, size, at + recBits / 8)) >> (recBits % 8);
        const int dup = bits & dupMask, trail = (bits >> dupBits) & trailMask;
        const int fresh = keyLen - trail - dup;
        if (trail > keyLen || fresh < 0) break;
        end -= fresh;
        if (end < entriesEnd) break;
        std::uint8_t* key = out.keys.data() + static_cast<std::size_t>(e) * kl;
        if (e == 0) std::memset(key, fill, static_cast<std::size_t>(dup));
        else if (dup <= kChunk) std::memmove(key, key - kl, kChunk);  // the key before may be shorter than a chunk
        else std::memcpy(key, key - kl, static_cast<std::size_t>(dup));
        if (fresh <= kChunk && end + kChunk <= size) std::memcpy(key + dup, page + end, kChunk);
        else std::memcpy(key + dup, page + end, static_cast<std::size_t>(fresh));
        if (trail <= kChunk) std::memset(key + keyLen - trail, fill, kChunk);
        else std::memset(key + keyLen - trail, fill, static_cast<std::size_t>(trail));
        out.recs[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(Le32Clipped(page, size, at) & recMask);
    }
    out.damaged = e < count;
    out.keys.resize(static_cast<std::size_t>(e) * kl);
    out.recs.resize(static_cast<std::size_t>(e));
    return !out.damaged;
}

const QvDecodedLeaf* QvLeafCache::Find(std::int32_t page, int keyLen, std::uint8_t fill) {
    std::size_t slot = last_;
    if (slot == kNone || slots_[slot].page != page) {
        const auto it = slotOf_.find(page);
        if (it == slotOf_.end()) return nullptr;
        slot = it->second;
    }
    Slot& s = slots_[slot];
    if (s.leaf.keyLen != keyLen || s.leaf.fill != fill) return nullptr;
    s.used = true;
    last_ = slot;
    return &s.leaf;
}

const QvDecodedLeaf* QvLeafCache::Keep(std::int32_t page, QvDecodedLeaf& leaf) {
    Forget(page);
    const std::size_t need = BytesOf(leaf);
    // Without keeping only this leaf stays; with it, leaves go by the clock until this one fits.
    while (!slotOf_.empty() && (!keeping_ || bytes_ + need > kBytes)) {
        Slot& s = slots_[hand_];
        if (s.page >= 0 && s.used && keeping_) s.used = false;
        else if (s.page >= 0) Forget(s.page);
        hand_ = (hand_ + 1) % slots_.size();
    }
    std::size_t slot = slots_.size();
    if (free_.empty()) {
        slots_.emplace_back();
    } else {
        slot = free_.back();
        free_.pop_back();
    }
    Slot& s = slots_[slot];
    std::swap(s.leaf, leaf);
    s.page = page;
    s.used = false;
    slotOf_[page] = slot;
    bytes_ += need;
    last_ = slot;
    return &s.leaf;
}

void QvLeafCache::Forget(std::int32_t page) {
    const auto it = slotOf_.find(page);
    if (it == slotOf_.end()) return;
    Slot& s = slots_[it->second];
    bytes_ -= BytesOf(s.leaf);
    s.page = -1;
    free_.push_back(it->second);
    if (last_ == it->second) last_ = kNone;
    slotOf_.erase(it);
}

void QvLeafCache::Clear() {
    slotOf_.clear();
    slots_.clear();
    free_.clear();
    bytes_ = 0;
    hand_ = 0;
    last_ = kNone;
}

}  // namespace qvdata
