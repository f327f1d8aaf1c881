// The band engine over recording fakes of the scan, the values and the print driver.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "qvwrun/report/band.h"
#include "tests/qvwrun/report_engine/line_recorder.h"

using namespace qvreport;

namespace {

// The recorded lines of one band ("60:" the Record band), in order.
std::vector<std::string> LinesOfBand(const std::vector<std::string>& lines, const std::string& band) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(band, 0) == 0) out.push_back(l);
    return out;
}

// Rows of field texts; "previous" is the row before the current one.
class FakeData : public RecordSource, public ValueSource {
public:
    std::vector<std::vector<std::string>> rows;
    int at = -1;
    int errorAt = -1;
    std::vector<std::string> events;
    int First() override {
        at = 0;
        return rows.empty() ? SCAN_END_OF_DATA : SCAN_RECORD;
    }
    int Next() override {
        if (++at == errorAt) return 3100;
        return at < int(rows.size()) ? SCAN_RECORD : SCAN_END_OF_DATA;
    }
    const std::vector<std::string>& Row(bool previous) const {
        static const std::vector<std::string> none(8, "");
        int r = previous ? std::min(at, int(rows.size())) - 1 : at;
        if (previous && at < int(rows.size()) && at > 0) r = at - 1;
        if (rows.empty() || r < 0) return none;
        return rows[std::size_t(std::min(r, int(rows.size()) - 1))];
    }
    std::string Text(int field, bool previous) override {
        if (field == 9) return "p" + std::to_string(page) + (pageTotals ? " " + std::to_string(pageCount) : "");
        if (field == 7) return std::to_string(pageCount);   // a page count total
        if (field == 8) return std::to_string(count);       // a count total
        if (field == 10) field = 0;                         // a second placement of field 0
        return Row(previous).at(std::size_t(field));
    }
    bool Present(int field, bool previous) override { return !Text(field, previous).empty(); }
    std::string GroupKey(int field) override { return rows.at(std::size_t(at)).at(std::size_t(field)); }
    double Number(int field) override { return std::stod(Row(false).at(std::size_t(field))); }
    void RecordRead() override {
        ++count;
        ++pageCount;
    }
    void PageEnded() override { pageCount = 0; }
    bool SavePosition() override {
        savedAt = at;
        return canPeek;
    }
    void RestorePosition() override {
        if (!restoreFails) at = savedAt;
    }
    bool PositionRestored() const override { return !restoreFails; }
    int pageCount = 0;
    bool pageTotals = false;
    bool canPeek = false;
    bool restoreFails = false;
    int savedAt = 0;
    void GroupBroke(int level) override {
        events.push_back("break " + std::to_string(level));
        count = 0;
    }
    void PageNumber(int n) override { page = n; }
    int count = 0;
    int page = 0;
};

// Records the driver calls; a page holds `pageHeight` layout units below the top margin.
class RecordingOutput : public PageOutput {
public:
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // "band:text" of visible lines
    int pageHeight = 7200;
    int y = 0;
    int beginPageResult = 1;
    int endPageResult = 1;
    int FontHeight(int, int, int, bool) override { return 120; }
    int EndPage(bool visible) override {
        calls.push_back(std::string("EndPage ") + (visible ? "v" : "h"));
        return endPageResult;
    }
    int SpaceLeft(int bottom) override { return pageHeight - bottom - y; }
    int BeginPage(int top, bool visible) override {
        calls.push_back(std::string("BeginPage ") + (visible ? "v" : "h"));
        y = top;
        return beginPageResult;
    }
    int Skip(int h, bool) override {
        calls.push_back("Skip " + std::to_string(h));
        y += h;
        return 1;
    }
    int EndBand(int band, bool) override {
        calls.push_back("EndBand " + std::to_string(band));
        return 1;
    }
    int DrawGraphic(const GraphicRecord& g, bool marked, bool) override {
        calls.push_back("Graphic " + std::to_string(g.left) + "-" + std::to_string(g.right) + (marked ? " marked" : ""));
        return 1;
    }
    int CurrentY() override { return y; }
    int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
        std::string text = reporttest::LineText(line);
        calls.push_back("Line " + std::to_string(band) + " " + text);
        if (visible) lines.push_back(std::to_string(band) + ":" + text);
        y += height;
        return 0;
    }
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> v;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) v.push_back(c);
        return v;
    }
};

// A report over rows of (GROUP, NAME, COPIES): page header, group header/footer on field 0,
// record line with NAME, summary and page footer with the page number.
QvReportDefinition Report() {
    QvReportDefinition d;
    d.sources.masterPath = "DATA.DBF";
    d.page.recordBandPrints = 1;
    d.page.linesPerInch = 6;
    std::uint8_t bands[] = {BAND_PAGE_HEADER, BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_SUMMARY,
                            BAND_PAGE_FOOTER};
    for (int i = 0; i < 6; ++i) d.lines[std::size_t(i)].band = bands[i];
    d.UpdateLastLineIndex();
    d.fields.resize(10);
    auto place = [&](int field, int line, int left) {
        QvField& f = d.fields[std::size_t(field)];
        f.placed = true;
        f.place.kind = 0x80;
        f.place.line = std::uint8_t(line);
        f.place.left = left;
        f.place.right = left + 719;
    };
    place(0, 1, 0);     // group value in its header
    place(1, 2, 720);   // name on the record line
    place(0, 3, 0);     // (second placement of field 0 is not needed: footers show it through field 8)
    d.fields[8] = d.fields[0];
    d.fields[8].place.line = 3;
    d.fields[8].place.left = 1440;
    d.fields[0].place.line = 1;
    place(9, 5, 0);
    QvTextObject title;
    title.text = "Names";
    title.place.line = 0;
    title.format = 0x20;
    title.place.left = 0;
    title.place.right = 7199;
    d.texts.push_back(title);
    QvTextObject end;
    end.text = "End";
    end.place.line = 4;
    d.texts.push_back(end);
    d.groups[0].field = 0;
    return d;
}

}  // namespace

TEST(BandEngine, GroupsFootersSummaryAndPageFooter) {
    QvReportDefinition d = Report();
    FakeData data;
    data.rows = {{"A", "Ann"}, {"A", "Al"}, {"B", "Bo"}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "20:A", "60:Ann", "60:Al", "70:2", "20:B", "60:Bo",
                                                   "70:1", "110:End", "120:p1"}));
    EXPECT_EQ(out.Only("BeginPage").size(), 1u);
    EXPECT_EQ(out.Only("EndPage"), (std::vector<std::string>{"EndPage v"}));
    EXPECT_EQ(data.events, (std::vector<std::string>{"break 0"}));
    EXPECT_EQ(engine.PagesProduced(), 1);
    EXPECT_EQ(engine.RecordsPrinted(), 3);
}

TEST(BandEngine, PagesOverflowWithFootersAndNumbers) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    FakeData data;
    for (int i = 0; i < 25; ++i) data.rows.push_back({"G", "N" + std::to_string(i)});
    RecordingOutput out;
    out.pageHeight = 120 * 10;  // ten lines a page
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    auto footers = [&] {
        const std::vector<std::string> v = LinesOfBand(out.lines, "120:");
        return v;
    }();
    EXPECT_EQ(footers, (std::vector<std::string>{"120:p1", "120:p2", "120:p3", "120:p4"}));
    EXPECT_EQ(engine.PagesProduced(), 4);
    EXPECT_EQ(out.Only("BeginPage").size(), 4u);
    // Every page starts with its header.
    int headers = 0;
    for (const auto& l : out.lines) headers += l == "10:Names";
    EXPECT_EQ(headers, 4);
    // The footer is pushed to the bottom of each full page.
    EXPECT_FALSE(out.Only("Skip").empty());
}

