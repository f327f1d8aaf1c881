// The record sort: the selected composite records are handed to the external sort keyed on the
// report's sort entries, and the sorted result is written as a position file that the printing
// pass replays.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/query/query.h"
#include "qvwrun/data/query/sort.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_marks.h"
#include "qvwrun/data/scan/scan_fields.h"

namespace qvscan {

namespace {

// The records of a master alone read one after the other from blocks of whole records, each
// taken as the walk of the plain sort pass would take it but without positioning the table on
// it. It starts after a record the walk made and stops at the end of the range, at a short read
// (the walk reads that record again and reports it) and at a cancel request (the walk asks
// again); Stop leaves the master as the walk would have left it.
class PlainMasterReader {
public:
    explicit PlainMasterReader(CQvScan& scan) : scan_(scan) {}

    bool Start() {
        CQvComposite& e = scan_.m_engine;
        master_ = e.Slot(0);
        if (!master_ || scan_.m_nLastScanResult != 0 || scan_.m_pCurTable != master_ || (master_->m_dwState & (ST_NO_MATCH | 0x0004)) ||
            !master_->m_fileTable.IsOpen() || e.m_bStopRequested || e.m_nStickyError || master_->m_nRecordLen <= 0)
            return false;
        std::vector<std::uint32_t> snap;
        scan_.TakeSnapshot(snap);
        if (snap.size() != 1) return false;
        // The position words as the snapshot makes them: the master visited, on the path as it is.
        base_ = (snap[0] & (1u << 30)) | (1u << 29);
        last_ = std::min(master_->m_nRecords, scan_.m_scope.highRecord);
        cur_ = start_ = master_->m_nRecNo;
        if (cur_ >= last_) return false;
        length_ = master_->m_nRecordLen;
        blockRecords_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(kBlockBytes / static_cast<std::size_t>(length_)));
        block_.resize(static_cast<std::size_t>(length_) * static_cast<std::size_t>(std::min(blockRecords_, last_ - cur_)));
        at_ = held_ = made_ = 0;
        lastTaken_ = cancelled_ = false;
        return true;
    }

    // The bytes of the next record the pass takes, or null where the walk is to go on.
    const std::uint8_t* Next() {
        while (true) {
            if (at_ == held_ && !Fill()) return nullptr;
            const std::uint8_t* p = block_.data() + static_cast<std::size_t>(at_) * static_cast<std::size_t>(length_);
            if (scan_.m_pfnCancel && scan_.m_pfnCancel() != 0) {
                cancelled_ = true;  // the walk takes this record and asks again
                return nullptr;
            }
            ++at_;
            cur_ = blockFirst_ + at_ - 1;
            const bool deleted = p[0] == '*';
            lastTaken_ = deleted ? scan_.m_settings.includeDeleted : scan_.m_settings.includeUndeleted;
            if (!lastTaken_) continue;
            ++made_;
            ++scan_.m_readCounts.read;
            ++scan_.m_readCounts.selected;
            position_ = (static_cast<std::uint32_t>(cur_) & 0x1FFFFFFFu) | base_ | (deleted ? 1u << 31 : 0u);
            return p;
        }
    }
    std::uint32_t Position() const { return position_; }

    // Leaves the master on the last record read, its key columns decoded when it was taken; 0,
    // or the error of positioning it.
    int Stop() {
        if (cur_ == start_) return 0;
        const std::int32_t made = made_;
        made_ = 0;
        start_ = cur_;
        return scan_.CatchUpPlainRecords(cur_, made, lastTaken_);
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t(128) << 10;
    bool Fill() {
        const std::int32_t next = cur_ + 1;
        if (cancelled_ || next > last_) return false;
        const std::int32_t want = std::min(blockRecords_, last_ - next + 1);
        const std::size_t bytes = static_cast<std::size_t>(want) * static_cast<std::size_t>(length_);
        const std::int64_t got =
            master_->m_fileTable.ReadRecordsAt(master_->RecordOffset(next), std::span(block_.data(), bytes));
        const std::int32_t whole = got > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(got / length_, want)) : 0;
        if (whole == 0) return false;
        // A short read: the records held are taken, and the walk reads the next one and reports it.
        if (whole < want) last_ = next + whole - 1;
        blockFirst_ = next;
        at_ = 0;
        held_ = whole;
        return true;
    }

