#pragma once
// What the report reader's record handlers share: the record being read, and the rules for the
// texts and sums stored in it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "qvwrun/report/repio.h"

namespace qvreport {

// One record: type and payload, with reads that never leave the payload (bytes beyond it read
// as 0, texts stop at its end).
struct CQvRepIO::Rec {
    std::uint16_t type = 0;
    const std::uint8_t* p = nullptr;
    std::size_t len = 0;

    std::uint8_t u8(std::size_t o) const { return o < len ? p[o] : 0; }
    std::uint16_t u16(std::size_t o) const { return std::uint16_t(u8(o) | (u8(o + 1) << 8)); }
    std::uint32_t u32(std::size_t o) const { return std::uint32_t(u16(o)) | (std::uint32_t(u16(o + 2)) << 16); }
    // NUL-terminated text at o; `next` receives the position after the terminator.
    std::string textz(std::size_t o, std::size_t* next = nullptr) const {
        std::string s;
        std::size_t i = o;
        while (i < len && p[i] != 0) s += char(p[i++]);
        if (next) *next = i < len ? i + 1 : len;
        return s;
    }
    // Bytes from o to the end of the payload (a NUL ends them early).
    std::string rest(std::size_t o) const { return textz(o); }
    std::string text(std::size_t o, bool compound) const { return compound ? textz(o) : rest(o); }
    // Two texts at o: in the compound form NUL-terminated one after the other, otherwise the
    // first with its length byte before it and the second to the end of the payload.
    std::pair<std::string, std::string> textPair(std::size_t o, bool compound) const {
        if (compound) {
            std::size_t next = o;
            std::string first = textz(o, &next);
            return {first, textz(next)};
        }
        std::size_t n = u8(o);
        return {bytes(o + 1, n), rest(o + 1 + n)};
    }
    // n bytes at o (cut at the payload end).
    std::string bytes(std::size_t o, std::size_t n) const {
        if (o >= len) return {};
        n = std::min(n, len - o);
        return std::string(reinterpret_cast<const char*>(p + o), n);
    }
};

// A text cut to the length its stored field holds.
inline std::string Cut(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Sums of stored values wrap as the 32-bit fields that hold them do; a damaged file must not
// make them undefined.
inline std::int32_t Wrap(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

}  // namespace qvreport
