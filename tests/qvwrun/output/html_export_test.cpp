// The HTML export: references from the page to its image files, the report's pages as tables
// read back by tidy (no errors) and html5lib (the same lines as the printed report), and the
// pictures written as image files in the chosen format.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qvwrun/output/export/html_export.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"
#include "tests/support/tempdir.h"
#include "tests/qvwrun/chart/chart_record.h"
#include "tools/reportlib/report_spec.h"

namespace outputtest {
namespace {

namespace fs = std::filesystem;

// What tidy reports as errors of an HTML file ("" when none).
std::string TidyErrors(const std::string& file) {
    return CommandOutput("tidy -errors -quiet '" + file + "' 2>&1 >/dev/null | grep -i error");
}

// The rows of every table of an HTML file as html5lib parses it: the texts of a row's cells
// joined by blanks, blanks made one; "<img src>" for each picture; "--" after each table.
std::vector<std::string> Html5Rows(const std::string& file) {
    const char* script =
        "import sys, html5lib\n"
        "doc = html5lib.parse(open(sys.argv[1], \"rb\"), namespaceHTMLElements=False)\n"
        "for table in doc.iter(\"table\"):\n"
        "    for tr in table.iter(\"tr\"):\n"
        "        words = \" \".join(\"\".join(td.itertext()) for td in tr.iter(\"td\")).split()\n"
        "        words += [\"<img \" + img.get(\"src\") + \">\" for img in tr.iter(\"img\")]\n"
        "        words and print(\" \".join(words))\n"
        "    print(\"--\")\n";
    return SplitLines(CommandOutput("/usr/bin/python3 -c '" + std::string(script) + "' '" + file + "' 2>&1"));
}

TEST(HtmlReferences, RelativePathsAndAddresses) {
    struct Case {
        const char *from, *to, *result;
        bool relative;
    } cases[] = {
        {"/r/", "/r/img/", "img/", true},
        {"/r/out", "/r/img", "../img/", true},
        {"/r/a/b/", "/r/c", "../../c/", true},
        {"/r/", "/r", "", true},
        {"/out/", "", "", true},
        {"", "", "", true},
        {"/a/Out/", "/a/out/", "../out/", true},  // names differ by case on this system
        {"", "img", "img/", false},
        {"out/", "/srv/img", "file:///srv/img/", false},
        {"  //r//x// ", " /r/y ", "../y/", true},
        {"\\r\\x\\", "/r/x/z", "z/", true},
    };
    for (const Case& c : cases) {
        std::string result = "stale";
        EXPECT_EQ(qvexport::MakeRelativePath(c.from, c.to, result), c.relative) << c.from << " -> " << c.to;
        EXPECT_EQ(result, c.result) << c.from << " -> " << c.to;
    }
    std::string reference;
    EXPECT_TRUE(qvexport::ImageUrl("/out/report.htm", "/out/report/Chart 1.JPG", reference));
    EXPECT_EQ(reference, "report/Chart 1.JPG");
    EXPECT_FALSE(qvexport::ImageUrl("report.htm", "/img/a.JPG", reference));
    EXPECT_EQ(reference, "file:///img/a.JPG");
    // In an attribute: everything but the plain characters and "/" percent-encoded, so that no
    // name can end the attribute or start a scheme of its own.
    EXPECT_EQ(qvexport::UrlText("report/Chart 1.JPG"), "report/Chart%201.JPG");
    EXPECT_EQ(qvexport::UrlText("a\"b'<c>(d):e.jpg"), "a%22b%27%3Cc%3E%28d%29%3Ae.jpg");
    EXPECT_EQ(qvexport::UrlText("file:///srv/ä.jpg"), "file:///srv/%C3%A4.jpg");
    EXPECT_EQ(qvexport::HtmlText("<b>\"Tom\" & 'Jerry'</b>"), "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;");

    const testsupport::TempDir dir;
    qvreport::QvHtmlExportOptions options;
    std::string path;
    for (const std::string& imageDir : {dir.path().string(), dir.path().string() + "/"}) {
        options.imageDirectory = imageDir;
        EXPECT_FALSE(qvexport::ImagePath(options, "a.JPG", path));
        EXPECT_EQ(path, (dir / "a.JPG").string());
    }
    std::ofstream(dir / "a.JPG") << "x";
    EXPECT_TRUE(qvexport::ImagePath(options, "a.JPG", path));
    options.imageDirectory.clear();
    qvexport::ImagePath(options, "a.JPG", path);
    EXPECT_EQ(path, "a.JPG");

    // The image directory: its last level is created, a missing parent is not.
    options.imageDirectory = (dir / "report").string() + "/";
    qvexport::CreateImageDirectory(options);
    EXPECT_TRUE(fs::is_directory(dir / "report"));
    qvexport::CreateImageDirectory(options);  // there already
    EXPECT_TRUE(fs::is_directory(dir / "report"));
    options.imageDirectory = (dir / "missing" / "report").string();
    qvexport::CreateImageDirectory(options);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The grouped report as HTML: a table a page, whose rows read as the lines of the same report
// printed into a PDF file; valid for tidy; the title in bold; no image directory without images.
TEST(HtmlExport, TheSameLinesAsThePrintedReport) {
    OpenedOrders opened(150);
    ASSERT_TRUE(opened.job);
    auto& [db, messages, job] = opened;
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    qvreport::QvHtmlExportOptions options;
    options.outputFile = db.Path("orders");
    options.backgroundColor = 0x00336699;
    options.border = 1;
    options.borderWidth = 2;
    ASSERT_EQ(qvexport::RunHtmlExport(*job, options, SystemFonts(), setup, messages), 1);
    EXPECT_TRUE(messages.items.empty()) << messages.items[0].text;
    const std::string file = db.Path("orders.HTM");
    EXPECT_EQ(options.outputFile, file);
    EXPECT_FALSE(fs::exists(db.Path("orders")));  // no pictures: no image directory

    const std::string pdf = db.Path("orders.pdf");
    ASSERT_EQ(PrintPdf(*job, setup, pdf, messages), qvreport::RUN_OK);

    EXPECT_EQ(TidyErrors(file), "");
    std::vector<std::string> rows = Html5Rows(file);
    const long tables = std::count(rows.begin(), rows.end(), "--");
    EXPECT_EQ(tables, PdfPages(pdf));
    rows.erase(std::remove(rows.begin(), rows.end(), "--"), rows.end());
    EXPECT_EQ(rows, PdfLines(pdf));

    const std::string html = FileBytes(file);
    EXPECT_NE(html.find("background-color:#996633"), std::string::npos);
    EXPECT_NE(html.find("border:2px solid"), std::string::npos);
    EXPECT_NE(html.find("font-weight:bold\">Orders by region</td>"), std::string::npos);
}

// Pictures of a page: one given a size or a fit is written as shown under a name that says so;
// one shown as it is stays where it lies unless its format differs or all are copied; a picture
// is never written over itself; references are escaped.
TEST(HtmlExport, PicturesBecomeImageFilesInTheChosenFormat) {
    const testsupport::TempDir dir;
    fs::create_directories(dir / "pics");
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(qRgb(0, 160, 0));
    const std::string jpg = (dir / "pics" / "green leaf.JPG").string(), bmp = (dir / "pics" / "sky.bmp").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(jpg), "JPEG"));
    ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));
    const std::string jpgBytes = FileBytes(jpg);

    const auto placed = [&](const std::string& path, int fit, bool sized) {
        qvoutput::PagePicture p;
        p.image = picture;
        p.path = path;
        p.fitMode = fit;
        p.sized = sized;
        p.target = QRectF(0, 0, sized ? 720 : 1500, sized ? 360 : 750);  // 96 x 48 or 200 x 100 pixels
        if (fit == 1) p.source = QRect(0, 0, 96, 48);
        return p;
    };
    struct Case {
        const char* what;
        qvoutput::PagePicture picture;
        const char* format;
        bool copyAll;
        const char* reference;  // seen from the HTML file in the directory above the pictures
        QSize written;          // the file written into the image directory; empty: none
    } cases[] = {
        {"zoomed to its box", placed(jpg, 0, true), "JPG", false, "out/green leaf Zoom 96 x 48.JPG", QSize(96, 48)},
        {"cropped", placed(jpg, 1, true), "JPG", false, "out/green leaf Crop 96 x 48.JPG", QSize(96, 48)},
        {"as it is, same format", placed(jpg, 0, false), "JPG", false, "pics/green leaf.JPG", QSize()},
        {"as it is, copied", placed(jpg, 0, false), "jpg", true, "out/green leaf.jpg", QSize(200, 100)},
        {"another format", placed(bmp, 0, false), "GIF", false, "out/sky.GIF", QSize(200, 100)},
    };
    const std::string html = (dir / "page.htm").string();
    for (const Case& c : cases) {
        qvreport::QvHtmlExportOptions options;
        options.imageDirectory = (dir / "out").string();
        options.imageFormat = c.format;
        options.copyAllImages = c.copyAll;
        qvreport::RecordingMessages messages;
        qvexport::HtmlImageFiles images(options, html, messages);
        EXPECT_EQ(images.Source(c.picture), c.reference) << c.what;
        EXPECT_TRUE(messages.items.empty()) << c.what;
        if (!c.written.isEmpty()) {
            QImageReader reader(QString::fromStdString((dir / c.reference).string()));
            EXPECT_EQ(reader.size(), c.written) << c.what << ": " << reader.errorString().toStdString();
            EXPECT_EQ(QString::fromLatin1(reader.format()).toUpper().toStdString(),
                      std::string(c.format) == "GIF" ? "GIF" : "JPEG") << c.what;
        }
    }
    EXPECT_EQ(FileBytes(jpg), jpgBytes);

    // All pictures copied into their own directory: the picture stays as it was.
    qvreport::QvHtmlExportOptions own;
    own.imageDirectory = (dir / "pics").string();
    own.copyAllImages = 1;
    qvreport::RecordingMessages messages;
    qvexport::HtmlImageFiles images(own, html, messages);
    EXPECT_EQ(images.Source(placed(jpg, 0, false)), "pics/green leaf.JPG");
    EXPECT_EQ(FileBytes(jpg), jpgBytes);

    // A picture that cannot be written is told and left out of the page.
    qvreport::QvHtmlExportOptions blocked;
    blocked.imageDirectory = (dir / "no" / "such").string();
    qvexport::HtmlImageFiles none(blocked, html, messages);
    EXPECT_EQ(none.Source(placed(bmp, 0, false)), "");
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_NE(messages.items[0].text.find("The image library returned"), std::string::npos);
}

