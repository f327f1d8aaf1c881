// Embedded objects of a compound report file printed into a PDF file: an object that keeps a
// bitmap or a Windows metafile of itself is drawn from it, one that keeps an enhanced metafile is
// a frame naming its kind, a hidden one is left out; a damaged object list fails the report.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <fstream>

#include "tests/qvwrun/chart/chart_record.h"
#include "qvwrun/platform/imaging/image_table.h"
#include "qvwrun/platform/imaging/metafile.h"
#include "qvwrun/output/export/viewer_export.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/output/print_job.h"
#include "output_fixture.h"
#include "qvwrun/report/engine/report_job.h"
#include "tools/reportlib/compound_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/support/pixels.h"

namespace outputtest {
namespace {

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

// A device-independent bitmap of w x h pixels of one colour, 24 bits.
std::vector<std::uint8_t> Dib(int w, int h, QRgb colour) {
    std::vector<std::uint8_t> d;
    Put32(d, 40);
    Put32(d, std::uint32_t(w));
    Put32(d, std::uint32_t(h));
    d.insert(d.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) Put32(d, 0);
    const int row = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) d.insert(d.end(), {std::uint8_t(qBlue(colour)), std::uint8_t(qGreen(colour)), std::uint8_t(qRed(colour))});
        for (int p = w * 3; p < row; ++p) d.push_back(0);
    }
    return d;
}

// A Windows metafile of a 100 x 50 window filled by one rectangle of `colour` (0x00BBGGRR).
std::vector<std::uint8_t> Metafile(std::uint32_t colour) {
    std::vector<std::uint8_t> m;
    const auto u16 = [&](int v) {
        m.push_back(std::uint8_t(v & 0xFF));
        m.push_back(std::uint8_t((v >> 8) & 0xFF));
    };
    const auto record = [&](int words, int function, std::initializer_list<int> params) {
        Put32(m, std::uint32_t(words));
        u16(function);
        for (int p : params) u16(p);
    };
    // The header: in memory, 9 words, version 3; size and largest record filled in below.
    u16(1);
    u16(9);
    u16(0x0300);
    Put32(m, 0);
    u16(1);
    Put32(m, 7);
    u16(0);
    record(5, 0x020B, {0, 0});                                                        // window origin
    record(5, 0x020C, {50, 100});                                                     // window extent
    record(7, 0x02FC, {0, int(colour & 0xFFFF), int(colour >> 16), 0});               // solid brush
    record(4, 0x012D, {0});                                                           // select it
    record(7, 0x041B, {50, 100, 0, 0});                                               // rectangle
    record(3, 0x0000, {});                                                            // end
    const std::uint32_t words = std::uint32_t(m.size() / 2);
    std::memcpy(m.data() + 6, &words, 4);
    return m;
}

