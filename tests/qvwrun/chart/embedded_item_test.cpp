// Embedded objects' records: read and refused, rescaled to the document's units when read; sizes
// and units of zero never divide.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvwrun/report/embedded_item.h"
#include "chart_record.h"

namespace {

using namespace qvreport;

using charttest::ItemRecord;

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

// The class stream's kind and the presentation stream's picture, read as they come and refused
// when cut short or of a format named by text.
TEST(EmbeddedItems, ClassNamesAndPresentations) {
    const auto u32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    const auto text = [&](std::vector<std::uint8_t>& v, const std::string& t) {
        u32(v, std::uint32_t(t.size() + 1));
        v.insert(v.end(), t.begin(), t.end());
        v.push_back(0);
    };
    std::vector<std::uint8_t> named(28, 0);
    text(named, "Paintbrush Picture");
    EXPECT_EQ(ObjectClassName(named), "Paintbrush Picture");
    // No user type: the program identifier after the clipboard format.
    std::vector<std::uint8_t> byProgram(28, 0);
    u32(byProgram, 0);
    u32(byProgram, 0xFFFFFFFF);
    u32(byProgram, 3);
    text(byProgram, "Drawing.1");
    EXPECT_EQ(ObjectClassName(byProgram), "Drawing.1");
    EXPECT_EQ(ObjectClassName(std::vector<std::uint8_t>(20, 0)), "");
    std::vector<std::uint8_t> tooLong(28, 0);
    u32(tooLong, 500);
    EXPECT_EQ(ObjectClassName(tooLong), "");

    const auto presentation = [&](std::uint32_t marker, std::uint32_t device, std::uint32_t size, std::size_t dataBytes) {
        std::vector<std::uint8_t> v;
        u32(v, marker);
        u32(v, 8);
        u32(v, device);
        if (device > 4 && device < 1000) v.resize(v.size() + device - 4, 0);  // a huge one is not there
        for (int i = 0; i < 6; ++i) u32(v, 0);
        u32(v, size);
        v.resize(v.size() + dataBytes, 7);
        return v;
    };
    std::uint32_t format = 0;
    std::vector<std::uint8_t> data;
    EXPECT_TRUE(ReadPresentation(presentation(0xFFFFFFFF, 4, 5, 5), format, data));
    EXPECT_EQ(format, 8u);
    EXPECT_EQ(data, std::vector<std::uint8_t>(5, 7));
    EXPECT_TRUE(ReadPresentation(presentation(0xFFFFFFFE, 20, 3, 3), format, data));  // a target device skipped
    EXPECT_EQ(data.size(), 3u);
    EXPECT_FALSE(ReadPresentation(presentation(0xFFFFFFFF, 4, 9, 5), format, data));  // cut short
    EXPECT_FALSE(ReadPresentation(presentation(12, 4, 5, 5), format, data));           // a format named by text
    EXPECT_FALSE(ReadPresentation(presentation(0xFFFFFFFF, 0xFFFFFF00u, 5, 5), format, data));
}

}  // namespace
