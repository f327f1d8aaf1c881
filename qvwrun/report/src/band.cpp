// The band engine's run: the title, group headers and footers, the summary, and the pass over
// the records that prints them, copy by copy.
#include "qvwrun/report/src/run_flag.h"

#include "qvwrun/report/line_composer.h"
#include "qvwrun/report/measures.h"
#include "qvwrun/report/src/page_line_bytes.h"

namespace qvreport {

// Returns 0 without touching the driver when the layout does not begin with a Title line; in that
// case the page has not been opened here and the caller must see to it. With a Title the page is
// begun first, because the band needs an open page to print on. A return of 1 means the pass must
// stop, with the reason in status_.
int CQvBandEngine::PrintTitle() {
    if (def_.lines[0].band != BAND_TITLE) return 0;
    if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    return PrintBand(BAND_TITLE);
}

// Works from the broken level inward, so outer headers come before inner ones. The return value is
// 1 on any failure and 0 when all the levels were printed.
int CQvBandEngine::PrintGroupHeaders(int fromLevel) {
    breakLevel_ = fromLevel;
    for (int level = fromLevel; level < levelsInUse_ && status_ == RUN_OK; ++level) {
        std::uint8_t band = std::uint8_t(BAND_GROUP_HEADER1 + level);
        int h = BandHeight(band, false);
        // The first header of the report is not tested for overflow, since no record has been
        // printed before it. Inner headers, and headers after a record, may move to a new page
        // first.
        if (h > 0 && (level > 0 || recordsPrinted_ > 0) && WouldOverflow(h, footerReserve_))
            if (EjectPageFor(band)) return 1;
        QvGroupLevel& g = def_.groups[std::size_t(level)];
        // A header already being printed is skipped, so a nested call that arrives here while
        // PrintBand works on the same level cannot print it again. The bit is cleared before rc is
        // looked at, so a failure leaves no level marked as busy.
        if (g.state & GROUP_STATE_HEADER_BUSY) continue;
        g.state |= GROUP_STATE_HEADER_BUSY;
        int rc = PrintBand(band);
        g.state &= ~GROUP_STATE_HEADER_BUSY;
        if (rc) return 1;
    }
    return status_ != RUN_OK;
}

// Runs from the innermost level outward to fromLevel, the reverse of the headers: with three
// levels in use and fromLevel 1, the footers print in the order 2, 1 and level 0 stays open.
// Records still waiting in an across row are flushed first, so they land above the footers of
// their group. inFooter_ is set for the whole loop and has to be cleared on every way out.
int CQvBandEngine::PrintGroupFooters(int fromLevel, bool final) {
    if (FlushAcross()) return 1;
    breakLevel_ = fromLevel;
    bool breakAfter = false;
    inFooter_ = true;
    for (int level = levelsInUse_ - 1; level >= fromLevel && status_ == RUN_OK; --level) {
        std::uint8_t band = std::uint8_t(BAND_GROUP_FOOTER1 + level);
        const QvGroupLevel& g = def_.groups[std::size_t(level)];
        // The options are collected before the height test, so a level whose footer takes no room
        // still asks for its page break. The break itself is made once, after the last footer,
        // however many levels ask for it.
        if (g.options & (GROUP_OPT_NEW_PAGE_NUMBERING | GROUP_OPT_FOOTER_AT_BOTTOM | GROUP_OPT_NEW_PAGE)) breakAfter = true;
        if (g.options & GROUP_OPT_NEW_PAGE_NUMBERING) restartNumbering_ = true;
        int h = BandHeight(band, true);
        if (h == 0) continue;
        bool atBottom = g.options & GROUP_OPT_FOOTER_AT_BOTTOM;
        if (WouldOverflow(h, atBottom ? 0 : footerReserve_) && EjectPageFor(band)) {
            inFooter_ = false;
            return 1;
        }
        if (atBottom) {
            // Moves the footer down so that it ends just above the page footer. With 1000 units
            // left above the bottom reserve, a page footer of 200 and a footer of 150, it skips
            // 650. A negative result becomes 0 and the footer prints where it stands.
            int left = std::max(out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_) - Units(h), 0);
            if (left > 0 && out_.Skip(left, Visible()) == 0) {
                status_ = RUN_DRIVER_FAILED;
                inFooter_ = false;
                return 1;
            }
        }
        if (PrintBand(band)) {
            inFooter_ = false;
            return 1;
        }
    }
    inFooter_ = false;
    // At the end of the data there is no next group, so final suppresses the page break and the
    // Summary can follow on the same page.
    if (!final && breakAfter && EjectPageFor(std::uint8_t(BAND_GROUP_FOOTER1 + fromLevel))) return 1;
    return status_ != RUN_OK;
}

