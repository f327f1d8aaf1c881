// Record decoding: the columns of the current record into the value buffers of the table's
// fields, and the memo texts behind memo columns.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_fast_date.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/value_state.h"
#include "qvwrun/data/tables/qv_oem.h"

namespace qvdata {

namespace {

constexpr std::int64_t kReadAheadBytes = 64 * 1024;

// The usual number column (optional sign, digits, one point, at most 15 significant digits) is
// converted here: the digits as an integer divided by a power of ten is the correctly rounded
// value, as the general conversion gives it. Returns false for anything else.
[[gnu::always_inline]] inline bool FastNumber(const std::uint8_t* p, const std::uint8_t* e, double& out) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    while (e - p >= 8) {  // numbers stand right-aligned behind their blanks
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (const std::uint64_t x = w ^ 0x2020202020202020ULL) {
            p += __builtin_ctzll(x) >> 3;
            break;
        }
        p += 8;
    }
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        ++p;
    }
    // Digits, then at most one point and more digits; fifteen digits at most in all.
    std::uint64_t mant = 0;
    const std::uint8_t* start = p;
    while (p < e && static_cast<unsigned>(*p - '0') < 10u) mant = mant * 10 + static_cast<unsigned>(*p++ - '0');
    int frac = 0;
    if (p < e) {
        if (*p != '.') return false;
        const std::uint8_t* point = p++;
        while (p < e && static_cast<unsigned>(*p - '0') < 10u) mant = mant * 10 + static_cast<unsigned>(*p++ - '0');
        if (p < e) return false;
        frac = static_cast<int>(p - point - 1);
        if (p - start - 1 > 15 || p - start == 1) return false;  // too long, or a point alone
    } else if (p - start > 15 || p == start) {
        return false;  // too long, or no digit (a sign alone is left to the general conversion)
    }
    double v = static_cast<double>(mant);
    if (frac > 0) v /= kPow10[frac];
    out = neg ? -v : v;
    return true;
}

// Length of a column without its trailing blanks, eight bytes at a time.
[[gnu::always_inline]] inline int TrimmedLength(const std::uint8_t* b, int n) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, b + n - 8, 8);
        if (const std::uint64_t x = w ^ kBlanks) return n - 8 + ((63 - __builtin_clzll(x)) >> 3) + 1;
        n -= 8;
    }
    while (n > 0 && b[n - 1] == ' ') --n;
    return n;
}

inline int Digit2(const std::uint8_t* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }
inline bool AllDigits(const std::uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// The number in a numeric column's bytes (see ColumnNumber), inlined into the record decoding.
[[gnu::always_inline]] inline bool NumberFromColumn(const QvField& f, const std::uint8_t* b, int n, double& v) {
    v = 0;
    switch (f.m_chType) {
    case 'B':
        v = n >= 8 ? LoadDouble(b) : 0;
        return true;
    case 'Y': {
        std::int64_t i = 0;
        if (n >= 8) std::memcpy(&i, b, 8);
        v = static_cast<double>(i) / 10000.0;
        return true;
    }
    case 'I':
        v = n >= 4 ? static_cast<double>(Le32s(b)) : 0;
        return true;
    default: break;
    }
    int len = TrimmedLength(b, n);
    if (len == 0) {
        v = NULL_NUMBER;
        return true;
    }
    if (len <= 30 && FastNumber(b, b + len, v)) return true;
    // A column's text ends at its first NUL, as character and date columns do: some writers fill
    // "no value" with NULs, or pad the number's blanks with them. The quick conversion above never
    // takes a NUL, so only the texts it leaves are searched.
    if (const void* nul = std::memchr(b, 0, static_cast<std::size_t>(len))) {
        len = TrimmedLength(b, static_cast<int>(static_cast<const std::uint8_t*>(nul) - b));
        if (len == 0) {
            v = NULL_NUMBER;
            return true;
        }
        if (len <= 30 && FastNumber(b, b + len, v)) return true;
    }
    std::string_view text(reinterpret_cast<const char*>(b), static_cast<std::size_t>(len));
    if (CQvComposite::IsBadNumberText(text)) {
        v = 0;
        return false;
    }
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text = text.substr(i, 30);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc()) v = 0;
    return true;
}

}  // namespace

