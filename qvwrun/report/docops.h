#pragma once
// Operations of the report document on its tables: page settings of a report with or without
// a layout of its own, the run's page range, and the upgrades of old band layouts.
#include <array>
#include <cstdint>
#include <functional>

#include "qvwrun/report/document.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

// Program defaults from the settings file and the printer.
struct PageDefaults {
    std::int32_t paperCode = 1;
    std::int32_t topMargin = 50, bottomMargin = 50, margin1 = 50, margin2 = 50;
    std::int32_t pitch = 10, gridSpacing = 10;
    std::int32_t paperSource = 1;
    std::int32_t paperLength = 0, paperWidth = 0;  // 0: the printer reports no paper size
    std::uint8_t defaultColour = 0;
};

// The run's page values; -1 where the run gives none.
struct RunPageValues {
    std::int64_t firstPage = -1, lastPage = -1, copies = -1;
};

// Completes the page settings. Without a layout, line 0 becomes a Record line holding every
// field. Returns 1, or 0 after message 1010 for a page range the run cannot print.
int InitPageSettings(QvReportDefinition& def, bool hasLayout, const PageDefaults& defaults,
                     const RunPageValues& run, MessageSink* messages);

// Inserts a page-break line of `band` before the first line for which `test` holds; nothing
// when the table is full.
void InsertBandLine(QvReportDefinition& def, const std::function<bool(const QvLineEntry&)>& test, std::uint8_t band);

// Old reports: page-break lines for the old options (copy area bytes 0-7 group options, byte 8
// the Record band's option, byte 9 the Summary's).
void AddPageBreakLines(QvReportDefinition& def, const std::array<std::uint8_t, 10>& options);
void ConvertOldLabelLayout(QvReportDefinition& def);
void SetSummaryNewPageFlag(QvReportDefinition& def);

}  // namespace qvreport
