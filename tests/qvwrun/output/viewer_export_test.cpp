// The viewer export: the report as a PDF file read back by poppler, the list of its pictures
// beside it, and the HTML page that embeds it, checked by tidy and html5lib.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/export_front.h"
#include "qvwrun/output/export/viewer_export.h"
#include "output_fixture.h"
#include "tests/support/tempdir.h"
#include "qvwrun/platform/win/profile.h"

namespace outputtest {
namespace {

namespace fs = std::filesystem;

TEST(ViewerExport, TheReportAsAPdfFileWithTheListOfItsPictures) {
    OpenedOrders opened(60);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    ASSERT_EQ(qvexport::RunViewerExport(*job, db.Path("orders"), SystemFonts(), setup, messages), 1);
    EXPECT_TRUE(messages.items.empty()) << messages.items[0].text;
    const std::string pdf = db.Path("orders.pdf");
    ASSERT_GE(PdfPages(pdf), 1);
    EXPECT_EQ(PdfLines(pdf).at(0), "Orders by region");
    EXPECT_FALSE(fs::exists(db.Path("orders.ini")));  // no pictures: no list

    // Pictures on the title line and on every record: each file listed once.
    for (const char* file : {"logo.bmp", "stamp.png", "logo.bmp"}) {
        qvreport::QvPictureEntry pic;
        pic.line = 0;
        pic.left = 100;
        pic.right = 820;
        pic.scaledHeight = 360;
        pic.path = db.Path(file);
        job->Definition().pictures.push_back(pic);
    }
    std::ofstream(db.Path("view.ini")) << "[Images]\r\nFileCount=1\r\nFile1=old.bmp\r\n";  // an earlier list
    ASSERT_EQ(qvexport::RunViewerExport(*job, db.Path("view.pdf"), SystemFonts(), setup, messages), 1);
    EXPECT_EQ(FileBytes(db.Path("view.ini")),
              "[Images]\r\nFileCount=2\r\nFile1=" + db.Path("logo.bmp") + "\r\nFile2=" + db.Path("stamp.png") + "\r\n");
    // A settings file of that name that is no picture list is not the export's to replace.
    std::ofstream(db.Path("mine.ini")) << "[Mine]\r\nKept=1\r\n";
    EXPECT_EQ(qvexport::RunViewerExport(*job, db.Path("mine.pdf"), SystemFonts(), setup, messages), 0);
    EXPECT_EQ(messages.items.back().id, 1066);
    EXPECT_EQ(FileBytes(db.Path("mine.ini")), "[Mine]\r\nKept=1\r\n");

    // A viewer file that cannot be written: told, and the list that was there stays.
    std::ofstream(db.Path("view.ini")) << "[Mine]\r\nKept=1\r\n";
    EXPECT_EQ(qvexport::RunViewerExport(*job, db.Path("no/such/view.pdf"), SystemFonts(), setup, messages), 0);
    EXPECT_EQ(messages.items.back().id, 620);
    EXPECT_EQ(FileBytes(db.Path("view.ini")), "[Mine]\r\nKept=1\r\n");
    // The report's own table is never the viewer file.
    EXPECT_EQ(qvexport::RunViewerExport(*job, db.Path("ORDERS.DBF"), SystemFonts(), setup, messages), 0);
    EXPECT_EQ(messages.items.back().id, 1064);
}

TEST(ViewerPage, ValuesFromTheSettingsAndTheirChecks) {
    qvwin::ProfileFile settings = qvwin::ProfileFile::Parse(
        "[Defaults]\nPdiDir=/srv/web\nInputLoc=reports/\nViewerCtrlWidth=120\nViewerCtrlHeight=50\n");
    EXPECT_EQ(qvexport::ViewerFileName(settings, "", "C:/lib/weekly.rp5"), "/srv/web/weekly.pdf");
    EXPECT_EQ(qvexport::ViewerFileName(settings, "/out/w.pdf", "weekly"), "/out/w.pdf");
    qvexport::ViewerPageValues v = qvexport::ReadViewerPageValues(settings, "", "weekly");
    EXPECT_EQ(v.documentName, "/srv/web/weekly.htm");
    EXPECT_EQ(v.inputUrl, "reports/weekly.pdf");
    EXPECT_EQ(v.controlUrl, "rurozede.vaz");
    EXPECT_EQ(v.widthPercent, 85);  // 120 is no percentage of the window here
    EXPECT_EQ(v.heightPercent, 50);
    v = qvexport::ReadViewerPageValues(settings, "/out/month.pdf", "weekly");
    EXPECT_EQ(v.documentName, "/out/month.htm");
    EXPECT_EQ(v.inputUrl, "reports/month.pdf");

    struct Case {
        std::string control, input;
        int result;
        std::string inputAfter;
    } cases[] = {
        {"http://host/cab/RUROZEDE.VAZ", "r.pdf", 0, "r.pdf"},
        {"http://host/cab/other.cab", "r.pdf", 351, "r.pdf"},
        {"rurozede.vaz", "r", 350, "r"},
        {"rurozede.vaz", "reports/weekly", 0, "reports/weekly.pdf"},
        {"rurozede.vaz", "v1.2/weekly", 0, "v1.2/weekly.pdf"},  // a dot in a directory is no extension
    };
    for (const Case& c : cases) {
        qvexport::ViewerPageValues values;
        values.controlUrl = c.control;
        values.inputUrl = c.input;
        EXPECT_EQ(qvexport::CheckViewerPageValues(values), c.result) << c.control << " " << c.input;
        EXPECT_EQ(values.inputUrl, c.inputAfter);
    }

    qvexport::ViewerPageValues w;
    w.documentName = "/web/page.htm";
    w.inputUrl = "files/r.pdf";
    w.imageUrl = "img/";
    w.widthPercent = 60;
    qvexport::WriteViewerPageValues(settings, w, true);
    EXPECT_EQ(settings.GetString("Defaults", "HTMLPageDir", ""), "/web/page.htm");
    EXPECT_EQ(settings.GetString("Defaults", "InputLoc", ""), "files/");
    EXPECT_EQ(settings.GetString("Defaults", "ViewerCtrlWidth", ""), "60");
}

// The page embeds the viewer file; every value is escaped, so that no address or name can end
// its attribute; an image address of one character adds no parameter.
TEST(ViewerPage, ThePageIsValidAndEscapesItsValues) {
    const testsupport::TempDir dir;
    qvexport::ViewerPageValues v;
    v.documentName = (dir / "page.HTML").string();
    v.inputUrl = "files/week \"1\"<b>.pdf";
    v.imageUrl = "x";
    v.controlUrl = "http://host/rurozede.vaz?a=1&b=2";
    std::string page = *qvexport::BuildViewerHtmlPage(v);
    EXPECT_EQ(page.find("ImagePath"), std::string::npos);
    EXPECT_NE(page.find("data=\"files/week%20%221%22%3Cb%3E.pdf\""), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"http://host/rurozede.vaz?a=1&amp;b=2#Version=2,0,0,4\""), std::string::npos) << page;
    EXPECT_NE(page.find("<title>Report Viewer Control Document</title>"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 7), "</html>");  // no line end after the last line

