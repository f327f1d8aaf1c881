#pragma once
// Writes library block files (report libraries ".RP5", template libraries ".RT5" and the
// user-function library) from a list of named entry streams. The layout is the plain one a
// fresh library gets: header slot 0, the directory chain from slot 1, then each entry's chain
// in order.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reportlib {

struct LibraryEntry {
    std::string name;                 // 1 to 80 characters
    std::vector<std::uint8_t> bytes;  // the entry stream
    bool deleted = false;             // listed with first slot 0
};

struct LibraryLayout {
    unsigned slotSize = 64;  // 32, 64, 128, 256 or 512
    std::uint16_t kind = 5;  // 5 current report/template library, 0 older or user functions
    std::uint8_t revision = 3;
};

class LibraryWriter {
public:
    explicit LibraryWriter(LibraryLayout layout = {}) : layout_(layout) {}
    void Add(LibraryEntry entry) { entries_.push_back(std::move(entry)); }
    void Add(std::string name, std::vector<std::uint8_t> bytes) {
        entries_.push_back({std::move(name), std::move(bytes), false});
    }

    // The whole file. Entry first slots are recorded for FirstSlot().
    std::vector<std::uint8_t> Build();
    bool WriteFile(const std::filesystem::path& path);

    // After Build(): first slot of entry i, and the file offset of slot k.
    std::uint32_t FirstSlot(std::size_t i) const { return firstSlots_.at(i); }
    std::size_t SlotOffset(std::uint32_t k) const;
    std::uint32_t NextUnused() const { return nextUnused_; }

private:
    LibraryLayout layout_;
    std::vector<LibraryEntry> entries_;
    std::vector<std::uint32_t> firstSlots_;
    std::uint32_t nextUnused_ = 0;
};

}  // namespace reportlib
