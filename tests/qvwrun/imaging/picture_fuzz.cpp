// Any bytes as a picture file: loaded through the imaging table, and when it loads, fitted,
// reduced and written as GIF. Nothing may crash, hang or grow without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "qvwrun/platform/imaging/image_table.h"
#include "tests/support/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = testsupport::FuzzScratchDirectory("picture-fuzz").string();
    const std::string path = dir + "/picture";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qvimaging::ImageTable table;
    const int h = table.Load(path);
    if (h >= 0) {
        const int w = table.Image(h)->width(), ht = table.Image(h)->height();
        for (int mode = 0; mode < 3; ++mode) qvimaging::FitPicture(mode, w, ht, 100, 50);
        if (std::size_t(w) * std::size_t(ht) <= 512 * 512) {
            table.ReduceTo256(h);
            qvimaging::WriteGif(*table.Image(h), dir + "/out.gif");
        }
        table.Delete(h);
    }
    return 0;
}
