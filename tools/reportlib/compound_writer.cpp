/*
 * Builds an OLE compound file in memory from named streams, and the property set bytes that can
 * serve as a summary information stream. The data sectors are laid first, because the directory
 * needs their start numbers; the FAT follows once the other sectors are counted, and the header is
 * filled last from all these positions. Throughout, the sector list and the FAT have to stay in
 * step, as an index in one is the sector number in the other.
 */
#include "tools/reportlib/compound_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace reportlib {

namespace {

// kEnd closes a chain and doubles as the start of an empty stream; kFree marks an unused sector
// and, in the directory, an absent sibling or child.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr unsigned kSector = 512;

// Bytes are written low end first whatever the host's order; bits above the lowest 16 are dropped.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
void Append32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BuildCompoundFile(const std::vector<CompoundStream>& streams) {
    // Mini stream: small streams laid one after another in 64-byte mini sectors.
    std::vector<std::uint8_t> mini;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint32_t> starts(streams.size(), kEnd);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto& b = streams[i].bytes;
        // The limit has to equal the cutoff written at 0x38 in the header: a reader decides by a
        // stream's size alone whether its start counts mini sectors or regular ones.
        if (b.empty() || b.size() >= 4096) continue;
        std::uint32_t first = std::uint32_t(miniFat.size());
        std::uint32_t n = std::uint32_t((b.size() + 63) / 64);
        // With first = 5 and 130 bytes, n is 3 and the entries added are 6, 7 and kEnd.
        for (std::uint32_t k = 0; k < n; ++k) miniFat.push_back(k + 1 < n ? first + k + 1 : kEnd);
        starts[i] = first;
        mini.insert(mini.end(), b.begin(), b.end());
        // Zeros fill the last mini sector, so that mini sector number times 64 remains the offset
        // of the next stream.
        mini.resize(std::size_t(miniFat.size()) * 64, 0);
    }
    auto sectorsFor = [](std::size_t bytes) { return std::uint32_t((bytes + kSector - 1) / kSector); };
    // Regular sectors, in order: big streams, mini stream, directory, mini FAT, FAT.
    std::vector<std::uint32_t> fat;
    std::vector<std::vector<std::uint8_t>> sectors;
    // Cuts the bytes into consecutive sectors and returns the first one's number, or kEnd for no
    // bytes. With 1000 bytes and first = 4, fat[4] = 5 and fat[5] = kEnd, and the second sector
    // holds 488 bytes and 24 zeros.
    auto layChain = [&](const std::vector<std::uint8_t>& bytes) -> std::uint32_t {
        std::uint32_t n = sectorsFor(bytes.size());
        if (n == 0) return kEnd;
        std::uint32_t first = std::uint32_t(sectors.size());
        for (std::uint32_t k = 0; k < n; ++k) {
            std::vector<std::uint8_t> sec(kSector, 0);
            std::size_t from = std::size_t(k) * kSector;
            std::size_t len = std::min<std::size_t>(kSector, bytes.size() - from);
            std::memcpy(sec.data(), bytes.data() + from, len);
            sectors.push_back(std::move(sec));
            fat.push_back(k + 1 < n ? first + k + 1 : kEnd);
        }
        return first;
    };
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i].bytes.size() >= 4096) starts[i] = layChain(streams[i].bytes);
    std::uint32_t miniStart = layChain(mini);

    // Directory: the root, the streams and storages of the root as a chain of right siblings, and
    // below each storage its streams likewise (all black).
    std::vector<std::uint8_t> dir;
    // An entry's number is its position in dir, so the calls must come in the order the sibling
    // and child numbers assume.
    auto entry = [&](const std::string& name, std::uint8_t type, std::uint32_t right,
                     std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        // The name field has 64 bytes: 31 UTF-16 units and the terminator.
        if (name.size() > 31) throw std::invalid_argument("compound entry name too long");
        std::vector<std::uint8_t> e(128, 0);
        for (std::size_t i = 0; i < name.size(); ++i) Put16(&e[2 * i], std::uint8_t(name[i]));
        // The length is in bytes and includes the terminator: 22 for "Root Entry".
        Put16(&e[0x40], std::uint32_t(2 * (name.size() + 1)));
        e[0x42] = type;
        e[0x43] = 1;
        Put32(&e[0x44], kFree);
        Put32(&e[0x48], right);
        Put32(&e[0x4C], child);
        Put32(&e[0x74], start);
        Put32(&e[0x78], size);
        dir.insert(dir.end(), e.begin(), e.end());
    };
    // The root's items: streams (their index) and storages (-1 - the storage's number).
    std::vector<std::string> storages;
    std::vector<long> rootItems;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string& st = streams[i].storage;
        if (st.empty()) {
            rootItems.push_back(long(i));
        } else if (std::find(storages.begin(), storages.end(), st) == storages.end()) {
            storages.push_back(st);
            rootItems.push_back(-long(storages.size()));
        }
    }
    // Entry numbers: the root's items from 1, then each storage's streams in turn.
    std::vector<std::uint32_t> firstOf(storages.size());
    // Entry 0 is the root. For a root stream A and a storage S with B and C, A and S are 1 and 2,
    // firstOf[0] is 3, and B and C become 3 and 4.
    std::uint32_t next = std::uint32_t(rootItems.size()) + 1;
    for (std::size_t k = 0; k < storages.size(); ++k) {
        firstOf[k] = next;
        for (const CompoundStream& cs : streams) next += cs.storage == storages[k];
    }
    const auto streamEntry = [&](std::size_t i, std::uint32_t right) {
        entry(streams[i].name, 2, right, kFree, streams[i].bytes.empty() ? kEnd : starts[i], std::uint32_t(streams[i].bytes.size()));
    };
    // The root's start and size describe the mini stream, which is how a reader finds the small
    // streams' data.
    entry("Root Entry", 5, kFree, rootItems.empty() ? kFree : 1, mini.empty() ? kEnd : miniStart, std::uint32_t(mini.size()));
    for (std::size_t r = 0; r < rootItems.size(); ++r) {
        // Item r is entry r + 1, hence its sibling is r + 2.
        const std::uint32_t right = r + 1 < rootItems.size() ? std::uint32_t(r + 2) : kFree;
        if (rootItems[r] >= 0) streamEntry(std::size_t(rootItems[r]), right);
        else entry(storages[std::size_t(-rootItems[r] - 1)], 1, right, firstOf[std::size_t(-rootItems[r] - 1)], 0, 0);
    }
    // Storages and members are walked in the same order as in the counting above; otherwise
    // firstOf would point at the wrong entries.
    for (std::size_t k = 0; k < storages.size(); ++k) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < streams.size(); ++i)
            if (streams[i].storage == storages[k]) members.push_back(i);
        for (std::size_t m = 0; m < members.size(); ++m)
            streamEntry(members[m], m + 1 < members.size() ? firstOf[k] + std::uint32_t(m) + 1 : kFree);
    }
    // Plain zero padding would give the spare entries links to entry 0, the root, so they are
    // written out with kFree links.
    while (dir.size() % kSector) {
        std::vector<std::uint8_t> e(128, 0);
        Put32(&e[0x44], kFree);
        Put32(&e[0x48], kFree);
        Put32(&e[0x4C], kFree);
        dir.insert(dir.end(), e.begin(), e.end());
    }
    std::uint32_t dirStart = layChain(dir);
    std::vector<std::uint8_t> miniFatBytes;
    for (std::uint32_t v : miniFat) Append32(miniFatBytes, v);
    while (miniFatBytes.size() % kSector) Append32(miniFatBytes, kFree);
    std::uint32_t miniFatStart = layChain(miniFatBytes);
    std::uint32_t miniFatSectors = sectorsFor(miniFatBytes.size());

    // FAT sectors describe themselves too.
    std::uint32_t fatSectors = 1;
    while ((fat.size() + fatSectors) > fatSectors * (kSector / 4)) ++fatSectors;
    // The header has room for 109 FAT sector numbers, and no further list is written. At 128
    // entries each, that limits the file to 13952 sectors after the header, the FAT's own
    // included.
    if (fatSectors > 109) throw std::invalid_argument("compound file too large for this writer");
    std::uint32_t fatStart = std::uint32_t(sectors.size());
    // From here fat runs ahead of sectors until the FAT sectors are appended below, so no chain
    // may be laid in between.
    for (std::uint32_t k = 0; k < fatSectors; ++k) fat.push_back(kFatSect);
    std::vector<std::uint8_t> fatBytes;
    for (std::uint32_t v : fat) Append32(fatBytes, v);
    while (fatBytes.size() < std::size_t(fatSectors) * kSector) Append32(fatBytes, kFree);
    for (std::uint32_t k = 0; k < fatSectors; ++k)
        sectors.emplace_back(fatBytes.begin() + std::ptrdiff_t(k * kSector),
                             fatBytes.begin() + std::ptrdiff_t((k + 1) * kSector));

    // The header is outside the sector numbering: sector n begins at (n + 1) * 512.
    std::vector<std::uint8_t> file(kSector, 0);
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), sig, 8);
    Put16(&file[0x18], 0x3E);
    Put16(&file[0x1A], 3);
    Put16(&file[0x1C], 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512 and, next, 6 for the mini sectors' 64.
    Put16(&file[0x1E], 9);
    Put16(&file[0x20], 6);
    Put32(&file[0x2C], fatSectors);
    Put32(&file[0x30], dirStart);
    Put32(&file[0x38], 4096);
    Put32(&file[0x3C], miniFat.empty() ? kEnd : miniFatStart);
    Put32(&file[0x40], miniFat.empty() ? 0 : miniFatSectors);
    Put32(&file[0x44], kEnd);
    Put32(&file[0x48], 0);
    for (unsigned i = 0; i < 109; ++i) Put32(&file[0x4C + 4 * i], i < fatSectors ? fatStart + i : kFree);
    for (auto& s : sectors) file.insert(file.end(), s.begin(), s.end());
    return file;
}