// A link planted where a picture is written, as the picture folder or as the picture's file,
// is never written through: the picture is told as not written and the link's target stays.
TEST(HtmlExport, PicturesAreNeverWrittenThroughALink) {
    const testsupport::TempDir dir;
    fs::create_directories(dir / "theirs");
    std::ofstream(dir / "theirs" / "sky.GIF") << "their file";
    const std::string bmp = (dir / "sky.bmp").string();
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));
    qvoutput::PagePicture p;
    p.image = picture;
    p.path = bmp;
    p.target = QRectF(0, 0, 150, 75);
    const std::string html = (dir / "page.htm").string();
    // The folder a link to another's; then a folder of the run's own with a link as the file.
    fs::create_directory_symlink(dir / "theirs", dir / "out");
    fs::create_directories(dir / "own");
    fs::create_symlink(dir / "theirs" / "sky.GIF", dir / "own" / "sky.GIF");
    for (const char* folder : {"out", "own"}) {
        qvreport::QvHtmlExportOptions options;
        options.imageDirectory = (dir / folder).string() + "/";
        options.imageFormat = "GIF";
        qvreport::RecordingMessages messages;
        qvexport::HtmlImageFiles images(options, html, messages);
        EXPECT_EQ(images.Source(p), "") << folder;
        ASSERT_EQ(messages.items.size(), 1u) << folder;
        EXPECT_NE(messages.items[0].text.find("sky.GIF"), std::string::npos) << messages.items[0].text;
        EXPECT_EQ(FileBytes((dir / "theirs" / "sky.GIF").string()), "their file") << folder;
    }
}