    CQvScan& scan_;
    QvTableSlot* master_ = nullptr;
    std::vector<std::uint8_t> block_;
    std::uint32_t base_ = 0, position_ = 0;
    std::int32_t last_ = 0, start_ = 0, cur_ = 0, length_ = 0, blockRecords_ = 1, blockFirst_ = 0;
    std::int32_t at_ = 0, held_ = 0, made_ = 0;
    bool lastTaken_ = false, cancelled_ = false;
};

class ScanSortSource : public qvscan::QvSortSource {
public:
    ScanSortSource(CQvScan& scan, QvScanFields& fields, const std::vector<int>& keyFields) : scan_(scan), fields_(fields) {
        for (int f : keyFields) keys_.push_back({f, scan_.m_engine.FieldAt(f), fields_.FieldInfo(f).Kind()});
    }

    int NextRecord() override {
        // In the plain pass the records after one the walk made are read from blocks of the
        // master's records, their key columns decoded from the bytes.
        if (reading_) {
            if (const std::uint8_t* p = reader_.Next()) {
                fromReader_ = true;
                if (scan_.m_engine.DecodeColumnsFrom(0, p, scan_.m_sortDecodeOnly)) return lastResult_ = 0;
                reading_ = false;
                reader_.Stop();
                return lastResult_ = scan_.m_nLastScanResult = scan_.m_engine.m_nStickyError;
            }
            reading_ = false;
            if (const int r = reader_.Stop(); r != 0) return lastResult_ = r;
        }
        fromReader_ = false;
        const int r = scan_.m_bPlainSortPass ? scan_.NextSortRecord(scan_.m_pfnCancel) : scan_.NextAccepted(scan_.m_pfnCancel);
        lastResult_ = r;
        if (r == 0 && scan_.m_bPlainSortPass) reading_ = reader_.Start();
        return r;
    }
    std::size_t BuildRecord(std::uint8_t* buffer, std::size_t capacity, int slots) override {
        qvscan::QvSortRecordWriter w(buffer, capacity, slots);
        if (fromReader_) {
            if (slots > 0) w.SetSlot(0, reader_.Position());
        } else {
            scan_.TakeSnapshot(snapshot_);
            for (int i = 0; i < slots && i < static_cast<int>(snapshot_.size()); ++i) w.SetSlot(i, snapshot_[static_cast<std::size_t>(i)]);
        }
        for (const Key& k : keys_) {
            const bool available = k.field && scan_.IsFieldOnPath(*k.field);
            if (k.field && k.kind != qvvalues::FT_MEMO) {
                // The field's value as the engine's field source gives it, read in place.
                const auto flags = static_cast<std::uint8_t>((available ? qvscan::SORT_KEY_AVAILABLE : 0) |
                                                             (k.field->m_bValueState & qvscan::SORT_KEY_STATE_MASK));
                qvscan::AddKeyValue(w, k.kind, k.field->m_pValue, flags);
            } else {
                qvscan::AddFieldKey(w, fields_, k.number, k.kind, available);
            }
        }
        return w.Finish();
    }
    // As many open table files as are open, at most n, make room for the merge's run files.
    void ReleaseFiles(int n) override {
        released_ = scan_.m_engine.ReleaseFileHandles(std::min(n, scan_.m_engine.m_nOpenFiles)) == 0;
    }
    void ReopenFiles() override {
        if (!released_) return;
        released_ = false;
        // The master index takes the key type of the scope again.
        if (scan_.m_scope.type != 0) scan_.m_engine.m_chScopeType = scan_.m_scope.type;
        scan_.m_engine.ReopenIndexes();
    }
    // Only the position words go out: the result is a position file.
    bool WriteRecord(std::FILE* out, const std::uint8_t* record, std::size_t length) override {
        const std::size_t n = 4 * snapshot_.size();
        return length >= 8 + n && fwrite_unlocked(record + 8, 1, n, out) == n;
    }
    // A sort made in memory: its position words go out in large writes.
    bool WriteRecords(std::FILE* out, const std::uint8_t* base, std::span<const std::uint32_t> offsets) override {
        const std::size_t n = 4 * snapshot_.size();
        std::vector<std::uint8_t> block;
        block.reserve(std::min<std::size_t>(offsets.size() * n, std::size_t(1) << 16));
        for (const std::uint32_t offset : offsets) {
            const std::uint8_t* rec = base + offset;
            std::uint32_t length;
            std::memcpy(&length, rec, 4);
            if (length < 8 + n) return false;
            block.insert(block.end(), rec + 8, rec + 8 + n);
            if (block.size() >= (std::size_t(1) << 16)) {
                if (fwrite_unlocked(block.data(), 1, block.size(), out) != block.size()) return false;
                block.clear();
            }
        }
        return block.empty() || fwrite_unlocked(block.data(), 1, block.size(), out) == block.size();
    }
    bool CancelRequested() override { return scan_.m_engine.m_bStopRequested != 0; }
    void ShowError(int, const std::string& text) override {
        if (scan_.m_engine.m_showMessage) scan_.m_engine.m_showMessage(text);
    }
    int lastResult_ = 0;

private:
    CQvScan& scan_;
    QvScanFields& fields_;
    // A key field: its number, the field and its kind, looked up once for the whole pass.
    struct Key {
        int number;
        const QvField* field;
        std::uint32_t kind;
    };
    std::vector<Key> keys_;
    std::vector<std::uint32_t> snapshot_;
    PlainMasterReader reader_{scan_};
    bool reading_ = false, fromReader_ = false;
    bool released_ = false;
};

// What the rules are told of the report's fields: a rule on a total worked out before the
// printing pass, or on a field that depends on one, is decided on the complete record once the
// totals are known, and counts as met while they are not (in the pass that works them out).
class PreTotalRoles : public QvQueryFieldRoles {
public:
    explicit PreTotalRoles(CQvComposite& engine) : engine_(engine) {}
    bool NeedsTotals(int field) const override {
        const QvField* f = engine_.FieldAt(field);
        return f && (f->m_bClass & 0x10);
    }
    bool OnlyOnCompleteRecord(int field) const override { return NeedsTotals(field); }

private:
    CQvComposite& engine_;
};

}  // namespace

