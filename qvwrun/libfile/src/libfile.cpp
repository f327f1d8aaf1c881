#include "qvwrun/libfile/libfile.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvwrun/messages/messages.h"

namespace qvreport {

namespace {

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

using qvvalues::EqualNoCase;

// Offsets of the header slot.
constexpr int HDR_MARKER = 3, HDR_REVISION = 4, HDR_FREE = 5, HDR_DIR = 9, HDR_NEXT = 13,
              HDR_BLOCKS = 17, HDR_SLOTSIZE = 19, HDR_KIND = 21;

}  // namespace

CQvLibrary::CQvLibrary() = default;

CQvLibrary::~CQvLibrary() {
    while (!handles_.empty()) LibClose(handles_.front().get());
    LibReleaseCache();
}

std::uint32_t CQvLibrary::GetLink(const std::uint8_t* slot) {
    return std::uint32_t(slot[0]) * 65536u + Get16(slot + 1);
}

unsigned CQvLibrary::RoundSlotSize(unsigned s) {
    if (s < 64) return 32;
    if (s < 128) return 64;
    if (s < 256) return 128;
    if (s < 512) return 256;
    return 512;
}

std::string CQvLibrary::WithDefaultExtension(std::string_view name, std::string_view ext) {
    std::string s(name);
    std::size_t lastSep = s.find_last_of("\\/");
    std::size_t dot = s.find('.', lastSep == std::string::npos ? 0 : lastSep + 1);
    if (dot == std::string::npos) {
        s += '.';
        s += ext;
    }
    return s;
}

bool CQvLibrary::EnsureCache() {
    if (cache_) return true;
    cache_ = std::make_unique<std::array<CacheBuffer, 6>>();
    lru_ = 1;
    return true;
}

void CQvLibrary::Stamp(CacheBuffer& b) {
    b.stamp = lru_++;
    if (lru_ > 0x80000000u) {
        // Renumber 1..6 keeping the order; of equal stamps the later buffer ranks higher.
        std::array<int, 6> order{0, 1, 2, 3, 4, 5};
        auto& c = *cache_;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b2) { return c[a].stamp < c[b2].stamp; });
        for (int i = 0; i < 6; ++i) c[order[i]].stamp = std::uint32_t(i + 1);
        lru_ = 7;
    }
}

bool CQvLibrary::WriteBack(CacheBuffer& b) {
    if (!b.dirty || b.fd < 0) return true;
    ssize_t n = pwrite(b.fd, b.data.data(), LIB_BLOCK_SIZE, off_t(b.block) * LIB_BLOCK_SIZE);
    b.dirty = false;
    return n == ssize_t(LIB_BLOCK_SIZE);
}

void CQvLibrary::FlushFile(int fd, bool forget) {
    if (!cache_) return;
    for (auto& b : *cache_) {
        if (b.fd != fd) continue;
        WriteBack(b);
        if (forget) {
            b.fd = -1;
            b.stamp = 0;
        }
    }
}

std::uint8_t* CQvLibrary::GetBlock(QvLibHandle* h, std::uint32_t n, CacheBuffer** outBuf) {
    auto& c = *cache_;
    for (auto& b : c) {
        if (b.fd == h->fd && b.block == n) {
            Stamp(b);
            if (outBuf) *outBuf = &b;
            return b.data.data();
        }
    }
    // Take the least recently used buffer (the first on a tie).
    CacheBuffer* victim = &c[0];
    for (auto& b : c)
        if (b.stamp < victim->stamp) victim = &b;
    WriteBack(*victim);
    victim->data.fill(0);
    victim->fd = -1;
    Stamp(*victim);
    if (n > h->blockCount || (n == h->blockCount && !h->writable)) {
        error_ = LIB_ERR_BLOCK;
        return nullptr;
    }
    if (n < h->blockCount) {
        ssize_t got = pread(h->fd, victim->data.data(), LIB_BLOCK_SIZE, off_t(n) * LIB_BLOCK_SIZE);
        if (got != ssize_t(LIB_BLOCK_SIZE)) {
            error_ = LIB_ERR_DISK;
            return nullptr;
        }
    } else {
        // The block count is 16 bits wide: a file cannot grow past 65535 blocks.
        if (h->blockCount == 0xFFFF) {
            error_ = LIB_ERR_DISK_FULL;
            return nullptr;
        }
        ssize_t put = pwrite(h->fd, victim->data.data(), LIB_BLOCK_SIZE, off_t(n) * LIB_BLOCK_SIZE);
        if (put != ssize_t(LIB_BLOCK_SIZE)) {
            error_ = LIB_ERR_DISK_FULL;
            return nullptr;
        }
        ++h->blockCount;
        h->headerChanged = true;
    }
    victim->fd = h->fd;
    victim->block = n;
    victim->dirty = false;
    if (outBuf) *outBuf = victim;
    return victim->data.data();
}

