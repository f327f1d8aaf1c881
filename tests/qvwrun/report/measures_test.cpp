/*
 * Pins down the arithmetic beneath a report's layout: conversion between measures, the ordered
 * table of band lines, and the settings derived for a page. The conversion checks call free
 * functions on bare numbers, and the rest fill a QvReportDefinition by hand and pass it to the
 * function under test. Code that writes bands straight into the line table calls
 * UpdateLastLineIndex before relying on lastLineIndex, because the index is a stored value and not
 * computed on reading. The later cases insert lines and check that everything behind them moves
 * along.
 */
#include <gtest/gtest.h>

#include "qvwrun/report/measures.h"

using namespace qvreport;

TEST(Measures, HorizontalAndVerticalConversions) {
    // The target measure comes before the source: 100 hundredths of an inch are one inch, which is
    // 10 columns at 10 per inch.
    EXPECT_EQ(ConvertMeasure(100, MC_COLUMNS, MC_H_HUNDREDTHS, 10, false), 10);
    // A pitch of 0 counts as 10 per inch.
    EXPECT_EQ(ConvertMeasure(100, MC_COLUMNS, MC_H_HUNDREDTHS, 0, false), 10);
    EXPECT_EQ(ConvertMeasure(254, MC_H_HUNDREDTHS, MC_TENTHS_MM, 10, false), 100);
    EXPECT_EQ(ConvertMeasure(100, MC_TENTHS_MM, MC_H_HUNDREDTHS, 10, false), 254);
    EXPECT_EQ(ConvertMeasure(10, MC_H_HUNDREDTHS, MC_COLUMNS, 10, false), 100);
    // With a paper code as the source the value is ignored and the paper's width comes back: 8.5
    // inches, so 850 hundredths or 2159 tenths of a millimetre.
    EXPECT_EQ(ConvertMeasure(0, MC_H_HUNDREDTHS, MC_LEGAL, 10, false), 850);
    EXPECT_EQ(ConvertMeasure(0, MC_TENTHS_MM, MC_LEGAL, 10, false), 2159);
    // Lines are counted at 6 per inch: 66 / 6 = 11 inches = 1100 hundredths.
    EXPECT_EQ(ConvertLines(66, 0, 1, false), 1100);
    EXPECT_EQ(ConvertLines(1100, 1, 0, false), 66);
    EXPECT_EQ(ConvertLines(0, 0, MC_LETTER, false), 1100);
    EXPECT_EQ(ConvertLines(0, 2, MC_LETTER, false), 2794);
    // Source code 10 has 720 units to the inch, so 720 becomes 100 hundredths.
    EXPECT_EQ(ConvertLines(720, 0, 10, false), 100);
    EXPECT_EQ(ConvertLines(100, 10, 0, false), 720);
    // 60000 lines would be 1000000 hundredths; the result is held at the 16-bit maximum.
    EXPECT_EQ(ConvertLines(60000, 0, 1, false), 0xFFFF);
    EXPECT_EQ(ConvertLines(7, 3, 0, false), 1100);  // any source to a paper code
}

TEST(Measures, LineTable) {
    QvReportDefinition d;
    d.UpdateLastLineIndex();
    EXPECT_EQ(d.lastLineIndex, 0);
    // Record, footer 73, footer 71, summary.
    std::uint8_t bands[] = {60, 73, 71, 110};
    for (int i = 0; i < 4; ++i) d.lines[i].band = bands[i];
    d.UpdateLastLineIndex();
    EXPECT_EQ(d.lastLineIndex, 3);
    int at = -1;
    // No line has band 72. Footer bands run downwards, so its place is index 2, between 73 and 71.
    ASSERT_TRUE(FindBandLine(d, 72, at, false));
    EXPECT_EQ(at, 2);
    // The last argument asks for the position behind the band: 73 stands at 1, so the answer is 2.
    ASSERT_TRUE(FindBandLine(d, 73, at, true));
    EXPECT_EQ(at, 2);
    ASSERT_TRUE(FindBandLine(d, BAND_PAGE_FOOTER, at, false));
    EXPECT_EQ(at, 4);
    QvTextObject t;
    t.place.line = 2;
    d.texts.push_back(t);
    // Inserting at 2 must also renumber placed objects, or the text would end up in the new band;
    // its line goes from 2 to 3.
    InsertLineAt(d, 2);
    d.lines[2].band = 72;
    d.UpdateLastLineIndex();
    EXPECT_EQ(d.lastLineIndex, 4);
    EXPECT_EQ(d.lines[3].band, 71);
    EXPECT_EQ(d.lines[4].band, 110);
    EXPECT_EQ(d.texts[0].place.line, 3);
    // The option sits on group 0 and affects band 20; band 21 stays unbound.
    d.groups[0].options = GROUP_OPT_NEW_PAGE;
    EXPECT_TRUE(IsPageBoundBand(d, 20));
    EXPECT_FALSE(IsPageBoundBand(d, 21));
    EXPECT_TRUE(IsPageBoundBand(d, BAND_PAGE_FOOTER));
}

