// The band engine over recording fakes of the scan, the values and the print driver.
#include <gtest/gtest.h>

#include <map>

#include "report/band.h"

using namespace qvreport;

namespace {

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
        if (field == 9) return "p" + std::to_string(page);  // PAGENO()
        if (field == 8) return std::to_string(count);       // a count total
        return Row(previous).at(std::size_t(field));
    }
    bool Present(int field, bool previous) override { return !Text(field, previous).empty(); }
    std::string GroupKey(int field) override { return rows.at(std::size_t(at)).at(std::size_t(field)); }
    double Number(int field) override { return std::stod(Row(false).at(std::size_t(field))); }
    void RecordRead() override { ++count; }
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
        std::string text = PageLineText(line);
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
        std::vector<std::string> v;
        for (const auto& l : out.lines)
            if (l.rfind("120:", 0) == 0) v.push_back(l);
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
    std::vector<std::string> records;
    for (const auto& l : out.lines)
        if (l.rfind("60:", 0) == 0) records.push_back(l);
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
    EXPECT_EQ(PageLineText(line), "12.50");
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
