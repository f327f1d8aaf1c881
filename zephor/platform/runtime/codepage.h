#pragma once
// Table text is "OEM" (code page 850); the GUI shows UTF-8.
#include <string>
#include <string_view>

namespace zephor::rt {

std::string OemToUtf8(std::string_view oem);
// Characters without a CP850 form become '?'.
std::string Utf8ToOem(std::string_view utf8);

// Number of UTF-8 characters in s (invalid bytes count one each).
int Utf8Length(std::string_view s);

}  // namespace zephor::rt
