// Where pages end: the room a record and its group need, the look-ahead that keeps a group with
// its footers, label slots, and the page top, bottom and eject.
#include "qvwrun/report/band.h"

#include "qvwrun/report/line_composer.h"
#include "qvwrun/report/src/page_line_bytes.h"

namespace qvreport {

int CQvBandEngine::PrintRepeatedHeaders() {
    for (int level = 0; level < levelsInUse_ && status_ == RUN_OK; ++level) {
        QvGroupLevel& g = def_.groups[std::size_t(level)];
        if (!(g.options & GROUP_OPT_REPEAT_HEADER) || (g.options & GROUP_OPT_NEW_PAGE)) continue;
        if (g.state & (GROUP_STATE_HEADER_BUSY | GROUP_STATE_HEADER_REPEAT)) continue;
        g.state |= GROUP_STATE_HEADER_REPEAT;
        repeatedHeaderBand_ = std::uint8_t(BAND_GROUP_HEADER1 + level);
        int rc = PrintBand(repeatedHeaderBand_);
        repeatedHeaderBand_ = 0;
        g.state &= ~GROUP_STATE_HEADER_REPEAT;
        if (rc) return 1;
    }
    return status_ != RUN_OK;
}

// The room the current record's Record band needs on this page: only its first printing line
// has to fit (the rest may go on over the page), unless records are kept together; then all of
// it, with every line of its wrapped fields composed to count them. What follows a page-break
// line of the band goes on the next page anyway and is not counted.
int CQvBandEngine::RecordBandNeed() {
    if (!def_.page.recordBandPrints) return 0;
    int first;
    int n = BandLines(BAND_RECORD, first);
    bool keep = def_.page.keepRecordTogether != 0;
    std::vector<int> lines;
    for (int i = first; n > 0 && i < first + n; ++i) {
        if (!ShouldPrintLine(i, false)) continue;
        if (def_.lines[std::size_t(i)].flags & LINE_PAGE_BREAK) break;
        lines.push_back(i);
    }
    const BandRows plan = PlanRows(std::move(lines), false);
    int sum = 0;
    std::vector<std::uint8_t> scratch;  // nothing is written while measuring
    for (int r = 0; r < plan.rows && status_ == RUN_OK; ++r) {
        const bool own = r < int(plan.lines.size());
        const bool graphics =
            own && (HasGraphics(plan.lines[std::size_t(r)]) || boxes_.CoveredByBox(plan.lines[std::size_t(r)]));
        int h = 0;
        const int content = ComposeRow(plan, r, false, ComposeMode::MEASURE, scratch, h);
        if (content == 2 || def_.page.blankLinesKept || graphics) {
            sum = Clamp(std::int64_t(sum) + h);
            if (!keep) break;
        }
    }
    return sum;
}

// The last record of a group is not left without its footers: when the record and the footers
// that follow it would not fit, the page ends before the record. The records after it are read
// ahead to find where the group ends (past records whose Record band prints nothing), and the
// scan goes back afterwards. A record that starts a group with headers is left to the check
// that keeps headers and record together.
int CQvBandEngine::RecordNeed() {
    if (!recordNeedKnown_) {
        recordNeed_ = RecordBandNeed();
        recordNeedKnown_ = true;
    }
    return recordNeed_;
}

// At least the need: every printing line of the band at its full height (continuation lines of
// records kept together have no bound).
int CQvBandEngine::RecordNeedBound() {
    if (recordNeedKnown_) return recordNeed_;
    if (!def_.page.recordBandPrints) return 0;
    if (def_.page.keepRecordTogether && recordBandWraps_) return -1;
    return BandHeightBound(BAND_RECORD, false);
}

bool CQvBandEngine::RecordMayNotFit(int extra) {
    int bound = RecordNeedBound();
    return bound < 0 || WouldOverflow(Clamp(std::int64_t(bound) + extra), footerReserve_);
}

int CQvBandEngine::ClearNeed() {
    if (clearNeed_ != -1 || !inRun_ || !composer_->LayoutReady()) return clearNeed_;
    const int record = RecordNeedBound();
    if (record < 0 || !boundKnown_[BAND_RECORD]) {
        clearNeed_ = -2;
        return clearNeed_;
    }
    int need = Units(Clamp(std::int64_t(record) + footerReserve_));
    if (lookAhead_) {
        std::int64_t footers = 0;
        for (int level = levelsInUse_ - 1; level >= 0; --level) {
            const std::uint8_t band = std::uint8_t(BAND_GROUP_FOOTER1 + level);
            const int b = BandHeightBound(band, true);
            if (b < 0 || !boundKnown_[band]) {
                clearNeed_ = -2;
                return clearNeed_;
            }
            footers = Clamp(footers + b);
        }
        need = std::max(need, Units(Clamp(std::int64_t(record) + footers + footerReserve_)));
    }
    clearNeed_ = std::max(need, 0);
    return clearNeed_;
}

bool CQvBandEngine::LookAheadKeepsGroupTogether(int brokenHere) {
    if (!lookAhead_ || topOfPage_) return false;
    // Most records are far from the page end: the record and the footers at their full height
    // fit as well, and nothing needs to be measured or read ahead.
    {
        int footerBound = 0;
        for (int level = levelsInUse_ - 1; level >= 0 && footerBound >= 0; --level) {
            int b = BandHeightBound(std::uint8_t(BAND_GROUP_FOOTER1 + level), true);
            footerBound = b < 0 ? -1 : Clamp(std::int64_t(footerBound) + b);
        }
        if (footerBound >= 0 && !RecordMayNotFit(footerBound)) return false;
    }
    int h = RecordNeed();
    if (h <= 0) return false;
    // A record that does not fit on its own goes on the next page whatever follows it.
    if (WouldOverflow(h, footerReserve_)) return false;
    if (brokenHere >= 0)
        for (int level = brokenHere; level < levelsInUse_; ++level)
            if (!(def_.groups[std::size_t(level)].options & GROUP_OPT_NEW_PAGE) &&
                BandHeight(std::uint8_t(BAND_GROUP_HEADER1 + level), false) > 0)
                return false;
    auto footers = [&](int from) {
        int f = 0;
        for (int level = levelsInUse_ - 1; level >= from; --level)
            f += BandHeight(std::uint8_t(BAND_GROUP_FOOTER1 + level), false);
        return f;
    };
    if (!WouldOverflow(h + footers(0), footerReserve_)) return false;
    if (!records_.SavePosition()) return false;
    std::vector<std::string>& keys = lookAheadKeys_;
    keys.resize(std::size_t(std::max(levelsInUse_, 0)));
    for (int level = 0; level < levelsInUse_; ++level)
        keys[std::size_t(level)] = values_.GroupKey(def_.groups[std::size_t(level)].field);
    bool verdict = false;
    for (;;) {
        int rc = records_.Next();
        composer_->RecordMoved();
        if (rc == SCAN_END_OF_DATA || rc == SCAN_END_OF_LEVEL) {
            verdict = WouldOverflow(h + footers(0), footerReserve_);
            break;
        }
        if (rc != SCAN_RECORD) {
            status_ = RUN_FAILED;
            break;
        }
        int broken = -1;
        for (int level = 0; level < levelsInUse_ && broken < 0; ++level)
            if (!values_.GroupKeyIs(def_.groups[std::size_t(level)].field, keys[std::size_t(level)])) broken = level;
        if (broken >= 0) {
            verdict = WouldOverflow(h + footers(broken), footerReserve_);
            break;
        }
        if (RecordBandNeed() > 0 || status_ != RUN_OK) break;
    }
    records_.RestorePosition();
    composer_->RecordMoved();
    if (!records_.PositionRestored()) {
        status_ = RUN_FAILED;
        return false;
    }
    return verdict;
}

// Label slots: after a record the rest of its slot is skipped, so that the next record starts
// in the next slot. A record that used whole slots exactly needs no skip.
int CQvBandEngine::SkipSlotRest(int used) {
    int s = slotUnits_ > 0 ? Units(slotUnits_) : 0;
    if (s <= 0 || used <= 0 || used == s) return 0;
    int d = used < s ? s - used : (used % s ? s - used % s : 0);
    int room = std::max(out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_), 0);
    d = std::min(d, room);
    if (d > 0 && out_.Skip(d, Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    return 0;
}

bool CQvBandEngine::WouldOverflow(int height, int reserve) {
    if (topOfPage_) return false;
    return out_.SpaceLeft(unitsBottom_) < Units(Clamp(std::int64_t(height) + reserve));
}

void CQvBandEngine::SetPage(int n) {
    pageNumber_ = n;
    values_.PageNumber(n);
}

int CQvBandEngine::PrintPageTop() {
    if (status_ != RUN_OK) return 1;
    if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    topOfPage_ = true;
    int saved = column_;
    column_ = 1;
    UpdateOffset();
    const bool headerInProgress = bandInProgress_ >= BAND_GROUP_HEADER1 && bandInProgress_ <= BAND_GROUP_HEADER1 + 7;
    int rc;
    if (newPageHeadersFrom_ >= 0 && !headersAtPageTop_ && !inFooter_ && !headerInProgress) {
        headersAtPageTop_ = true;
        rc = PrintGroupHeaders(newPageHeadersFrom_);
    } else {
        rc = PrintBand(BAND_PAGE_HEADER);
    }
    column_ = saved;
    UpdateOffset();
    columnTop_ = out_.CurrentY();
    return rc;
}

int CQvBandEngine::PrintPageBottom() {
    if (status_ != RUN_OK) return 1;
    if (footerReserve_ > 0) {
        int left = std::max(out_.SpaceLeft(Units(bottomReserve_)) - Units(footerReserve_), 0);
        if (left > 0 && out_.Skip(left, Visible()) == 0) {
            status_ = RUN_DRIVER_FAILED;
            return 1;
        }
    }
    bool saved = inFooter_;
    inFooter_ = false;
    int rc = PrintBand(BAND_PAGE_FOOTER);
    inFooter_ = saved;
    return rc;
}

int CQvBandEngine::EndPage(bool final) {
    if (status_ != RUN_OK) return 1;
    if (BreakOpenBoxes()) return 1;
    int r = out_.EndPage(Visible());
    ++pagesProduced_;
    values_.PageEnded();
    if (r < 0) {
        status_ = RUN_FAILED;
        return 1;
    }
    // The pass ends once the physical page reaches the last page of the range.
    if (!final && physicalPage_ >= def_.lastPage) return 1;
    return 0;
}

int CQvBandEngine::EjectPageFor(std::uint8_t band) {
    std::uint8_t saved = breakBand_;
    breakBand_ = band;
    int rc = EjectPage();
    breakBand_ = saved;
    return rc;
}

int CQvBandEngine::EjectPage() {
    if (FlushAcross()) return 1;
    if (topOfPage_) return status_ != RUN_OK;
    if (pageColumns_ > 1 && column_ < pageColumns_) {
        // The next page column: back up to the top of the columns, no footer, no header.
        if (BreakOpenBoxes()) return 1;
        int up = columnTop_ - out_.CurrentY();
        if (up != 0 && out_.Skip(up, Visible()) == 0) {
            status_ = RUN_DRIVER_FAILED;
            return 1;
        }
        ++column_;
        UpdateOffset();
        topOfPage_ = true;
        return 0;
    }
    column_ = 1;
    UpdateOffset();
    if (PrintPageBottom() || EndPage(false)) return 1;
    SetPage(restartNumbering_ ? 1 : pageNumber_ + 1);
    restartNumbering_ = false;
    ++physicalPage_;
    topOfPage_ = true;
    printedSinceBreak_.assign(def_.fields.size(), false);
    if (PrintPageTop()) return 1;
    // Headers marked for repetition come again at the top of the new page.
    if (!scanEnded_ || inFooter_) return PrintRepeatedHeaders();
    return 0;
}

// A page-break line inside the Title or the Summary: the Summary keeps its page footer unless it
// has a page of its own; the Title's next page gets no page header.
int CQvBandEngine::BreakPage(std::uint8_t band, bool firstLine) {
    if (FlushAcross()) return 1;
    column_ = 1;
    UpdateOffset();
    if (band == BAND_SUMMARY && (firstLine || !def_.page.summaryNewPage) && PrintPageBottom()) return 1;
    if (EndPage(false)) return 1;
    SetPage(pageNumber_ + 1);
    ++physicalPage_;
    topOfPage_ = true;
    if (band == BAND_SUMMARY && !def_.page.summaryNewPage) return PrintPageTop();
    if (out_.BeginPage(Units(topMargin_), Visible()) == 0) {
        status_ = RUN_DRIVER_FAILED;
        return 1;
    }
    return 0;
}

}  // namespace qvreport
