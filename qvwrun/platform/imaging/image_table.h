#pragma once
// Pictures by handle: bitmap files (JPG, PNG, BMP, GIF and the other formats Qt reads) loaded
// into a table and handed out as small non-negative handles, with the colour reduction and
// saving (GIF through giflib, the others through Qt) the report output asks for.
// Failures are the imaging error codes below, which the output turns into its messages.
#include <QImage>
#include <QRect>

#include <string>
#include <vector>

namespace qvimaging {

enum ImageError : int {
    IMAGE_NO_MEMORY = -1,
    IMAGE_NOT_OPENED = -2,     // the file could not be opened for reading
    IMAGE_BAD_HANDLE = -3,
    IMAGE_CANNOT_OPEN = -4,
    IMAGE_CANNOT_CREATE = -6,  // the file to save could not be created
    IMAGE_BAD_FORMAT = -7,     // no picture the reader knows, or a damaged one
    IMAGE_DISK_FULL = -9,
    IMAGE_NO_BITMAP = -10,     // a file without a bitmap in it (empty, or of size 0)
    IMAGE_NO_LIBRARY = -100,
};

// Pictures larger than this on a side are refused as damaged: their size comes from the file.
inline constexpr int kMaxPictureSide = 20000;

class ImageTable {
public:
    // A handle, or an error code.
    int Load(const std::string& path);
    int Create(QImage image);
    // 0, or an error code. The format follows the extension of `path` ("GIF", "JPG", "BMP", "PNG").
    int Save(int handle, const std::string& path) const;
    int Delete(int handle);
    // Colours reduced to a palette of 256 (median cut and error diffusion), or the picture made
    // one of 24 bits per pixel. 0, or an error code.
    int ReduceTo256(int handle);
    int PromoteTo24(int handle);
    // The picture (null for an unknown handle).
    const QImage* Image(int handle) const;

private:
    struct Entry {
        QImage image;
        bool used = false;
    };
    Entry* Find(int handle);
    const Entry* Find(int handle) const;
    std::vector<Entry> entries_;
};

// Writes an image as GIF 89a (reduced to 256 colours when it has more). 0, or an error code.
int WriteGif(const QImage& image, const std::string& path);

// The shown size of a picture of W x H pixels in a box of A x B pixels, by fit mode: 0 zoom
// (the aspect kept, rounded to the nearest), 1 crop (the picture's top left part at its size),
// 2 stretch; any other mode keeps 25 x 25 and no crop. A picture or box without an extent
// cannot be fitted: `result` is IMAGE_NO_BITMAP then.
struct PictureFit {
    int width = 25, height = 25;
    QRect crop;  // in picture pixels; null when unchanged
    int result = 0;
};
PictureFit FitPicture(int fitMode, int pictureWidth, int pictureHeight, int boxWidth, int boxHeight);

}  // namespace qvimaging
