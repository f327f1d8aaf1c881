#pragma once
// Windows metafiles (the pictures embedded objects keep of themselves) drawn into an image through
// the system's metafile library.
#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

namespace qvimaging {

// The metafile drawn over a white image of `width` x `height` pixels; a null image when the data
// is no metafile the library can play, or when no metafile library was built in.
QImage RenderMetafile(std::span<const std::uint8_t> data, int width, int height);

// A metafile file as a picture: a placeable metafile at its own size, drawn at 200 dots an inch;
// any other at the extent its drawing covers (at most 2000 dots a side). A null image when the
// bytes are no metafile the library can play.
QImage LoadMetafilePicture(std::span<const std::uint8_t> data);
// The bytes begin as a Windows metafile does (a placeable header, or a memory or disk metafile's
// header of nine words).
bool LooksLikeMetafile(std::span<const std::uint8_t> data);
// The metafile as it is handed to the library: empty unless its records lie within the data and
// end with the end record; the header's size and largest record are set from the records.
std::vector<unsigned char> PlayableMetafile(std::span<const std::uint8_t> data);

}  // namespace qvimaging
