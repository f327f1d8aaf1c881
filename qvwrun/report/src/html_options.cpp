/*
 * Decodes HTML export settings from their stored bytes, compares two sets of them, and derives a
 * second, plain form of the background and border settings.
 */
#include "qvwrun/report/html_options.h"

#include "qvwrun/report/archive_reader.h"

namespace qvreport {

// The plain fields are derived, so this must run again after a source setting changes. The colour
// keeps red in its low byte: 0x0000FF80 gives red 128, green 255, blue 0.
void QvHtmlExportOptions::ToPlainFields() {
    plainBackgroundImage = backgroundImage.substr(0, 260);
    plainBorderWidth = border ? borderWidth : 0;
    plainRed = std::int32_t(backgroundColor & 0xFF);
    plainGreen = std::int32_t((backgroundColor >> 8) & 0xFF);
    plainBlue = std::int32_t((backgroundColor >> 16) & 0xFF);
}

// The plain fields are not compared, as they follow from settings that are.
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
    // One check covers all the reads above; on failure out keeps its former settings.
    if (!r.ok()) return false;
    o.ToPlainFields();
    out = std::move(o);
    return true;
}

}  // namespace qvreport
