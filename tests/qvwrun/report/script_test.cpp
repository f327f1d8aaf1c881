// Report scripts, label stocks and the HTML table cell.
#include <gtest/gtest.h>

#include "qvwrun/report/labels.h"
#include "qvwrun/report/script.h"
#include "qvwrun/report/table_entry.h"
#include "tests/qvwrun/report/page_text_output.h"
#include "tests/support/tempdir.h"

using namespace qvreport;

namespace {

// Builds one table column. decimals is stored in eight bits, so it has to lie between 0 and 255.
QvField DbField(const char* name, std::uint32_t type, int width, int decimals = 0) {
    QvField f;
    f.name = name;
    f.typeWord = type;
    f.width = width;
    f.decimals = std::uint8_t(decimals);
    return f;
}

// One script run with its own folder, message list and definition. env.messages points at the
// messages member of the same object, so a copied ScriptRun would go on reporting into the first
// one.
struct ScriptRun {
    testsupport::TempDir dir;
    RecordingMessages messages;
    QvReportDefinition def;
    ScriptEnvironment env;
    ScriptRun() {
        env.messages = &messages;
        def.sources.masterPath = "CUSTOMER.DBF";
        // The order fixes the indexes the tests check: NAME 0, CITY 1, AMOUNT 2, BORN 3. A field
        // calculated by the script lands behind them, at 4.
        def.fields = {DbField("NAME", FT_CHARACTER, 20), DbField("CITY", FT_CHARACTER, 15),
                      DbField("AMOUNT", FT_NUMERIC, 10, 2), DbField("BORN", FT_DATE, 8)};
        // Only the path is set; no file is written to it here, so a label stock named in a script
        // is not found.
        env.labelsFile = (dir / "qvlabels.ini").string();
    }
    int Run(const std::string& text) { return RunScript(def, dir.write("r.qvs", text).string(), env); }
    std::string LastText() const { return messages.items.empty() ? "" : messages.items.back().text; }
};

}  // namespace

// Sections become lines in script order: PageHeader 0, the three Record sections 1 to 3, Summary
// 4, then the closing BAND_END. The comment and the blank line at the top yield nothing.
TEST(ReportScript, BuildsBandsFieldsAndPlacement) {
    ScriptRun s;
    ASSERT_EQ(s.Run("; a comment\r\n\r\n[Report]\r\nMasterTable=CUSTOMER.DBF\r\nReportName=Customers\r\n"
                    "[PageFormat]\r\nPageSize=3\r\nTopMargin=0.5\r\nLandscape=T\r\n"
                    "[PageHeader]\r\nTextField=\"Customer list\",T,1,1,B\r\n"
                    "[Record]\r\nCharField=NAME,T,1.5,0\r\nCharField=CITY,T,+0.5\r\n"
                    "[Record]\r\nNumField=AMOUNT,T,0,2,,12,2,1\r\n[Record]\r\nNewPage=T\r\n"
                    "[Summary]\r\nCalcNum=TOTAL,T,0,2,,,,0,1,AMOUNT,G,A,T\r\n"
                    "[Sort]\r\nSortField1=NAME\r\nSortOrder1=F"),
              1)
        << s.LastText();
    const auto& d = s.def;
    EXPECT_EQ(d.reportName, "Customers");
    EXPECT_EQ(d.paperCode, 6);  // A4, which the printer knows as its paper 9
    EXPECT_EQ(d.page.topMargin, 50);
    EXPECT_EQ(d.page.landscape, 1);
    EXPECT_EQ(d.lines[0].band, BAND_PAGE_HEADER);
    EXPECT_EQ(d.lines[1].band, BAND_RECORD);
    EXPECT_EQ(d.lines[2].band, BAND_RECORD);
    EXPECT_EQ(d.lines[3].band, BAND_RECORD);
    // The third Record section holds nothing but NewPage=T and still takes a line of its own,
    // which carries the page break.
    EXPECT_EQ(d.lines[3].flags, LINE_PAGE_BREAK);
    EXPECT_EQ(d.lines[4].band, BAND_SUMMARY);
    EXPECT_EQ(d.lines[5].band, BAND_END);
    EXPECT_EQ(d.lines[1].flags, 0);
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].text, "Customer list");
    EXPECT_EQ(d.texts[0].format, 0x20);
    EXPECT_EQ(d.texts[0].place.style, 1);
    EXPECT_EQ(d.fields[0].place.column, 15);
    EXPECT_EQ(d.fields[0].place.line, 1);
    // The plus sign counts from the end of the field before: NAME starts at 15 (1.5 in tenths) and
    // is 20 wide, so +0.5 puts CITY at 40.
    EXPECT_EQ(d.fields[1].place.column, 15 + 20 + 5);
    EXPECT_EQ(d.fields[2].format, 0x3000u | 1u);
    EXPECT_EQ(d.fields[2].width, 12);
    EXPECT_EQ(d.fields[2].place.line, 2);
    ASSERT_EQ(d.fields.size(), 5u);
    const QvField& total = d.fields[4];
    EXPECT_EQ(total.role, FieldRole::Total);
    EXPECT_EQ(total.totalKind, 1);
    EXPECT_EQ(total.target, 2);
    EXPECT_EQ(total.printLevel, 255);
    EXPECT_EQ(total.resetLevel, 252);
    EXPECT_EQ(total.decimals, 2);
    // This makes 11. The table's own width of 10 would give 9, so the NumField statement has to
    // take effect before the total is sized.
    EXPECT_EQ(total.width, 12 - 3 + 1 + 1);  // AMOUNT was given width 12 above
    EXPECT_EQ(d.sortFields[0], 0);
    EXPECT_EQ(d.groups[0].field, 0);  // no GroupField: sort fields make the groups
    EXPECT_EQ(d.sortOrder[0], 0);
}

