// Index pages: the page cache and the layout-specific page operations of each kind. Every
// offset taken from a page is checked against the page before it is used: a damaged index gives
// status 2 ("Invalid index file"), never a read outside the page.
#include <algorithm>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_index.h"
#include "qvwrun/data/tables/qv_oem.h"

namespace qvdata {

namespace {

// The size of a branch entry of the IDX family: the key, the record number (compact kinds only)
// and the child page.
int FoxBranchEntry(int kind, int keyLen) { return keyLen + (kind == IDX ? 4 : 8); }

int NsxRecSize(const std::uint8_t* page) {
    int s = page[1];
    if (page[0] == 1 || s == 0) s = 4;
    return s;
}

std::int32_t NsxRecNo(const std::uint8_t* p, int s) {
    if (s == 2) return Le16(p);
    if (s == 3) return Le16(p) + p[2] * 65536;
    return Le32s(p);
}

// The bytes of p[0..n) combined 8 at a time by `join` (the last 8 overlapping the words before:
// the callers ask only whether any byte is of a kind); fewer than 8 one at a time.
template <class Join>
std::uint64_t Combined(const std::uint8_t* p, int n, Join join) {
    std::uint64_t acc = 0, w;
    if (n >= 8) {
        for (int i = 0; i + 8 < n; i += 8) {
            std::memcpy(&w, p + i, 8);
            acc |= join(w);
        }
        std::memcpy(&w, p + n - 8, 8);
        return acc | join(w);
    }
    for (int i = 0; i < n; ++i) acc |= join(std::uint64_t{p[i]} | 0x0101010101010100ull);  // only the low byte counts
    return acc;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Copies a stored key of kl bytes to key, followed by a NUL; OEM characters become ANSI (convert)
// and (blankFromNul) a NUL ends the key, blanks standing for the rest. Keys are mostly plain
// ASCII, which neither rule changes: they are checked 8 bytes at a time.
void CopyKey(const std::uint8_t* stored, int kl, std::uint8_t* key, bool convert, bool blankFromNul) {
    std::memcpy(key, stored, static_cast<std::size_t>(kl));
    key[kl] = 0;
    if (convert && (Combined(key, kl, [](std::uint64_t w) { return w; }) & kHighBits)) {
        const unsigned char* ansi = OemToAnsiTable();
        for (int i = 0; i < kl; ++i) key[i] = ansi[key[i]];
    }
    const auto zeroByte = [](std::uint64_t w) { return (w - 0x0101010101010101ull) & ~w; };
    if (blankFromNul && (Combined(key, kl, zeroByte) & kHighBits)) {
        auto* nul = static_cast<std::uint8_t*>(std::memchr(key, 0, static_cast<std::size_t>(kl)));
        if (nul) std::memset(nul, ' ', static_cast<std::size_t>(key + kl - nul));
    }
}

// The handles of an array of up to count, null entries skipped or (stopAtNull) ending it.
std::vector<QvIndex*> HandlesGiven(QvIndex* const* indexes, int count, bool stopAtNull) {
    std::vector<QvIndex*> handles;
    for (int i = 0; i < count; ++i) {
        if (indexes[i]) handles.push_back(indexes[i]);
        else if (stopAtNull) break;
    }
    return handles;
}

}  // namespace

std::int64_t QvIndexReader::PageOffset(std::int32_t page) const {
    const std::int64_t p = page;
    switch (m_nCurIndexKind) {
    case NDX:
    case MDX: return p * 512;
    case SIG20DA: return (p + 1) * 1024;
    default: return p;
    }
}

bool QvIndexReader::HasExtraChild() const {
    return m_nCurIndexKind != IDX && m_nCurIndexKind != COMPACT_IDX && m_nCurIndexKind != CDX;
}

bool QvIndexReader::BranchKeysAreRecords() const { return m_nCurIndexKind == NTX || m_nCurIndexKind == NSX; }

bool QvIndexReader::WalkedBackwards() const {
    const int k = m_nCurIndexKind;
    return m_pCurIndex->m_bDescending && (k == IDX || k == COMPACT_IDX || k == CDX || k == NSX);
}

const std::uint8_t* QvIndexReader::CurPage() {
    const std::uint8_t* held = CurLevel().Held();
    return held ? held : m_pIndexBuffer.get();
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
    const QvIndex& ix = *m_pCurIndex;
    const int size = ix.m_nPageSize, kl = ix.m_nKeyLen, es = ix.m_nEntrySize;
    if (n < 0) return false;
    switch (m_nCurIndexKind) {
    case NDX: return 8 + static_cast<std::int64_t>(n) * es <= size;
    case MDX: return 12 + static_cast<std::int64_t>(n) * es <= size;
    case SIG20DA: return 6 + static_cast<std::int64_t>(n) * es <= size;
    case NTX: return 2 * (n + 2) <= size;
    case IDX: return 12 + static_cast<std::int64_t>(n) * FoxBranchEntry(IDX, kl) <= size;
    case COMPACT_IDX:
    case CDX:
        if (p[0] & 0x02) return p[23] > 0 && 24 + static_cast<std::int64_t>(n) * p[23] <= size;
        return 12 + static_cast<std::int64_t>(n) * FoxBranchEntry(CDX, kl) <= size;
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
    case MDX: return Le32(p + 8 + l.m_nKeys * m_pCurIndex->m_nEntrySize) == 0;
    default: return p[0] != 0;
    }
}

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
    case IDX:
    case COMPACT_IDX:
    case CDX:
        at = 8 + static_cast<std::int64_t>(a) * FoxBranchEntry(m_nCurIndexKind, kl);
        big = true;
        break;
    case MDX: at = 8 + static_cast<std::int64_t>(a - 1) * es; break;
    case SIG20DA: at = 2 + static_cast<std::int64_t>(a - 1) * es; break;
    default:  // NSX
        at = a == 1 ? 4 : 8 + static_cast<std::int64_t>(a - 2) * (4 + NsxRecSize(p) + kl);
        break;
    }
    if (a < 1 || at < 0 || at + 4 > size) return false;
    child = static_cast<std::int32_t>(big ? Be32(p + at) : Le32(p + at));
    return true;
}

