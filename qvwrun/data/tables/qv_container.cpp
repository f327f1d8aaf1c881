/*
 * Reads a database container, a table file with a companion memo file, into a list of tables with
 * their resolved paths and their fields' long and short names. OpenDatabaseContainer finds the
 * files, locates the columns it needs, walks the records, and then opens each listed table to take
 * the short names from its header. The lookups by name or path search only that list, so an open
 * has to come first. Failures pass through Fail, which reports them and returns false.
 */
#include "qvwrun/data/tables/qv_container.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_file.h"

namespace qvdata {

namespace {

using qvvalues::EqualNoCase;

// Stops at the first blank or zero byte, or after n bytes, so a fixed-width column needs no
// terminator and a width of 0 gives an empty text.
std::string UpToBlank(const std::uint8_t* p, int n) {
    std::string s;
    for (int i = 0; i < n && p[i] != ' ' && p[i] != 0; ++i) s.push_back(static_cast<char>(p[i]));
    return s;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Drive and rooted paths come back unchanged, and plain ones are put behind dir. Each leading ".."
// takes one directory off: from "C:\data\db\" the path "..\tabs\a.dbf" becomes
// "C:\data\tabs\a.dbf".
std::string QvDbcContainer::ResolveTablePath(const std::string& dir, const std::string& path) {
    if ((path.size() > 1 && path[1] == ':') || (!path.empty() && IsSep(path[0]))) return path;
    if (!path.empty() && path[0] == '.') {
        std::string base = dir;
        std::size_t i = 0;
        while (path.compare(i, 3, "..\\") == 0 || path.compare(i, 3, "../") == 0) {
            // one directory up from the base (which ends in a separator)
            if (!base.empty() && IsSep(base.back())) base.pop_back();
            auto cut = base.find_last_of("\\/");
            base = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
            i += 3;
        }
        std::string rest = path.substr(i);
        if (!base.empty() && !IsSep(base.back())) base.push_back('\\');
        return base + rest;
    }
    return dir + path;
}

// Returns false in every case so that callers can report and leave in one statement. Text longer
// than the buffer is cut by snprintf.
bool QvDbcContainer::Fail(int textId, const std::string& arg) {
    const char* format = textId == 620 ? "Cannot open file: %s" : "Error reading file %s";
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, arg.c_str());
    if (showMessage) showMessage(buf);
    return false;
}

bool QvDbcContainer::OpenDatabaseContainer(std::string& path, std::string& chosen) {
    chosen.clear();
    QvFile dbc;
    std::string opened = path;
    auto fileName = [](const std::string& p) {
        auto cut = p.find_last_of("\\/:");
        return cut == std::string::npos ? p : p.substr(cut + 1);
    };
    if (dbc.Open(opened) != QvFile::OpenResult::Ok) {
        const std::string name = fileName(path);
        bool found = false;
        // Only the bare file name is tried here, first in the library directory and then in the
        // data directory; the first hit wins.
        for (const std::string* d : {&libDir, &dataDir}) {
            if (d->empty()) continue;
            std::string candidate = *d + "/" + name;
            if (dbc.Open(candidate) == QvFile::OpenResult::Ok) {
                opened = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            Fail(620, name);
            if (!browseForFile) return false;
            auto cut = NormalizePath(path).find_last_of('/');
            std::string pick = browseForFile(cut == std::string::npos ? std::string() : path.substr(0, cut));
            if (pick.empty()) return false;
            if (dbc.Open(pick) != QvFile::OpenResult::Ok) return Fail(620, fileName(pick));
            opened = pick;
        }
    }
    fullPath_ = opened;
    {
        auto cut = opened.find_last_of("\\/");
        dir_ = cut == std::string::npos ? std::string() : opened.substr(0, cut + 1);
    }
    // From here the caller's path names the file that opened, and later messages use it.
    path = opened;

    std::string memoName = CQvComposite::ReplaceExtension(opened, ".DCT");
    {
        auto cut = memoName.find_last_of("\\/");
        std::size_t from = cut == std::string::npos ? 0 : cut + 1;
        // Only the file name is upper-cased. The directory keeps its spelling, which matters on
        // case-sensitive file systems.
        memoName.replace(from, std::string::npos, UpperCase(memoName.substr(from)));
    }
    QvFile dct;
    if (dct.Open(memoName) != QvFile::OpenResult::Ok) return Fail(620, memoName);
    std::uint8_t bs[2];
    if (!dct.ReadExact(6, bs)) return Fail(783, memoName);
    // The memo file stores its numbers high byte first, whereas the table header below is read low
    // byte first.
    const int blockSize = Be16(bs);
    if (blockSize > 2048) return Fail(783, memoName);

    std::uint8_t h[32];
    if (!dbc.ReadExact(0, h) || h[15] != 0 || h[0] != 0x30) return Fail(783, memoName);
    const int headerLen = Le16(h + 8), recordLen = Le16(h + 10);

    struct Col {
        const char* name;
        int offset = -1;
        int width = 0;
    };
    Col cols[5] = {{"OBJECTID"}, {"PARENTID"}, {"OBJECTTYPE"}, {"OBJECTNAME"}, {"PROPERTY"}};
    // Offsets are summed from the widths of the preceding columns and leave out the deletion mark,
    // the byte at the start of each record.
    int pos = 0;
    std::uint8_t d[32];
    for (std::int64_t at = 32; at + 32 <= headerLen; at += 32) {
        if (!dbc.ReadExact(at, d) || d[0] == 0x0D) break;
        char name[12] = {};
        std::memcpy(name, d, 11);
        for (auto& c : cols)
            if (EqualNoCase(name, c.name)) {
                c.offset = pos;
                c.width = d[16];
            }
        pos += d[16];
    }
    // OBJECTID alone may be missing and then falls back to the start of the record; the other four
    // are required.
    if (cols[0].offset < 0) cols[0].offset = 0;
    for (int i = 1; i < 5; ++i)
        if (cols[i].offset < 0) return Fail(783, path);
    for (const auto& c : cols) {
        // The three number columns are read as four bytes whatever width the header states, so at
        // least that much must fit. The extra 1 is the deletion mark: offset 270 with width 4
        // needs a record of 275 bytes.
        const int need = (&c == &cols[2] || &c == &cols[3]) ? 1 : 4;
        if (c.offset + std::max(c.width, need) + 1 > recordLen) return Fail(783, path);
    }

    tables_.clear();
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(std::max(recordLen, 1)));
    // At least 24 bytes, so the two leading numbers and the path's first byte at 23 lie inside the
    // buffer even with a tiny block size.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max(blockSize, 24)));
    for (std::int64_t at = headerLen; recordLen > 0; at += recordLen) {
        if (!dbc.ReadExact(at, rec)) break;
        if (rec[0] == '*') continue;
        const std::uint8_t* data = rec.data() + 1;
        const std::string type = UpToBlank(data + cols[2].offset, cols[2].width);
        const std::string name = UpToBlank(data + cols[3].offset, std::min(cols[3].width, 128));
        if (StartsWithNoCase(type, "Table")) {
            QvDbcTable t;
            t.objectId = Le32s(data + cols[0].offset);
            t.name = name;
            const std::uint32_t blockNo = Le32(data + cols[4].offset);
            // Block number 0 means no memo entry; the path then stays empty and resolves to the
            // container's directory.
            if (blockSize > 0 && blockNo > 0) {
                if (!dct.ReadExact(static_cast<std::int64_t>(blockNo) * blockSize, block)) return Fail(783, path);
                if (Be32(block.data()) == 1) {
                    // The stored length counts from byte 8 and is capped at the block: a length of
                    // 40 ends the path before byte 48, or earlier at a zero byte.
                    std::size_t end = std::min<std::size_t>(block.size(), 8 + Be32(block.data() + 4));
                    for (std::size_t i = 23; i < end && block[i] != 0; ++i) t.path.push_back(static_cast<char>(block[i]));
                }
            }
            t.path = ResolveTablePath(dir_, t.path);
            tables_.push_back(std::move(t));
        } else if (StartsWithNoCase(type, "Field")) {
            const std::int32_t parent = Le32s(data + cols[1].offset);
            // A field is attached only to a table already read, so its table's record has to
            // precede it; otherwise the field is dropped.
            for (auto& t : tables_)
                if (t.objectId == parent) {
                    t.fields.push_back({name, {}});
                    break;
                }
        }
    }

    // One table that can't be opened, or whose header fails the checks, fails the whole container.
    for (auto& t : tables_) {
        QvFile f;
        std::uint8_t th[32];
        if (f.Open(t.path) != QvFile::OpenResult::Ok || !f.ReadExact(0, th) || th[15] != 0 || th[0] != 0x30)
            return Fail(783, "\"" + t.name + " \"");
        std::size_t k = 0;
        const int tableHeader = Le16(th + 8);
        // Short names are paired by position: the third column of the table's header goes to the
        // third field record kept for that table. The order of both must agree.
        for (std::int64_t at = 32; at + 32 <= tableHeader && k < t.fields.size(); at += 32, ++k) {
            if (!f.ReadExact(at, d) || d[0] == 0x0D) break;
            char name[11] = {};
            std::memcpy(name, d, 10);
            t.fields[k].shortName = name;
        }
    }

    // A cancelled dialog leaves chosen empty and still counts as success.
    if (!readingReport && pickTable) {
        std::vector<std::string> names;
        for (const auto& t : tables_) names.push_back(t.name);
        std::string name = pickTable(names);
        if (!name.empty()) DbcTablePath(name, chosen);
    }
    return true;
}

// The returned pointer refers to the caller's result string and lasts only while that is
// unchanged. An unknown name clears result and gives null.
const char* QvDbcContainer::DbcTablePath(const std::string& name, std::string& result) const {
    for (const auto& t : tables_)
        if (EqualNoCase(t.name, name)) {
            result = t.path;
            return result.c_str();
        }
    result.clear();
    return nullptr;
}

// The pointer leads into the table list, so it ends with the next successful load or
// FreeDbcTables.
const char* QvDbcContainer::DbcTableName(const std::string& path) const {
    for (const auto& t : tables_)
        if (EqualNoCase(NormalizePath(t.path), NormalizePath(path))) return t.name.c_str();
    return nullptr;
}

// Paths are normalized before comparing, but the short name must match exactly, case included. No
// match leaves result empty.
void QvDbcContainer::DbcFieldLongName(const std::string& tablePath, const std::string& shortName,
                                      std::string& result) const {
    result.clear();
    for (const auto& t : tables_)
        if (EqualNoCase(NormalizePath(t.path), NormalizePath(tablePath))) {
            for (const auto& f : t.fields)
                if (f.shortName == shortName) {
                    result = f.longName;
                    return;
                }
            return;
        }
}

}  // namespace qvdata
