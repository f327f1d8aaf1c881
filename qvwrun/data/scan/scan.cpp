// The composite-record scan: the walk over the relation tree that makes one composite record
// per call, the query and filter tests, the position files through which a pass is replayed,
// and the run preparation, rewind and clean-up around it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "qvwrun/data/qv_bytes.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/data/values/private_temp.h"

namespace qvdata {

namespace {

constexpr std::uint32_t ST_SKIP_REFRESH = 0x0001;
constexpr std::uint32_t ST_KEPT = 0x0004;
constexpr std::uint32_t ST_VISITED = 0x0010;
constexpr std::uint32_t ST_BLANK_PARENT = 0x0020;
constexpr std::uint32_t ST_NO_MATCH = 0x0040;
constexpr std::uint32_t ST_ON_PATH = 0x0400;
constexpr std::uint32_t ST_FOUND = 0x0800;
constexpr std::int64_t kWholeTableBytes = 1 << 20;
constexpr std::size_t kLookupValueLimit = 65536;
constexpr std::size_t kLookupValueBytes = 16u << 20;

bool IsCalc(const QvField& f) { return (f.m_dwKind & KIND_CALC) && !f.IsAlias(); }
bool IsTotal(const QvField& f) { return (f.m_bClass & 0x02) != 0; }
bool TotalRelated(const QvField& f) { return (f.m_dwKind & KIND_TOTAL_DEP) || (f.m_bClass & 0x42); }

}  // namespace

// ---- Temporary files

// The names are predictable (process number) and the directory is shared: an old file of the
// name is removed and the new one made fresh, never through a link someone else left there.
bool QvTempFile::Create(const std::string& path) {
    Close();
    ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    path_ = path;
    return fd_ >= 0;
}

bool QvTempFile::OpenExisting(const std::string& path, bool readOnly) {
    Close();
    fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
    path_ = path;
    return fd_ >= 0;
}

void QvTempFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    readPos_ = readLength_ = 0;
}

void QvTempFile::DropReadBuffer() {
    if (readLength_ == 0) return;
    // At the end of the block the file position already is where the reader is.
    if (fd_ >= 0 && readPos_ != readLength_) ::lseek(fd_, readBase_ + static_cast<std::int64_t>(readPos_), SEEK_SET);
    readPos_ = readLength_ = 0;
}

bool QvTempFile::Write(const void* data, std::size_t n) {
    DropReadBuffer();
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::int64_t QvTempFile::Read(void* data, std::size_t n) {
    constexpr std::size_t kBlock = 64 * 1024;
    if (fd_ < 0) return -1;
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < n) {
        if (readPos_ < readLength_) {
            const std::size_t take = std::min(n - got, readLength_ - readPos_);
            std::memcpy(p + got, readBuffer_.data() + readPos_, take);
            readPos_ += take;
            got += take;
            continue;
        }
        DropReadBuffer();
        if (n - got >= kBlock) {
            const ssize_t r = ::read(fd_, p + got, n - got);
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
            continue;
        }
        const std::int64_t base = ::lseek(fd_, 0, SEEK_CUR);
        if (base < 0) return -1;
        readBuffer_.resize(kBlock);
        const ssize_t r = ::read(fd_, readBuffer_.data(), kBlock);
        if (r < 0) return -1;
        if (r == 0) break;
        readBase_ = base;
        readPos_ = 0;
        readLength_ = static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

bool QvTempFile::Seek(std::int64_t pos) {
    if (fd_ < 0) return false;
    if (readLength_ > 0 && pos >= readBase_ && pos <= readBase_ + static_cast<std::int64_t>(readLength_)) {
        readPos_ = static_cast<std::size_t>(pos - readBase_);
        return true;
    }
    readPos_ = readLength_ = 0;
    return ::lseek(fd_, pos, SEEK_SET) == pos;
}

std::int64_t QvTempFile::Tell() const {
    if (fd_ < 0) return -1;
    if (readLength_ > 0) return readBase_ + static_cast<std::int64_t>(readPos_);
    return ::lseek(fd_, 0, SEEK_CUR);
}

std::string CQvScan::TempFileName(std::string_view ext) const {
    std::string dir = m_settings.tempDirectory;
    if (dir.empty()) {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
    }
    if (const std::string own = qvdata::PrivateTempDirectory(dir); !own.empty()) dir = own;
    if (dir.back() != '/') dir += '/';
    char name[64];
    std::snprintf(name, sizeof name, "DAV%x.", static_cast<unsigned>(::getpid()));
    return dir + name + std::string(ext);
}

static void DeleteFileIfExists(const std::string& name) {
    std::error_code ec;
    if (!name.empty() && std::filesystem::exists(name, ec)) std::filesystem::remove(name, ec);
}

// ---- Construction

CQvScan::CQvScan(CQvComposite& engine)
    : m_engine(engine),
      m_calc(std::make_unique<qvexpr::QvCalcEngine>()),
      m_fields(std::make_unique<QvScanFields>(*this, m_calc.get())) {
    for (int i = 0; i < QV_MAX_SLOTS; ++i) m_siblingRank[static_cast<std::size_t>(i)] = i;
    // Every table opened from now on goes through the site's data dictionary.
    m_engine.m_loadDictionary = [this](int slot) { ApplyDataDictionary(slot); };
}

CQvScan::~CQvScan() {
    m_engine.m_loadDictionary = nullptr;
    m_engine.m_onKeepPrevious = nullptr;
    CloseTempFiles(true);
    DeleteTempFiles();
}

// ---- Run preparation

void CQvScan::AllocFieldBuffer(QvField& f) {
    if (f.IsAlias()) return;
    const bool longText = m_engine.m_settings.longText || m_engine.m_bWideText;
    const std::size_t one = CQvComposite::ValueSize(f, longText);
    const bool prev = f.m_nKeepPrev != 0 || (m_bKeepAllPrevious && !(f.m_dwKind & KIND_MEMO));
    if (f.m_pValue && f.m_valueStore.size() >= (prev ? 2 * one : one) && (!prev || f.m_pPrevValue)) return;
    f.m_valueStore.assign(prev ? 2 * one : one, 0);
    f.m_pValue = f.m_valueStore.data();
    f.m_pPrevValue = prev ? f.m_valueStore.data() + one : nullptr;
    if (f.m_dwKind & KIND_MEMO) {
        f.m_memo = {};
        f.m_prevMemo = {};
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
        if (prev) f.m_memo.secondCopySize = static_cast<std::int32_t>(one);
    }
}

int CQvScan::PrepareRun(bool rewind) {
    CQvComposite& e = m_engine;
    e.m_dwActiveMask = 0x9000;
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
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
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (IsTotal(*f)) f->m_nKeepPrev = std::max(f->m_nKeepPrev, 1);
        if (f->m_pValue && f->m_nKeepPrev && !f->m_pPrevValue && !f->IsAlias()) f->m_pValue = nullptr;
    }
    if (e.PrepareValueBuffers() != 0) return QVERR_NO_MEMORY;
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (f->IsAlias() || !(f->m_dwKind & KIND_ACTIVE)) continue;
        if (f->m_bTable >= QV_MAX_SLOTS || IsCalc(*f) || IsTotal(*f)) AllocFieldBuffer(*f);
        BlankField(*f);
    }
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (!f->IsAlias()) continue;
        const QvField* t = e.FieldAt(f->m_iRefField);
        for (int guard = 0; t && t->IsAlias() && guard < e.m_nFields; ++guard) t = e.FieldAt(t->m_iRefField);
        if (!t) continue;
        f->m_pValue = t->m_pValue;
        f->m_pPrevValue = f->m_nKeepPrev ? t->m_pPrevValue : nullptr;
        f->m_memo = t->m_memo;
    }
    for (int i = 1; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        // A small related table is read whole once, so that a lookup costs no file read.
        const std::int64_t bytes = static_cast<std::int64_t>(s->m_nRecords) * s->m_nRecordLen;
        if (s->m_fileTable.IsOpen() && bytes > 0 && bytes <= kWholeTableBytes) {
            QvReadAhead& ra = s->m_readAhead;
            ra.bytes.resize(static_cast<std::size_t>(bytes));
            if (s->m_fileTable.ReadAt(s->m_nHeaderLen, ra.bytes) == bytes) {
                ra.offset = s->m_nHeaderLen;
                ra.valid = bytes;
            } else {
                ra.Clear();
            }
        }
        s->m_nRecNo = 0;
        if (s->m_bLinkFlags & LINK_RECNO) s->m_nKeyLen = 8;
        if (s->m_pKey.size() < static_cast<std::size_t>(std::max(s->m_nKeyLen, 8)) + 2)
            s->m_pKey.assign(static_cast<std::size_t>(std::max(s->m_nKeyLen, 8)) + 2, 0);
    }
    m_lookupCache.assign(QV_MAX_SLOTS, {});
    m_lookupValues.assign(QV_MAX_SLOTS, {});
    m_sweepPlan = QvSweepPlan{};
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
    if (m_engine.m_pFilterField && !m_bFilterUsesTotals && !m_engine.m_pFilterField->m_pCode.empty()) {
        std::vector<int> todo = ReferencedFields(*m_engine.m_pFilterField);
        std::vector<char> seen(static_cast<std::size_t>(e.m_nFields), 0);
        bool ok = true;
        while (!todo.empty() && ok) {
            const int n = todo.back();
            todo.pop_back();
            const QvField* f = e.FieldAt(n);
            if (!f || seen[static_cast<std::size_t>(n)]) continue;
            seen[static_cast<std::size_t>(n)] = 1;
            if (f->IsAlias() || (f->m_bClass & 0x02) || (f->m_dwKind & (KIND_MEMO | KIND_TOTAL_DEP))) ok = false;
            else if (f->m_dwKind & KIND_CALC) ok = f->m_bTable == OWNER_NONE;
            else if (f->m_bTable != 0) ok = false;
            else m_filterOnlyMaster.push_back(const_cast<QvField*>(f));
        }
        if (!ok || m_filterOnlyMaster.empty()) m_filterOnlyMaster.clear();
        else
            for (QvField* f : e.FieldsOfTable(0))
                if (!(f->m_dwKind & (KIND_CALC | KIND_ALIAS)) && (f->m_dwKind & e.m_dwActiveMask) &&
                    std::find(m_filterOnlyMaster.begin(), m_filterOnlyMaster.end(), f) == m_filterOnlyMaster.end())
                    m_filterOtherColumns.push_back(f);
    }
    m_bHasKeptMemos = false;
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
        if ((f->m_dwKind & KIND_MEMO) && f->m_pPrevValue) m_bHasKeptMemos = true;
    m_bTotalsPending = 0;
    HookChartToEngine();
    ResetScanState();
    if (rewind && Rewind() != 0) return 1;
    return 0;
}

