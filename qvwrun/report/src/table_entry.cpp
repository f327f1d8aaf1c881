/*
 * Turns point sizes and packed colours into the forms HTML font attributes take.
 */
#include "qvwrun/report/table_entry.h"

#include <cstdio>

namespace qvreport {

std::int32_t CTableEntry::FontSizeFromPoints(std::int32_t t) {
    // Sizes are in tenths: 10 points arrive as 100 and give 2.
    if (t <= 80) return 1;
    if (t <= 139) return 2;
    if (t <= 249) return 3;
    if (t <= 359) return 4;
    if (t <= 469) return 5;
    if (t <= 569) return 6;
    return 7;
}

CTableEntry& CTableEntry::SetColour(std::uint32_t rgb) {
    char buf[8];
    // Red is the lowest byte, so 0x0000FF becomes "#FF0000".
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    colour_ = buf;
    return *this;
}

}  // namespace qvreport
