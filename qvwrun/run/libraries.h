#pragma once
// The libraries the command line asks for: the language library of /HL and the add-in library
// of /AL. Both are found by the library locator alone (the program's directory, the directory
// registered for the report designer, the settings directory), never in the current directory
// or along PATH.
#include <cstdint>
#include <memory>
#include <string>

#include "qvwrun/platform/win/locator.h"

namespace qvrun {

// The entry point of a language library: the library's text of a number, or null when it has
// none. A language library is a shared object named "repv<id>.so" (the language id in four
// lower-case hexadecimal digits) or "repv04<XX>.so" (the primary language in two upper-case
// ones) that exports this function with C linkage.
inline constexpr const char* kLanguageEntry = "QvMessageText";
using LanguageEntry = const char* (*)(int id);

// Turns the language on: from now on every numbered text comes from the language library of
// `languageId` (0: the system's language), and a text it lacks is empty. False, and the
// program's own texts stay, when no library is found or it does not load.
bool UseLanguageLibrary(const qvwin::CExplicitLibraryManager& locator, std::uint16_t languageId);

// The add-in library of /AL, loaded; none when it is not found or does not load (the switch is
// then forgotten). A value that is an absolute path names the library itself; any other value
// is looked for by its file name.
std::unique_ptr<qvwin::LoadedModule> LoadAddinLibrary(const qvwin::CExplicitLibraryManager& locator,
                                                      const std::string& value);

}  // namespace qvrun
