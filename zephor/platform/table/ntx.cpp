#include "zephor/platform/table/ntx.h"

#include "zephor/platform/table/intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "zephor/platform/runtime/files.h"
#include "zephor/platform/runtime/strings.h"

namespace zephor::table::detail {

uint64_t NextGeneration() {
    // Unique over all indexes of the process, so that a cursor's cached position never matches
    // an index object whose contents were replaced.
    static uint64_t counter = 0;
    return ++counter;
}

namespace {

constexpr int kPage = 1024;
constexpr int kMaxDepth = 64;

std::string StripBlanks(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\t') r += c;
    return r;
}

// Items per page for a key length: the count word, one offset word per item slot plus one, and
// the slots themselves must fit the page; kept even so that a page splits in halves.
int MaxItems(int keyLen) {
    int m = (kPage - 2) / (keyLen + 8 + 2) - 1;
    if (m % 2) --m;
    return m;
}

double ParseNumber(std::string_view raw) {
    return zephor::rt::Val(raw);
}

}  // namespace

std::string NumberKey(double v, int len, int dec) {
    std::string text;
    zephor::rt::FormatFixed(v, len, dec, '.', text);
    bool neg = text.find('-') != std::string::npos;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '-') digits += c;
    // Leading zeros in place of blanks; the sign, when negative, in front.
    int width = neg ? len - 1 : len;
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    if (!neg) return digits.substr(0, len);
    std::string key = ",";
    for (char c : digits) key += (c >= '0' && c <= '9') ? static_cast<char>(92 - c) : c;
    return key.substr(0, len);
}

bool KeyExpr::Parse(std::string_view text, const std::vector<DbfField>& fields, std::string& error) {
    terms_.clear();
    text_ = std::string(text);
    length_ = 0;
    decimals_ = 0;
    type_ = 'C';
    std::string s = rt::Upper(StripBlanks(text));
    if (s.empty()) {
        error = "empty key expression";
        return false;
    }
    auto findField = [&](std::string name, Term& t) -> bool {
        auto arrow = name.find("->");
        if (arrow != std::string::npos) name = name.substr(arrow + 2);
        for (const auto& f : fields) {
            if (f.def.name == name) {
                t.offset = f.offset;
                t.width = f.def.length;
                t.type = f.def.type;
                return true;
            }
        }
        error = "no field " + name + " for the key expression \"" + text_ + "\"";
        return false;
    };
    // Split at "+" outside parentheses.
    std::vector<std::string> parts;
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == '+' && depth == 0) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    for (const auto& part : parts) {
        Term t{};
        auto open = part.find('(');
        if (open == std::string::npos) {
            t.kind = Kind::Field;
            if (!findField(part, t)) return false;
        } else {
            if (part.back() != ')') {
                error = "unbalanced parentheses in \"" + text_ + "\"";
                return false;
            }
            std::string fn = part.substr(0, open);
            std::string args = part.substr(open + 1, part.size() - open - 2);
            std::vector<std::string> a;
            std::string x;
            for (char c : args) {
                if (c == ',') { a.push_back(x); x.clear(); } else x += c;
            }
            a.push_back(x);
            if (a.empty() || a[0].empty()) {
                error = "missing argument in \"" + text_ + "\"";
                return false;
            }
            if (!findField(a[0], t)) return false;
            if (fn == "DTOS" && a.size() == 1 && t.type == 'D') {
                t.kind = Kind::Dtos;
            } else if (fn == "UPPER" && a.size() == 1 && t.type == 'C') {
                t.kind = Kind::Upper;
            } else if (fn == "STR" && a.size() <= 3 && (t.type == 'N' || t.type == 'F')) {
                t.kind = Kind::Str;
                t.strLen = a.size() > 1 ? std::atoi(a[1].c_str()) : 10;
                t.strDec = a.size() > 2 ? std::atoi(a[2].c_str()) : 0;
                if (t.strLen < 1 || t.strLen > 30 || t.strDec < 0 || t.strDec >= t.strLen) {
                    error = "invalid STR() in \"" + text_ + "\"";
                    return false;
                }
            } else {
                error = "unsupported key expression \"" + text_ + "\"";
                return false;
            }
        }
        if (t.type == 'M' || (t.type == 'L' && t.kind == Kind::Field)) {
            if (t.type == 'M') {
                error = "memo field in key expression \"" + text_ + "\"";
                return false;
            }
        }
        terms_.push_back(t);
        length_ += t.kind == Kind::Str ? t.strLen : t.width;
    }
    if (terms_.size() == 1 && terms_[0].kind == Kind::Field) {
        if (terms_[0].type == 'N' || terms_[0].type == 'F') {
            type_ = 'N';
            for (const auto& f : fields)
                if (f.offset == terms_[0].offset) decimals_ = f.def.decimals;
        } else if (terms_[0].type == 'D') {
            type_ = 'D';
        }
    }
    if (length_ > 256 || MaxItems(length_) < 2) {
        error = "key of \"" + text_ + "\" too long";
        return false;
    }
    return true;
}