int CQvScan::FirstBreakLevel() {
    if (m_nBreakCounter++ == 0) return -1;
    for (int i = 0; i < 8 && m_aSort[static_cast<std::size_t>(i)].field >= 0; ++i)
        if (m_aSort[static_cast<std::size_t>(i)].options & 0x01)
            return m_totalsFile.sortLevel[static_cast<std::size_t>(i)];
    return -1;
}

int CQvScan::CheckSortAndGroup() {
    for (int g : m_aGroup) {
        if (g < 0) break;
        const QvField* f = m_engine.FieldAt(g);
        if (f && (IsTotal(*f) || (f->m_dwKind & KIND_TOTAL_DEP)) && !(f->m_bClass & 0x10)) return QVERR_GROUP_RUNNING_TOTAL;
    }
    for (const QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        const QvField* f = m_engine.FieldAt(s.field);
        if (f && (IsTotal(*f) || (f->m_dwKind & KIND_TOTAL_DEP)) && !(f->m_bClass & 0x10)) return QVERR_SORT_RUNNING_TOTAL;
    }
    return -1;
}

// ---- Rewind and clean-up

void CQvScan::ResetScanState() {
    m_groupAhead.assign(QV_MAX_SLOTS, {});
    m_return.walk.pending = false;
    m_return.walkEnd = 0;
    m_nRecordsMade = 0;
    m_nRecordsRead = 0;
    m_bTotalsPending = 0;
    m_bPrevRejected = 0;
    m_haveGroupValues = false;
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = m_engine.Slot(i);
        if (!s) continue;
        if (i > 0) s->m_nRecNo = 0;
        s->m_dwState &= 0x4380u;
        s->m_dwFileFlags |= FILE_FORCE_SEEK;
    }
    m_pCurTable = m_engine.Slot(0);
}

int CQvScan::Rewind() {
    m_pfnCancel = nullptr;
    HookChartToEngine();
    ResetScanState();
    QvTableSlot* m = m_engine.Slot(0);
    if (m) {
        if (m_scope.type == 0 || !m->m_pIndex) {
            m->m_nRecNo = m_scope.lowRecord - 1;
        } else {
            std::int32_t rec = 0;
            int r;
            if (!m->m_pIndex->m_bDescending) {
                r = m_engine.m_index.IndexSeek(m->m_pIndex, m_scope.low.data(), rec);
            } else {
                // Without a key scope there is no high bound: the seek of length 0 finds the first key.
                const bool bounded = !m_scope.high.empty();
                const int len = !bounded              ? 0
                                : m_scope.type == 'C' ? static_cast<int>(std::strlen(m_scope.high.data()))
                                                      : m->m_pIndex->m_nKeyLen;
                r = m_engine.m_index.IndexSeekLen(m->m_pIndex, bounded ? m_scope.high.data() : nullptr, rec, len);
            }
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
    m_cache.FlushTail();
    m_cache.file.Close();
    if (m_cache.created && !m_settings.keepTempFiles) DeleteFileIfExists(TempFileName("CAC"));
    m_cache.created = 0;
    m_replay.positions.Close();
    m_replay.components.Close();
    if (withTotals) m_totalsFile.file.Close();
}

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
        f->m_valueStore.shrink_to_fit();
        f->m_pValue = nullptr;
        f->m_pPrevValue = nullptr;
    }
}

void CQvScan::CloseAll() {
    CloseTempFiles(true);
    DeleteTempFiles();
    FreeFilter();
    m_fileText.Close();
    m_pszTextFile.clear();
    m_iFirstTextField = -1;
    ClearScope();
    m_engine.CloseAll();
    m_pNoTableChain = m_pSpecialChain = m_pPageChain = m_pReportChain = nullptr;
    m_apLevelChain.fill(nullptr);
    m_pCurTable = nullptr;
}

// ---- Query tests

int CQvScan::EarlyQueryTest(int what, std::uint8_t& decided) {
    if (!m_queryTest || decided || m_engine.m_pFilterField) return 0;
    const int r = m_queryTest(what);
    if (r < 0) return -1;
    if (r > 0) decided = 1;
    return 0;
}

int CQvScan::Reject(const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    if (e.m_nStickyError == 0) {
        ++m_nRecordsMade;
        ++m_readCounts.read;
        if (cancel && cancel() != 0) {
            e.m_bStopRequested |= 0x1;
            return QVERR_CANCELLED;
        }
    }
    for (QvTableSlot* t : m_usedSlots) t->m_dwState |= ST_SKIP_REFRESH;
    return QVERR_REJECTED;
}

void CQvScan::CopyToPrevious() {
    // Pre-processed totals read back in a replay keep the value the totals file gave.
    const bool keepReadTotals = ReplayPass() && (m_bTotalsSort || m_bQueryTotals);
    for (QvField* f : m_keptFields) {
        std::uint8_t* const prev = f->m_pPrevValue;
        const std::uint8_t* const cur = f->m_pValue;
        if (f->IsAlias() || !prev || !cur) continue;
        if (keepReadTotals && (f->m_bClass & 0x12) == 0x12) continue;
        if (prev - cur == 8 && !(f->m_dwKind & KIND_MEMO)) {
            // numbers and totals, most of what is kept: one word
            std::uint64_t w;
            std::memcpy(&w, cur, 8);
            std::memcpy(prev, &w, 8);
        } else if (f->m_dwKind & KIND_MEMO) {
            const auto attrs = f->m_prevMemo.attributes;
            const auto second = f->m_prevMemo.secondCopySize;
            f->m_prevMemo = f->m_memo;
            f->m_prevMemo.attributes = attrs;
            f->m_prevMemo.secondCopySize = second;
        } else {
            std::memcpy(f->m_pPrevValue, f->m_pValue, static_cast<std::size_t>(f->m_pPrevValue - f->m_pValue));
        }
        f->m_bPrevValueState = f->m_bValueState;
    }
}