TEST(BandEngine, PageTotalsCountTheRecordsOfTheirPage) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    FakeData data;
    data.pageTotals = true;
    for (int i = 0; i < 20; ++i) data.rows.push_back({"G", "N" + std::to_string(i)});
    RecordingOutput out;
    out.pageHeight = 120 * 10;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    const std::vector<std::string> footers = LinesOfBand(out.lines, "120:");
    EXPECT_EQ(footers, (std::vector<std::string>{"120:p1 8", "120:p2 8", "120:p3 4"}));
}

TEST(BandEngine, PageRangeComposesEarlierPagesInvisibly) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.firstPage = 2;
    d.lastPage = 2;
    FakeData data;
    for (int i = 0; i < 40; ++i) data.rows.push_back({"G", "N" + std::to_string(i)});
    RecordingOutput out;
    out.pageHeight = 120 * 10;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(out.Only("EndPage"), (std::vector<std::string>{"EndPage h", "EndPage v"}));
    EXPECT_EQ(out.lines.front(), "10:Names");
    EXPECT_EQ(out.lines.back(), "120:p2");
}

TEST(BandEngine, EmptyTables) {
    {
        QvReportDefinition d = Report();
        FakeData data;
        RecordingOutput out;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        EXPECT_EQ(out.lines, (std::vector<std::string>{"110:End", "120:p1"}));
        EXPECT_EQ(engine.PagesProduced(), 1);
    }
    {
        QvReportDefinition d = Report();
        FakeData data;
        RecordingOutput out;
        BandRunOptions o;
        o.blankHeaderSwitch = true;
        CQvBandEngine engine(d, data, data, out, o);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        EXPECT_TRUE(out.calls.empty());
    }
    {
        QvReportDefinition d = Report();
        d.lines[4].band = BAND_PAGE_FOOTER;
        d.lines[5].band = BAND_END;
        d.UpdateLastLineIndex();
        FakeData data;
        RecordingOutput out;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        EXPECT_TRUE(out.calls.empty());
    }
}

TEST(BandEngine, RecordCopiesAndReportCopies) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.recordCopiesField = 2;
    d.page.copies = 2;
    FakeData data;
    data.rows = {{"G", "Three", "3.7"}, {"G", "Once", "0"}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    int three = 0, once = 0;
    for (const auto& l : out.lines) {
        three += l == "60:Three";
        once += l == "60:Once";
    }
    EXPECT_EQ(three, 6);  // 3 per copy, 2 copies
    EXPECT_EQ(once, 2);
}

TEST(BandEngine, PrintWhenLines) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    // The record line prints only when NAME is present; a second "when false" line otherwise.
    d.lines[2].printWhen = 1;
    d.lines[3].band = BAND_RECORD;
    d.lines[3].printWhen = 1;
    d.lines[3].flags = LINE_WHEN_FALSE;
    d.fields[8].placed = false;
    QvTextObject missing;
    missing.text = "(no name)";
    missing.place.line = 3;
    d.texts.push_back(missing);
    FakeData data;
    data.rows = {{"G", "Ann"}, {"G", ""}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    EXPECT_EQ(records, (std::vector<std::string>{"60:Ann", "60:(no name)"}));
}

TEST(BandEngine, DriverAndScanFailuresSetTheStatus) {
    {
        QvReportDefinition d = Report();
        FakeData data;
        data.rows = {{"A", "x"}};
        RecordingOutput out;
        out.beginPageResult = 0;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_DRIVER_FAILED);
    }
    {
        QvReportDefinition d = Report();
        FakeData data;
        data.rows = {{"A", "x"}};
        RecordingOutput out;
        out.endPageResult = -5;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_FAILED);
    }
    {
        QvReportDefinition d = Report();
        FakeData data;
        data.rows = {{"A", "x"}, {"A", "y"}, {"A", "z"}};
        data.errorAt = 2;
        RecordingOutput out;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_FAILED);
    }
}

TEST(BandEngine, LineStreamEscapes) {
    std::vector<std::uint8_t> b;
    WriteEscape(b, ESC_LEFT_AT, 300);
    WriteEscape(b, ESC_CENTER_AT, 500, 0);
    WriteEscape(b, ESC_FONT, 1, 0xFFFF, 9);  // the second value is absent, so is the third
    WriteEscapeCode(b, ESC_RIGHT_BEGIN);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{27, 1, 0x2C, 1, 27, 7, 0xF4, 1, 0, 0, 27, 3, 1, 0, 27, 5}));
    std::vector<std::uint8_t> line;
    WriteEscape(line, ESC_FONT, 2, 1, 100);
    WriteEscape(line, ESC_COLOR, 255, 128, 0);
    WriteEscapeCode(line, ESC_RIGHT_BEGIN);
    for (char c : std::string("12.50")) line.push_back(std::uint8_t(c));
    WriteEscape(line, ESC_RIGHT_AT, 1440);
    std::vector<PageLinePiece> pieces;
    ASSERT_TRUE(DecodePageLine(line, pieces));
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].values, (std::vector<std::uint16_t>{2, 1, 100}));
    EXPECT_EQ(pieces[3].text, "12.50");
    EXPECT_EQ(pieces[4].values, (std::vector<std::uint16_t>{1440}));
    std::vector<std::uint8_t> bad = {27, 3, 1};
    EXPECT_FALSE(DecodePageLine(bad, pieces));
    EXPECT_EQ(PaletteColour(9), 0x0000FFu);
    EXPECT_EQ(PaletteColour(12), 0xFF0000u);
}

TEST(BandEngine, LineBoxesAreDrawnAfterTheirLine) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    QvLineBox box;
    box.kind = 0x100;
    box.left = 0;
    box.right = 7199;
    box.line = 0;
    d.lineBoxes.push_back(box);
    FakeData data;
    data.rows = {{"G", "x"}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    ASSERT_GE(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[1], "Line 10 Names");
    EXPECT_EQ(out.calls[2], "Graphic 0-7199 marked");
}

TEST(WordWrap, BreaksBlanksHyphensAndSemicolons) {
    using V = std::vector<std::string>;
    // Lines of at most `width` characters of one unit each, as the band engine wraps a field
    // sized in characters of a fixed pitch.
    const auto WrapText = [](std::string_view text, int width, bool semicolonsPrint,
                             std::vector<bool>* forced = nullptr) {
        WrapMeasure m;
        m.lineWidth = m.maxChars = width;
        m.semicolonBreaks = !semicolonsPrint;
        return WrapTextMeasured(text, m, forced);
    };
    EXPECT_EQ(WrapText("A;B", 10, false), (V{"A", "B"}));
    EXPECT_EQ(WrapText("A;B", 10, true), (V{"A;B"}));
    EXPECT_EQ(WrapText("ABCDEFGHIJKL", 5, false), (V{"ABCDE", "FGHIJ", "KL"}));
    EXPECT_EQ(WrapText("the quick brown fox", 10, false), (V{"the quick", "brown fox"}));
    EXPECT_EQ(WrapText("well-known facts", 8, false), (V{"well-", "known", "facts"}));
    // A hyphen after a blank or "(" is no break point.
    EXPECT_EQ(WrapText("ab (-xyz)", 6, false), (V{"ab", "(-xyz)"}));
    EXPECT_EQ(WrapText("a -bcdef", 5, false), (V{"a", "-bcde", "f"}));
    // The space substitute is a blank; an exact fit stays on the line.
    EXPECT_EQ(WrapText("abc\xB7" "def", 3, false), (V{"abc", "def"}));
    std::vector<bool> forced;
    EXPECT_EQ(WrapText("one; two", 20, false, &forced), (V{"one", " two"}));
    EXPECT_EQ(forced, (std::vector<bool>{true, false}));
    EXPECT_EQ(WrapText("", 5, false), (V{""}));
}

