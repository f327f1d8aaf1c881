#include "qvwrun/report/embedded_item.h"

#include <algorithm>
#include <cstring>

#include "qvwrun/report/archive_reader.h"

namespace qvreport {

std::int32_t EmbeddedItem::Get(std::size_t at) const {
    std::int32_t v;
    std::memcpy(&v, object.data() + at, 4);
    return v;
}

std::int32_t EmbeddedItem::GetSize(std::size_t at) const {
    std::int32_t v;
    std::memcpy(&v, size.data() + at, 4);
    return v;
}

void EmbeddedItem::Put(std::size_t at, std::int32_t v) { std::memcpy(object.data() + at, &v, 4); }

void EmbeddedItem::SetRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    Put(27, left);
    Put(31, top);
    Put(35, right);
    Put(39, bottom);
}

bool DecodeEmbeddedItem(std::span<const std::uint8_t> stored, EmbeddedItem& out) {
    qvreport::ArchiveReader r(stored);
    if (r.U32() != kItemTag || r.U32() != kItemVersion || r.Left() < 70 + 10 + 16 + 2 + 8) return false;
    EmbeddedItem item;
    for (std::uint8_t& b : item.object) b = std::uint8_t(r.U8());
    for (std::uint8_t& b : item.size) b = std::uint8_t(r.U8());
    item.naturalWidth = r.I32();
    item.naturalHeight = r.I32();
    item.shownWidth = r.I32();
    item.shownHeight = r.I32();
    item.sizingMode = std::int16_t(r.U8() | r.U8() << 8);
    item.lastExtentWidth = r.I32();
    item.lastExtentHeight = r.I32();
    if (!r.ok()) return false;
    out = item;
    return true;
}

namespace {

// a x b / c, the product wide enough for any sizes a file holds; a divisor of 0 or less leaves a
// unchanged; the result held to 32 bits.
std::int32_t Scale(std::int64_t a, std::int64_t b, std::int64_t c) {
    const __int128 v = c <= 0 ? __int128(a) : __int128(a) * b / c;
    return std::int32_t(std::clamp<__int128>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void RescaleOnLoad(EmbeddedItem& item, int unitsX, int unitsY) {
    const std::int64_t width = std::int64_t(item.Right()) - item.Left(), height = std::int64_t(item.Bottom()) - item.Top();
    if (unitsX > 0 && unitsY > 0) {
        const std::int64_t targetW = std::int64_t(item.WidthMeasure()) * unitsX / 100;
        const std::int64_t targetH = std::int64_t(item.HeightMeasure()) * unitsY / 100;
        // A rectangle without an extent cannot be scaled from: the sizes stay as read.
        if ((targetW != width || targetH != height) && width > 0 && height > 0 && targetW > 0 && targetH > 0) {
            item.naturalWidth = Scale(item.naturalWidth, targetW, width);
            item.shownWidth = Scale(item.shownWidth, targetW, width);
            item.naturalHeight = Scale(item.naturalHeight, targetH, height);
            item.shownHeight = Scale(item.shownHeight, targetH, height);
            item.shownWidth = std::min(item.shownWidth, item.naturalWidth);
            item.shownHeight = std::min(item.shownHeight, item.naturalHeight);
            item.SetRect(item.Left(), item.Top(), Scale(item.Left() + targetW, 1, 1), Scale(item.Top() + targetH, 1, 1));
            item.SetHeight(Scale(std::int64_t(item.Bottom()) - item.Top() + 1, 1, 1));
            item.SetLineOffset(Scale(item.LineOffset(), targetH, height));
        }
    }
    item.SetRect(item.Left(), 0, item.Right(), -1);
}

namespace {

// A text of a class stream: a 32-bit length (the terminating zero counted), then the text; none
// for a length of 0 or one beyond the stream.
std::string LengthPrefixedText(ArchiveReader& r) {
    const std::uint32_t n = r.U32();
    if (n == 0 || n > r.Left()) {
        if (n > r.Left()) r.Bytes(n);  // fails the reader
        return {};
    }
    const auto bytes = r.Bytes(n);
    std::string text(bytes.begin(), bytes.end());
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

}  // namespace

std::string ObjectClassName(std::span<const std::uint8_t> classStream) {
    ArchiveReader r(classStream);
    r.Bytes(28);
    const std::string userType = LengthPrefixedText(r);
    if (!userType.empty() || !r.ok()) return userType;
    // The clipboard format: a marker and a number, or a named format.
    const std::uint32_t marker = r.U32();
    if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE) r.U32();
    else if (marker != 0) r.Bytes(marker);
    return r.ok() ? LengthPrefixedText(r) : std::string();
}

bool ReadPresentation(std::span<const std::uint8_t> stream, std::uint32_t& format, std::vector<std::uint8_t>& data) {
    ArchiveReader r(stream);
    const std::uint32_t marker = r.U32();
    if (marker != 0xFFFFFFFF && marker != 0xFFFFFFFE) return false;
    const std::uint32_t number = r.U32();
    const std::uint32_t device = r.U32();
    if (device > 4) r.Bytes(device - 4);
    for (int i = 0; i < 6; ++i) r.U32();  // aspect, index, advise flags, reserved, width, height
    const std::uint32_t size = r.U32();
    const auto bytes = r.Bytes(size);
    if (!r.ok()) return false;
    format = number;
    data.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace qvreport