// Every table's path bit becomes its saved state (the print-when tests read it).
void CQvScan::SaveTableStates() {
    for (QvTableSlot* s : m_usedSlots) s->m_dwState = (s->m_dwState & ~0x1000u) | ((s->m_dwState & ST_ON_PATH) ? 0x1000u : 0u);
}

// A lookup table's record decodes to the same values every time it is met in a run: the
// values of its columns are kept by record number and copied back instead of decoded again.
// Tables with memo or null-flag columns are always decoded.
void CQvScan::DecodeLookupRecord(int slot) {
    CQvComposite& e = m_engine;
    QvTableSlot* t = e.Slot(slot);
    if (slot >= static_cast<int>(m_lookupValues.size()) || !t->m_pNullFlagsCopy.empty() || t->m_nRecNo <= 0 ||
        (t->m_dwState & (ST_KEPT | ST_SKIP_REFRESH))) {
        DecodeTable(slot);
        return;
    }
    QvLookupValues& cache = m_lookupValues[static_cast<std::size_t>(slot)];
    if (cache.columns.empty() && !cache.refused) {
        for (QvField* f : e.FieldsOfTable(slot)) {
            if (f->m_dwKind & 0x82) continue;
            if ((f->m_dwKind & KIND_MEMO) || !f->m_pValue) {
                cache.refused = true;
                break;
            }
            if (f->m_dwKind & e.m_dwActiveMask) cache.columns.push_back({f, CQvComposite::ValueSize(*f, e.m_settings.longText)});
        }
        if (cache.refused) cache.columns.clear();
        for (const auto& c : cache.columns) cache.width += c.second + 1;
    }
    if (cache.refused || cache.columns.empty()) {
        DecodeTable(slot);
        return;
    }
    const std::size_t rec = static_cast<std::size_t>(t->m_nRecNo);
    if (rec < cache.present.size() && cache.present[rec]) {
        const std::uint8_t* p = cache.values.data() + rec * cache.width;
        for (const auto& [f, size] : cache.columns) {
            std::memcpy(f->m_pValue, p, size);
            f->m_bValueState = p[size];
            p += size + 1;
        }
        t->m_dwState &= ~0x0001u;
        return;
    }
    DecodeTable(slot);
    if (e.m_nStickyError || rec > kLookupValueLimit || cache.width * (rec + 1) > kLookupValueBytes) return;
    if (rec >= cache.present.size()) {
        const std::size_t size = std::max<std::size_t>(rec + 1, std::min<std::size_t>(static_cast<std::size_t>(t->m_nRecords) + 1, kLookupValueLimit + 1));
        cache.present.resize(size, 0);
        cache.values.resize(size * cache.width);
    }
    std::uint8_t* p = cache.values.data() + rec * cache.width;
    for (const auto& [f, size] : cache.columns) {
        std::memcpy(p, f->m_pValue, size);
        p[size] = f->m_bValueState;
        p += size + 1;
    }
    cache.present[rec] = 1;
}

// ---- Chains

int CQvScan::LookupColumn(QvField& column, bool pathMode, bool& leftChain) {
    CQvComposite& e = m_engine;
    const int slot = column.m_bTable;
    QvTableSlot* L = e.Slot(slot);
    leftChain = false;
    if (!L) return 0;
    const int r = SeekRelated(slot);
    if (r == 0) {
        DecodeLookupRecord(slot);
        return EarlyQueryTest(slot, m_queryDecided) < 0 ? -1 : 0;
    }
    if (r > 1) return r;
    const int rule = L->m_bLinkFlags & LINK_RULE_MASK;
    if (rule == LINK_BLANK) {
        e.GoToRecord(slot, 0);  // no record: no deletion mark of a record refused before
        DecodeTable(slot);
        return EarlyQueryTest(slot, m_queryDecided) < 0 ? -1 : 0;
    }
    if (rule == LINK_SKIP && pathMode) {
        leftChain = true;
        return 0;
    }
    if (rule == LINK_SKIP && m_engine.m_fatalError) m_engine.m_fatalError(33, 0);
    if (rule == LINK_SKIP) {
        e.GoToRecord(slot, 0);
        DecodeTable(slot);
        return 0;
    }
    e.m_pFailedSlot = L;
    return QVERR_LOOKUP;
}

// Evaluates one chain for the path (sweep 0: the fields that neither depend on a total nor are
// totals). Returns 0, -1 when the query rejects, or an engine code; leftChain when a lookup
// with the skip rule found nothing.
int CQvScan::EvalChain(QvField* chain, int sweep) {
    for (QvField* f = chain; f; f = f->m_pNextEval) {
        const bool related = TotalRelated(*f);
        if (sweep == 0 && related) continue;
        if (sweep > 0) {
            if (!related) continue;
            const bool pageLevel = f->m_bTotalLevel == LEVEL_PAGE || (f->m_dwRole & 0x0040);
            if ((sweep == 1) == pageLevel) continue;
        }
        const int r = EvalSweepField(*f, sweep);
        if (r != 0) return r;
    }
    return 0;
}

// One field of a chain in a sweep: 2 when a lookup left the chain, -1 when the record is
// rejected, else a scan status.
int CQvScan::EvalSweepField(QvField& field, int sweep) {
    QvField* f = &field;
    if (IsLookupColumn(*f)) {
        bool left = false;
        const int r = LookupColumn(*f, sweep == 0, left);
        if (r != 0) return r;
        if (left) return 2;
    } else if (IsTotal(*f)) {
        if (sweep > 0 && FieldInRun(*f) && TotalConditionTrue(*f)) {
            const int r = UpdateTotals(f, 0);
            if (r != 0) return r;
        }
    } else if (IsCalc(*f)) {
        if (!FieldInRun(*f)) return 0;
        if (f == m_engine.m_pFilterField && m_bFilterDone) return 0;
        if (!(f->m_dwKind & KIND_DEP1) || m_bTotalsOn) {
            if (f == m_engine.m_pFilterField) EvalRunFilter(*f);
            else EvalCalcField(*f);
            // A filter that fails on what is known rejects the record before the rest is read.
            if (sweep == 0 && f == m_engine.m_pFilterField && !m_bFilterUsesTotals && f->m_pValue[0] == 0) return -1;
            if (sweep == 0 && m_queryTest && EarlyQueryTest(-1 - m_engine.FieldIndex(f), m_queryDecided) < 0) return -1;
        }
    }
    return 0;
}

// The two sweeps' fields of a lone master: its own chain, then the special chain, each field
// where the sweep test of EvalChain puts it. A lookup column leaves the plan unused (its chain
// may be left part way), as does a master that is not the first of its siblings.
bool CQvScan::SweepPlanOfMaster(const QvTableSlot& master) {
    QvSweepPlan& plan = m_sweepPlan;
    if (plan.MadeFor(master.m_iFirstChainField, m_pSpecialChain)) return plan.usable;
    plan = QvSweepPlan{};
    plan.Begin(master.m_iFirstChainField, m_pSpecialChain);
    if (FirstSibling(const_cast<QvTableSlot*>(&master)) != &master) return false;
    for (QvField* chain : {m_engine.FieldAt(master.m_iFirstChainField), m_pSpecialChain}) {
        for (QvField* f = chain; f; f = f->m_pNextEval) {
            if (!TotalRelated(*f)) continue;
            if (IsLookupColumn(*f)) return false;
            const bool pageLevel = f->m_bTotalLevel == LEVEL_PAGE || (f->m_dwRole & 0x0040);
            QvSweepStep step;
            step.field = f;
            if (IsTotal(*f) && !f->IsAlias() && f->m_pTotalExpr.empty()) {
                const QvField* src = m_engine.FieldAt(f->m_iRefField);
                if (f->m_bTotalKind == TOTAL_COUNT && src) {
                    step.op = QvSweepStep::COUNT;
                    step.source = src;
                } else if (f->m_bTotalKind == TOTAL_SUM && src && (src->m_dwKind & KIND_TYPE_MASK) == KIND_NUMERIC) {
                    step.op = QvSweepStep::SUM;
                    step.source = src;
                }
            }
            plan.steps[pageLevel ? 1 : 0].push_back(step);
        }
    }
    plan.usable = true;
    return true;
}

