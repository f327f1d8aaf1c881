#include "qvwrun/report/engine/scan_band_source.h"
#include "qvwrun/data/values/text.h"

#include <array>

#include "qvwrun/data/tables/qv_bytes.h"

namespace qvreport {

namespace {


}  // namespace

ScanBandSource::ScanBandSource(const QvReportDefinition& def, qvscan::QvScanRecordSource& source)
    : def_(def), source_(source), scan_(source.Scan()) {
    engineField_.reserve(def.fields.size());
    plans_.resize(def.fields.size());
    for (const QvField& f : def.fields) {
        const std::string name = qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls);
        const int n = name.empty() ? -1 : source_.FieldNumber(name);
        if (n < 0 && !name.empty()) unmatched_.push_back(name);
        engineField_.push_back(n);
    }
}

void ScanBandSource::SetEngineFields(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size() && i < engineField_.size(); ++i)
        if (numbers[i] >= 0) engineField_[i] = numbers[i];
    // A plan is made for the field its entry names: entries that name another field start afresh.
    std::fill(plans_.begin(), plans_.end(), qvexpr::QvFormatPlan{});
    unmatched_.clear();
    for (std::size_t i = 0; i < engineField_.size(); ++i) {
        const std::string name = qvvalues::TrimRight(def_.fields[i].name, qvvalues::kBlanksAndNuls);
        if (engineField_[i] < 0 && !name.empty()) unmatched_.push_back(name);
    }
}

int ScanBandSource::BeginPass() {
    // Whatever set the fields up before the pass, their plans are checked once more.
    source_.Scan().m_engine.LayoutChanged();
    relatedSlots_.clear();
    for (int i = 1; i < qvdata::QV_MAX_SLOTS; ++i)
        if (source_.Scan().m_engine.Slot(i)) relatedSlots_.push_back(i);
    pageTotals_.clear();
    pageTotalAt_.assign(def_.fields.size(), -1);
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
        const QvField& f = def_.fields[i];
        if (f.role == FieldRole::Total && f.resetLevel == qvscan::LEVEL_PAGE && engineField_[i] >= 0) {
            pageTotalAt_[i] = int(pageTotals_.size());
            pageTotals_.push_back(PageTotal{engineField_[i], int(i)});
        }
    }
    // The pre-passes of pre-processed totals are watched like the sort.
    // The callback reaches the engine's reading too: it goes with the pass it was given for.
    const auto forgetCallback = [](qvscan::CQvScan& scan) { scan.m_pfnCancel = scan.m_engine.m_pfnCancel = nullptr; };
    // A sorted report reads its records once in table order into a sorted position file; the
    // totals pre-pass and the printing pass replay them in the report's order.
    const auto sort = [this, &forgetCallback](std::string& positions) {
        const std::string sorted = sortScan_->TempFileName("SO#");
        sortScan_->m_engine.ShowProgressPhase(0);
        sortScan_->m_pfnCancel = sortRead;
        const int r = sortScan_->SortRecords(sorted);
        forgetCallback(*sortScan_);
        if (r != 0) return r == 1 ? int(qvdata::QVERR_CALC_FAILED) : r;
        positions = sorted;
        // The pre-passes are watched like the sort.
        sortScan_->m_pfnCancel = sortRead;
        return 0;
    };
    source_.Scan().m_pfnCancel = sortRead;
    const int r = sortScan_ ? source_.BeginPass(true, sort) : source_.BeginPass(true);
    forgetCallback(source_.Scan());
    return r;
}

double ScanBandSource::PageTotal::Value(std::uint8_t kind) const {
    switch (kind) {
        case qvscan::TOTAL_COUNT: return count;
        case qvscan::TOTAL_AVERAGE: return count ? sum / count : 0.0;
        case qvscan::TOTAL_MINIMUM: return count ? low : qvvalues::NULL_NUMBER;
        case qvscan::TOTAL_MAXIMUM: return count ? high : qvvalues::NULL_NUMBER;
        case qvscan::TOTAL_STD_DEVIATION: return qvscan::TotalDeviation(count, sum, sumSquares);
        case qvscan::TOTAL_VARIANCE: return qvscan::TotalVariance(count, sum, sumSquares);
        default: return sum;
    }
}

ScanBandSource::PageTotal* ScanBandSource::PageTotalOf(int field) {
    if (field < 0 || std::size_t(field) >= pageTotalAt_.size()) return nullptr;
    const int at = pageTotalAt_[std::size_t(field)];
    return at >= 0 && std::size_t(at) < pageTotals_.size() ? &pageTotals_[std::size_t(at)] : nullptr;
}

void ScanBandSource::RecordRead() {
    for (PageTotal& p : pageTotals_) {
        const qvdata::QvField* t = source_.Field(p.field);
        if (!t) continue;
        if (t->m_nTotalCount == p.seenCount) continue;
        p.seenCount = t->m_nTotalCount;
        const double v = t->m_bTotalKind == qvscan::TOTAL_COUNT ? 0.0 : source_.Number(t->m_iRefField);
        if (v == qvvalues::NULL_NUMBER) continue;
        p.low = p.count == 0 ? v : std::min(p.low, v);
        p.high = p.count == 0 ? v : std::max(p.high, v);
        p.sum += v;
        p.sumSquares += v * v;
        ++p.count;
    }
}