TEST(WordWrap, WrappedFieldPushesLinesDownAndContinuesOnTheNextPage) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.fields[1].format = 0x140;  // word wrap, left
    d.fields[1].width = 10;
    FakeData data;
    data.rows = {{"G", "alpha beta gamma delta"}, {"G", "short"}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    EXPECT_EQ(records, (std::vector<std::string>{"60:alpha beta", "60:gamma", "60:delta", "60:short"}));

    RecordingOutput small;
    small.pageHeight = 120 * 4;  // header, two lines, footer
    FakeData again;
    again.rows = {{"G", "alpha beta gamma delta"}};
    CQvBandEngine paged(d, again, again, small);
    EXPECT_EQ(paged.PrintReport(), RUN_OK);
    EXPECT_EQ(paged.PagesProduced(), 2);
    EXPECT_EQ(small.lines, (std::vector<std::string>{"10:Names", "60:alpha beta", "60:gamma", "120:p1", "10:Names",
                                                     "60:delta", "110:End", "120:p2"}));
}

TEST(BandEngine, SuppressedRepeatsRepeatedHeadersAndPictures) {
    QvReportDefinition d = Report();
    // The group value also on the record line, suppressed while it repeats.
    QvField onRecord = d.fields[0];
    onRecord.role = FieldRole::Alias;
    onRecord.target = 0;
    onRecord.place.line = 2;
    onRecord.place.left = 3000;
    d.fields.push_back(onRecord);
    d.groups[0].options = GROUP_OPT_SUPPRESS_REPEATS | GROUP_OPT_REPEAT_HEADER;
    QvPictureEntry pic;
    pic.line = 0;
    pic.left = 100;
    pic.right = 820;
    pic.scaledHeight = 360;
    pic.path = "LOGO.BMP";
    d.pictures.push_back(pic);
    FakeData data;
    for (int i = 0; i < 12; ++i) data.rows.push_back({i < 10 ? "A" : "B", "n" + std::to_string(i)});
    class PictureOutput : public RecordingOutput {
    public:
        int PlacePicture(const PictureRecord& r, bool) override {
            calls.push_back("Picture " + *r.path + " " + std::to_string(r.x) + "," + std::to_string(r.width));
            return 1;
        }
    } out;
    out.pageHeight = 120 * 8;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    std::vector<std::string> firstPage(out.lines.begin(), out.lines.begin() + 7);
    EXPECT_EQ(firstPage, (std::vector<std::string>{"10:Names", "20:A", "60:n0A", "60:n1", "60:n2", "60:n3", "60:n4"}));
    // Next page: the header of level 1 is repeated, and the group value shows again once.
    auto second = std::find(out.lines.begin() + 1, out.lines.end(), "10:Names");
    ASSERT_NE(second, out.lines.end());
    EXPECT_EQ(*(second + 1), "20:A");
    EXPECT_EQ(*(second + 2), "60:n5A");
    EXPECT_EQ(*(second + 3), "60:n6");
    int pictures = 0;
    for (const auto& c : out.calls) pictures += c == "Picture LOGO.BMP 100,720";
    EXPECT_EQ(pictures, engine.PagesProduced());
}

TEST(BandEngine, RecordsAcrossAndPageColumns) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.page.recordsAcross = 2;  // three records side by side
    d.page.acrossWidth = 200;  // two inches apart
    FakeData data;
    for (int i = 0; i < 7; ++i) data.rows.push_back({"G", "n" + std::to_string(i)});
    class Positions : public RecordingOutput {
    public:
        std::vector<std::vector<std::uint16_t>> lefts;
        int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
            std::vector<PageLinePiece> pieces;
            DecodePageLine(line, pieces);
            std::vector<std::uint16_t> xs;
            for (const auto& p : pieces)
                if (p.escape && p.code == ESC_LEFT_AT) xs.push_back(p.values[0]);
            if (band == BAND_RECORD) lefts.push_back(xs);
            return RecordingOutput::OutputLine(line, band, height, visible);
        }
    } out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    EXPECT_EQ(records, (std::vector<std::string>{"60:n0n1n2", "60:n3n4n5", "60:n6"}));
    ASSERT_EQ(out.lefts.size(), 3u);
    EXPECT_EQ(out.lefts[0], (std::vector<std::uint16_t>{720, 720 + 1440, 720 + 2880}));

    // Two page columns: the second column starts back at the columns' top, one footer a page.
    QvReportDefinition c = Report();
    c.groups[0].field = -1;
    c.page.pageColumns = 2;
    c.page.acrossWidth = 400;
    FakeData rows;
    for (int i = 0; i < 10; ++i) rows.rows.push_back({"G", "r" + std::to_string(i)});
    RecordingOutput cols;
    cols.pageHeight = 120 * 6;  // header, four records, footer
    CQvBandEngine paged(c, rows, rows, cols);
    EXPECT_EQ(paged.PrintReport(), RUN_OK);
    EXPECT_EQ(paged.PagesProduced(), 2);
    std::vector<std::string> footers, skips;
    for (const auto& l : cols.lines)
        if (l.rfind("120:", 0) == 0) footers.push_back(l);
    EXPECT_EQ(footers, (std::vector<std::string>{"120:p1", "120:p2"}));
    EXPECT_EQ(cols.Only("Skip -480").size(), 1u);  // back up four record lines to the column top
}

// Boxes of the Record band are drawn once per set of records across, where the first column
// has them, after the set's line.
TEST(BandEngine, RecordsAcrossDrawTheirBoxOncePerSet) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.page.recordsAcross = 2;  // three records side by side
    d.page.acrossWidth = 200;
    QvLineBox box;
    box.kind = 0x100;
    box.left = 0;
    box.right = 1000;
    box.line = 2;  // the Record line
    d.lineBoxes.push_back(box);
    FakeData data;
    for (int i = 0; i < 4; ++i) data.rows.push_back({"G", "n" + std::to_string(i)});
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    std::vector<std::string> seen;
    for (const auto& c : out.calls)
        if (c.rfind("Line 60", 0) == 0 || c.rfind("Graphic", 0) == 0) seen.push_back(c);
    EXPECT_EQ(seen, (std::vector<std::string>{"Line 60 n0n1n2", "Graphic 0-1000 marked", "Line 60 n3",
                                              "Graphic 0-1000 marked"}));
}

TEST(BandEngine, RecordsAcrossPlaceEachRecordsPicturesAndChartsWithTheirSet) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.page.recordsAcross = 2;  // three records side by side
    d.page.acrossWidth = 200;  // two inches apart
    QvChartEntry chart;
    chart.line = 2;
    chart.rect = {100, 0, 820, 0};
    chart.height = 360;
    d.charts.push_back(chart);
    QvPictureEntry pic;
    pic.line = 2;
    pic.left = 300;
    pic.right = 400;
    d.pictures.push_back(pic);
    FakeData data;
    for (int i = 0; i < 4; ++i) data.rows.push_back({"G", "n" + std::to_string(i)});
    class Graphics : public RecordingOutput {
    public:
        int PlaceChart(const ChartRecord& r, bool) override {
            calls.push_back("Chart " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
                            "x" + std::to_string(r.height));
            return 1;
        }
        int PlacePicture(const PictureRecord& r, bool) override {
            calls.push_back("Picture " + std::to_string(r.x) + "," + std::to_string(r.y));
            return 1;
        }
    } out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    std::vector<std::string> seen;
    for (const auto& c : out.calls)
        if (c.rfind("Line 60", 0) == 0 || c.rfind("Chart", 0) == 0 || c.rfind("Picture", 0) == 0) seen.push_back(c);
    // Header at 0, so the first set's line starts at 120 and the second's at 240; each record's
    // objects are placed in its own column once its set's line is out.
    EXPECT_EQ(seen, (std::vector<std::string>{"Line 60 n0n1n2", "Picture 300,120", "Chart 100,120 720x360",
                                              "Picture 1740,120", "Chart 1540,120 720x360", "Picture 3180,120",
                                              "Chart 2980,120 720x360", "Line 60 n3", "Picture 300,240",
                                              "Chart 100,240 720x360"}));

    // A refused placement fails the run.
    class Refusing : public RecordingOutput {
    public:
        int PlaceChart(const ChartRecord&, bool) override { return 0; }
    } refusing;
    FakeData again;
    again.rows = data.rows;
    CQvBandEngine failing(d, again, again, refusing);
    EXPECT_EQ(failing.PrintReport(), RUN_FAILED);
}