// Within a section a page break and printed objects exclude each other; whichever statement comes
// second is refused and named with its line.
TEST(ReportScript, NewPageOnlyBeforeObjectsAndRejectedLinesNameTheStatement) {
    {
        ScriptRun s;
        EXPECT_EQ(s.Run("[Record]\nCharField=NAME\n[Record]\nNewPage=T\n"), 1);
        EXPECT_EQ(s.def.lines[1].flags, LINE_PAGE_BREAK);
    }
    {
        ScriptRun s;
        EXPECT_EQ(s.Run("[Record]\nNewPage=T\nCharField=NAME\n"), 0);
        EXPECT_EQ(s.LastText(), "Invalid parameter: CharField\r\nScript line: 3");
    }
    {
        ScriptRun s;
        EXPECT_EQ(s.Run("[Record]\nCharField=NAME\nNewPage=T\n"), 0);
        EXPECT_EQ(s.LastText(), "Invalid parameter: NewPage\r\nScript line: 3");
    }
    {
        ScriptRun s;
        // A page header refuses NewPage even with no object beside it.
        EXPECT_EQ(s.Run("[PageHeader]\nNewPage=T\n"), 0);
    }
}

TEST(ReportScript, RejectedInputs) {
    struct Case {
        const char* text;
        const char* message;  // "" when none is shown
    };
    // The message quotes the whole line when a statement is unknown in its place, such as
    // Landscape before any section, and only the keyword when its value is refused.
    // TopMargin=0.125 would be 12.5 hundredths, which the stored whole number cannot hold.
    const Case cases[] = {
        {"", ""},
        {"Landscape=T\n", "Invalid parameter: Landscape=T\r\nScript line: 1"},
        {"[Nowhere]\n", "Invalid parameter: [Nowhere]\r\nScript line: 1"},
        {"[PageFormat]\nTopMargin=0.125\n", "Invalid parameter: TopMargin\r\nScript line: 2"},
        {"[PageFormat]\nPageSize=4\n", "Invalid parameter: PageSize\r\nScript line: 2"},
        {"[Sort]\nSortField9=NAME\n", "Invalid parameter: SortField9=NAME\r\nScript line: 2"},
        {"[Record]\nNumField=NAME\n", "Invalid parameter: NumField\r\nScript line: 2"},
        {"[Record]\nCharField=NOSUCH\n", "Invalid parameter: CharField\r\nScript line: 2"},
        {"[Summary]\nCalcChar=X,T,0,0,,10,1,AMOUNT,G,A\n", "Invalid parameter: CalcChar\r\nScript line: 2"},
        {"[RecordFormat]\nAveryLabel=Unknown\n", "Invalid parameter: AveryLabel\r\nScript line: 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh run for each case keeps LastText from returning the message of an earlier one.
        ScriptRun s;
        EXPECT_EQ(s.Run(c.text), 0);
        EXPECT_EQ(s.LastText(), c.message);
    }
    ScriptRun tooLong;
    EXPECT_EQ(tooLong.Run("[Report]\nReportName=" + std::string(300, 'x') + "\n"), 0);
    EXPECT_EQ(tooLong.LastText(), "Invalid parameter: \r\nScript line: 2");
    ScriptRun missing;
    // Run would create the script, so RunScript is called directly. A missing script fails here
    // without a message, whereas GetScriptMasterTable reports one.
    EXPECT_EQ(RunScript(missing.def, (missing.dir / "none.qvs").string(), missing.env), 0);
    EXPECT_TRUE(missing.messages.items.empty());
}

TEST(ReportScript, LastLineWithoutLineEndAndMasterTable) {
    ScriptRun s;
    EXPECT_EQ(s.Run("[Report]\nMasterTable=C:\\DATA\\EVENT.DBF\n[PageFormat]\nBottomMargin=1.25"), 1);
    EXPECT_EQ(s.def.page.bottomMargin, 125);
    bool exists = false;
    // Reads the r.qvs that Run left in the folder. exists is false before this call and true
    // before the next, so the checks show that it is set both ways.
    EXPECT_EQ(GetScriptMasterTable((s.dir / "r.qvs").string(), &s.messages, exists), "C:\\DATA\\EVENT.DBF");
    EXPECT_TRUE(exists);
    EXPECT_EQ(GetScriptMasterTable((s.dir / "gone.qvs").string(), &s.messages, exists), "");
    EXPECT_FALSE(exists);
    EXPECT_EQ(s.messages.items.back().id, 1148);
}

TEST(LabelStocks, ParseAndApply) {
    QvLabelStock st;
    // After the description and sheet letter come height, width, labels across and down, top and
    // left margin, and the two pitches. Sheet L keeps sizes in hundredths of an inch, rounded:
    // 2.625 gives 263 and 0.1875 gives 19.
    ASSERT_TRUE(ParseLabelStock("5160", "Address, L, 1, 2.625, 3, 10, 0.5, 0.1875, 2.75, 1", st));
    EXPECT_EQ(st.description, "Address");
    EXPECT_EQ(st.kind, SHEET_LETTER);
    EXPECT_EQ(st.labelHeight, 100);
    EXPECT_EQ(st.labelWidth, 263);
    EXPECT_EQ(st.across, 3);
    EXPECT_EQ(st.down, 10);
    EXPECT_EQ(st.topMargin, 50);
    EXPECT_EQ(st.leftMargin, 19);
    EXPECT_EQ(st.hPitch, 275);
    EXPECT_EQ(st.vPitch, 100);
    // The A4 sheet takes the same entries as millimetres and keeps tenths: 38.1 gives 381.
    ASSERT_TRUE(ParseLabelStock("A", "Metric, a, 38.1, 63.5, 3, 7, 15.15, 7.2, 66, 38.1", st));
    EXPECT_EQ(st.kind, SHEET_A4);
    EXPECT_EQ(st.labelHeight, 381);
    EXPECT_EQ(st.topMargin, 152);  // 151.5 rounds up
    // Refused in turn: nine parts instead of ten, a number with two points, an unknown sheet
    // letter. A zero count of labels across is accepted and raised to 1.
    EXPECT_FALSE(ParseLabelStock("X", "Address, L, 1, 2.625, 3, 10, 0.5, 0.1875, 2.75", st));
    EXPECT_FALSE(ParseLabelStock("X", "Address, L, 1.2.3, 2.625, 3, 10, 0.5, 0.1875, 2.75, 1", st));
    EXPECT_FALSE(ParseLabelStock("X", "Address, Q, 1, 2.625, 3, 10, 0.5, 0.1875, 2.75, 1", st));
    ASSERT_TRUE(ParseLabelStock("X", "Address, L, 1, 2.625, 0, 10, 0.5, 0.1875, 2.75, 1", st));
    EXPECT_EQ(st.across, 1);

    testsupport::TempDir dir;
    std::string ini = dir.write("qvlabels.ini", "[Labels]\n5160=Address, L, 1, 2.625, 3, 10, 0.5, 0.1875, 2.75, 1\n"
                                                "Form=Form, P, 1, 2, 2, 5, 0, 8.5, 3, 1.5\n").string();
    QvReportDefinition d;
    EXPECT_EQ(ApplyLabelStock(d, "nosuch", false, ini, 1), 0);
    EXPECT_EQ(d.page.acrossWidth, 0);
    ASSERT_EQ(ApplyLabelStock(d, "5160", false, ini, 1), 1);
    // One less than the labels across: 3 on the sheet give 2.
    EXPECT_EQ(d.page.recordsAcross, 2);
    EXPECT_EQ(d.page.acrossWidth, 275);
    EXPECT_EQ(d.page.slotHeight, 100);
    EXPECT_EQ(d.page.margin1, 19);
    EXPECT_EQ(d.page.topMargin, 50);
    EXPECT_EQ(d.labelStock, "5160");
    ASSERT_EQ(ApplyLabelStock(d, "Form", false, ini, 1), 1);
    // A P stock gets its margins by centring. Half the gap between two rows goes above the first:
    // 25.
    EXPECT_EQ(d.page.topMargin, (150 - 100) / 2);
    // The 8.5 in the left margin's place serves as the sheet width. Two labels take one pitch and
    // one label width, 500 together, and half of the remaining 350 is 175.
    EXPECT_EQ(d.page.margin1, (850 - (300 + 200)) / 2);
    // The last argument picks the unit: 1 for hundredths of an inch, 0 for tenths of a millimetre.
    // 2.75 * 254 is 698.5, which rounds up.
    ASSERT_EQ(ApplyLabelStock(d, "5160", false, ini, 0), 1);
    EXPECT_EQ(d.page.acrossWidth, 699);  // 2.75 inches in tenths of a millimetre
}

TEST(LabelStocks, TheSheetSelectsItsPaper) {
    testsupport::TempDir dir;
    std::string ini = dir.write("qvlabels.ini", "[Labels]\n5160=Address, L, 1, 2.625, 3, 10, 0.5, 0.1875, 2.75, 1\n"
                                                "L7160=Address, a, 38.1, 63.5, 3, 7, 15.1, 7.2, 66, 38.1\n"
                                                "Form=Form, P, 1, 2, 2, 5, 0, 8.5, 3, 1.5\n").string();
    struct Case {
        const char* stock;
        int code, length, width;
    };
    for (const Case& c : {Case{"5160", 3, 2794, 2159}, Case{"L7160", 6, 2970, 2100}, Case{"Form", 9, 1000, 800}}) {
        SCOPED_TRACE(c.stock);
        // Starts with landscape set and a size of neither sheet, so that a leftover value shows.
        // The L and A4 stocks replace code, size and orientation; the P stock keeps them.
        QvReportDefinition d;
        d.paperCode = 9;
        d.page.paperLength = 1000;
        d.page.paperWidth = 800;
        d.page.landscape = 1;
        ASSERT_EQ(ApplyLabelStock(d, c.stock, false, ini, 1), 1);
        EXPECT_EQ(d.paperCode, c.code);
        EXPECT_EQ(d.page.paperLength, c.length);
        EXPECT_EQ(d.page.paperWidth, c.width);
        EXPECT_EQ(d.page.landscape, c.code == 9 ? 1 : 0);
    }
    // A printer's own list: a paper within 3 tenths of a millimetre matches, one further off not.
    std::vector<QvPaper> near = {{1, 2157, 2797}}, far = {{1, 2155, 2794}};
    // near is 2 off in width and 3 in length; far has the exact length but is 4 off in width.
    QvReportDefinition d;
    EXPECT_TRUE(SelectStockPaper(d, SHEET_LETTER, near));
    EXPECT_EQ(d.paperCode, 1);
    QvReportDefinition e;
    EXPECT_FALSE(SelectStockPaper(e, SHEET_LETTER, far));
    EXPECT_EQ(e.paperCode, 0);
}

TEST(HtmlCell, DefaultsFontSizesColourAndImage) {
    CTableEntry e("Times");
    EXPECT_EQ(e.GetLeft(), -1);
    EXPECT_EQ(e.GetFontSize(), 2);
    EXPECT_EQ(e.GetAlignment(), 0);
    EXPECT_EQ(e.GetFlags(), 0u);
    EXPECT_EQ(e.GetFontFace(), "Times");
    EXPECT_EQ(CTableEntry::FontSizeFromPoints(80), 1);
    EXPECT_EQ(CTableEntry::FontSizeFromPoints(81), 2);
    EXPECT_EQ(CTableEntry::FontSizeFromPoints(570), 7);
    // The number has red in its lowest byte, while the HTML text puts red first.
    EXPECT_EQ(e.SetColour(0x0080FF).GetColour(), "#FF8000");
    // Each setter returns the entry for chaining and touches its own flag alone, so clearing bold
    // leaves wrap set.
    e.SetBold(true).SetWrap(true).SetBold(false);
    EXPECT_EQ(e.GetFlags(), std::uint32_t(CELL_WRAP));
}

#include "qvwrun/report/band.h"

namespace {

// Serves the engine as record source and value source at once. Both sides share at: First and Next
// move it, and Text reads the row it points to.
class ScriptData : public RecordSource, public ValueSource {
public:
    std::vector<std::vector<std::string>> rows;
    int at = 0;
    int First() override { at = 0; return rows.empty() ? SCAN_END_OF_DATA : SCAN_RECORD; }
    int Next() override { return ++at < int(rows.size()) ? SCAN_RECORD : SCAN_END_OF_DATA; }
    std::string Text(int field, bool) override {
        // After the last Next, at equals the number of rows; the clamp keeps values readable from
        // the last row. At least one row is needed.
        int r = std::min(at, int(rows.size()) - 1);
        return std::size_t(field) < rows[std::size_t(r)].size() ? rows[std::size_t(r)][std::size_t(field)] : "";
    }
    bool Present(int f, bool p) override { return !Text(f, p).empty(); }
    // A group breaks when this text changes. Nothing is sorted here, so the rows of one city must
    // stand together.
    std::string GroupKey(int f) override { return Text(f, false); }
    double Number(int) override { return 1; }
};

}  // namespace

TEST(ReportScript, ScriptReportRunsThroughTheBandEngine) {
    ScriptRun s;
    std::string path = s.dir.write("c.qvs", "[PageHeader]\nTextField=\"Customers\",T,0\n[GroupHeader1]\nCharField=CITY,T,0\n"
                                            "[Record]\nCharField=NAME,T,0.5\n[GroupFooter1]\nTextField=\"--\",T,0.5\n"
                                            "[Sort]\nGroupField1=CITY\n").string();
    ASSERT_EQ(LoadScript(s.def, path, s.env, {}, {}), 1) << s.LastText();
    EXPECT_EQ(s.def.page.recordBandPrints, 1);
    ScriptData data;
    data.rows = {{"Ann", "Bonn"}, {"Al", "Bonn"}, {"Bo", "Kiel"}};
    reporttest::PageTextOutput out;
    CQvBandEngine engine(s.def, data, data, out);
    EXPECT_EQ(engine.PrintReport(), RUN_OK);
    // The number before the colon is the band. Going from Al to Bo changes the city, so Bonn's
    // footer comes before Kiel's header; the end of the data brings the last footer.
    EXPECT_EQ(out.BandLines(), (std::vector<std::string>{"10:Customers", "20:Bonn", "60:Ann", "60:Al", "70:--",
                                                         "20:Kiel", "60:Bo", "70:--"}));
}