bool WriteCompoundFile(const std::filesystem::path& path, const std::vector<CompoundStream>& streams) {
    // Built before the file is opened, so an exception for unsuitable input leaves an existing
    // file untouched.
    auto bytes = BuildCompoundFile(streams);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<std::uint8_t> BuildSummaryInformation(const SummaryTexts& t) {
    std::vector<std::pair<std::uint32_t, std::string>> props;
    if (!t.title.empty()) props.emplace_back(2, t.title);
    if (!t.subject.empty()) props.emplace_back(3, t.subject);
    if (!t.author.empty()) props.emplace_back(4, t.author);
    if (!t.keywords.empty()) props.emplace_back(5, t.keywords);
    if (!t.revision.empty()) props.emplace_back(9, t.revision);
    const std::uint8_t fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                    0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    std::vector<std::uint8_t> out(48, 0);
    Put16(&out[0], 0xFFFE);
    Put16(&out[2], 0);
    std::memcpy(&out[8], fmtid, 16);
    Put32(&out[24], 1);
    std::memcpy(&out[28], fmtid, 16);
    // The section starts right after this 48-byte header.
    Put32(&out[44], 48);
    std::vector<std::uint8_t> values;
    // Offsets count from the section's start: 8 bytes for size and count, then 8 for each
    // property. With two properties the first value is at 24; if its text is "Abc", it takes 4 + 4
    // + 4 bytes and the second is at 36.
    std::uint32_t headLen = 8 + 8 * std::uint32_t(props.size());
    std::vector<std::uint8_t> head;
    Append32(head, 0);
    Append32(head, std::uint32_t(props.size()));
    for (auto& [id, text] : props) {
        Append32(head, id);
        Append32(head, headLen + std::uint32_t(values.size()));
        Append32(values, 30);
        // The length includes the terminator but not the padding to four bytes.
        Append32(values, std::uint32_t(text.size() + 1));
        values.insert(values.end(), text.begin(), text.end());
        values.push_back(0);
        while (values.size() % 4) values.push_back(0);
    }
    // Replaces the zero placeholder now that the values' total length is known.
    Put32(&head[0], headLen + std::uint32_t(values.size()));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), values.begin(), values.end());
    // Readers take 88 bytes of section head at once; keep the stream at least that long.
    while (out.size() < 48 + 88) out.push_back(0);
    return out;
}

}  // namespace reportlib
