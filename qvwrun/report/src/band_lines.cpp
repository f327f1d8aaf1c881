// The lines of a band: composed, measured and printed, with the records printed across.
#include "qvwrun/report/band.h"

#include "qvwrun/report/line_composer.h"
#include "qvwrun/report/src/page_line_bytes.h"

namespace qvreport {

namespace {

bool AlwaysKeepsLines(std::uint8_t band) {
    return band == BAND_TITLE || band == BAND_PAGE_HEADER || band == BAND_SUMMARY || band == BAND_PAGE_FOOTER;
}

}  // namespace

CQvBandEngine::CQvBandEngine(QvReportDefinition& def, RecordSource& records, ValueSource& values, PageOutput& out,
                             BandRunOptions options)
    : def_(def),
      records_(records),
      values_(values),
      out_(out),
      opt_(options),
      boxes_(def),
      composer_(std::make_unique<LineComposer>(def, values, out, options.measureSystem, status_)) {
    composer_->suppressedRepeat = [this](int field) { return SuppressedRepeat(field); };
    composer_->groupLevels = [this] { return levelsInUse_; };
}

CQvBandEngine::~CQvBandEngine() = default;

void CQvBandEngine::ResetLayout() {
    composer_->Reset();
    boundKnown_.fill(false);
    clearNeed_ = -1;
}

int CQvBandEngine::FixedLineHeight(int line, int dflt) const { return composer_->FixedLineHeight(line, dflt); }

int CQvBandEngine::ComposeLine(int line, bool previous, ComposeMode mode, std::vector<std::uint8_t>& out, int& height,
                               int continuation, bool* continues, const std::vector<int>* steps) {
    if (!inRun_) ResetLayout();
    LineRequest request;
    request.line = line;
    request.previous = previous;
    request.mode = mode;
    request.continuation = continuation;
    request.xOffset = xOffset_;
    request.plans = inRun_ && opt_.linePlans;
    request.steps = steps;
    return composer_->Compose(request, out, height, continues);
}

namespace {

struct PlacedObject {
    int line = 0;  // in the run of lines
    int left = 0, right = 0;
    int lines = 1;
};

// The row each object starts on: its line's, moved down below every object above it that it
// overlaps horizontally by as many rows as that object was moved and printed beyond its first.
std::vector<int> StartRows(const std::vector<PlacedObject>& objects) {
    std::vector<int> start(objects.size());
    for (std::size_t o = 0; o < objects.size(); ++o) {
        int shift = 0;
        for (std::size_t p = 0; p < o; ++p) {
            const PlacedObject &a = objects[p], &b = objects[o];
            if (a.line >= b.line || a.left > b.right || b.left > a.right) continue;
            shift = std::max(shift, start[p] - a.line + a.lines - 1);
        }
        start[o] = objects[o].line + shift;
    }
    return start;
}

}  // namespace

CQvBandEngine::BandRows CQvBandEngine::PlanRows(std::vector<int> lines, bool previous) {
    if (!inRun_) ResetLayout();
    BandRows plan;
    plan.lines = std::move(lines);
    const std::size_t n = plan.lines.size();
    plan.start.resize(n);
    plan.count.resize(n);
    for (std::size_t k = 0; k < n; ++k) plan.wraps = plan.wraps || composer_->LayoutOf(plan.lines[k]).wraps;
    std::vector<PlacedObject> objects;
    for (std::size_t k = 0; k < n; ++k) {
        const LineComposer::LineLayout& layout = composer_->LayoutOf(plan.lines[k]);
        for (std::size_t m = 0; m < layout.objects.size(); ++m) {
            const QvPlacement& p = *layout.objects[m].place;
            const int count = layout.objects[m].wrapped ? composer_->ObjectLines(plan.lines[k], m, previous) : 1;
            objects.push_back({int(k), p.left, p.right, count});
        }
    }
    const std::vector<int> start = plan.wraps ? StartRows(objects) : std::vector<int>();
    std::size_t o = 0;
    plan.rows = int(n);
    plan.lastRow.resize(n);
    int last = -1;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t objectsOfLine = composer_->LayoutOf(plan.lines[k]).objects.size();
        last = std::max(last, int(k));
        for (std::size_t m = 0; m < objectsOfLine; ++m, ++o) {
            plan.start[k].push_back(plan.wraps ? start[o] : int(k));
            plan.count[k].push_back(objects[o].lines);
            last = std::max(last, plan.start[k].back() + objects[o].lines - 1);
        }
        plan.lastRow[k] = last;
        plan.rows = std::max(plan.rows, last + 1);
    }
    return plan;
}

