// The run around the scan: construction, the run preparation (value buffers, relation marks,
// the sort and group check), the rewind to the first record and the clean-up at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/tables/qv_lookup_index.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

namespace {

// A related table up to this size is read whole at the start of a run.
constexpr std::int64_t kWholeTableBytes = 1 << 20;

}  // namespace

// ---- Construction

CQvScan::CQvScan(CQvComposite& engine)
    : m_engine(engine),
      m_calc(std::make_unique<qvexpr::QvCalcEngine>()),
      m_fields(std::make_unique<QvScanFields>(*this, m_calc.get())) {
    for (int i = 0; i < QV_MAX_SLOTS; ++i) m_siblingRank[static_cast<std::size_t>(i)] = i;
    // Every table opened from now on goes through the site's data dictionary.
    m_engine.m_loadDictionary = [this](int slot) { ApplyDataDictionary(slot); };
}

// Both hooks are taken back before members are destroyed: the calculation engine holds a plain
// pointer to m_lookup, and the composite engine is only referenced here, so it can outlive the
// scan while its dictionary callback still captures this. Temporary files are closed before they
// are deleted, because Windows may refuse to delete an open file.
CQvScan::~CQvScan() {
    m_calc->SetLookupEngine(nullptr);
    m_engine.m_loadDictionary = nullptr;
    CloseTempFiles(true);
    DeleteTempFiles();
}

// ---- Run preparation

void CQvScan::AllocFieldBuffer(QvField& f) {
    // An alias owns no storage; PrepareRun lends it the pointers of its target once all buffers
    // are final.
    if (f.IsAlias()) return;
    const bool longText = m_engine.m_settings.longText || m_engine.m_bWideText;
    const std::size_t one = CQvComposite::ValueSize(f, longText);
    // The scan-wide wish to keep previous values leaves memos out; a memo gets a second copy only
    // through its own m_nKeepPrev.
    const bool prev = f.m_nKeepPrev != 0 || (m_bKeepAllPrevious && !(f.m_dwKind & KIND_MEMO));
    // A buffer that is large enough is reused, so its old contents stay. A null m_pValue forces a
    // new one.
    if (f.m_pValue && f.m_valueStore.size() >= (prev ? 2 * one : one) && (!prev || f.m_pPrevValue)) return;
    // Current and previous value share one block: with a value size of 8 and a previous copy, 16
    // bytes are taken, the current value at 0 and the previous one at 8. The assignment may move
    // the block, so both pointers must be taken again after it.
    f.m_valueStore.assign(prev ? 2 * one : one, 0);
    f.m_pValue = f.m_valueStore.data();
    f.m_pPrevValue = prev ? f.m_valueStore.data() + one : nullptr;
    if (f.m_dwKind & KIND_MEMO) {
        f.m_memo = {};
        f.m_prevMemo = {};
        // For this owner the memo is a range of offsets from m_nRecPos to m_nColLen, so m_nColLen
        // acts as an end position here and not as a length.
        if (f.m_bTable == OWNER_TEXT_FILE) {
            f.m_memo.flags = static_cast<std::uint8_t>(MEMO_NEW | (IsCalc(f) ? 0 : MEMO_TEXT_FILE));
            f.m_memo.startOffset = f.m_nRecPos;
            f.m_memo.currentOffset = f.m_nRecPos;
            f.m_memo.endOffset = f.m_nColLen;
            f.m_prevMemo = f.m_memo;
        } else {
            f.m_memo.slot = m_engine.Slot(f.m_bTable);
            f.m_prevMemo.slot = f.m_memo.slot;
        }
        // Set after m_prevMemo was filled, so only the current memo carries the size of the second
        // copy.
        if (prev) f.m_memo.secondCopySize = static_cast<std::int32_t>(one);
    }
}