bool CQvScan::QueryUsesPreTotals() const {
    if (!m_query || m_engine.m_queryCode.empty()) return false;
    std::vector<std::uint8_t> code = m_engine.m_queryCode;
    bool uses = false;
    QvQueryRules::WalkQueryFields(code, [&](int field) {
        const QvField* f = field >= 0 ? m_engine.FieldAt(field) : nullptr;
        uses = uses || (f && (f->m_bClass & 0x10));
        return field;
    });
    return uses;
}

int CQvScan::AttachQuery(std::span<const std::uint8_t> queryCode) {
    auto roles = std::make_shared<PreTotalRoles>(m_engine);
    auto query = std::make_shared<qvscan::QvCompiledQuery>(*m_calc, roles.get());
    const int r = query->CompileQuery(queryCode);
    if (r != 0) return r;
    query->PrepareQueryTree();
    // The engine keeps the rules too: the QUERY() use check and the query description read them.
    m_engine.m_queryCode.assign(queryCode.begin(), queryCode.end());
    // Offers in scan order: each table's columns, and each calculated field by itself.
    std::vector<qvscan::QvCompiledQuery::Offer> offers;
    for (int slot = 0; slot < QV_MAX_SLOTS; ++slot) {
        if (!m_engine.Slot(slot)) continue;
        qvscan::QvCompiledQuery::Offer o{slot, {}};
        for (QvField* f : m_engine.FieldsOfTable(slot))
            if (!(f->m_dwKind & KIND_CALC) && !f->IsAlias()) o.fields.push_back(m_engine.FieldIndex(f));
        offers.push_back(std::move(o));
    }
    for (int i = 0; i < m_engine.m_nFields; ++i)
        if (const QvField* f = m_engine.FieldAt(i); (f->m_dwKind & KIND_CALC) && !f->IsAlias()) offers.push_back({-1 - i, {i}});
    query->MarkQueryDependencies(offers);
    qvscan::QvCompiledQuery* q = query.get();
    m_queryTest = [q](int id) { return q->EarlyQueryTest(id); };
    // Only a pass that replays the records group by group knows the totals worked out before it.
    m_queryEvaluate = [this, q](int mode) {
        return q->EvaluateQuery(!ReplayPass() || (mode == 0 && m_bTotalsPending != 0));
    };
    m_queryReset = [q] { q->ResetQueryTree(); };
    m_query = query;
    m_queryRoles = roles;
    return 0;
}

