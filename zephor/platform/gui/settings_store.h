#pragma once
// The registry area of the program, kept as an INI file: $XDG_CONFIG_HOME/zephor/registry.ini
// (XDG_CONFIG_HOME defaults to ~/.config). A sub key such as "Zephor\Directories" is a section
// path; the program reads unsigned 32-bit numbers from it.
#include <QString>

#include <cstdint>

namespace zephor::gui {

// The file behind the store (the directory is created on the first write).
QString registryFilePath();

// 0 when the value is missing or no number.
std::uint32_t queryRegInt(const QString& subKey, const QString& name);

// The user's access level: "Zephor\Runtime" value "AccessLevel", 0 when not set.
int accessLevel();

}  // namespace zephor::gui
