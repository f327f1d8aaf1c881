// The scope of the master table: a range of record numbers or of master index keys, the
// layout of its two bounds and the texts that show them.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/datetext.h"

namespace qvscan {

// Drops the master index and everything derived from it: handle, key length, path, both key bounds
// and the scope type, which falls back to 0, a range of record numbers. The open-file count goes
// down only when an index was really open, so repeated calls are harmless to it. The record limits
// and the slot's state bits are left as they were; ClearScope resets the limits, OpenMasterIndex
// the bits.
int CQvScan::CloseMasterIndex() {
    QvTableSlot* m = m_engine.Slot(0);
    if (m && m->m_pIndex) {
        m_engine.m_index.CloseIndex(m->m_pIndex);
        --m_engine.m_nOpenFiles;
    }
    if (m) {
        m->m_pIndex = nullptr;
        m->m_nKeyLen = 0;
        m->m_szIndexPath.clear();
    }
    m_scope.high.clear();
    m_scope.low.clear();
    m_scope.type = 0;
    return 1;
}

void CQvScan::ClearScope() {
    CloseMasterIndex();
    m_scope.lowRecord = 1;
    m_scope.highRecord = 2147483647;
}

// Returns 0 or an engine code. The old index and its scope are gone before the new one is tried,
// so after a failure the master has no index and record numbers rule. On success only the scope
// type and key length are known; the bounds stay empty until AllocScopeValues lays them out.
int CQvScan::OpenMasterIndex(const std::string& indexPath, const std::string& tag) {
    CloseMasterIndex();
    QvTableSlot* m = m_engine.Slot(0);
    if (!m) return QVERR_OPEN_INDEX;
    const int rc = m_engine.OpenSlotIndex(0, indexPath, tag);
    if (rc != 0) return rc;
    QvIndex* ix = m->m_pIndex;
    // These are ST_TEXT_KEYS and ST_CHAR_KEYS. They must be cleared first, or the key form of the
    // previous index would decide how the new bounds are laid out and shown.
    m->m_dwState &= ~(0x0080u | 0x0200u);
    m->m_dwFileFlags &= ~(0x0001u | 0x0080u);
    if (ix->m_nKind == NTX) m->m_dwState |= 0x0080;
    if (ix->m_nKind == IDX || ix->m_nKind == COMPACT_IDX || ix->m_nKind == CDX) {
        ix->SetKeyLetter('C');
        m->m_dwState |= 0x0200;
    }
    if (ix->m_nKind == MDX || ix->m_nKind == CDX) m->m_dwFileFlags |= FILE_TAGGED_INDEX;
    if (ix->m_nKind == NSX) m->m_dwFileFlags |= FILE_NSX_INDEX;
    QvIndexKeyInfo info;
    if (m_engine.m_index.ReadIndexKeyInfo(ix, info) != 0) {
        CloseMasterIndex();
        return QVERR_INVALID_INDEX;
    }
    // Indexes marked 0x0200 are scoped as character keys whatever type the index itself reports.
    // The key length falls back to the one in the index object when the key info gives 0.
    m_scope.type = (m->m_dwState & 0x0200) ? 'C' : info.type;
    m->m_nKeyLen = info.keyLength ? info.keyLength : ix->m_nKeyLen;
    return 0;
}

// Lays out both bounds as open ends for the current scope type. Text and character keys get the
// key length plus a terminator; for other keys a bound is an 8-byte double followed by 21 bytes
// for the number as typed. Each call for text or character keys adds one to m_nKeyLen, so the key
// setters call this only while the low bound is empty.
int CQvScan::AllocScopeValues() {
    QvTableSlot* m = m_engine.Slot(0);
    if (m_scope.type == 0 || !m) {
        m_scope.lowRecord = 1;
        m_scope.highRecord = 2147483647;
        return 0;
    }
    const bool textIndex = (m->m_dwState & 0x0080) != 0;
    std::size_t size = 29;
    if (textIndex || m_scope.type == 'C') {
        ++m->m_nKeyLen;
        size = static_cast<std::size_t>(m->m_nKeyLen);
    }
    if (m->m_pIndex) m->m_pIndex->SetKeyLetter(m_scope.type == 'A' ? 'D' : m_scope.type);
    // One spare byte keeps the buffer terminated: a 10-byte character key gives size 11 and a
    // buffer of 12, a double key gives 29 and 30. ConvertNumericScope relies on at least 29.
    m_scope.low.assign(std::max<std::size_t>(size, 9) + 1, 0);
    m_scope.high.assign(std::max<std::size_t>(size, 9) + 1, 0);
    // The open ends need values that can be recognised later: NULL_NUMBER and SCOPE_HIGHEST for
    // doubles, a leading 0xFF in the high bound for numbers or dates kept as text. ScopeText tests
    // for the same marks and shows such ends as empty.
    if (!textIndex && m_scope.type != 'C') {
        StoreDouble(m_scope.low.data(), NULL_NUMBER);
        StoreDouble(m_scope.high.data(), SCOPE_HIGHEST);
    } else if (m_scope.type != 'C') {
        m_scope.high[0] = static_cast<char>(0xFF);
    }
    return 0;
}

// Switches to record numbers and discards the key bounds, though an open index stays open. A low
// limit under 1 becomes 1 and a high limit of 0 or less means no limit, so (-5, 0) gives 1 to
// 2147483647.
void CQvScan::SetRecordScope(std::int32_t low, std::int32_t high) {
    m_scope.type = 0;
    m_scope.low.clear();
    m_scope.high.clear();
    m_scope.lowRecord = std::max(low, 1);
    m_scope.highRecord = high <= 0 ? 2147483647 : high;
}

// Opens both ends without touching the index. Type 0 keeps the current scope type instead of
// switching to record numbers.
void CQvScan::OpenScope(char type) {
    m_scope.lowRecord = 1;
    m_scope.highRecord = 2147483647;
    m_scope.low.clear();
    m_scope.high.clear();
    if (type != 0) m_scope.type = type;
}

// Takes keys already in their stored byte form, so nothing is parsed or converted. An empty key
// leaves its bound alone. With scope type 0 the buffers stay empty and the call changes nothing.
int CQvScan::SetStoredKeyScope(const std::vector<std::uint8_t>& low, const std::vector<std::uint8_t>& high) {
    if (low.empty() && high.empty()) return 0;
    if (m_scope.low.empty() && AllocScopeValues() != 0) return 619;
    const auto put = [](std::vector<char>& bound, const std::vector<std::uint8_t>& key, bool isHigh) {
        if (key.empty() || bound.size() < 2) return;
        // Seven 0xFF bytes followed by 0x7F for the high end, or 0xFF for the low end, stand for
        // an open end; the bound then keeps what it holds.
        bool open = key.size() >= 8 && key[7] == (isHigh ? 0x7F : 0xFF);
        for (std::size_t i = 0; open && i < 7; ++i) open = key[i] == 0xFF;
        if (open) return;
        // The copy stops one byte short of the buffer, and the zero fill before it removes a
        // longer earlier key, so the bound stays terminated.
        const std::size_t n = std::min(bound.size() - 1, key.size());
        std::fill(bound.begin(), bound.end(), char(0));
        std::copy(key.begin(), key.begin() + std::ptrdiff_t(n), bound.begin());
    };
    put(m_scope.low, low, false);
    put(m_scope.high, high, true);
    return 0;
}

// Rewrites a typed number in the fixed-width form of the index's text keys, so that it lines up
// with them digit by digit. Returns 1, with the text unchanged, when it is no plain number or
// doesn't fit. With L = 8 and D = 2, W is 5, and " 12.5" becomes "00012.50".
int CQvScan::CheckNumericScope(std::string& text) const {
    const QvTableSlot* m = m_engine.Slot(0);
    if (!m || !m->m_pIndex) return 1;
    const int L = m->m_pIndex->m_nKeyLen;
    const int D = m->m_pIndex->m_nKind == NTX ? m->m_pIndex->m_nEntrySize : 0;
    const int W = D > 0 ? L - D - 1 : L;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string t = text.substr(i);
    char sign = 0;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        sign = t[0];
        // Turning the sign into a zero lets the loop below strip it with the leading zeros; a
        // second sign is then refused as a non-digit.
        t[0] = '0';
    }
    std::size_t z = 0;
    while (z < t.size() && t[z] == '0') ++z;
    t = t.substr(z);
    t = TrimRight(std::move(t));
    int intDigits = 0;
    bool dot = false;
    for (char c : t) {
        if (c == '.') {
            if (dot) return 1;
            dot = true;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return 1;
        } else if (!dot) {
            ++intDigits;
        }
    }
    if (intDigits > W) return 1;
    t = std::string(static_cast<std::size_t>(W - intDigits), '0') + t;
    if (D > 0) {
        if (!dot) t.insert(static_cast<std::size_t>(W), ".");
        while (static_cast<int>(t.size()) < L) t.push_back('0');
        // Surplus decimals are cut, not rounded: "12.345" ends as "00012.34" in the 8,2 layout.
        t.resize(static_cast<std::size_t>(L));
    }
    if (sign == '-') {
        // The minus takes the place of a leading zero, so a negative number has one integer digit
        // less: "-3" gives "-0003.00", while "-12345" is refused.
        if (t.empty() || t[0] != '0') return 1;
        t[0] = '-';
    }
    text = t;
    return 0;
}