// One totals sweep of a lone master by its plan. The plain sums and counts add in place, as the
// built-in totals would: a total outside the run, one the pre-pass works out, or one without a
// value buffer is left alone; a sum passes over a blank number.
int CQvScan::RunSweepSteps(int sweep) {
    const bool own = m_pTotalsHandler == nullptr;
    const std::uint32_t mask = m_engine.m_dwActiveMask;
    const bool prePass = PrePass();
    for (const QvSweepStep& step : m_sweepPlan.steps[static_cast<std::size_t>(sweep - 1)]) {
        QvField& t = *step.field;
        if (step.op == QvSweepStep::GENERAL || !own) {
            if (const int r = EvalSweepField(t, sweep); r != 0) return r;
            continue;
        }
        if (!(t.m_dwKind & mask) || !t.m_pValue || (!prePass && (t.m_bClass & 0x10))) continue;
        if (!step.source->m_pValue) continue;
        if (step.op == QvSweepStep::COUNT) {
            ++t.m_nTotalCount;
            StoreDouble(t.m_pValue, t.m_nTotalCount);
            continue;
        }
        const double v = LoadDouble(step.source->m_pValue);
        if (v == NULL_NUMBER) continue;
        ++t.m_nTotalCount;
        t.m_dTotalAcc += v;
        StoreDouble(t.m_pValue, t.m_dTotalAcc);
    }
    return 0;
}

int CQvScan::EvalChainOfTable(QvTableSlot& t, int sweep, bool& leftChain) {
    leftChain = false;
    QvTableSlot* first = FirstSibling(&t);
    if (first->m_iFirstChainField >= 0) {
        const int r = EvalChain(m_engine.FieldAt(first->m_iFirstChainField), sweep);
        if (r == 2) {
            leftChain = true;
            return 0;
        }
        if (r != 0) return r;
    }
    if (!first->m_pFirstChild) {
        const int r = EvalChain(m_pSpecialChain, sweep);
        if (r == 2) {
            leftChain = true;
            return 0;
        }
        return r;
    }
    return 0;
}

bool CQvScan::TotalConditionTrue(QvField& total) {
    if (total.m_pTotalExpr.empty()) return true;
    alignas(8) std::uint8_t buffer[520] = {};
    std::uint32_t state = 0;
    int second = 0;
    const int rc = m_calc->EvaluateExpression(total.m_pTotalExpr, buffer, 512, state, second);
    if (rc != 0) {
        if (m_engine.m_nOverflowKind == 0) m_engine.m_nOverflowKind = rc;
        m_engine.SetStickyError(QVERR_CALC_FAILED);
        m_engine.m_pOverflowField = &total;
        return false;
    }
    switch (static_cast<std::uint32_t>(total.m_nTotalCondType)) {
        case KIND_NUMERIC: {
            const double v = LoadDouble(buffer);
            return v != 0 && v != NULL_NUMBER && !std::isinf(v);
        }
        case KIND_LOGICAL: return buffer[0] != 0;
        case KIND_DATE: {
            std::int32_t d;
            std::memcpy(&d, buffer, 4);
            return d != BLANK_DATE && d != INVALID_DATE;
        }
        case KIND_DATETIME:
        case KIND_TIME: {
            const double t = LoadDouble(buffer + 4);
            return t != NULL_NUMBER && !std::isinf(t);
        }
        default: {
            std::size_t n = strnlen(reinterpret_cast<const char*>(buffer), 512);
            while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == m_settings.spaceSubstitute)) --n;
            return n > 0;
        }
    }
}

// ---- Making the next composite record

int CQvScan::PositionTable(QvTableSlot& t, bool enter) {
    CQvComposite& e = m_engine;
    const int slot = SlotOf(&t);
    if (slot == 0 && !t.m_pIndex) {
        for (;;) {
            if (t.m_nRecNo >= m_scope.highRecord) return 1;
            if (t.m_nRecNo >= t.m_nRecords) {
                // The header may promise records that the file no longer holds: that is a short
                // read, not the end of the data.
                std::uint8_t count[4] = {};
                if (t.m_fileTable.IsOpen() && t.m_fileTable.ReadExact(4, count)) {
                    const std::int64_t promised = Le32(count);
                    const std::int64_t held = t.m_nRecordLen > 0 ? (t.m_fileTable.Size() - t.m_nHeaderLen) / t.m_nRecordLen : 0;
                    if (promised > held && t.m_nRecNo < std::min<std::int64_t>(promised, m_scope.highRecord)) {
                        e.SetStickyError(QVERR_READ_RECORD, &t);
                        return QVERR_READ_RECORD;
                    }
                }
                return 1;
            }
            ++t.m_nRecNo;
            const int r = ReadRecord(0);
            if (r == 0) return 0;
            if (r > 1) return r;
            if (e.m_bStopRequested) return 0;
        }
    }
    if (slot == 0) return SkipIndexed(0, false);
    if (enter) {
        t.m_dwState |= ST_ON_PATH;
        const int r = SeekRelated(slot);
        if (r == 0) t.m_dwState |= ST_FOUND;
        return r;
    }
    return SkipRelated(slot);
}

int CQvScan::NextRecord(const std::function<int()>& cancel, int previous) {
    CQvComposite& e = m_engine;
    ++m_nChartRound;
    const bool prevRejected = previous == QVERR_REJECTED;
    e.m_pFailedSlot = nullptr;
    e.m_nStickyError = 0;
    e.m_bStopRequested = 0;
    if (cancel || m_pfnCancel) {
        m_pfnCancel = cancel;
        e.m_pfnCancel = cancel;
    }
    m_queryDecided = 0;
    if (m_queryReset) m_queryReset();
    QvTableSlot* master = e.Slot(0);
    if (!master) return QVERR_END_OF_DATA;
    if (!prevRejected && m_nRecordsMade > 0) {
        if (const int r = ScanNewTextValues(); r != 0) return r == 1 ? QVERR_NO_MEMORY : r;
        if (!m_bSortSkipsPrevious) CopyToPrevious();
        SaveTableStates();
    }
    if (!prevRejected && m_nRecordsMade > 0 && !m_bLoneGeneralWalk && !m_pfnCancel && !e.m_pfnCancel && m_pCurTable == master &&
        LonePlanUsable(*master)) {
        const int r = NextLoneRecord(*master, cancel);
        if (r != kWalkOn) return r;
    }
    if (m_nRecordsMade == 0) {
        master->m_dwState |= ST_ON_PATH;
        for (int i = 0; i < QV_MAX_SLOTS; ++i)
            if (QvTableSlot* s = e.Slot(i)) s->m_dwState &= ~ST_VISITED;
        if (EvalChain(m_pNoTableChain, 0) < 0) return Reject(cancel);
    }
    if (!m_pCurTable) m_pCurTable = master;
    if (!prevRejected) {
        for (QvTableSlot* a = m_pCurTable; a; a = a == master ? nullptr : a->m_pParent)
            for (QvTableSlot* s = FirstSibling(a); s; s = s->m_pNextSibling) s->m_dwState &= ~ST_VISITED;
    }

    QvTableSlot* T = m_pCurTable;
    bool enter = false;
    for (;;) {
        if (e.m_bStopRequested) return QVERR_CANCELLED;
        QvTableSlot* first = FirstSibling(T);
        first->m_dwState |= ST_VISITED;
        const int slot = SlotOf(T);
        int r = (T == master && (T->m_dwState & ST_NO_MATCH)) ? 1 : PositionTable(*T, enter);
        if (r > 1) {
            m_pCurTable = T;
            return r;
        }
        if (e.m_bStopRequested) return QVERR_CANCELLED;
        if (r == 1 && enter) {
            int rule = T->m_bLinkFlags & LINK_RULE_MASK;
            bool groupFailure = false;
            if ((T->m_bLinkFlags & LINK_GROUP_FAIL) && !T->m_pNextSibling) {
                bool anyFound = false;
                for (QvTableSlot* s = first; s && s != T; s = s->m_pNextSibling) anyFound |= (s->m_dwState & ST_FOUND) != 0;
                if (!anyFound) {
                    groupFailure = true;
                    rule = 0;
                }
            }
            if (rule == LINK_BLANK) {
                e.GoToRecord(slot, 0);
            } else if (rule == LINK_SKIP) {
                T->m_dwState &= ~ST_ON_PATH;
                T->m_nRecNo = 0;
                if (T->m_pNextSibling) {
                    T = T->m_pNextSibling;
                    enter = true;
                } else {
                    T = T->m_pParent;
                    enter = false;
                    m_queryDecided = 0;
                }
                continue;
            } else {
                T->m_dwState &= ~ST_ON_PATH;
                e.m_pFailedSlot = T;
                m_pCurTable = T;
                return groupFailure ? QVERR_GROUP_SCAN : QVERR_SCAN;
            }
        } else if (r == 1) {
            // The end of T's group.
            T->m_dwState &= ~ST_ON_PATH;
            T->m_nRecNo = 0;
            DecodeTable(slot);
            T->m_dwState |= ST_SKIP_REFRESH;
            T->m_dwState &= ~ST_VISITED;
            if (T->m_pNextSibling) {
                T = T->m_pNextSibling;
                enter = true;
                continue;
            }
            if (first->m_iFirstChainField >= 0) {
                for (QvField* f = e.FieldAt(first->m_iFirstChainField); f; f = f->m_pNextEval) {
                    if (IsLookupColumn(*f)) {
                        QvTableSlot* L = e.Slot(f->m_bTable);
                        L->m_nRecNo = 0;
                        L->m_dwState |= ST_BLANK_PARENT;
                        DecodeTable(f->m_bTable);
                    } else if (IsCalc(*f)) {
                        BlankField(*f);
                    }
                }
            }
            if (T == master) {
                m_pCurTable = master;
                return QVERR_END_OF_DATA;
            }
            T = T->m_pParent;
            enter = false;
            continue;
        }

        // Reading T. The previous values were taken at the start of the record already.
        if (!prevRejected && m_nRecordsMade > 0) T->m_dwState |= ST_SKIP_REFRESH;
        m_bFilterDone = false;
        if (T == master && m_pRunFilter && !m_filterOnlyMaster.empty()) {
            // A filter on the master's own columns is tried on those columns first; the rest of
            // the record is decoded only for a record it keeps.
            const bool kept = (T->m_dwState & ST_KEPT) != 0;
            DecodeTable(slot, m_filterOnlyMaster);
            if (e.m_nStickyError) {
                m_pCurTable = T;
                return e.m_nStickyError;
            }
            EvalRunFilter(*m_pRunFilter);
            if (m_pRunFilter->m_pValue[0] == 0) {
                m_pCurTable = T;
                return Reject(cancel);
            }
            m_bFilterDone = true;
            if (!kept) e.DecodeColumns(slot, m_filterOtherColumns);
        } else {
            DecodeTable(slot);
        }
        if (e.m_nStickyError) {
            m_pCurTable = T;
            return e.m_nStickyError;
        }
        if (EarlyQueryTest(slot, m_queryDecided) < 0) {
            m_pCurTable = T;
            return Reject(cancel);
        }
        bool left = false;
        const int c = EvalChainOfTable(*T, 0, left);
        if (c < 0) {
            m_pCurTable = T;
            return Reject(cancel);
        }
        if (c != 0) {
            m_pCurTable = T;
            return c;
        }
        if (left) {
            if (T->m_pNextSibling) {
                T = T->m_pNextSibling;
                enter = true;
            } else {
                enter = false;
                m_queryDecided = 0;
                if (T == master) continue;
            }
            continue;
        }
        if (T->m_pFirstChild) {
            for (QvTableSlot* s = T->m_pFirstChild; s; s = s->m_pNextSibling) s->m_dwState &= ~ST_FOUND;
            T = T->m_pFirstChild;
            enter = true;
            continue;
        }
        m_pCurTable = T;
        return CompleteRecord(cancel);
    }
}

