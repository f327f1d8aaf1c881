// Any bytes as an embedded object's record, then its rescaling with units taken from the same
// bytes: refused or done, never a crash or a division by zero. The same bytes as the object's
// class and presentation streams.
#include <cstddef>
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
    return 0;
}