// Turns the numbers typed at byte 8 of each bound into the doubles at byte 0. The typed text stays
// behind it, because ScopeText shows that and not the double. An empty text yields the open end;
// text keys are left as they are.
void CQvScan::ConvertNumericScope() {
    const QvTableSlot* m = m_engine.Slot(0);
    if (!m || m_scope.low.size() < 29) return;
    if (m->m_pIndex) m->m_pIndex->SetKeyLetter('N');
    if (m->m_dwState & 0x0080) return;
    const char* hi = m_scope.high.data() + 8;
    const char* lo = m_scope.low.data() + 8;
    StoreDouble(m_scope.high.data(), *hi ? std::strtod(hi, nullptr) : SCOPE_HIGHEST);
    StoreDouble(m_scope.low.data(), *lo ? std::strtod(lo, nullptr) : NULL_NUMBER);
}

// Returns 1 when a text can't be read or the low end lies after the high one. Equal ends pass, and
// the same date without times on both sides passes too, as it runs from 0:00:00 to 23:59:59.
int CQvScan::CheckDateTimeScope(const std::string& low, const std::string& high) const {
    qvvalues::QvDateTime lo, hi;
    if (!low.empty() && ParseScopeTime(low, lo, true) != 0) return 1;
    if (!high.empty() && ParseScopeTime(high, hi, false) != 0) return 1;
    if (low.empty() || high.empty()) return 0;
    return lo.day > hi.day || (lo.day == hi.day && lo.time > hi.time) ? 1 : 0;
}

