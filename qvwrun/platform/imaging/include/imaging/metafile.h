#pragma once
// Windows metafiles (the pictures embedded objects keep of themselves) drawn into an image through
// the system's metafile library.
#include <QImage>

#include <cstdint>
#include <span>

namespace qvimaging {

// The metafile drawn over a white image of `width` x `height` pixels; a null image when the data
// is no metafile the library can play, or when no metafile library was built in.
QImage RenderMetafile(std::span<const std::uint8_t> data, int width, int height);

}  // namespace qvimaging
