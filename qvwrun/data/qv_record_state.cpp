// Previous values, the record state that the band engine saves to read ahead and restores to
// come back to the same composite record, and the SOUNDEX code.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/qv_composite.h"
#include "qvwrun/data/qv_oem.h"

namespace qvw {

void CQvComposite::SavePreviousValues() {
    for (QvField* f = m_pFieldList; f; f = f->m_pNext) {
        if (!f->m_pValue || !f->m_pPrevValue) continue;
        // An alias reads the buffers of the field it stands for, which is copied on its own turn.
        if (f->IsAlias()) continue;
        CopyPreviousHalf(*f);  // a copy between records, not a value about to change
    }
}

// A field's save area: its current value, its previous value, and the memo headers.
int CQvComposite::NewSaveArea(QvField& f) {
    if (!f.m_pValue) return 0;
    const std::size_t one = ValueSize(f, m_settings.longText);
    // Layout: value, previous value, current and previous memo header, then two state bytes. Room
    // for the previous value is reserved even when the field has none, so the offsets depend on
    // the value size alone: with 10 bytes, the headers start at 20.
    const std::size_t need = 2 * one + 2 * sizeof(QvMemoHeader) + 2;
    if (f.m_pSaved.size() != need) f.m_pSaved.assign(need, 0);
    return 0;
}

// Swapping with an empty vector releases the memory, which clear() would keep.
void CQvComposite::FreeSaveArea(QvField& f) { std::vector<std::uint8_t>().swap(f.m_pSaved); }

int CQvComposite::NewSlotSaveArea(QvTableSlot& s) {
    if (!s.m_pSavedState) s.m_pSavedState = std::make_unique<std::array<std::int32_t, 3>>();
    return 0;
}

void CQvComposite::FreeSlotSaveArea(QvTableSlot& s) { s.m_pSavedState.reset(); }

namespace {

// Exchanges a field's state with its save area, so that a restore leaves the read-ahead state
// in the save area.
void SwapField(QvField& f, std::size_t one) {
    // The size passed in must be the ValueSize the area was laid out with, or the exchanges below
    // hit the wrong parts.
    std::uint8_t* area = f.m_pSaved.data();
    auto swapBytes = [](std::uint8_t* a, std::uint8_t* b, std::size_t n) { std::swap_ranges(a, a + n, b); };
    swapBytes(area, f.m_pValue, one);
    if (f.m_pPrevValue) swapBytes(area + one, f.m_pPrevValue, one);
    auto* headers = area + 2 * one;
    swapBytes(headers, reinterpret_cast<std::uint8_t*>(&f.m_memo), sizeof(QvMemoHeader));
    swapBytes(headers + sizeof(QvMemoHeader), reinterpret_cast<std::uint8_t*>(&f.m_prevMemo), sizeof(QvMemoHeader));
    std::uint8_t* states = headers + 2 * sizeof(QvMemoHeader);
    std::swap(states[0], f.m_bValueState);
    std::swap(states[1], f.m_bPrevValueState);
}

struct Counters {
    std::int32_t recordsMade, recordsRead, groupRemaining, cacheReadPos;
};

}  // namespace

// Only one save can be outstanding: a second one gets 3172 until RestoreRecordState has run. The
// active mark is set last, so a save that fails on the way leaves nothing that a restore would
// accept.
int CQvComposite::SaveRecordState() {
    if (m_bCacheActive) return 3172;
    if (m_onSaveFiles) {
        if (int code = m_onSaveFiles()) return code;
    }
    for (auto& s : m_apSlots) {
        if (!s) continue;
        if (NewSlotSaveArea(*s) != 0) return QVERR_NO_MEMORY;
        *s->m_pSavedState = {static_cast<std::int32_t>(s->m_dwState), static_cast<std::int32_t>(s->m_dwFileFlags & 0xFF),
                             s->m_nRecNo};
    }
    for (QvField* f = m_pFieldList; f; f = f->m_pNext) {
        if (!f->m_pValue || f->IsAlias()) continue;
        if (NewSaveArea(*f) != 0) return QVERR_NO_MEMORY;
        const std::size_t one = ValueSize(*f, m_settings.longText);
        std::uint8_t* area = f->m_pSaved.data();
        std::memcpy(area, f->m_pValue, one);
        if (f->m_pPrevValue) std::memcpy(area + one, f->m_pPrevValue, one);
        std::memcpy(area + 2 * one, &f->m_memo, sizeof(QvMemoHeader));
        std::memcpy(area + 2 * one + sizeof(QvMemoHeader), &f->m_prevMemo, sizeof(QvMemoHeader));
        area[2 * one + 2 * sizeof(QvMemoHeader)] = f->m_bValueState;
        area[2 * one + 2 * sizeof(QvMemoHeader) + 1] = f->m_bPrevValueState;
    }
    // Taken before the count below goes up, so a restore undoes that step too: 41 records read are
    // saved as 41, count as 42 during the read-ahead, and return to 41.
    m_savedCounters = {m_nRecordsMade, m_nRecordsRead, m_nGroupRemaining, m_nCacheReadPos};
    m_bCacheActive = true;
    ++m_nRecordsRead;
    return 0;
}

int CQvComposite::RestoreRecordState() {
    if (!m_bCacheActive) return 3174;
    if (m_onRestoreFiles) m_onRestoreFiles();
    for (auto& s : m_apSlots) {
        if (!s || !s->m_pSavedState) continue;
        auto& saved = *s->m_pSavedState;
        // The present state is captured before it is overwritten, then stored in the save area,
        // the same exchange that SwapField makes for fields.
        const std::array<std::int32_t, 3> now = {static_cast<std::int32_t>(s->m_dwState),
                                                 static_cast<std::int32_t>(s->m_dwFileFlags & 0xFF), s->m_nRecNo};
        s->m_dwState = static_cast<std::uint32_t>(saved[0]);
        // Only the low byte of the flags was saved; the higher bits keep their present value.
        // Flags 0x1203 with a saved 0x05 become 0x1205.
        s->m_dwFileFlags = (s->m_dwFileFlags & ~0xFFu) | (static_cast<std::uint32_t>(saved[1]) & 0xFF);
        s->m_nRecNo = saved[2];
        saved = now;
    }
    for (QvField* f = m_pFieldList; f; f = f->m_pNext)
        if (f->m_pValue && !f->IsAlias() && !f->m_pSaved.empty()) SwapField(*f, ValueSize(*f, m_settings.longText));
    m_nRecordsMade = m_savedCounters[0];
    m_nRecordsRead = m_savedCounters[1];
    m_nGroupRemaining = m_savedCounters[2];
    m_nCacheReadPos = m_savedCounters[3];
    // Records written to the cache beyond the restored read position are still to be replayed;
    // equal positions mean there are none.
    m_bCacheReplay = m_nCacheReadPos < m_nCacheWritePos;
    m_bCacheActive = false;
    return 0;
}

// Gives an empty string for blank text and otherwise exactly four characters: the first one in
// upper case, then digits. "Robert" gives R163, and "Pfister" gives P236 because the f repeats the
// code of the P.
std::string CQvComposite::SoundexCode(std::string_view text, std::string_view stops) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return {};
    // Letter codes; every other character has none, so the same code after it is written again.
    auto code = [](char c) -> char {
        static constexpr std::string_view groups[] = {"BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
        const char u = static_cast<char>(AnsiUpper(static_cast<std::uint8_t>(c)));
        for (std::size_t g = 0; g < std::size(groups); ++g)
            if (groups[g].find(u) != std::string_view::npos) return static_cast<char>('1' + g);
        return 0;
    };
    std::string out(1, static_cast<char>(AnsiUpper(static_cast<std::uint8_t>(text[0]))));
    char previous = code(text[0]);
    for (std::size_t i = 1; i < text.size() && out.size() < 4; ++i) {
        // A stop character ends the text, but the first character is not tested, and the
        // comparison is by exact byte.
        if (stops.find(text[i]) != std::string_view::npos) break;
        const char c = code(text[i]);
        if (c && c != previous) out.push_back(c);
        // Stored even when zero, so a letter without a code separates two equal ones: "Tymczak"
        // gives T522. H and W separate as well, so "Ashcraft" gives A226.
        previous = c;
    }
    // Short results are filled with zeros: "Lee" gives L000.
    out.resize(4, '0');
    return out;
}

}  // namespace qvw
