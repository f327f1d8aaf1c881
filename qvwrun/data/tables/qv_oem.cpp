/*
 * Tells whether a byte is a letter, using the ANSI case tables.
 */
#include "qvwrun/data/tables/qv_oem.h"

namespace qvdata {

// The listed codes are letters without a case partner.
bool AnsiIsAlpha(std::uint8_t c) { return AnsiLower(c) != AnsiUpper(c) || c == 0xDF || c == 0xAA || c == 0xBA || c == 0x83; }

}  // namespace qvdata
