#pragma once
// The composite records of a report as the band engine takes them: one pass after the other,
// record by record, with the field values, the group level that broke and the pre-processed
// totals of the groups that start. A thin face over CQvScan; everything is 0 or an engine code.
#include <functional>
#include <string>
#include <string_view>

#include "qvwrun/data/scan/qv_scan.h"

namespace qvscan {

class QvScanRecordSource {
public:
    explicit QvScanRecordSource(CQvScan& scan) : scan_(scan) {}

    // Orders the fields, runs the totals pre-pass when the report has pre-processed totals and
    // prepares the printing pass from the start of the scope. totalsOn: running totals
    // accumulate in this pass. `sort`, when given, sorts the records into a position file and
    // names it (0 or an engine code): the pre-pass and the printing pass then read that file.
    int BeginPass(bool totalsOn = true, const std::function<int(std::string&)>& sort = {});
    // The pass lays out pages: a replay of the records group by group also tells the totals of
    // each record's page (scan mode 3, not 2).
    bool m_bPagesPass = false;
    // The next composite record: 0, QVERR_END_OF_DATA (3075), QVERR_CANCELLED (3074) or an
    // engine error, which CQvComposite::ReportScanError turns into the user's message.
    int Next(const std::function<int()>& cancel = {});
    int First(const std::function<int()>& cancel = {}) { return Next(cancel); }
    // The group value in binary form (a text up to its end, any other value as stored), for
    // byte-wise break tests.
    std::string GroupKey(int n) const;
    // GroupKey(n) == key, without making the key.
    bool GroupKeyIs(int n, std::string_view key) const;
    // Presence by type for print-when tests (a memo is composed and tested for a printable
    // character).
    bool Present(int n, bool previous = false);
    // Evaluates the fields of a group level (0-7), the page (254) or the report (255) when it ends.
    int EndGroup(int level) { return scan_.EvalGroupLevel(level); }
    // Temporary files closed and removed, run buffers freed; call after every report, also when
    // the pass failed or was cancelled.
    void EndPass();

    int FieldCount() const { return scan_.m_engine.m_nFields; }
    int FieldNumber(std::string_view name) const;  // "ALIAS->NAME" or a bare name; -1 unknown
    const QvField* Field(int n) const { return scan_.m_engine.FieldAt(n); }
    double Number(int n, bool previous = false) const;
    void FormattedInto(int n, bool previous, std::string& out) const;
    // A memo or text-file field composed for printing (styled: style bytes and attributes kept).
    int Compose(int n, bool previous, bool styled, QvComposedText& out);
    std::int32_t RecordCounter() const { return scan_.m_nRecordsRead; }
    CQvScan& Scan() { return scan_; }

private:
    std::string_view GroupKeyView(int n) const;

    CQvScan& scan_;
};

}  // namespace qvscan