    v.imageUrl = "img/";
    int asked = 0;
    ASSERT_EQ(qvexport::CreateViewerHtmlDocument(v, [&](const std::string&) { return ++asked, true; }), 0);
    EXPECT_EQ(asked, 0);
    const std::string file = v.documentName;
    EXPECT_EQ(CommandOutput("tidy -errors -quiet '" + file + "' 2>&1 >/dev/null | grep -i error"), "");
    const char* script =
        "import sys, html5lib\n"
        "doc = html5lib.parse(open(sys.argv[1], \"rb\"), namespaceHTMLElements=False)\n"
        "o = doc.find(\".//object\")\n"
        "print(o.get(\"data\"), o.get(\"type\"))\n"
        "for p in o.iter(\"param\"): print(p.get(\"name\"), p.get(\"value\"))\n";
    EXPECT_EQ(CommandOutput("/usr/bin/python3 -c '" + std::string(script) + "' '" + file + "'"),
              "files/week%20%221%22%3Cb%3E.pdf application/pdf\n"
              "Codebase http://host/rurozede.vaz?a=1&b=2#Version=2,0,0,4\n"
              "LanguageID 0409\n"
              "ReportURL files/week \"1\"<b>.pdf\n"
              "ImagePath img/\n");

    // An existing page is replaced only when the user says so.
    std::ofstream(file) << "mine";
    EXPECT_EQ(qvexport::CreateViewerHtmlDocument(v, [&](const std::string&) { return ++asked, false; }), -1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FileBytes(file), "mine");
    v.documentName = (dir / "page.txt").string();
    EXPECT_EQ(qvexport::CreateViewerHtmlDocument(v, {}), 353);
    v.documentName = ".htm";
    EXPECT_EQ(qvexport::CreateViewerHtmlDocument(v, {}), 353);
    v.documentName = (dir / "no" / "page.htm").string();
    EXPECT_EQ(qvexport::CreateViewerHtmlDocument(v, {}), 1066);
    v.documentName = (dir / "p.htm").string();
    v.controlUrl = "other.cab";
    EXPECT_EQ(qvexport::CreateViewerHtmlDocument(v, {}), 351);
    EXPECT_FALSE(fs::exists(dir / "p.htm"));
}

}  // namespace
}  // namespace outputtest