std::uint8_t* CQvLibrary::SlotAddress(QvLibHandle* h, std::uint32_t k, CacheBuffer** outBuf) {
    if (k > LIB_MAX_SLOT || k > h->nextUnused) {
        error_ = LIB_ERR_SLOT;
        return nullptr;
    }
    std::uint8_t* block = GetBlock(h, k / h->slotsPerBlock, outBuf);
    if (!block) return nullptr;
    return block + (k % h->slotsPerBlock) * h->slotSize;
}

int CQvLibrary::FlushHeader(QvLibHandle* h) {
    if (!h->headerChanged) return 0;
    CacheBuffer* buf = nullptr;
    std::uint8_t* s = SlotAddress(h, 0, &buf);
    if (!s) return 1;
    s[HDR_MARKER] = 1;
    s[HDR_REVISION] = h->revision == 2 ? 2 : 3;
    Put32(s + HDR_FREE, h->freeHead);
    Put32(s + HDR_DIR, h->dirSlot);
    Put32(s + HDR_NEXT, h->nextUnused);
    Put16(s + HDR_BLOCKS, h->blockCount);
    Put16(s + HDR_SLOTSIZE, h->slotSize);
    Put16(s + HDR_KIND, h->kind);
    buf->dirty = true;
    if (!WriteBack(*buf)) {
        error_ = LIB_ERR_DISK_FULL;
        return 1;
    }
    h->headerChanged = false;
    return 0;
}

bool CQvLibrary::LockOrClose(int fd, int lock) {
    if (flock(fd, lock | LOCK_NB) == 0) return true;
    platformError_ = EACCES;
    error_ = LIB_ERR_OPEN;
    ::close(fd);
    return false;
}

QvLibHandle* CQvLibrary::LibOpen(std::string_view name, LibOpenMode mode, std::uint16_t* outKind) {
    error_ = 0;
    platformError_ = 0;
    EnsureCache();
    std::string path = WithDefaultExtension(name, DefaultExtension());
    int flags = (mode == LIB_OPEN_READWRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        platformError_ = errno;
        error_ = LIB_ERR_OPEN;
        return nullptr;
    }
    // Deny-write sharing: readers share, a writer needs the file to itself.
    if (!LockOrClose(fd, mode == LIB_OPEN_READWRITE ? LOCK_EX : LOCK_SH)) return nullptr;
    auto h = std::make_unique<QvLibHandle>();
    h->fd = fd;
    h->writable = mode == LIB_OPEN_READWRITE;
    // Provisional geometry to read slot 0.
    h->nextUnused = 1;
    h->blockCount = 1;
    h->slotSize = 32;
    h->slotsPerBlock = 16;
    std::uint8_t hdr[32];
    {
        std::uint8_t* s = SlotAddress(h.get(), 0);
        if (!s) {
            error_ = LIB_ERR_DISK;
            FlushFile(fd, true);
            ::close(fd);
            return nullptr;
        }
        std::memcpy(hdr, s, sizeof hdr);
    }
    std::uint16_t slotSize = Get16(hdr + HDR_SLOTSIZE);
    if (slotSize == 0) slotSize = 32;
    bool geometryOk = slotSize == 32 || slotSize == 64 || slotSize == 128 || slotSize == 256 ||
                      slotSize == 512;
    if (hdr[HDR_MARKER] != 1 || (hdr[HDR_REVISION] != 2 && hdr[HDR_REVISION] != 3) || !geometryOk) {
        error_ = LIB_ERR_REVISION;
        FlushFile(fd, true);
        ::close(fd);
        return nullptr;
    }
    h->revision = hdr[HDR_REVISION];
    h->freeHead = Get32(hdr + HDR_FREE);
    h->dirSlot = Get32(hdr + HDR_DIR);
    h->nextUnused = Get32(hdr + HDR_NEXT);
    h->blockCount = Get16(hdr + HDR_BLOCKS);
    h->kind = Get16(hdr + HDR_KIND);
    h->slotSize = slotSize;
    h->slotsPerBlock = std::uint8_t(512 / slotSize);
    h->cursorSlot = 0;
    h->cursorOffset = 3;
    h->headerChanged = false;
    // The cached header block was read under the provisional geometry; it is the same bytes.
    if (outKind) *outKind = h->kind;
    handles_.push_back(std::move(h));
    return handles_.back().get();
}