int CQvBandEngine::ComposeRow(const BandRows& plan, int r, bool previous, ComposeMode mode,
                              std::vector<std::uint8_t>& out, int& height) {
    int result = 1, tallest = 0;
    std::vector<int> steps;
    const int own = r < int(plan.lines.size()) ? r : -1;
    for (int k = 0; k < int(plan.lines.size()) && k <= r; ++k) {
        const std::vector<int>& start = plan.start[std::size_t(k)];
        const std::vector<int>& count = plan.count[std::size_t(k)];
        int h = 0, content;
        if (start.empty()) {
            if (k != own) continue;
            content = ComposeLine(plan.lines[std::size_t(k)], previous, mode, out, h);
        } else {
            steps.assign(start.size(), -1);
            bool present = false, first = true;
            for (std::size_t m = 0; m < start.size(); ++m) {
                const int step = r - start[m];
                if (step >= 0 && step < count[m]) {
                    steps[m] = step;
                    present = true;
                }
                first = first && steps[m] == 0;
            }
            if (!present) continue;
            content =
                ComposeLine(plan.lines[std::size_t(k)], previous, mode, out, h, 0, nullptr, first ? nullptr : &steps);
        }
        if (status_ != RUN_OK) return 1;
        tallest = std::max(tallest, h);
        if (content == 2) result = 2;
        else if (content == 0 && result == 1) result = 0;
    }
    if (tallest == 0) {
        // A row whose objects all wait below a wrapped object keeps a line's height.
        const int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
        tallest = FixedLineHeight(plan.lines[std::size_t(own >= 0 ? own : int(plan.lines.size()) - 1)],
                                  LAYOUT_UNITS_PER_INCH / lpi);
    }
    height = tallest;
    return result;
}

int CQvBandEngine::BandLines(std::uint8_t band, int& first) const {
    if (inRun_ && composer_->LayoutReady()) {
        first = composer_->BandFirst(band);
        return composer_->BandCount(band);
    }
    first = -1;
    int count = 0;
    for (int i = 0; i < LINE_TABLE_SIZE && def_.lines[std::size_t(i)].band != BAND_END; ++i) {
        if (def_.lines[std::size_t(i)].band != band) continue;
        if (first < 0) first = i;
        ++count;
    }
    return count;
}

bool CQvBandEngine::ShouldPrintLine(int line, bool previous) {
    if (testMode_ == 1) return true;
    const QvLineEntry& e = def_.lines[std::size_t(line)];
    if (e.printWhen >= 0 && std::size_t(e.printWhen) < def_.fields.size()) {
        bool present = values_.Present(e.printWhen, previous);
        // A "when false" line prints exactly when the value is absent.
        if ((e.flags & LINE_WHEN_FALSE) ? present : !present) return false;
    }
    return e.printOn == 0 || values_.TableActive(e.printOn, PrintOnAsksCurrent(e.band));
}

// Which values a band prints: the current record's in the Title, the Record band and headers;
// the record's before the break in footers, the Summary and anything a footer prints (a header
// repeated at a page top). The page footer closes its page with the values of the last record
// on it, unless the page ended inside a Record band or a group header, whose record is on it.
bool CQvBandEngine::PrintsValuesBeforeBreak(std::uint8_t band) const {
    if (inFooter_ || IsGroupFooterBand(band) || band == BAND_SUMMARY) return true;
    if (band != BAND_PAGE_FOOTER) return false;
    const bool header = bandInProgress_ >= BAND_GROUP_HEADER1 && bandInProgress_ <= BAND_GROUP_HEADER1 + 7;
    return !(bandInProgress_ == BAND_RECORD || header || recordBandPrinted_);
}

// Whether a print-on line asks about the tables of the current record or of the record before
// the last break: the Record band and what prints for it ask about the current one; footers,
// the Summary and the Title about the one before.
bool CQvBandEngine::PrintOnAsksCurrent(std::uint8_t band) const {
    auto header = [](std::uint8_t b) { return b >= BAND_GROUP_HEADER1 && b <= BAND_GROUP_HEADER1 + 7; };
    if (band == BAND_RECORD) return true;
    if (band == BAND_PAGE_FOOTER)
        return bandInProgress_ == BAND_RECORD || header(bandInProgress_) || recordBandPrinted_ ||
               (breakBand_ != 0 && !IsGroupFooterBand(breakBand_));
    if (band == BAND_PAGE_HEADER || header(band)) return !inFooter_ && band != repeatedHeaderBand_;
    return false;
}

