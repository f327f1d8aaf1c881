/*
 * Feeds the report reader from a memory block or from a library entry through the same Read call.
 */
#include "qvwrun/report/record_input.h"

#include <cstring>

namespace qvreport {

bool MemoryRecordInput::Read(void* destination, std::size_t count) {
    // Subtracting keeps a huge count from overflowing the sum; a refused read leaves the position
    // where it was.
    if (count > bytes_.size() - pos_) return false;
    if (count) std::memcpy(destination, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
}

LibraryRecordInput::LibraryRecordInput(CQvLibrary& lib, QvLibHandle* h, std::uint32_t firstSlot) : lib_(lib), h_(h) {
    lib_.LibSeek(h_, firstSlot);
}

bool LibraryRecordInput::Read(void* destination, std::size_t count) {
    if (lib_.LibRead(h_, count, destination) != 0) {
        error_ = lib_.LastError();
        return false;
    }
    return true;
}

}  // namespace qvreport
