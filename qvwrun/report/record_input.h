#pragma once
// Where the report reader takes its record bytes from: a library entry stream or memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qvwrun/libfile/libfile.h"

namespace qvreport {

// Source of record bytes: a library entry stream or a memory stream.
class RecordInput {
public:
    virtual ~RecordInput() = default;
    virtual bool Read(void* destination, std::size_t count) = 0;
    virtual int LibraryError() const { return 0; }
};

class MemoryRecordInput : public RecordInput {
public:
    explicit MemoryRecordInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Read(void* destination, std::size_t count) override;
    std::size_t Position() const { return pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

class LibraryRecordInput : public RecordInput {
public:
    LibraryRecordInput(CQvLibrary& lib, QvLibHandle* h, std::uint32_t firstSlot);
    bool Read(void* destination, std::size_t count) override;
    int LibraryError() const override { return error_; }

private:
    CQvLibrary& lib_;
    QvLibHandle* h_;
    int error_ = 0;
};

}  // namespace qvreport