// Stores the typed bounds in the form the scope type calls for; 0 means done. An empty text leaves
// that bound as it was. The low bound is written before the high one is examined, so a refused
// high text can leave a new low bound in place.
int CQvScan::SetKeyScope(const std::string& low, const std::string& high) {
    const QvTableSlot* m = m_engine.Slot(0);
    if (!m || !m->m_pIndex || m_scope.type == 0) return 1;
    if (m_scope.low.empty() && AllocScopeValues() != 0) return QVERR_NO_MEMORY;
    const bool textIndex = (m->m_dwState & 0x0080) != 0;
    auto put = [&](std::vector<char>& buf, const std::string& text, bool isHigh) -> int {
        if (text.empty()) return 0;
        if (m_scope.type == 'C') {
            std::snprintf(buf.data(), buf.size(), "%s", text.c_str());
        } else if (m_scope.type == 'N') {
            if (textIndex) {
                std::string t = text;
                if (CheckNumericScope(t) != 0) return 1;
                std::snprintf(buf.data(), buf.size(), "%s", t.c_str());
            } else {
                // Only the text is placed here, behind the 8 bytes of the double and cut to 20
                // characters; ConvertNumericScope at the end computes the double.
                std::snprintf(buf.data() + 8, 21, "%s", text.c_str());
            }
        } else if (m_scope.type == 'A') {
            qvvalues::QvDateTime value;
            if (ParseScopeTime(text, value, !isHigh) != 0) return 1;
            SetScopeDate(isHigh, value);
            return 0;
        } else if (m_scope.type == 'D') {
            // mmddyyyy as the run control gives dates
            if (text.size() < 8) return 1;
            const int mo = std::atoi(text.substr(0, 2).c_str());
            const int d = std::atoi(text.substr(2, 2).c_str());
            const int y = std::atoi(text.substr(4, 4).c_str());
            // "03152024" becomes "20240315" for text keys, where year-first order makes character
            // order follow date order; otherwise it becomes a Julian day number.
            if (textIndex) {
                std::snprintf(buf.data(), buf.size(), "%04d%02d%02d", y, mo, d);
            } else {
                StoreDouble(buf.data(), qvvalues::DayNumberOf(y, mo, d) + static_cast<double>(DAY_ZERO_JULIAN));
            }
        }
        (void)isHigh;
        return 0;
    };
    if (put(m_scope.low, low, false) != 0 || put(m_scope.high, high, true) != 0) return 1;
    if (m_scope.type == 'N') ConvertNumericScope();
    return 0;
}

