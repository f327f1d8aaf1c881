// Reports printed into PDF files, read back with poppler: every line's text on its page where the
// band engine put it, the same pages as the page driver laid out, and a job that fails or is
// cancelled leaves the file that was there as it was.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/output/pdf_writer.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"
#include "tests/support/pixels.h"
#include "tests/support/tempdir.h"
#include "qvwrun/report/band.h"
#include "qvwrun/messages/messages.h"

using namespace qvoutput;
using namespace outputtest;

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The one page `page` written by the PDF writer into `name`.pdf and drawn by poppler at 72 dots to
// the inch (a dot is ten layout units); a null image when either failed.
QImage RenderedPage(scantest::Db& db, const StoredPage& page, const PageDriver& driver, const std::string& name) {
    const std::string pdf = db.Path(name + ".pdf");
    std::FILE* file = std::fopen(pdf.c_str(), "wb");
    if (!file) return {};
    bool written = false;
    {
        PdfWriter writer(file, name);
        written = writer.AddPage(page, driver) && writer.Finish(driver);
    }
    std::fclose(file);
    if (!written) return {};
    CommandOutput("pdftoppm -r 72 -png '" + pdf + "' '" + db.Path(name) + "'");
    return QImage(QString::fromStdString(db.Path(name + "-1.png")));
}

// Colours alike but for the smoothing of edges.
bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

}  // namespace

