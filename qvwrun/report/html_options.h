#pragma once
// The stored HTML export options of a report: how the page is written (background, border,
// image files, opening in the browser), as the report carries them, and their plain part that
// the HTML output driver reads.
#include <cstdint>
#include <span>
#include <string>

namespace qvreport {

inline constexpr int HTML_BACKGROUND_IMAGE = 0;
inline constexpr int HTML_BACKGROUND_COLOR = 1;

struct QvHtmlExportOptions {
    std::int32_t backgroundKind = HTML_BACKGROUND_COLOR;
    std::int32_t border = 0;
    std::int32_t borderWidth = 1;
    std::string backgroundImage;
    std::uint32_t backgroundColor = 0x00FFFFFF;  // 0x00BBGGRR
    std::string outputFile, outputDirectory;
    std::int32_t imagesWithOutput = 0;
    std::string imageDirectory;
    std::int32_t openInBrowser = 1;
    std::int32_t copyAllImages = 1;
    std::string imageFormat = "JPG";
    // The plain part: border width (0 without a border), background image path (at most 260
    // characters) and the background colour's three parts.
    std::int32_t plainBorderWidth = 0;
    std::string plainBackgroundImage;
    std::int32_t plainRed = 255, plainGreen = 255, plainBlue = 255;

    void ToPlainFields();
    // The settings alone, without the plain part.
    bool SameSettings(const QvHtmlExportOptions& o) const;
};

// Reads the options of an export settings record after its export type byte: three 32-bit
// values, a text, a 32-bit value, two texts, a 32-bit value, a text, two 32-bit values and a
// text, little-endian; a text is a length (one byte; 0xFF and a 16-bit length; or 0xFF, 0xFFFF
// and a 32-bit length) and its characters. False, with `out` unchanged, when a value or a text
// runs past the record.
bool DecodeHtmlExportOptions(std::span<const std::uint8_t> stored, QvHtmlExportOptions& out);

}  // namespace qvreport