// The field whose values an entry's field shows: an alias that only prints a field in another
// layout sorts and breaks as the field itself.
int ScanBandSource::ValueField(int field) {
    int n = EngineField(field);
    const qvdata::CQvComposite& e = scan_.m_engine;
    for (int guard = 0; guard < e.m_nFields; ++guard) {
        const qvdata::QvField* f = e.FieldAt(n);
        if (!f || !f->IsAlias()) break;
        n = f->m_iRefField;
    }
    return n;
}

int ScanBandSource::ApplySort(const QvReportDefinition& def, qvscan::CQvScan& scan) {
    std::array<qvscan::QvSortEntry, 8> sort{};
    std::array<std::int32_t, 8> groups{{-1, -1, -1, -1, -1, -1, -1, -1}};
    std::array<std::uint16_t, 8> groupOrder{};
    std::size_t used = 0;
    for (; used < sort.size() && def.sortFields[used] >= 0; ++used) {
        const int n = ValueField(def.sortFields[used]);
        if (n < 0) return -1;
        sort[used].field = n;
        if (def.sortOrder[used] == 0) sort[used].options = 0x02;  // descending
    }
    // The scan finds the breaks on its sort entries, so each group level must be the sort
    // entry of the same level. A report that groups without sorting breaks where the value
    // changes in the order the records are read: its groups become entries that sort nothing.
    // A sorted report may also group on a total worked out before the printing pass: its groups
    // are those of the sort entry where the total starts again, ordered by the total.
    const bool sorted = used > 0;
    const auto onTotal = [&](int n) {
        const qvdata::QvField* f = scan.m_engine.FieldAt(n);
        return sorted && f && (f->m_bClass & 0x10) && ((f->m_bClass & 0x02) || (f->m_dwKind & qvdata::KIND_TOTAL_DEP));
    };
    for (std::size_t g = 0; g < groups.size() && def.groups[g].field >= 0; ++g) {
        const int n = ValueField(def.groups[g].field);
        if (n < 0) return -1;
        if (!sorted) sort[g].field = n;
        if (sort[g].field != n && !onTotal(n)) return -1;
        groups[g] = n;
        groupOrder[g] = sort[g].field == n && (sort[g].options & 0x02) ? 2 : 0;
    }
    scan.m_aSort = sort;
    scan.m_aGroup = groups;
    scan.m_aGroupOrder = groupOrder;
    sortScan_ = sorted ? &scan : nullptr;
    return 0;
}

int ScanBandSource::Map(int result) {
    if (result == 0) return SCAN_RECORD;
    if (result == SCAN_END_OF_DATA) return SCAN_END_OF_DATA;
    scanError_ = result;
    // The scan's 3076 is a one-to-many table without the record its rule asks for ("Scan
    // failure"), never the quiet end of a level the band engine takes the code for.
    if (result == qvdata::QVERR_SCAN) return -1;
    return result;
}

// A table on the record's path with no record of its own (a blank from its link rule) takes
// no part: its lines are for its records.
bool ScanBandSource::ActiveNow(int slot) const {
    if (slot == 0) return true;
    const qvdata::QvTableSlot* t = source_.Scan().m_engine.Slot(slot);
    return t && (t->m_dwState & 0x0400u) && t->m_nRecNo != 0;
}

void ScanBandSource::KeepActiveTables() {
    if (relatedSlots_.empty()) return;
    previousActive_.assign(qvdata::QV_MAX_SLOTS, 0);
    for (int i : relatedSlots_) previousActive_[std::size_t(i)] = ActiveNow(i) ? 1 : 0;
}

bool ScanBandSource::TableActive(int slot, bool current) {
    if (slot < 0 || slot >= qvdata::QV_MAX_SLOTS) return false;
    if (current) return ActiveNow(slot);
    if (slot == 0) return true;
    return std::size_t(slot) < previousActive_.size() && previousActive_[std::size_t(slot)];
}

bool ScanBandSource::SavePosition() {
    qvscan::CQvScan& scan = source_.Scan();
    if (scan.SaveRecordState() != 0) return false;
    scan.SaveLookAheadState(saved_);
    savedPageTotals_ = pageTotals_;
    savedActive_ = previousActive_;
    return true;
}

void ScanBandSource::RestorePosition() {
    qvscan::CQvScan& scan = source_.Scan();
    restored_ = scan.RestoreRecordState() == 0;
    if (!restored_) return;
    scan.RestoreLookAheadState(saved_);
    pageTotals_ = savedPageTotals_;
    previousActive_ = savedActive_;
}

int ScanBandSource::First() {
    const int r = Map(source_.First());
    if (afterRecord) afterRecord();
    return r;
}

int ScanBandSource::Next() {
    KeepActiveTables();
    const int r = Map(source_.Next());
    if (afterRecord) afterRecord();
    return r;
}

std::string ScanBandSource::Text(int field, bool previous) {
    std::string text;
    TextInto(field, previous, text);
    return text;
}

