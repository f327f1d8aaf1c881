#pragma once
// Settings (INI) files with the semantics of the platform's profile functions: sections and
// keys compare without regard to case, the first of duplicate keys wins, values lose their
// surrounding blanks and one pair of surrounding quotes, and a missing file, section or key
// yields the default. A bare file name means the file in the settings directory
// ($XDG_CONFIG_HOME/qvwrun, default ~/.config/qvwrun), which stands for the Windows directory.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvwin {

// The directory that stands for the Windows directory.
std::filesystem::path SettingsDirectory();
// A settings-file name as the profile functions resolve it.
std::filesystem::path ResolveProfilePath(std::string_view file);

class ProfileFile {
public:
    ProfileFile() = default;
    // Parses text; never fails (lines it cannot use are skipped).
    static ProfileFile Parse(std::string_view text);
    // Missing or unreadable files give an empty profile.
    static ProfileFile Load(const std::filesystem::path& path);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t maxChars = 0xFFFF) const;
    int GetInt(std::string_view section, std::string_view key, int def) const;
    std::vector<std::string> Keys(std::string_view section) const;
    std::vector<std::string> Sections() const;
    bool HasSection(std::string_view section) const;

    // value == nullopt deletes the key.
    void Set(std::string_view section, std::string_view key, std::optional<std::string_view> value);
    std::string Text() const;
    bool Save(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    std::vector<Section> sections_;
};

// The profile function over files (read on every call, as the platform does).
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    std::string_view file, std::size_t maxChars = 0xFFFF);

}  // namespace qvwin
