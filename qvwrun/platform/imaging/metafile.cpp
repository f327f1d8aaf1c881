#include "qvwrun/platform/imaging/metafile.h"

#include <algorithm>
#include <vector>

#ifdef QVWRUN_WITH_LIBWMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace qvimaging {

namespace {

int Word(std::span<const std::uint8_t> d, std::size_t at) { return int(std::int16_t(d[at] | d[at + 1] << 8)); }

std::uint32_t DoubleWord(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

void PutDoubleWord(std::vector<unsigned char>& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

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

std::vector<unsigned char> PlayableMetafile(std::span<const std::uint8_t> data) {
    if (!LooksLikeMetafile(data)) return {};
    const std::size_t start = data[0] == 0xD7 ? 22 : 0;
    const std::span<const std::uint8_t> body = data.subspan(start);
    if (body.size() < 18 || (Word(body, 0) != 1 && Word(body, 0) != 2) || Word(body, 2) != 9) return {};
    // The records follow the header; each holds its length in words (at least its own three),
    // lies within the file, and the end record closes them.
    std::size_t at = 18;
    std::uint32_t largest = 0;
    bool ended = false;
    while (!ended && at + 6 <= body.size()) {
        const std::uint32_t words = DoubleWord(body, at);
        if (words < 3 || words > (body.size() - at) / 2) return {};
        largest = std::max(largest, words);
        ended = Word(body, at + 4) == 0;
        at += std::size_t(words) * 2;
    }
    if (!ended) return {};
    // The player reserves memory by the header's size and largest record: they are the records' own.
    std::vector<unsigned char> bytes(data.begin(), data.begin() + std::ptrdiff_t(start + at));
    PutDoubleWord(bytes, start + 6, std::uint32_t(at / 2));
    PutDoubleWord(bytes, start + 12, largest);
    return bytes;
}

bool LooksLikeMetafile(std::span<const std::uint8_t> data) {
    if (data.size() >= 22 && data[0] == 0xD7 && data[1] == 0xCD && data[2] == 0xC6 && data[3] == 0x9A) return true;
    return data.size() >= 18 && (Word(data, 0) == 1 || Word(data, 0) == 2) && Word(data, 2) == 9 && (Word(data, 4) == 0x0300 || Word(data, 4) == 0x0100);
}

#ifdef QVWRUN_WITH_LIBWMF
namespace {

// Plays bytes PlayableMetafile gave into an image of `width` x `height` pixels (null on failure).
QImage RenderPlayable(std::vector<unsigned char>& bytes, int width, int height) {
    wmfAPI* api = NewPlayer();
    if (!api) return {};
    QImage image;
    wmfD_Rect box;
    if (wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None && wmf_scan(api, 0, &box) == wmf_E_None) {
        // Drawn as PNG handed to a sink of ours: the library frees its own image (one it hands
        // out as an image could not be freed through its interface).
        wmf_gd_t* gd = WMF_GD_GetData(api);
        gd->type = wmf_gd_png;
        gd->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
        gd->width = unsigned(width);
        gd->height = unsigned(height);
        gd->bbox = box;
        std::vector<char> png;
        gd->sink.context = &png;
        gd->sink.function = [](void* context, char* buffer, int length) {
            auto* out = static_cast<std::vector<char>*>(context);
            if (length > 0) out->insert(out->end(), buffer, buffer + length);
            return length;
        };
        if ((gd->flags & WMF_GD_SUPPORTS_PNG) && wmf_play(api, 0, &box) == wmf_E_None && !png.empty()) {
            image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG")
                        .convertToFormat(QImage::Format_RGB32);
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return image;
}

}  // namespace
#endif

QImage LoadMetafilePicture(std::span<const std::uint8_t> data) {
    std::vector<unsigned char> bytes = PlayableMetafile(data);
    if (bytes.empty()) return {};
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
            wmfD_Rect box;
            if (wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None && wmf_scan(api, 0, &box) == wmf_E_None) {
                width = int(std::clamp(double(box.BR.x - box.TL.x), 1.0, 2000.0));
                height = int(std::clamp(double(box.BR.y - box.TL.y), 1.0, 2000.0));
                wmf_mem_close(api);
            }
            wmf_api_destroy(api);
        }
    }
    if (width <= 0 || height <= 0) return {};
    return RenderPlayable(bytes, width, height);
#else
    return {};
#endif
}

QImage RenderMetafile(std::span<const std::uint8_t> data, int width, int height) {
#ifdef QVWRUN_WITH_LIBWMF
    // A picture is held to a size an image can have.
    if (width <= 0 || height <= 0 || width > 8000 || height > 8000) return {};
    // The library reads from a buffer of its own kind; it is not written to.
    std::vector<unsigned char> bytes = PlayableMetafile(data);
    if (bytes.empty()) return {};
    return RenderPlayable(bytes, width, height);
#else
    (void)data;
    (void)width;
    (void)height;
    return {};
#endif
}

}  // namespace qvimaging