// One cache entry for every calculated field whose code calls a lookup function; a lookup from
// anywhere else finds no entry, which is the run's fatal error 35.
void CQvScan::InstallLookups() {
    qvexpr::QvLookupSettings settings;
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext)
        if (IsCalc(*f) && !f->IsAlias() && (f->m_bClass & qvexpr::FX_CALLS_LOOKUP)) ++settings.cacheEntries;
    settings.charFieldWidthSize = m_engine.m_settings.charFldWidthSize;
    settings.defaultIndexExtension = m_engine.m_settings.indExt;
    settings.includeDeleted = m_settings.includeDeleted;
    settings.includeActive = m_settings.includeUndeleted;
    settings.missingCache = [this] {
        if (m_engine.m_fatalError) m_engine.m_fatalError(35, 0);
    };
    // The old lookup object is destroyed by the assignment to m_lookup below, so the calculation
    // engine must let go of it first. The opener is made once and kept, since each new lookup
    // object is built on a reference to it.
    m_calc->SetLookupEngine(nullptr);
    if (!m_lookupOpener) m_lookupOpener = std::make_unique<QvEngineLookupIndexOpener>(m_engine.m_index);
    m_lookup = std::make_unique<qvexpr::QvTableLookup>(*m_lookupOpener, std::move(settings));
    m_calc->SetLookupEngine(m_lookup.get());
}

