// Pictures by handle: fitting into a box by mode, damaged and empty files with their codes,
// colour reduction, and GIF files that a reader takes back pixel for pixel.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <fstream>

#include "qvwrun/platform/imaging/image_table.h"
#include "tests/support/tempdir.h"

using namespace qvimaging;

// FitPicture takes the mode, the picture's size and the box's size, and returns the size to draw,
// the part of the picture to use and a code. Mode 0 keeps the proportions: 200x100 in 50x50 is 50
// wide and 50 * 100 / 200 = 25 high. Mode 1 takes the smaller of picture and box on each side, and
// mode 2 takes the box as it is.
TEST(PictureFit, ByMode) {
    struct Case {
        int mode, w, h, a, b;
        int width, height;
        QRect crop;
        int result;
    };
    // The 25x25 size with a null crop is what comes back when nothing was fitted. An unknown mode
    // leaves it with result 0, while a zero or negative side leaves it with IMAGE_NO_BITMAP, so
    // the size alone does not tell a caller that the fit failed.
    const Case cases[] = {
        {0, 200, 100, 50, 50, 50, 25, QRect(0, 0, 200, 100), 0},    // zoom: the width decides
        {0, 200, 100, 100, 300, 100, 50, QRect(0, 0, 200, 100), 0},
        {0, 100, 200, 300, 50, 25, 50, QRect(0, 0, 100, 200), 0},   // the height decides
        {0, 3, 2, 2, 100, 2, 1, QRect(0, 0, 3, 2), 0},               // 1.33 rounds down
        {0, 3, 2, 5, 100, 5, 3, QRect(0, 0, 3, 2), 0},               // 3.33... rounds down, 10/3
        {1, 40, 40, 100, 20, 40, 20, QRect(0, 0, 40, 20), 0},       // crop: the top rows
        {2, 40, 40, 100, 20, 100, 20, QRect(0, 0, 40, 40), 0},      // stretch
        {7, 40, 40, 100, 20, 25, 25, QRect(), 0},                   // unknown mode: as it was
        {0, 0, 40, 100, 20, 25, 25, QRect(), IMAGE_NO_BITMAP},      // sizes read from files
        {2, 40, 40, 0, 20, 25, 25, QRect(), IMAGE_NO_BITMAP},
        {1, 40, -3, 100, 20, 25, 25, QRect(), IMAGE_NO_BITMAP},
    };
    for (const Case& c : cases) {
        const PictureFit f = FitPicture(c.mode, c.w, c.h, c.a, c.b);
        const std::string what = std::to_string(c.mode) + ": " + std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                                 std::to_string(c.a) + "x" + std::to_string(c.b);
        EXPECT_EQ(f.width, c.width) << what;
        EXPECT_EQ(f.height, c.height) << what;
        EXPECT_EQ(f.crop, c.crop) << what;
        EXPECT_EQ(f.result, c.result) << what;
    }
}

TEST(ImageTable, DamagedFilesGiveTheirCodes) {
    testsupport::TempDir dir;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(qRgb(200, 20, 20));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // The length is passed explicitly because PNG data holds zero bytes, at which a plain C string
    // would end.
    const std::string whole(png.constData(), std::size_t(png.size()));
    // A BMP header that claims a picture of no pixels.
    std::string emptyBmp = "BM" + std::string(52, '\0');
    // These are the fields of a 54-byte BMP header: pixel data at 54, info header of 40 bytes, one
    // plane, 24 bits per pixel. Width and height, at 18 and 22, stay zero.
    emptyBmp[10] = 54;
    emptyBmp[14] = 40;
    emptyBmp[26] = 1;
    emptyBmp[28] = 24;
    struct Case {
        const char* name;
        std::string bytes;
        int code;  // the handle's sign, or the code
    };
    const Case cases[] = {
        {"good.png", whole, 0},
        {"empty.png", "", IMAGE_NO_BITMAP},
        {"text.png", "this is no picture at all", IMAGE_NO_BITMAP},
        {"cut.png", whole.substr(0, whole.size() / 2), IMAGE_BAD_FORMAT},
        {"zero.bmp", emptyBmp, IMAGE_BAD_FORMAT},  // a header the reader refuses
    };
    ImageTable table;
    for (const Case& c : cases) {
        const int r = table.Load(dir.write(c.name, c.bytes).string());
        // Code 0 in the table stands for any valid handle, since Load returns either a handle from
        // 0 up or an error code.
        if (c.code == 0) {
            EXPECT_GE(r, 0) << c.name;
        } else {
            EXPECT_EQ(r, c.code) << c.name;
        }
    }
    EXPECT_EQ(table.Load((dir / "missing.png").string()), IMAGE_NOT_OPENED);
    EXPECT_EQ(table.Load(dir.path().string()), IMAGE_NOT_OPENED);  // a folder
    EXPECT_EQ(table.Delete(99), IMAGE_BAD_HANDLE);
}

TEST(ImageTable, ReductionAndGifFiles) {
    testsupport::TempDir dir;
    QImage picture(64, 48, QImage::Format_RGB32);
    // Two flat halves need only two palette entries, so the GIF can be compared by exact colour.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture.setPixel(x, y, x < 32 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    ImageTable table;
    const int h = table.Create(picture);
    ASSERT_GE(h, 0);
    ASSERT_NE(table.Image(h), nullptr);
    EXPECT_EQ(table.Image(h)->size(), QSize(64, 48));
    EXPECT_EQ(table.Image(h)->depth(), 32);

    const std::string gif = (dir / "two colours.gif").string();
    EXPECT_EQ(table.Save(h, gif), 0);
    QImageReader reader(QString::fromStdString(gif));
    EXPECT_EQ(reader.format(), "gif");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_EQ(back.pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(60, 40), qRgb(0, 0, 255));

    // Reduction and promotion replace the picture under the same handle, so the image is fetched
    // anew for each check. Promotion gives 24 bits, not the 32 the picture started with.
    EXPECT_EQ(table.ReduceTo256(h), 0);
    EXPECT_EQ(table.Image(h)->depth(), 8);
    EXPECT_EQ(table.PromoteTo24(h), 0);
    EXPECT_EQ(table.Image(h)->depth(), 24);
    EXPECT_EQ(table.Save(h, (dir / "copy.jpg").string()), 0);
    // JPEG is lossy, so only the size is compared.
    EXPECT_EQ(QImage(QString::fromStdString((dir / "copy.jpg").string())).size(), picture.size());
    EXPECT_EQ(table.Save(h, (dir / "no folder" / "x.gif").string()), IMAGE_CANNOT_CREATE);
    EXPECT_EQ(table.Save(h, (dir / "no folder" / "x.bmp").string()), IMAGE_CANNOT_CREATE);
    // A deleted number is given out again by the next Create, so a handle kept after Delete may
    // come to name another picture.
    EXPECT_EQ(table.Delete(h), 0);
    EXPECT_EQ(table.Image(h), nullptr);
    EXPECT_EQ(table.Create(picture), h);  // the handle is taken again
}
