#include "qvwrun/data/scan/record_source.h"

namespace qvw {

int QvScanRecordSource::BeginPass(bool totalsOn) {
    if (QvField* bad = scan_.BuildEvaluationOrder()) {
        scan_.ShowOrderError(bad);
        return QVERR_CALC_FAILED;
    }
    const int check = scan_.CheckSortAndGroup();
    if (check != -1) return check;
    bool prePass = false;
    for (const QvField* f = scan_.m_engine.m_pFieldList; f; f = f->m_pNext)
        if (!f->IsAlias() && (f->m_bClass & 0x12) == 0x12) prePass = true;
    if (prePass) {
        const int r = scan_.RunPrePasses();
        if (r != 0) return r;
    }
    scan_.m_bTotalsOn = totalsOn ? 1 : 0;
    const int r = scan_.PrepareRun(true);
    return r == 1 ? QVERR_NO_MEMORY : r;
}

int QvScanRecordSource::Next(const std::function<int()>& cancel) {
    const int r = scan_.ScanNext(cancel);
    if (r != 0) return r;
    // The built-in totals detect the breaks themselves; otherwise they are found here.
    if (!scan_.m_bTotalsOn || scan_.m_pTotalsHandler) {
        scan_.ClearGroupBreaks();
        scan_.DetectGroupBreaks();
    }
    return scan_.FinishTotals();
}

int QvScanRecordSource::BreakLevel() const {
    for (int i = 0; i < 8 && scan_.m_aSort[static_cast<std::size_t>(i)].field >= 0; ++i)
        if (scan_.m_aSort[static_cast<std::size_t>(i)].options & 0x01) return i;
    return -1;
}

void QvScanRecordSource::EndPass() {
    scan_.CloseTempFiles(true);
    scan_.DeleteTempFiles();
    scan_.FreeRunBuffers();
}

int QvScanRecordSource::FieldNumber(std::string_view name) const {
    int n = -1;
    return scan_.FindFieldByName(name, n, true) ? n : -1;
}

double QvScanRecordSource::Number(int n, bool previous) const {
    const QvField* f = Field(n);
    return f ? scan_.NumberOf(*f, previous) : NULL_NUMBER;
}

std::string QvScanRecordSource::Text(int n, bool previous) const {
    const QvField* f = Field(n);
    return f ? scan_.TextOf(*f, previous) : std::string();
}

std::string QvScanRecordSource::Formatted(int n, bool previous) const {
    const QvField* f = Field(n);
    return f ? scan_.FormattedValue(*f, previous) : std::string();
}

int QvScanRecordSource::Compose(int n, bool previous, bool styled, QvComposedText& out) {
    QvField* f = scan_.m_engine.FieldAt(n);
    if (!f) return 0;
    return scan_.ComposeText(*f, previous, styled, out);
}

}  // namespace qvw
