#include "imaging/metafile.h"

#include <algorithm>
#include <vector>

#ifdef QVWRUN_WITH_LIBWMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace qvimaging {

namespace {

int Word(std::span<const std::uint8_t> d, std::size_t at) { return int(std::int16_t(d[at] | d[at + 1] << 8)); }

#ifdef QVWRUN_WITH_LIBWMF
// A player that draws into an image and keeps its errors to itself; null when none can be made.
wmfAPI* NewPlayer() {
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    wmfAPI* api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) == wmf_E_None) return api;
    if (api) wmf_api_destroy(api);
    return nullptr;
}
#endif

}  // namespace

bool LooksLikeMetafile(std::span<const std::uint8_t> data) {
    if (data.size() >= 22 && data[0] == 0xD7 && data[1] == 0xCD && data[2] == 0xC6 && data[3] == 0x9A) return true;
    return data.size() >= 18 && (Word(data, 0) == 1 || Word(data, 0) == 2) && Word(data, 2) == 9 && (Word(data, 4) == 0x0300 || Word(data, 4) == 0x0100);
}

QImage LoadMetafilePicture(std::span<const std::uint8_t> data) {
    if (!LooksLikeMetafile(data)) return {};
    int width = 0, height = 0;
    if (data[0] == 0xD7) {
        // The placeable header: the picture's box and the units to an inch.
        const int inch = Word(data, 14);
        const long w = long(Word(data, 10)) - Word(data, 6), h = long(Word(data, 12)) - Word(data, 8);
        if (inch > 0 && w > 0 && h > 0) {
            width = int(std::min(8000L, w * 200 / inch));
            height = int(std::min(8000L, h * 200 / inch));
        }
    }
#ifdef QVWRUN_WITH_LIBWMF
    if (width <= 0 || height <= 0) {
        // The extent the drawing covers.
        if (wmfAPI* api = NewPlayer()) {
            std::vector<unsigned char> bytes(data.begin(), data.end());
            wmfD_Rect box;
            if (wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None && wmf_scan(api, 0, &box) == wmf_E_None) {
                width = int(std::clamp(double(box.BR.x - box.TL.x), 1.0, 2000.0));
                height = int(std::clamp(double(box.BR.y - box.TL.y), 1.0, 2000.0));
                wmf_mem_close(api);
            }
            wmf_api_destroy(api);
        }
    }
#endif
    if (width <= 0 || height <= 0) return {};
    return RenderMetafile(data, width, height);
}

QImage RenderMetafile(std::span<const std::uint8_t> data, int width, int height) {
#ifdef QVWRUN_WITH_LIBWMF
    // A metafile holds at least its header; a picture is held to a size an image can have.
    if (data.size() < 18 || width <= 0 || height <= 0 || width > 8000 || height > 8000) return {};
    wmfAPI* api = NewPlayer();
    if (!api) return {};
    // The library reads from a buffer of its own kind; it is not written to.
    std::vector<unsigned char> bytes(data.begin(), data.end());
    QImage image;
    wmfD_Rect box;
    if (wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None && wmf_scan(api, 0, &box) == wmf_E_None) {
        wmf_gd_t* gd = WMF_GD_GetData(api);
        gd->type = wmf_gd_image;
        gd->width = unsigned(width);
        gd->height = unsigned(height);
        gd->bbox = box;
        if (wmf_play(api, 0, &box) == wmf_E_None && gd->gd_image) {
            // True-colour pixels, red, green and blue in the low three bytes.
            if (const int* pixels = wmf_gd_image_pixels(gd->gd_image)) {
                image = QImage(width, height, QImage::Format_RGB32);
                for (int y = 0; y < height; ++y) {
                    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | (std::uint32_t(pixels[y * width + x]) & 0xFFFFFFu);
                }
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return image;
#else
    (void)data;
    (void)width;
    (void)height;
    return {};
#endif
}

}  // namespace qvimaging
