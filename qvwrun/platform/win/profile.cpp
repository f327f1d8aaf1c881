/*
 * Reads, edits and writes INI files held in memory as sections with key and value entries, in file
 * order. Load normalises line ends and hands the text to Parse; Get finds an entry without regard
 * to case, and GetString and GetInt interpret the raw value it returns. Set changes only the
 * memory, so nothing reaches the disk until Save writes what Text produces.
 * GetPrivateProfileString joins the path rule, the load and the lookup in one call.
 */
#include "qvwrun/platform/win/profile.h"
#include "qvwrun/data/values/text.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qvwin {

namespace {

using qvvalues::EqualNoCase;

// The result is a view into the argument's characters and must not outlive them. The casts are
// needed because isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// With HOME=/home/u and no XDG_CONFIG_HOME this is /home/u/.config/qvwrun; without either it lies
// under the current directory. Nothing is created here.
std::filesystem::path SettingsDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".config";
    }
    return base / "qvwrun";
}

std::filesystem::path ResolveProfilePath(std::string_view file) {
    std::string f(file);
    for (char& c : f)
        if (c == '\\') c = '/';
    // A bare "dav.ini" goes to the settings directory, while "sub\x.ini" becomes "sub/x.ini" and
    // is used as it is, relative to the current directory.
    if (f.find('/') == std::string::npos) return SettingsDirectory() / f;
    return f;
}

ProfileFile ProfileFile::Parse(std::string_view text) {
    ProfileFile p;
    Section* current = nullptr;
    std::size_t pos = 0;
    // The last line need not end in a newline: its end is then the text's size, and pos moves past
    // it, which stops the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name, so "[ab" and "[ab]" both
            // open section "ab".
            std::string name(Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            // A section that appears again is continued, not doubled. The pointer is fetched anew
            // at each header, since push_back may move the sections.
            current = p.FindSection(name);
            if (!current) {
                p.sections_.push_back({name, {}});
                current = &p.sections_.back();
            }
            continue;
        }
        std::size_t eq = line.find('=');
        // Entries ahead of the first section header, and lines without '=', are dropped. The first
        // '=' divides, so "a=b=c" has the value "b=c".
        if (!current || eq == std::string_view::npos) continue;
        std::string key(Trim(line.substr(0, eq)));
        std::string value(Trim(line.substr(eq + 1)));
        // The first of several equal keys wins; later ones are ignored.
        bool exists = false;
        for (const auto& e : current->entries)
            if (EqualNoCase(e.key, key)) exists = true;
        if (!exists) current->entries.push_back({key, value});
        if (end == text.size()) break;
    }
    return p;
}

ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as one without sections, so lookups fall back to their
    // defaults.
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Makes CR alone a line end as well; CR LF turns into an extra empty line, which Parse skips.
    for (char& c : text)
        if (c == '\r') c = '\n';
    return Parse(text);
}

ProfileFile::Section* ProfileFile::FindSection(std::string_view name) {
    for (auto& s : sections_)
        if (EqualNoCase(s.name, name)) return &s;
    return nullptr;
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const {
    for (const auto& s : sections_)
        if (EqualNoCase(s.name, name)) return &s;
    return nullptr;
}

std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    for (const auto& e : s->entries)
        if (EqualNoCase(e.key, key)) return e.value;
    return std::nullopt;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                                   std::size_t maxChars) const {
    auto v = Get(section, key);
    // The default is trimmed but keeps its quotes; only a stored value loses one matching outer
    // pair. A key present with an empty value gives "", not the default.
    std::string out = v ? *v : std::string(Trim(def));
    if (v && out.size() >= 2 && ((out.front() == '"' && out.back() == '"') || (out.front() == '\'' && out.back() == '\'')))
        out = out.substr(1, out.size() - 2);
    // The limit counts bytes, after the quotes are gone: "abc" in quotes with a limit of 2 gives
    // ab.
    if (out.size() > maxChars) out.resize(maxChars);
    return out;
}

// The default stands only for a missing key. Reading stops at the first character that is no
// digit, so "12abc" gives 12, "abc" gives 0 and "-0x10" gives -16.
int ProfileFile::GetInt(std::string_view section, std::string_view key, int def) const {
    auto v = Get(section, key);
    if (!v) return def;
    const std::string& s = *v;
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long n = 0;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        // Stopping once n reaches 2^32 keeps the long long from overflowing however many digits
        // follow. The cast at the end keeps the low 32 bits, so 0xFFFFFFFF gives -1.
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])) && n < 0x100000000LL)
            n = n * 16 + (std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : (std::tolower(s[i]) - 'a' + 10)), ++i;
    } else {
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < 0x100000000LL) n = n * 10 + (s[i++] - '0');
    }
    return int(neg ? -n : n);
}

std::vector<std::string> ProfileFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries) keys.push_back(e.key);
    return keys;
}

std::vector<std::string> ProfileFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_) names.push_back(s.name);
    return names;
}

bool ProfileFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

void ProfileFile::Set(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
    Section* s = FindSection(section);
    // No value means delete the key; its section stays, even when it is left empty.
    if (!value) {
        if (!s) return;
        std::erase_if(s->entries, [&](const Entry& e) { return EqualNoCase(e.key, key); });
        return;
    }
    if (!s) {
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries)
        if (EqualNoCase(e.key, key)) {
            // The key keeps the spelling it already had.
            e.value = std::string(*value);
            return;
        }
    s->entries.push_back({std::string(key), std::string(*value)});
}

// Comment lines were dropped by Parse, so a file loaded and saved again comes back without them.
// Quotes around values are kept, as entries hold the raw text.
std::string ProfileFile::Text() const {
    std::string out;
    for (const auto& s : sections_) {
        out += "[" + s.name + "]\n";
        for (const auto& e : s.entries) out += e.key + "=" + e.value + "\n";
        out += "\n";
    }
    return out;
}

bool ProfileFile::Save(const std::filesystem::path& path) const {
    std::error_code ec;
    // An error here is not looked at: if the directory is missing, opening the temporary file
    // fails below.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // Write beside and rename, so a reader never sees half a file.
    std::filesystem::path tmp = path;
    // The process id keeps two processes from writing the same temporary file, and the shared
    // directory keeps the rename within one file system.
    tmp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << Text();
        if (!out.flush()) return false;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    std::string_view file, std::size_t maxChars) {
    // The file is read anew on each call, so changes on disk show at once, at the cost of a full
    // parse per value.
    return ProfileFile::Load(ResolveProfilePath(file)).GetString(section, key, def, maxChars);
}

}  // namespace qvwin
