// The export data pass: the records in report order with their group breaks, the export band's
// fields handed to the export instead of laid out on pages.
#include "qvwrun/report/src/run_flag.h"

namespace qvreport {

// Walks the records once but hands the sink the lines of a single band, so each band test below
// passes for that band alone. Failures travel in status_, which ends the loops.
int CQvBandEngine::ExportReport(std::uint8_t band, ExportLineSink& sink) {
    ResetLayout();
    RunFlag run(inRun_);
    status_ = RUN_OK;
    levelsInUse_ = 0;
    while (levelsInUse_ < 8 && def_.groups[std::size_t(levelsInUse_)].field >= 0) ++levelsInUse_;
    SetPage(1);
    recordsPrinted_ = 0;
    inFooter_ = false;
    scanEnded_ = false;
    saved_.assign(std::size_t(levelsInUse_), std::string(255, '\x1F'));
    printedSinceBreak_.assign(def_.fields.size(), false);
    for (auto& g : def_.groups) g.state = 0;
    const auto headersFrom = [&](int from) {
        for (int level = from; level < levelsInUse_ && status_ == RUN_OK; ++level)
            if (band == BAND_GROUP_HEADER1 + level) ExportBand(band, sink);
    };
    int rc = records_.First();
    if (rc != SCAN_RECORD) {
        // A report that selects no record never opens its output.
        if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) status_ = RUN_FAILED;
        return status_;
    }
    // The first record's keys are stored before the loop, so the comparison starts with the second
    // record.
    for (int level = 0; level < levelsInUse_; ++level)
        saved_[std::size_t(level)] = values_.GroupKey(def_.groups[std::size_t(level)].field);
    values_.RecordRead();
    if (!sink.Open()) return status_ = RUN_FAILED;
    // The Title is exported only when the report's first line is a Title line.
    if (band == BAND_TITLE && def_.lines[0].band == BAND_TITLE) ExportBand(band, sink);
    headersFrom(0);
    while (status_ == RUN_OK) {
        if (band == BAND_RECORD) ExportBand(band, sink);
        ++recordsPrinted_;
        if (status_ != RUN_OK) break;
        rc = records_.Next();
        if (status_ != RUN_OK) break;
        if (rc != SCAN_RECORD) {
            if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) status_ = RUN_FAILED;
            break;
        }
        int broken = -1;
        for (int level = 0; level < levelsInUse_; ++level) {
            const int field = def_.groups[std::size_t(level)].field;
            // A break at one level also breaks the levels below it. Going from keys A, Rome to B,
            // Rome gives broken 0 and stores both keys again, though the second has not changed.
            if (broken < 0 && !values_.GroupKeyIs(field, saved_[std::size_t(level)])) broken = level;
            if (broken >= 0) saved_[std::size_t(level)] = values_.GroupKey(field);
        }
        if (broken >= 0) {
            // The footers go out before values_ is told of the break, and the new record is
            // announced after the headers, so the old group is closed first.
            ExportGroupFooters(broken, band, sink);
            values_.GroupBroke(broken);
            printedSinceBreak_.assign(def_.fields.size(), false);
            headersFrom(broken);
        }
        values_.RecordRead();
    }
    scanEnded_ = true;
    if (status_ != RUN_OK) return status_;
    values_.PageNumber(pageNumber_);
    // The end of the scan closes the groups of all levels, from the innermost out to level 0.
    ExportGroupFooters(0, band, sink);
    if (status_ == RUN_OK && band == BAND_SUMMARY) {
        inFooter_ = true;
        ExportBand(band, sink);
        inFooter_ = false;
    }
    return status_;
}

int CQvBandEngine::ExportGroupFooters(int fromLevel, std::uint8_t band, ExportLineSink& sink) {
    inFooter_ = true;
    // Inner levels close before outer ones, the reverse of the header order.
    for (int level = levelsInUse_ - 1; level >= fromLevel && status_ == RUN_OK; --level)
        if (band == BAND_GROUP_FOOTER1 + level) ExportBand(band, sink);
    inFooter_ = false;
    return status_;
}

int CQvBandEngine::ExportBand(std::uint8_t band, ExportLineSink& sink) {
    if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER) return status_;
    int first;
    const int n = BandLines(band, first);
    if (n == 0) return status_;
    // Footers and the summary run after Next has moved on, so the line test and the sink are told
    // that the values belong to the record before.
    const bool previous = inFooter_ || IsGroupFooterBand(band) || band == BAND_SUMMARY;
    for (int i = first; i < first + n && i < LINE_TABLE_SIZE && status_ == RUN_OK; ++i) {
        // Lines that force a page break carry nothing for an export without pages.
        if (def_.lines[std::size_t(i)].flags & LINE_PAGE_BREAK) continue;
        if (!ShouldPrintLine(i, previous)) continue;
        for (std::size_t f = 0; f < def_.fields.size() && status_ == RUN_OK; ++f) {
            const QvField& field = def_.fields[f];
            if (!field.placed || field.place.line != i || !(field.place.kind & OBJECT_FIELD) ||
                (field.place.kind & OBJECT_GRAPHICS))
                continue;
            if (SuppressedRepeat(int(f))) continue;
            if (!sink.Field(int(f), previous)) status_ = RUN_FAILED;
        }
    }
    // Reached even when each line was skipped, but not for a band without lines, which has
    // returned above.
    if (status_ == RUN_OK) sink.BandEnded();
    return status_;
}

}  // namespace qvreport
