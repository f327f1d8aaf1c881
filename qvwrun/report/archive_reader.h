#pragma once
// Values read from a record stored through the class library's archive: little-endian numbers
// and texts of a length (one byte; 0xFF and a 16-bit length; or 0xFF, 0xFFFF and a 32-bit
// length) followed by their characters. A read past the end gives zero and leaves the reader
// failed for good.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace qvreport {

class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const std::uint8_t> b) : b_(b) {}
    bool ok() const { return ok_; }

    std::uint32_t U32() {
        if (!Need(4)) return 0;
        std::uint32_t v = std::uint32_t(b_[at_]) | std::uint32_t(b_[at_ + 1]) << 8 | std::uint32_t(b_[at_ + 2]) << 16 |
                          std::uint32_t(b_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    std::int32_t I32() { return std::int32_t(U32()); }
    double F64() {
        if (!Need(8)) return 0;
        double v;
        std::memcpy(&v, b_.data() + at_, 8);
        at_ += 8;
        return v;
    }
    std::string Text() {
        std::uint64_t n = U8();
        if (n == 0xFF) {
            n = U16();
            if (n == 0xFFFF) n = U32();
        }
        if (!Need(n)) return {};
        std::string s(reinterpret_cast<const char*>(b_.data() + at_), std::size_t(n));
        at_ += std::size_t(n);
        return s;
    }

    std::uint32_t U8() {
        if (!Need(1)) return 0;
        return b_[at_++];
    }
    std::uint32_t U16() {
        if (!Need(2)) return 0;
        std::uint32_t v = std::uint32_t(b_[at_]) | std::uint32_t(b_[at_ + 1]) << 8;
        at_ += 2;
        return v;
    }
    // The next `n` bytes (none, and the reader failed, when fewer are left).
    std::span<const std::uint8_t> Bytes(std::uint64_t n) {
        if (!Need(n)) return {};
        const auto out = b_.subspan(at_, std::size_t(n));
        at_ += std::size_t(n);
        return out;
    }
    // Bytes not read yet.
    std::size_t Left() const { return ok_ ? b_.size() - at_ : 0; }

private:
    bool Need(std::uint64_t n) {
        if (!ok_ || n > b_.size() - at_) ok_ = false;
        return ok_;
    }
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace qvreport