bool CQvScan::LonePlanUsable(const QvTableSlot& master) {
    CQvComposite& e = m_engine;
    // What may change between records or runs is looked at each time.
    if (e.m_pFilterField || m_pRunFilter || m_queryTest || m_queryEvaluate || m_queryReset || m_notifyChart || e.m_onKeepPrevious ||
        m_bHasKeptMemos || !m_sortDecodeOnly.empty() || (master.m_dwState & (ST_NO_MATCH | ST_KEPT)) || !master.m_fileTable.IsOpen())
        return false;
    QvLonePlan& plan = m_lonePlan;
    if (plan.MadeFor(master.m_iFirstChainField, m_pSpecialChain)) return plan.usable;
    plan = QvLonePlan{};
    plan.Begin(master.m_iFirstChainField, m_pSpecialChain);
    if (master.m_pFirstChild || master.m_pIndex || e.SlotEnd() != 1 || !master.m_pNullFlagsCopy.empty() || master.m_nRecordLen <= 0)
        return false;
    // The first sweep of the walk works out what does not depend on the totals: with nothing of
    // that kind in the chains it has nothing to do.
    for (QvField* chain : {e.FieldAt(master.m_iFirstChainField), m_pSpecialChain})
        for (const QvField* f = chain; f; f = f->m_pNextEval)
            if (!TotalRelated(*f)) return false;
    // The active marks stay as they are for the run (a field added to one record gets its own
    // back): a column outside the run would only have its state cleared by the decoding.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext)
        if (f->m_bTable == 0 && !(f->m_dwKind & 0x82)) ((f->m_dwKind & e.m_dwActiveMask) ? plan.columns : plan.quiet).push_back(f);
    plan.usable = true;
    return true;
}

// The step of the general walk for a master alone: PositionTable and ReadRecord, then the
// decoding of DecodeRecord with the values already aged at the start of the record, then the
// record completed. The end of the scope or of the table is left to the general walk, which
// takes it from the record reached.
int CQvScan::NextLoneRecord(QvTableSlot& master, const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    const std::int32_t limit = std::min(m_scope.highRecord, master.m_nRecords);
    master.m_dwState |= ST_VISITED;
    const std::uint8_t* rec = nullptr;
    for (;;) {
        if (master.m_nRecNo >= limit) return kWalkOn;
        const std::int32_t recNo = ++master.m_nRecNo;
        if (!e.StepToRecord(master, recNo, rec)) return e.m_nStickyError;
        const bool deleted = rec[0] == '*';
        if ((deleted && !m_settings.includeDeleted) || (!deleted && !m_settings.includeUndeleted)) continue;
        break;
    }
    master.m_dwState &= ~ST_SKIP_REFRESH;
    m_bFilterDone = false;
    for (QvField* f : m_lonePlan.quiet) f->m_bValueState = 0;
    e.DecodeColumnsFrom(0, rec, m_lonePlan.columns);
    ++m_nLoneSteps;
    return CompleteRecord(cancel);
}

int CQvScan::CompleteRecord(const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    if (e.m_nStickyError == 0) {
        ++m_nRecordsMade;
        if (cancel && cancel() != 0) {
            e.m_bStopRequested |= 0x1;
            return QVERR_CANCELLED;
        }
        if (!m_engine.m_pFilterField) {
            if (m_queryEvaluate && m_queryEvaluate(PrePass() || !m_bTotalsOn ? 1 : 0) != 0) {
                --m_nRecordsMade;
                return Reject(cancel);
            }
        } else if (!m_bFilterUsesTotals) {
            if (!m_engine.m_pFilterField->m_pValue || m_engine.m_pFilterField->m_pValue[0] == 0) {
                --m_nRecordsMade;
                return Reject(cancel);
            }
        }
    }
    m_bTotalsPending = 1;
    ++m_readCounts.read;
    ++m_readCounts.selected;
    if (!m_bTotalsOn) {
        ++m_nRecordsRead;
        return e.m_nStickyError;
    }
    int r = TotalsSweeps();
    if (r == 0) r = UpdateTablesOffPath();
    if (r != 0) return r;
    ++m_nRecordsRead;
    return e.m_nStickyError;
}

// The tables the walk did not pass through for this record (siblings of the path and their
// lookups) keep values that may depend on the totals just brought up to date.
int CQvScan::UpdateTablesOffPath() {
    CQvComposite& e = m_engine;
    const QvTableSlot* T = m_pCurTable;
    if (!T) return 0;
    for (QvTableSlot* t : m_usedSlots) {
        if (!t || (t->m_dwState & ST_ON_PATH) || t->m_nLevel > T->m_nLevel || t->m_iFirstChainField < 0) continue;
        int steps = 0;
        for (QvField* f = e.FieldAt(t->m_iFirstChainField); f && steps <= e.m_nFields; f = f->m_pNextEval, ++steps) {
            if (IsLookupColumn(*f)) {
                bool left = false;
                const int r = LookupColumn(*f, false, left);
                if (r > 0) return r;
            } else if (f->IsAlias()) {
                if ((f->m_dwKind & KIND_MEMO) && FieldInRun(*f))
                    if (const QvField* target = e.FieldAt(f->m_iRefField)) f->m_memo = target->m_memo;
            } else if (IsCalc(*f) && FieldInRun(*f)) {
                EvalCalcField(*f);
            }
        }
    }
    return 0;
}