// The pool grows with the master so that the sort records of all its records fit in memory
// and the sort writes no run file, up to the memory budget; beyond it the runs are merged. Its
// record pointers take a tenth of the pool, four bytes a record. The pool is not filled in
// advance: what the records do not take is never touched.
std::size_t CQvScan::SortPoolSize(std::size_t slots) const {
    const QvTableSlot* master = m_engine.Slot(0);
    const std::size_t records = master && master->m_nRecords > 0 ? static_cast<std::size_t>(master->m_nRecords) : 0;
    std::size_t record = 8 + 4 * slots;
    for (const QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        const QvField* f = m_engine.FieldAt(s.field);
        if (!f) break;
        switch (qvscan::SortKeyTypeOf(f->m_dwKind & KIND_TYPE_MASK)) {
            case qvscan::SK_CHARACTER:
                record +=
                    2 + ((f->m_dwKind & qvdata::KIND_MEMO) ? 254
                                                           : static_cast<std::size_t>(std::clamp(f->m_nWidth, 1, 254)));
                break;
            case qvscan::SK_DATETIME: record += 13; break;
            default: record += 9; break;
        }
    }
    // Room to spare, so that records the header does not count yet still fit; each record also
    // keeps the sort's room in the pool's first nine tenths and its offset in the last tenth.
    const std::size_t inRecords = record * 5 / 4 + 1 + qvscan::SORT_ROOM_PER_RECORD;
    const std::size_t perRecord = std::max<std::size_t>(inRecords * 10 / 9 + 1, 44);
    const std::size_t least = m_settings.sortPoolSize ? m_settings.sortPoolSize : qvscan::SORT_DEFAULT_POOL;
    const std::size_t budget = std::max(m_settings.sortMemoryBudget, least);
    if (records > 0 && perRecord > budget / records) return budget;
    return std::clamp(records * perRecord, least, budget);
}

// The plain sort pass over a master alone, without its index: a record is positioned and its
// key columns decoded as the general walk does it, without the walk's chains, which have
// nothing to work out here (no related table, no selection, no calculation in the run, totals
// off). The first record and the end of the data take the general walk.
int CQvScan::NextSortRecord(const std::function<int()>& cancel) {
    CQvComposite& e = m_engine;
    QvTableSlot* master = e.Slot(0);
    if (!master || m_nRecordsMade == 0 || m_nLastScanResult != 0 || m_pCurTable != master || (master->m_dwState & ST_NO_MATCH))
        return NextAccepted(cancel);
    BeginRecord();
    SaveTableStates();
    master->m_dwState |= ST_VISITED;
    int r = PositionTable(*master, false);
    if (r == 1) return NextAccepted(cancel);
    if (r > 1) return m_nLastScanResult = r;
    if (e.m_bStopRequested) return m_nLastScanResult = QVERR_CANCELLED;
    master->m_dwState |= ST_SKIP_REFRESH;
    m_bFilterDone = false;
    DecodeTable(0);
    r = e.m_nStickyError ? e.m_nStickyError : CompleteRecord(cancel);
    return m_nLastScanResult = r;
}