// Gives a bound as readable text, empty for an open end. Style 0 leaves it empty, which is what
// expressions receive through QvScanFields; other styles put a phrase in its place, such as "<<
// Lowest in file >>" for style 1.
std::string CQvScan::ScopeText(bool high, int style) const {
    std::string out;
    const QvTableSlot* m = m_engine.Slot(0);
    const bool textIndex = m && (m->m_dwState & 0x0080);
    const std::vector<char>& b = high ? m_scope.high : m_scope.low;
    switch (m_scope.type) {
        case 0:
            if (!high && m_scope.lowRecord != 1) out = std::to_string(m_scope.lowRecord);
            if (high && m && m_scope.highRecord < m->m_nRecords) out = std::to_string(m_scope.highRecord);
            break;
        case 'C':
            out = b.empty() ? "" : b.data();
            if (!high) out = TrimRight(std::move(out));
            break;
        case 'N':
            if (b.empty()) break;
            if (!textIndex) {
                out = b.data() + 8;
            } else if (static_cast<unsigned char>(b[0]) != 0xFF) {
                std::string t = b.data();
                std::string sign;
                std::size_t i = 0;
                if (!t.empty() && t[0] == '-') {
                    sign = "-";
                    i = 1;
                }
                while (i < t.size() && t[i] == '0') ++i;
                out = t.substr(i).empty() ? "" : sign + t.substr(i);
            }
            break;
        case 'D': {
            if (b.empty()) break;
            std::string ymd;
            if (textIndex) {
                ymd = std::string(b.data(), strnlen(b.data(), 8));
                if (ymd.empty() || static_cast<unsigned char>(ymd[0]) == 0xFF) break;
            } else {
                const double v = LoadDouble(b.data());
                if ((high && v == SCOPE_HIGHEST) || (!high && (v == NULL_NUMBER || v == 0.0))) break;
                const qvvalues::QvDateParts p =
                    qvvalues::DayNumberToDate(static_cast<std::int32_t>(v - DAY_ZERO_JULIAN));
                char t[16];
                std::snprintf(t, sizeof t, "%04d%02d%02d", static_cast<int>(p.year), p.month, p.day);
                ymd = t;
            }
            if (ymd.size() == 8) out = ymd.substr(4, 2) + "/" + ymd.substr(6, 2) + "/" + ymd.substr(0, 4);
            break;
        }
        case 'A':
            out = ScopeDateTimeText(high);
            break;
        default: break;
    }
    if (out.empty() && style != 0) {
        const char* word = m_scope.type == 0 ? (high ? "End of file" : "Beginning of file")
                                             : (high ? "Highest in file" : "Lowest in file");
        const char open = style == 1 ? '<' : static_cast<char>(0xAE);
        const char close = style == 1 ? '>' : static_cast<char>(0xAF);
        out = std::string(2, open) + " " + word + " " + std::string(2, close);
    }
    return out;
}

