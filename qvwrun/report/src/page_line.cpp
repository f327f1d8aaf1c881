/*
 * Writes and takes apart the byte stream of a page line, in which runs of text alternate with
 * escape records: byte 27, a code byte, then 16-bit values with the low byte first. The writers
 * append to the caller's buffer; the decoder splits such a stream into pieces that are either text
 * or an escape with its values.
 */
#include "qvwrun/report/page_line.h"

#include "qvwrun/report/src/page_line_bytes.h"

namespace qvreport {

namespace {

void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + n);  // no zero fill before the copy, as a resize would do
}

}  // namespace

void WriteEscape(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint8_t bytes[8];
    Append(out, bytes, EscapeBytes(bytes, code, a, b, c));
}

void WriteEscapeCode(std::vector<std::uint8_t>& out, std::uint8_t code) {
    out.push_back(27);
    out.push_back(code);
}

bool DecodePageLine(std::span<const std::uint8_t> line, std::vector<PageLinePiece>& out) {
    out.clear();
    std::size_t i = 0;
    // How many 16-bit values follow each code. ESC_JUSTIFY alternates: the opening one carries one
    // value and the closing one none, so its count depends on justifyOpen. An unlisted code gives
    // -1, since its length is unknown and decoding cannot go on past it.
    auto values = [](std::uint8_t code, bool secondJustify) -> int {
        switch (code) {
            case ESC_LEFT_AT: return 1;
            case ESC_FONT: return 3;
            case ESC_JUSTIFY: return secondJustify ? 0 : 1;
            case ESC_RIGHT_BEGIN:
            case ESC_CENTER_BEGIN: return 0;
            case ESC_CENTER_AT: return 2;
            case ESC_RIGHT_AT: return 1;
            case ESC_VOFFSET: return 1;
            case ESC_COLOR: return 3;
            default: return -1;
        }
    };
    bool justifyOpen = false;
    while (i < line.size()) {
        if (line[i] == 27) {
            if (i + 1 >= line.size()) return false;
            PageLinePiece p;
            p.escape = true;
            p.code = line[i + 1];
            int n = values(p.code, justifyOpen);
            if (n < 0) return false;
            if (p.code == ESC_JUSTIFY) justifyOpen = !justifyOpen;
            i += 2;
            for (int k = 0; k < n; ++k) {
                // A false return leaves the pieces decoded so far in out.
                if (i + 2 > line.size()) return false;
                p.values.push_back(std::uint16_t(line[i] | (line[i + 1] << 8)));
                i += 2;
            }
            out.push_back(std::move(p));
        } else {
            if (out.empty() || out.back().escape) out.push_back({});
            out.back().text += char(line[i++]);
        }
    }
    return true;
}

}  // namespace qvreport
