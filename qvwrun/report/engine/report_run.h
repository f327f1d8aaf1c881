#pragma once
// The selection of a run before its first pass: the master index checked against the order the
// report was saved with, the scope (the report's, or the run's own), the report's query, the
// report-data checks, and the report's sort and groups carried to the scan. Every refusal shows
// its message and leaves nothing half set up for the pass.
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/scan_band_source.h"

namespace qvreport {

// 0, or non-zero after its message: 1015 for a scope the master cannot take, 607 for rules on a
// field the report no longer has, 741/742/627 for a query that does not compile, the engine's
// text for a failed report-data or sort check. The run's RI_QUERY letter decides whether the
// report's rules select: not with 'E' (every record) or 'O' (the run's filter instead).
// 727 (the master index does not serve the saved order) is a warning: the run goes on without
// the saved scope. An invalid scope of the run sets the run's status letter to 'J'.
int PrepareSelection(const QvReportDefinition& def, RunValues* run, qvscan::CQvScan& scan, ScanBandSource& source,
                     MessageSink* messages);

// Keeps the texts of the scope's bounds as the report, read for this run, leaves them (the
// master table's description gives them; the scope dialog starts from them). Nothing is told
// here: a scope the run cannot take is told when the run applies it, and a master index that
// does not serve the saved order gives no texts.
void SaveScopeTexts(const QvReportDefinition& def, const RunValues& run, qvscan::CQvScan& scan);

}  // namespace qvreport