TEST(PdfOutput, EveryTextStandsOnItsPageWhereTheDriverPutIt) {
    scantest::Db db;
    WriteOrders(db, 150);
    qvreport::RecordingMessages messages;
    // The pages as the driver lays them out, kept...
    KeptPages kept;
    ASSERT_EQ(RunReport(db, GroupedReport(), messages,
                        [&](const auto& print, const PageSetup& setup) {
                            PageDriver driver(SystemFonts(), setup, kept);
                            return print(driver);
                        }),
              qvreport::RUN_OK);
    // ...and printed into a file.
    const std::string pdf = db.Path("orders.pdf");
    PrintJob job(SystemFonts(), messages);
    ASSERT_EQ(RunReport(db, GroupedReport(), messages,
                        [&](const auto& print, const PageSetup& setup) { return job.Run(setup, {pdf, {}, {}}, print); }),
              qvreport::RUN_OK);
    for (const auto& m : messages.items) ADD_FAILURE() << m.id << " " << m.text;
    ASSERT_GE(kept.pages.size(), 3u);  // 150 records and the group lines do not fit on two pages
    EXPECT_EQ(job.PagesPrinted(), int(kept.pages.size()));
    EXPECT_EQ(PdfPages(pdf), int(kept.pages.size()));

    if (const char* keep = std::getenv("QVW_KEEP_PDF")) std::filesystem::copy_file(pdf, keep, std::filesystem::copy_options::overwrite_existing);
    const auto pdfPages = PdfWords(pdf);
    ASSERT_EQ(pdfPages.size(), kept.pages.size());
    for (std::size_t p = 0; p < kept.pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        std::vector<PdfWord> want;  // the driver's texts as words, the first of each at its x
        for (const PageText& t : kept.pages[p].texts) {
            bool first = true;
            for (const std::string& w : Words(t.text)) {
                want.push_back({w, first ? t.x / 10 : -1, t.baseline / 10, 0, 0});
                first = false;
            }
        }
        // The same words on the page (poppler orders them by its own reading of the lines)...
        std::vector<PdfWord> got = pdfPages[p];
        const auto byText = [](const PdfWord& a, const PdfWord& b) { return a.text < b.text; };
        std::vector<std::string> gotTexts, wantTexts;
        for (const auto& w : got) gotTexts.push_back(w.text);
        for (const auto& w : want) wantTexts.push_back(w.text);
        std::sort(gotTexts.begin(), gotTexts.end());
        std::sort(wantTexts.begin(), wantTexts.end());
        EXPECT_EQ(gotTexts, wantTexts);
        // ...and each text at its place: its first word starts at the text's x, and the base
        // line (points from the top) lies inside the word's box.
        std::stable_sort(got.begin(), got.end(), byText);
        for (const PdfWord& w : want) {
            if (w.xMin < 0) continue;
            const bool found = std::any_of(got.begin(), got.end(), [&](const PdfWord& g) {
                return g.text == w.text && std::abs(g.xMin - w.xMin) <= 1.0 && g.yMin <= w.yMin + 0.5 && g.yMax >= w.yMin - 0.5;
            });
            EXPECT_TRUE(found) << w.text << " at " << w.xMin << ", " << w.yMin;
        }
        if (HasFailure()) return;
    }
    // The report's own lines as a reader lays them out: the title first, then the first
    // region's header and orders, and the summary with the sum of every amount last.
    const std::vector<std::string> lines = PdfLines(pdf);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Orders by region");
    EXPECT_EQ(lines[1], "Region N");
    EXPECT_EQ(lines[2], "001 AAA 1.25");
    EXPECT_EQ(lines.back(), "All orders 1230.50");

    // The font goes in as the subset of the characters shown, and those draw: the page shows ink.
    const std::string fonts = CommandOutput("pdffonts '" + pdf + "'");
    EXPECT_NE(fonts.find("+LiberationSans-Regular"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("WinAnsi          yes yes"), std::string::npos) << fonts;
    CommandOutput("pdftoppm -r 50 -f 1 -l 1 -png '" + pdf + "' '" + db.Path("page") + "'");
    QImage page(QString::fromStdString(db.Path("page-1.png")));
    if (page.isNull()) page.load(QString::fromStdString(db.Path("page-01.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(testsupport::PixelsNear(page, Qt::black, 200), 300);
}

TEST(PdfOutput, AFailedOrCancelledJobLeavesTheFileThatWasThere) {
    scantest::Db db;
    WriteOrders(db, 30);
    const auto target = db.dir.write("report.pdf", "the earlier report");
    struct Case {
        const char* name;
        int status;  // what the pass ends with after its first page
        int message;
    };
    for (const Case& c : {Case{"cancelled", qvreport::RUN_CANCELLED, 0}, Case{"failed", qvreport::RUN_FAILED, 0}}) {
        SCOPED_TRACE(c.name);
        qvreport::RecordingMessages messages;
        PrintJob job(SystemFonts(), messages);
        const int r = RunReport(db, GroupedReport(), messages, [&](const auto& print, const PageSetup& setup) {
            return job.Run(setup, {target.string(), {}, {}}, [&](qvreport::PageOutput& out) {
                print(out);
                return c.status;
            });
        });
        EXPECT_EQ(r, c.status);
        EXPECT_TRUE(messages.items.empty());
        EXPECT_EQ(ReadFile(target), "the earlier report");
    }
    // Nothing but the tables, the report and the file is left in the directory.
    for (const auto& e : std::filesystem::directory_iterator(db.dir.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();

    // A folder that does not exist: "Cannot open file", and no job.
    qvreport::RecordingMessages messages;
    PrintJob job(SystemFonts(), messages);
    const std::string missing = (db.dir / "no such folder" / "report.pdf").string();
    bool ran = false;
    EXPECT_EQ(job.Run(PageSetup{}, {missing, {}, {}}, [&](qvreport::PageOutput&) {
        ran = true;
        return int(qvreport::RUN_OK);
    }), qvreport::RUN_FAILED);
    EXPECT_FALSE(ran);
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].id, 620);
    EXPECT_EQ(messages.items[0].text, "Cannot open file: " + missing);

    // A successful job replaces the file.
    qvreport::RecordingMessages ok;
    PrintJob good(SystemFonts(), ok);
    EXPECT_EQ(RunReport(db, GroupedReport(), ok, [&](const auto& print, const PageSetup& setup) { return good.Run(setup, {target.string(), {}, {}}, print); }),
              qvreport::RUN_OK);
    EXPECT_EQ(ReadFile(target).substr(0, 5), "%PDF-");
}

// Texts with the string delimiters, the escape and characters of the code page's upper half come
// back as they were written, each at its place after the texts placed before it.
TEST(PdfOutput, TextsWithDelimitersAndUpperCharactersComeBackAsWritten) {
    testsupport::TempDir dir;
    const std::string pdf = (dir / "texts.pdf").string();
    const std::vector<std::string> texts = {"Sum (net)", "a\\b", "x) (y", "caf\xE9 \x80 5", "((("};
    qvreport::RecordingMessages messages;
    PrintJob job(SystemFonts(), messages);
    ASSERT_EQ(job.Run(PageSetup{}, {pdf, {}, {}},
                      [&](qvreport::PageOutput& out) {
                          out.BeginPage(720, true);
                          for (const std::string& text : texts) {
                              std::vector<std::uint8_t> line;
                              qvreport::WriteEscape(line, qvreport::ESC_FONT, 0, 0, 120);
                              qvreport::WriteEscape(line, qvreport::ESC_LEFT_AT, 360);
                              line.insert(line.end(), text.begin(), text.end());
                              out.OutputLine(line, 0, 200, true);
                          }
                          return out.EndPage(true) < 0 ? int(qvreport::RUN_FAILED) : int(qvreport::RUN_OK);
                      }),
              qvreport::RUN_OK);
    EXPECT_EQ(PdfLines(pdf),
              (std::vector<std::string>{"Sum (net)", "a\\b", "x) (y", "caf\xC3\xA9 \xE2\x82\xAC 5", "((("}));
    // Every line's first word at the left edge the line gives it (one inch).
    const auto pages = PdfWords(pdf);
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> atTheEdge;
    for (const PdfWord& w : pages[0])
        if (std::abs(w.xMin - 72) <= 1.0) atTheEdge.push_back(w.text);
    EXPECT_EQ(atTheEdge, (std::vector<std::string>{"Sum", "a\\b", "x)", "caf\xC3\xA9", "((("}));
}

TEST(PdfOutput, ADrawingKeepsItsColoursAndPensAcrossItsClips) {
    // The file sets a colour or a pen only where it changes, and again after each new clip: a
    // shape after a clip change or a pen change shows its own colour, not the one before.
    scantest::Db db;
    const FontTable fonts = FontTable::FromSystem();
    KeptPages kept;
    PageDriver driver(fonts, PageSetup{}, kept);
    auto drawing = std::make_shared<PageDrawing>();
    const auto shape = [&](QRectF box, QPen pen, QColor fill, QRectF clip) {
        PageShape s;
        s.path.addRect(box);
        s.pen = int(drawing->pens.size());
        drawing->pens.push_back(std::move(pen));
        s.fill = fill.rgba();
        s.clip = clip;
        return s;
    };
    const QRectF left(0, 0, 3600, 3600), right(3600, 0, 3600, 3600);
    const QPen wideBlue(Qt::blue, 120), dashedBlue(QBrush(Qt::blue), 120, Qt::DashLine, Qt::FlatCap),
        solidBlue(QBrush(Qt::blue), 120, Qt::SolidLine, Qt::FlatCap);
    drawing->shapes = {shape({360, 360, 1440, 1440}, Qt::NoPen, Qt::red, left),
                       shape({2000, 360, 1440, 1440}, wideBlue, Qt::red, left),
                       shape({3960, 360, 1440, 1440}, Qt::NoPen, Qt::red, right),
                       shape({3800, 2160, 1000, 1000}, dashedBlue, QColor(0, 0, 0, 0), right),
                       shape({5000, 2160, 1000, 1000}, solidBlue, Qt::green, right),
                       // Drawn alike: the second covers the first's outline where they meet, the
                       // third stands apart.
                       shape({360, 2300, 900, 900}, wideBlue, Qt::red, left),
                       shape({1200, 2300, 900, 900}, wideBlue, Qt::red, left),
                       shape({2600, 2300, 900, 900}, wideBlue, Qt::red, left)};
    for (std::size_t i = 5; i < drawing->shapes.size(); ++i) {
        PageShape& s = drawing->shapes[i];
        s.rect = s.path.boundingRect();
        s.path = QPainterPath();  // kept as rectangles with one pen, as a chart's bars are
        s.pen = drawing->shapes[5].pen;
    }
    StoredPage page;
    PagePicture picture;
    picture.target = QRectF(0, 0, 6120, 3600);
    picture.drawing = drawing;
    page.pictures.push_back(picture);
    const QImage image = RenderedPage(db, page, driver, "drawing");
    ASSERT_FALSE(image.isNull());
    // 72 dots to the inch: a dot is ten layout units (the page is 6120 wide).
    const auto at = [&](int x, int y) { return image.pixelColor(x / 10, y / 10); };
    EXPECT_TRUE(Near(at(1080, 1080), Qt::red)) << at(1080, 1080).name().toStdString();
    EXPECT_TRUE(Near(at(2720, 1080), Qt::red)) << at(2720, 1080).name().toStdString();
    EXPECT_TRUE(Near(at(2000, 1080), Qt::blue)) << at(2000, 1080).name().toStdString();
    EXPECT_TRUE(Near(at(4680, 1080), Qt::red)) << at(4680, 1080).name().toStdString();  // fill set again after the clip
    EXPECT_TRUE(Near(at(4300, 2660), Qt::white)) << at(4300, 2660).name().toStdString();
    // The dashed outline shows gaps; the solid pen after it draws its whole edge.
    const auto blueOnEdge = [&](int x) {
        int n = 0;
        for (int y = 2200; y < 3120; y += 10) n += Near(at(x, y), Qt::blue) ? 1 : 0;
        return n;
    };
    EXPECT_GT(blueOnEdge(3800), 20);
    EXPECT_LT(blueOnEdge(3800), 80);
    EXPECT_EQ(blueOnEdge(5000), 92);
    EXPECT_TRUE(Near(at(5500, 2660), Qt::green)) << at(5500, 2660).name().toStdString();
    EXPECT_TRUE(Near(at(1290, 2750), Qt::red)) << at(1290, 2750).name().toStdString();
    EXPECT_TRUE(Near(at(1170, 2750), Qt::blue)) << at(1170, 2750).name().toStdString();
    EXPECT_TRUE(Near(at(3050, 2750), Qt::red)) << at(3050, 2750).name().toStdString();
    EXPECT_TRUE(Near(at(2600, 2750), Qt::blue)) << at(2600, 2750).name().toStdString();
}

// A page's pictures are painted in their order, drawings and images alike: each one covers those
// before it where they overlap.
TEST(PdfOutput, PicturesArePaintedInTheirOrder) {
    scantest::Db db;
    const FontTable fonts = FontTable::FromSystem();
    KeptPages kept;
    PageDriver driver(fonts, PageSetup{}, kept);
    const auto drawing = [](QRectF box, QColor fill) {
        auto d = std::make_shared<PageDrawing>();
        PageShape s;
        s.rect = box;
        s.pen = -1;
        s.fill = fill.rgba();
        d->shapes.push_back(s);
        return d;
    };
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    StoredPage page;
    const auto add = [&](QRectF target, QImage image, std::shared_ptr<const PageDrawing> d) {
        PagePicture p;
        p.target = target;
        p.image = std::move(image);
        p.drawing = std::move(d);
        page.pictures.push_back(std::move(p));
    };
    // Red, then a blue image over its right half, then green over the image's right half.
    add({360, 360, 2880, 1440}, QImage(), drawing({360, 360, 2880, 1440}, Qt::red));
    add({1800, 360, 2880, 1440}, blue, nullptr);
    add({3240, 360, 2880, 1440}, QImage(), drawing({3240, 360, 2880, 1440}, Qt::green));
    const QImage image = RenderedPage(db, page, driver, "order");
    ASSERT_FALSE(image.isNull());
    const auto at = [&](int x, int y) { return image.pixelColor(x / 10, y / 10); };
    EXPECT_TRUE(Near(at(1000, 1080), Qt::red)) << at(1000, 1080).name().toStdString();
    EXPECT_TRUE(Near(at(2500, 1080), Qt::blue)) << at(2500, 1080).name().toStdString();
    EXPECT_TRUE(Near(at(4000, 1080), Qt::green)) << at(4000, 1080).name().toStdString();
}