// ---- Chart notification

bool CQvScan::ChartWantsField(const QvField& f) const {
    if (!m_notifyChart || (!ReplayPass())) return false;
    if (!(f.m_dwRole & ROLE_FEEDS_CHART) || m_cache.active || m_bPrevRejected || m_bBlanking) return false;
    return !f.IsAlias() && !(f.m_bClass & 0x02) && !(f.m_dwKind & KIND_TOTAL_DEP) && f.m_pValue;
}

// A field is told of once per composite record, whether the scan decodes its table, the engine
// ages it before decoding or evaluating it, or the scan evaluates it.
void CQvScan::NotifyChartField(const QvField& f) {
    if (!ChartWantsField(f)) return;
    const int n = m_engine.FieldIndex(&f);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) >= m_chartToldAt.size()) m_chartToldAt.resize(static_cast<std::size_t>(n) + 1, -1);
    if (m_chartToldAt[static_cast<std::size_t>(n)] == m_nChartRound) return;
    m_chartToldAt[static_cast<std::size_t>(n)] = m_nChartRound;
    m_notifyChart(n);
}

void CQvScan::NotifyCharts() {
    ++m_nChartRound;
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) NotifyChartField(*f);
}

// The engine ages values in its own decoding too (before it decodes a table or evaluates a
// chain); with a chart in the report it tells the scan of every field it ages.
void CQvScan::HookChartToEngine() {
    if (m_notifyChart)
        m_engine.m_onKeepPrevious = [this](const QvField& f) {
            if (!m_bBlankDecode) NotifyChartField(f);
        };
    else
        m_engine.m_onKeepPrevious = nullptr;
    m_chartToldAt.clear();
}

void CQvScan::DecodeTable(int slot) {
    if (m_notifyChart) {
        DecodeTableTold(slot, nullptr);
        return;
    }
    // The plain sort pass reads the master's key columns alone.
    if (slot == 0 && !m_sortDecodeOnly.empty()) {
        m_engine.DecodeRecord(slot, m_sortDecodeOnly);
        return;
    }
    m_engine.DecodeRecord(slot);
}

void CQvScan::DecodeTable(int slot, const std::vector<QvField*>& only) {
    if (m_notifyChart) {
        DecodeTableTold(slot, &only);
        return;
    }
    m_engine.DecodeRecord(slot, only);
}

// The decoding with a chart in the report: the columns of a table that moves to a record are
// told of first; a blank record (number 0) is no change a chart is told of, neither in the
// columns nor in what the engine ages for it.
void CQvScan::DecodeTableTold(int slot, const std::vector<QvField*>* only) {
    CQvComposite& e = m_engine;
    const QvTableSlot* t = e.Slot(slot);
    if (t && t->m_nRecNo > 0)
        for (const QvField* f : e.FieldsOfTable(slot))
            if (!(f->m_dwKind & KIND_CALC)) NotifyChartField(*f);
    m_bBlankDecode = !t || t->m_nRecNo <= 0;
    if (!only && slot == 0 && !m_sortDecodeOnly.empty()) only = &m_sortDecodeOnly;
    if (only) e.DecodeRecord(slot, *only);
    else e.DecodeRecord(slot);
    m_bBlankDecode = false;
}

int CQvScan::TotalsSweeps() {
    int r = UpdateTotals(nullptr, 1);
    if (r != 0) return r;
    // A master without related tables is the whole walk.
    QvTableSlot* master = m_engine.Slot(0);
    const bool alone = master && !master->m_pFirstChild;
    for (int sweep = 1; sweep <= 2; ++sweep) {
        if (alone && SweepPlanOfMaster(*master)) {
            if ((master->m_dwState & ST_VISITED) && (r = RunSweepSteps(sweep)) != 0) return r;
        } else if (alone) {
            bool left = false;
            if ((master->m_dwState & ST_VISITED) && (r = EvalChainOfTable(*master, sweep, left)) != 0) return r;
        } else {
            ResetTreeWalk();
            for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk()) {
                if (!(t->m_dwState & ST_VISITED)) continue;
                bool left = false;
                r = EvalChainOfTable(*t, sweep, left);
                if (r != 0) return r;
            }
        }
        if (sweep == 1 && m_nScanMode == SCAN_REPLAY_PAGE_TOTALS) {
            r = UpdateTotals(nullptr, 2);
            if (r != 0) return r;
        }
    }
    return 0;
}

// The fields that count records (dependency bit 0x0800) are computed again for the record
// before: the band engine asks for it when a record moves to the next page.
int CQvScan::EvalCountDependent() { return EvalDependentOn(0x0800, true); }

void CQvScan::SetPageNumber(std::int32_t page) {
    m_nPageNumber = page;
    EvalDependentOn(0x0800, false);
}

// The calculations of the run whose type word has `bit`, in evaluation order; with
// `keepPrevious` each one's value moves to its previous half first. 1 when there were none.
int CQvScan::EvalDependentOn(std::uint32_t bit, bool keepPrevious) {
    bool any = false;
    auto chain = [&](QvField* f) {
        for (; f; f = f->m_pNextEval) {
            if (f->IsAlias() || !(f->m_dwKind & KIND_CALC) || !(f->m_dwKind & bit) || !FieldInRun(*f) || !f->m_pValue) continue;
            if (keepPrevious && f->m_pPrevValue && !(f->m_dwKind & KIND_MEMO)) {
                std::memcpy(f->m_pPrevValue, f->m_pValue, static_cast<std::size_t>(f->m_pPrevValue - f->m_pValue));
                f->m_bPrevValueState = f->m_bValueState;
            }
            EvalCalcField(*f);
            any = true;
        }
    };
    chain(m_pNoTableChain);
    ResetTreeWalk();
    for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk())
        if (t->m_iFirstChainField >= 0) chain(m_engine.FieldAt(t->m_iFirstChainField));
    chain(m_pSpecialChain);
    return any ? 0 : 1;
}

void CQvScan::RecomputeRecord() {
    --m_nRecordsRead;
    if (EvalCountDependent() == 0) {
        // The previous values are computed the same way, one record further back.
        for (QvField* f : m_keptFields) std::swap(f->m_pValue, f->m_pPrevValue);
        m_nRecordsRead -= 1;
        EvalCountDependent();
        m_nRecordsRead += 1;
        for (QvField* f : m_keptFields) std::swap(f->m_pValue, f->m_pPrevValue);
    }
    ++m_nRecordsRead;
}

int CQvScan::NextAccepted(const std::function<int()>& cancel) {
    int r;
    do r = NextRecord(cancel, m_nLastScanResult), m_nLastScanResult = r;
    while (r == QVERR_REJECTED);
    return r;
}

// ---- Position records

void CQvScan::TakeSnapshot(std::vector<std::uint32_t>& out) const {
    out.clear();
    for (int i = 0; i < m_engine.SlotEnd(); ++i) {
        const QvTableSlot* s = m_engine.Slot(i);
        if (!s) continue;
        std::uint32_t w = static_cast<std::uint32_t>(s->m_nRecNo) & 0x1FFFFFFFu;
        if (s->m_dwState & ST_VISITED) w |= 1u << 29;
        if (s->m_dwState & ST_ON_PATH) w |= 1u << 30;
        if (s->m_dwState & 0x0008) w |= 1u << 31;
        out.push_back(w);
    }
}

