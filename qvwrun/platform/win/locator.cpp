/*
 * Finds companion files by name in a fixed list of directories and loads modules from a path. The
 * constructor settles the program's and the designer's directory once; the Locate methods try them
 * in that order, through FindInDirectory, which ignores case, or through FindModule, which also
 * tries a .so name. A search without a hit gives back the name as it came, and LocateDll and
 * LanguageDllPath rely on that to recognise a miss. LoadedModule wraps dlopen and takes no part in
 * the search.
 */
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/data/values/text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#include "qvwrun/platform/win/profile.h"

namespace qvwin {

namespace fs = std::filesystem;

namespace {

using qvvalues::EqualNoCase;

// An empty directory stays empty: a slash added to it would name the root, and FindInDirectory
// could no longer skip it.
std::string WithSlash(std::string d) {
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

// Normalises the text of the path only, so symbolic links stay unresolved. If the absolute path
// cannot be formed, the input comes back unchanged.
std::string FullPath(const std::string& p) {
    std::error_code ec;
    auto abs = fs::absolute(p, ec);
    return ec ? p : abs.lexically_normal().string();
}

}  // namespace

std::string ProgramDirectory() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return WithSlash(exe.parent_path().string());
}

std::string CExplicitLibraryManager::FindInDirectory(const std::string& dir, std::string_view name) {
    if (dir.empty() || name.empty()) return {};
    std::error_code ec;
    fs::path exact = fs::path(dir) / std::string(name);
    if (fs::is_regular_file(exact, ec)) return exact.string();
    // Reached only when the exact spelling is missing. If several names differ just in case, the
    // first the directory listing yields is taken; a directory that cannot be read counts as
    // having no match.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (EqualNoCase(it->path().filename().string(), name) && it->is_regular_file(ec)) return it->path().string();
    return {};
}

std::string CExplicitLibraryManager::FindModule(const std::string& dir, std::string_view name) const {
    std::string found = FindInDirectory(dir, name);
    if (!found.empty()) return found;
    std::string n(name);
    // "qvpd.dll" is tried as it stands first, then as "qvpd.so".
    if (n.size() > 4 && EqualNoCase(n.substr(n.size() - 4), ".dll")) return FindInDirectory(dir, n.substr(0, n.size() - 4) + ".so");
    return {};
}

CExplicitLibraryManager::CExplicitLibraryManager(std::string exeDir) {
    m_strIniFile = "dav.ini";
    m_strExeDir = exeDir.empty() ? ProgramDirectory() : WithSlash(exeDir);
    std::string ini = FindInDirectory(m_strExeDir, "dav.ini");
    if (!ini.empty()) m_strIniFile = ini;
    const auto path = RegistryStore().QueryString(RegistryStore::kDesignerAppPath, "Path");
    m_strAppPathDir = path ? WithSlash(*path) : std::string();
    // A registered path may be written with backslashes, which do not separate directories here.
    for (char& c : m_strAppPathDir)
        if (c == '\\') c = '/';
}

// Companion files come from the program's directory, then the directory set up for the report
// designer and the settings directory: never from the current directory or along PATH, where
// whoever controls the working directory or the environment could put a file of that name.
std::string CExplicitLibraryManager::LocateFile(std::string_view name) const {
    std::string found = FindModule(m_strExeDir, name);
    if (!found.empty()) return found;
    if (!(found = FindModule(m_strAppPathDir, name)).empty()) return found;
    if (!(found = FindModule(WithSlash(SettingsDirectory().string()), name)).empty()) return found;
    return std::string(name);
}

std::string CExplicitLibraryManager::LocateDll(std::string_view name) const {
    std::string found = FindModule(m_strExeDir, name);
    if (found.empty()) found = FindModule(m_strAppPathDir, name);
    if (found.empty()) {
        // The first two directories have been tried by now, so what LocateFile adds is the
        // settings directory.
        found = LocateFile(name);
        if (found == name) return found;  // not found: the bare name, never taken from the working directory
    }
    return FullPath(found);
}

// Unlike LocateDll, this neither tries a .so name nor looks in the settings directory. A bare name
// handed on to ResolveProfilePath is placed in that directory there.
std::string CExplicitLibraryManager::LocateIniFile(std::string_view name) const {
    std::string found = FindInDirectory(m_strExeDir, name);
    if (found.empty()) found = FindInDirectory(m_strAppPathDir, name);
    return found.empty() ? std::string(name) : FullPath(found);
}

std::string CExplicitLibraryManager::LocateSupportFile(std::string_view name) const {
    std::string found = FindInDirectory(m_strExeDir, name);
    if (found.empty()) found = FindInDirectory(m_strAppPathDir, name);
    return found.empty() ? std::string(name) : FullPath(found);
}

std::string CExplicitLibraryManager::LanguageDllPath(std::uint16_t id) const {
    if (id == 0) id = SystemLanguageId();
    char a[32], b[32];
    std::snprintf(a, sizeof a, "repv%04x.dll", id);
    // The low ten bits of an id are its primary language: 0x0C07 gives "repv0c07.dll" first and
    // then "repv0407.dll".
    std::snprintf(b, sizeof b, "repv04%02X.dll", id & 0x3FF);
    for (const char* n : {a, b}) {
        // Only a library the search found: a bare name would be looked for where the search never looks.
        const std::string p = LocateDll(n);
        std::error_code ec;
        if (fs::path(p).is_absolute() && fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::uint16_t SystemLanguageId() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) {
            locale = v;
            break;
        }
    // "de_AT.UTF-8" is cut to "de", which gives 0x0400 | 0x07 = 0x0407. "C" or an empty locale
    // matches no entry and ends at English.
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    // Primary language ids of the languages a site is likely to have texts for.
    static const struct {
        const char* code;
        std::uint16_t primary;
    } kLanguages[] = {{"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B},
                      {"fr", 0x0C}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14},
                      {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F}, {"zh", 0x04}};
    for (const auto& l : kLanguages)
        if (EqualNoCase(language, l.code)) return std::uint16_t(0x0400 | l.primary);
    return 0x0409;
}

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path, std::string* error) {
    // RTLD_NOW makes a module with unresolved symbols fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from serving modules loaded afterwards.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) {
            const char* e = ::dlerror();
            *error = e ? e : "cannot load module";
        }
        return nullptr;
    }
    return std::make_unique<LoadedModule>(h);
}

// Pointers obtained from Symbol must not be used after this, as the module's code may be unmapped.
LoadedModule::~LoadedModule() {
    if (handle_) ::dlclose(handle_);
}

void* LoadedModule::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace qvwin