int CQvScan::CatchUpPlainRecords(std::int32_t recNo, std::int32_t made, bool taken) {
    CQvComposite& e = m_engine;
    m_nRecordsMade += made;
    m_nRecordsRead += made;
    if (const int r = e.GoToRecord(0, recNo); r != 0) return m_nLastScanResult = r;
    if (taken) {
        e.Slot(0)->m_dwState |= ST_VISITED | ST_SKIP_REFRESH;
        DecodeTable(0);
        if (e.m_nStickyError) return m_nLastScanResult = e.m_nStickyError;
    }
    return 0;
}

int CQvScan::SortOnFoldedKey(const std::string& outputName, const QvField& key, int width, bool ascending) {
    auto fail = [&](const char* message) {
        if (message && m_engine.m_showMessage) m_engine.m_showMessage(message);
        std::error_code ec;
        if (!m_settings.keepTempFiles) std::filesystem::remove(outputName, ec);
        return 1;
    };
    try {
        const QvTableSlot* master = m_engine.Slot(0);
        std::vector<qvscan::QvFlatSortEntry> entries;
        entries.reserve(master && master->m_nRecords > 0 ? static_cast<std::size_t>(master->m_nRecords) : 0);
        std::vector<std::uint32_t> snap;
        int r;
        // The walk makes the first record and the end of the data; the records between come
        // straight from the file.
        PlainMasterReader reader(*this);
        while ((r = NextSortRecord(m_pfnCancel)) == 0) {
            TakeSnapshot(snap);
            entries.push_back({qvscan::FoldNumberKey(LoadDouble(key.m_pValue), key.m_bValueState, ascending),
                               snap.empty() ? 0u : snap[0]});
            if (!reader.Start()) continue;
            while (const std::uint8_t* p = reader.Next()) {
                double v;
                const bool number = CQvComposite::ColumnNumber(key, p + key.m_nRecPos, width, v);
                entries.push_back({qvscan::FoldNumberKey(v, number ? 0 : 0x01, ascending), reader.Position()});
            }
            if ((r = reader.Stop()) != 0) break;
        }
        if (r == QVERR_CANCELLED) {
            fail(nullptr);
            return QVERR_CANCELLED;
        }
        if (r != QVERR_END_OF_DATA) return fail("");
        qvscan::SortFlatEntries(entries);
        if (!qvscan::WriteFlatPositions(outputName, entries)) return fail("Cannot create sort temporary file");
        return 0;
    } catch (const std::bad_alloc&) {
        return fail("Insufficient memory");
    }
}

