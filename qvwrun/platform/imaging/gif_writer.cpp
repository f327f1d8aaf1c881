// GIF 89a through giflib: the picture's palette (at most 256 colours, padded to a power of two)
// and its rows of palette indexes.
#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "qvwrun/platform/imaging/image_table.h"

namespace qvimaging {

// The palette is built before the file is opened, so running out of memory there leaves an
// existing file at the path untouched. From then on the map has to be freed on each way out, and
// the descriptor belongs to giflib once its handle is open.
int WriteGif(const QImage& source, const std::string& path) {
    QImage image = source.format() == QImage::Format_Indexed8 ? source : source.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    if (image.isNull()) return IMAGE_NO_MEMORY;
    const QList<QRgb> colours = image.colorTable();
    // Finds the smallest depth whose 2^bits entries hold the palette: 5 colours give 3 bits and a
    // map of 8. giflib refuses a map whose size is no power of two.
    int bits = 1;
    while ((1 << bits) < colours.size() && bits < 8) ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map) return IMAGE_NO_MEMORY;
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = i < colours.size() ? colours[i] : 0;
        map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);  // never through a link
    if (fd < 0) {
        GifFreeMapObject(map);
        return IMAGE_CANNOT_CREATE;
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (!gif) {
        ::close(fd);
        GifFreeMapObject(map);
        return IMAGE_CANNOT_CREATE;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, image.width(), image.height(), bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(std::size_t(image.width()));
    for (int y = 0; ok && y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) row[std::size_t(x)] = line[x];
        ok = EGifPutLine(gif, row.data(), image.width()) == GIF_OK;
    }
    // Read before the close and the free, either of which may change errno.
    const int writeErrno = errno;
    // The close stands first in the condition so that it also runs after a failed row; it closes
    // the descriptor too.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (ok) return 0;
    return writeErrno == ENOSPC ? IMAGE_DISK_FULL : IMAGE_CANNOT_CREATE;
}

}  // namespace qvimaging