TEST(BandEngine, TitleOnAPageOfItsOwn) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    // Title line, then a page-break line of the Title, before the page header.
    for (int i = 6; i >= 0; --i) d.lines[std::size_t(i + 2)] = d.lines[std::size_t(i)];
    for (auto& f : d.fields) f.place.line = std::uint8_t(f.place.line + 2);
    for (auto& t : d.texts) t.place.line = std::uint8_t(t.place.line + 2);
    d.lines[0] = QvLineEntry{};
    d.lines[0].band = BAND_TITLE;
    d.lines[1] = QvLineEntry{};
    d.lines[1].band = BAND_TITLE;
    d.lines[1].flags = LINE_PAGE_BREAK;
    d.UpdateLastLineIndex();
    QvTextObject cover;
    cover.text = "Cover";
    cover.place.line = 0;
    d.texts.push_back(cover);
    FakeData data;
    data.rows = {{"G", "x"}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"5:Cover", "10:Names", "60:x", "110:End", "120:p2"}));
    EXPECT_EQ(engine.PagesProduced(), 2);
}

TEST(BandEngine, GroupHeaderIsNotLeftAloneAtThePageBottom) {
    QvReportDefinition d = Report();
    d.fields[8].placed = false;  // no footer line content: footers take no room
    FakeData data;
    data.rows = {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"B", "4"}};
    RecordingOutput out;
    out.pageHeight = 120 * 7;  // header, group header, 3 records, one free line, footer
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "20:A", "60:1", "60:2", "60:3", "120:p1", "10:Names",
                                                   "20:B", "60:4", "110:End", "120:p2"}));
}

TEST(BandEngine, AlignmentTestPageAndCancel) {
    QvReportDefinition d = Report();
    d.fields[1].width = 4;
    d.lines[2].printWhen = 1;  // would hide the line for an empty name; the test page shows it
    FakeData data;
    RecordingOutput out;
    out.pageHeight = 120 * 5;  // header, three record lines, footer
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintTestPage('X'), RUN_OK);
    // The page number field has no width in characters: its one-inch extent holds ten.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "60:XXXX", "60:XXXX", "60:XXXX", "120:XXXXXXXXXX"}));
    EXPECT_EQ(out.Only("EndPage").size(), 1u);

    // A cancel from the scan stops the run at its next check.
    QvReportDefinition c = Report();
    c.groups[0].field = -1;
    class Cancelling : public FakeData {
    public:
        CQvBandEngine* engine = nullptr;
        int Next() override {
            if (at == 1 && engine) engine->Cancel();
            return FakeData::Next();
        }
    } rows;
    for (int i = 0; i < 5; ++i) rows.rows.push_back({"G", "r" + std::to_string(i)});
    RecordingOutput cout;
    CQvBandEngine run(c, rows, rows, cout);
    rows.engine = &run;
    EXPECT_EQ(run.PrintReport(), RUN_CANCELLED);
    EXPECT_EQ(run.RecordsPrinted(), 2);
    EXPECT_TRUE(cout.Only("EndPage").empty());
}

TEST(BandEngine, LastRecordOfAGroupStaysWithItsFooter) {
    for (bool peek : {false, true}) {
        SCOPED_TRACE(peek);
        QvReportDefinition d = Report();
        d.page.keepRecordTogether = 1;
        FakeData data;
        data.canPeek = peek;
        data.rows = {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"B", "4"}};
        RecordingOutput out;
        out.pageHeight = 120 * 6;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        if (peek)
            // The last record of A moves to the next page with its footer; B's only record starts
            // its group, and its header is not left alone at the page bottom.
            EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "20:A", "60:1", "60:2", "120:p1", "10:Names", "60:3",
                                                           "70:3", "20:B", "60:4", "120:p2", "10:Names", "70:1", "110:End",
                                                           "120:p3"}));
        else
            // Without reading ahead the footer of A is left alone on the second page.
            EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "20:A", "60:1", "60:2", "60:3", "120:p1", "10:Names",
                                                           "70:3", "20:B", "60:4", "70:1", "120:p2", "10:Names", "110:End",
                                                           "120:p3"}));
    }
}

TEST(BandEngine, ALookAheadThatCannotGoBackEndsTheRun) {
    QvReportDefinition d = Report();
    d.page.keepRecordTogether = 1;
    FakeData data;
    data.canPeek = true;
    data.restoreFails = true;
    data.rows = {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"B", "4"}};
    RecordingOutput out;
    out.pageHeight = 120 * 6;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_FAILED);
    // Nothing prints from where the scan was left: not the record read ahead, nor the rest.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "20:A", "60:1", "60:2"}));
}

namespace {

// Keeps the line and box records the engine hands to the driver.
class GraphicOutput : public RecordingOutput {
public:
    struct Part {
        int top, end, style;
        bool operator==(const Part&) const = default;
    };
    std::vector<Part> parts;
    int DrawGraphic(const GraphicRecord& g, bool marked, bool visible) override {
        parts.push_back({g.topY, g.endY, g.style});
        return RecordingOutput::DrawGraphic(g, marked, visible);
    }
};

// The report with a two-line Record band (lines 2 and 3) and a box around both lines.
QvReportDefinition BoxedRecords() {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.fields[8].placed = false;
    d.lines[3].band = BAND_RECORD;
    QvLineBox box;
    box.kind = 0x100;
    box.left = 0;
    box.right = 3599;
    box.line = 2;
    box.height = 240;            // two lines of 120
    box.style = {1, 0x0C, 0, 0, 0};  // top and bottom edges
    d.lineBoxes.push_back(box);
    return d;
}

}  // namespace

TEST(LinesAndBoxes, BoxOverSeveralLinesClosesAtItsLastLine) {
    QvReportDefinition d = BoxedRecords();
    FakeData data;
    data.rows = {{"G", "a"}, {"G", "b"}};
    GraphicOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    using P = GraphicOutput::Part;
    // The empty second line prints because the box covers it.
    EXPECT_EQ(out.parts, (std::vector<P>{{120, 360, 0x0C}, {360, 600, 0x0C}}));
    EXPECT_EQ(out.Only("Line 60").size(), 4u);

    // A box that fits its own line keeps its own height, and one whose first line does not print
    // is not drawn at all.
    QvReportDefinition one = BoxedRecords();
    one.lineBoxes[0].height = 60;
    one.lines[2].printWhen = 1;
    FakeData rows;
    rows.rows = {{"G", "x"}, {"G", ""}};
    GraphicOutput small;
    CQvBandEngine run(one, rows, rows, small);
    EXPECT_EQ(run.PrintReport(), RUN_OK);
    EXPECT_EQ(small.parts, (std::vector<P>{{120, 180, 0x0C}}));
}

