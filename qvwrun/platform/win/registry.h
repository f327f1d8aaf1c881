#pragma once
// The registry as a settings file: "registry.ini" in the settings directory, one section per
// key path ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), one entry per value. Key paths and value names
// compare without regard to case. The runtime only reads it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvwin {

class RegistryStore {
public:
    // The store of this user (SettingsDirectory()/registry.ini).
    RegistryStore();

    std::optional<std::string> QueryString(std::string_view keyPath, std::string_view name) const;

    // Key of the report designer's registered directory (value "Path").
    static constexpr std::string_view kDesignerAppPath =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\dav.exe";

private:
    std::filesystem::path file_;
};

}  // namespace qvwin