QvLibHandle* CQvLibrary::LibCreate(std::string_view name, std::string* outNameCopy,
                                   std::uint16_t kind, unsigned slotSize) {
    error_ = 0;
    platformError_ = 0;
    EnsureCache();
    unsigned s = RoundSlotSize(slotSize);
    std::string path(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        platformError_ = errno;
        error_ = LIB_ERR_OPEN;
        return nullptr;
    }
    if (!LockOrClose(fd, LOCK_EX)) return nullptr;
    auto h = std::make_unique<QvLibHandle>();
    h->fd = fd;
    h->writable = true;
    h->freeHead = 0;
    h->dirSlot = 1;
    h->nextUnused = 2;
    h->blockCount = 0;
    h->cursorSlot = 0;
    h->cursorOffset = 3;
    h->kind = kind;
    h->slotSize = std::uint16_t(s);
    h->slotsPerBlock = std::uint8_t(512 / s);
    h->revision = 3;
    h->headerChanged = true;
    bool ok = true;
    if (s == 512) ok = GetBlock(h.get(), 0) && GetBlock(h.get(), 1);
    if (ok) ok = FlushHeader(h.get()) == 0;
    if (!ok) {
        int e = error_;
        FlushFile(fd, true);
        ::close(fd);
        ::unlink(path.c_str());
        error_ = e ? e : LIB_ERR_OPEN;
        return nullptr;
    }
    if (outNameCopy) *outNameCopy = path;
    handles_.push_back(std::move(h));
    return handles_.back().get();
}

void CQvLibrary::LibClose(QvLibHandle* h) {
    if (!h) return;
    FlushHeader(h);
    FlushFile(h->fd, true);
    ::close(h->fd);
    handles_.remove_if([h](const std::unique_ptr<QvLibHandle>& p) { return p.get() == h; });
}

void CQvLibrary::LibSeek(QvLibHandle* h, std::uint32_t slot) {
    h->cursorSlot = slot;
    h->cursorOffset = 3;
    h->linkSteps = 0;
}

