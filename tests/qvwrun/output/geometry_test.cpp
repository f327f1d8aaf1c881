// The paper of a report, the pitch of a character-mode report, who makes the copies, and the
// sizes and faces the font table gives.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include <tuple>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/character_fonts.h"
#include "qvwrun/output/geometry.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"

using namespace qvoutput;

TEST(Geometry, PaperOfTheReport) {
    struct Case {
        int code, length, system;
        bool landscape;
        Paper want;
    };
    const Case cases[] = {
        {4, 0, 1, false, {5, 3556, 2159}},     // the report's own legal
        {6, 0, 0, true, {9, 2970, 2100}},      // its own A4, whatever the length
        {3, 0, 1, false, {1, 2794, 2159}},
        {5, 0, 1, false, {7, 2670, 1840}},
        {0, 2970, 0, false, {9, 2970, 2100}},  // metric portrait A4 by its length
        {0, 2100, 0, true, {9, 2970, 2100}},   // metric landscape A4
        {0, 1400, 1, false, {5, 3556, 2159}},  // imperial legal
        {0, 725, 1, true, {7, 2670, 1840}},    // imperial landscape executive
        {0, 850, 1, true, {1, 2794, 2159}},    // landscape letter comes before legal
        {0, 1234, 1, false, {1, 2794, 2159}},  // nothing matches: letter
        {9, 1170, 1, false, {9, 2970, 2100}},  // a code of the print system: by the length
    };
    for (const Case& c : cases) {
        const Paper p = PaperOfReport(c.code, c.length, c.system, c.landscape);
        EXPECT_EQ(p.code, c.want.code) << c.code << " " << c.length;
        EXPECT_EQ(p.heightTenthsMm, c.want.heightTenthsMm) << c.code << " " << c.length;
        EXPECT_EQ(p.widthTenthsMm, c.want.widthTenthsMm) << c.code << " " << c.length;
    }
    EXPECT_EQ(TenthsMmToUnits(254), 720);
    EXPECT_EQ(MeasureToUnits(50, 1), 360);   // half an inch
    EXPECT_EQ(MeasureToUnits(127, 0), 360);  // 12.7 mm
}

TEST(Geometry, CompressedPitch) {
    for (auto [configured, pitch] : {std::pair{40, 10}, {3, 10}, {4, 4}, {17, 17}, {30, 30}, {0, 10}})
        EXPECT_EQ(CompressedPitch(configured), pitch) << configured;
}

TEST(PrintCopies, ThePrinterMakesCopiesOnlyWhenNothingAsksTheEngineTo) {
    struct Case {
        int copies;
        bool engineFlag, toFile, copyFunction;
        CopyPlan want;
    };
    const Case cases[] = {
        {3, false, false, false, {3, 1}}, {3, true, false, false, {1, 3}}, {3, false, true, false, {1, 3}},
        {3, false, false, true, {1, 3}},  {1, false, false, false, {1, 1}}, {0, false, false, false, {1, 1}},
    };
    for (const Case& c : cases) {
        const CopyPlan p = PlanCopies(c.copies, c.engineFlag, c.toFile, c.copyFunction);
        EXPECT_EQ(p.printerCopies, c.want.printerCopies) << c.copies << c.engineFlag << c.toFile << c.copyFunction;
        EXPECT_EQ(p.engineCopies, c.want.engineCopies) << c.copies << c.engineFlag << c.toFile << c.copyFunction;
    }
}

TEST(FontTable, NearestSizeOfFixedAndScalableFonts) {
    FontEntry fixed;
    fixed.face = fixed.family = "Fixed";
    fixed.scalable = false;
    fixed.sizes = {8, 10, 12};
    FontEntry scalable;
    scalable.face = scalable.family = "Scalable";
    const FontTable table({scalable, fixed});
    const int f = table.FindFontByFace("fixed", false), s = table.FindFontByFace("SCALABLE", false);
    ASSERT_EQ(f, 0);  // sorted by face
    ASSERT_EQ(s, 1);
    for (auto [asked, got] : {std::pair{110, 100}, {115, 100}, {130, 120}, {200, 120}, {50, 80}, {100, 100}, {125, 120}})
        EXPECT_EQ(table.NearestSize(f, asked, 0), got) << asked;
    EXPECT_EQ(table.NearestSize(s, 115, 0), 115);
    EXPECT_EQ(table.NearestSize(s, 0, 90), 90);
    EXPECT_EQ(table.NearestSize(s, 0, 0), 120);
    EXPECT_EQ(FontTable().NearestSize(0, 100, 0), 120);
    EXPECT_EQ(table.FindFontByFace("Missing", false), -1);
    EXPECT_EQ(table.FindFontByFace("Missing", true), table.DefaultFontIndex());
}