// Called even when the layout has no Summary lines, because it also prints the last page's footer.
// The page is changed only when the band has a height and the current page is no longer at its
// top.
int CQvBandEngine::PrintSummary() {
    inFooter_ = true;
    breakLevel_ = 0;
    int h = BandHeight(BAND_SUMMARY, false);
    int first;
    bool hasSummary = BandLines(BAND_SUMMARY, first) > 0;
    if (h > 0 && (def_.page.summaryNewPage || WouldOverflow(h, footerReserve_))) {
        if (!topOfPage_) {
            // The page the Summary leaves keeps its page footer, as at a page-break line that
            // starts the Summary.
            if (PrintPageBottom()) return 1;
            if (EndPage(false)) return 1;
            // This page change does not go through EjectPageFor, so the number, the physical count
            // and topOfPage_ are moved here, before the new page is started. A Summary with a page
            // of its own gets only BeginPage and thus no page header; one that merely overflowed
            // gets the normal page top.
            SetPage(pageNumber_ + 1);
            ++physicalPage_;
            topOfPage_ = true;
            if (def_.page.summaryNewPage) {
                if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
                    status_ = RUN_DRIVER_FAILED;
                    return 1;
                }
            } else if (PrintPageTop()) {
                return 1;
            }
        }
    }
    if (PrintBand(BAND_SUMMARY)) return 1;
    inFooter_ = false;
    // A Summary on a page of its own gets no page footer.
    if (!hasSummary || !def_.page.summaryNewPage) return PrintPageBottom();
    return status_ != RUN_OK;
}

// Settles everything that stays the same for all copies (page geometry, group levels, footer
// reserve, box extents) and then runs one full pass per copy. The result is read from status_, not
// from RunPass, whose return value is ignored.
int CQvBandEngine::PrintReport() {
    ResetLayout();
    RunFlag run(inRun_);
    status_ = RUN_OK;
    PageGeometry geo = ApplyPageFormatUnits(def_, opt_.measureSystem);
    topMargin_ = geo.pageStart;
    bottomReserve_ = geo.bottomReserve;
    unitsBottom_ = Units(bottomReserve_);
    // The levels in use are the unbroken run of groups with a field, at most 8. Group fields 3, 5,
    // -1, 7 give two levels, and the fourth entry is ignored.
    levelsInUse_ = 0;
    while (levelsInUse_ < 8 && def_.groups[std::size_t(levelsInUse_)].field >= 0) ++levelsInUse_;
    // The height of the page footer's lines, which the overflow tests keep free. It is in layout
    // units and must go through Units before it is set against driver distances.
    footerReserve_ = 0;
    int first;
    int n = BandLines(BAND_PAGE_FOOTER, first);
    for (int i = first; n > 0 && i < first + n; ++i) footerReserve_ += LineHeight(i);
    pageColumns_ = std::max(def_.page.pageColumns, 1);
    {
        // The width is taken as hundredths of an inch, so 250 becomes two and a half times
        // LAYOUT_UNITS_PER_INCH. The product is formed in 64 bits and clamped afterwards, so a
        // large width cannot overflow an int.
        std::int64_t w = def_.page.acrossWidth;
        if (opt_.measureSystem != 1) w = ConvertLines(w, 0, 2, false);
        acrossUnits_ = Clamp(w * LAYOUT_UNITS_PER_INCH / 100);
    }
    PrepareBoxes();
    slotUnits_ = geo.slotHeight;
    int copies = std::max(def_.page.copies, 1);
    for (int copy = 0; copy < copies && status_ == RUN_OK; ++copy) {
        // When the first pass produced no output, further copies would not either, so the loop
        // ends.
        if (copy > 0 && !outputProduced_) break;
        if (copies > 1 && copyStarting) copyStarting(copy);
        RunPass();
    }
    return status_;
}

