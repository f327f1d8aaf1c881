// Pictures on the page: fitted into their box by fit mode as the picture's pixels stand on the
// screen grid, told and left out when they cannot be fitted, and drawn into the PDF file.
#include <gtest/gtest.h>

#include <memory>

#include "qvwrun/output/pictures.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"

using namespace qvoutput;
using namespace outputtest;


TEST(Pictures, FittedIntoTheirBoxesByMode) {
    qvimaging::ImageTable images;
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(qRgb(0, 160, 0));
    const int handle = images.Create(picture);
    PageSetup setup;
    setup.images = &images;
    setup.pictures = {{handle, 0}, {handle, 1}, {handle, 2}, {-1, 0}};
    qvreport::RecordingMessages messages;
    KeptPages kept;
    PageDriver driver(SystemFonts(), setup, kept);
    driver.SetMessages(&messages);
    const std::string path = "green.png";
    ASSERT_EQ(driver.BeginPage(0, true), 1);
    // 200 x 100 pixels stand 1500 x 750 layout units; each box is one inch square.
    for (std::uint32_t entry : {0u, 1u, 2u, 3u}) {
        qvreport::PictureRecord r;
        r.entry = entry;
        r.x = std::int16_t(entry * 1000);
        r.y = 100;
        r.width = r.height = 720;
        r.path = &path;
        EXPECT_EQ(driver.PlacePicture(r, true), 1);
    }
    qvreport::PictureRecord empty;  // a box of no height: told, left out
    empty.entry = 0;
    empty.width = 720;
    empty.path = &path;
    EXPECT_EQ(driver.PlacePicture(empty, true), 1);
    ASSERT_EQ(driver.EndPage(true), 0);
    ASSERT_EQ(kept.pages.size(), 1u);
    const auto& pics = kept.pages[0].pictures;
    ASSERT_EQ(pics.size(), 3u);  // the entry without an image places nothing
    const double left = setup.left;
    EXPECT_EQ(pics[0].target, QRectF(left, 100, 720, 360));         // zoom: the aspect kept
    EXPECT_EQ(pics[0].source, QRect(0, 0, 200, 100));
    EXPECT_EQ(pics[1].target, QRectF(left + 1000, 100, 720, 720));  // crop: the top left inch
    EXPECT_EQ(pics[1].source, QRect(0, 0, 96, 96));
    EXPECT_EQ(pics[2].target, QRectF(left + 2000, 100, 720, 720));  // stretch
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].id, 764);

    // The same page in a PDF file holds the picture at its own size.
    const testsupport::TempDir dir;
    const std::string pdf = (dir / "picture.pdf").string();
    PrintJob job(SystemFonts(), messages);
    ASSERT_EQ(job.Run(setup, {pdf, {}, {}},
                      [&](qvreport::PageOutput& out) {
                          out.BeginPage(0, true);
                          qvreport::PictureRecord r;
                          r.width = r.height = 720;
                          r.path = &path;
                          out.PlacePicture(r, true);
                          out.EndPage(true);
                          return int(qvreport::RUN_OK);
                      }),
              qvreport::RUN_OK);
    const std::string list = CommandOutput("pdfimages -list '" + pdf + "' 2>/dev/null");
    EXPECT_NE(list.find("  200   100 "), std::string::npos) << list;
}

TEST(Pictures, ReportPicturesShareOneImageTellFailuresAndGoWithTheReport) {
    testsupport::TempDir dir;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const std::string good = (dir / "logo.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(good)));
    const std::string bad = dir.write("bad.jpg", "no picture").string();
    qvimaging::ImageTable images;
    qvreport::RecordingMessages messages;
    auto pictures = std::make_unique<ReportPictures>(images, messages);
    qvreport::QvPictureEntry a, b, c;
    a.path = b.path = good;
    c.path = bad;
    EXPECT_TRUE(pictures->Exists(good));
    EXPECT_FALSE(pictures->Exists((dir / "none.png").string()));
    EXPECT_FALSE(pictures->Exists(dir.path().string()));
    const int ha = pictures->Load(a);
    EXPECT_GE(ha, 0);
    EXPECT_EQ(pictures->Load(b), ha);
    EXPECT_LT(pictures->Load(c), 0);
    pictures.reset();  // the report ends: its picture leaves the table
    EXPECT_EQ(images.Image(ha), nullptr);
    ASSERT_EQ(messages.items.size(), 1u);
    EXPECT_EQ(messages.items[0].text, "There is no bitmap in file \r\n" + bad +
                                          ".\r\n\r\nTo use this file as a picture, you must convert it to bitmap form.  See the help file for "
                                          "further details.");
    for (auto [code, id] : {std::pair{-9, 1281}, {-7, 702}, {-6, 766}, {-4, 620}, {-1, 619}, {-2, 764}, {-100, 0}})
        EXPECT_EQ(PictureMessage(code, "x").first, id) << code;
}

TEST(PrintChecks, NoFontsAndObjectsOnNewPageLines) {
    qvreport::QvReportDefinition def;
    def.lines[0].band = qvreport::BAND_RECORD;
    def.lines[1].band = qvreport::BAND_RECORD;
    def.lines[1].flags = qvreport::LINE_PAGE_BREAK;
    def.texts.resize(1);
    def.texts[0].place.line = 0;
    qvreport::RecordingMessages messages;
    EXPECT_TRUE(CheckPrintable(def, SystemFonts(), messages));
    EXPECT_FALSE(CheckPrintable(def, FontTable(), messages));
    def.texts[0].place.line = 1;
    EXPECT_FALSE(CheckPrintable(def, SystemFonts(), messages));
    ASSERT_EQ(messages.items.size(), 2u);
    EXPECT_EQ(messages.items[0].text, "No printer fonts available");
    EXPECT_EQ(messages.items[1].text, "Object is positioned on new page line");
}

// A page store that cannot take the page: the driver stops the output and says why.
TEST(PrintChecks, APageStoreOutOfMemoryStopsTheOutput) {
    struct Full : PageSink {
        int PageDone(StoredPage&&) override { throw std::bad_alloc(); }
    } full;
    PageDriver driver(SystemFonts(), PageSetup{}, full);
    ASSERT_EQ(driver.BeginPage(0, true), 1);
    const std::uint8_t text[] = {'a', 'b'};
    EXPECT_EQ(driver.OutputLine(text, qvreport::BAND_RECORD, 120, true), 0);
    EXPECT_LT(driver.EndPage(true), 0);
    EXPECT_TRUE(driver.OutOfMemory());
    EXPECT_EQ(driver.OutputLine(text, qvreport::BAND_RECORD, 120, true), 1);
}