// A presentation stream holding `data` of a standard clipboard format.
std::vector<std::uint8_t> Presentation(std::uint32_t format, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> s;
    Put32(s, 0xFFFFFFFF);
    Put32(s, format);
    Put32(s, 4);  // no target device
    for (std::uint32_t v : {1u, 0xFFFFFFFFu, 0u, 0u, 2540u, 1270u}) Put32(s, v);
    Put32(s, std::uint32_t(data.size()));
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// A class stream naming the object's kind.
std::vector<std::uint8_t> ClassStream(const std::string& userType) {
    std::vector<std::uint8_t> s(28, 0);
    Put32(s, std::uint32_t(userType.size() + 1));
    s.insert(s.end(), userType.begin(), userType.end());
    s.push_back(0);
    Put32(s, 0);
    return s;
}

struct Object {
    std::uint32_t number;
    std::vector<std::uint8_t> record;
    std::string kind;
    std::vector<std::uint8_t> presentation;
};

// The report's records with its object list after them, the objects' storages beside.
std::vector<reportlib::CompoundStream> ReportFile(const reportlib::ReportSpec& spec, const std::vector<Object>& objects, bool cut = false) {
    std::vector<std::uint8_t> contents = reportlib::WriteReportStream(spec, true);
    Put32(contents, std::uint32_t(objects.size()));
    for (const Object& o : objects) {
        Put32(contents, o.number);
        contents.insert(contents.end(), {1, 0});
        contents.insert(contents.end(), o.record.begin(), o.record.end());
    }
    if (cut) contents.resize(contents.size() - 30);
    std::vector<reportlib::CompoundStream> streams{{"Contents", contents, ""}};
    for (const Object& o : objects) {
        const std::string storage = "Embedding " + std::to_string(o.number);
        streams.push_back({"\x01" "CompObj", ClassStream(o.kind), storage});
        if (!o.presentation.empty()) streams.push_back({"\x02" "OlePres000", o.presentation, storage});
    }
    return streams;
}


TEST(EmbeddedObjects, BitmapsDrawnOthersNamedHiddenLeftOut) {
    scantest::Db db;
    WriteOrders(db, 6);
    const std::int32_t natural[] = {1440, 720};
    const std::vector<Object> objects = {
        {1, charttest::ItemRecord(1440, 720, 200, 100, natural, 2, 0x70700608, 0), "Paintbrush Picture", Presentation(8, Dib(4, 2, qRgb(220, 0, 0)))},
        {2, charttest::ItemRecord(1440, 720, 200, 100, natural, 2, 0x70700608, 4), "Chart Drawing", Presentation(3, Metafile(0xC80000))},
        {4, charttest::ItemRecord(1440, 720, 200, 100, natural, 0, 0x70700608, 3), "Drawing", Presentation(14, {1, 2, 3, 4})},
        {3, charttest::ItemRecord(1440, 720, 200, 100, natural, 0, 0x70700608, 0, 0x222), "Hidden Sheet", {}}};
    const std::string file = db.Path("OBJECTS.DAV");
    ASSERT_TRUE(reportlib::WriteCompoundFile(file, ReportFile(GroupedReport(), objects)));

    qvreport::RecordingMessages messages;
    qvreport::ReportJob job(messages, db.dir.path().string());
    job.dataDir = db.dir.path().string();
    ASSERT_EQ(job.Open(file, ""), 0) << (messages.items.empty() ? "" : messages.items[0].text);
    const auto& embedded = job.Definition().embedded;
    ASSERT_EQ(embedded.size(), 4u);
    EXPECT_EQ(embedded[0].className, "Paintbrush Picture");
    EXPECT_EQ(embedded[0].presentationFormat, 8u);
    EXPECT_EQ(embedded[1].presentationFormat, 3u);
    const QImage bitmap = qvoutput::ObjectPresentation(embedded[0]);
    ASSERT_EQ(bitmap.size(), QSize(4, 2));
    EXPECT_EQ(bitmap.pixelColor(1, 1), QColor(220, 0, 0));
    EXPECT_TRUE(qvoutput::ObjectPresentation(embedded[1]).isNull());  // a metafile: no bitmap
    const QImage played = qvimaging::RenderMetafile(embedded[1].presentation, 40, 20);
    ASSERT_FALSE(played.isNull());
    EXPECT_EQ(played.pixelColor(20, 10), QColor(0, 0, 200));

    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job.Definition(), 1);
    const std::string pdf = db.Path("objects.pdf");
    ASSERT_EQ(PrintPdf(job, setup, pdf, messages), qvreport::RUN_OK);
    const std::string text = CommandOutput("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Drawing"), std::string::npos) << text;  // an enhanced metafile: its name
    EXPECT_EQ(text.find("Chart Drawing"), std::string::npos);     // a metafile: drawn
    EXPECT_EQ(text.find("Hidden Sheet"), std::string::npos);
    EXPECT_EQ(text.find("Paintbrush"), std::string::npos);  // shown by its picture, not its name
    const std::string png = db.Path("page");
    CommandOutput("pdftoppm -r 40 -f 1 -l 1 -png '" + pdf + "' '" + png + "'");
    QImage page(QString::fromStdString(png + "-1.png"));
    if (page.isNull()) page = QImage(QString::fromStdString(png + "-01.png"));
    ASSERT_FALSE(page.isNull());
    // The bitmap and the metafile stretched over their 2 x 1 inch rectangles: at 40 dots an inch,
    // some 3,200 dots each.
    EXPECT_GT(testsupport::PixelsNear(page, QColor(220, 0, 0), 40), 2000);
    EXPECT_GT(testsupport::PixelsNear(page, QColor(0, 0, 200), 40), 2000);

    // A list cut short fails the report; nothing half-read is handed on.
    const std::string damaged = db.Path("DAMAGED.DAV");
    ASSERT_TRUE(reportlib::WriteCompoundFile(damaged, ReportFile(GroupedReport(), objects, true)));
    qvreport::RecordingMessages refused;
    qvreport::ReportJob broken(refused, db.dir.path().string());
    broken.dataDir = db.dir.path().string();
    EXPECT_NE(broken.Open(damaged, ""), 0);
    ASSERT_FALSE(refused.items.empty());
    EXPECT_EQ(refused.items[0].id, 722);
}

