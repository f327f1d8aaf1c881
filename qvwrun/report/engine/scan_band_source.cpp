#include "report_engine/scan_band_source.h"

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