// The faces reports are drawn with are found, drawn by installed families of the same metrics.
TEST(FontTable, ReportFacesDrawWithInstalledFamilies) {
    const FontTable& fonts = outputtest::SystemFonts();
    for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
        const int index = fonts.FindFontByFace(face, false);
        ASSERT_GE(index, 0) << face;
        const QFont font = fonts.CreateFont(index, STYLE_BOLD, 100);
        EXPECT_EQ(QFontInfo(font).family().toStdString(), fonts.Entry(index).family) << face;
        EXPECT_TRUE(QFontInfo(font).bold()) << face;
        EXPECT_EQ(QFontInfo(font).pixelSize(), 100) << face;
    }
    const int courier = fonts.FindFontByFace("Courier New", false);
    EXPECT_TRUE(QFontInfo(fonts.CreateFont(courier, 0, 100)).fixedPitch());
}

// A report drawn for a character printer: faces by old font number from the mapping file's
// section of the report's font file, or by pitch from its section "None".
TEST(CharacterFonts, FacesFromTheMappingSettings) {
    FontEntry courier, arial, lineDrawing;
    courier.face = courier.family = "Courier New";
    arial.face = arial.family = "Arial";
    lineDrawing.face = lineDrawing.family = "Courier-LD";
    const FontTable fonts({courier, arial, lineDrawing});
    const qvwin::ProfileFile fif = qvwin::ProfileFile::Parse(
        "[EPSON]\n1=Missing Face, Courier New\n2=Arial\n[None]\nCompPitch=40\nCompressed=Nothing, Arial\n10=Courier New\n");
    auto report = [] {
        qvreport::QvReportDefinition def;
        def.fields.resize(3);
        def.fields[0].place.style = 1 << 3 | 1;  // old font 1, bold
        def.fields[1].place.style = 2 << 3;      // old font 2
        def.fields[2].place.style = 5 << 3;      // old font 5: not in the list
        def.fields[0].typeWord = qvreport::FT_DATE;
        def.fields[0].format = 2;
        def.fields[1].typeWord = qvreport::FT_NUMERIC;
        def.texts.resize(2);
        def.texts[0].text = "\xC4\xC4\xC4";  // a line-drawing character first
        def.texts[1].text = "Name";
        def.page.margin1 = 700;  // right and left margins in hundredths of an inch
        def.page.margin2 = 50;
        def.page.outputDestination = 1;
        def.paperCode = 3;  // letter
        return def;
    };
    auto faceOf = [](const qvreport::QvReportDefinition& def, const qvreport::QvPlacement& p) {
        return p.fontAtom ? def.fontNames[p.fontAtom - 1u] : std::string("none");
    };

    qvreport::QvReportDefinition def = report();
    MapCharacterModeFonts(def, fonts, {&fif, "C:\\fonts\\EPSON.FNT", "Arial", 1});
    EXPECT_EQ(faceOf(def, def.fields[0].place), "Courier New");
    EXPECT_EQ(def.fields[0].place.style, 1);
    EXPECT_EQ(faceOf(def, def.fields[1].place), "Arial");
    EXPECT_EQ(faceOf(def, def.fields[2].place), "Arial");  // the default face
    EXPECT_EQ(faceOf(def, def.texts[0].place), "Courier-LD");
    EXPECT_EQ(def.fields[0].format, 8192u + 0x100u);  // date style 1
    EXPECT_EQ(def.fields[1].format, 0x3000u);
    EXPECT_EQ(def.page.margin1, 100);  // 850 wide: 850 - (700 + 50)
    EXPECT_EQ(def.page.outputDestination, 0);
    EXPECT_EQ(def.page.paperSource, 1);

    for (auto [kind, pitch, face] : {std::tuple{2, 10, "Arial"}, {0, 10, "Courier New"}, {1, 12, "Arial"}}) {
        qvreport::QvReportDefinition d = report();
        d.page.pitchMode = kind;
        MapCharacterModeFonts(d, fonts, {&fif, "", "Arial", 0});
        EXPECT_EQ(d.pitch, pitch) << kind;  // "CompPitch" 40 is out of range: 10
        EXPECT_EQ(faceOf(d, d.fields[1].place), face) << kind;
        EXPECT_EQ(faceOf(d, d.texts[0].place), face) << kind;  // no font file: no line drawing
    }
    EXPECT_EQ(FirstAvailableFace(" Nothing ,arial", fonts), "Arial");
    EXPECT_EQ(FirstAvailableFace("", fonts), "");
}