TEST(LinesAndBoxes, BoxContinuesOverAPageBreak) {
    QvReportDefinition d = BoxedRecords();
    d.fields[1].format = 0x140;  // word wrap
    d.fields[1].width = 5;
    FakeData data;
    data.rows = {{"G", "aaaa bbbb cccc dddd"}};
    GraphicOutput out;
    out.pageHeight = 120 * 5;  // header, three lines, footer
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(engine.PagesProduced(), 2);
    using P = GraphicOutput::Part;
    // First part down to the bottom above the page footer without its bottom edge, the rest from
    // below the next page header without its top edge, down to the field's last line. The empty
    // second line lies under no object: it is the field's second row, not pushed below it.
    EXPECT_EQ(out.parts, (std::vector<P>{{120, 480, 0x04}, {120, 240, 0x08}}));
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    EXPECT_EQ(records, (std::vector<std::string>{"60:aaaa", "60:bbbb", "60:cccc", "60:dddd"}));
}

namespace {

// The pieces of the visible Record lines, decoded.
class PieceOutput : public RecordingOutput {
public:
    std::vector<std::vector<PageLinePiece>> records;
    int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
        std::vector<PageLinePiece> pieces;
        EXPECT_TRUE(DecodePageLine(line, pieces));
        if (band == BAND_RECORD) records.push_back(pieces);
        return RecordingOutput::OutputLine(line, band, height, visible);
    }
};

// "code:values" of the escapes of a line and "'text'" of its text pieces.
std::string Shape(const std::vector<PageLinePiece>& pieces) {
    std::string s;
    for (const auto& p : pieces) {
        if (!s.empty()) s += " ";
        if (!p.escape) {
            s += "'" + p.text + "'";
            continue;
        }
        s += std::to_string(p.code);
        for (std::size_t k = 0; k < p.values.size(); ++k) s += (k ? "," : ":") + std::to_string(p.values[k]);
    }
    return s;
}

}  // namespace