int CQvComposite::PrepareValueBuffers() {
    if (m_dwActiveMask == 0) m_dwActiveMask = 0x9000;
    for (QvField* f = m_pFieldList; f; f = f->m_pNext) {
        if (f->m_bTable >= QV_MAX_SLOTS || f->m_pValue || f->IsAlias()) continue;
        const std::size_t one = ValueSize(*f, m_settings.longText);
        const bool prev = f->m_nKeepPrev != 0;
        f->m_valueStore.assign(prev ? 2 * one : one, 0);
        f->m_pValue = f->m_valueStore.data();
        f->m_pPrevValue = prev ? f->m_valueStore.data() + one : nullptr;
        f->m_memo.slot = Slot(f->m_bTable);
        f->m_prevMemo.slot = f->m_memo.slot;
        if (prev) f->m_memo.secondCopySize = static_cast<std::int32_t>(one);
    }
    return 0;
}

// Whole records come from a window read ahead of a sequential scan. A record near the window
// brings a whole window with it: one a little further on (a scan that skips some records), or one
// a little before it, where the new window ends with that record (the replay of a sort that runs
// backwards through the table). A record met far from the window is read on its own, so that
// random access by index reads no more than it needs.
bool CQvComposite::FetchRecordBytes(QvTableSlot& s, std::int64_t offset, std::int32_t length, const std::uint8_t*& out) {
    QvReadAhead& ra = s.m_readAhead;
    if (ra.offset >= 0 && offset >= ra.offset && offset + length <= ra.offset + ra.valid) {
        out = ra.bytes.data() + (offset - ra.offset);
        return true;
    }
    const std::int64_t window = std::max<std::int64_t>(kReadAheadBytes / length * length, length);
    std::int64_t start = offset, want = length;
    if (ra.offset >= 0 && offset >= ra.offset + ra.valid && offset < ra.offset + ra.valid + window) {
        want = window;
    } else if (ra.offset >= 0 && offset < ra.offset && offset + window > ra.offset) {
        const std::int64_t first = s.RecordOffset(1);
        const std::int64_t before = offset > first ? std::min<std::int64_t>((offset - first) / length, window / length - 1) : 0;
        start = offset - before * length;
        want = (before + 1) * length;
    }
    if (ra.bytes.size() < static_cast<std::size_t>(want)) ra.bytes.resize(static_cast<std::size_t>(want));
    const std::int64_t got =
        s.m_fileTable.ReadRecordsAt(start, std::span(ra.bytes.data(), static_cast<std::size_t>(want)));
    if (got < offset - start + length) {
        ra.Clear();
        return false;
    }
    ra.offset = start;
    ra.valid = got / length * length;
    out = ra.bytes.data() + (offset - start);
    return true;
}

int CQvComposite::GoToRecord(int slot, std::int32_t recNo) {
    QvTableSlot* s = Slot(slot);
    if (!s) return QVERR_READ_RECORD;
    s->m_dwState &= ~0x0008u;
    s->m_bDeleted = false;
    if (recNo <= 0) {
        s->m_nRecNo = 0;
        return 0;
    }
    if (!s->m_fileTable.IsOpen() && ReopenTableFile(slot) != 0) return QVERR_READ_RECORD;
    const std::uint8_t* rec = nullptr;
    if (recNo > s->m_nRecords && recNo > (s->m_fileTable.Size() - s->m_nHeaderLen) / s->m_nRecordLen) {
        SetStickyError(QVERR_READ_RECORD, s);
        return QVERR_READ_RECORD;
    }
    if (!FetchRecordBytes(*s, s->RecordOffset(recNo), s->m_nRecordLen, rec)) {
        SetStickyError(QVERR_READ_RECORD, s);
        return QVERR_READ_RECORD;
    }
    s->m_nRecNo = recNo;
    if (rec[0] == '*') {
        s->m_bDeleted = true;
        s->m_dwState |= 0x0008;
    }
    return 0;
}

int CQvComposite::IsBadNumberText(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool dot = false;
    for (std::size_t k = i; k < t.size(); ++k) {
        char c = t[k];
        if (c == '-' || c == '+') {
            if (k != i) return 1;
        } else if (c == '.') {
            if (dot) return 1;
            dot = true;
        } else if (c < '0' || c > '9') {
            return 1;
        }
    }
    return 0;
}

