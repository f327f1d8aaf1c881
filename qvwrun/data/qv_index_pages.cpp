// Index pages: the page cache and the layout-specific page operations of each kind. Every
// offset taken from a page is checked against the page before it is used: a damaged index gives
// status 2 ("Invalid index file"), never a read outside the page.
#include <algorithm>
#include <cstring>

#include <sys/mman.h>

#include "qvwrun/data/qv_bytes.h"
#include "qvwrun/data/qv_index.h"
#include "qvwrun/data/qv_oem.h"

namespace qvdata {

namespace {

// A 32-bit little-endian value of a page, the bytes past the page end counting as 0 (the bit
// fields of a compact leaf entry are read this way near the end of the entry area).
std::uint32_t Le32Clipped(const std::uint8_t* page, int size, int at) {
    std::uint32_t v = 0;
    // With a page of 512 bytes and at = 510, bytes 510 and 511 form the low 16 bits and the high
    // 16 stay 0.
    for (int i = 0; i < 4; ++i)
        if (at + i >= 0 && at + i < size) v |= static_cast<std::uint32_t>(page[at + i]) << (8 * i);
    return v;
}

// Width of a record number in this page's entries, taken from byte 1. A first byte of 1 or a
// stored width of 0 means four bytes.
int NsxRecSize(const std::uint8_t* page) {
    int s = page[1];
    if (page[0] == 1 || s == 0) s = 4;
    return s;
}

std::int32_t NsxRecNo(const std::uint8_t* p, int s) {
    if (s == 2) return Le16(p);
    // Three bytes, low byte first: 01 00 02 gives 1 + 2 * 65536 = 131073.
    if (s == 3) return Le16(p) + p[2] * 65536;
    return Le32s(p);
}

}  // namespace

// Turns a page number into a file offset. The first two kinds count blocks of 512 bytes; SIG20DA
// counts 1024-byte pages after a first one, so page 0 lies at 1024; the others store byte offsets
// already. The 64-bit copy keeps the multiplication from overflowing.
std::int64_t QvIndexReader::PageOffset(std::int32_t page) const {
    const std::int64_t p = page;
    switch (m_nCurIndexKind) {
    case NDX:
    case MDX: return p * 512;
    case SIG20DA: return (p + 1) * 1024;
    default: return p;
    }
}

// In the three layouts excluded here a child pointer follows its own key, so keys and children are
// equal in number. In the others a branch with n keys has n + 1 children.
bool QvIndexReader::HasExtraChild() const {
    return m_nCurIndexKind != IDX && m_nCurIndexKind != COMPACT_IDX && m_nCurIndexKind != CDX;
}

bool QvIndexReader::BranchKeysAreRecords() const { return m_nCurIndexKind == NTX || m_nCurIndexKind == NSX; }

bool QvIndexMap::Map(const QvFile& file) {
    // The mapping is attempted once and a failure is remembered, so a file that cannot be mapped
    // does not cost a system call per page; LoadIndexPage then uses the page cache and the file.
    if (tried_) return data_ != nullptr;
    tried_ = true;
    const std::int64_t size = file.Size();
    // A mapping of length 0 is an error for mmap, so an empty file is turned away first.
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

// Marks the page as used, which spares it once when Keep looks for a slot to replace. The pointer
// leads into data_, so copy the bytes before the next Keep or Clear.
const std::uint8_t* QvPageCache::Find(std::int32_t page) {
    const auto it = slotOf_.find(page);
    if (it == slotOf_.end()) return nullptr;
    used_[it->second] = true;
    return data_.data() + it->second * pageSize_;
}

// The page must not be in the cache yet: a second copy would take another slot under the same
// number. LoadIndexPage keeps this rule by calling Find first.
void QvPageCache::Keep(std::int32_t page, const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kBytes) return;
    // Slots are found by multiplying with one page size, so a page of another size empties the
    // cache.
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
        // The hand passes over used slots and clears their marks, so it stops after one round at
        // the latest. With marks set on slots 0 and 2 of three and the hand at 0, slot 1 is
        // replaced and the hand moves to 2.
        while (used_[hand_]) {
            used_[hand_] = false;
            hand_ = (hand_ + 1) % pageOf_.size();
        }
        slot = hand_;
        hand_ = (hand_ + 1) % pageOf_.size();
        // The old number must go before the slot is refilled, or Find would return the new page's
        // bytes for the old page.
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

// Only for these four kinds does the descending flag reverse the walk.
bool QvIndexReader::WalkedBackwards() const {
    const int k = m_nCurIndexKind;
    return m_pCurIndex->m_bDescending && (k == IDX || k == COMPACT_IDX || k == CDX || k == NSX);
}

// Levels without a buffer of their own share m_pIndexBuffer, which holds just the page loaded
// last. Loading one such level therefore overwrites the page of another.
std::uint8_t* QvIndexReader::CurPage() {
    QvIndexLevel& l = CurLevel();
    return l.m_pPage ? l.m_pPage.get() : m_pIndexBuffer.get();
}

int QvIndexReader::PageKeyCount(const std::uint8_t* p) const {
    switch (m_nCurIndexKind) {
    case IDX:
    case COMPACT_IDX:
    case CDX:
    case NSX: return Le16(p + 2);
    case SIG20DA: return p[1];
    default: return Le16(p);
    }
}

// Whether n keys of this page fit in it, by layout.
bool QvIndexReader::ValidatePage(const std::uint8_t* p, int n) const {
    // A count read from a damaged page could be as high as 65535, so the products are taken in 64
    // bits. LoadIndexPage runs this check before it accepts a page.
    const QvIndex& ix = *m_pCurIndex;
    const int size = ix.m_nPageSize, kl = ix.m_nKeyLen, es = ix.m_nEntrySize;
    if (n < 0) return false;
    switch (m_nCurIndexKind) {
    case NDX: return 8 + static_cast<std::int64_t>(n) * es <= size;
    case MDX: return 12 + static_cast<std::int64_t>(n) * es <= size;
    case SIG20DA: return 6 + static_cast<std::int64_t>(n) * es <= size;
    // Covers the count and n + 1 two-byte offsets: a page of 1024 bytes allows up to 510 keys. The
    // items they point to are checked when they are used.
    case NTX: return 2 * (n + 2) <= size;
    case IDX: return 12 + static_cast<std::int64_t>(n) * (kl + 4) <= size;
    case COMPACT_IDX:
    case CDX:
        // Byte 23 is the entry width. Zero must be refused, since any count would then seem to
        // fit.
        if (p[0] & 0x02) return p[23] > 0 && 24 + static_cast<std::int64_t>(n) * p[23] <= size;
        return 12 + static_cast<std::int64_t>(n) * (kl + 8) <= size;
    case NSX:
        if (p[0] & 0x02) return n <= size;  // entries are checked one by one as they are decoded
        return 8 + static_cast<std::int64_t>(n) * (4 + NsxRecSize(p) + kl) <= size;
    default: return false;
    }
}

int QvIndexReader::IsLeafPage() {
    const std::uint8_t* p = CurPage();
    const QvIndexLevel& l = CurLevel();
    switch (m_nCurIndexKind) {
    // The first child pointer decides: zero means that there is nothing below.
    case NDX: return Le32(p + 4) == 0;
    case NTX: {
        int item = Le16s(p + 2);
        if (item < 0 || item + 4 > m_pCurIndex->m_nPageSize) return 1;  // damaged: no child to follow
        return Le32(p + item) == 0;
    }
    case IDX:
    case COMPACT_IDX:
    case CDX:
    case NSX: return (p[0] & 0x02) != 0;
    // Looks at the child behind the last key. ValidatePage has required 12 + n * entry size bytes,
    // so these four lie within the page.
    case MDX: return Le32(p + 8 + l.m_nKeys * m_pCurIndex->m_nEntrySize) == 0;
    default: return p[0] != 0;
    }
}

// Children are numbered from 1. On false, child keeps its former value, and setting a status is
// left to the caller.
bool QvIndexReader::ChildPageOf(int a, std::int32_t& child) {
    const std::uint8_t* p = CurPage();
    const QvIndex& ix = *m_pCurIndex;
    const int size = ix.m_nPageSize, kl = ix.m_nKeyLen, es = ix.m_nEntrySize;
    std::int64_t at;
    bool big = false;
    switch (m_nCurIndexKind) {
    case NDX: at = 4 + static_cast<std::int64_t>(a - 1) * es; break;
    case NTX:
        if (2 * a + 2 > size) return false;
        at = Le16s(p + 2 * a);
        break;
    // The child takes the four bytes after its key: with a key length of 10, child 1 lies at 22,
    // behind the key at 12 to 21.
    case IDX: at = 8 + static_cast<std::int64_t>(a) * (kl + 4); big = true; break;
    case COMPACT_IDX:
    // A record number stands between key and child, so with a key length of 10 child 1 lies at 26.
    case CDX: at = 8 + static_cast<std::int64_t>(a) * (kl + 8); big = true; break;
    case MDX: at = 8 + static_cast<std::int64_t>(a - 1) * es; break;
    case SIG20DA: at = 2 + static_cast<std::int64_t>(a - 1) * es; break;
    default:  // NSX
        // The first child stands in the page head at 4; from the second on, the child opens an
        // entry, so child 2 lies at 8.
        at = a == 1 ? 4 : 8 + static_cast<std::int64_t>(a - 2) * (4 + NsxRecSize(p) + kl);
        break;
    }
    if (a < 1 || at < 0 || at + 4 > size) return false;
    child = static_cast<std::int32_t>(big ? Be32(p + at) : Le32(p + at));
    return true;
}

// Reads the current entry where entries are stored whole; compressed leaves go through the two
// Decode methods. The key buffer needs one byte more than the key length for the closing zero.
bool QvIndexReader::ReadIndexEntry(std::uint8_t* key, std::int32_t& recNo) {
    const std::uint8_t* p = CurPage();
    const QvIndex& ix = *m_pCurIndex;
    const int size = ix.m_nPageSize, kl = ix.m_nKeyLen, es = ix.m_nEntrySize;
    const int i = CurLevel().m_nEntry;
    // Entry 0 is the position before the first key, as LoadIndexPage leaves it after a reset.
    if (i < 1) return false;
    std::int64_t keyAt = 0, recAt = 0;
    int recSize = 4;
    bool big = false;
    std::int32_t add = 0;
    switch (m_nCurIndexKind) {
    case NDX:
    case MDX:
        recAt = 8 + static_cast<std::int64_t>(i - 1) * es;
        keyAt = recAt + 4;
        break;
    case NTX: {
        if (2 * i + 2 > size) return false;
        int item = Le16s(p + 2 * i);
        recAt = static_cast<std::int64_t>(item) + 4;
        keyAt = recAt + 4;
        break;
    }
    case IDX:
        keyAt = 12 + static_cast<std::int64_t>(i - 1) * (kl + 4);
        recAt = keyAt + kl;
        big = true;
        break;
    case COMPACT_IDX:
    case CDX:
        keyAt = 12 + static_cast<std::int64_t>(i - 1) * (kl + 8);
        recAt = keyAt + kl;
        big = true;
        break;
    case SIG20DA:
        recAt = 6 + static_cast<std::int64_t>(i - 1) * es;
        keyAt = recAt + 4;
        // Record numbers are stored from 0 in this layout and handed out from 1.
        add = 1;
        break;
    default: {  // NSX branch entry
        recSize = NsxRecSize(p);
        std::int64_t entry = 8 + static_cast<std::int64_t>(i - 1) * (4 + recSize + kl);
        recAt = entry + 4;
        keyAt = recAt + recSize;
        break;
    }
    }
    // Both ranges are tested before the copy, because NTX offsets are taken from the page itself
    // and could point anywhere.
    if (recAt < 0 || keyAt < 0 || recAt + std::max(recSize, 4) > size || keyAt + kl > size) {
        m_nIndexStatus = IXS_INVALID;
        return false;
    }
    if (m_nCurIndexKind == NSX)
        recNo = NsxRecNo(p + recAt, recSize);
    else
        recNo = static_cast<std::int32_t>(big ? Be32(p + recAt) : Le32(p + recAt)) + add;
    std::memcpy(key, p + keyAt, static_cast<std::size_t>(kl));
    key[kl] = 0;
    if (ix.m_nKeyType == 'C') {
        if (m_nDbChars == 0) OemToAnsi(reinterpret_cast<char*>(key), static_cast<std::size_t>(kl));
        // Text is filled with blanks from its first zero byte on, so "AB", a zero and "X" become
        // "AB" and two blanks. Bytes after the zero are not kept.
        auto* nul = static_cast<std::uint8_t*>(std::memchr(key, 0, static_cast<std::size_t>(kl)));
        if (nul) std::memset(nul, ' ', static_cast<std::size_t>(key + kl - nul));
    }
    return true;
}

// Entries grow upwards from offset 24 while the key bytes grow downwards from the page end, and a
// key stores only what differs from the one before it. Key n therefore needs all earlier ones,
// unless the caller passes back dataPos and entryPos as left by entry n - 1, with key still
// holding that entry's key.
bool QvIndexReader::DecodeCompactLeafKey(const std::uint8_t* page, int keyLen, char letter, std::uint8_t* key,
                                         std::int32_t& recNo, int n, int* dataPos, int* entryPos) {
    const int size = 512;
    const std::uint8_t fill = letter == 'C' ? ' ' : 0;
    const std::uint32_t recMask = Le32(page + 14);
    const std::uint8_t dupMask = page[18], trailMask = page[19];
    const int recBits = page[20], dupBits = page[21], entryBytes = page[23];
    const int count = Le16(page + 2);
    // The limit on dupBits keeps the shift below within the 31 places that a 32-bit value allows.
    if (entryBytes < 1 || n < 1 || n > count || keyLen < 1 || keyLen > QV_INDEX_KEY_MAX || dupBits > 31) return false;
    const int entriesEnd = 24 + count * entryBytes;
    if (entriesEnd > size) return false;

    int first, end, at;
    if (n > 1 && dataPos && entryPos) {
        first = n;
        end = *dataPos;
        at = *entryPos;
    } else {
        first = 1;
        end = size;
        at = 24;
        std::memset(key, fill, static_cast<std::size_t>(keyLen));
        key[keyLen] = 0;
    }
    for (int e = first; e <= n; ++e) {
        if (at < 24 || at + entryBytes > entriesEnd) return false;
        recNo = static_cast<std::int32_t>(Le32Clipped(page, size, at) & recMask);
        // The two counts follow the record number's bits: with recBits = 12, reading starts one
        // byte further on and drops 4 bits.
        std::int32_t bits = static_cast<std::int32_t>(Le32Clipped(page, size, at + recBits / 8)) >> (recBits % 8);
        int dup = bits & dupMask;
        int trail = (bits >> dupBits) & trailMask;
        // New bytes to copy: a key of 10 with 3 bytes repeated from the key before and 4 of
        // trailing fill brings 3.
        int fresh = keyLen - trail - dup;
        if (trail > keyLen || fresh < 0) return false;
        std::memset(key + keyLen - trail, fill, static_cast<std::size_t>(trail));
        end -= fresh;
        // Key bytes that would reach down into the entry area mean a damaged page.
        if (end < entriesEnd) return false;
        std::memcpy(key + dup, page + end, static_cast<std::size_t>(fresh));
        // Only the new bytes are converted, because the repeated ones were converted with an
        // earlier entry and must not be converted twice.
        if (m_nDbChars == 0 && letter == 'C' && fresh > 0) OemToAnsi(reinterpret_cast<char*>(key + dup), static_cast<std::size_t>(fresh));
        at += entryBytes;
    }
    if (dataPos) *dataPos = end;
    if (entryPos) *entryPos = at;
    return true;
}

// The key to the left of the leaf being visited, from which its first key is compressed.
void QvIndexReader::InitNsxKey(std::uint8_t* key) {
    const int kl = m_pCurIndex->m_nKeyLen;
    for (int level = m_nCurDepth - 1; level >= 0; --level) {
        QvIndexLevel& up = m_pCurIndex->m_aPath[level];
        int c = up.m_nEntry;
        // In a leftmost child the left neighbour's key lies higher up, so the search climbs on. If
        // all levels stand at 1, the key keeps the fill it was given.
        if (c == 1) continue;
        if (c < 2) return;
        // Entry c - 1 separates child c from its left neighbour. Its key follows 8 bytes of page
        // head and 8 of child and record number: with c = 3 and a key length of 10 it starts at 16
        // + 18 = 34.
        std::int64_t at = 16 + static_cast<std::int64_t>(c - 2) * (kl + 8);
        if (at + kl > m_pCurIndex->m_nPageSize) return;
        if (up.m_pPage) {
            std::memcpy(key, up.m_pPage.get() + at, static_cast<std::size_t>(kl));
        } else {
            // That level's page is no longer in the shared buffer: read the key from the file.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kl));
            if (m_pCurIndex->m_file.ReadExact(PageOffset(up.m_nPage) + at, bytes))
                std::memcpy(key, bytes.data(), bytes.size());
        }
        return;
    }
}

// The last key is kept unconverted in the level's m_pLastKey, since the next entry is compressed
// against those raw bytes; the caller receives a copy. Reading forwards thus decodes one entry per
// call, while any other move decodes again from the first.
bool QvIndexReader::DecodeNsxLeafKey(const std::uint8_t* page, int keyLen, char letter, std::uint8_t* key,
                                     std::int32_t& recNo, int n) {
    const int size = m_pCurIndex->m_nPageSize;
    QvIndexLevel& l = CurLevel();
    const std::uint8_t fill = letter == 'C' ? ' ' : 0;
    const int s = NsxRecSize(page);
    const int count = Le16(page + 2);
    if (n < 1 || n > count || keyLen > QV_INDEX_KEY_MAX) return false;
    if (!l.m_pLastKey) {
        l.m_pLastKey = std::make_unique<std::uint8_t[]>(QV_INDEX_KEY_MAX + 8);
        l.m_nLastKeyEntry = -1;
    }
    std::uint8_t* raw = l.m_pLastKey.get();
    int first;
    // The remembered key helps only for the very next entry of the same page.
    if (l.m_nLastKeyEntry >= 1 && n == l.m_nLastKeyEntry + 1 && l.m_nLastKeyPage == l.m_nPage) {
        first = n;
    } else {
        first = 1;
        std::memset(raw, fill, static_cast<std::size_t>(keyLen));
        InitNsxKey(raw);
    }
    // Skip to the entry where decoding starts.
    int at = 6;
    for (int e = 1; e < first; ++e) {
        if (at + s >= size) return false;
        int len = page[at + s];
        // A length below the record number plus its own byte is damage; a length of 0 would keep
        // the walk on one entry.
        if (len < s + 1) return false;
        at += len;
    }
    for (int e = first; e <= n; ++e) {
        if (at + s >= size) return false;
        recNo = NsxRecNo(page + at, s);
        int len = page[at + s];
        if (len < s + 1 || at + len > size) return false;
        // An entry of just s + 1 bytes has no key part: its key equals the one before, and raw
        // stays unchanged.
        if (len > s + 1) {
            if (len < s + 2) return false;
            // Number of leading bytes taken over from the key before.
            int pos = page[at + s + 1];
            if (pos > keyLen) return false;
            int src = at + s + 2;
            const int stop = at + len;
            while (src < stop && pos < keyLen) {
                std::uint8_t b = page[src++];
                // 0xFF opens a run: FF 05 41 stands for five times 41, and FF 01 for a single FF
                // byte. As the last byte of an entry it stands for itself.
                if (b == 0xFF && src < stop) {
                    std::uint8_t cnt = page[src++];
                    if (cnt == 1) {
                        raw[pos++] = 0xFF;
                    } else {
                        if (src >= stop) return false;
                        std::uint8_t c = page[src++];
                        for (int k = 0; k < cnt && pos < keyLen; ++k) raw[pos++] = c;
                    }
                } else {
                    raw[pos++] = b;
                }
            }
            if (pos < keyLen) std::memset(raw + pos, fill, static_cast<std::size_t>(keyLen - pos));
        }
        at += len;
    }
    l.m_nLastKeyEntry = n;
    l.m_nLastKeyPage = l.m_nPage;
    std::memcpy(key, raw, static_cast<std::size_t>(keyLen));
    key[keyLen] = 0;
    // Converts the copy only; converting raw would spoil the decoding of the next entry.
    if (letter == 'C' && m_nDbChars == 0) OemToAnsi(reinterpret_cast<char*>(key), static_cast<std::size_t>(keyLen));
    return true;
}

// Brings a page into the current level and returns 0, or 1 with m_nIndexStatus set. With reset the
// level then stands before its first entry and the remembered key is void.
int QvIndexReader::LoadIndexPage(std::int32_t page, bool reset, bool steal) {
    QvIndex& ix = *m_pCurIndex;
    QvIndexLevel& l = CurLevel();
    if (!m_pIndexBuffer) m_pIndexBuffer = std::make_unique<std::uint8_t[]>(1024);
    const auto size = static_cast<std::size_t>(ix.m_nPageSize);
    bool hit = false;
    if (l.m_pPage) {
        // Only a level with its own buffer can still hold its page. A mark of -2 in m_nLastKeyPage
        // says that the buffer holds no valid page, so it is read again.
        hit = l.m_nPage == page && l.m_nKeys >= 0 && l.m_nLastKeyPage != -2;
    } else if (ix.m_nPageBudget > 0) {
        --ix.m_nPageBudget;
        l.m_pPage = std::make_unique<std::uint8_t[]>(size);
    } else if (steal) {
        // The buffer comes from the level nearest the root that has one. That level is left
        // without a page, which is why InitNsxKey can read a key from the file.
        for (int k = 0; k < m_nCurDepth; ++k)
            if (ix.m_aPath[k].m_pPage) {
                l.m_pPage = std::move(ix.m_aPath[k].m_pPage);
                break;
            }
    }
    if (!hit) {
        std::uint8_t* buf = l.m_pPage ? l.m_pPage.get() : m_pIndexBuffer.get();
        std::int64_t off = PageOffset(page);
        ix.m_map.Map(ix.m_file);
        // The mapping is tried first, then the cache, then the file; only pages read from the file
        // enter the cache.
        if (const std::uint8_t* mapped = page >= 0 ? ix.m_map.At(off, size) : nullptr) {
            std::memcpy(buf, mapped, size);
        } else if (const std::uint8_t* kept = page >= 0 ? ix.m_pageCache.Find(page) : nullptr) {
            std::memcpy(buf, kept, size);
        } else if (page < 0 || off < 0 || !ix.m_file.ReadExact(off, std::span(buf, size))) {
            l.m_nLastKeyPage = -2;  // the buffer no longer holds a page
            m_nIndexStatus = IXS_READ_ERROR;
            return 1;
        } else {
            ix.m_pageCache.Keep(page, buf, size);
        }
        l.m_nPage = page;
        l.m_nKeys = PageKeyCount(buf);
        if (l.m_nLastKeyPage == -2) l.m_nLastKeyPage = 0;
        // A page that fails the check is marked as not loaded, so a later call cannot take it for
        // a hit.
        if (!ValidatePage(buf, l.m_nKeys)) {
            l.m_nKeys = 0;
            l.m_nLastKeyPage = -2;
            m_nIndexStatus = IXS_INVALID;
            return 1;
        }
    }
    if (reset) {
        l.m_nEntry = 0;
        l.m_nLastKeyEntry = -1;
        if (!l.m_pLastKey) l.m_pLastKey = std::make_unique<std::uint8_t[]>(QV_INDEX_KEY_MAX + 8);
        std::memset(l.m_pLastKey.get(), 0, QV_INDEX_KEY_MAX + 8);
    }
    return 0;
}

// Drops the buffers of the given indexes and deals out the page budget anew; the buffers
// themselves are allocated later by LoadIndexPage. A null in the list ends it or is skipped,
// depending on stopAtNull.
int QvIndexReader::AllocIndexCache(QvIndex* const* indexes, int count, bool stopAtNull) {
    if (!m_pIndexBuffer) m_pIndexBuffer = std::make_unique<std::uint8_t[]>(1024);
    std::vector<QvIndex*> handles;
    for (int i = 0; i < count; ++i) {
        if (!indexes[i]) {
            if (stopAtNull) break;
            continue;
        }
        handles.push_back(indexes[i]);
    }
    for (QvIndex* ix : handles) {
        ix->m_pageCache.Clear();
        for (auto& l : ix->m_aPath) {
            l.m_pPage.reset();
            l.m_pLastKey.reset();
        }
    }
    const int budget = 20;  // page buffers shared by all open indexes
    const int n = static_cast<int>(handles.size());
    // The remainder goes to the first indexes: three of them get 7, 7 and 6. Without any index the
    // loop does not run, so there is no division by zero.
    for (int i = 0; i < n; ++i) handles[static_cast<std::size_t>(i)]->m_nPageBudget = budget / n + (i < budget % n ? 1 : 0);
    m_cacheHandles = handles;
    Deselect();  // pages must be read again
    return 0;
}

// Gives up buffers and cached pages but leaves files and mappings alone, so the indexes can still
// be read afterwards.
int QvIndexReader::FreeIndexCache(QvIndex* const* indexes, int count, bool stopAtNull) {
    for (int i = 0; i < count; ++i) {
        if (!indexes[i]) {
            if (stopAtNull) break;
            continue;
        }
        indexes[i]->m_pageCache.Clear();
        for (auto& l : indexes[i]->m_aPath) {
            l.m_pPage.reset();
            l.m_pLastKey.reset();
        }
    }
    m_pIndexBuffer.reset();
    m_cacheHandles.clear();
    Deselect();
    return 0;
}

// The current index keeps its depth when it stops being current.
void QvIndexReader::Deselect() {
    if (m_pCurIndex) m_pCurIndex->m_nDepth = m_nCurDepth;
    m_pCurIndex = nullptr;
}

void QvIndexReader::ReleasePageBuffer(QvIndex& index, QvIndexLevel& level) {
    if (!level.m_pPage) return;
    level.m_pPage.reset();
    // The freed buffer returns to the index's budget, so the next level that needs one can
    // allocate it.
    ++index.m_nPageBudget;
    if (&index == m_pCurIndex) Deselect();  // its pages must be read again
}

// Frees one page buffer of the index that owns the most, the first of them on a tie. Returns 1
// when none of the indexes owns a buffer.
int QvIndexReader::StealIndexPage(QvIndex* const* indexes, int count, const std::function<bool(int)>& related) {
    int best = -1, bestOwned = 0;
    for (int i = 0; i < count; ++i) {
        if (!indexes[i]) continue;
        int owned = 0;
        for (const auto& l : indexes[i]->m_aPath) owned += l.m_pPage ? 1 : 0;
        if (owned > bestOwned) {
            best = i;
            bestOwned = owned;
        }
    }
    if (best < 0) return 1;
    QvIndex& ix = *indexes[best];
    const bool fromRoot = related && related(best);
    for (int k = 0; k < QV_INDEX_LEVELS; ++k) {
        // When related says yes for the chosen index, the search starts at the root, otherwise at
        // the deepest level.
        QvIndexLevel& l = ix.m_aPath[static_cast<std::size_t>(fromRoot ? k : QV_INDEX_LEVELS - 1 - k)];
        if (l.m_pPage) {
            ReleasePageBuffer(ix, l);
            return 0;
        }
    }
    return 1;
}

}  // namespace qvdata