int CQvBandEngine::LineHeight(int line) {
    int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
    int tallest = 0;
    auto consider = [&](const QvPlacement& p) {
        tallest = std::max(tallest, out_.FontHeight(p.font, p.style, p.size, def_.page.screenFonts == 0));
    };
    for (const auto& f : def_.fields)
        if (f.placed && f.place.line == line && (f.place.kind & OBJECT_FIELD)) consider(f.place);
    for (const auto& t : def_.texts)
        if (t.place.line == line) consider(t.place);
    return FixedLineHeight(line, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
}

int CQvBandEngine::BandHeight(std::uint8_t band, bool keepEmpty) {
    int first;
    int n = BandLines(band, first);
    int sum = 0;
    bool previous = IsGroupFooterBand(band) || band == BAND_SUMMARY;
    std::vector<std::uint8_t> scratch;  // nothing is written while measuring
    for (int i = first; n > 0 && i < first + n; ++i) {
        if (!ShouldPrintLine(i, previous)) continue;
        int h = 0;
        int content = ComposeLine(i, previous, ComposeMode::MEASURE, scratch, h);
        const bool covered = boxes_.CoveredByBox(i);
        if (content == 2 || keepEmpty || def_.page.blankLinesKept || AlwaysKeepsLines(band) || covered ||
            HasGraphics(i))
            sum += h;
    }
    return sum;
}

// Every line of a band that prints, at the height its fonts give it: at least what BandHeight
// counts. A line with a memo is as tall as the driver measures its text, so it has no bound.
int CQvBandEngine::BandHeightBound(std::uint8_t band, bool previous) {
    if (!inRun_) ResetLayout();
    // A band whose lines print unconditionally has the same bound all through the run.
    if (inRun_ && composer_->LayoutReady() && boundKnown_[band]) return bound_[band];
    int first;
    int n = BandLines(band, first);
    std::int64_t sum = 0;
    bool conditional = testMode_ == 1;
    for (int i = first; n > 0 && i < first + n; ++i) {
        const QvLineEntry& e = def_.lines[std::size_t(i)];
        if ((e.printWhen >= 0 && std::size_t(e.printWhen) < def_.fields.size()) || e.printOn != 0) conditional = true;
        if (!ShouldPrintLine(i, previous)) continue;
        LineComposer::LineLayout& l = composer_->LayoutOf(i);
        if (l.memo) return -1;
        int tallest = 0;
        for (LineComposer::LineObject& o : l.objects) {
            composer_->MeasureFont(o);
            tallest = std::max(tallest, o.wrapped ? o.wrappedHeight : o.height);
        }
        int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
        sum += FixedLineHeight(i, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
    }
    if (inRun_ && composer_->LayoutReady() && !conditional) {
        boundKnown_[band] = true;
        bound_[band] = Clamp(sum);
    }
    return Clamp(sum);
}

int CQvBandEngine::PrintBand(std::uint8_t band) {
    if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER) return PrintBandLines(band);
    if (bandStarting) bandStarting(band, breakLevel_);
    std::uint8_t saved = bandInProgress_;
    bandInProgress_ = band;
    int rc = PrintBandLines(band);
    bandInProgress_ = saved;
    return rc;
}

int CQvBandEngine::PrintBandLines(std::uint8_t band) {
    int first;
    int n = BandLines(band, first);
    if (n == 0 || status_ != RUN_OK) return status_ != RUN_OK;
    if (band == BAND_RECORD && def_.page.recordsAcross > 0) return PrintRecordAcross();
    const bool previous = PrintsValuesBeforeBreak(band);
    bool anyOutput = false;
    // The page header and footer, and a group's header or footer that fills its page, keep the
    // lines they were designed with: a wrapped field is cut where the band's lines end.
    const int level = band >= BAND_GROUP_FOOTER1 ? band - BAND_GROUP_FOOTER1 : band - BAND_GROUP_HEADER1;
    const bool wholeBand = band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER ||
                           (level >= 0 && level < 8 &&
                            (def_.groups[std::size_t(level)].options &
                             (IsGroupFooterBand(band) ? GROUP_OPT_FOOTER_AT_BOTTOM
                                                      : (band <= BAND_GROUP_HEADER1 + 7 ? GROUP_OPT_NEW_PAGE : 0))));
    int budget = wholeBand ? n : 30000;
    // The printing lines up to a page-break line print together: wrapped objects among them
    // push down only what lies under them, and have printed all their lines before the break.
    std::vector<int> run;
    for (int i = first; i < first + n && status_ == RUN_OK && budget > 0; ++i) {
        QvLineEntry& e = def_.lines[std::size_t(i)];
        bool prints = ShouldPrintLine(i, previous);
        e.flags = std::uint8_t(prints ? (e.flags | LINE_PRINTING) : (e.flags & ~LINE_PRINTING));
        if (!prints) continue;
        if (!(e.flags & LINE_PAGE_BREAK)) {
            run.push_back(i);
            continue;
        }
        // With label slots the slot decides where the next record goes.
        if (band == BAND_RECORD && slotUnits_ > 0) continue;
        if (PrintRows(band, run, previous, budget, anyOutput)) return 1;
        if (testMode_ == 1) return 1;  // a page-break line finishes a test page
        if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER || topOfPage_) continue;
        if (band == BAND_TITLE || band == BAND_SUMMARY) {
            bool firstOfSummary = band == BAND_SUMMARY && (i == first);
            if (BreakPage(band, firstOfSummary)) return 1;
            continue;
        }
        if (EjectPageFor(band)) return 1;
    }
    if (PrintRows(band, run, previous, budget, anyOutput)) return 1;
    const bool drawn =
        !def_.lineBoxes.empty() || !def_.pictures.empty() || !def_.charts.empty() || !def_.embedded.empty();
    if (drawn && CloseBoxesOfBand(band)) return 1;
    if (anyOutput && out_.EndBand(band, Visible()) == 0) status_ = RUN_DRIVER_FAILED;
    return status_ != RUN_OK;
}

