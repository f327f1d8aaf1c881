#include "qvwrun/platform/win/registry.h"

#include <cstdio>

#include "qvwrun/platform/win/profile.h"

namespace qvwin {

namespace {
// Keys without values are kept as a section with this marker entry.
constexpr std::string_view kKeyMarker = "@key";
}

RegistryStore::RegistryStore() : file_(SettingsDirectory() / "registry.ini") {}
RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

bool RegistryStore::KeyExists(std::string_view keyPath) const {
    return ProfileFile::Load(file_).HasSection(keyPath);
}

void RegistryStore::CreateKey(std::string_view keyPath) {
    if (KeyExists(keyPath)) return;
    WritePrivateProfileString(keyPath, kKeyMarker, "", file_.string());
}

std::optional<std::string> RegistryStore::QueryString(std::string_view keyPath, std::string_view name) const {
    if (name == kKeyMarker) return std::nullopt;
    return ProfileFile::Load(file_).Get(keyPath, name);
}

std::optional<std::uint32_t> RegistryStore::QueryNumber(std::string_view keyPath, std::string_view name) const {
    auto v = QueryString(keyPath, name);
    if (!v || v->rfind("dword:", 0) != 0 || v->size() != 14) return std::nullopt;
    unsigned int n = 0;
    if (std::sscanf(v->c_str() + 6, "%8x", &n) != 1) return std::nullopt;
    return n;
}

bool RegistryStore::SetString(std::string_view keyPath, std::string_view name, std::string_view value) {
    return WritePrivateProfileString(keyPath, name, value, file_.string());
}

bool RegistryStore::SetNumber(std::string_view keyPath, std::string_view name, std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", value);
    return SetString(keyPath, name, buf);
}

bool RegistryStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    return WritePrivateProfileString(keyPath, name, std::nullopt, file_.string());
}

}  // namespace qvwin
