#include "report/html_options.h"

namespace qvreport {

namespace {

class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const std::uint8_t> b) : b_(b) {}
    bool ok() const { return ok_; }

    std::uint32_t U32() {
        if (!Need(4)) return 0;
        std::uint32_t v = std::uint32_t(b_[at_]) | std::uint32_t(b_[at_ + 1]) << 8 | std::uint32_t(b_[at_ + 2]) << 16 |
                          std::uint32_t(b_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    std::string Text() {
        std::uint64_t n = U8();
        if (n == 0xFF) {
            n = U16();
            if (n == 0xFFFF) n = U32();
        }
        if (!Need(n)) return {};
        std::string s(reinterpret_cast<const char*>(b_.data() + at_), std::size_t(n));
        at_ += std::size_t(n);
        return s;
    }

private:
    bool Need(std::uint64_t n) {
        if (!ok_ || n > b_.size() - at_) ok_ = false;
        return ok_;
    }
    std::uint32_t U8() {
        if (!Need(1)) return 0;
        return b_[at_++];
    }
    std::uint32_t U16() {
        if (!Need(2)) return 0;
        std::uint32_t v = std::uint32_t(b_[at_]) | std::uint32_t(b_[at_ + 1]) << 8;
        at_ += 2;
        return v;
    }
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

void QvHtmlExportOptions::ToPlainFields() {
    plainBackgroundImage = backgroundImage.substr(0, 260);
    plainBorderWidth = border ? borderWidth : 0;
    plainRed = std::int32_t(backgroundColor & 0xFF);
    plainGreen = std::int32_t((backgroundColor >> 8) & 0xFF);
    plainBlue = std::int32_t((backgroundColor >> 16) & 0xFF);
}

bool QvHtmlExportOptions::SameSettings(const QvHtmlExportOptions& o) const {
    return backgroundKind == o.backgroundKind && border == o.border && borderWidth == o.borderWidth &&
           backgroundImage == o.backgroundImage && backgroundColor == o.backgroundColor && outputFile == o.outputFile &&
           outputDirectory == o.outputDirectory && imagesWithOutput == o.imagesWithOutput &&
           imageDirectory == o.imageDirectory && openInBrowser == o.openInBrowser && copyAllImages == o.copyAllImages &&
           imageFormat == o.imageFormat;
}

bool DecodeHtmlExportOptions(std::span<const std::uint8_t> stored, QvHtmlExportOptions& out) {
    ArchiveReader r(stored);
    QvHtmlExportOptions o;  // the defaults, then every stored value in its order
    o.backgroundKind = std::int32_t(r.U32());
    o.border = std::int32_t(r.U32());
    o.borderWidth = std::int32_t(r.U32());
    o.backgroundImage = r.Text();
    o.backgroundColor = r.U32();
    o.outputFile = r.Text();
    o.outputDirectory = r.Text();
    o.imagesWithOutput = std::int32_t(r.U32());
    o.imageDirectory = r.Text();
    o.openInBrowser = std::int32_t(r.U32());
    o.copyAllImages = std::int32_t(r.U32());
    o.imageFormat = r.Text();
    if (!r.ok()) return false;
    o.ToPlainFields();
    out = std::move(o);
    return true;
}

}  // namespace qvreport