std::string ScanBandSource::MaskText(int field) {
    const int n = EngineField(field);
    const qvdata::QvField* f = n < 0 ? nullptr : source_.Field(n);
    return f ? scan_.MaskText(*f) : std::string();
}

void ScanBandSource::TextInto(int field, bool previous, std::string& out) {
    const int n = EngineField(field);
    const qvdata::QvField* f = n < 0 ? nullptr : source_.Field(n);
    if (!f) {
        out.clear();
        return;
    }
    if (PageTotal* p = pageTotals_.empty() ? nullptr : PageTotalOf(field)) {
        // The page's figure goes through the total's own buffer so that it prints in its format.
        qvdata::QvField* t = const_cast<qvdata::QvField*>(f);
        if (t->m_pValue && (t->m_dwKind & qvdata::KIND_TYPE_MASK) == qvdata::KIND_NUMERIC) {
            qvdata::StoreDouble(t->m_pValue, p->Value(t->m_bTotalKind));
            source_.FormattedInto(n, false, out);
            return;
        }
    }
    source_.Scan().FormatValueInto(*f, previous, plans_[std::size_t(field)], out);
}

std::size_t ScanBandSource::WriteText(int field, bool previous, std::uint8_t* dst, std::size_t room) {
    if (std::size_t(field) >= engineField_.size()) return 0;
    const qvdata::QvField* f = scan_.m_engine.FieldAt(engineField_[std::size_t(field)]);
    if (!f) return 0;
    // A page total's figure is set into its buffer first: the general way.
    if (!pageTotals_.empty() && PageTotalOf(field)) return ValueSource::WriteText(field, previous, dst, room);
    return scan_.WriteValueText(*f, previous, plans_[std::size_t(field)], reinterpret_cast<char*>(dst), room, writeScratch_);
}

// A memo is composed once per record for both calls: its text, and the font of each character.
// The composer sets characters without a style code of their own in the field's font, which is
// the font of the memo's object on the report.
const ScanBandSource::ComposedMemo* ScanBandSource::ComposeMemo(int field, bool previous, int& status) {
    status = 0;
    const int n = EngineField(field);
    qvdata::QvField* f = n < 0 ? nullptr : source_.Scan().m_engine.FieldAt(n);
    if (!f || (f->m_dwKind & qvdata::KIND_TYPE_MASK) != qvdata::KIND_MEMO) return nullptr;
    const std::int32_t record = source_.RecordCounter();
    if (memo_.field == field && memo_.previous == previous && memo_.record == record) return &memo_;
    if (std::size_t(field) < def_.fields.size() && def_.fields[std::size_t(field)].placed) {
        const QvPlacement& p = def_.fields[std::size_t(field)].place;
        f->m_nFont = p.font;
        f->m_nFontSize = p.size;
        f->m_bFontStyle = p.style;
    }
    qvscan::QvComposedText composed;
    memo_ = {};
    status = source_.Compose(n, previous, true, composed);
    if (status != 0) return nullptr;
    memo_ = {field, previous, record, std::move(composed)};
    return &memo_;
}

bool ScanBandSource::MemoText(int field, bool previous, std::size_t offset, std::size_t count, std::string& out) {
    int status = 0;
    const ComposedMemo* m = ComposeMemo(field, previous, status);
    if (status != 0) return false;
    if (!m) return ValueSource::MemoText(field, previous, offset, count, out);
    out = offset < m->composed.text.size() ? m->composed.text.substr(offset, count) : std::string();
    return true;
}

bool ScanBandSource::MemoStyles(int field, bool previous, std::vector<std::uint8_t>& style,
                                std::vector<std::uint32_t>& attribute) {
    int status = 0;
    const ComposedMemo* m = ComposeMemo(field, previous, status);
    if (status != 0) return false;
    if (!m) return ValueSource::MemoStyles(field, previous, style, attribute);
    style = m->composed.style;
    attribute = m->composed.attribute;
    return true;
}

bool ScanBandSource::Present(int field, bool previous) {
    const int n = EngineField(field);
    return n >= 0 && source_.Present(n, previous);
}

std::string ScanBandSource::GroupKey(int field) {
    const int n = EngineField(field);
    return n < 0 ? std::string() : source_.GroupKey(n);
}

bool ScanBandSource::GroupKeyIs(int field, std::string_view key) {
    const int n = EngineField(field);
    return n < 0 ? key.empty() : source_.GroupKeyIs(n, key);
}

double ScanBandSource::Number(int field) {
    const int n = EngineField(field);
    return n < 0 ? 0.0 : source_.Number(n);
}

// The scan found this break already when it read the record (see the constructor); telling it
// again would read the pre-processed totals of the starting groups a second time.
void ScanBandSource::GroupBroke(int) {}

// Page fields are evaluated when the page ends; the page totals start again with the next
// record the band engine puts down.
void ScanBandSource::PageEnded() {
    source_.EndGroup(qvscan::LEVEL_PAGE);
    for (PageTotal& p : pageTotals_) p.Reset();
}

}  // namespace qvreport
