// Any bytes as an embedded object's record, then its rescaling and sizing with units and sizes
// taken from the same bytes: refused or done, never a crash or a division by zero. The same bytes
// as the object's class and presentation streams.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "qvwrun/report/embedded_item.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::uint32_t format = 0;
    std::vector<std::uint8_t> picture;
    qvreport::ReadPresentation(std::span(data, size), format, picture);
    (void)qvreport::ObjectClassName(std::span(data, size));
    qvreport::EmbeddedItem item;
    if (!qvreport::DecodeEmbeddedItem(std::span(data + 3, size - 3), item)) return 0;
    const int ux = int(std::int8_t(data[0])) * 10, uy = int(std::int8_t(data[1])) * 10;
    qvreport::RescaleOnLoad(item, ux, uy);
    const auto near = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    qvreport::SizeBySizingMode(item, near(std::int64_t(item.naturalWidth) - data[2]), near(std::int64_t(item.naturalHeight) + data[2]), ux, uy);
    qvreport::UpdateSizeMeasures(item, ux, uy);
    return 0;
}
