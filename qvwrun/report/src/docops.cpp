/*
 * Settles the page setup of a report definition and adds lines to its band table that force page
 * breaks. InitPageSettings gives a report without a layout one record line with its fields side by
 * side, then applies the page range and copies asked for by the run. The other functions work on
 * d.lines, where used entries come first and BAND_END marks the end of them. AddPageBreakLines and
 * ConvertOldLabelLayout choose a band and a position test and leave the insertion to
 * InsertBandLine.
 */
#include "qvwrun/report/docops.h"

#include "qvwrun/report/measures.h"
#include "qvwrun/messages/messages.h"

namespace qvreport {

namespace {
bool BandHasLines(const QvReportDefinition& d, std::uint8_t band) {
    for (const auto& l : d.lines) {
        if (l.band == BAND_END) break;
        if (l.band == band) return true;
    }
    return false;
}
}  // namespace

int InitPageSettings(QvReportDefinition& d, bool hasLayout, const PageDefaults& pd, const RunPageValues& run,
                     MessageSink* messages) {
    auto& P = d.page;
    if (!hasLayout) {
        ClearLineEntry(d.lines[0]);
        d.lines[0].band = BAND_RECORD;
        int column = 0;
        for (auto& f : d.fields) {
            f.placed = true;
            f.place.kind = 0x82;
            f.place.line = 0;
            f.place.colour = pd.defaultColour;
            f.place.column = column;
            // Columns are tenths of an inch. A first field of width 10 gets column 0 and ends one
            // unit short of an inch; the next starts at column 11, as one blank column separates
            // them.
            f.place.left = column * LAYOUT_UNITS_PER_INCH / 10;
            int w = f.width > 0 ? f.width : 1;
            f.place.right = f.place.left + w * LAYOUT_UNITS_PER_INCH / 10 - 1;
            column += w + 1;
        }
        d.UpdateLastLineIndex();
        d.paperCode = pd.paperCode;
        P.topMargin = pd.topMargin;
        P.bottomMargin = pd.bottomMargin;
        P.margin1 = pd.margin1;
        P.margin2 = pd.margin2;
        P.paperSource = pd.paperSource;
        P.acrossWidth = 300;
        P.linesPerInch = 6;
        P.copies = P.recordBandPrints = P.recordRepeatDefault = P.keepRecordTogether = P.collateCopies = 1;
        d.firstPage = 1;
        d.lastPage = 999999999;
        d.pitch = pd.pitch ? pd.pitch : 10;
        d.gridSpacing = pd.gridSpacing ? pd.gridSpacing : 10;
        // Length and width count as a pair: if either is missing, both fall back together with the
        // paper code.
        if (pd.paperLength > 0 && pd.paperWidth > 0) {
            P.paperLength = pd.paperLength;
            P.paperWidth = pd.paperWidth;
        } else {
            P.paperLength = 2794;
            P.paperWidth = 2159;
            d.paperCode = 1;
        }
    }
    // A negative run value means not given, so the report's own page stays. The range is checked
    // in 64 bits before it is narrowed.
    std::int64_t first = run.firstPage >= 0 ? run.firstPage : d.firstPage;
    std::int64_t last = run.lastPage >= 0 ? run.lastPage : d.lastPage;
    if (run.copies >= 0) P.copies = std::int32_t(std::min<std::int64_t>(run.copies, 0x7FFFFFFF));
    if (last < first || first < 0 || last < 0 || first > 999999999 || last > 999999999) {
        if (messages) messages->Error(1010, FormatMessage(1010, std::to_string(first), std::to_string(last)));
        return 0;
    }
    d.firstPage = std::int32_t(first);
    d.lastPage = std::int32_t(last);
    return 1;
}

void InsertBandLine(QvReportDefinition& d, const std::function<bool(const QvLineEntry&)>& test, std::uint8_t band) {
    // A last entry in use means the table is full, and the line is silently not added.
    if (d.lines[255].band != BAND_END) return;
    int index = -1;
    for (int i = 0; i < 256; ++i)
        if (test(d.lines[std::size_t(i)])) {
            index = i;
            break;
        }
    if (index < 0) return;
    if (d.lines[std::size_t(index)].band != BAND_END) {
        d.UpdateLastLineIndex();
        InsertLineAt(d, index);
    }
    QvLineEntry& e = d.lines[std::size_t(index)];
    ClearLineEntry(e);
    e.band = band;
    e.flags = LINE_PAGE_BREAK;
    e.printWhen = -1;
    d.UpdateLastLineIndex();
}

void AddPageBreakLines(QvReportDefinition& d, const std::array<std::uint8_t, 10>& opt) {
    auto greaterThan = [](int code) { return [code](const QvLineEntry& e) { return e.band > code; }; };
    if (BandHasLines(d, BAND_RECORD) && !opt[8]) InsertBandLine(d, greaterThan(BAND_RECORD), BAND_RECORD);
    // Testing against BAND_SUMMARY - 1 puts this break ahead of the first summary line, while the
    // record break above goes behind the record lines.
    if (BandHasLines(d, BAND_SUMMARY) && !opt[9]) InsertBandLine(d, greaterThan(BAND_SUMMARY - 1), BAND_SUMMARY);
    for (int level = 0; level < 8; ++level) {
        std::uint8_t o = opt[std::size_t(level)];
        // Bit 0x01 asks for the break and either bit of 0x18 cancels it: 0x01 inserts a line, 0x09
        // does not.
        if (!(o & 0x01) || (o & 0x18)) continue;
        std::uint8_t footer = std::uint8_t(BAND_GROUP_FOOTER1 + level);
        InsertBandLine(d, [footer](const QvLineEntry& e) {
            return (e.band >= 70 && e.band < footer) || e.band >= BAND_SUMMARY;
        }, footer);
    }
    if (d.lines[0].band == BAND_TITLE) InsertBandLine(d, greaterThan(BAND_TITLE), BAND_TITLE);
}

void ConvertOldLabelLayout(QvReportDefinition& d) {
    int recordLines = 0;
    for (const auto& l : d.lines) {
        if (l.band == BAND_END) break;
        recordLines += l.band == BAND_RECORD;
    }
    int pageLines = d.page.paperLength <= 255 ? d.page.paperLength : ConvertLines(d.page.paperLength, 1, 0, false);
    // With paperLength 66, taken directly as lines, 1 to 33 record lines get a break line and 34
    // do not.
    if (recordLines > 0 && recordLines <= pageLines / 2)
        InsertBandLine(d, [](const QvLineEntry& e) { return e.band > BAND_RECORD; }, BAND_RECORD);
    d.page.topMargin = 0;
    d.page.bottomMargin = 0;
    d.page.margin1 = 254;
    d.page.recordBandPrints = 1;
}

void SetSummaryNewPageFlag(QvReportDefinition& d) {
    for (const auto& l : d.lines) {
        if (l.band == BAND_END) break;
        if (l.band == BAND_SUMMARY) {
            // The first summary line alone decides; the setting is raised here but not cleared.
            if (l.flags & LINE_PAGE_BREAK) d.page.summaryNewPage = 1;
            return;
        }
    }
}

}  // namespace qvreport
