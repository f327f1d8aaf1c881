#pragma once
// The fake hosts of the tests read what the runtime wrote into the shared block the same way.
#include <cstdint>
#include <cstring>
#include <string>

// The block's reply as "code:value": a text for code 3, a letter for code 2, a number for codes 4
// to 6, the code alone otherwise.
inline std::string HostBlockReply(const char* block) {
    std::int32_t code;
    std::memcpy(&code, block, 4);
    std::string value;
    if (code == 3) value = block + 4;
    else if (code == 2) value = std::string(1, block[4]);
    else if (code >= 4 && code <= 6) {
        std::int32_t v;
        std::memcpy(&v, block + 4, 4);
        value = std::to_string(v);
    }
    return std::to_string(code) + (value.empty() ? "" : ":" + value);
}