int CQvScan::NextRecordAt(const std::vector<std::uint32_t>& position, int previous) {
    CQvComposite& e = m_engine;
    ++m_nChartRound;
    const bool prevRejected = previous == QVERR_REJECTED;
    e.m_pFailedSlot = nullptr;
    e.m_nStickyError = 0;
    e.m_bStopRequested = 0;
    m_queryDecided = 0;
    const bool firstRecord = m_nRecordsMade == 0;
    if (!prevRejected && !firstRecord) {
        if (const int r = ScanNewTextValues(); r != 0) return r == 1 ? QVERR_NO_MEMORY : r;
        CopyToPrevious();
        SaveTableStates();
    }
    if (!prevRejected && !firstRecord && !m_bLoneGeneralWalk && !e.m_pfnCancel && !position.empty())
        if (QvTableSlot* master = e.Slot(0); master && LonePlanUsable(*master))
            if (const int r = NextLoneRecordAt(*master, position[0]); r != kWalkOn) return r;
    for (int i = 0; i < e.SlotEnd(); ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        s->m_dwState &= ~ST_VISITED;
        if (s->m_bLinkFlags & LINK_MANY) s->m_dwState &= ~ST_NO_MATCH;
    }
    if (firstRecord) EvalChain(m_pNoTableChain, 0);
    bool changed = false;
    std::size_t k = 0;
    for (int i = 0; i < e.SlotEnd(); ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        if (k >= position.size()) return QVERR_READ_COMPONENTS;
        const std::uint32_t w = position[k++];
        const std::int32_t rec = static_cast<std::int32_t>(w & 0x1FFFFFFFu);
        s->m_dwState &= ~0x0014u;
        if (s->m_nRecNo == rec && !firstRecord && !changed) {
            s->m_dwState |= ST_KEPT;
        } else {
            s->m_dwFileFlags |= FILE_FORCE_SEEK;
            changed = true;
        }
        if (w & (1u << 29)) FirstSibling(s)->m_dwState |= ST_VISITED;
        s->m_nRecNo = rec;
        if (rec > 0 && !(s->m_dwState & ST_KEPT) && e.GoToRecord(i, rec) != 0) {
            e.SetStickyError(QVERR_READ_RECORD, s);
            return e.m_nStickyError;
        }
        if (changed && !(s->m_dwState & 0x4000)) {
            // The previous values were taken at the start of the record already.
            if (!prevRejected && !firstRecord) s->m_dwState |= ST_SKIP_REFRESH;
            DecodeTable(i);
        }
        s->m_dwState &= ~0x040Cu;
        if (w & (1u << 31)) s->m_dwState |= 0x0008;
        if (w & (1u << 30)) s->m_dwState |= ST_ON_PATH;
    }
    // Sweep 0: the fields of the path; then the query or filter; then the totals.
    auto sweepZero = [&](QvTableSlot* first) {
        if (first->m_iFirstChainField >= 0) EvalChain(e.FieldAt(first->m_iFirstChainField), 0);
        if (!first->m_pFirstChild) EvalChain(m_pSpecialChain, 0);
    };
    if (QvTableSlot* master = e.Slot(0); master && !master->m_pFirstChild) {
        sweepZero(master);  // a master without related tables is the whole walk
    } else {
        ResetTreeWalk();
        for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk()) {
            if (!(FirstSibling(t)->m_dwState & ST_VISITED) && t != e.Slot(0)) continue;
            QvTableSlot* first = FirstSibling(t);
            if (first != t) continue;
            sweepZero(first);
        }
    }
    if (e.m_nStickyError) return e.m_nStickyError;
    if (m_engine.m_pFilterField && (!m_bFilterUsesTotals || ReplayPass())) {
        if (!m_engine.m_pFilterField->m_pValue || m_engine.m_pFilterField->m_pValue[0] == 0) return Reject({});
    } else if (!m_engine.m_pFilterField && m_queryEvaluate && m_bQueryTotals && m_queryEvaluate(0) != 0) {
        return Reject({});
    }
    return CountMadeRecord();
}

// A record the replay or the lone step made: its totals swept, then counted as made and read.
int CQvScan::CountMadeRecord() {
    if (m_bTotalsOn) {
        const int r = TotalsSweeps();
        if (r != 0) return r;
    }
    ++m_nRecordsMade;
    ++m_nRecordsRead;
    ++m_readCounts.read;
    ++m_readCounts.selected;
    m_bTotalsPending = 1;
    return m_engine.m_nStickyError;
}

int CQvScan::OpenReplayFiles(const std::string& name, bool readOnly) {
    m_nLastScanResult = 0;
    m_replay.positionFile = name;
    m_replay.components.Close();
    m_nGroupRemaining = 0;
    if (m_totalsFile.order.IsOpen() && !m_totalsFile.order.Seek(0)) return QVERR_OPEN_TOTALS_ORDER;
    if (!name.empty()) {
        if (!m_replay.positions.IsOpen() && !m_replay.positions.OpenExisting(name, readOnly)) {
            m_engine.m_pMissingFile = name;
            return QVERR_POSITION_FILE;
        }
        ResetScanState();
    }
    m_cache.readPos = m_cache.writePos = 0;
    m_cache.replay = 0;
    m_return.walk.pending = false;
    m_return.walkEnd = 0;
    return 0;
}

int CQvScan::ReplayNext() {
    const std::size_t n = 4 * static_cast<std::size_t>(m_engine.m_nSlots);
    std::vector<std::uint32_t>& words = m_replay.words;
    std::vector<std::uint8_t>& bytes = m_replay.bytes;
    words.resize(n / 4);
    bytes.resize(n);
    if (m_cache.replay) {
        if (!m_cache.Read(bytes.data(), n)) return QVERR_READ_CACHE;
        m_cache.readPos += static_cast<std::int64_t>(n);
        if (m_cache.readPos >= m_cache.writePos) m_cache.replay = 0;
    } else {
        if (ReplayPass() && (m_bTotalsSort || m_bQueryTotals) && m_totalsFile.file.IsOpen()) {
            while (m_nGroupRemaining == 0) {
                std::int32_t firstRecord = 0, count = 0;
                const int r = ReadTotalsDetail(firstRecord, count);
                if (r != 0) return r;
                if (!m_replay.positions.Seek(static_cast<std::int64_t>(firstRecord) * static_cast<std::int64_t>(n)))
                    return QVERR_READ_COMPONENTS;
                m_nGroupRemaining = count;
            }
            --m_nGroupRemaining;
        }
        const std::int64_t got = m_replay.positions.Read(bytes.data(), n);
        if (got == 0) {
            if (m_nLastScanResult != QVERR_REJECTED) {
                CopyToPrevious();
                SaveTableStates();
            }
            return QVERR_END_OF_DATA;
        }
        // A partial record is a damaged file, not the end of the data.
        if (got != static_cast<std::int64_t>(n)) return QVERR_READ_COMPONENTS;
    }
    std::memcpy(words.data(), bytes.data(), n);
    const bool lastReplayed = m_return.walk.pending && !m_cache.replay;
    const int r = NextRecordAt(words, m_nLastScanResult);
    if (lastReplayed) ResumeWalkAfterReplay();
    return r;
}

int CQvScan::ScanNext(const std::function<int()>& cancel) {
    const std::size_t n = 4 * static_cast<std::size_t>(m_engine.m_nSlots);
    int r;
    do {
        if (!m_cache.replay && !m_replay.positions.IsOpen() && m_return.walkEnd != 0) {
            // Taken at the start of every step, also the one that ends the data.
            if (m_nLastScanResult != QVERR_REJECTED && m_nRecordsMade > 0) {
                CopyToPrevious();
                SaveTableStates();
            }
            r = m_return.walkEnd;
            m_return.walkEnd = 0;
        } else if (!m_cache.replay && !m_replay.positions.IsOpen()) {
            r = NextRecord(cancel, m_nLastScanResult);
            if (r == 0) {
                std::vector<std::uint32_t> snap;
                if (PrePass()) {
                    if (!m_replay.components.IsOpen()) {
                        m_replay.positionFile = TempFileName("TMP");
                        DeleteFileIfExists(m_replay.positionFile);
                        if (!m_replay.components.Create(m_replay.positionFile)) r = QVERR_CREATE_COMPONENTS;
                        else m_replay.componentsCreated = 1;
                    }
                    if (r == 0) {
                        TakeSnapshot(snap);
                        if (!m_replay.components.Write(snap.data(), n)) r = QVERR_WRITE_COMPONENTS;
                    }
                } else if (m_cache.active) {
                    TakeSnapshot(snap);
                    if (!m_cache.Write(snap.data(), n)) r = QVERR_WRITE_CACHE;
                    else m_cache.writePos += static_cast<std::int64_t>(n);
                }
            } else if (r != QVERR_REJECTED && PrePass()) {
                m_replay.components.Close();
            }
        } else {
            if (cancel && cancel() != 0) return QVERR_CANCELLED;
            r = ReplayNext();
        }
        m_nLastScanResult = r;
    } while (r == QVERR_REJECTED);
    return r;
}

// ---- Record cache

// The look-ahead writes a record or two to the cache and reads them back straight away, at
// nearly every page end: the newest part of the cache stays in memory and goes to the file in
// blocks, so that a look-ahead costs no file access. The file holds the same bytes in the end.
bool QvRecordCache::FlushTail() {
    if (tail.empty()) return true;
    const bool ok = file.Seek(tailBase) && file.Write(tail.data(), tail.size());
    tail.clear();
    return ok;
}