// ---- Date-time bounds

void RoundTimeToSecond(QvSplitTime& t) {
    // Half a second or more rounds up and the carry runs through minutes to hours: 23:59:59.6
    // becomes 24:00:00, with the date unchanged.
    if (t.micros > 499999) ++t.seconds;
    t.micros = 0;
    if (t.seconds >= 60) {
        t.seconds = 0;
        ++t.minutes;
    }
    if (t.minutes >= 60) {
        t.minutes = 0;
        ++t.hours;
    }
}

// Returns 0 with the value set, 1 for text that is no usable date or date-time. Blank text
// succeeds and leaves the default value. The low flag matters only for a date without a time,
// which starts or ends its day accordingly.
int CQvScan::ParseScopeTime(const std::string& text, qvvalues::QvDateTime& value, bool low) const {
    value = qvvalues::QvDateTime{};
    std::size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return 0;  // blank: the open bound
    const qvexpr::QvDateTimeText parsed = qvexpr::ParseDateTimeText(text, m_calc->Settings());
    if (parsed.kind == qvexpr::DTT_DATE) {
        value.day = parsed.day;
        value.time = low ? 0.0 : 86399000000.0;  // a day without a time reaches to 23:59:59
        return 0;
    }
    if (parsed.kind != qvexpr::DTT_DATETIME || parsed.day == BLANK_DATE || parsed.day == INVALID_DATE ||
        !std::isfinite(parsed.time) || parsed.time < 0)
        return 1;
    value.day = parsed.day;
    value.time = parsed.time;
    return 0;
}

// Writes the bound as a Julian double with the time as part of it. A blank day stores the same
// open-end marks as AllocScopeValues; a missing or short buffer is made first.
void CQvScan::SetScopeDate(bool high, const qvvalues::QvDateTime& value) {
    std::vector<char>& b = high ? m_scope.high : m_scope.low;
    if (b.size() < 9) b.assign(30, 0);
    b[0] = 0;
    if (value.day != BLANK_DATE) StoreDouble(b.data(), qvvalues::DateTimeToJulian(value));
    else StoreDouble(b.data(), high ? SCOPE_HIGHEST : NULL_NUMBER);
}

std::string CQvScan::ScopeDateTimeText(bool high) const {
    const std::vector<char>& b = high ? m_scope.high : m_scope.low;
    if (b.size() < 8) return {};
    const double v = LoadDouble(b.data());
    if ((high && v == SCOPE_HIGHEST) || (!high && (v == NULL_NUMBER || v == 0.0))) return {};
    const qvvalues::QvDateTime dt = qvvalues::JulianToDateTime(v);
    if (dt.day == INVALID_DATE) return {};
    const qvvalues::QvDateParts p = qvvalues::DayNumberToDate(dt.day);
    // The time is in microseconds and is split by whole units: 45296789000 gives 12 hours, 34
    // minutes, 56 seconds and 789000 micros, which rounds to 12:34:57.
    auto micros = static_cast<std::int64_t>(std::llround(dt.time));
    QvSplitTime t;
    t.hours = static_cast<int>(micros / 3600000000LL);
    micros %= 3600000000LL;
    t.minutes = static_cast<int>(micros / 60000000LL);
    micros %= 60000000LL;
    t.seconds = static_cast<int>(micros / 1000000LL);
    t.micros = static_cast<std::int32_t>(micros % 1000000LL);
    RoundTimeToSecond(t);
    const char sep = m_calc->Settings().timeSeparator;
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d%c%02d%c%02d", p.month, p.day, static_cast<int>(p.year), t.hours, sep, t.minutes, sep,
                  t.seconds);
    return text;
}

}  // namespace qvscan