// The viewer file shows the report's objects as its print does, unless the export leaves them out.
TEST(EmbeddedObjects, TheViewerFileShowsThemWhenAskedTo) {
    scantest::Db db;
    WriteOrders(db, 6);
    const std::int32_t natural[] = {1440, 720};
    const std::vector<Object> objects = {{1, charttest::ItemRecord(1440, 720, 200, 100, natural, 2, 0x70700608, 0),
                                          "Paintbrush Picture", Presentation(8, Dib(4, 2, qRgb(220, 0, 0)))}};
    const std::string file = db.Path("OBJECTS.DAV");
    ASSERT_TRUE(reportlib::WriteCompoundFile(file, ReportFile(GroupedReport(), objects)));
    for (const bool withObjects : {true, false}) {
        SCOPED_TRACE(withObjects);
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, db.dir.path().string());
        job.dataDir = db.dir.path().string();
        ASSERT_EQ(job.Open(file, ""), 0);
        const std::string pdf = db.Path(withObjects ? "with.pdf" : "without.pdf");
        ASSERT_EQ(qvexport::RunViewerExport(job, pdf, SystemFonts(), qvoutput::PageSetupOf(job.Definition(), 1),
                                            messages, withObjects),
                  1);
        const std::string png = db.Path(withObjects ? "with" : "without");
        CommandOutput("pdftoppm -r 40 -f 1 -l 1 -png '" + pdf + "' '" + png + "'");
        QImage page(QString::fromStdString(png + "-1.png"));
        if (page.isNull()) page = QImage(QString::fromStdString(png + "-01.png"));
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(testsupport::PixelsNear(page, QColor(220, 0, 0), 40) > 2000, withObjects);
    }
}

// Metafile pictures of a report: a plain metafile at the extent it draws, a placeable one at its
// own size in inches (200 dots an inch); bytes that only begin like a metafile are refused.
TEST(EmbeddedObjects, MetafilePictures) {
    scantest::Db db;
    const std::vector<std::uint8_t> plain = Metafile(0x00C800);
    std::vector<std::uint8_t> placeable;
    const auto u16 = [&](int v) {
        placeable.push_back(std::uint8_t(v & 0xFF));
        placeable.push_back(std::uint8_t((v >> 8) & 0xFF));
    };
    u16(0xCDD7);
    u16(0x9AC6);
    for (int v : {0, 0, 0, 1440, 720, 1440, 0, 0}) u16(v);  // handle, box, units an inch, reserved
    int sum = 0;
    for (std::size_t i = 0; i < placeable.size(); i += 2) sum ^= placeable[i] | placeable[i + 1] << 8;
    u16(sum);
    placeable.insert(placeable.end(), plain.begin(), plain.end());
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = db.Path(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    qvimaging::ImageTable table;
    const int drawn = table.Load(write("BOX.WMF", plain));
    ASSERT_GE(drawn, 0);
    const QImage* box = table.Image(drawn);
    ASSERT_TRUE(box && box->width() > 0 && box->height() > 0);
    EXPECT_EQ(box->pixelColor(box->width() / 2, box->height() / 2), QColor(0, 200, 0));
    const int sized = table.Load(write("SIZED.WMF", placeable));
    ASSERT_GE(sized, 0);
    EXPECT_EQ(table.Image(sized)->size(), QSize(200, 100));
    std::vector<std::uint8_t> broken(plain.begin(), plain.begin() + 24);
    EXPECT_LT(table.Load(write("BROKEN.WMF", broken)), 0);
    // A header that claims a record of gigabytes: the player is told the records' own largest.
    std::vector<std::uint8_t> boastful = plain;
    std::memset(boastful.data() + 12, 0x7C, 4);
    const int played = table.Load(write("BOAST.WMF", boastful));
    ASSERT_GE(played, 0);
    const QImage* drawnAgain = table.Image(played);
    EXPECT_EQ(drawnAgain->pixelColor(drawnAgain->width() / 2, drawnAgain->height() / 2), QColor(0, 200, 0));
}

// What is handed to the metafile library: records within the data, closed by the end record;
// the header's size and largest record are the records' own, whatever it claimed.
TEST(EmbeddedObjects, PlayableMetafiles) {
    const std::vector<std::uint8_t> plain = Metafile(0xC80000);
    const auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::vector<std::uint8_t> m = plain;
        std::copy(bytes.begin(), bytes.end(), m.begin() + std::ptrdiff_t(at));
        return m;
    };
    std::vector<std::uint8_t> trailing = plain;
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        bool playable;
    };
    const Case cases[] = {
        {"as written", plain, true},
        {"largest record overstated", with(12, {0xFF, 0xFF, 0xFF, 0x7F}), true},
        {"size overstated", with(6, {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"bytes after the end record", trailing, true},
        {"a record of no length", with(18, {0, 0, 0, 0}), false},
        {"a record past the end", with(18, {0xFF, 0x00, 0x00, 0x00}), false},
        {"no end record", {plain.begin(), plain.end() - 6}, false},
        {"header of another length", with(2, {8, 0}), false},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> played = qvimaging::PlayableMetafile(c.data);
        EXPECT_EQ(!played.empty(), c.playable) << c.what;
        if (played.empty()) continue;
        EXPECT_EQ(played, std::vector<unsigned char>(plain.begin(), plain.end())) << c.what;
    }
}

}  // namespace
}  // namespace outputtest