void CQvComposite::BlankFieldValue(QvField& f) {
    if (!(f.m_dwKind & m_dwActiveMask) || !f.m_pValue) return;
    const std::uint32_t k = f.m_dwKind;
    if (k & KIND_LOGICAL) {
        f.m_pValue[0] = 0;
    } else if (k & KIND_NUMERIC) {
        StoreDouble(f.m_pValue, NULL_NUMBER);
    } else if (k & (KIND_DATE | KIND_DATETIME | KIND_TIME)) {
        std::int32_t blank = BLANK_DATE;
        std::memcpy(f.m_pValue, &blank, 4);
        StoreDouble(f.m_pValue + 4, NULL_NUMBER);
    } else if (k & KIND_MEMO) {
        f.m_pValue[0] = 0;
        f.m_memo.currentOffset = 0;
        f.m_memo.startOffset = 0;
        f.m_memo.pendingReference = nullptr;
        f.m_memo.flags = static_cast<std::uint8_t>((f.m_memo.flags & MEMO_TEXT_FILE) | MEMO_NEW);
    } else {
        f.m_pValue[0] = 0;
    }
}

void CQvComposite::CopyPreviousHalf(QvField& f) {
    if (!f.m_pPrevValue || !f.m_pValue || f.m_pPrevValue == f.m_pValue) return;
    CopyValueHalf(f, ValueSize(f, m_settings.longText));
}

// The current value becomes the previous one; a memo hands over its header only (the previous
// value keeps its own attributes and second copy). The halves may overlap only by design of the
// caller, so they are moved.
void CQvComposite::CopyValueHalf(QvField& f, std::size_t size) {
    if (!f.m_pPrevValue || !f.m_pValue || f.m_pPrevValue == f.m_pValue) return;
    if (f.m_dwKind & KIND_MEMO) {
        const auto attrs = f.m_prevMemo.attributes;
        const auto second = f.m_prevMemo.secondCopySize;
        f.m_prevMemo = f.m_memo;
        f.m_prevMemo.attributes = attrs;
        f.m_prevMemo.secondCopySize = second;
    } else {
        std::memmove(f.m_pPrevValue, f.m_pValue, size);
    }
    f.m_bPrevValueState = f.m_bValueState;
}

void CQvComposite::RefreshTableFields(int slot) {
    for (QvField* f = m_pFieldList; f; f = f->m_pNext)
        if (f->m_pPrevValue && f->m_bTable == slot && !(f->m_dwKind & KIND_ORDERED) && (f->m_dwKind & m_dwActiveMask))
            CopyPreviousHalf(*f);
}

void CQvComposite::RefreshChainFields(QvField* f) {
    for (int guard = 0; f && guard <= m_nFields; f = f->m_pNextEval, ++guard) {
        if (f->IsAlias()) continue;
        if (!(f->m_dwKind & KIND_ORDERED)) {
            RefreshTableFields(f->m_bTable);
        } else if ((f->m_dwKind & m_dwActiveMask) && (f->m_dwKind & 0x0C00) != 0x0800 && (f->m_bClass & 0x12) != 0x12) {
            CopyPreviousHalf(*f);
        }
    }
}