// Prints the rows of a run of lines (and empties it), at most `budget` of them.
int CQvBandEngine::PrintRows(std::uint8_t band, std::vector<int>& lines, bool previous, int& budget, bool& anyOutput) {
    if (lines.empty() || status_ != RUN_OK || budget <= 0) {
        lines.clear();
        return status_ != RUN_OK;
    }
    const BandRows plan = PlanRows(std::move(lines), previous);
    lines.clear();
    if (status_ != RUN_OK) return 1;
    // Without lines, boxes, pictures or charts in the report nothing is opened, drawn or placed.
    const bool drawn =
        !def_.lineBoxes.empty() || !def_.pictures.empty() || !def_.charts.empty() || !def_.embedded.empty();
    const std::size_t n = plan.lines.size();
    std::vector<bool> opened(n, false), printed(n, false);
    std::size_t closed = 0;  // lines whose objects have all printed
    // A line's boxes close once its objects, and those of the lines above it, have all printed.
    auto closeDone = [&](int upTo) -> int {
        for (; closed < n && plan.lastRow[closed] <= upTo; ++closed) {
            if (!drawn || !opened[closed]) continue;
            if (!printed[closed]) boxes_.DropOfLine(plan.lines[closed]);
            else if (CloseBoxesOfLine(plan.lines[closed])) return 1;
        }
        return 0;
    };
    // A page end inside the loop prints other bands: each nesting has a buffer of its own.
    if (lineBufferDepth_ >= int(lineBuffers_.size()))
        lineBuffers_.push_back(std::make_unique<std::vector<std::uint8_t>>());
    std::vector<std::uint8_t>& text = *lineBuffers_[std::size_t(lineBufferDepth_)];
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
    } nesting(lineBufferDepth_);
    int r = 0;
    for (; r < plan.rows && status_ == RUN_OK && budget > 0; ++r) {
        text.clear();
        int height = 0;
        int content = ComposeRow(plan, r, previous, ComposeMode::PRINT, text, height);
        if (status_ != RUN_OK) return 1;
        // The further lines of wrapped objects, and of a record, go on the next page when this
        // one is full: nothing prints below the page's last line.
        if (r > 0 && (plan.wraps || band == BAND_RECORD) && !AlwaysKeepsLines(band) &&
            WouldOverflow(height, footerReserve_) && EjectPageFor(band))
            return 1;
        const bool own = r < int(n);
        bool graphics = false;
        int top = 0;
        if (drawn) {
            boxes_.Resume(band, out_.CurrentY());
            top = out_.CurrentY();
            if (own) {
                graphics = HasGraphics(plan.lines[std::size_t(r)]) || boxes_.Covers(plan.lines[std::size_t(r)]);
                boxes_.OpenOfLine(plan.lines[std::size_t(r)], top);
                opened[std::size_t(r)] = true;
            }
        }
        if (content == 2 || def_.page.blankLinesKept || AlwaysKeepsLines(band) || graphics) {
            if (out_.OutputLine(text, band, height, Visible()) != 0) return 1;
            anyOutput = true;
            outputProduced_ = true;
            topOfPage_ = false;
            --budget;
            // The lines whose objects this row carried have printed.
            for (std::size_t k = 0; k < n && int(k) <= r; ++k) {
                if (printed[k]) continue;
                printed[k] = int(k) == r;
                for (std::size_t m = 0; m < plan.start[k].size() && !printed[k]; ++m)
                    printed[k] = plan.start[k][m] <= r && r < plan.start[k][m] + plan.count[k][m];
            }
            if (drawn && own && DrawGraphicsOfLine(plan.lines[std::size_t(r)], top, out_.CurrentY() - top)) return 1;
        }
        if (closeDone(r)) return 1;
    }
    // Cut by the budget: what was begun ends here.
    return closeDone(plan.rows);
}

