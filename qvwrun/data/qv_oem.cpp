/*
 * Converts single characters between code pages 850 and 1252 and answers case questions, all by
 * lookup in 256-entry tables. Each table is a function-local static, built on its first use and
 * only read afterwards, so no set-up call is needed. The conversion tables come from iconv, the
 * case tables from code arithmetic.
 */
#include "qvwrun/data/qv_oem.h"

#include <array>
#include <iconv.h>

namespace qvw {

namespace {

using Table = std::array<std::uint8_t, 256>;

// One byte through iconv; the fallback keeps plain ASCII and writes '?' for what cannot map.
Table BuildTable(const char* to, const char* from) {
    Table t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i < 128 ? i : '?');
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (int i = 128; i < 256; ++i) {
        char in = static_cast<char>(i);
        char out[8] = {};
        char* pin = &in;
        char* pout = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Resets the converter, so that what a rejected byte left behind cannot affect the next
        // one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Callers convert in place, so one byte must give one byte; a longer transliteration is
        // refused and the entry stays '?'.
        if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<std::size_t>(-1) && pout - out == 1)
            t[i] = static_cast<std::uint8_t>(out[0]);
    }
    iconv_close(cd);
    return t;
}

const Table& OemTable() {
    static const Table t = BuildTable("CP1252//TRANSLIT", "CP850");
    return t;
}

const Table& AnsiOemTable() {
    static const Table t = BuildTable("CP850//TRANSLIT", "CP1252");
    return t;
}

struct CaseTables {
    Table lower{}, upper{};
    CaseTables() {
        for (int i = 0; i < 256; ++i) lower[i] = upper[i] = static_cast<std::uint8_t>(i);
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<std::uint8_t>(low);
            upper[low] = static_cast<std::uint8_t>(up);
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        // Capital and small letters lie 32 apart here, as 0xC4 and 0xE4 do. 0xD7 is skipped
        // because it and 0xF7 are the multiplication and division signs.
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) pair(c, c + 32);
        pair(0x8A, 0x9A);
        pair(0x8C, 0x9C);
        pair(0x8E, 0x9E);
        pair(0x9F, 0xFF);
    }
};

const CaseTables& Cases() {
    static const CaseTables t;
    return t;
}

}  // namespace

std::uint8_t OemToAnsiChar(std::uint8_t c) { return OemTable()[c]; }
const std::uint8_t* OemToAnsiTable() { return OemTable().data(); }

void OemToAnsi(std::span<std::uint8_t> text) {
    const Table& t = OemTable();
    for (auto& c : text)
        if (c >= 0x80) c = t[c];
}

void OemToAnsi(char* text, std::size_t n) {
    OemToAnsi(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text), n));
}

std::uint8_t AnsiToOemChar(std::uint8_t c) { return AnsiOemTable()[c]; }
std::uint8_t AnsiLower(std::uint8_t c) { return Cases().lower[c]; }
std::uint8_t AnsiUpper(std::uint8_t c) { return Cases().upper[c]; }
bool AnsiIsAlpha(std::uint8_t c) {
    // The four codes named have no case partner in the tables, so the comparison alone would miss
    // them.
    return Cases().lower[c] != Cases().upper[c] || c == 0xDF || c == 0xAA || c == 0xBA || c == 0x83;
}

}  // namespace qvw