void CQvComposite::ConvertColumn(QvTableSlot& s, QvField& f, const std::uint8_t* b, int n) {
    const std::uint32_t k = f.m_dwKind;
    if (k & KIND_LOGICAL) {
        const std::uint8_t c = n > 0 ? AnsiUpper(b[0]) : ' ';
        f.m_pValue[0] = (c == 'T' || c == 'Y') ? 1 : 0;
        return;
    }
    if (k & KIND_NUMERIC) {
        double v = 0;
        if (!NumberFromColumn(f, b, n, v)) f.m_bValueState |= VALUE_IN_ERROR;
        StoreDouble(f.m_pValue, v);
        return;
    }
    if (k & KIND_DATETIME) {
        std::int32_t day = n >= 4 ? Le32s(b) : 0, ms = n >= 8 ? Le32s(b + 4) : 0;
        if (day == 0 && ms == 0) {
            BlankFieldValue(f);
            return;
        }
        const std::int64_t wide = static_cast<std::int64_t>(day) - DAY_ZERO_JULIAN;
        const std::int32_t dn = wide < INT32_MIN + 2 ? INVALID_DATE : static_cast<std::int32_t>(wide);
        std::memcpy(f.m_pValue, &dn, 4);
        StoreDouble(f.m_pValue + 4, static_cast<double>((static_cast<std::int64_t>(ms) + 1) / 1000) * 1000000.0);
        return;
    }
    if (k & KIND_DATE) {
        if (n >= 8 && AllDigits(b, 8)) {
            const int y = Digit2(b) * 100 + Digit2(b + 2), m = Digit2(b + 4), d = Digit2(b + 6);
            if (y >= 1600) {  // the usual case; earlier years take the general conversion below
                std::int32_t dn = 0;
                if (!QvFastDayNumber(y, m, d, dn)) dn = qvvalues::DayNumberOf(y, m, d);
                std::memcpy(f.m_pValue, &dn, 4);
                return;
            }
        }
        char mdy[9] = "        ";
        char ymd[8];
        std::memset(ymd, ' ', 8);
        std::memcpy(ymd, b, static_cast<std::size_t>(std::min(n, 8)));
        std::memcpy(mdy, ymd + 4, 4);
        std::memcpy(mdy + 4, ymd, 4);
        std::int32_t dn = BLANK_DATE;
        if (qvvalues::ParseDateMMDDYYYY(mdy, dn) != 0) dn = INVALID_DATE;
        std::memcpy(f.m_pValue, &dn, 4);
        return;
    }
    if (k & KIND_MEMO) {
        f.m_pValue[0] = 0;
        QvMemoHeader& h = f.m_memo;
        h.slot = &s;
        std::int64_t start = 0;
        std::int32_t length = -1;
        const std::uint32_t kind = s.m_dwFileFlags;
        if (kind & FILE_MEMO_SMT) {
            bool blank = std::all_of(b, b + n, [](std::uint8_t c) { return c == ' '; });
            if (blank || n < 10) {
                start = 0;
                length = 0;
            } else {
                start = static_cast<std::int64_t>(Le32(b + 6)) * s.m_wMemoBlock;
                length = static_cast<std::int32_t>(Le32(b + 2));
            }
        } else if (kind & FILE_MEMO_DBV) {
            if (n >= 10 && b[9] == 3) {
                start = static_cast<std::int64_t>(Le32(b + 4)) + 6;
                length = static_cast<std::int32_t>(Le32(b));
            } else {
                start = 0;
                h.startOffset = 0;
                length = h.endOffset;
            }
        } else {
            std::int64_t block = 0;
            if (f.m_nColLen == 4 && n >= 4) {
                block = Le32(b);
            } else {
                int i = 0;
                while (i < n && b[i] == ' ') ++i;
                for (; i < n && b[i] >= '0' && b[i] <= '9' && block < (1LL << 40); ++i) block = block * 10 + (b[i] - '0');
            }
            start = block * s.m_wMemoBlock;
        }
        // A pointer past what a file offset can hold is damage: the memo reads as empty.
        if (start < 0 || start > INT32_MAX) start = 0;
        h.flags = 0;
        h.pendingReference = nullptr;
        if (m_nRecordsMade == 0 || start != h.startOffset) h.flags |= MEMO_NEW;
        h.startOffset = h.currentOffset = static_cast<std::int32_t>(start);
        h.endOffset = length;
        return;
    }
    // Character, and any other kind.
    // One pass copies the column a word at a time and notes whether it holds OEM characters.
    std::uint8_t* out = f.m_pValue;
    std::uint64_t high = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, b + i, 8);
        std::memcpy(out + i, &w, 8);
        high |= w;
    }
    if (n >= 8 && i < n) {  // the ragged end as one word that overlaps the last whole one
        std::uint64_t w;
        std::memcpy(&w, b + n - 8, 8);
        std::memcpy(out + n - 8, &w, 8);
        high |= w;
        i = n;
    }
    for (; i < n; ++i) {
        out[i] = b[i];
        high |= b[i];
    }
    // Measured on the source: reading back the bytes just stored would wait for the stores.
    const int len = TrimmedLength(b, n);
    out[len] = 0;
    if (m_collation.DBCHARS == 0 && (high & 0x8080808080808080ULL)) {
        const std::uint8_t* table = OemToAnsiTable();
        for (int k = 0; k < len; ++k) out[k] = table[out[k]];
    }
}

