#include "qvwrun/run/libraries.h"

#include <filesystem>

#include "qvwrun/data/values/language.h"

namespace qvrun {

namespace fs = std::filesystem;

bool UseLanguageLibrary(const qvwin::CExplicitLibraryManager& locator, std::uint16_t languageId) {
    const std::string path = locator.LanguageDllPath(languageId);
    if (path.empty()) return false;
    std::shared_ptr<qvwin::LoadedModule> library = qvwin::LoadedModule::Load(path);
    if (!library) return false;
    // Kept loaded for the rest of the process: its texts are handed out until the end.
    const auto entry = reinterpret_cast<LanguageEntry>(library->Symbol(kLanguageEntry));
    qvvalues::UseLanguageTexts([library, entry](int id) { return entry ? entry(id) : nullptr; });
    return true;
}

std::unique_ptr<qvwin::LoadedModule> LoadAddinLibrary(const qvwin::CExplicitLibraryManager& locator,
                                                      const std::string& value) {
    std::string name = value;
    for (char& c : name)
        if (c == '\\') c = '/';
    fs::path path(name);
    if (!path.is_absolute()) {
        if (!path.has_filename()) return nullptr;
        // Found by the locator or not at all: a bare name given to the loader would be searched for
        // along the system's library path.
        path = locator.LocateDll(path.filename().string());
        if (!path.is_absolute()) return nullptr;
    }
    return qvwin::LoadedModule::Load(path.string());
}

}  // namespace qvrun
