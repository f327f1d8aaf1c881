#include "report_engine/scan_band_source.h"

#include <array>

namespace qvreport {

namespace {

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

ScanBandSource::ScanBandSource(const QvReportDefinition& def, qvw::QvScanRecordSource& source) : source_(source) {
    engineField_.reserve(def.fields.size());
    for (const QvField& f : def.fields) {
        const std::string name = TrimRight(f.name);
        const int n = name.empty() ? -1 : source_.FieldNumber(name);
        if (n < 0 && !name.empty()) unmatched_.push_back(name);
        engineField_.push_back(n);
    }
}

int ScanBandSource::BeginPass() { return source_.BeginPass(true); }

int ScanBandSource::EngineField(int field) const {
    if (field < 0 || std::size_t(field) >= engineField_.size()) return -1;
    return engineField_[std::size_t(field)];
}

int ScanBandSource::ApplySort(const QvReportDefinition& def, qvw::CQvScan& scan) const {
    std::array<qvw::QvSortEntry, 8> sort{};
    for (std::size_t i = 0; i < sort.size() && def.sortFields[i] >= 0; ++i) {
        const int n = EngineField(def.sortFields[i]);
        // A descending sort (order 0) is not carried over yet: refused rather than run ascending.
        if (n < 0 || def.sortOrder[i] == 0) return -1;
        sort[i].field = n;
    }
    scan.m_aSort = sort;
    return 0;
}

int ScanBandSource::Map(int result) {
    if (result == 0) return SCAN_RECORD;
    if (result == SCAN_END_OF_DATA) return SCAN_END_OF_DATA;
    scanError_ = result;
    return result;
}

int ScanBandSource::First() { return Map(source_.First()); }
int ScanBandSource::Next() { return Map(source_.Next()); }

std::string ScanBandSource::Text(int field, bool previous) {
    const int n = EngineField(field);
    return n < 0 ? std::string() : source_.Formatted(n, previous);
}

bool ScanBandSource::Present(int field, bool previous) {
    const int n = EngineField(field);
    return n >= 0 && source_.Present(n, previous);
}

std::string ScanBandSource::GroupKey(int field) {
    const int n = EngineField(field);
    return n < 0 ? std::string() : source_.GroupKey(n);
}

double ScanBandSource::Number(int field) {
    const int n = EngineField(field);
    return n < 0 ? 0.0 : source_.Number(n);
}

// The scan found this break already when it read the record (see the constructor); telling it
// again would read the pre-processed totals of the starting groups a second time.
void ScanBandSource::GroupBroke(int) {}

// Page fields are evaluated when the page ends.
void ScanBandSource::PageEnded() { source_.EndGroup(254); }

}  // namespace qvreport