bool QvRecordCache::Write(const void* data, std::size_t n) {
    constexpr std::size_t kTailBytes = 64 * 1024;
    if (!tail.empty() && writePos != tailBase + static_cast<std::int64_t>(tail.size()) && !FlushTail()) return false;
    if (tail.empty()) tailBase = writePos;
    const auto* p = static_cast<const std::uint8_t*>(data);
    tail.insert(tail.end(), p, p + n);
    return tail.size() < kTailBytes || FlushTail();
}

bool QvRecordCache::Read(void* data, std::size_t n) {
    const std::int64_t end = tailBase + static_cast<std::int64_t>(tail.size());
    if (!tail.empty() && readPos >= tailBase && readPos + static_cast<std::int64_t>(n) <= end) {
        std::memcpy(data, tail.data() + (readPos - tailBase), n);
        return true;
    }
    if (!FlushTail() || !file.Seek(readPos)) return false;
    return file.Read(data, n) == static_cast<std::int64_t>(n);
}

int CQvScan::SaveRecordState() {
    if (m_cache.active) return QVERR_RECORD_CACHE;
    if (!m_replay.positions.IsOpen() && !m_cache.file.IsOpen()) {
        m_cache.tail.clear();
        if (!m_cache.file.Create(TempFileName("CAC"))) return QVERR_CREATE_CACHE;
        m_cache.created = 1;
    }
    m_return.counters = {m_nRecordsRead, m_nGroupRemaining, static_cast<std::int32_t>(m_cache.readPos), m_nRecordsMade,
                         m_pCurTable ? SlotOf(m_pCurTable) : 0};
    m_return.slots.clear();
    // No slot past the last one in use holds a table; the look-ahead saves at nearly every page end.
    for (int i = 0, end = m_engine.SlotEnd(); i < end; ++i)
        if (const QvTableSlot* s = m_engine.Slot(i)) {
            m_return.slots.push_back(s->m_dwState);
            m_return.slots.push_back(static_cast<std::uint32_t>(s->m_nRecNo));
            m_return.slots.push_back(s->m_dwFileFlags);
        }
    // The look-ahead saves at nearly every page end: the buffers are kept from save to save.
    std::size_t saved = 0;
    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext, ++saved) {
        if (saved == m_return.values.size()) m_return.values.emplace_back();
        m_return.values[saved].assign(f->m_valueStore.begin(), f->m_valueStore.end());
    }
    m_return.values.resize(saved);
    m_return.counters.push_back(static_cast<std::int32_t>(m_replay.positions.IsOpen() ? m_replay.positions.Tell() : 0));
    m_cache.active = 1;
    ++m_nRecordsRead;
    return 0;
}

void CQvScan::KeepWalkPosition() {
    QvWalkResume& w = m_return.walk;
    w.slots.clear();
    for (int i = 0, end = m_engine.SlotEnd(); i < end; ++i)
        if (const QvTableSlot* s = m_engine.Slot(i))
            w.slots.insert(w.slots.end(), {s->m_dwState, static_cast<std::uint32_t>(s->m_nRecNo), s->m_dwFileFlags});
    w.curSlot = m_pCurTable ? SlotOf(m_pCurTable) : 0;
    // Only the slots in use hold a group mark; the look-ahead runs at nearly every page end.
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(m_engine.SlotEnd()), m_groupAhead.size());
    w.groupAhead.assign(m_groupAhead.begin(), m_groupAhead.begin() + static_cast<std::ptrdiff_t>(used));
    w.ended = m_nLastScanResult != QVERR_REJECTED ? m_nLastScanResult : 0;
    w.pending = true;
}

// The replay has made the last record the walk read ahead: the tables stand on the same
// records, so the walk's own marks of where it is go back in place and its next step moves on
// from that record.
void CQvScan::ResumeWalkAfterReplay() {
    QvWalkResume& w = m_return.walk;
    if (!w.pending) return;
    w.pending = false;
    std::size_t k = 0;
    for (int i = 0, end = m_engine.SlotEnd(); i < end && k + 3 <= w.slots.size(); ++i)
        if (QvTableSlot* s = m_engine.Slot(i)) {
            s->m_dwState = w.slots[k++];
            s->m_nRecNo = static_cast<std::int32_t>(w.slots[k++]);
            s->m_dwFileFlags = w.slots[k++];
        }
    m_pCurTable = m_engine.Slot(w.curSlot);
    std::copy_n(w.groupAhead.begin(), std::min(w.groupAhead.size(), m_groupAhead.size()), m_groupAhead.begin());
    m_return.walkEnd = w.ended;
}

int CQvScan::RestoreRecordState() {
    if (m_return.counters.empty()) return QVERR_NOTHING_SAVED;
    // A look-ahead that ended inside an earlier replay left the walk where that replay's
    // position says; one that went on with the walk left it here.
    if (!m_return.walk.pending && !m_replay.positions.IsOpen()) KeepWalkPosition();
    std::size_t k = 0;
    for (int i = 0, end = m_engine.SlotEnd(); i < end; ++i)
        if (QvTableSlot* s = m_engine.Slot(i); s && k + 2 < m_return.slots.size() + 1) {
            s->m_dwState = m_return.slots[k++];
            s->m_nRecNo = static_cast<std::int32_t>(m_return.slots[k++]);
            s->m_dwFileFlags = m_return.slots[k++] | FILE_FORCE_SEEK;
        }
    std::size_t j = 0;
    for (QvField* f = m_engine.m_pFieldList; f && j < m_return.values.size(); f = f->m_pNext, ++j)
        // A field that gained its previous value since the save (a memo's reference) gets its
        // current value back in the first half.
        if (!m_return.values[j].empty() && f->m_valueStore.size() >= m_return.values[j].size())
            std::copy(m_return.values[j].begin(), m_return.values[j].end(), f->m_valueStore.begin());
    m_nRecordsRead = m_return.counters[0];
    m_nGroupRemaining = m_return.counters[1];
    m_cache.readPos = m_return.counters[2];
    m_nRecordsMade = m_return.counters[3];
    m_pCurTable = m_engine.Slot(m_return.counters[4]);
    if (m_replay.positions.IsOpen()) m_replay.positions.Seek(m_return.counters[5]);
    if (m_cache.readPos < m_cache.writePos) m_cache.replay = 1;
    else if (m_return.walk.pending) {
        // Nothing read ahead: the walk goes on from the record it was saved at, and a step
        // that ended the data there ends it again.
        m_return.walk.pending = false;
        m_return.walkEnd = m_return.walk.ended;
    }
    m_cache.active = 0;
    m_return.counters.clear();
    return 0;
}

// The general replay of the one slot of a lone master that moves to another record: positioned,
// its columns decoded from the plan with the values already aged at the start of the record,
// then the totals. A word that keeps the record, or one the table may not hold, is left to the
// general replay, which also checks it against the file.
int CQvScan::NextLoneRecordAt(QvTableSlot& master, std::uint32_t word) {
    CQvComposite& e = m_engine;
    const std::int32_t rec = static_cast<std::int32_t>(word & 0x1FFFFFFFu);
    if (rec <= 0 || rec > master.m_nRecords || rec == master.m_nRecNo || (master.m_dwState & 0x4000)) return kWalkOn;
    master.m_dwState &= ~0x0014u;
    if (master.m_bLinkFlags & LINK_MANY) master.m_dwState &= ~ST_NO_MATCH;
    master.m_dwFileFlags |= FILE_FORCE_SEEK;
    if (word & (1u << 29)) master.m_dwState |= ST_VISITED;
    master.m_nRecNo = rec;
    const std::uint8_t* bytes = nullptr;
    if (!e.StepToRecord(master, rec, bytes)) return e.m_nStickyError;
    master.m_dwState &= ~ST_SKIP_REFRESH;
    for (QvField* f : m_lonePlan.quiet) f->m_bValueState = 0;
    e.DecodeColumnsFrom(0, bytes, m_lonePlan.columns);
    ++m_nLoneSteps;
    master.m_dwState &= ~0x040Cu;
    if (word & (1u << 31)) master.m_dwState |= 0x0008;
    if (word & (1u << 30)) master.m_dwState |= ST_ON_PATH;
    if (e.m_nStickyError) return e.m_nStickyError;
    return CountMadeRecord();
}

}  // namespace qvdata
