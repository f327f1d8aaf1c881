/*
 * Keeps decoded pictures in a vector whose indexes serve as handles. Load turns a file into an
 * image, through the metafile player or Qt's reader, and passes it to Create, which stores it in a
 * slot. The colour conversions replace the image in its slot, and Save picks the writer by the
 * extension of the path. Work on a handle starts at Find, so a bad or deleted one is turned away
 * in one place. FitPicture stands apart: it only calculates sizes and touches no table.
 */
#include "qvwrun/platform/imaging/image_table.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "qvwrun/platform/imaging/metafile.h"

namespace qvimaging {

namespace {

std::string UpperExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

ImageTable::Entry* ImageTable::Find(int handle) {
    // An error code from Load or Create passed on as a handle is negative and so finds nothing.
    return handle >= 0 && std::size_t(handle) < entries_.size() && entries_[std::size_t(handle)].used ? &entries_[std::size_t(handle)] : nullptr;
}

const ImageTable::Entry* ImageTable::Find(int handle) const { return const_cast<ImageTable*>(this)->Find(handle); }

int ImageTable::Load(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return IMAGE_NOT_OPENED;
    if (file.size() == 0) return IMAGE_NO_BITMAP;
    // Windows metafiles are played into a picture of their own size.
    const QByteArray head = file.peek(22);
    if (LooksLikeMetafile(std::span(reinterpret_cast<const std::uint8_t*>(head.constData()), std::size_t(head.size())))) {
        // Checked before readAll, so that a huge file is not brought into memory.
        if (file.size() > (64 << 20)) return IMAGE_BAD_FORMAT;
        const QByteArray all = file.readAll();
        QImage image = LoadMetafilePicture(std::span(reinterpret_cast<const std::uint8_t*>(all.constData()), std::size_t(all.size())));
        return image.isNull() ? IMAGE_BAD_FORMAT : Create(std::move(image));
    }
    // The peek above left the file at its start, so the reader sees it whole.
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // Asked for before decoding, so an oversized picture is refused before its pixels are read. A
    // format that reports no size gives an invalid QSize and skips both tests.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() <= 0 || size.height() <= 0)) return IMAGE_NO_BITMAP;
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) return IMAGE_BAD_FORMAT;
    QImage image;
    if (!reader.read(&image)) {
        return reader.error() == QImageReader::UnsupportedFormatError ? IMAGE_NO_BITMAP : IMAGE_BAD_FORMAT;
    }
    if (image.width() <= 0 || image.height() <= 0) return IMAGE_NO_BITMAP;
    return Create(std::move(image));
}

int ImageTable::Create(QImage image) {
    if (image.isNull()) return IMAGE_NO_MEMORY;
    // The first freed slot is taken before the table grows, so a handle given out after a Delete
    // may equal the deleted one.
    auto free = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.used; });
    Entry e{std::move(image), true};
    if (free != entries_.end()) {
        *free = std::move(e);
        return int(free - entries_.begin());
    }
    entries_.push_back(std::move(e));
    return int(entries_.size()) - 1;
}

int ImageTable::Delete(int handle) {
    Entry* e = Find(handle);
    if (!e) return IMAGE_BAD_HANDLE;
    *e = Entry{};
    return 0;
}

int ImageTable::ReduceTo256(int handle) {
    Entry* e = Find(handle);
    if (!e) return IMAGE_BAD_HANDLE;
    if (e->image.format() == QImage::Format_Indexed8) return 0;
    // Converted aside, so the stored picture survives a failed conversion.
    QImage reduced = e->image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    if (reduced.isNull()) return IMAGE_NO_MEMORY;
    e->image = std::move(reduced);
    return 0;
}

int ImageTable::PromoteTo24(int handle) {
    Entry* e = Find(handle);
    if (!e) return IMAGE_BAD_HANDLE;
    QImage promoted = e->image.convertToFormat(QImage::Format_RGB888);
    if (promoted.isNull()) return IMAGE_NO_MEMORY;
    e->image = std::move(promoted);
    return 0;
}

// The pointer leads into the table: a Create that grows the vector makes it dangle, and Delete
// empties the image behind it.
const QImage* ImageTable::Image(int handle) const {
    const Entry* e = Find(handle);
    return e ? &e->image : nullptr;
}

int ImageTable::Save(int handle, const std::string& path) const {
    const Entry* e = Find(handle);
    if (!e) return IMAGE_BAD_HANDLE;
    const std::string ext = UpperExtension(path);
    if (ext == "GIF") return WriteGif(e->image, path);
    const QByteArray format = ext == "JPG" ? QByteArray("jpeg") : QByteArray(ext.c_str()).toLower();
    // Tested before the open, which truncates: an unknown extension, or none, leaves a file on
    // disk as it was.
    if (!QImageWriter::supportedImageFormats().contains(format)) return IMAGE_BAD_FORMAT;
    // The file is opened here, never through a link: a link planted where a picture is written
    // would have the picture overwrite its target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return IMAGE_CANNOT_CREATE;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return IMAGE_CANNOT_CREATE;
    }
    QImageWriter writer(&file, format);
    if (!writer.canWrite()) return writer.error() == QImageWriter::DeviceError ? IMAGE_CANNOT_CREATE : IMAGE_BAD_FORMAT;
    // QFile buffers its writes, so a full disk may show only at the flush.
    if (writer.write(e->image) && file.flush()) return 0;
    return writer.error() == QImageWriter::DeviceError || file.error() != QFileDevice::NoError
               ? (errno == ENOSPC ? IMAGE_DISK_FULL : IMAGE_CANNOT_CREATE)
               : IMAGE_BAD_FORMAT;
}

PictureFit FitPicture(int fitMode, int w, int h, int a, int b) {
    PictureFit fit;
    if (fitMode < 0 || fitMode > 2) return fit;
    if (w <= 0 || h <= 0 || a <= 0 || b <= 0) {
        fit.result = IMAGE_NO_BITMAP;
        return fit;
    }
    const long long W = w, H = h, A = a, B = b;
    switch (fitMode) {
    case 0: {
        // Ratios are compared in whole hundredths. A 300 x 200 picture in a 100 x 100 box has 150
        // against 100, so the width fills the box; the height is 100 * 200 / 300 = 66 with
        // remainder 200, more than half of 300, and becomes 67.
        const long long pictureRatio = W * 100 / H, boxRatio = A * 100 / B;
        if (boxRatio >= pictureRatio) {
            fit.height = b;
            fit.width = int(W * B / H + ((W * B) % H > H / 2 ? 1 : 0));
        } else {
            fit.width = a;
            fit.height = int(A * H / W + ((A * H) % W > W / 2 ? 1 : 0));
        }
        fit.crop = QRect(0, 0, w, h);
        break;
    }
    case 1:
        // No scaling here: a 300 x 50 picture in a 100 x 100 box shows its left 100 x 50 pixels.
        fit.width = std::min(w, a);
        fit.height = std::min(h, b);
        fit.crop = QRect(0, 0, fit.width, fit.height);
        break;
    default:
        fit.width = a;
        fit.height = b;
        fit.crop = QRect(0, 0, w, h);
        break;
    }
    return fit;
}

}  // namespace qvimaging