int CQvScan::SortRecords(const std::string& outputName) {
    std::vector<qvscan::QvSortKey> keys;
    std::vector<int> fields;
    for (const QvSortEntry& s : m_aSort) {
        if (s.field < 0) break;
        const QvField* f = m_engine.FieldAt(s.field);
        if (!f) return 1;
        keys.push_back({qvscan::SortKeyTypeOf(f->m_dwKind & KIND_TYPE_MASK), !(s.options & 0x02)});
        fields.push_back(s.field);
    }
    if (keys.empty()) return 0;
    std::vector<std::uint32_t> snap;
    TakeSnapshot(snap);
    ScanSortSource source(*this, *m_fields, fields);
    qvscan::QvSortJob job(keys, static_cast<int>(snap.size()), SortPoolSize(snap.size()));
    job.SetKeepTemporaryFiles(m_settings.keepTempFiles);
    m_nLastScanResult = 0;
    // The sort pass wants each record's keys and position only: the totals are made when the
    // sorted records are replayed, where they start again with the first record. They are kept
    // on when the selection or a key could depend on them.
    bool totalsWanted = m_pTotalsHandler || m_queryEvaluate || m_queryTest || m_bFilterUsesTotals || m_bQueryTotals ||
                        m_bTotalsSort;
    auto onTotals = [](const QvField* f) {
        return f && ((f->m_dwKind & (KIND_DEP1 | KIND_TOTAL_DEP)) || (f->m_bClass & 0x42));
    };
    for (int f : fields) totalsWanted = totalsWanted || onTotals(m_engine.FieldAt(f));
    totalsWanted = totalsWanted || onTotals(m_engine.m_pFilterField);
    // A calculated field worked out only while totals are on could feed a key.
    for (const QvField* f = m_engine.m_pFieldList; f && !totalsWanted; f = f->m_pNext)
        totalsWanted = (f->m_dwKind & KIND_DEP1) != 0;
    const std::int32_t totalsOn = m_bTotalsOn;
    if (!totalsWanted) m_bTotalsOn = 0;
    // Keys that are the master's own columns, no other table, no selection and nothing worked
    // out on the way: the sort pass decodes the key columns alone.
    m_sortDecodeOnly.clear();
    if (!totalsWanted && !m_engine.m_pFilterField && m_engine.SlotEnd() == 1) {
        bool plain = true;
        for (int n : fields) {
            QvField* k = m_engine.FieldAt(n);
            if (!k || k->IsAlias() || (k->m_dwKind & (KIND_CALC | qvdata::KIND_MEMO)) || k->m_bTable != 0)
                plain = false;
            else m_sortDecodeOnly.push_back(k);
        }
        for (const QvField* f = m_engine.m_pFieldList; f && plain; f = f->m_pNext)
            if (!f->IsAlias() && (f->m_dwKind & KIND_CALC) && FieldInRun(*f) && !(f->m_dwKind & KIND_TOTAL_DEP) &&
                !(f->m_bClass & 0x42))
                plain = false;
        if (!plain) m_sortDecodeOnly.clear();
        // With no calculation in the run either, nothing reads a previous value while the keys
        // are collected: the records' values are not copied to their previous halves.
        bool calculations = false;
        for (const QvField* f = m_engine.m_pFieldList; f && !calculations; f = f->m_pNext)
            calculations = !f->IsAlias() && (f->m_dwKind & KIND_CALC) && FieldInRun(*f);
        m_bSortSkipsPrevious = !m_sortDecodeOnly.empty() && !calculations;
    }
    const QvTableSlot* master = m_engine.Slot(0);
    m_bPlainSortPass = m_bSortSkipsPrevious && !m_bSortGeneralWalk && master && !master->m_pIndex && !master->m_pFirstChild &&
                       !m_pRunFilter && !m_bHasKeptMemos && !m_queryReset;
    // A lone numeric key the decoding reads straight from the record, in a sort that fits in
    // memory: the keys are read from the record bytes into a flat array.
    int width = 0;
    const QvField* only = keys.size() == 1 ? m_engine.FieldAt(fields[0]) : nullptr;
    const bool folded =
        m_bPlainSortPass && only && keys[0].type == qvscan::SK_NUMERIC && (only->m_dwKind & qvdata::KIND_NUMERIC) &&
        !(only->m_dwKind & qvdata::KIND_LOGICAL) && m_engine.ColumnReadPlainly(*only, 0, width) && master &&
        static_cast<std::size_t>(std::max(master->m_nRecords, 0)) <=
            std::max(m_settings.sortMemoryBudget, qvscan::SORT_DEFAULT_POOL) / sizeof(qvscan::QvFlatSortEntry);
    const int r = folded ? SortOnFoldedKey(outputName, *only, width, keys[0].ascending) : job.Run(source, outputName);
    m_bPlainSortPass = false;
    m_bSortSkipsPrevious = false;
    m_sortDecodeOnly.clear();
    m_bTotalsOn = totalsOn;
    if (folded) return r;
    if (r != 0) {
        std::error_code ec;
        if (!m_settings.keepTempFiles) std::filesystem::remove(outputName, ec);
        return source.lastResult_ == QVERR_CANCELLED ? QVERR_CANCELLED : 1;
    }
    return 0;
}

}  // namespace qvscan
