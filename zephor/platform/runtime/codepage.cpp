/*
 * Converts table text between CP850 and UTF-8 through iconv and counts the characters of UTF-8
 * text. Text made of ASCII bytes alone is copied as it is, because both encodings agree on them,
 * so iconv is opened just for the rest. A character that iconv refuses becomes '?' and the
 * conversion goes on behind it.
 */
#include "zephor/platform/runtime/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace zephor::rt {
namespace {

// One conversion, a byte that has no form in the target code page becoming '?'.
std::string Convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    // Without a converter the text comes back unconverted instead of being lost.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            // iconv has already moved src and dst past what it converted. Resizing may move the
            // buffer, so dst is rebuilt from its offset.
            size_t used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ / EINVAL: skip one input character (a whole UTF-8 sequence when from UTF-8).
        size_t skip = 1;
        if (std::string_view(from) == "UTF-8") {
            unsigned char c = static_cast<unsigned char>(*src);
            // The lead byte gives the length: 0xC3 starts with the bits 110 and takes 2 bytes, so
            // the whole character becomes one '?'.
            skip = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            // A sequence cut off at the end must not take srcLeft below zero, where size_t would
            // wrap.
            if (skip > srcLeft) skip = srcLeft;
        }
        src += skip;
        srcLeft -= skip;
        if (dstLeft < 1) {
            size_t used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        *dst++ = '?';
        --dstLeft;
    }
    out.resize(dst - out.data());
    iconv_close(cd);
    return out;
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string OemToUtf8(std::string_view oem) { return IsAscii(oem) ? std::string(oem) : Convert("UTF-8", "CP850", oem); }
std::string Utf8ToOem(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : Convert("CP850", "UTF-8", utf8);
}

int Utf8Length(std::string_view s) {
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t k = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // 0xC3 followed by 'A' is no valid pair: k falls back to 1 and the two bytes count as two
        // characters.
        for (size_t j = 1; j < k; ++j)
            if (i + j >= s.size() || (static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) { k = 1; break; }
        i += k;
        ++n;
    }
    return n;
}

}  // namespace zephor::rt
