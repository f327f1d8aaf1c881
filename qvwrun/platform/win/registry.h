#pragma once
// The registry as a settings file: "registry.ini" in the settings directory, one section per
// key path ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), one entry per value. Key paths and value names
// compare without regard to case. Numbers are stored as "dword:" and eight hex digits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvwin {

class RegistryStore {
public:
    // The store of this user (SettingsDirectory()/registry.ini), or one at a given path (tests).
    RegistryStore();
    explicit RegistryStore(std::filesystem::path file);

    bool KeyExists(std::string_view keyPath) const;
    void CreateKey(std::string_view keyPath);
    std::optional<std::string> QueryString(std::string_view keyPath, std::string_view name) const;
    std::optional<std::uint32_t> QueryNumber(std::string_view keyPath, std::string_view name) const;
    bool SetString(std::string_view keyPath, std::string_view name, std::string_view value);
    bool SetNumber(std::string_view keyPath, std::string_view name, std::uint32_t value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    const std::filesystem::path& File() const { return file_; }

    // Key of the report designer's registered directory (value "Path").
    static constexpr std::string_view kDesignerAppPath =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\dav.exe";

private:
    std::filesystem::path file_;
};

}  // namespace qvwin