// A page with a picture and a background picture, written whole: valid, the picture's reference
// escaped, the background copied into the image directory in the chosen format.
TEST(HtmlExport, APageWithPicturesIsValidHtml) {
    const testsupport::TempDir dir;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(qRgb(200, 0, 0));
    const std::string png = (dir / "red \"dot\".png").string(), tile = (dir / "tile.bmp").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    ASSERT_TRUE(picture.save(QString::fromStdString(tile)));
    qvimaging::ImageTable table;
    qvoutput::PageSetup setup;
    setup.images = &table;
    setup.pictures = {{table.Create(picture), 0}};
    KeptPages kept;
    qvoutput::PageDriver driver(SystemFonts(), setup, kept);
    ASSERT_EQ(driver.BeginPage(0, true), 1);
    qvreport::PictureRecord r;
    r.width = 720;
    r.height = 360;
    r.path = &png;
    driver.PlacePicture(r, true);
    ASSERT_EQ(driver.EndPage(true), 0);
    ASSERT_EQ(kept.pages.size(), 1u);

    qvreport::QvHtmlExportOptions options;
    options.imageDirectory = (dir / "page").string();
    options.backgroundKind = qvreport::HTML_BACKGROUND_IMAGE;
    options.backgroundImage = tile;
    options.ToPlainFields();
    const std::string file = (dir / "page.htm").string();
    qvreport::RecordingMessages messages;
    qvexport::HtmlImageFiles images(options, file, messages);
    options.plainBackgroundImage = images.Background(tile);
    EXPECT_EQ(options.plainBackgroundImage, "page/tile.JPG");
    const std::string html = qvexport::HtmlHead("Red <dot>", options) +
                             qvexport::HtmlTable(qvexport::PageCells(kept.pages[0], driver, setup.width,
                                                                     [&](const qvoutput::PagePicture& p) { return images.Source(p); })) +
                             qvexport::HtmlTail();
    std::ofstream(file) << html;
    EXPECT_TRUE(messages.items.empty());
    EXPECT_EQ(TidyErrors(file), "");
    EXPECT_EQ(Html5Rows(file), (std::vector<std::string>{"<img page/red%20%22dot%22%20Zoom%2096%20x%2048.JPG>", "--"}));
    EXPECT_NE(html.find("<title>Red &lt;dot&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("background-image:url(\"page/tile.JPG\")"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "page" / "red \"dot\" Zoom 96 x 48.JPG"));
}

// A chart of the report reaches the page as an image file of its drawing, its words as cells.
TEST(HtmlExport, ChartsBecomeImages) {
    scantest::Db db;
    WriteOrders(db, 6);
    reportlib::ReportSpec spec = GroupedReport();
    spec.rawRecords = {{0x92, charttest::ChartEntryRecord(charttest::OneSeriesChart(1, "Share of regions", reportlib::FieldId(spec, "SUMAMT"),
                                                                                  reportlib::FieldId(spec, "REG")),
                                                          4, 720, 2880, 1440)}};
    qvreport::RecordingMessages messages;
    auto job = OpenReport(db, spec, messages);
    ASSERT_TRUE(job);
    qvreport::QvHtmlExportOptions options;
    options.outputFile = db.Path("charts.htm");
    ASSERT_EQ(qvexport::RunHtmlExport(*job, options, SystemFonts(), qvoutput::PageSetupOf(job->Definition(), 1), messages), 1);
    EXPECT_TRUE(messages.items.empty()) << messages.items[0].text;
    const std::string html = FileBytes(db.Path("charts.htm"));
    EXPECT_NE(html.find("src=\"charts/Chart%201.JPG\""), std::string::npos) << html.substr(0, 3000);
    EXPECT_TRUE(fs::exists(db.Path("charts/Chart 1.JPG")));
    EXPECT_NE(html.find("Share of regions"), std::string::npos);
    EXPECT_EQ(TidyErrors(db.Path("charts.htm")), "");

    // A picture format of 256 colours at most: the drawing is reduced to a palette.
    auto again = OpenReport(db, spec, messages);
    ASSERT_TRUE(again);
    options.imageFormat = "BMP";
    ASSERT_EQ(qvexport::RunHtmlExport(*again, options, SystemFonts(), qvoutput::PageSetupOf(again->Definition(), 1),
                                      messages),
              1);
    const std::string bmp = FileBytes(db.Path("charts/Chart 1.BMP"));
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(std::uint8_t(bmp[28]), 8);  // bits a pixel
}

}  // namespace
}  // namespace outputtest
