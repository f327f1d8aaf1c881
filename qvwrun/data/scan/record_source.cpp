/*
 * Drives one pass over a report's composite records: BeginPass orders and checks the fields, sorts
 * and pre-totals where wanted and starts a replay, then Next hands out one record at a time. The
 * accessors for keys, numbers and text read whatever record Next last made current in the shared
 * CQvScan. BeginPass has to return 0 before Next is called, and EndPass then closes and deletes
 * the temporary files and frees the run buffers.
 */
#include "qvwrun/data/scan/record_source.h"

#include <algorithm>
#include <cstring>

namespace qvscan {

int QvScanRecordSource::BeginPass(bool totalsOn, const std::function<int(std::string&)>& sort) {
    scan_.m_nScanMode = CQvScan::SCAN_PLAIN;
    if (QvField* bad = scan_.BuildEvaluationOrder()) {
        scan_.ShowOrderError(bad);
        return QVERR_CALC_FAILED;
    }
    // Success is -1 here, unlike the 0 of the other steps.
    const int check = scan_.CheckSortAndGroup();
    if (check != -1) return check;
    // Runs before the sort and again before the replay; a 1 from PrepareRun becomes the
    // out-of-memory code.
    const auto prepare = [&] {
        scan_.m_bTotalsOn = totalsOn ? 1 : 0;
        const int r = scan_.PrepareRun(true);
        return r == 1 ? QVERR_NO_MEMORY : r;
    };
    // The records are sorted first: the totals worked out before the printing pass follow the
    // report's order.
    std::string positions;
    if (sort) {
        if (const int r = prepare(); r != 0) return r;
        if (const int r = sort(positions); r != 0) return r;
    }
    bool prePass = false;
    // Both class bits are needed: 0x12 asks for a pre-pass, 0x02 or 0x10 alone does not.
    for (const QvField* f = scan_.m_engine.m_pFieldList; f; f = f->m_pNext)
        if (!f->IsAlias() && (f->m_bClass & 0x12) == 0x12) prePass = true;
    if (prePass) {
        const int r = scan_.RunPrePasses(positions);
        if (r != 0) return r;
    }
    if (const int r = prepare(); r != 0) return r;
    if (const int r = scan_.BeginReplay(positions, m_bPagesPass); r != 0) return r;
    return scan_.m_engine.Slot(0) ? 0 : scan_.EvalRecordWithoutTables();
}

int QvScanRecordSource::Next(const std::function<int()>& cancel) {
    const int r = scan_.ScanNext(cancel);
    // At the end of the data the last groups end: what is worked out once per group takes them.
    if (r == QVERR_END_OF_DATA && scan_.m_bTotalsOn && !scan_.m_pTotalsHandler)
        if (const int ended = scan_.EndAllLevels(); ended != 0) return ended;
    // The end of the data also leaves here, so the breaks below are looked for only on a real
    // record.
    if (r != 0) return r;
    // The built-in totals detect the breaks themselves; otherwise they are found here.
    if (!scan_.m_bTotalsOn || scan_.m_pTotalsHandler) {
        scan_.ClearGroupBreaks();
        scan_.DetectGroupBreaks();
    }
    return scan_.FinishTotals();
}

std::string QvScanRecordSource::GroupKey(int n) const { return std::string(GroupKeyView(n)); }

bool QvScanRecordSource::GroupKeyIs(int n, std::string_view key) const { return GroupKeyView(n) == key; }

// The view points into the field's own value, so it holds only until that value changes. An
// unknown field or one without a value gives an empty view.
std::string_view QvScanRecordSource::GroupKeyView(int n) const {
    const QvField* f = Field(n);
    if (!f || !f->m_pValue) return {};
    const std::size_t size = CQvComposite::ValueSize(*f, scan_.m_engine.m_settings.longText);
    const char* v = reinterpret_cast<const char*>(f->m_pValue);
    // Text and memo values stop at their first zero byte; other values keep all bytes, as a stored
    // number may contain zeros.
    if ((f->m_dwKind & KIND_TYPE_MASK) == 0 || (f->m_dwKind & KIND_MEMO)) return std::string_view(v, strnlen(v, size));
    return std::string_view(v, size);
}

bool QvScanRecordSource::Present(int n, bool previous) {
    QvField* f = scan_.m_engine.FieldAt(n);
    return f && scan_.IsValuePresent(*f, previous) != 0;
}

void QvScanRecordSource::EndPass() {
    scan_.m_nScanMode = CQvScan::SCAN_PLAIN;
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

void QvScanRecordSource::FormattedInto(int n, bool previous, std::string& out) const {
    if (const QvField* f = Field(n)) scan_.FormatValueInto(*f, previous, out);
    else out.clear();
}

int QvScanRecordSource::Compose(int n, bool previous, bool styled, QvComposedText& out) {
    QvField* f = scan_.m_engine.FieldAt(n);
    if (!f) return 0;
    return scan_.ComposeText(*f, previous, styled, out);
}

}  // namespace qvscan
