// Embedded objects' records: read and refused, rescaled to the document's units when read,
// sized by their sizing mode; sizes and units of zero never divide.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chart/embedded_item.h"
#include "chart_record.h"

namespace {

using namespace qvchart;

// An item record with the rectangle (left, top, right, bottom), the measures, sizes and mode.
std::vector<std::uint8_t> ItemRecord(std::int32_t right, std::int32_t bottom, std::int32_t widthMeasure, std::int32_t heightMeasure,
                                     std::int32_t natural[2], std::int16_t mode, std::uint32_t tag = kItemTag) {
    charttest::RecordBytes r;
    r.I32(std::int32_t(tag)).I32(110);
    std::vector<std::uint8_t> object(70, 0);
    const std::int32_t rect[] = {0, 0, right, bottom}, offset = 120;
    std::memcpy(object.data() + 1, &offset, 4);
    std::memcpy(object.data() + 27, rect, 16);
    r.bytes.insert(r.bytes.end(), object.begin(), object.end());
    std::vector<std::uint8_t> size(10, 0);
    size[0] = 16;
    std::memcpy(size.data() + 2, &widthMeasure, 4);
    std::memcpy(size.data() + 6, &heightMeasure, 4);
    r.bytes.insert(r.bytes.end(), size.begin(), size.end());
    r.I32(natural[0]).I32(natural[1]).I32(natural[0]).I32(natural[1]);
    r.bytes.push_back(std::uint8_t(mode));
    r.bytes.push_back(0);
    r.I32(0).I32(0);
    return r.bytes;
}

TEST(EmbeddedItems, ReadAndRescaled) {
    std::int32_t natural[] = {720, 360};
    EmbeddedItem item;
    ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(720, 360, 100, 50, natural, 0), item));
    RescaleOnLoad(item, 720, 720);
    EXPECT_EQ(item.Right(), 720);
    EXPECT_EQ(item.naturalWidth, 720);
    EXPECT_EQ(item.Top(), 0);
    EXPECT_EQ(item.Bottom(), -1);

    // Stored half as large as its measures say: every size doubles.
    std::int32_t half[] = {360, 180};
    ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(360, 180, 100, 50, half, 0), item));
    RescaleOnLoad(item, 720, 720);
    EXPECT_EQ(item.naturalWidth, 720);
    EXPECT_EQ(item.shownHeight, 360);
    EXPECT_EQ(item.Right() - item.Left(), 720);
    EXPECT_EQ(item.Height(), 361);
    EXPECT_EQ(item.LineOffset(), 240);

    // Refused: another tag, a record cut short. Units of zero and a rectangle of no extent
    // leave the sizes as read.
    EmbeddedItem untouched;
    untouched.naturalWidth = 5;
    const std::vector<std::uint8_t> bad = ItemRecord(360, 180, 100, 50, half, 0, 0x12345678);
    EXPECT_FALSE(DecodeEmbeddedItem(bad, untouched));
    std::vector<std::uint8_t> cut = ItemRecord(360, 180, 100, 50, half, 0);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(DecodeEmbeddedItem(cut, untouched));
    EXPECT_EQ(untouched.naturalWidth, 5);
    ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(0, 0, 100, 50, half, 0), item));
    RescaleOnLoad(item, 720, 720);
    EXPECT_EQ(item.naturalWidth, 360);
    ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(360, 180, 100, 50, half, 0), item));
    RescaleOnLoad(item, 0, -5);
    EXPECT_EQ(item.naturalWidth, 360);
}

TEST(EmbeddedItems, SizedByTheirMode) {
    std::int32_t natural[] = {400, 200};
    struct Case {
        std::int16_t mode;
        int width, height, shownWidth, shownHeight;
    } cases[] = {{SIZE_KEEP_PROPORTIONS, 300, 300, 300, 150},
                 {SIZE_KEEP_PROPORTIONS, 100, 300, 100, 50},
                 {SIZE_KEEP_PROPORTIONS, 500, 100, 200, 100},
                 {SIZE_CLIP, 500, 100, 400, 100},
                 {SIZE_STRETCH, 500, 100, 500, 100}};
    for (const Case& c : cases) {
        EmbeddedItem item;
        ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(400, 200, 0, 0, natural, c.mode), item));
        SizeBySizingMode(item, c.width, c.height, 720, 720);
        EXPECT_EQ(item.shownWidth, c.shownWidth) << c.mode << " " << c.width << "x" << c.height;
        EXPECT_EQ(item.shownHeight, c.shownHeight) << c.mode << " " << c.width << "x" << c.height;
        EXPECT_EQ(item.Right() - item.Left(), c.shownWidth);
        EXPECT_EQ(item.WidthMeasure(), c.shownWidth * 100 / 720);
    }
    // No natural size: no proportions to keep, and no division.
    std::int32_t none[] = {0, 0};
    EmbeddedItem item;
    ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(400, 200, 0, 0, none, SIZE_KEEP_PROPORTIONS), item));
    SizeBySizingMode(item, 300, 0, 0, 0);
    EXPECT_EQ(item.shownWidth, 300);
    // Another mode changes nothing.
    ASSERT_TRUE(DecodeEmbeddedItem(ItemRecord(400, 200, 0, 0, natural, 7), item));
    SizeBySizingMode(item, 10, 10, 720, 720);
    EXPECT_EQ(item.shownWidth, 400);
}

}  // namespace