bool QvIndexReader::ReadIndexEntry(std::uint8_t* key, std::int32_t& recNo) {
    const std::uint8_t* p = CurPage();
    const QvIndex& ix = *m_pCurIndex;
    const int size = ix.m_nPageSize, kl = ix.m_nKeyLen, es = ix.m_nEntrySize;
    const int i = CurLevel().m_nEntry;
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
    case COMPACT_IDX:
    case CDX:
        keyAt = 12 + static_cast<std::int64_t>(i - 1) * FoxBranchEntry(m_nCurIndexKind, kl);
        recAt = keyAt + kl;
        big = true;
        break;
    case SIG20DA:
        recAt = 6 + static_cast<std::int64_t>(i - 1) * es;
        keyAt = recAt + 4;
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
    if (recAt < 0 || keyAt < 0 || recAt + std::max(recSize, 4) > size || keyAt + kl > size) {
        m_nIndexStatus = IXS_INVALID;
        return false;
    }
    if (m_nCurIndexKind == NSX)
        recNo = NsxRecNo(p + recAt, recSize);
    else
        recNo = static_cast<std::int32_t>(big ? Be32(p + recAt) : Le32(p + recAt)) + add;
    const bool text = ix.m_nKeyType == 'C';
    CopyKey(p + keyAt, kl, key, text && m_nDbChars == 0, text);
    return true;
}

// The current level's compact leaf, decoded whole once and then kept in the handle's leaf cache.
const QvDecodedLeaf* QvIndexReader::CurrentLeaf() {
    QvIndex& ix = *m_pCurIndex;
    const std::int32_t page = CurLevel().m_nPage;
    const std::uint8_t fill = ix.KeyLetter() == 'C' ? ' ' : 0;
    if (const QvDecodedLeaf* kept = ix.m_leafCache.Find(page, ix.m_nKeyLen, fill)) return kept;
    DecodeCompactLeaf(CurPage(), ix.m_nKeyLen, fill, m_leafScratch);
    return ix.m_leafCache.Keep(page, m_leafScratch);
}

// Entry n of a decoded leaf as a key is delivered: in the ANSI set, followed by a NUL.
bool QvIndexReader::ReadLeafEntry(const QvDecodedLeaf& leaf, int n, std::uint8_t* key, std::int32_t& recNo) const {
    if (n < 1 || n > leaf.Count()) return false;
    CopyKey(leaf.Key(n), leaf.keyLen, key, m_nDbChars == 0 && m_pCurIndex->KeyLetter() == 'C', false);
    recNo = leaf.recs[static_cast<std::size_t>(n - 1)];
    return true;
}