bool CQvComposite::ColumnReadPlainly(const QvField& f, int slot, int& width) const {
    const std::uint32_t kind = f.m_dwKind;
    if (f.m_bTable != slot || (kind & (0x82 | KIND_MEMO | KIND_DATETIME)) || !(kind & m_dwActiveMask) || !f.m_pValue || f.m_nNullBit > 0)
        return false;
    const QvTableSlot* s = Slot(slot);
    width = std::min(f.m_nColLen, m_settings.longText ? 512 : 254);
    return s && f.m_nRecPos >= 1 && f.m_nRecPos + width <= s->m_nRecordLen;
}

bool CQvComposite::ColumnNumber(const QvField& f, const std::uint8_t* b, int n, double& v) { return NumberFromColumn(f, b, n, v); }

// One column of a table's record into its value (inlined into both record walks below).
[[gnu::always_inline]] inline void CQvComposite::DecodeColumn(QvTableSlot& s, QvField& f, const QvRecordWalk& w, std::int32_t& useCounter) {
    const std::uint32_t kind = f.m_dwKind;
    if (f.m_bTable != w.slot || (kind & 0x82)) return;
    f.m_bValueState = 0;
    if (!(kind & w.activeMask) || !f.m_pValue) return;
    const int n = std::min(f.m_nColLen, w.maxText);
    const bool noRecord = w.rec == nullptr;
    const std::uint8_t* rec = w.rec;
    bool isNull = noRecord;
    if (!isNull && f.m_nNullBit > 0) {
        const int bit = f.m_nNullBit - 1;
        const std::size_t byte = static_cast<std::size_t>(bit / 8);
        isNull = byte < s.m_pNullFlagsCopy.size() && (s.m_pNullFlagsCopy[byte] >> (bit % 8) & 1);
    }
    if (isNull) {
        BlankFieldValue(f);
        return;
    }
    if (f.m_nRecPos < 1 || f.m_nRecPos + n > w.recordLen) return;
    s.m_nTableStamp = useCounter++;
    if (kind & (KIND_MEMO | KIND_DATETIME)) {
        // these read a few bytes past short columns: give them a terminated copy
        std::uint8_t column[540];
        std::memcpy(column, rec + f.m_nRecPos, static_cast<std::size_t>(n));
        std::memset(column + n, 0, 12);
        ConvertColumn(s, f, column, n);
    } else {
        ConvertColumn(s, f, rec + f.m_nRecPos, n);
    }
}

// The step before a table's record is decoded: the values that depend on it age (unless a
// composite record is being rebuilt, state bit 0x0001), and a decoding to skip once (0x0004)
// is taken. False when the decoding is to be skipped.
[[gnu::always_inline]] inline bool CQvComposite::AgeBeforeDecode(int i, QvTableSlot& s) {
    const bool noRecord = s.m_nRecNo == 0;
    if (s.m_dwState & 0x0001) {
        s.m_dwState &= ~0x0001u;
    } else if (i == 0 || (s.m_bLinkFlags & 0x80)) {
        // The master's fields and those of the RI_MEMO text file (owner 252) age together; one
        // walk of the list serves both.
        auto ages = [&](const QvField& f) {
            return (f.m_bTable == i || (i == 0 && f.m_bTable == 252)) && !(f.m_dwKind & KIND_ORDERED) && (f.m_dwKind & m_dwActiveMask);
        };
        for (QvField* f = m_pFieldList; f; f = f->m_pNext)
            if (f->m_pPrevValue && ages(*f)) CopyPreviousHalf(*f);
        QvTableSlot* first = &s;
        for (int guard = 0; first->m_pPrevSibling && guard < QV_MAX_SLOTS; ++guard) first = first->m_pPrevSibling;
        if (first->m_pNextSibling && noRecord) m_bBlanking = true;
        if (first->m_iFirstChainField != -1) RefreshChainFields(FieldAt(first->m_iFirstChainField));
        if (!s.m_pFirstChild) RefreshChainFields(m_pSpecialChain);
        if (i == 0) RefreshChainFields(m_pNoTableChain);
        m_bBlanking = false;
    }
    if (s.m_dwState & 0x0004) {
        s.m_dwState &= ~0x0004u;
        return false;
    }
    return true;
}