std::string KeyExpr::Eval(std::string_view record) const {
    std::string key;
    key.reserve(length_);
    for (const auto& t : terms_) {
        std::string_view raw = record.substr(t.offset, t.width);
        switch (t.kind) {
        case Kind::Field:
            if (type_ == 'N') key += NumberKey(ParseNumber(raw), length_, decimals_);
            else if (t.type == 'N' || t.type == 'F') {
                // A number inside a concatenation counts as its text.
                key += raw;
            } else {
                key += raw;
            }
            break;
        case Kind::Dtos:
            key += raw;  // dates are stored as YYYYMMDD already
            break;
        case Kind::Upper: key += rt::Upper(raw); break;
        case Kind::Str: {
            std::string out;
            zephor::rt::FormatFixed(ParseNumber(raw), t.strLen, t.strDec, '.', out);
            key += out;
            break;
        }
        }
    }
    key.resize(length_, ' ');
    return key;
}

int NtxIndex::Compare(size_t i, std::string_view key) const {
    size_t n = std::min(key.size(), static_cast<size_t>(KeyLen()));
    return std::memcmp(keys_.data() + i * KeyLen(), key.data(), n);
}

size_t NtxIndex::LowerBound(std::string_view key) const {
    size_t lo = 0, hi = Size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (Compare(mid, key) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

size_t NtxIndex::Find(std::string_view key, uint32_t recno) const {
    for (size_t i = LowerBound(key); i < Size() && Compare(i, key) == 0; ++i)
        if (recnos_[i] == recno) return i;
    // A key that no longer matches the stored one (a stale index): look for the record itself.
    for (size_t i = 0; i < Size(); ++i)
        if (recnos_[i] == recno) return i;
    return Size();
}

void NtxIndex::Insert(std::string_view key, uint32_t recno) {
    std::string k(key);
    k.resize(KeyLen(), ' ');
    size_t pos = LowerBound(k);
    while (pos < Size() && Compare(pos, k) == 0 && recnos_[pos] < recno) ++pos;
    keys_.insert(keys_.begin() + pos * KeyLen(), k.begin(), k.end());
    recnos_.insert(recnos_.begin() + pos, recno);
    generation = NextGeneration();
}

bool NtxIndex::Remove(std::string_view key, uint32_t recno) {
    size_t pos = Find(key, recno);
    if (pos >= Size()) return false;
    keys_.erase(keys_.begin() + pos * KeyLen(), keys_.begin() + (pos + 1) * KeyLen());
    recnos_.erase(recnos_.begin() + pos);
    generation = NextGeneration();
    return true;
}

void NtxIndex::Assign(std::vector<char> keys, std::vector<uint32_t> recnos) {
    keys_ = std::move(keys);
    recnos_ = std::move(recnos);
    generation = NextGeneration();
}

void NtxIndex::RememberDiskState() {
    struct stat st{};
    if (::stat(file_.c_str(), &st) == 0) {
        ino_ = st.st_ino;
        mtimeNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        size_ = st.st_size;
    }
}

bool NtxIndex::ChangedOnDisk() const {
    struct stat st{};
    if (::stat(file_.c_str(), &st) != 0) return false;
    int64_t m = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return st.st_ino != ino_ || m != mtimeNs_ || st.st_size != size_;
}

Error NtxIndex::Load(const std::filesystem::path& file, const std::vector<DbfField>& fields) {
    file_ = file;
    const std::string name = file.filename().string();
    auto bad = [&](const std::string& why) { return Error{Status::BadIndex, "Damaged index file " + name + ": " + why}; };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        return {why == ENOENT ? Status::NotFound : Status::OpenFailed, "Cannot open index file " + file.string() + ": " + std::strerror(why)};
    }
    struct stat st{};
    std::string data;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        data.resize(st.st_size);
        size_t got = 0;
        while (got < data.size()) {
            ssize_t r = ::pread(fd, data.data() + got, data.size() - got, got);
            if (r <= 0) break;
            got += r;
        }
        data.resize(got);
    }
    ::close(fd);
    ino_ = st.st_ino;
    mtimeNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size_ = st.st_size;
    if (data.size() < static_cast<size_t>(kPage)) return bad("shorter than its header");
    auto* p = reinterpret_cast<const unsigned char*>(data.data());
    uint8_t sig = p[0] & ~(0x01 | 0x10 | 0x20);
    if (sig != 0x06 && sig != 0x0E) return bad("no NTX signature");
    uint32_t root = Get32(p + 4);
    int keyLen = Get16(p + 14);
    if (keyLen < 1 || keyLen > 256) return bad("invalid key length");
    if (p[22] == 0) return bad("no key expression");
    std::string stored;
    for (int i = 22; i < 22 + 256 && p[i] != 0; ++i) stored += static_cast<char>(p[i]);
    const std::string exprText = rt::Trim(stored);
    if (Get16(p + 280) != 0) return bad("descending orders are not supported");
    std::string err;
    if (!expr_.Parse(exprText, fields, err)) return {Status::BadKey, "Index file " + name + ": " + err};
    if (expr_.Length() != keyLen) return bad("key length does not match the key expression");
    int maxItems = Get16(p + 18);
    if (maxItems < 2 || 2 + 2 * (maxItems + 1) > kPage) return bad("invalid page capacity");
    // Page offsets are checked in 64 bits: a damaged offset near 4 GB must not wrap to a small one.
    const auto outside = [&](uint32_t page) {
        return page == 0 || page % kPage != 0 || uint64_t{page} + kPage > data.size();
    };
    if (outside(root)) return bad("root page outside the file");

    std::vector<char> keys;
    std::vector<uint32_t> recs;
    std::unordered_set<uint32_t> seen;
    std::string why;
    // In-order walk: left child of each item, the item, and finally the child after the last one.
    auto walk = [&](auto&& self, uint32_t page, int depth) -> bool {
        if (depth > kMaxDepth) { why = "tree too deep"; return false; }
        if (outside(page)) {
            why = "page outside the file";
            return false;
        }
        if (!seen.insert(page).second) { why = "page used twice"; return false; }
        const unsigned char* pg = p + page;
        int n = Get16(pg);
        if (n > maxItems) { why = "page holds too many keys"; return false; }
        auto item = [&](int i) -> const unsigned char* {
            int off = Get16(pg + 2 + 2 * i);
            if (off < 2 || off + 8 + keyLen > kPage) return nullptr;
            return pg + off;
        };
        for (int i = 0; i <= n; ++i) {
            const unsigned char* it = item(i);
            if (!it) { why = "item outside its page"; return false; }
            uint32_t child = Get32(it);
            if (child != 0 && !self(self, child, depth + 1)) return false;
            if (i < n) {
                keys.insert(keys.end(), it + 8, it + 8 + keyLen);
                recs.push_back(Get32(it + 4));
            }
        }
        return true;
    };
    if (!walk(walk, root, 0)) return bad(why);
    keys_ = std::move(keys);
    recnos_ = std::move(recs);
    generation = NextGeneration();
    return {};
}

