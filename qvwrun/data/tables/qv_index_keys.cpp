// Index key values: the caller form, each kind's stored form, and the key comparison.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_index.h"
#include "qvwrun/data/tables/qv_types.h"

namespace qvdata {

namespace {

// Converts numeric and date keys between the 8-byte real a caller hands over and the bytes each
// index kind stores, and orders stored keys against a search key. ToIndexKeyForm and
// FromIndexKeyForm rewrite one buffer in place and undo each other, while MDX numbers go through
// EncodeBcdKey and DecodeBcdKey instead. CompareIndexKeys takes kind, storage code and direction
// from the selected index, so an index has to be selected before it is called.
bool IsFoxKind(int kind) { return kind == IDX || kind == COMPACT_IDX || kind == CDX || kind == NSX; }

int Sign(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// For numbers the buffer must hold 8 bytes even when the stored key has 4. overflow becomes 1 when
// a 4-byte Fox key cannot hold the value exactly; SearchIndexPage then refuses to take an equal
// stored key for a match.
int QvIndexReader::ToIndexKeyForm(std::uint8_t* key, QvIndex* index, int kind, int& overflow) const {
    overflow = 0;
    const char letter = index->KeyLetter();
    const int kl = index->m_nKeyLen;
    if (kind == NTX && letter == 'N') {
        if (key[0] == '-') {
            // Lets negative text numbers sort as bytes: each digit is replaced by 92 minus its
            // code, so a larger magnitude gives smaller bytes. "-12" becomes ",+*" and "-13"
            // becomes ",+)", which sorts before it.
            key[0] = ',';
            for (int i = 1; i < kl && key[i] != 0; ++i)
                if (key[i] >= '0' && key[i] <= '9') key[i] = static_cast<std::uint8_t>(92 - key[i]);
        }
        return 0;
    }
    if (kind == SIG20DA) {
        const int code = index->StorageCode();
        double v = LoadDouble(key);
        if (code == 2) {
            // The value is clamped to the 32-bit range before the cast, because converting a real
            // outside that range to an integer is undefined.
            const double days = std::fmax(std::fmin(std::trunc(v - DAY_ZERO_JULIAN) - 109877, 2147483647.0), -2147483648.0);
            std::int32_t d = v == NULL_NUMBER ? 0 : static_cast<std::int32_t>(days);
            std::memcpy(key, &d, 4);
        } else if (code == 3) {
            std::int32_t i = v == NULL_NUMBER ? INT32_MIN : static_cast<std::int32_t>(std::trunc(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0)));
            std::memcpy(key, &i, 4);
        }
        return 0;
    }
    if (IsFoxKind(kind) && letter != 'C') {
        double v = LoadDouble(key);
        if (kl == 4) {
            if (std::isnan(v) || v < -2147483647.0) {
                // Four zero bytes sort before every other 4-byte key, so NaN and values below the
                // range land at the front.
                std::memset(key, 0, 4);
            } else if (v > 2147483647.0) {
                // 2147483647 itself also encodes as four 0xFF bytes; overflow tells the two apart.
                std::memset(key, 0xFF, 4);
                overflow = 1;
            } else {
                // Big-endian order with the sign bit flipped makes byte order equal numeric order:
                // -1 gives 7F FF FF FF and 5 gives 80 00 00 05. A value of 2.5 is stored as 2 with
                // overflow set.
                auto i = static_cast<std::int32_t>(std::trunc(v));
                if (static_cast<double>(i) != v) overflow = 1;
                auto u = static_cast<std::uint32_t>(i);
                key[0] = static_cast<std::uint8_t>((u >> 24) ^ 0x80);
                key[1] = static_cast<std::uint8_t>(u >> 16);
                key[2] = static_cast<std::uint8_t>(u >> 8);
                key[3] = static_cast<std::uint8_t>(u);
            }
        } else {
            // Most significant byte first, then negatives are inverted whole and other values get
            // the top bit set, so plain byte comparison works: 1.0 starts BF F0 and -1.0 starts 40
            // 0F.
            std::uint8_t b[8];
            std::memcpy(b, &v, 8);
            for (int i = 0; i < 8; ++i) key[i] = b[7 - i];
            if (key[0] & 0x80)
                for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
            else
                key[0] |= 0x80;
        }
    }
    return 0;
}

// Numbers come back as an 8-byte real written over the key, so a 4-byte key still needs 8 bytes of
// room. A nonzero result means the bytes fit no stored form.
int QvIndexReader::FromIndexKeyForm(std::uint8_t* key, QvIndex* index, int kind) const {
    const char letter = index->KeyLetter();
    const int kl = index->m_nKeyLen;
    if (kind == NTX && letter == 'N') {
        // A first byte above ',' marks a number that was stored unchanged; ',' marks a negative
        // one, whose digits are turned back below.
        if (key[0] > ',') return 0;
        if (key[0] < ',') return 1;
        key[0] = '-';
        for (int i = 1; i < kl; ++i)
            if (key[i] >= '#' && key[i] <= ',') key[i] = static_cast<std::uint8_t>(92 - key[i]);
        return 0;
    }
    if (kind == SIG20DA) {
        const int code = index->StorageCode();
        if (code == 2) {
            std::int32_t d;
            std::memcpy(&d, key, 4);
            StoreDouble(key, d == 0 ? NULL_NUMBER : static_cast<double>(d) + 109877.0 + DAY_ZERO_JULIAN);
        } else if (code == 3) {
            std::int32_t i;
            std::memcpy(&i, key, 4);
            StoreDouble(key, static_cast<double>(i));
        }
        return 0;
    }
    if (IsFoxKind(kind) && letter != 'C') {
        if (kl == 4) {
            std::uint32_t u = (static_cast<std::uint32_t>(key[0] ^ 0x80) << 24) | (static_cast<std::uint32_t>(key[1]) << 16) |
                              (static_cast<std::uint32_t>(key[2]) << 8) | key[3];
            StoreDouble(key, static_cast<double>(static_cast<std::int32_t>(u)));
        } else {
            // The copy is needed because key is both the source and the target of the byte
            // reversal.
            std::uint8_t b[8];
            std::memcpy(b, key, 8);
            if (b[0] & 0x80)
                b[0] &= 0x7F;
            else
                for (auto& c : b) c = static_cast<std::uint8_t>(~c);
            for (int i = 0; i < 8; ++i) key[i] = b[7 - i];
        }
    }
    return 0;
}

// Writes 12 bytes: a little-endian word with the sign in bit 15 and the decimal exponent plus 309
// in the low ten bits, then packed digits. 12.5 gives the word 310 (0x136) and digit bytes 12 50
// 00. Returns 1 with out zeroed when the value has no such form.
int QvIndexReader::EncodeBcdKey(double value, std::uint8_t* out) {
    std::memset(out, 0, 12);
    if (value == SCOPE_HIGHEST || value == NULL_NUMBER) {
        // The largest exponent with digits of nine sorts above ordinary numbers, and with the sign
        // bit set below them.
        const std::uint16_t w = value == SCOPE_HIGHEST ? 0x03FF : 0x83FF;
        out[0] = static_cast<std::uint8_t>(w);
        out[1] = static_cast<std::uint8_t>(w >> 8);
        std::memset(out + 2, 0x99, 10);
        return 0;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%+.14E", value);
    // sign, digit, '.', 14 digits, 'E', exponent
    const char* e = std::strchr(text, 'E');
    // Infinity and NaN print without an 'E' and end here.
    if (!e || std::strlen(text) < 18) return 1;
    int exp = std::atoi(e + 1);
    if (exp < -309 || exp + 309 > 1023) {
        std::memset(out, 0, 12);
        return 1;
    }
    char digits[16];
    digits[0] = text[1];
    std::memcpy(digits + 1, text + 3, 14);
    digits[15] = '0';
    bool allZero = true;
    for (int i = 0; i < 8; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
        if (out[2 + i]) allZero = false;
    }
    // -0.0 prints with a minus sign; leaving the sign bit off gives it the same bytes as 0.
    std::uint16_t w = allZero ? 308 : static_cast<std::uint16_t>(exp + 309);
    if (!allZero && text[0] == '-') w |= 0x8000;
    out[0] = static_cast<std::uint8_t>(w);
    out[1] = static_cast<std::uint8_t>(w >> 8);
    return 0;
}

// Rebuilds decimal text from the word and 16 digits and lets strtod round it: word 0x136 with
// digits 12 50 reads "+1.250000000000000E+01". A nibble above 9 counts as 9, so strtod gets digits
// throughout.
void QvIndexReader::DecodeBcdKey(const std::uint8_t* key, double& out) {
    const std::uint16_t w = Le16(key);
    char text[48];
    int n = 0;
    text[n++] = (w & 0x8000) ? '-' : '+';
    for (int i = 0; i < 16; ++i) {
        int d = (key[2 + i / 2] >> ((i % 2) ? 0 : 4)) & 0x0F;
        text[n++] = static_cast<char>('0' + (d > 9 ? 9 : d));
        if (i == 0) text[n++] = '.';
    }
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "E%+03d", static_cast<int>(w & 0x3FF) - 309);
    out = std::strtod(text, nullptr);
}

int QvIndexReader::CompareBcdKeys(const std::uint8_t* a, const std::uint8_t* b) {
    const std::uint16_t wa = Le16(a), wb = Le16(b);
    // Zero carries the exponent word of 0.1 to 0.9; compared by its exponent it would sort after
    // small positive numbers. A zero is ordered by the sign of the other key instead.
    auto isZero = [](const std::uint8_t* k) {
        for (int i = 2; i < 12; ++i)
            if (k[i]) return false;
        return true;
    };
    const bool za = isZero(a), zb = isZero(b);
    if (za || zb) {
        if (za && zb) return 0;
        if (za) return (wb & 0x8000) ? 1 : -1;
        return (wa & 0x8000) ? -1 : 1;
    }
    const int sa = (wa & 0x8000) ? -1 : 1, sb = (wb & 0x8000) ? -1 : 1;
    if (sa != sb) return sa - sb;
    const int ea = wa & 0x3FF, eb = wb & 0x3FF;
    // Multiplying by the sign reverses the order for negatives: -100 has exponent word 311 and -5
    // has 309, giving -2, so -100 comes first.
    if (ea != eb) return (ea - eb) * sa;
    for (int i = 2; i < 12; ++i)
        if (a[i] != b[i]) return (a[i] - b[i]) * sa;
    return 0;
}

int QvIndexReader::CompareIndexKeys(const std::uint8_t* stored, const std::uint8_t* search, int length,
                                    char letter) const {
    // A seek over no bytes of the key matches every key and so stops on the first; numbers kept
    // as reals would otherwise compare with 0.0 and pass over every negative key.
    if (length <= 0) return 0;
    const int kind = m_nCurIndexKind;
    int r;
    auto charCompare = [&] {
        if (m_keyCompare)
            return m_keyCompare(reinterpret_cast<const char*>(stored), reinterpret_cast<const char*>(search), length, 1,
                                m_nIndexCase);
        for (int i = 0; i < length; ++i)
            if (stored[i] != search[i]) return static_cast<int>(stored[i]) - static_cast<int>(search[i]);
        return 0;
    };
    if (kind == SIG20DA) {
        const int code = m_pCurIndex->StorageCode();
        if (code == 1) return charCompare();
        if (code == 5) return Sign(LoadDouble(stored), LoadDouble(search));
        // These keys are integers in the machine's byte order, which a byte comparison would put
        // in the wrong order.
        std::int32_t a, b;
        std::memcpy(&a, stored, 4);
        std::memcpy(&b, search, 4);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (kind == MDX && letter == 'N') {
        r = CompareBcdKeys(stored, search);
    } else if ((kind == NDX || kind == MDX) && letter != 'C') {
        r = Sign(LoadDouble(stored), LoadDouble(search));
    } else if (letter == 'C') {
        r = charCompare();
    } else {
        r = 0;
        // Bytes suffice here because ToIndexKeyForm stores these numbers so that byte order is
        // numeric order.
        for (int i = 0; i < length; ++i)
            if (stored[i] != search[i]) {
                r = static_cast<int>(stored[i]) - static_cast<int>(search[i]);
                break;
            }
    }
    // Keys of a descending index fall through its pages; reversing the result lets the search
    // treat them as rising.
    if ((kind == NTX || kind == MDX) && m_pCurIndex->m_bDescending) r = -r;
    return r;
}

}  // namespace qvdata