// The current record's bytes for decoding, with its null flags copied out. False after a read
// failure, which stays as the engine's error.
bool CQvComposite::FetchCurrentRecord(int i, QvTableSlot& s, const std::uint8_t*& rec) {
    if (!s.m_fileTable.IsOpen() && ReopenTableFile(i) != 0) return false;
    if (!FetchRecordBytes(s, s.RecordOffset(s.m_nRecNo), s.m_nRecordLen, rec)) {
        SetStickyError(QVERR_READ_RECORD, &s);
        return false;
    }
    if (!s.m_pNullFlagsCopy.empty()) {
        if (s.m_nNullFlagsPos + s.m_nNullFlagsLen > s.m_nRecordLen) {
            SetStickyError(QVERR_READ_RECORD, &s);
            return false;
        }
        std::memcpy(s.m_pNullFlagsCopy.data(), rec + s.m_nNullFlagsPos, static_cast<std::size_t>(s.m_nNullFlagsLen));
    }
    return true;
}

void CQvComposite::DecodeRecord(int i) {
    QvTableSlot* sp = Slot(i);
    if (!sp) return;
    QvTableSlot& s = *sp;
    const bool noRecord = s.m_nRecNo == 0;
    if (!AgeBeforeDecode(i, s)) return;

    const std::uint8_t* rec = nullptr;
    if (!noRecord) {
        if (!FetchCurrentRecord(i, s, rec)) return;
    }

    // Locals: the value stores go through byte pointers, which the compiler must assume could
    // change any member.
    const QvRecordWalk walk{i, noRecord ? nullptr : rec, m_dwActiveMask, m_settings.longText ? 512 : 254, s.m_nRecordLen};
    std::int32_t useCounter = m_nUseCounter;
    for (QvField* f = m_pFieldList; f; f = f->m_pNext) DecodeColumn(s, *f, walk, useCounter);
    m_nUseCounter = useCounter;
    if (m_pfnCancel && m_pfnCancel() != 0) m_bStopRequested |= 0x1;
}

void CQvComposite::DecodeRecord(int i, std::span<QvField* const> only) {
    QvTableSlot* s = Slot(i);
    if (!s || !AgeBeforeDecode(i, *s)) return;
    if (s->m_nRecNo == 0) {
        for (QvField* f : only)
            if (f->m_bTable == i && !(f->m_dwKind & 0x82) && (f->m_dwKind & m_dwActiveMask) && f->m_pValue) BlankFieldValue(*f);
    } else {
        DecodeColumns(i, only);
    }
    if (m_pfnCancel && m_pfnCancel() != 0) m_bStopRequested |= 0x1;
}

void CQvComposite::DecodeColumns(int i, std::span<QvField* const> columns) {
    QvTableSlot* sp = Slot(i);
    if (!sp || sp->m_nRecNo == 0) return;
    QvTableSlot& s = *sp;
    const std::uint8_t* rec = nullptr;
    if (!FetchCurrentRecord(i, s, rec)) return;
    const QvRecordWalk walk{i, rec, m_dwActiveMask, m_settings.longText ? 512 : 254, s.m_nRecordLen};
    std::int32_t useCounter = m_nUseCounter;
    for (QvField* f : columns) DecodeColumn(s, *f, walk, useCounter);
    m_nUseCounter = useCounter;
}

bool CQvComposite::StepToRecord(QvTableSlot& s, std::int32_t recNo, const std::uint8_t*& rec) {
    s.m_dwState &= ~0x0008u;
    s.m_bDeleted = false;
    if (!FetchRecordBytes(s, s.RecordOffset(recNo), s.m_nRecordLen, rec)) {
        SetStickyError(QVERR_READ_RECORD, &s);
        return false;
    }
    s.m_nRecNo = recNo;
    if (rec[0] == '*') {
        s.m_bDeleted = true;
        s.m_dwState |= 0x0008;
    }
    return true;
}

bool CQvComposite::DecodeColumnsFrom(int i, const std::uint8_t* rec, std::span<QvField* const> columns) {
    QvTableSlot* sp = Slot(i);
    if (!sp) return false;
    QvTableSlot& s = *sp;
    if (!s.m_pNullFlagsCopy.empty()) {
        if (s.m_nNullFlagsPos + s.m_nNullFlagsLen > s.m_nRecordLen) {
            SetStickyError(QVERR_READ_RECORD, &s);
            return false;
        }
        std::memcpy(s.m_pNullFlagsCopy.data(), rec + s.m_nNullFlagsPos, static_cast<std::size_t>(s.m_nNullFlagsLen));
    }
    const QvRecordWalk walk{i, rec, m_dwActiveMask, m_settings.longText ? 512 : 254, s.m_nRecordLen};
    std::int32_t useCounter = m_nUseCounter;
    for (QvField* f : columns) DecodeColumn(s, *f, walk, useCounter);
    m_nUseCounter = useCounter;
    return true;
}

