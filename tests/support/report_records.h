#pragma once
// Report records that the reader understands but that neither the installation's reports nor the
// report descriptions write: the tests put them into a record stream to see how they are read.
#include <cstdint>
#include <string_view>

#include "tools/reportlib/record_writer.h"

namespace testsupport {

// 0x82: the line prints when the logical field is true.
inline void PrintWhen(reportlib::RecordWriter& w, std::uint8_t line, std::uint32_t fieldId) {
    w.Record(0x82, reportlib::Payload().u8(line).u32(fieldId));
}

// 0x83: the line's fixed height in the given unit.
inline void FixedHeight(reportlib::RecordWriter& w, std::uint8_t line, std::uint8_t unit, std::uint32_t height) {
    w.Record(0x83, reportlib::Payload().u8(line).u8(unit).u32(height));
}

// 0x81: the report's own international settings.
inline void International(reportlib::RecordWriter& w, char decimal, char thousands, std::uint8_t negCurrency,
                          std::string_view longDate, std::string_view shortDate, std::string_view am,
                          std::string_view pm, char timeSeparator, std::uint32_t timeFlags) {
    reportlib::Payload p;
    p.u8(std::uint8_t(decimal)).u8(std::uint8_t(thousands)).u8(negCurrency);
    p.textz(longDate).textz(shortDate).textz(am).textz(pm);
    p.u8(std::uint8_t(timeSeparator)).u32(timeFlags);
    w.Record(0x81, p);
}

// 0x16 and 0x17: the texts of true and false.
inline void LogicalTexts(reportlib::RecordWriter& w, std::string_view yes, std::string_view no) {
    reportlib::Payload a, b;
    w.Record(0x16, w.Text(a, yes));
    w.Record(0x17, w.Text(b, no));
}

// 0x7F: a line or a box.
inline void LineBox(reportlib::RecordWriter& w, std::int32_t kind, std::int32_t left, std::int32_t column,
                    std::uint8_t placement, std::int32_t height, std::int32_t width, std::uint16_t lineStyle,
                    std::uint8_t line) {
    reportlib::Payload p;
    p.u32(std::uint32_t(kind)).u32(std::uint32_t(left)).u32(std::uint32_t(column)).u8(placement);
    p.u32(std::uint32_t(height)).u32(std::uint32_t(width)).u8(lineStyle & 0xFF).u8(lineStyle >> 8);
    p.zeros(4).u8(line);
    w.Record(0x7F, p);
}

// 0x80: a picture from a file.
inline void Picture(reportlib::RecordWriter& w, std::int32_t left, std::int32_t width, std::int32_t height,
                    std::uint8_t line, bool skipReportDir, std::string_view path) {
    reportlib::Payload p;
    p.u32(std::uint32_t(left)).u32(0).u8(0).u32(std::uint32_t(width)).u32(std::uint32_t(height));
    p.zeros(16).u16(0).u8(line).u8(skipReportDir ? 1 : 0).textz(path);
    w.Record(0x80, p);
}

}  // namespace testsupport