// The key to the left of the leaf being visited, from which its first key is compressed.
void QvIndexReader::InitNsxKey(std::uint8_t* key) {
    const int kl = m_pCurIndex->m_nKeyLen;
    for (int level = m_nCurDepth - 1; level >= 0; --level) {
        QvIndexLevel& up = m_pCurIndex->m_aPath[level];
        int c = up.m_nEntry;
        if (c == 1) continue;
        if (c < 2) return;
        std::int64_t at = 16 + static_cast<std::int64_t>(c - 2) * (kl + 8);
        if (at + kl > m_pCurIndex->m_nPageSize) return;
        if (const std::uint8_t* held = up.Held()) {
            std::memcpy(key, held + at, static_cast<std::size_t>(kl));
        } else {
            // That level's page is no longer in the shared buffer: read the key from the file.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kl));
            if (m_pCurIndex->m_file.ReadExact(PageOffset(up.m_nPage) + at, bytes))
                std::memcpy(key, bytes.data(), bytes.size());
        }
        return;
    }
}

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
        if (len < s + 1) return false;
        at += len;
    }
    for (int e = first; e <= n; ++e) {
        if (at + s >= size) return false;
        recNo = NsxRecNo(page + at, s);
        int len = page[at + s];
        if (len < s + 1 || at + len > size) return false;
        if (len > s + 1) {
            if (len < s + 2) return false;
            int pos = page[at + s + 1];
            if (pos > keyLen) return false;
            int src = at + s + 2;
            const int stop = at + len;
            while (src < stop && pos < keyLen) {
                std::uint8_t b = page[src++];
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
    if (letter == 'C' && m_nDbChars == 0) OemToAnsi(reinterpret_cast<char*>(key), static_cast<std::size_t>(keyLen));
    return true;
}

int QvIndexReader::LoadIndexPage(std::int32_t page, bool reset, bool steal) {
    QvIndex& ix = *m_pCurIndex;
    QvIndexLevel& l = CurLevel();
    if (!m_pIndexBuffer) m_pIndexBuffer = std::make_unique<std::uint8_t[]>(1024);
    const auto size = static_cast<std::size_t>(ix.m_nPageSize);
    bool hit = false;
    if (l.m_pPage) {
        hit = l.m_nPage == page && l.m_nKeys >= 0 && l.m_nLastKeyPage != -2;
    } else if (ix.m_nPageBudget > 0) {
        --ix.m_nPageBudget;
        l.m_pPage = std::make_unique<std::uint8_t[]>(size);
    } else if (steal) {
        for (int k = 0; k < m_nCurDepth; ++k)
            if (ix.m_aPath[k].m_pPage) {
                l.m_pPage = std::move(ix.m_aPath[k].m_pPage);
                break;
            }
    }
    if (!hit) {
        const std::int64_t off = PageOffset(page);
        ix.m_map.Map(ix.m_file);
        l.m_pView = page >= 0 ? ix.m_map.At(off, size) : nullptr;
        if (l.m_pView) {
            // A search reads a few entries spread over the page, one after the other: asking for
            // every line of it at once costs one wait for memory instead of one per entry.
            for (std::size_t line = 0; line < size; line += 64) __builtin_prefetch(l.m_pView + line);
        } else {
            std::uint8_t* buf = l.m_pPage ? l.m_pPage.get() : m_pIndexBuffer.get();
            if (const std::uint8_t* kept = page >= 0 ? ix.m_pageCache.Find(page) : nullptr) {
                std::memcpy(buf, kept, size);
            } else if (page < 0 || off < 0 || !ix.m_file.ReadExact(off, std::span(buf, size))) {
                l.m_nLastKeyPage = -2;  // the buffer no longer holds a page
                m_nIndexStatus = IXS_READ_ERROR;
                return 1;
            } else {
                ix.m_pageCache.Keep(page, buf, size);
            }
        }
        ix.m_leafCache.Reread(page);
        l.m_nPage = page;
        l.m_nKeys = PageKeyCount(CurPage());
        if (l.m_nLastKeyPage == -2) l.m_nLastKeyPage = 0;
        if (!ValidatePage(CurPage(), l.m_nKeys)) {
            l.m_nKeys = 0;
            l.m_nLastKeyPage = -2;
            m_nIndexStatus = IXS_INVALID;
            return 1;
        }
    }
    if (reset) {
        l.m_nEntry = 0;
        l.m_nLastKeyEntry = -1;
    }
    return 0;
}

// Lets go of every page the handle holds; its decoded leaves are kept from now on or not.
void QvIndexReader::ForgetPages(QvIndex& index, bool keepLeaves) {
    index.m_pageCache.Clear();
    index.m_leafCache.SetKeeping(keepLeaves);
    for (auto& l : index.m_aPath) {
        l.m_pPage.reset();
        l.m_pLastKey.reset();
    }
}

int QvIndexReader::AllocIndexCache(QvIndex* const* indexes, int count, bool stopAtNull) {
    if (!m_pIndexBuffer) m_pIndexBuffer = std::make_unique<std::uint8_t[]>(1024);
    const std::vector<QvIndex*> handles = HandlesGiven(indexes, count, stopAtNull);
    for (QvIndex* ix : handles) ForgetPages(*ix, true);
    const int budget = 20;  // page buffers shared by all open indexes
    const int n = static_cast<int>(handles.size());
    for (int i = 0; i < n; ++i) handles[static_cast<std::size_t>(i)]->m_nPageBudget = budget / n + (i < budget % n ? 1 : 0);
    m_cacheHandles = handles;
    Deselect();  // pages must be read again
    return 0;
}

int QvIndexReader::FreeIndexCache(QvIndex* const* indexes, int count, bool stopAtNull) {
    for (QvIndex* ix : HandlesGiven(indexes, count, stopAtNull)) ForgetPages(*ix, false);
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

}  // namespace qvdata