// The order of the steps matters: first the marks that decide who needs a previous value, then the
// buffers, then the alias pointers into them, and last the lists built from the results. Returns
// 0, QVERR_NO_MEMORY, or 1 when the rewind fails. Without the rewind the scan state is still
// reset, but the master's record number is left alone.
int CQvScan::PrepareRun(bool rewind) {
    CQvComposite& e = m_engine;
    InstallLookups();
    e.m_dwActiveMask = 0x9000;
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        // Marks of an earlier run go first. 0x4000 is then set again just for tables whose link
        // field is a total or depends on one, and it survives the mask in ResetScanState.
        s->m_dwState &= ~0x4100u;
        if (i > 0 && !(s->m_bLinkFlags & LINK_RECNO)) {
            const QvField* link = e.FieldAt(s->m_iLinkField);
            if (link && ((link->m_dwKind & KIND_TOTAL_DEP) || IsTotal(*link))) s->m_dwState |= 0x4000;
        }
        if (s->m_pIndex && e.m_index.AllocIndexCache(s->m_pIndex) != 0) return QVERR_NO_MEMORY;
    }
    // An alias hands its needs on to the field it stands for.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (!f->IsAlias()) continue;
        QvField* t = e.FieldAt(f->m_iRefField);
        if (!t) continue;
        if (f->m_nKeepPrev) t->m_nKeepPrev = std::max(t->m_nKeepPrev, f->m_nKeepPrev);
        // If only the alias is in use, its target must still become active, or it would be passed
        // over when the values are blanked and decoded.
        if (f->m_dwKind & KIND_ACTIVE) t->m_dwKind |= KIND_ACTIVE;
    }
    // Sort and group fields keep their previous values for the break tests and the totals file.
    for (const QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        if (QvField* f = e.FieldAt(s.field)) {
            f->m_dwKind |= KIND_ACTIVE;
            f->m_nKeepPrev = std::max(f->m_nKeepPrev, 1);
        }
    }
    // A total taken once per group reads the ended group's last record when the next begins.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
        if (IsTotal(*f) && f->m_bTotalLevel < 8)
            if (QvField* s = e.FieldAt(f->m_iRefField)) s->m_nKeepPrev = std::max(s->m_nKeepPrev, 1);
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (IsTotal(*f)) f->m_nKeepPrev = std::max(f->m_nKeepPrev, 1);
        // The buffer was made without room for the previous value that is now needed. Dropping the
        // pointer makes the reuse test in AllocFieldBuffer fail.
        if (f->m_pValue && f->m_nKeepPrev && !f->m_pPrevValue && !f->IsAlias()) f->m_pValue = nullptr;
    }
    if (e.PrepareValueBuffers() != 0) return QVERR_NO_MEMORY;
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (f->IsAlias() || !(f->m_dwKind & KIND_ACTIVE)) continue;
        if (f->m_bTable >= QV_MAX_SLOTS || IsCalc(*f) || IsTotal(*f)) AllocFieldBuffer(*f);
        BlankField(*f);
    }
    // Runs after the last allocation, since a pointer copied earlier could refer to a block that
    // has been replaced.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (!f->IsAlias()) continue;
        const QvField* t = e.FieldAt(f->m_iRefField);
        // An alias may stand for another alias. The field count limits the steps, so aliases that
        // refer to each other in a circle cannot hang the run.
        for (int guard = 0; t && t->IsAlias() && guard < e.m_nFields; ++guard) t = e.FieldAt(t->m_iRefField);
        if (!t) continue;
        f->m_pValue = t->m_pValue;
        // An alias that did not ask for a previous value gets none, even when its target keeps one
        // for another reason.
        f->m_pPrevValue = f->m_nKeepPrev ? t->m_pPrevValue : nullptr;
        f->m_memo = t->m_memo;
    }
    for (int i = 1; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        // A small related table is read whole once, so that a lookup costs no file read.
        const std::int64_t bytes = static_cast<std::int64_t>(s->m_nRecords) * s->m_nRecordLen;
        // With 200-byte records, 5000 records make 1,000,000 bytes and are read whole, while 6000
        // make 1,200,000 and exceed the limit of 1,048,576. An empty table is passed over.
        if (s->m_fileTable.IsOpen() && bytes > 0 && bytes <= kWholeTableBytes) {
            QvReadAhead& ra = s->m_readAhead;
            ra.bytes.resize(static_cast<std::size_t>(bytes));
            // A short read throws the buffer away, so the valid range never covers bytes that were
            // not read.
            if (s->m_fileTable.ReadRecordsAt(s->m_nHeaderLen, ra.bytes) == bytes) {
                ra.offset = s->m_nHeaderLen;
                ra.valid = bytes;
            } else {
                ra.Clear();
            }
        }
        s->m_nRecNo = 0;
        if (s->m_bLinkFlags & LINK_RECNO) s->m_nKeyLen = 8;
        // The buffer only grows and holds at least 10 bytes; a key length of 20 asks for 22.
        if (s->m_pKey.size() < static_cast<std::size_t>(std::max(s->m_nKeyLen, 8)) + 2)
            s->m_pKey.assign(static_cast<std::size_t>(std::max(s->m_nKeyLen, 8)) + 2, 0);
    }
    m_lookupCache.assign(QV_MAX_SLOTS, {});
    m_lookupValues.assign(QV_MAX_SLOTS, {});
    m_sweepPlan = QvSweepPlan{};
    // The plan lists columns by their active marks, which may just have changed. LonePlanUsable
    // builds it again when it is next needed.
    m_lonePlan = QvLonePlan{};
    m_keptFields.clear();
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
        if (!f->IsAlias() && f->m_pPrevValue && f->m_pValue) m_keptFields.push_back(f);
    m_usedSlots.clear();
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = e.Slot(i)) m_usedSlots.push_back(s);
    // A filter that reads nothing but columns of the master (and fields of no table) can be
    // tried before the rest of the master's record is decoded.
    m_filterOnlyMaster.clear();
    m_filterOtherColumns.clear();
    m_pRunFilter = FilterField();
    // A filter that uses totals cannot be decided from the master's columns alone, so both lists
    // stay empty and NextRecord decodes the whole record at once.
    if (m_engine.m_pFilterField && !m_bFilterUsesTotals && !m_engine.m_pFilterField->m_pCode.empty()) {
        std::vector<int> todo = ReferencedFields(*m_engine.m_pFilterField);
        std::vector<char> seen(static_cast<std::size_t>(e.m_nFields), 0);
        bool ok = true;
        while (!todo.empty() && ok) {
            const int n = todo.back();
            todo.pop_back();
            const QvField* f = e.FieldAt(n);
            // A column named twice in the filter enters the list once. The field is looked up
            // before its number is used as an index into seen.
            if (!f || seen[static_cast<std::size_t>(n)]) continue;
            seen[static_cast<std::size_t>(n)] = 1;
            // One reference of these kinds rules out the early test for the whole filter. A
            // calculated field passes only if it belongs to no table, and its own references are
            // not followed.
            if (f->IsAlias() || (f->m_bClass & 0x02) || (f->m_dwKind & (KIND_MEMO | KIND_TOTAL_DEP))) ok = false;
            else if (f->m_dwKind & KIND_CALC) ok = f->m_bTable == OWNER_NONE;
            else if (f->m_bTable != 0) ok = false;
            else m_filterOnlyMaster.push_back(const_cast<QvField*>(f));
        }
        // The remaining active columns go to the second list, which NextRecord decodes only for a
        // record the filter keeps. If the filter reads A and the run uses A, B and C, A is decoded
        // first, B and C later.
        if (!ok || m_filterOnlyMaster.empty()) m_filterOnlyMaster.clear();
        else
            for (QvField* f : e.FieldsOfTable(0))
                if (!(f->m_dwKind & (KIND_CALC | KIND_ALIAS)) && (f->m_dwKind & e.m_dwActiveMask) &&
                    std::find(m_filterOnlyMaster.begin(), m_filterOnlyMaster.end(), f) == m_filterOnlyMaster.end())
                    m_filterOtherColumns.push_back(f);
    }
    // LonePlanUsable refuses its short path while a memo keeps a previous value.
    m_bHasKeptMemos = false;
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
        if ((f->m_dwKind & KIND_MEMO) && f->m_pPrevValue) m_bHasKeptMemos = true;
    m_bTotalsPending = 0;
    ResetScanState();
    if (rewind && Rewind() != 0) return 1;
    return 0;
}

