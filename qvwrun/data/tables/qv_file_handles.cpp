// The engine's pool of file handles: a table's or memo's file closed when the limit is reached and
// opened again when it is next read, and the indexes opened for a slot.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_container.h"
#include "qvwrun/data/tables/qv_oem.h"
#include "qvwrun/data/values/text.h"

namespace qvdata {

// Makes room in the pool by closing one table or memo file, returning 0 on success. Each slot with
// an open table file offers one candidate, the highest stamp wins, and a tie stays with the lower
// slot. The slot keeps its paths, so ReopenTableFile or ReopenMemoFile can open the file again.
int CQvComposite::FreeFileHandle() {
    if (!m_settings.allowWrites) return 1;
    int bestSlot = -1;
    bool bestMemo = false;
    std::int32_t bestStamp = 0;
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = Slot(i);
        if (!s || !s->m_fileTable.IsOpen()) continue;
        // The memo is the candidate unless the table's stamp is higher: with table 5 and memo 7
        // the slot offers its memo at 7, while equal stamps also give the memo.
        bool memo = s->m_fileMemo.IsOpen() && !(s->m_nTableStamp > s->m_nMemoStamp);
        std::int32_t stamp = memo ? s->m_nMemoStamp : s->m_nTableStamp;
        if (bestSlot < 0 || stamp > bestStamp) {
            bestSlot = i;
            bestMemo = memo;
            bestStamp = stamp;
        }
    }
    if (bestSlot < 0) {
        SetStickyError(QVERR_NO_HANDLE_TO_FREE);
        return QVERR_NO_HANDLE_TO_FREE;
    }
    QvTableSlot* s = Slot(bestSlot);
    (bestMemo ? s->m_fileMemo : s->m_fileTable).Close();
    // The read-ahead goes with the table file, so closing just the memo leaves it in place.
    if (!bestMemo) s->m_readAhead.Clear();
    --m_nOpenFiles;
    return 0;
}

// Room is made before the open, and the count rises only once the open succeeds. A file held
// exclusively by another program is waited for under the default retry policy, so this call can
// block.
int CQvComposite::ReopenTableFile(int slot) {
    QvTableSlot* s = Slot(slot);
    if (!s) return QVERR_NO_HANDLE_TO_FREE;
    if (m_nOpenFiles >= m_settings.fileLimit && FreeFileHandle() != 0) return 1;
    if (s->m_fileTable.Open(s->m_szTablePath) != QvFile::OpenResult::Ok) {
        SetStickyError(QVERR_NO_HANDLE_TO_FREE, s);
        return QVERR_NO_HANDLE_TO_FREE;
    }
    ++m_nOpenFiles;
    return 0;
}

int CQvComposite::ReopenMemoFile(int slot) {
    QvTableSlot* s = Slot(slot);
    if (!s) return QVERR_NO_HANDLE_TO_FREE;
    if (m_nOpenFiles >= m_settings.fileLimit && FreeFileHandle() != 0) return 1;
    if (s->m_fileMemo.Open(s->MemoPath()) != QvFile::OpenResult::Ok) {
        SetStickyError(QVERR_NO_HANDLE_TO_FREE, s);
        return QVERR_NO_HANDLE_TO_FREE;
    }
    ++m_nOpenFiles;
    return 0;
}

// The sign of n sets the order and its size the number: 3 closes table and memo files before
// indexes, -3 closes indexes first.
int CQvComposite::ReleaseFileHandles(int n) {
    const int want = std::abs(n);
    if (!m_settings.allowWrites || want > m_nOpenFiles) return 1;
    int freed = 0;
    auto closeFiles = [&] {
        while (freed < want && FreeFileHandle() == 0) ++freed;
    };
    auto closeIndexes = [&] {
        for (int i = 0; i < QV_MAX_SLOTS && freed < want; ++i) {
            QvTableSlot* s = Slot(i);
            if (!s || !s->m_pIndex) continue;
            m_index.FreeIndexCache(s->m_pIndex);
            m_index.CloseIndex(s->m_pIndex);
            // The index path and tag name stay in the slot, which is how ReopenIndexes finds what
            // to open again.
            s->m_pIndex = nullptr;
            --m_nOpenFiles;
            ++freed;
        }
    };
    if (n > 0) {
        closeFiles();
        closeIndexes();
    } else {
        closeIndexes();
        closeFiles();
    }
    return 0;
}

void CQvComposite::ReopenIndexes() {
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = Slot(i);
        if (!s || s->m_pIndex || s->m_szIndexPath.empty() || static_cast<std::uint8_t>(s->m_szIndexPath[0]) == 0xFF)
            continue;
        if (m_nOpenFiles >= m_settings.fileLimit) FreeFileHandle();
        // OpenIndex takes the tag by reference, so it gets a copy and the slot's own name stays as
        // it was.
        std::string tag = s->m_szTagName;
        QvIndex* ix = nullptr;
        // A failed open leaves the slot's path set and its index null, so a later call tries it
        // again.
        if (m_index.OpenIndex(s->m_szIndexPath, ix, 0, tag) != 0) continue;
        s->m_pIndex = ix;
        ++m_nOpenFiles;
        char letter = 'C';
        if (i == 0) {
            // Slot 0 takes its key letter from the scope type, with 'A' read as 'D'; a zero letter
            // leaves the one OpenIndex set.
            letter = m_chScopeType == 'A' ? 'D' : m_chScopeType;
        } else if (QvField* link = FieldAt(s->m_iLinkField)) {
            if (link->m_dwKind & KIND_NUMERIC) letter = 'N';
            else if (link->m_dwKind & (KIND_DATE | KIND_DATETIME)) letter = 'D';
        }
        if (letter) ix->SetKeyLetter(letter);
    }
}

int CQvComposite::OpenSlotIndex(int slot, const std::string& path, const std::string& tagIn, char letter) {
    QvTableSlot* s = Slot(slot);
    if (!s) return QVERR_OPEN_INDEX;
    // The old index is closed before the new one is tried, so a failure below leaves the slot
    // without an open index but with its former path and tag.
    if (s->m_pIndex) {
        m_index.FreeIndexCache(s->m_pIndex);
        m_index.CloseIndex(s->m_pIndex);
        s->m_pIndex = nullptr;
        --m_nOpenFiles;
    }
    if (m_nOpenFiles >= m_settings.fileLimit && FreeFileHandle() != 0) return QVERR_FILE_HANDLES;
    std::string tag = tagIn;
    QvIndex* ix = nullptr;
    if (m_index.OpenIndex(path, ix, 0, tag) != 0) return IndexStatusError(m_index.m_nIndexStatus);
    if (ix->m_bNullableKey) {
        // This handle has not been counted yet, so m_nOpenFiles is left alone.
        m_index.CloseIndex(ix);
        return QVERR_NULLABLE_KEY;
    }
    if (letter) ix->SetKeyLetter(letter);
    s->m_pIndex = ix;
    s->m_szIndexPath = path;
    s->m_szTagName = tag;
    if (ix->m_nKind == CDX || ix->m_nKind == MDX || ix->m_nKind == WDX || ix->m_nKind == NSX)
        s->m_dwFileFlags |= FILE_TAGGED_INDEX;
    if (ix->m_nKind == NSX) s->m_dwFileFlags |= FILE_NSX_INDEX;
    ++m_nOpenFiles;
    return 0;
}

}  // namespace qvdata