// Prints one page filled with Record bands, without reading any record. The test mode and the
// composer's fill are switched off again at the end, also after a failure, so a later report run
// does not inherit them.
int CQvBandEngine::PrintTestPage(char fill) {
    ResetLayout();
    RunFlag run(inRun_);
    status_ = RUN_OK;
    testMode_ = 1;
    composer_->SetTestFill(fill);
    PageGeometry geo = ApplyPageFormatUnits(def_, opt_.measureSystem);
    topMargin_ = geo.pageStart;
    bottomReserve_ = geo.bottomReserve;
    unitsBottom_ = Units(bottomReserve_);
    footerReserve_ = 0;
    int first;
    int n = BandLines(BAND_PAGE_FOOTER, first);
    for (int i = first; n > 0 && i < first + n; ++i) footerReserve_ += LineHeight(i);
    SetPage(1);
    physicalPage_ = 1;
    PrepareBoxes();
    slotUnits_ = geo.slotHeight;
    recordBandHeight_ = BandHeight(BAND_RECORD, true);
    int lines = BandLines(BAND_RECORD, first);
    if (lines > 0 && PrintPageTop() == 0) {
        // The guard ends the loop if a band does not move the driver position on. The overflow
        // test is skipped at the top of the page, so a band taller than the page still prints
        // once.
        for (int guard = 0; status_ == RUN_OK && recordBandHeight_ > 0 && guard < 10000; ++guard) {
            if (!topOfPage_ && WouldOverflow(recordBandHeight_, footerReserve_)) break;
            int slotTop = out_.CurrentY();
            if (PrintBand(BAND_RECORD)) break;
            if (SkipSlotRest(out_.CurrentY() - slotTop)) break;
        }
        if (status_ == RUN_OK && PrintPageBottom() == 0) EndPage(true);
    }
    testMode_ = 0;
    composer_->ClearTestFill();
    return status_;
}

