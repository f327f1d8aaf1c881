/*
 * Builds the whole library image in memory before anything reaches the disk. Build makes the
 * directory with zeroed first slots, uses its size to hand out slots to the entries, patches the
 * numbers in, then copies directory and entries into linked chains and fills the header in slot 0.
 * The assigned slots and the next unused one stay in the object, so they can be queried only once
 * Build has run, directly or through WriteFile.
 */
#include "tools/reportlib/library_writer.h"

#include <fstream>
#include <stdexcept>

namespace reportlib {

namespace {
void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = std::uint8_t(x);
    v[at + 1] = std::uint8_t(x >> 8);
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = std::uint8_t(x >> (8 * i));
}
}  // namespace

// Slots fill 512-byte blocks without straddling them: with 64-byte slots, 8 to a block, slot 10
// lies at 512 + 2 * 64 = 640.
std::size_t LibraryWriter::SlotOffset(std::uint32_t k) const {
    unsigned s = layout_.slotSize;
    unsigned p = 512 / s;
    return std::size_t(k / p) * 512 + (k % p) * s;
}

std::vector<std::uint8_t> LibraryWriter::Build() {
    const unsigned s = layout_.slotSize;
    const unsigned data = s - 3;
    // Three bytes of each slot hold the link, so a 64-byte slot carries 61: 61 bytes take one
    // slot, 62 take two. Empty content still takes one, which gives the entry a real first slot.
    auto slotsFor = [&](std::size_t bytes) {
        std::size_t n = (bytes + data - 1) / data;
        return std::uint32_t(n == 0 ? 1 : n);
    };
    // Directory first: its size does not depend on the slot numbers it holds.
    std::vector<std::uint8_t> dir(2);
    Put16(dir, 0, std::uint32_t(entries_.size()));
    for (const auto& e : entries_) {
        if (e.name.empty() || e.name.size() > 80) throw std::invalid_argument("entry name length");
        dir.push_back(std::uint8_t(e.name.size()));
        dir.insert(dir.end(), 4, 0);
        dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    std::uint32_t next = 1 + slotsFor(dir.size());
    firstSlots_.clear();
    for (const auto& e : entries_) {
        firstSlots_.push_back(e.deleted ? 0 : next);
        if (!e.deleted) next += slotsFor(e.bytes.size());
    }
    std::size_t at = 2;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Put32(dir, at + 1, firstSlots_[i]);
        at += 5 + entries_[i].name.size();
    }
    nextUnused_ = next;
    const unsigned perBlock = 512 / s;
    std::uint32_t blocks = (next + perBlock - 1) / perBlock;
    if (s == 512 && blocks < 2) blocks = 2;
    std::vector<std::uint8_t> file(std::size_t(blocks) * 512, 0);

    auto layChain = [&](std::uint32_t first, const std::vector<std::uint8_t>& bytes) {
        std::uint32_t n = slotsFor(bytes.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t slot = first + i;
            std::size_t off = SlotOffset(slot);
            // Zero ends a chain; it cannot be mistaken for a target because slot 0 is the header.
            // The link is stored high byte first, then the low 16 bits little-endian: 0x012345
            // becomes 01 45 23.
            std::uint32_t link = i + 1 < n ? slot + 1 : 0;
            file[off] = std::uint8_t(link >> 16);
            Put16(file, off + 1, link & 0xFFFF);
            std::size_t from = std::size_t(i) * data;
            for (std::size_t j = 0; j < data && from + j < bytes.size(); ++j)
                file[off + 3 + j] = bytes[from + j];
        }
    };
    layChain(1, dir);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].deleted) layChain(firstSlots_[i], entries_[i].bytes);

    file[3] = 1;
    file[4] = layout_.revision;
    Put32(file, 5, 0);
    Put32(file, 9, 1);
    Put32(file, 13, next);
    Put16(file, 17, blocks);
    Put16(file, 19, s);
    Put16(file, 21, layout_.kind);
    return file;
}

bool LibraryWriter::WriteFile(const std::filesystem::path& path) {
    auto bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace reportlib