namespace outputtest {
namespace {

// The export the dialogs chose: its options reach the report's settings, where the exports read
// them, and every built-in type runs into its own file.
TEST(ChosenExport, EveryTypeIntoItsFile) {
    OpenedOrders opened(12);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    qvexport::ExportOptions options = qvexport::ExportOptions::Of(job->Definition().exports);
    options.dataFile.kind = qvexport::KIND_SEPARATOR;
    options.dataFile.separator = ";";
    options.dataFile.names = false;
    qvexport::StoreExportOptions(options, job->Definition().exports);
    const qvexport::DataFileOptions back = qvexport::DataFileOptionsOf(job->Definition().exports, qvexport::EXPORT_DATA_FILE);
    EXPECT_EQ(back.kind, qvexport::KIND_SEPARATOR);
    EXPECT_EQ(back.separator, ";");
    EXPECT_FALSE(back.names);

    struct Case {
        int type;
        const char* file;
        std::string start;
    } cases[] = {
        {qvexport::EXPORT_TEXT, "t.txt", "Orders by region"},
        {qvexport::EXPORT_RTF, "r.rtf", "{\\rtf1"},
        {qvexport::EXPORT_XBASE, "x.dbf", "\x03"},
        {qvexport::EXPORT_WORKSHEET, "w.wks", std::string("\0\0\2\0", 4)},
        {qvexport::EXPORT_DATA_FILE, "d.txt", "001;"},
        {qvexport::EXPORT_MERGE_FILE, "m.csv", "OKEY,CUST,AMT"},
        {qvexport::EXPORT_HTML, "h.htm", "<!DOCTYPE html>"},
        {qvexport::EXPORT_VIEWER, "v.pdf", "%PDF-"},
    };
    for (const Case& c : cases) {
        options.type = c.type;
        (c.type == qvexport::EXPORT_HTML ? options.html.outputFile : options.FileOf(c.type)) = db.Path(c.file);
        EXPECT_EQ(qvexport::RunExportOfType(*job, options, SystemFonts(), setup, messages), 1) << c.file;
        EXPECT_EQ(FileBytes(db.Path(c.file)).substr(0, c.start.size()), c.start) << c.file;
    }
    EXPECT_TRUE(messages.items.empty()) << messages.items[0].text;
    options.type = qvexport::EXPORT_RTF;
    options.rtfFile.clear();
    EXPECT_EQ(qvexport::RunExportOfType(*job, options, SystemFonts(), setup, messages), 0);
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].id, 620);
}

}  // namespace
}  // namespace outputtest