TEST(Measures, PageGeometry) {
    QvReportDefinition d;
    d.page.topMargin = 50;
    d.page.bottomMargin = 254;
    // Unit code 1 means hundredths of an inch: 50 is half an inch, 360 of the 720 layout units.
    auto g = ApplyPageFormatUnits(d, 1);
    EXPECT_EQ(g.pageStart, 360);
    // Unit code 0 means tenths of a millimetre: 254 is one inch, hence 720.
    g = ApplyPageFormatUnits(d, 0);
    EXPECT_EQ(g.bottomReserve, 720);
}

#include "qvwrun/report/docops.h"

TEST(DocumentTables, OldOptionsBecomePageBreakLines) {
    QvReportDefinition d;
    std::uint8_t bands[] = {BAND_RECORD, 71, 70, BAND_SUMMARY};
    for (int i = 0; i < 4; ++i) d.lines[std::size_t(i)].band = bands[i];
    d.UpdateLastLineIndex();
    std::array<std::uint8_t, 10> opt{};
    opt[1] = 0x01;  // inner level: page break after its footer
    opt[8] = 1;     // no break after the Record band
    opt[9] = 1;     // none before the Summary
    // The break becomes a second line of band 71 at index 2, which pushes band 70 to 3 and the
    // Summary to 4.
    AddPageBreakLines(d, opt);
    EXPECT_EQ(d.lines[0].band, BAND_RECORD);
    EXPECT_EQ(d.lines[1].band, 71);
    EXPECT_EQ(d.lines[2].band, 71);
    EXPECT_EQ(d.lines[2].flags, LINE_PAGE_BREAK);
    EXPECT_EQ(d.lines[3].band, 70);
    EXPECT_EQ(d.lines[3].flags, 0);
    EXPECT_EQ(d.lines[4].band, BAND_SUMMARY);
    EXPECT_EQ(d.lastLineIndex, 4);
    // A full table takes no more lines.
    QvReportDefinition full;
    for (auto& l : full.lines) l.band = BAND_RECORD;
    full.lines[256].band = BAND_END;
    InsertBandLine(full, [](const QvLineEntry&) { return true; }, BAND_SUMMARY);
    EXPECT_EQ(full.lines[0].band, BAND_RECORD);
}

TEST(DocumentTables, PageSettingsAndRunRange) {
    QvReportDefinition d;
    d.fields.resize(2);
    d.fields[0].width = 10;
    d.fields[1].width = 5;
    RecordingMessages m;
    // A definition without lines gets a Record line, and its fields are set side by side: width 10
    // plus one blank column puts the second field at column 11.
    ASSERT_EQ(InitPageSettings(d, false, {}, {}, &m), 1);
    EXPECT_EQ(d.lines[0].band, BAND_RECORD);
    EXPECT_EQ(d.fields[1].place.column, 11);
    EXPECT_EQ(d.fields[1].place.kind, 0x82);
    EXPECT_EQ(d.page.paperLength, 2794);
    EXPECT_EQ(d.page.acrossWidth, 300);
    EXPECT_EQ(d.lastPage, 999999999);
    RunPageValues run;
    run.firstPage = 5;
    run.lastPage = 3;
    // A reversed range returns 0 with a message. The count of one also shows that the first call
    // reported nothing.
    EXPECT_EQ(InitPageSettings(d, true, {}, run, &m), 0);
    ASSERT_EQ(m.items.size(), 1u);
    EXPECT_EQ(m.items[0].text, "Invalid page range: 5 to 3");
    run.firstPage = 2;
    run.lastPage = 4;
    run.copies = 3;
    EXPECT_EQ(InitPageSettings(d, true, {}, run, &m), 1);
    EXPECT_EQ(d.firstPage, 2);
    EXPECT_EQ(d.page.copies, 3);
}