Error NtxIndex::Save() {
    const int keyLen = KeyLen();
    const int itemSize = keyLen + 8;
    const int maxItems = MaxItems(keyLen);
    const int slotsBase = 2 + 2 * (maxItems + 1);
    std::string out(kPage, '\0');
    auto* h = reinterpret_cast<unsigned char*>(out.data());
    Put16(h + 0, 6);
    Put16(h + 2, 1);
    Put16(h + 12, static_cast<uint16_t>(itemSize));
    Put16(h + 14, static_cast<uint16_t>(keyLen));
    Put16(h + 16, static_cast<uint16_t>(expr_.Type() == 'N' ? expr_.Decimals() : 0));
    Put16(h + 18, static_cast<uint16_t>(maxItems));
    Put16(h + 20, static_cast<uint16_t>(maxItems / 2));
    std::string text = expr_.Text().substr(0, 255);
    std::memcpy(h + 22, text.data(), text.size());

    auto writePage = [&](const std::vector<size_t>& entries, size_t from, size_t count,
                         const std::vector<uint32_t>& children) -> uint32_t {
        uint32_t offset = static_cast<uint32_t>(out.size());
        out.resize(out.size() + kPage, '\0');
        auto* pg = reinterpret_cast<unsigned char*>(out.data()) + offset;
        Put16(pg, static_cast<uint16_t>(count));
        for (int s = 0; s <= maxItems; ++s) Put16(pg + 2 + 2 * s, static_cast<uint16_t>(slotsBase + s * itemSize));
        for (size_t k = 0; k <= count; ++k) {
            unsigned char* it = pg + slotsBase + k * itemSize;
            Put32(it, children.empty() ? 0 : children[from + k]);
            if (k < count) {
                size_t e = entries[from + k];
                Put32(it + 4, recnos_[e]);
                std::memcpy(it + 8, keys_.data() + e * keyLen, keyLen);
            }
        }
        return offset;
    };

    // Bottom-up: each level is split into pages of at most maxItems keys with one key between
    // neighbouring pages going up a level; all leaves end at the same depth.
    std::vector<size_t> level(Size());
    for (size_t i = 0; i < level.size(); ++i) level[i] = i;
    std::vector<uint32_t> children;
    uint32_t root = 0;
    while (true) {
        if (level.size() <= static_cast<size_t>(maxItems)) {
            root = writePage(level, 0, level.size(), children);
            break;
        }
        size_t pages = (level.size() + 1 + maxItems) / (maxItems + 1);
        size_t inPages = level.size() - (pages - 1);
        size_t base = inPages / pages, extra = inPages % pages;
        std::vector<size_t> up;
        std::vector<uint32_t> upChildren;
        size_t pos = 0;
        for (size_t j = 0; j < pages; ++j) {
            size_t cnt = base + (j < extra ? 1 : 0);
            upChildren.push_back(writePage(level, pos, cnt, children));
            pos += cnt;
            if (j + 1 < pages) up.push_back(level[pos++]);
        }
        level = std::move(up);
        children = std::move(upChildren);
    }
    Put32(reinterpret_cast<unsigned char*>(out.data()) + 4, root);

    // A new file renamed over the old one: a reader in another process keeps a whole file.
    const std::filesystem::path tmp = TemporaryBeside(file_, ::getpid());
    int fd = rt::CreateWorkFile(tmp);
    if (fd < 0) return {Status::IoError, "Cannot write index file " + file_.string()};
    rt::KeepModeAndOwner(fd, file_);
    size_t done = 0;
    while (done < out.size()) {
        ssize_t w = ::write(fd, out.data() + done, out.size() - done);
        if (w <= 0) break;
        done += w;
    }
    // On disk before it takes the old file's name, and the name change on disk after: a power
    // loss leaves the old file or the new one, never an empty one.
    bool ok = done == out.size() && ::fsync(fd) == 0;
    ok = ok && rt::ReplaceWithWorkFile(fd, tmp, file_);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return {Status::IoError, "Cannot write index file " + file_.string()};
    }
    rt::SyncDirectoryOf(file_);
    RememberDiskState();
    return {};
}

}  // namespace zephor::table::detail