int CQvLibrary::LibRead(QvLibHandle* h, std::size_t count, void* destination) {
    error_ = 0;
    if (count == 0) return 0;
    if (h->cursorSlot == 0) {
        error_ = LIB_ERR_END_OF_CHAIN;
        return 1;
    }
    auto* dst = static_cast<std::uint8_t*>(destination);
    std::uint32_t slot = h->cursorSlot;
    std::uint16_t off = h->cursorOffset;
    std::uint32_t steps = h->linkSteps;
    auto follow = [&](const std::uint8_t* s) {
        std::uint32_t next = GetLink(s);
        // A chain longer than the file's slot count must come back on itself.
        if (next == 0 || ++steps > h->nextUnused) {
            error_ = LIB_ERR_END_OF_CHAIN;
            return false;
        }
        slot = next;
        off = 3;
        return true;
    };
    while (count > 0) {
        std::uint8_t* s = SlotAddress(h, slot);
        if (!s) return 1;
        if (off >= h->slotSize) {
            if (!follow(s)) return 1;
            continue;
        }
        std::size_t n = std::min<std::size_t>(h->slotSize - off, count);
        std::memcpy(dst, s + off, n);
        dst += n;
        count -= n;
        off = std::uint16_t(off + n);
        if (count > 0 && !follow(s)) return 1;
    }
    h->cursorSlot = slot;
    h->cursorOffset = off;
    h->linkSteps = steps;
    if (FlushHeader(h) != 0) return 1;
    return 0;
}

bool CQvLibrary::ReadDirEntry(QvLibHandle* h, QvLibEntryNode& node) {
    std::uint8_t head[5];
    if (LibRead(h, 5, head) != 0) return false;
    std::size_t len = head[0];
    if (len > LIB_MAX_NAME) {
        error_ = LIB_ERR_DIRECTORY;
        return false;
    }
    char name[LIB_MAX_NAME];
    if (LibRead(h, len, name) != 0) return false;
    node.firstSlot = Get32(head + 1);
    node.name.assign(name, len);
    return true;
}

std::vector<QvLibEntryNode> CQvLibrary::LibListEntries(QvLibHandle* h) {
    error_ = 0;
    deletedCount_ = 0;
    std::vector<QvLibEntryNode> list;
    LibSeek(h, h->dirSlot);
    std::uint8_t cnt[2];
    if (LibRead(h, 2, cnt) != 0) return {};
    std::uint16_t count = Get16(cnt);
    for (std::uint16_t i = 0; i < count; ++i) {
        QvLibEntryNode node;
        if (!ReadDirEntry(h, node)) {
            if (error_ != LIB_ERR_MEMORY) error_ = LIB_ERR_DIRECTORY;
            return {};
        }
        if (node.firstSlot == 0) {
            ++deletedCount_;
            continue;
        }
        list.push_back(std::move(node));
    }
    return list;
}

std::optional<QvLibEntryNode> CQvLibrary::LibFindEntry(QvLibHandle* h, std::string_view name) {
    error_ = 0;
    LibSeek(h, h->dirSlot);
    std::uint8_t cnt[2];
    if (LibRead(h, 2, cnt) != 0) {
        error_ = LIB_ERR_DIRECTORY;
        return std::nullopt;
    }
    std::uint16_t count = Get16(cnt);
    for (std::uint16_t i = 0; i < count; ++i) {
        QvLibEntryNode node;
        if (!ReadDirEntry(h, node)) {
            error_ = LIB_ERR_DIRECTORY;
            return std::nullopt;
        }
        if (node.firstSlot != 0 && EqualNoCase(node.name, name)) return node;
    }
    error_ = LIB_ERR_NO_SUCH_NAME;
    return std::nullopt;
}

std::string CQvLibrary::LibErrorText() const { return LibErrorText(error_); }

std::string CQvLibrary::LibErrorText(int code) {
    int word = 0;
    switch (code) {
        case LIB_ERR_MEMORY: word = 1284; break;
        case LIB_ERR_DISK: word = 1280; break;
        case LIB_ERR_DISK_FULL: word = 1281; break;
        case LIB_ERR_OPEN: word = 1282; break;
        case LIB_ERR_REVISION: word = 1283; break;
        case LIB_ERR_NAME_IN_USE: word = 1285; break;
        case LIB_ERR_NO_SUCH_NAME: word = 1286; break;
        default: break;
    }
    if (word) return FormatMessage(1279, MessageText(word));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", unsigned(code));
    return FormatMessage(1278, hex);
}

void CQvLibrary::LibReleaseCache() {
    if (!cache_) return;
    for (auto& b : *cache_) WriteBack(b);
    cache_.reset();
}

}  // namespace qvreport
