#pragma once
// An embedded object of a report: the record the report keeps of it (its place on a line, its
// sizes and how it is sized) and the rescaling to the document's units when it is read. Sizes
// and units come from files: a zero or negative one never divides.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvreport {

inline constexpr std::uint32_t kItemTag = 0x70700608;
inline constexpr std::uint32_t kItemVersion = 110;

enum SizingMode : std::int16_t { SIZE_KEEP_PROPORTIONS = 0, SIZE_CLIP = 1, SIZE_STRETCH = 2 };

struct EmbeddedItem {
    std::array<std::uint8_t, 70> object{};  // the report's object record
    std::array<std::uint8_t, 10> size{};    // 16, 0, width measure, height measure (1/100 inch)
    std::int32_t naturalWidth = 0, naturalHeight = 0;
    std::int32_t shownWidth = 0, shownHeight = 0;
    std::int16_t sizingMode = SIZE_KEEP_PROPORTIONS;
    std::int32_t lastExtentWidth = 0, lastExtentHeight = 0;

    std::uint8_t Line() const { return object[0]; }
    std::int32_t LineOffset() const { return Get(1); }
    std::uint32_t Flags() const { return std::uint32_t(Get(7)); }
    std::int32_t Left() const { return Get(27); }
    std::int32_t Top() const { return Get(31); }
    std::int32_t Right() const { return Get(35); }
    std::int32_t Bottom() const { return Get(39); }
    std::int32_t Height() const { return Get(43); }
    std::int32_t WidthMeasure() const { return GetSize(2); }
    std::int32_t HeightMeasure() const { return GetSize(6); }
    void SetLineOffset(std::int32_t v) { Put(1, v); }
    void SetRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void SetHeight(std::int32_t v) { Put(43, v); }

private:
    std::int32_t Get(std::size_t at) const;
    std::int32_t GetSize(std::size_t at) const;
    void Put(std::size_t at, std::int32_t v);
};

// The size of an item record.
inline constexpr std::size_t kItemRecordSize = 4 + 4 + 70 + 10 + 8 + 8 + 2 + 8;

// Reads an item record (tag, version, object record, size block, sizes, sizing mode, last
// extent). False, with `out` unchanged, for another tag or version or a record cut short.
bool DecodeEmbeddedItem(std::span<const std::uint8_t> stored, EmbeddedItem& out);

// After reading: the stored measures give the size in the document's units (`unitsX`, `unitsY`
// per inch); where it differs from the rectangle, the sizes follow it. The rectangle's top
// becomes 0 and its bottom -1 (the object stands where its line puts it). Units of 0 or less
// leave the sizes as read.
void RescaleOnLoad(EmbeddedItem& item, int unitsX, int unitsY);

// The name of an object's kind from its class stream: after the stream's 28-byte header, the
// user type (a 32-bit length with the terminating zero, then the text), else the program
// identifier that follows the clipboard format; "" when it names none.
std::string ObjectClassName(std::span<const std::uint8_t> classStream);

// The picture of a presentation stream: its clipboard format (0xFFFFFFFF or 0xFFFFFFFE and a
// standard format number, or a length and a format name), the target device (its size, 4 for
// none, then the rest of it), aspect, index, advise flags, a reserved word, width and height, the
// data's size and the data. False when the stream is cut short or its format is no standard one.
bool ReadPresentation(std::span<const std::uint8_t> stream, std::uint32_t& format, std::vector<std::uint8_t>& data);

}  // namespace qvreport