// ---- Memo texts

int CQvComposite::MemoStream(int operation, QvMemoRequest& request, const QvMemoHeader& header) {
    QvMemoSource src;
    if (QvTableSlot* s = header.slot) {
        const int slot = SlotIndex(s);
        if (!s->m_fileMemo.IsOpen() && slot >= 0 && ReopenMemoFile(slot) != 0) return 1;
        src.file = &s->m_fileMemo;
        src.fpt = (s->m_dwFileFlags & FILE_MEMO_FPT) != 0;
        src.blockSize = s->m_wMemoBlock;
    }
    return m_memoStream.Run(operation, request, src);
}

int CQvComposite::ReadMemoText(const QvField& field, std::string& out, std::size_t maxChars) {
    return ReadMemoText(field, field.m_memo, out, maxChars);
}

int CQvComposite::ReadMemoText(const QvField& field, const QvMemoHeader& h, std::string& out, std::size_t maxChars) {
    out.clear();
    QvTableSlot* s = h.slot;
    if (!(field.m_dwKind & KIND_MEMO) || !s || h.currentOffset == 0 || h.endOffset == 0) return 0;
    const int slot = SlotIndex(s);
    if (!s->m_fileMemo.IsOpen() && (slot < 0 || ReopenMemoFile(slot) != 0)) return QVERR_READ_MEMO;
    if (!m_memoStream.Created()) {
        QvMemoRequest reset;
        MemoStream(QvMemoStream::RESET, reset, h);
    }
    // Headed or plain is decided by the first two bytes of the value.
    std::uint8_t two[2] = {0, 0};
    const std::int64_t got = s->m_fileMemo.ReadAt(h.startOffset, two);
    if (got <= 0) return 0;
    const bool headed = got == 2 && ((two[0] == 0 && two[1] == 0) || (two[0] == 0xFF && two[1] == 0xFF));
    const bool dbt3 = !(s->m_dwFileFlags & (FILE_MEMO_FPT | FILE_MEMO_DBT4 | FILE_MEMO_SMT | FILE_MEMO_DBV));
    QvMemoRequest r;
    r.fileHandle = s->m_fileMemo.Handle();
    r.startOffset = h.startOffset;
    r.limit = h.endOffset;
    r.flags = headed ? MEMO_HEADED : 0;
    char c = 0;
    r.resultByte = &c;
    r.readPosition = 0;
    if (MemoStream(QvMemoStream::POSITION, r, h) != 0) return 0;
    for (std::size_t i = 0; i < maxChars; ++i) {
        r.readPosition = static_cast<std::int32_t>(i);
        if (MemoStream(QvMemoStream::READ_CHAR, r, h) != 0) break;
        if (c == 0x1A && dbt3 && !headed) break;  // a dBASE III memo ends at its end mark
        out.push_back(c);
    }
    if (m_collation.DBCHARS == 0) OemToAnsi(out.data(), out.size());
    return 0;
}

// ---- Field values

double CQvComposite::NumberValue(const QvField& f) { return f.m_pValue ? LoadDouble(f.m_pValue) : NULL_NUMBER; }

std::int32_t CQvComposite::DateValue(const QvField& f) {
    std::int32_t d = BLANK_DATE;
    if (f.m_pValue) std::memcpy(&d, f.m_pValue, 4);
    return d;
}

bool CQvComposite::LogicalValue(const QvField& f) { return f.m_pValue && f.m_pValue[0] != 0; }

std::string_view CQvComposite::TextValue(const QvField& f) {
    return f.m_pValue ? std::string_view(reinterpret_cast<const char*>(f.m_pValue)) : std::string_view();
}

void CQvComposite::DateTimeValue(const QvField& f, std::int32_t& day, double& microseconds) {
    day = DateValue(f);
    microseconds = f.m_pValue ? LoadDouble(f.m_pValue + 4) : NULL_NUMBER;
}

}  // namespace qvdata