// One record of a set printed across: its lines are composed at its column's offset and kept
// until the set is full (or a break, a page end or the end of data flushes it).
int CQvBandEngine::PrintRecordAcross() {
    int first;
    int n = BandLines(BAND_RECORD, first);
    across_.BeginRecord(n);
    UpdateOffset();
    for (int k = 0; k < n; ++k) {
        int line = first + k;
        if (!ShouldPrintLine(line, false)) continue;
        if (def_.lines[std::size_t(line)].flags & LINE_PAGE_BREAK) {
            if (slotUnits_ > 0 || testMode_ == 1) continue;
            // The record's lines after the break go on in the next column; after the last
            // column the set prints and they begin the next page.
            across_.EndRecord();
            if (across_.Records() > def_.page.recordsAcross && (FlushAcross() || EjectPageFor(BAND_RECORD))) return 1;
            across_.BeginRecord(n);
            UpdateOffset();
            continue;
        }
        std::vector<std::uint8_t> text;
        int height = 0;
        int content = ComposeLine(line, false, ComposeMode::PRINT, text, height);
        // The record's pictures, charts and objects wait for the set's line, placed in its column.
        across_.Add(k, text, height, content == 2, GraphicsOfLine(line));
    }
    across_.EndRecord();
    UpdateOffset();
    if (across_.Records() > def_.page.recordsAcross) return FlushAcross();
    return status_ != RUN_OK;
}

int CQvBandEngine::FlushAcross() {
    if (across_.Records() == 0) return status_ != RUN_OK;
    int first = 0;
    BandLines(BAND_RECORD, first);
    std::vector<AcrossSet::Line>& lines = across_.Close();
    // Lines and boxes are drawn once per set, where the first column has them.
    UpdateOffset();
    bool any = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        AcrossSet::Line& c = lines[k];
        const int line = first + int(k);
        if (status_ == RUN_OK && (c.content || def_.page.blankLinesKept || !c.graphics.empty() || boxes_.Covers(line) ||
                                  HasGraphics(line))) {
            const int top = out_.CurrentY();
            boxes_.OpenOfLine(line, top);
            if (out_.OutputLine(c.text, BAND_RECORD, c.height, Visible()) != 0) return 1;
            any = true;
            if (CloseBoxesOfLine(line)) return 1;
            for (const LineGraphic& g : c.graphics)
                if (PlaceGraphic(g, top)) return 1;
        }
        c = AcrossSet::Line{};
    }
    if (any && CloseBoxesOfBand(BAND_RECORD)) return 1;
    if (any) {
        outputProduced_ = true;
        topOfPage_ = false;
        if (out_.EndBand(BAND_RECORD, Visible()) == 0) status_ = RUN_DRIVER_FAILED;
    }
    return status_ != RUN_OK;
}

// A group field object of a level that suppresses repeated values prints once until the level
// breaks or a page begins.
bool CQvBandEngine::SuppressedRepeat(int field) {
    const QvField& f = def_.fields[std::size_t(field)];
    int source = f.role == FieldRole::Alias && f.target >= 0 ? f.target : field;
    for (int level = 0; level < levelsInUse_; ++level) {
        const QvGroupLevel& g = def_.groups[std::size_t(level)];
        if (g.field != source && g.field != field) continue;
        if (!(g.options & GROUP_OPT_SUPPRESS_REPEATS)) return false;
        if (printedSinceBreak_.size() < def_.fields.size()) printedSinceBreak_.resize(def_.fields.size(), false);
        if (printedSinceBreak_[std::size_t(field)]) return true;
        printedSinceBreak_[std::size_t(field)] = true;
        return false;
    }
    return false;
}

}  // namespace qvreport