// The first call returns -1 and only moves the counter from 0 to 1. Later calls return the stored
// level of the first sort entry with option bit 0x01, not its position in the list, or -1 if there
// is none. ResetScanState leaves the counter as it is.
int CQvScan::FirstBreakLevel() {
    if (m_nBreakCounter++ == 0) return -1;
    for (int i = 0; i < 8 && m_aSort[static_cast<std::size_t>(i)].field >= 0; ++i)
        if (m_aSort[static_cast<std::size_t>(i)].options & 0x01)
            return m_totalsFile.sortLevel[static_cast<std::size_t>(i)];
    return -1;
}

// Success is -1, not 0. Groups are tested before sort fields, so if both offend, the group error
// is the one returned. Class bit 0x10 exempts a total or a field that depends on one.
int CQvScan::CheckSortAndGroup() {
    for (int g : m_aGroup) {
        if (g < 0) break;
        const QvField* f = m_engine.FieldAt(g);
        if (f && (IsTotal(*f) || (f->m_dwKind & KIND_TOTAL_DEP)) && !(f->m_bClass & 0x10))
            return QVERR_GROUP_RUNNING_TOTAL;
    }
    for (const QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        const QvField* f = m_engine.FieldAt(s.field);
        if (f && (IsTotal(*f) || (f->m_dwKind & KIND_TOTAL_DEP)) && !(f->m_bClass & 0x10))
            return QVERR_SORT_RUNNING_TOTAL;
    }
    return -1;
}

// ---- Rewind and clean-up

void CQvScan::ResetScanState() {
    m_groupAhead.assign(QV_MAX_SLOTS, {});
    m_return.walk.pending = false;
    m_return.walkEnd = 0;
    // A count of 0 makes NextRecord treat its next call as the first: nothing is copied to the
    // previous values, and the chain of fields without a table is evaluated.
    m_nRecordsMade = 0;
    m_nRecordsRead = 0;
    m_bTotalsPending = 0;
    m_bPrevRejected = 0;
    m_haveGroupValues = false;
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = m_engine.Slot(i);
        if (!s) continue;
        // The master's record number is not touched here; Rewind sets it for a master read in file
        // order.
        if (i > 0) s->m_nRecNo = 0;
        // Only the bits in this mask survive. The saved path state 0x1000 from SaveTableStates is
        // dropped, so it cannot leak into the next pass.
        s->m_dwState &= 0x4380u;
        s->m_dwFileFlags |= FILE_FORCE_SEEK;
    }
    m_pCurTable = m_engine.Slot(0);
}