// One complete copy: reset, first record, title, page top and headers, then the record loop with
// its group breaks, and the last footers and Summary. State that a previous copy left behind must
// be reset here, or the second copy would start with old page numbers, columns or group keys.
int CQvBandEngine::RunPass() {
    boxes_.Clear();
    bandInProgress_ = breakBand_ = repeatedHeaderBand_ = 0;
    recordBandPrinted_ = false;
    SetPage(1);
    physicalPage_ = 1;
    recordsPrinted_ = 0;
    topOfPage_ = true;
    inFooter_ = false;
    scanEnded_ = false;
    restartNumbering_ = false;
    // Placeholder keys, replaced by the first record's own keys before any comparison is made.
    saved_.assign(std::size_t(levelsInUse_), std::string(255, '\x1F'));
    column_ = 1;
    across_.Reset();
    UpdateOffset();
    for (auto& g : def_.groups) g.state = 0;
    // The Record band's height by design: its lines less the trailing ones without objects.
    recordBandHeight_ = 0;
    if (def_.page.recordBandPrints) {
        int first;
        int n = BandLines(BAND_RECORD, first);
        int sum = 0;
        for (int i = first; n > 0 && i < first + n; ++i) {
            sum += LineHeight(i);
            bool hasObjects = std::any_of(def_.fields.begin(), def_.fields.end(), [&](const QvField& f) {
                return f.placed && f.place.line == i && (f.place.kind & OBJECT_FIELD);
            }) || std::any_of(def_.texts.begin(), def_.texts.end(), [&](const QvTextObject& t) { return t.place.line == i; });
            // The height is taken over only at a line with objects, so blank lines between objects
            // count and trailing ones do not. For three lines of 10, objects on the first and
            // second give 20, objects on the first and third give 30.
            if (hasObjects) recordBandHeight_ = sum;
        }
    }
    // The keep-together look-ahead: only for a plain Record band with group footers that hold
    // objects and levels without page-break options.
    lookAhead_ = levelsInUse_ > 0 && def_.page.recordBandPrints && def_.page.keepRecordTogether &&
                 def_.page.recordsAcross == 0 && recordBandHeight_ > 0;
    // One level with any of these options switches the look-ahead off for the whole pass, not just
    // for that level.
    for (int level = 0; lookAhead_ && level < levelsInUse_; ++level)
        if (def_.groups[std::size_t(level)].options &
            (GROUP_OPT_NEW_PAGE_NUMBERING | GROUP_OPT_FOOTER_AT_BOTTOM | GROUP_OPT_NEW_PAGE))
            lookAhead_ = false;
    {
        int f;
        int n = BandLines(BAND_RECORD, f);
        for (int i = f; lookAhead_ && n > 0 && i < f + n; ++i)
            if (def_.lines[std::size_t(i)].flags & LINE_PAGE_BREAK) lookAhead_ = false;
        bool footerObjects = false;
        for (const auto& fld : def_.fields)
            if (fld.placed && IsGroupFooterBand(def_.lines[fld.place.line].band))
                footerObjects = true;
        for (const auto& t : def_.texts)
            if (IsGroupFooterBand(def_.lines[t.place.line].band)) footerObjects = true;
        lookAhead_ = lookAhead_ && footerObjects;
    }
    recordBandWraps_ = false;
    {
        int f;
        int n = BandLines(BAND_RECORD, f);
        for (int i = f; n > 0 && i < f + n; ++i)
            for (const LineComposer::LineObject& o : composer_->LayoutOf(i).objects)
                recordBandWraps_ = recordBandWraps_ || o.wrapped;
    }
    bool noData = def_.sources.masterPath.empty();
    // A report without a master table is run as if it had a single record: the scan is never
    // started and the loop ends after one round.
    int rc = noData ? SCAN_RECORD : records_.First();
    composer_->RecordMoved();
    if (rc != SCAN_RECORD) {
        scanEnded_ = true;
        if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) {
            status_ = RUN_FAILED;
            return 1;
        }
        int f1, f2;
        bool hasTitle = BandLines(BAND_TITLE, f1) > 0;
        bool hasSummary = BandLines(BAND_SUMMARY, f2) > 0;
        // With no records only the Title and Summary can print. If the layout has neither, or the
        // switch is set, the pass ends without opening a page.
        if (opt_.blankHeaderSwitch || !(hasTitle || hasSummary)) return 0;
        values_.PageNumber(pageNumber_);
        if (PrintTitle()) return 1;
        // PrintTitle opens the page only when there is a Title, so the Summary's page is opened
        // here otherwise.
        if (!hasTitle && out_.BeginPage(Units(topMargin_), Visible()) == 0) {
            status_ = RUN_DRIVER_FAILED;
            return 1;
        }
        if (PrintSummary()) return 1;
        if (outputProduced_) EndPage(true);
        return status_ != RUN_OK;
    }
    // The first record: every level starts.
    for (int level = 0; level < levelsInUse_; ++level)
        saved_[std::size_t(level)] = values_.GroupKey(def_.groups[std::size_t(level)].field);
    // The first record enters the totals before anything prints. The record loop must not count it
    // again, which is what firstRecordBand prevents.
    values_.RecordRead();
    if (PrintTitle()) return 1;
    if (PrintPageTop()) return 1;
    if (PrintGroupHeaders(0)) return 1;
    bool firstRecordBand = true;
    int brokenHere = -1;
    for (;;) {
        int repeat = 1;
        if (def_.recordCopiesField >= 0 && std::size_t(def_.recordCopiesField) < def_.fields.size()) {
            double v = values_.Number(def_.recordCopiesField);
            // Fractions are cut off and the count is capped at a million: 2.9 prints two copies,
            // while 1.9, 0 and negative values print one. The field takes precedence over the
            // layout's default repeat.
            repeat = v >= 2 ? int(std::min(v, 1e6)) : 1;
        } else if (def_.page.recordRepeatDefault > 1) {
            repeat = def_.page.recordRepeatDefault;
        }
        recordNeedKnown_ = def_.page.recordsAcross > 0;
        if (recordNeedKnown_) recordNeed_ = recordBandHeight_;
        // Copies of a record are measured once, before the first copy goes into the totals.
        else if (repeat > 1) RecordNeed();
        // Most records are far from the page end: one look at the room left settles it.
        bool clear = false;
        if (!firstRecordBand && !recordNeedKnown_ && !topOfPage_ && across_.Records() == 0) {
            const int need = ClearNeed();
            clear = need >= 0 && out_.SpaceLeft(unitsBottom_) >= need;
        }
        bool keepWithFooter = !clear && !firstRecordBand && !noData && LookAheadKeepsGroupTogether(brokenHere);
        if (status_ != RUN_OK) return 1;
        for (int r = 0; r < repeat && status_ == RUN_OK; ++r) {
            // The page is not changed before the first Record band, nor while an across row is
            // partly filled. A first copy found clear skips the measuring, but later copies are
            // tested each time, since the earlier ones have used up room. A record kept with its
            // footer moves on even if it would fit alone.
            if (!firstRecordBand && across_.Records() == 0 && !(r == 0 && clear) &&
                ((r == 0 && keepWithFooter) || RecordMayNotFit(0)) && RecordNeed() > 0 &&
                ((r == 0 && keepWithFooter) || WouldOverflow(recordNeed_, footerReserve_)))
                if (EjectPageFor(BAND_RECORD)) return 1;
            // The record's values go into the totals only now: a record that starts a new page
            // belongs to that page's totals, not to the one its page footer closed.
            if (r == 0 && !firstRecordBand) values_.RecordRead();
            firstRecordBand = false;
            int slotTop = slotUnits_ > 0 ? out_.CurrentY() : 0, slotPage = pagesProduced_, slotColumn = column_;
            if (def_.page.recordBandPrints && PrintBand(BAND_RECORD)) {
                ++recordsPrinted_;
                return 1;
            }
            recordBandPrinted_ = true;
            // The rest of the slot is skipped only if the band ended on the page and column where
            // it began; otherwise the difference of the two positions would not be the band's
            // height.
            if (slotUnits_ > 0 && pagesProduced_ == slotPage && column_ == slotColumn && SkipSlotRest(out_.CurrentY() - slotTop))
                return 1;
        }
        ++recordsPrinted_;
        recordBandPrinted_ = false;
        if (noData) break;
        rc = records_.Next();
        composer_->RecordMoved();
        if (status_ != RUN_OK) return 1;
        if (rc != SCAN_RECORD) {
            if (rc != SCAN_END_OF_DATA && rc != SCAN_END_OF_LEVEL) {
                status_ = RUN_FAILED;
                return 1;
            }
            break;
        }
        int broken = -1;
        brokenHere = -1;
        for (int level = 0; level < levelsInUse_; ++level) {
            const int field = def_.groups[std::size_t(level)].field;
            // Once a level has broken, every inner level takes its new key without being compared.
            // With levels for state and city, going from (A, X) to (B, X) breaks level 0, and the
            // city group starts anew although its key is equal.
            if (broken < 0 && !values_.GroupKeyIs(field, saved_[std::size_t(level)])) broken = level;
            if (broken >= 0) saved_[std::size_t(level)] = values_.GroupKey(field);
        }
        brokenHere = broken;
        if (broken >= 0) {
            // The new record has not gone into the totals yet, so the footers print those of the
            // finished group. GroupBroke comes after the footers and before the new headers for
            // the same reason.
            if (PrintGroupFooters(broken, false)) return 1;
            values_.GroupBroke(broken);
            printedSinceBreak_.assign(def_.fields.size(), false);
        }
        if (broken >= 0) {
            // Headers are not left alone at a page bottom: when they and the record do not fit
            // together, the page ends before them.
            int headers = 0;
            for (int level = broken; level < levelsInUse_; ++level) {
                // A level that starts on a new page is left out of the sum of header heights that
                // must fit here.
                if (def_.groups[std::size_t(level)].options & GROUP_OPT_NEW_PAGE) continue;
                headers += BandHeight(std::uint8_t(BAND_GROUP_HEADER1 + level), false);
            }
            int need = def_.page.recordsAcross > 0 ? recordBandHeight_ : RecordBandNeed();
            if (headers > 0 && WouldOverflow(headers + need, footerReserve_) && EjectPageFor(std::uint8_t(BAND_GROUP_HEADER1 + broken))) return 1;
            if (PrintGroupHeaders(broken)) return 1;
        }
    }
    scanEnded_ = true;
    if (status_ != RUN_OK || recordsPrinted_ == 0) return 1;
    // The end of the data blanked the record's calculations: the page's own are worked out
    // again for the last footers.
    values_.PageNumber(pageNumber_);
    if (PrintGroupFooters(0, true)) return 1;
    if (PrintSummary()) return 1;
    EndPage(true);
    return status_ != RUN_OK;
}

}  // namespace qvreport
