/*
 * Builds the fixed-width text keys that link memos to an event, and tries package memo keys in
 * ascending order until one is free.
 */
#include "zephor/tables/items.h"

#include "zephor/platform/runtime/strings.h"

namespace zephor::tables {

namespace rt = zephor::rt;

std::string EventKey(std::string_view stateCode, std::string_view fileNo) {
    return rt::PadR(rt::Trim(stateCode) + "/" + rt::Trim(fileNo), EVENTKEYWIDTH);
}

std::string MemoKey(std::string_view eventKey, int number) {
    if (number < 1 || number > 99) return {};
    // Padding again lets a trimmed event key still put the number in characters 21 and 22.
    return rt::PadR(eventKey, EVENTKEYWIDTH) + rt::Str(number, 2, 0);
}

std::string NoMemoKey() { return std::string(MEMOKEYWIDTH, ' '); }

int FirstFreePackageMemoNumber(std::string_view eventKey, const std::function<bool(const std::string&)>& taken) {
    for (int n = PACKAGEMEMOFIRST; n <= PACKAGEMEMOLAST; ++n) {
        if (!taken(MemoKey(eventKey, n))) return n;
    }
    // MemoKey turns 0 into an empty string, so this result cannot yield a usable key.
    return 0;
}

}  // namespace zephor::tables