TEST(WordWrap, JustifiedAndRightAlignedLines) {
    struct Case {
        std::uint32_t format;
        std::vector<std::string> shapes;
    };
    // ESC_COLOR 12 and ESC_FONT 3 follow the position; a justified run is closed by a bare 4.
    std::vector<Case> cases = {
        {0x240,
         {"1:720 4:720 12:0,0,0 3:0,0,0 'one two' 4", "1:720 12:0,0,0 3:0,0,0 'three four'",  // forced break
          "1:720 12:0,0,0 3:0,0,0 'five'"}},                                                  // last line
        {0x340,
         {"5 12:0,0,0 3:0,0,0 'one two' 8:1439", "5 12:0,0,0 3:0,0,0 'three four' 8:1439",
          "5 12:0,0,0 3:0,0,0 'five' 8:1439"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        QvReportDefinition d = Report();
        d.groups[0].field = -1;
        d.fields[1].format = c.format;
        d.fields[1].width = 10;
        FakeData data;
        data.rows = {{"G", "one two three four;five"}};
        PieceOutput out;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        std::vector<std::string> shapes;
        for (const auto& r : out.records) shapes.push_back(Shape(r));
        EXPECT_EQ(shapes, c.shapes);
    }
}

namespace {

// An object of a Record line: a character field (its text in the row at `field`) or a text
// object; alignment 1 left, 2 centred, 3 right.
struct LineObj {
    int field = -1;
    std::string text;
    int align = 1;
    int left = 0;
    int font = 0, style = 0, colour = 0, kind = 0;
};

// The shape of the first Record line of a report whose Record line holds `objects`.
std::string ComposedShape(const std::vector<LineObj>& objects, const std::vector<std::string>& row,
                          bool fixedLine = false, bool testPage = false, bool allLines = false) {
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.fields[1].placed = false;
    if (fixedLine) {
        d.lines[2].fixedHeightUnit = 1;
        d.lines[2].fixedHeight = 240;
    }
    for (const LineObj& o : objects) {
        QvPlacement p;
        p.line = 2;
        p.left = o.left;
        p.right = o.left + 719;
        p.font = o.font;
        p.style = std::uint8_t(o.style);
        p.colour = std::uint8_t(o.colour);
        p.kind = o.kind;
        if (o.field >= 0) {
            QvField& f = d.fields[std::size_t(o.field)];
            f.placed = true;
            f.place = p;
            f.place.kind |= 0x80;
            f.format = std::uint32_t(o.align) << 4;
        } else {
            QvTextObject t;
            t.text = o.text;
            t.place = p;
            t.format = std::uint8_t(o.align << 4);
            d.texts.push_back(t);
        }
    }
    FakeData data;
    data.rows = {row};
    class Tall : public PieceOutput {
    public:
        int FontHeight(int font, int, int, bool) override { return font == 2 ? 200 : font == 3 ? 300 : 120; }
    } out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(testPage ? engine.PrintTestPage() : engine.PrintReport(), RUN_OK);
    if (out.records.empty()) return {};
    if (!allLines) return Shape(out.records[0]);
    std::string all;
    for (const auto& r : out.records) all += (all.empty() ? "" : " | ") + Shape(r);
    return all;
}

}  // namespace

TEST(LineComposition, AlignmentRunsJoinNeighboursAndCloseAtTheirEdge) {
    struct Case {
        const char* what;
        std::vector<LineObj> objects;
        bool fixedLine, testPage;
        std::string shape;
    };
    auto text = [](const char* t, int align, int left, int font = 0) {
        LineObj o;
        o.text = t;
        o.align = align;
        o.left = left;
        o.font = font;
        return o;
    };
    auto field = [](int n, int align, int left) {
        LineObj o;
        o.field = n;
        o.align = align;
        o.left = left;
        return o;
    };
    LineObj madeAtRun = text("B", 3, 720);
    madeAtRun.kind = 0x02;
    const std::vector<Case> cases = {
        {"right field, then a left one closes the run at the right edge",
         {field(2, 3, 0), field(3, 1, 720)}, false, false,
         "3:0,0,0 12:0,0,0 5 '12.50' 8:719 3:0,0,0 12:0,0,0 1:720 'kg'"},
        {"right texts side by side are one run closed at the last one's edge",
         {text("A", 3, 0), text("B", 3, 720)}, false, false, "5 3:0,0,0 12:0,0,0 'AB' 8:1439"},
        {"a field continues a right run without a position of its own",
         {text("Total", 3, 0), field(2, 3, 720)}, false, false, "5 3:0,0,0 12:0,0,0 'Total' 3:0,0,0 12:0,0,0 '12.50' 8:1439"},
        {"centred texts close with a six-byte record at the middle of their extent",
         {text("A", 2, 0), text("B", 2, 720)}, false, false, "6 3:0,0,0 12:0,0,0 'AB' 7:720,0"},
        {"a centred object after a right run starts a run of its own",
         {text("A", 3, 0), text("B", 2, 720)}, false, false, "5 3:0,0,0 12:0,0,0 'A' 8:719 6 'B' 7:1080,0"},
        {"a taller object on a fixed-height line does not continue",
         {text("A", 3, 0), text("B", 3, 720, 2)}, true, false, "5 3:0,0,0 12:0,0,0 10:120 'A' 8:719 5 3:2,0,0 10:40 'B' 8:1439"},
        {"on a line of free height it does",
         {text("A", 3, 0), text("B", 3, 720, 2)}, false, false, "5 3:0,0,0 12:0,0,0 'A' 3:2,0,0 'B' 8:1439"},
        {"an object made at run time does not continue",
         {text("A", 3, 0), madeAtRun}, false, false, "5 3:0,0,0 12:0,0,0 'A' 8:719 5 'B' 8:1439"},
        {"nor does any object in the alignment test",
         {text("A", 3, 0), text("B", 3, 720)}, false, true, "5 3:0,0,0 12:0,0,0 'A' 8:719 5 'B' 8:1439"},
        {"a wrapped field closes the run",
         {text("A", 3, 0), field(4, 4, 720)}, false, false,
         "5 3:0,0,0 12:0,0,0 'A' 8:719 1:720 12:0,0,0 3:0,0,0 'memo'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposedShape(c.objects, {"G", "", "12.50", "kg", "memo"}, c.fixedLine, c.testPage), c.shape);
    }
}

TEST(LineComposition, TextsOnAFixedHeightLineSitAtItsFoot) {
    // The Record line is 240 units high; fonts 0, 2 and 3 are 120, 200 and 300 units high.
    struct Case {
        const char* what;
        LineObj object;
        std::string value, shape;
    };
    auto text = [](const char* t, int font) {
        LineObj o;
        o.text = t;
        o.font = font;
        return o;
    };
    auto field = [](int n, int align) {
        LineObj o;
        o.field = n;
        o.align = align;
        return o;
    };
    const std::vector<Case> cases = {
        {"a text is lowered by the line's height less its own", text("A", 0), "", "1:0 3:0,0,0 12:0,0,0 10:120 'A'"},
        {"a taller font is lowered less", text("A", 2), "", "1:0 3:2,0,0 12:0,0,0 10:40 'A'"},
        {"an object taller than the line is not moved", text("A", 3), "", "1:0 3:3,0,0 12:0,0,0 'A'"},
        {"a field's offset follows its font, colour and position", field(3, 1), "kg", "3:0,0,0 12:0,0,0 1:0 10:120 'kg'"},
        {"each further line of a wrapped field sits one of its lines higher, until it would leave the line",
         field(3, 4), "aaaa bbbb cccc dddd eeee",
         "1:0 12:0,0,0 10:120 3:0,0,0 'aaaa bbbb' | 1:0 12:0,0,0 10:0 3:0,0,0 'cccc dddd' | 1:0 12:0,0,0 3:0,0,0 'eeee'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposedShape({c.object}, {"G", "", "12.50", c.value, "memo"}, true, false, true), c.shape);
    }
}

TEST(LineComposition, FontAndColourRecordsOnlyWhereTheyChange) {
    struct Case {
        const char* what;
        std::vector<LineObj> objects;
        std::vector<std::string> row;
        std::string shape;
    };
    auto text = [](const char* t, int left, int font = 0, int style = 0, int colour = 0) {
        LineObj o;
        o.text = t;
        o.left = left;
        o.font = font;
        o.style = style;
        o.colour = colour;
        return o;
    };
    LineObj field;
    field.field = 2;
    const std::vector<Case> cases = {
        {"the same font and colour are set once", {text("A", 0), text("B", 720)}, {"G", "", ""},
         "1:0 3:0,0,0 12:0,0,0 'A' 1:720 'B'"},
        {"a new colour, a new style, a new font",
         {text("A", 0), text("B", 720, 0, 0, 9), text("C", 1440, 0, 1, 9), text("D", 2160, 1, 1, 9)}, {"G", "", ""},
         "1:0 3:0,0,0 12:0,0,0 'A' 1:720 12:255,0,0 'B' 1:1440 3:0,1,0 'C' 1:2160 3:1,1,0"
         " 'D'"},
        {"after a field its font and colour hold but not its style",
         {[&] { LineObj f = field; return f; }(), text("B", 720)}, {"G", "", "x"},
         "3:0,0,0 12:0,0,0 1:0 'x' 1:720 3:0,0,0 'B'"},
        {"an empty field sets its place and a plain font, no colour",
         {[&] { LineObj f = field; return f; }(), text("B", 720)}, {"G", "", ""},
         "1:0 3:0,0,0 1:720 3:0,0,0 12:0,0,0 'B'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposedShape(c.objects, c.row), c.shape);
    }
}

TEST(WordWrap, LinesAreFilledByCharacterWidths) {
    WrapMeasure m;
    m.lineWidth = 720;
    m.charWidth = [](char c) { return c == 'W' ? 144 : 72; };
    using V = std::vector<std::string>;
    EXPECT_EQ(WrapTextMeasured("WWWW WWWWW ii", m), (V{"WWWW", "WWWWW", "ii"}));
    EXPECT_EQ(WrapTextMeasured("iiiiiWWWWWW", m), (V{"iiiiiWW", "WWWW"}));
    m.maxChars = 3;  // the count limit holds even for narrow characters
    EXPECT_EQ(WrapTextMeasured("iiiiiii", m), (V{"iii", "iii", "i"}));
    m.maxChars = 254;
    m.lineWidth = 100;  // a character wider than the line still gets a line
    EXPECT_EQ(WrapTextMeasured("WW", m), (V{"W", "W"}));

    // A field sized by its extent (no width in characters) wraps by the driver's widths.
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.fields[1].format = 0x140;
    d.fields[1].width = 0;
    FakeData data;
    data.rows = {{"G", "WWWW WWWWW ii"}};
    class Wide : public RecordingOutput {
    public:
        int CharWidth(char c, int, int, int) override { return c == 'W' ? 144 : 72; }
    } out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    EXPECT_EQ(records, (std::vector<std::string>{"60:WWWW", "60:WWWWW", "60:ii"}));
}

TEST(WordWrap, MemoIsReadInPiecesOncePerRecord) {
    class Memos : public FakeData {
    public:
        std::vector<std::size_t> offsets;
        bool fail = false;
        bool MemoText(int field, bool previous, std::size_t offset, std::size_t count, std::string& out) override {
            offsets.push_back(offset);
            if (fail) return false;
            return FakeData::MemoText(field, previous, offset, count, out);
        }
    };
    std::string memo;
    for (int i = 0; i < 100; ++i) memo += "word; ";  // 600 characters; ";" is text in a memo
    memo += "\nlast";
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    d.fields[1].typeWord = FT_MEMO;
    d.fields[1].width = 60;
    Memos data;
    data.rows = {{"G", memo}};
    RecordingOutput out;
    out.pageHeight = 120 * 100;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(data.offsets, (std::vector<std::size_t>{0, 254, 508}));
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[0], "60:word; word; word; word; word; word; word; word; word; word;");
    EXPECT_EQ(records.back(), "60:last");

    Memos broken;
    broken.fail = true;
    broken.rows = {{"G", memo}};
    RecordingOutput none;
    CQvBandEngine failing(d, broken, broken, none);
    EXPECT_EQ(failing.PrintReport(), RUN_DRIVER_FAILED);
}

TEST(WordWrap, MemoCharactersKeepTheirOwnFonts) {
    // The memo's characters with their style bits and size << 16 | font, as the scan's composer
    // hands them over.
    class Styled : public FakeData {
    public:
        std::vector<std::uint8_t> style;
        std::vector<std::uint32_t> attribute;
        bool MemoStyles(int, bool, std::vector<std::uint8_t>& s, std::vector<std::uint32_t>& a) override {
            s = style;
            a = attribute;
            return true;
        }
    };
    // Font 1 is twice as wide as the others.
    class Wide : public PieceOutput {
    public:
        int CharWidth(char, int font, int, int) override { return font == 1 ? 144 : 72; }
    };
    struct Case {
        const char* what;
        std::string memo;
        std::string fonts;  // per character: '.' plain, 'b' bold, 's' bold and struck out, 'W' font 1, 'P' 12 pt
        int width;           // in characters; 0 sized by its extent (720 units)
        std::vector<std::string> shapes;
    };
    const std::vector<Case> cases = {
        {"a font record where the style changes; wrapped text keeps only the low three bits",
         "ab cd ef", "...bb.ss", 20, {"1:720 12:0,0,0 3:0,0,0 'ab ' 3:0,1,0 'cd' 3:0,0,0 ' ' 3:0,1,0 'ef'"}},
        {"a size of its own", "ab", ".P", 20, {"1:720 12:0,0,0 3:0,0,0 'a' 3:0,0,120 'b'"}},
        {"the wide font's characters fill the line sooner, and the next line starts in their font",
         "aaaa WWWW", "....WWWWW", 0, {"1:720 12:0,0,0 3:0,0,0 'aaaa'", "1:720 12:0,0,0 3:1,0,0 'WWWW'"}},
        {"styles that do not cover the text leave it in the object's font", "abc", "b", 20,
         {"1:720 12:0,0,0 3:0,0,0 'abc'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QvReportDefinition d = Report();
        d.groups[0].field = -1;
        d.fields[1].typeWord = FT_MEMO;
        d.fields[1].width = c.width;
        Styled data;
        data.rows = {{"G", c.memo}};
        for (char f : c.fonts) {
            data.style.push_back(f == 'b' ? 0x01 : f == 's' ? 0x09 : 0);
            data.attribute.push_back(f == 'W' ? 1u : f == 'P' ? (120u << 16) : 0u);
        }
        Wide out;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        std::vector<std::string> shapes;
        for (const auto& r : out.records) shapes.push_back(Shape(r));
        EXPECT_EQ(shapes, c.shapes);
    }
}

TEST(PrintOnTables, LinesPrintOnlyWhileTheirTableTakesPart) {
    // Column 2 says whether table slot 3 took part in the row's composite record.
    class Tables : public FakeData {
    public:
        std::vector<std::string> asks;
        bool TableActive(int slot, bool current) override {
            asks.push_back(std::to_string(slot) + (current ? " current" : " before"));
            return Row(!current).at(2) == "y";
        }
    } data;
    QvReportDefinition d = Report();
    // A second Record line printed on table 3, and the group footer line likewise.
    for (int i = 6; i >= 3; --i) d.lines[std::size_t(i)] = d.lines[std::size_t(i - 1)];
    for (auto& f : d.fields)
        if (f.place.line >= 3) ++f.place.line;
    for (auto& t : d.texts)
        if (t.place.line >= 3) ++t.place.line;
    d.lines[3] = QvLineEntry{};
    d.lines[3].band = BAND_RECORD;
    d.lines[3].printOn = 3;
    d.lines[4].printOn = 3;
    d.UpdateLastLineIndex();
    QvTextObject child;
    child.text = "(child)";
    child.place.line = 3;
    d.texts.push_back(child);
    data.rows = {{"A", "a", "y"}, {"A", "b", ""}, {"B", "c", "y"}};
    RecordingOutput out;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    // The footer of A sees the record before the break (b: no table 3); B's sees c.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"10:Names", "20:A", "60:a", "60:(child)", "60:b", "20:B", "60:c",
                                                   "60:(child)", "70:1", "110:End", "120:p1"}));
    EXPECT_NE(std::find(data.asks.begin(), data.asks.end(), "3 current"), data.asks.end());
    EXPECT_NE(std::find(data.asks.begin(), data.asks.end(), "3 before"), data.asks.end());
    for (const auto& a : data.asks) EXPECT_EQ(a.front(), '3');
}

TEST(KeepTogether, RecordWithWrappedFieldIsMeasuredWhole) {
    struct Case {
        int keep;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        // Kept together: the three lines of the last record go to the next page.
        {1, {"10:Names", "60:x", "60:y", "120:p1", "10:Names", "60:aaaa", "60:bbbb", "60:cccc", "110:End", "120:p2"}},
        // Otherwise only its first line has to fit, and the rest goes on over the page.
        {0, {"10:Names", "60:x", "60:y", "60:aaaa", "60:bbbb", "120:p1", "10:Names", "60:cccc", "110:End", "120:p2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        QvReportDefinition d = Report();
        d.groups[0].field = -1;
        d.fields[1].format = 0x140;
        d.fields[1].width = 5;
        d.page.keepRecordTogether = c.keep;
        FakeData data;
        data.rows = {{"G", "x"}, {"G", "y"}, {"G", "aaaa bbbb cccc"}};
        RecordingOutput out;
        out.pageHeight = 120 * 6;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        EXPECT_EQ(out.lines, c.lines);
    }
}

TEST(KeepTogether, LookAheadReadsPastRecordsThatPrintNothing) {
    QvReportDefinition d = Report();
    d.page.keepRecordTogether = 1;
    d.lines[2].printWhen = 1;  // a record without a name prints no Record band
    FakeData data;
    data.canPeek = true;
    data.rows = {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"A", ""}, {"B", "4"}};
    RecordingOutput out;
    out.pageHeight = 120 * 6;
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    // "3" is the last record of A that prints: it goes over with the footer.
    ASSERT_GE(out.lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(out.lines.begin(), out.lines.begin() + 7),
              (std::vector<std::string>{"10:Names", "20:A", "60:1", "60:2", "120:p1", "10:Names", "60:3"}));
    EXPECT_EQ(out.lines[7], "70:4");
    EXPECT_EQ(data.at, 5);  // the scan went back after reading ahead and then ran to the end
}

TEST(FontMeasures, LineHeightsComeFromTheDriversFonts) {
    // Font 2 is taller and the driver makes it italic; memo lines are measured whole.
    class Fonts : public RecordingOutput {
    public:
        std::vector<std::string> heights;
        std::vector<std::vector<std::uint16_t>> fonts;
        int SelectFont(int font, int& style) override {
            if (font == 2) style |= 0x02;
            return 1;
        }
        int FontHeight(int font, int, int, bool) override { return font == 2 ? 200 : 120; }
        int MeasureLine(std::span<const std::uint8_t>, bool) override { return 300 | (40 << 16); }
        int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
            heights.push_back(std::to_string(band) + ":" + std::to_string(height));
            std::vector<PageLinePiece> pieces;
            DecodePageLine(line, pieces);
            for (const auto& p : pieces)
                if (p.escape && p.code == ESC_FONT && p.values[0] == 2) fonts.push_back(p.values);
            return RecordingOutput::OutputLine(line, band, height, visible);
        }
    };
    QvReportDefinition d = Report();
    d.groups[0].field = -1;
    QvTextObject big;
    big.text = "Big";
    big.place.line = 5;  // in the page footer
    big.place.font = 2;
    big.place.left = 3000;
    d.texts.push_back(big);
    QvTextObject note = big;
    note.place.line = 2;  // beside the name on the record line
    d.texts.push_back(note);
    FakeData data;
    data.rows = {{"G", "a"}, {"G", "b"}};
    Fonts out;
    out.pageHeight = 120 + 200 + 200 + 120 + 200;  // header, two records, summary, footer
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    EXPECT_EQ(out.heights, (std::vector<std::string>{"10:120", "60:200", "60:200", "110:120", "120:200"}));
    // The footer's reserve is its tall line: the page is exactly full, nothing to skip.
    EXPECT_EQ(engine.PagesProduced(), 1);
    EXPECT_TRUE(out.Only("Skip").empty());
    ASSERT_FALSE(out.fonts.empty());
    EXPECT_EQ(out.fonts[0][1], 0x02);  // the style the driver chose goes into the line

    // A memo line's height is the driver's measure of the composed line.
    QvReportDefinition m = Report();
    m.groups[0].field = -1;
    m.fields[1].typeWord = FT_MEMO;
    m.fields[1].width = 20;
    FakeData memo;
    memo.rows = {{"G", "a memo"}};
    Fonts mout;
    CQvBandEngine run(m, memo, memo, mout);
    EXPECT_EQ(run.PrintReport(), RUN_OK);
    EXPECT_NE(std::find(mout.heights.begin(), mout.heights.end(), "60:300"), mout.heights.end());
}

TEST(LabelSlots, TheRestOfEachSlotIsSkipped) {
    struct Case {
        std::string text;
        std::vector<std::string> skips;
    };
    std::vector<Case> cases = {
        {"a", {"Skip 600"}},                                      // one line of a 720-unit slot
        {"aaaa bbbb cccc dddd eeee ffff gggg", {"Skip 600"}},     // seven lines: into the next slot
        {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll", {}},  // two slots exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QvReportDefinition d = Report();
        d.groups[0].field = -1;
        d.lines[5].band = BAND_END;  // no page footer
        d.UpdateLastLineIndex();
        d.page.slotHeight = 100;     // one inch
        d.lines[2].flags = 0;
        d.fields[1].format = 0x140;
        d.fields[1].width = 5;
        FakeData data;
        data.rows = {{"G", c.text}};
        RecordingOutput out;
        out.pageHeight = 7200 * 3;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        EXPECT_EQ(out.Only("Skip"), c.skips);
    }
}

// Lines composed from a plan made once per run must come out byte for byte as the object by
// object composition makes them, wherever a value is empty, has trailing blanks, is longer than
// the room first made for it, repeats under suppression, prints in a footer (previous values),
// or the line moves with page columns or records across; and the values are asked for no more
// often.
TEST(LineComposition, PlannedLinesMatchObjectByObjectComposition) {
    class CountingData : public FakeData {
    public:
        int asked = 0;
        std::string Text(int field, bool previous) override {
            ++asked;
            return FakeData::Text(field, previous);
        }
    };
    class BytesOutput : public RecordingOutput {
    public:
        std::vector<std::string> raw;  // "band height visible|bytes" of every line
        int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
            raw.push_back(std::to_string(band) + " " + std::to_string(height) + (visible ? " v|" : " h|") +
                          std::string(line.begin(), line.end()));
            return RecordingOutput::OutputLine(line, band, height, visible);
        }
    };
    // The Record line: a right-aligned run of a text and two fields, a left field, a centred text.
    auto base = [] {
        QvReportDefinition d = Report();
        auto place = [&](int field, int left, std::uint32_t align) {
            QvField& f = d.fields[std::size_t(field)];
            f.placed = true;
            f.place.kind = 0x80;
            f.place.line = 2;
            f.place.left = left;
            f.place.right = left + 719;
            f.format = align << 4;
        };
        place(1, 720, 3);
        place(2, 1440, 3);
        place(3, 2880, 1);
        QvTextObject t;
        t.text = "Sum";
        t.format = 0x30;
        t.place.line = 2;
        t.place.left = 0;
        t.place.right = 719;
        d.texts.push_back(t);
        t.text = "mid ";
        t.format = 0x20;
        t.place.left = 3600;
        t.place.right = 4319;
        d.texts.push_back(t);
        // The footer shows the record line's field as it was before the break.
        d.fields[8] = d.fields[2];
        d.fields[8].place.line = 3;
        d.fields[8].place.left = 3000;
        return d;
    };
    auto rows = [] {
        std::vector<std::vector<std::string>> r;
        for (int i = 0; i < 24; ++i)
            r.push_back({i < 9 ? "A" : i < 17 ? "B" : "C", i % 5 == 0 ? "" : "n" + std::to_string(i),
                         i % 7 == 3 ? "   " : i % 11 == 8 ? std::string(1000, char('L' + i % 3)) + " " : std::to_string(i) + "  ",
                         i % 4 == 1 ? "" : "x"});
        return r;
    };
    struct Case {
        const char* what;
        std::function<void(QvReportDefinition&)> change;
    };
    const std::vector<Case> cases = {
        {"values empty, blank and filled", [](QvReportDefinition&) {}},
        {"page columns move the lines", [](QvReportDefinition& d) {
             d.page.pageColumns = 2;
             d.page.acrossWidth = 500;
         }},
        {"records across", [](QvReportDefinition& d) {
             d.groups[0].field = -1;
             d.page.recordsAcross = 1;
             d.page.acrossWidth = 500;
         }},
        {"a group value suppressed while it repeats", [](QvReportDefinition& d) {
             QvField g = d.fields[0];  // placed as field 10: the group value again
             g.role = FieldRole::Alias;
             g.target = 0;
             g.place.line = 2;
             g.place.left = 5000;
             d.fields.push_back(g);
             d.groups[0].options = GROUP_OPT_SUPPRESS_REPEATS;
         }},
        {"records kept with their footers", [](QvReportDefinition& d) { d.page.keepRecordTogether = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines[2];
        int asked[2] = {};
        for (int planned = 0; planned < 2; ++planned) {
            QvReportDefinition d = base();
            c.change(d);
            CountingData data;
            data.rows = rows();
            data.canPeek = true;
            BytesOutput out;
            out.pageHeight = 120 * 9;
            BandRunOptions o;
            o.linePlans = planned == 1;
            CQvBandEngine engine(d, data, data, out, o);
            EXPECT_EQ(engine.PrintReport(), RUN_OK);
            lines[planned] = out.raw;
            asked[planned] = data.asked;
        }
        EXPECT_GT(lines[0].size(), 12u);
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(asked[1], asked[0]);
    }
}

// The scan is read ahead only where the group's end decides whether a record still fits: not for
// a record that does not fit on its own anyway.
TEST(KeepTogether, ReadsAheadOnlyWhereTheFooterDecides) {
    class CountingData : public FakeData {
    public:
        int saves = 0;
        bool SavePosition() override {
            ++saves;
            return FakeData::SavePosition();
        }
    };
    QvReportDefinition d = Report();
    d.page.keepRecordTogether = 1;
    CountingData data;
    data.canPeek = true;
    for (int i = 0; i < 12; ++i) data.rows.push_back({"A", std::to_string(i)});
    RecordingOutput out;
    out.pageHeight = 120 * 6;  // page header, three lines, page footer
    CQvBandEngine engine(d, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    const std::vector<std::string> records = LinesOfBand(out.lines, "60:");
    EXPECT_EQ(records.size(), 12u);
    EXPECT_EQ(out.lines.back(), "120:p" + std::to_string(engine.PagesProduced()));
    // One look-ahead on each page but the last: for the record that fits only without the
    // footer below it.
    EXPECT_EQ(data.saves, engine.PagesProduced() - 1);
    EXPECT_EQ(data.at, 12);
}

// Whether the room a record and its footers need is fixed for the run (checked once per record
// against the room left) or depends on print-when lines (measured near the page end), the page
// ends in the same places.
TEST(KeepTogether, PageEndsAlikeWithFixedAndConditionalHeights) {
    const std::vector<std::string> expected = {"10:Names", "20:A", "60:1", "60:2", "120:p1", "10:Names", "60:3", "70:3",
                                               "20:B",     "60:4", "120:p2", "10:Names", "70:1", "110:End", "120:p3"};
    struct Case {
        const char* what;
        int recordWhen, footerWhen;  // print-when fields of the Record and footer lines; -1 none
    };
    const Case cases[] = {{"fixed heights", -1, -1}, {"a conditional footer line", -1, 8}, {"a conditional Record line", 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvReportDefinition d = Report();
        d.page.keepRecordTogether = 1;
        d.lines[2].printWhen = c.recordWhen;
        d.lines[3].printWhen = c.footerWhen;
        FakeData data;
        data.canPeek = true;
        data.rows = {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"B", "4"}};
        RecordingOutput out;
        out.pageHeight = 120 * 6;
        CQvBandEngine engine(d, data, data, out);
        EXPECT_EQ(engine.PrintReport(), RUN_OK);
        EXPECT_EQ(out.lines, expected);
    }
}