int CQvScan::Rewind() {
    m_pfnCancel = nullptr;
    ResetScanState();
    QvTableSlot* m = m_engine.Slot(0);
    if (m) {
        if (m_scope.type == 0 || !m->m_pIndex) {
            // PositionTable adds one before it reads: a scope starting at record 101 sets 100
            // here, and 101 is the first record read.
            m->m_nRecNo = m_scope.lowRecord - 1;
        } else {
            std::int32_t rec = 0;
            int r;
            if (!m->m_pIndex->m_bDescending) {
                // An open low bound (none, or the lowest number of a real key) is a seek of length 0,
                // which finds the first key: a seek of the empty bound would start at 0.0 and pass
                // over every negative key.
                const bool realKeys = !(m->m_dwState & ST_TEXT_KEYS) && m_scope.type != 'C';
                // The size is tested first, so LoadDouble is reached only with 8 bytes to read.
                const bool lowOpen =
                    m_scope.low.size() < 8 || (realKeys && LoadDouble(m_scope.low.data()) == NULL_NUMBER);
                r = lowOpen ? m_engine.m_index.IndexSeekLen(m->m_pIndex, nullptr, rec, 0)
                            : m_engine.m_index.IndexSeek(m->m_pIndex, m_scope.low.data(), rec);
            } else {
                // Without a key scope there is no high bound: the seek of length 0 finds the first key.
                const bool bounded = !m_scope.high.empty();
                // A text bound is measured up to its closing zero, so SMI gives a length of 3;
                // other bounds use the full key length.
                const int len = !bounded              ? 0
                                : m_scope.type == 'C' ? static_cast<int>(std::strlen(m_scope.high.data()))
                                                      : m->m_pIndex->m_nKeyLen;
                r = m_engine.m_index.IndexSeekLen(m->m_pIndex, bounded ? m_scope.high.data() : nullptr, rec, len);
            }
            // The seek stops on the first wanted key, but the walk moves on before it reads. One
            // step back keeps that first record from being passed over; the key and number it
            // returns are not used. ST_NO_MATCH, set in the other case, makes NextRecord treat the
            // master as ended without moving it. It must be set after ResetScanState, as above.
            if (r != IXR_NO_KEY && r != IXR_PAST_END) {
                std::vector<char> key(static_cast<std::size_t>(QV_INDEX_KEY_MAX) + 16, 0);
                m_engine.m_index.IndexPrev(m->m_pIndex, key.data(), rec);
            } else {
                // Nothing at or after the low bound: the scan finds no record.
                m->m_dwState |= ST_NO_MATCH;
            }
        }
    }
    if (m_totalsFile.file.IsOpen() && !m_totalsFile.file.Seek(0)) return 1;
    if (m_totalsFile.order.IsOpen() && !m_totalsFile.order.Seek(0)) return 1;
    if (m_replay.positions.IsOpen() && !m_replay.positions.Seek(0)) return 1;
    return 0;
}

void CQvScan::CloseTempFiles(bool withTotals) {
    // The buffered end of the cache has to be written while the file is still open.
    m_cache.FlushTail();
    m_cache.file.Close();
    if (m_cache.created && !m_settings.keepTempFiles) DeleteFileIfExists(TempFileName("CAC"));
    // Cleared even when the file is kept, so a following DeleteTempFiles does not try to delete it
    // again.
    m_cache.created = 0;
    m_replay.positions.Close();
    m_replay.components.Close();
    if (withTotals) m_totalsFile.file.Close();
}

// This closes the totals and order files itself but not the cache or replay files, so
// CloseTempFiles has to come first, as in the destructor. The created marks are cleared even if
// the settings keep the files on disk.
void CQvScan::DeleteTempFiles() {
    m_totalsFile.file.Close();
    m_totalsFile.order.Close();
    if (!m_settings.keepTempFiles) {
        if (m_totalsFile.created) DeleteFileIfExists(TempFileName("TOT"));
        if (m_cache.created) DeleteFileIfExists(TempFileName("CAC"));
        if (m_replay.componentsCreated) DeleteFileIfExists(TempFileName("TMP"));
        if (m_totalsFile.orderCreated) DeleteFileIfExists(TempFileName("GF#"));
    }
    m_totalsFile.orderCreated = 0;
    m_replay.componentsCreated = 0;
    m_totalsFile.created = 0;
    m_cache.created = 0;
    m_totalsFile.rebuild = 1;
}

// Afterwards no field has a value buffer, so PrepareRun must run again before the next record is
// made. Aliases only drop their borrowed pointers.
void CQvScan::FreeRunBuffers() {
    CQvComposite& e = m_engine;
    m_composeCursors.clear();
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = e.Slot(i); s && s->m_pIndex) e.m_index.FreeIndexCache(s->m_pIndex);
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (f->IsAlias()) {
            f->m_pValue = nullptr;
            f->m_pPrevValue = nullptr;
            continue;
        }
        f->m_valueStore.clear();
        // Clearing alone keeps the capacity; this asks for the memory to be given back.
        f->m_valueStore.shrink_to_fit();
        f->m_pValue = nullptr;
        f->m_pPrevValue = nullptr;
    }
}

}  // namespace qvscan
