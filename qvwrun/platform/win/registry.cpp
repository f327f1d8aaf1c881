/*
 * Answers registry value lookups from an INI file parsed afresh on each query.
 */
#include "qvwrun/platform/win/registry.h"

#include "qvwrun/platform/win/profile.h"

namespace qvwin {

RegistryStore::RegistryStore() : file_(SettingsDirectory() / "registry.ini") {}

std::optional<std::string> RegistryStore::QueryString(std::string_view keyPath, std::string_view name) const {
    // An unreadable file loads as empty, so it looks like a missing value.
    return ProfileFile::Load(file_).Get(keyPath, name);
}

}  // namespace qvwin
