/*
 * Reads, changes and writes NTX index files, which are B-trees of 1024-byte pages holding
 * fixed-length keys with their record numbers. KeyExpr turns the key expression into terms and
 * makes a key from a record's stored bytes; NtxIndex compares such keys bytewise. Load checks the
 * header, after which pages are read on demand into a cache and walked with a Pos, the path of
 * page offsets and slots from the root down. Insert and Remove change cached pages and write them
 * in place before they return. Assign only stages a complete set of entries, and the tree shows
 * them once Save has written a new file and opened it. Changed contents get a new generation,
 * which tells cursors that a remembered place is out of date.
 */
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
    // The first number given out is 1, so 0 matches no index that has taken one.
    return ++counter;
}

namespace {

constexpr int kPage = 1024;
// Stops a descent in a damaged file whose child pointers run in a circle.
constexpr int kMaxDepth = 64;

// Blanks go wherever they stand, so "STR( QTY, 8 )" is parsed as "STR(QTY,8)".
std::string StripBlanks(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\t') r += c;
    return r;
}

// Items per page for a key length: the count word, one offset word per item slot plus one, and
// the slots themselves must fit the page; kept even so that a page splits in halves.
int MaxItems(int keyLen) {
    // For a key of 8 bytes this is 1022 / 18 - 1 = 55, made even to 54. For the longest key
    // allowed, 256 bytes, it is 1022 / 266 - 1 = 2.
    int m = (kPage - 2) / (keyLen + 8 + 2) - 1;
    if (m % 2) --m;
    return m;
}

double ParseNumber(std::string_view raw) {
    return zephor::rt::Val(raw);
}

}  // namespace

// Makes a number's text sort bytewise in numeric order. Positive numbers are filled with zeros to
// the full width. Negative ones begin with a comma, which sorts below every digit, and have their
// digits reversed in rank.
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
    // 92 - c turns '0' into ',' and '9' into '#', so a larger digit gives a smaller byte. The 5 of
    // -5 becomes code 39 and the 3 of -3 code 41, which puts -5 first.
    for (char c : digits) key += (c >= '0' && c <= '9') ? static_cast<char>(92 - c) : c;
    return key.substr(0, len);
}

// Splits the expression at its outer "+" signs into terms, each a bare field or DTOS, UPPER or STR
// of one field, and adds up their widths. After false the object may hold part of the terms and
// must not be used for keys.
bool KeyExpr::Parse(std::string_view text, const std::vector<DbfField>& fields, std::string& error) {
    terms_.clear();
    text_ = std::string(text);
    length_ = 0;
    decimals_ = 0;
    type_ = 'C';
    // The comparison with field names is exact, so they have to be in upper case in the field
    // list. text_ keeps the caller's spelling, which goes into the file header and the messages.
    std::string s = rt::Upper(StripBlanks(text));
    if (s.empty()) {
        error = "empty key expression";
        return false;
    }
    auto findField = [&](std::string name, Term& t) -> bool {
        // "ORDERS->CUSTNO" is looked up as "CUSTNO"; the part before the arrow is not checked.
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
    // The last term has no "+" behind it. After a trailing "+" this adds an empty part, which then
    // fails as an unknown field.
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
            // In "UPPER(NAME)" the parenthesis is at 5 and the length is 11, so 4 characters from
            // 6 on are taken: "NAME".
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
            // The first argument must itself be a field. Nested calls fail here, because for
            // "UPPER(SUBSTR(NAME,1,3))" the name looked up is "SUBSTR(NAME".
            if (!findField(a[0], t)) return false;
            if (fn == "DTOS" && a.size() == 1 && t.type == 'D') {
                t.kind = Kind::Dtos;
            } else if (fn == "UPPER" && a.size() == 1 && t.type == 'C') {
                t.kind = Kind::Upper;
            } else if (fn == "STR" && a.size() <= 3 && (t.type == 'N' || t.type == 'F')) {
                t.kind = Kind::Str;
                // STR(QTY) counts as STR(QTY,10,0). atoi gives 0 for text that is no number, so
                // such a width is refused below.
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
        // A logical field passes and enters the key as its stored byte; only memo fields are
        // refused.
        if (t.type == 'M' || (t.type == 'L' && t.kind == Kind::Field)) {
            if (t.type == 'M') {
                error = "memo field in key expression \"" + text_ + "\"";
                return false;
            }
        }
        terms_.push_back(t);
        // DTOS and UPPER keep the width of their field, while STR has the width asked for.
        length_ += t.kind == Kind::Str ? t.strLen : t.width;
    }
    // Only an expression that is one bare field takes that field's type. A number then gets the
    // sortable form of NumberKey; joined to other terms it stays plain text and the key counts as
    // characters.
    if (terms_.size() == 1 && terms_[0].kind == Kind::Field) {
        if (terms_[0].type == 'N' || terms_[0].type == 'F') {
            type_ = 'N';
            // A term does not carry decimals, so the field is found again by its offset.
            for (const auto& f : fields)
                if (f.offset == terms_[0].offset) decimals_ = f.def.decimals;
        } else if (terms_[0].type == 'D') {
            type_ = 'D';
        }
    }
    // Two entries are the least capacity that Insert can split: a third one leaves one entry on
    // each side and sends one up.
    if (length_ > 256 || MaxItems(length_) < 2) {
        error = "key of \"" + text_ + "\" too long";
        return false;
    }
    return true;
}

// Takes the record's stored bytes, laid out as the field offsets given to Parse say. The result
// has exactly length_ bytes, which Cursor::Build and the page layout count on.
std::string KeyExpr::Eval(std::string_view record) const {
    std::string key;
    key.reserve(length_);
    for (const auto& t : terms_) {
        std::string_view raw = record.substr(t.offset, t.width);
        switch (t.kind) {
        case Kind::Field:
            // Type 'N' means a single term, so length_ is the width of this field.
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

namespace {

// At 1024 bytes a page this is about 4 MB of page data for an index.
constexpr size_t kCachedPages = 4096;

// Compares over the shorter length only, so "AB" equals a stored "ABC". That is what lets
// LowerBound search by the beginning of a key.
int ComparePrefix(std::string_view stored, std::string_view key) {
    return std::memcmp(stored.data(), key.data(), std::min(stored.size(), key.size()));
}

}  // namespace

// Inserted and removed entries are already in the file by now, but a build staged by Assign and
// not saved is lost.
NtxIndex::~NtxIndex() {
    if (fd_ >= 0) ::close(fd_);
}

// Going through the assignment gives the new object a generation of its own as well.
NtxIndex::NtxIndex(NtxIndex&& o) noexcept { *this = std::move(o); }

NtxIndex& NtxIndex::operator=(NtxIndex&& o) noexcept {
    if (this == &o) return *this;
    if (fd_ >= 0) ::close(fd_);
    file_ = std::move(o.file_);
    expr_ = std::move(o.expr_);
    // The source is left with -1, so its destructor does not close the descriptor now held here.
    fd_ = std::exchange(o.fd_, -1);
    writable_ = o.writable_;
    root_ = o.root_;
    maxItems_ = o.maxItems_;
    end_ = o.end_;
    pages_ = std::move(o.pages_);
    changed_ = std::move(o.changed_);
    rootChanged_ = o.rootChanged_;
    synced_ = o.synced_;
    staged_ = o.staged_;
    keys_ = std::move(o.keys_);
    recnos_ = std::move(o.recnos_);
    error_ = std::move(o.error_);
    ino_ = o.ino_;
    mtimeNs_ = o.mtimeNs_;
    size_ = o.size_;
    // The object now holds other contents: no cursor's cached place may match it.
    generation = NextGeneration();
    return *this;
}

// Returns false so that callers can pass it on. A false result from a walk or Remove may also just
// mean that there is no such entry; error_ tells the two apart.
bool NtxIndex::Fail(const std::string& why) {
    error_ = {Status::BadIndex, "Damaged index file " + file_.filename().string() + ": " + why};
    return false;
}

void NtxIndex::Forget() {
    pages_.clear();
    changed_.clear();
    rootChanged_ = false;
    generation = NextGeneration();
}

// Looks at the open descriptor, not the name: when another process renames a new file into place,
// ChangedOnDisk sees a different inode. It has to run after each own write, or that write would
// pass for someone else's.
void NtxIndex::RememberDiskState() {
    struct stat st{};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        ino_ = st.st_ino;
        mtimeNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        size_ = st.st_size;
        // Rounded up so that new pages start on a page boundary: a size of 2500 gives 3072.
        end_ = (static_cast<uint64_t>(st.st_size) + kPage - 1) / kPage * kPage;
    }
}

bool NtxIndex::ChangedOnDisk() const {
    struct stat st{};
    // With the name gone there is nothing to load, so the index goes on with the file it has open.
    if (::stat(file_.c_str(), &st) != 0) return false;
    int64_t m = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return st.st_ino != ino_ || m != mtimeNs_ || st.st_size != size_;
}

Error NtxIndex::OpenFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
    writable_ = fd_ >= 0;
    // An index that may only be read can still be walked; Insert and Remove then refuse because
    // writable_ is false.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        // Kept at once, since building the message may change errno.
        const int why = errno;
        return {why == ENOENT ? Status::NotFound : Status::OpenFailed,
                "Cannot open index file " + file_.string() + ": " + std::strerror(why)};
    }
    return {};
}

Error NtxIndex::ReadHeader(const std::vector<DbfField>& fields) {
    const std::string name = file_.filename().string();
    auto bad = [&](const std::string& why) {
        return Error{Status::BadIndex, "Damaged index file " + name + ": " + why};
    };
    Forget();
    // Must come before the checks below, which measure the header and the root against size_ and
    // end_.
    RememberDiskState();
    unsigned char p[kPage];
    if (size_ < kPage || ::pread(fd_, p, kPage, 0) != kPage) return bad("shorter than its header");
    // Three bits are ignored in the comparison, so 0x07 passes as 0x06.
    uint8_t sig = p[0] & ~(0x01 | 0x10 | 0x20);
    if (sig != 0x06 && sig != 0x0E) return bad("no NTX signature");
    const uint32_t root = Get32(p + 4);
    int keyLen = Get16(p + 14);
    if (keyLen < 1 || keyLen > 256) return bad("invalid key length");
    if (p[22] == 0) return bad("no key expression");
    std::string stored;
    for (int i = 22; i < 22 + 256 && i < kPage && p[i] != 0; ++i) stored += static_cast<char>(p[i]);
    const std::string exprText = rt::Trim(stored);
    if (Get16(p + 280) != 0) return bad("descending orders are not supported");
    std::string err;
    if (!expr_.Parse(exprText, fields, err)) return {Status::BadKey, "Index file " + name + ": " + err};
    // A field whose width was changed after the index was made shows up here; reading on would cut
    // the items of each page at the wrong places.
    if (expr_.Length() != keyLen) return bad("key length does not match the key expression");
    int maxItems = Get16(p + 18);
    // The offset words alone must fit the page, which allows at most 510 keys.
    if (maxItems < 2 || 2 + 2 * (maxItems + 1) > kPage) return bad("invalid page capacity");
    // The sum is taken in 64 bits, because a root near the top of the 32-bit range would wrap
    // round and pass.
    if (root == 0 || root % kPage != 0 || static_cast<uint64_t>(root) + kPage > end_)
        return bad("root page outside the file");
    root_ = root;
    // Pages written here hold no more keys than fit this writer's layout of a page.
    maxItems_ = std::min(maxItems, MaxItems(keyLen));
    error_ = {};
    // Reading the root now makes a damaged one fail the load, not the first search.
    if (!Read(root_)) return error_;
    return {};
}

// A failure leaves the object partly set, which is why Cursor loads into a fresh object and moves
// it over only on success.
Error NtxIndex::Load(const std::filesystem::path& file, const std::vector<DbfField>& fields) {
    file_ = file;
    staged_ = false;
    if (Error e = OpenFile(); !e.ok()) return e;
    return ReadHeader(fields);
}

// Gives the page from the cache or reads and checks it; nullptr comes with the reason in error_.
// The pointer leads into pages_ and is gone once the cache is cleared.
const NtxIndex::Page* NtxIndex::Read(uint32_t offset) {
    if (auto it = pages_.find(offset); it != pages_.end()) return &it->second;
    if (offset == 0 || offset % kPage != 0 || static_cast<uint64_t>(offset) + kPage > end_) {
        Fail("page outside the file");
        return nullptr;
    }
    unsigned char pg[kPage];
    if (fd_ < 0 || ::pread(fd_, pg, kPage, offset) != kPage) {
        Fail("page outside the file");
        return nullptr;
    }
    const int keyLen = KeyLen();
    const int n = Get16(pg);
    if (2 + 2 * (n + 1) > kPage) {
        Fail("page holds too many keys");
        return nullptr;
    }
    Page page;
    page.items.reserve(n);
    // There is one slot more than keys: the last holds just the child that follows the last key.
    for (int i = 0; i <= n; ++i) {
        const int off = Get16(pg + 2 + 2 * i);
        if (off < 2 || off + 8 + keyLen > kPage) {
            Fail("item outside its page");
            return nullptr;
        }
        const uint32_t child = Get32(pg + off);
        // Catches a page that is its own child; longer circles are stopped by kMaxDepth.
        if (child == offset) {
            Fail("page used twice");
            return nullptr;
        }
        if (i == n) {
            page.trailing = child;
        } else {
            page.items.push_back(
                {child, Get32(pg + off + 4), std::string(reinterpret_cast<const char*>(pg + off + 8), keyLen)});
        }
    }
    // A leaf has no children, a page above the leaves one under each key and one after the last:
    // a page with some of them missing would hide the entries below them.
    for (const Item& item : page.items) {
        if ((item.child == 0) != (page.trailing == 0)) {
            Fail("page with a child missing");
            return nullptr;
        }
    }
    // Stored only after all checks, so a damaged page does not get into the cache.
    return &pages_.emplace(offset, std::move(page)).first->second;
}

// Marks the page before the caller changes it. From then until WriteChanged, TrimCache leaves the
// cache alone, so pointers to several pages can be held together.
NtxIndex::Page* NtxIndex::Writable(uint32_t offset) {
    const Page* p = Read(offset);
    if (!p) return nullptr;
    changed_.insert(offset);
    return const_cast<Page*>(p);
}

// The page exists only in memory at first; the file grows when WriteChanged writes it.
uint32_t NtxIndex::NewPage() {
    const uint32_t offset = static_cast<uint32_t>(end_);
    end_ += kPage;
    pages_[offset] = Page{};
    changed_.insert(offset);
    return offset;
}

// Writes the pages changed since the last write, new pages first so that no page written points
// to one that is not there yet, and the root's place last.
bool NtxIndex::WriteChanged() {
    generation = NextGeneration();
    if (changed_.empty() && !rootChanged_) return true;
    const int keyLen = KeyLen();
    const int itemSize = keyLen + 8;
    bool ok = true;
    // New pages lie at the end of the file, so falling offsets put them first. When page 3072
    // splits into a new page at 8192, 8192 is written before 3072 and before the parent that names
    // it.
    std::vector<uint32_t> order(changed_.rbegin(), changed_.rend());
    for (uint32_t offset : order) {
        const Page& page = pages_.at(offset);
        const int n = static_cast<int>(page.items.size());
        // A page made by another program may hold more keys than maxItems_; it then gets as many
        // slots as it has keys, provided they fit.
        const int slots = std::max(n, maxItems_);
        const int slotsBase = 2 + 2 * (slots + 1);
        if (slotsBase + (slots + 1) * itemSize > kPage) {
            ok = Fail("page holds too many keys");
            break;
        }
        unsigned char pg[kPage] = {};
        Put16(pg, static_cast<uint16_t>(n));
        // Unused slots get their offset word too, so the layout does not depend on how full the
        // page is.
        for (int s = 0; s <= slots; ++s) Put16(pg + 2 + 2 * s, static_cast<uint16_t>(slotsBase + s * itemSize));
        for (int k = 0; k <= n; ++k) {
            unsigned char* it = pg + slotsBase + k * itemSize;
            Put32(it, page.Child(k));
            if (k < n) {
                Put32(it + 4, page.items[k].recno);
                std::memcpy(it + 8, page.items[k].key.data(), keyLen);
            }
        }
        // New pages go first: once one cannot be written (a full disk), none that would point to
        // it is, and the file keeps the tree it had.
        if (::pwrite(fd_, pg, kPage, offset) != kPage) {
            ok = false;
            break;
        }
    }
    if (rootChanged_ && ok) {
        unsigned char r[4];
        Put32(r, root_);
        // Just the four bytes of the root offset are replaced, at the place ReadHeader takes them
        // from.
        if (::pwrite(fd_, r, 4, 4) != 4) ok = false;
    }
    changed_.clear();
    rootChanged_ = false;
    // The pages have been handed to the system but not forced to disk; the next Save does that.
    synced_ = false;
    RememberDiskState();
    if (!ok) {
        // What is on disk is no longer known: read again from the file next time.
        pages_.clear();
        // A reason already set by Fail is more exact and is kept.
        if (error_.ok()) error_ = {Status::IoError, "Cannot write index file " + file_.string()};
    }
    return ok;
}

// Follows the first or last child down to a leaf, adding each page to the path. On an inner page
// the slot is the number of the child taken; on the leaf it is the number of the entry.
bool NtxIndex::Descend(uint32_t page, bool leftmost, Pos& p) {
    for (;;) {
        if (p.path.size() > static_cast<size_t>(kMaxDepth)) return Fail("tree too deep");
        const Page* pg = Read(page);
        if (!pg) return false;
        const int n = static_cast<int>(pg->items.size());
        const uint32_t child = pg->Child(leftmost ? 0 : n);
        if (child == 0) {
            // An empty leaf gives slot 0 or -1, both outside its items, so callers test for that
            // before using the place.
            p.path.push_back({page, leftmost ? 0 : n - 1});
            return true;
        }
        p.path.push_back({page, leftmost ? 0 : n});
        page = child;
    }
}

// The last page's slot lies outside its items (a page left empty, or past its last item): the
// entry is the next (or previous) one on the pages above.
bool NtxIndex::AfterSlot(Pos& p) {
    p.path.pop_back();
    while (!p.path.empty()) {
        auto& [page, slot] = p.path.back();
        const Page* pg = Read(page);
        if (!pg) break;
        // The entry after child s has the same number s. Coming back from child 2 of a page with 3
        // entries, entry 2 is next; from child 3 nothing follows and the search goes one page up.
        if (slot < static_cast<int>(pg->items.size())) return true;
        p.path.pop_back();
    }
    // An empty path is the end of the order. A page that could not be read ends here too, with
    // error_ set.
    p.path.clear();
    return false;
}

namespace {

// Before the first item of the last page: the previous entry is on the pages above.
template <class ReadPage>
bool BeforeSlot(NtxIndex::Pos& p, ReadPage&& read) {
    p.path.pop_back();
    while (!p.path.empty()) {
        auto& [page, slot] = p.path.back();
        if (!read(page)) break;
        // The entry before child s is s - 1, so child 0 has none on its page.
        if (slot > 0) {
            --slot;
            return true;
        }
        p.path.pop_back();
    }
    p.path.clear();
    return false;
}

}  // namespace

// The pages read are kept until there are too many; then, with nothing waiting to be written,
// they are let go, so that a walk over the whole order holds no more than that. A place in the
// order names its pages by offset, and they are read again as it moves.
void NtxIndex::TrimCache() {
    // Runs at the start of a walk step, before a page pointer is taken; clearing the cache later
    // in the step would leave that pointer dangling.
    if (changed_.empty() && pages_.size() > kCachedPages) pages_.clear();
}

bool NtxIndex::First(Pos& p) {
    TrimCache();
    p.path.clear();
    if (!Descend(root_, true, p)) {
        p.path.clear();
        return false;
    }
    const Page* leaf = Read(p.path.back().first);
    // An index without entries has an empty leaf as its root; AfterSlot then finds no page above
    // and reports the end.
    return leaf && !leaf->items.empty() ? true : AfterSlot(p);
}

bool NtxIndex::Last(Pos& p) {
    TrimCache();
    p.path.clear();
    if (!Descend(root_, false, p)) {
        p.path.clear();
        return false;
    }
    if (p.path.back().second >= 0) return true;
    return BeforeSlot(p, [this](uint32_t page) { return Read(page) != nullptr; });
}

bool NtxIndex::Next(Pos& p) {
    if (p.AtEnd()) return false;
    TrimCache();
    auto [page, slot] = p.path.back();
    const Page* pg = Read(page);
    if (!pg) {
        p.path.clear();
        return false;
    }
    // The entry after one on an inner page is the first below the following child. On a leaf that
    // child is 0 and the next slot is used.
    const uint32_t child = pg->Child(slot + 1);
    // Set before going down, so that AfterSlot finds the right entry on the way back up.
    p.path.back().second = slot + 1;
    if (child != 0) {
        if (!Descend(child, true, p)) {
            p.path.clear();
            return false;
        }
        const Page* leaf = Read(p.path.back().first);
        return leaf && !leaf->items.empty() ? true : AfterSlot(p);
    }
    if (slot + 1 < static_cast<int>(pg->items.size())) return true;
    return AfterSlot(p);
}

bool NtxIndex::Prev(Pos& p) {
    // From the end of the order the step back leads to the last entry.
    if (p.AtEnd()) return Last(p);
    TrimCache();
    auto [page, slot] = p.path.back();
    const Page* pg = Read(page);
    if (!pg) {
        p.path.clear();
        return false;
    }
    // Entries before this one lie below the child of the same slot. The slot stays as it is, since
    // it also numbers the child entered, and BeforeSlot takes one off on the way back.
    const uint32_t child = pg->Child(slot);
    if (child != 0) {
        if (!Descend(child, false, p)) {
            p.path.clear();
            return false;
        }
        if (p.path.back().second >= 0) return true;
        return BeforeSlot(p, [this](uint32_t pgOff) { return Read(pgOff) != nullptr; });
    }
    if (slot > 0) {
        p.path.back().second = slot - 1;
        return true;
    }
    return BeforeSlot(p, [this](uint32_t pgOff) { return Read(pgOff) != nullptr; });
}

// Finds the first entry whose beginning is not below the key, and returns false only when there is
// none or a page fails. True does not mean a match: the caller compares KeyAt with what it wants.
bool NtxIndex::LowerBound(std::string_view key, Pos& p) {
    TrimCache();
    if (key.size() > static_cast<size_t>(KeyLen())) key = key.substr(0, KeyLen());
    p.path.clear();
    uint32_t page = root_;
    for (;;) {
        if (p.path.size() > static_cast<size_t>(kMaxDepth)) {
            Fail("tree too deep");
            p.path.clear();
            return false;
        }
        const Page* pg = Read(page);
        if (!pg) {
            p.path.clear();
            return false;
        }
        const auto& items = pg->items;
        // Equal entries count as not below, so the search goes into the child to their left, where
        // more of the same key may lie.
        const int slot =
            static_cast<int>(std::partition_point(items.begin(), items.end(),
                                                  [&](const Item& it) { return ComparePrefix(it.key, key) < 0; }) -
                             items.begin());
        p.path.push_back({page, slot});
        const uint32_t child = pg->Child(slot);
        // With D and H above and E and G in the child between them, "F" ends at G. "H" runs past
        // G, and AfterSlot gives the H above.
        if (child == 0) return slot < static_cast<int>(items.size()) ? true : AfterSlot(p);
        page = child;
    }
}

// Looks through the entries of the full key for the record, then through the whole order if it is
// not there. The entry found may therefore carry another key than the one asked for.
bool NtxIndex::Find(std::string_view key, uint32_t recno, Pos& p) {
    std::string k(key);
    k.resize(KeyLen(), ' ');
    for (bool more = LowerBound(k, p); more && KeyAt(p) == k; more = Next(p))
        if (RecAt(p) == recno) return true;
    // A key that no longer matches the stored one (a stale index): look for the record itself.
    for (bool more = First(p); more; more = Next(p))
        if (RecAt(p) == recno) return true;
    p.path.clear();
    return false;
}

// The view points into a cached page and lasts only until that page changes or the cache is
// cleared; copy the key before moving on.
std::string_view NtxIndex::KeyAt(const Pos& p) {
    if (p.AtEnd()) return {};
    const Page* pg = Read(p.path.back().first);
    const int slot = p.path.back().second;
    if (!pg || slot < 0 || slot >= static_cast<int>(pg->items.size())) return {};
    return pg->items[slot].key;
}

// 0 stands for no entry, as records are numbered from 1.
uint32_t NtxIndex::RecAt(const Pos& p) {
    if (p.AtEnd()) return 0;
    const Page* pg = Read(p.path.back().first);
    const int slot = p.path.back().second;
    if (!pg || slot < 0 || slot >= static_cast<int>(pg->items.size())) return 0;
    return pg->items[slot].recno;
}

bool NtxIndex::Insert(std::string_view key, uint32_t recno) {
    error_ = {};
    if (!writable_) {
        error_ = {Status::ReadOnly, "Cannot write index file " + file_.string()};
        return false;
    }
    std::string k(key);
    k.resize(KeyLen(), ' ');
    // Down to the leaf, past the entries of the same key with lower record numbers.
    std::vector<std::pair<uint32_t, int>> path;
    // Entries are ordered by key and then record number. At each page the slot is both the child
    // to enter and the place where an entry coming up from a split belongs.
    for (uint32_t page = root_;;) {
        if (path.size() > static_cast<size_t>(kMaxDepth)) return Fail("tree too deep");
        const Page* pg = Read(page);
        if (!pg) return false;
        const auto& items = pg->items;
        const int slot = static_cast<int>(std::partition_point(items.begin(), items.end(),
                                                               [&](const Item& it) {
                                                                   const int c =
                                                                       std::memcmp(it.key.data(), k.data(), k.size());
                                                                   return c < 0 || (c == 0 && it.recno < recno);
                                                               }) -
                                          items.begin());
        path.push_back({page, slot});
        const uint32_t child = pg->Child(slot);
        if (child == 0) break;
        page = child;
    }
    // The page was read just above and is still cached, so this cannot be nullptr.
    Page* leaf = Writable(path.back().first);
    leaf->items.insert(leaf->items.begin() + path.back().second, Item{0, recno, k});
    // A page over its capacity splits: its lower half goes to a new page, the middle entry up to
    // the page above (a new root when the root splits), the upper half stays.
    for (size_t level = path.size(); level-- > 0;) {
        const uint32_t offset = path[level].first;
        Page* pg = Writable(offset);
        if (static_cast<int>(pg->items.size()) <= maxItems_) break;
        // With a capacity of 4 and five entries, half is 2: entries 0 and 1 move to the new page,
        // entry 2 goes up, and 3 and 4 stay.
        const size_t half = pg->items.size() / 2;
        const uint32_t left = NewPage();
        Page& lower = pages_.at(left);
        lower.items.assign(pg->items.begin(), pg->items.begin() + half);
        // What lay below the middle entry sorts after the lower half, so it becomes that page's
        // last child.
        lower.trailing = pg->items[half].child;
        Item middle = pg->items[half];
        middle.child = left;
        pg->items.erase(pg->items.begin(), pg->items.begin() + half + 1);
        if (level == 0) {
            const uint32_t top = NewPage();
            Page& root = pages_.at(top);
            root.items.push_back(std::move(middle));
            // The old root keeps its offset and its upper half, so it follows the single entry of
            // the new root.
            root.trailing = offset;
            root_ = top;
            rootChanged_ = true;
            break;
        }
        Page* parent = Writable(path[level - 1].first);
        // Inserting here pushes the pointer to the split page one place on, where it still leads
        // to the upper half. No other pointer needs changing.
        parent->items.insert(parent->items.begin() + path[level - 1].second, std::move(middle));
    }
    return WriteChanged();
}

// A page left without entries takes one from a neighbour that has two or more (through the
// separating entry above), or is merged with it; the page above may then be left empty in turn.
// A root left empty gives way to its only child.
bool NtxIndex::FixUnderflow(Pos& p) {
    // The path must run from the root to the page that lost an entry, with each inner slot naming
    // the child taken, because neighbours are found from it.
    auto& path = p.path;
    for (size_t level = path.size(); level-- > 0;) {
        const uint32_t offset = path[level].first;
        Page* pg = Writable(offset);
        if (!pg) return false;
        // One entry is enough for a page to stand, so the work ends at the first page that has
        // any.
        if (!pg->items.empty()) return true;
        if (level == 0) {
            // An empty root with a child hands over to it, and the tree gets one level lower. An
            // empty root without one is an index with no entries and stays.
            if (pg->trailing != 0) {
                root_ = pg->trailing;
                rootChanged_ = true;
            }
            return true;
        }
        Page* parent = Writable(path[level - 1].first);
        const int slot = path[level - 1].second;
        if (slot > 0) {
            const uint32_t sibling = parent->Child(slot - 1);
            Page* left = Writable(sibling);
            if (!left) return false;
            if (left->items.size() >= 2) {
                // If the left page holds A and B and the separating entry is C, then C comes down
                // here, B goes up in its place and A stays.
                Item moved = parent->items[slot - 1];
                moved.child = left->trailing;
                pg->items.insert(pg->items.begin(), std::move(moved));
                Item& last = left->items.back();
                // Only key and record number are replaced; the child of that entry is still the
                // left page.
                parent->items[slot - 1].key = last.key;
                parent->items[slot - 1].recno = last.recno;
                left->trailing = last.child;
                left->items.pop_back();
                return true;
            }
            Item moved = parent->items[slot - 1];
            moved.child = left->trailing;
            left->items.push_back(std::move(moved));
            left->trailing = pg->trailing;
            // Must come before the erase. Children L and P become L and L, and removing the
            // separating entry with its pointer leaves one L.
            parent->SetChild(slot, sibling);
            parent->items.erase(parent->items.begin() + (slot - 1));
        } else {
            const uint32_t sibling = parent->Child(slot + 1);
            Page* right = Writable(sibling);
            if (!right) return false;
            if (right->items.size() >= 2) {
                Item moved = parent->items[slot];
                moved.child = pg->trailing;
                pg->items.push_back(std::move(moved));
                Item& first = right->items.front();
                // The first child of the right page sorts directly after the entry that came down,
                // so it becomes the last child here.
                pg->trailing = first.child;
                parent->items[slot].key = first.key;
                parent->items[slot].recno = first.recno;
                right->items.erase(right->items.begin());
                return true;
            }
            Item moved = parent->items[slot];
            moved.child = pg->trailing;
            pg->items.push_back(std::move(moved));
            // This page takes the separating entry and all of the right page; the right page is
            // emptied and no longer pointed to.
            pg->items.insert(pg->items.end(), right->items.begin(), right->items.end());
            pg->trailing = right->trailing;
            right->items.clear();
            parent->SetChild(slot + 1, offset);
            parent->items.erase(parent->items.begin() + slot);
        }
    }
    return true;
}

// False with error_ clear means that the record was not in the index, which UpdateIndexes does not
// count as a failure.
bool NtxIndex::Remove(std::string_view key, uint32_t recno) {
    error_ = {};
    if (!writable_) {
        error_ = {Status::ReadOnly, "Cannot write index file " + file_.string()};
        return false;
    }
    Pos p;
    if (!Find(key, recno, p)) return false;
    // Copied out, since Descend adds to the path and would leave references into it invalid.
    const auto [offset, slot] = p.path.back();
    Page* pg = Writable(offset);
    if (!pg) return false;
    const uint32_t child = pg->Child(slot);
    if (child != 0) {
        // An entry of an inner page takes the place of the one before it, which a leaf gives up.
        if (!Descend(child, false, p)) return false;
        const auto [leafOffset, leafSlot] = p.path.back();
        Page* leaf = Writable(leafOffset);
        if (!leaf || leafSlot < 0) return Fail("empty page");
        pg = Writable(offset);
        // The entry before is the largest below this child, so the order holds and the child
        // pointer stays. Removing D above B and C puts C in its place and leaves B in the leaf.
        pg->items[slot].key = leaf->items[leafSlot].key;
        pg->items[slot].recno = leaf->items[leafSlot].recno;
        leaf->items.erase(leaf->items.begin() + leafSlot);
    } else {
        pg->items.erase(pg->items.begin() + slot);
    }
    // The path now ends at the leaf that gave up an entry, as FixUnderflow needs.
    const bool ok = FixUnderflow(p);
    return WriteChanged() && ok;
}

// The entries must come sorted by key and then record number, with KeyLen bytes of keys for each
// record number; this is not checked. Walks still show the old tree until Save.
void NtxIndex::Assign(std::vector<char> keys, std::vector<uint32_t> recnos) {
    keys_ = std::move(keys);
    recnos_ = std::move(recnos);
    staged_ = true;
    generation = NextGeneration();
}

// renumbered[r] is the new number of record r; 0 or a missing element drops the entry. With {0, 1,
// 0, 2} record 1 stays, 2 goes and 3 becomes 2. New numbers must rise with the old ones, or equal
// keys would end up out of order.
Error NtxIndex::Renumber(const std::vector<uint32_t>& renumbered) {
    std::vector<char> keys;
    std::vector<uint32_t> recnos;
    error_ = {};
    Pos p;
    for (bool more = First(p); more; more = Next(p)) {
        const uint32_t r = RecAt(p);
        const uint32_t now = r < renumbered.size() ? renumbered[r] : 0;
        if (now == 0) continue;
        const std::string_view k = KeyAt(p);
        keys.insert(keys.end(), k.begin(), k.end());
        recnos.push_back(now);
    }
    // A damaged page ends the walk just as the last entry does. Without this test a part of the
    // index would be staged as the whole.
    if (!error_.ok()) return error_;
    Assign(std::move(keys), std::move(recnos));
    return {};
}

Error NtxIndex::Save() {
    if (!staged_) {
        // Without a staged build the changed pages are already in the file and only have to reach
        // the disk.
        if (!synced_ && fd_ >= 0 && ::fdatasync(fd_) != 0)
            return {Status::IoError, "Cannot write index file " + file_.string()};
        synced_ = true;
        return {};
    }
    Error e = WriteWhole();
    // The staged entries are released on failure too, so another try needs a new build.
    keys_ = {};
    recnos_ = {};
    staged_ = false;
    if (!e.ok()) return e;
    // The new file, read a page at a time from here on.
    if (Error opened = OpenFile(); !opened.ok()) return opened;
    Forget();
    RememberDiskState();
    unsigned char h[8];
    if (::pread(fd_, h, 8, 0) != 8) return {Status::IoError, "Cannot read index file " + file_.string()};
    // WriteWhole does not set root_, so it is taken from the header just written.
    root_ = Get32(h + 4);
    maxItems_ = MaxItems(KeyLen());
    synced_ = true;
    return {};
}

// The whole file from the entries of a build: a new file, then renamed over the old one.
Error NtxIndex::WriteWhole() {
    const size_t count = recnos_.size();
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
    // Cut to 255 bytes so that a zero byte still ends the text within its 256 bytes.
    std::string text = expr_.Text().substr(0, 255);
    std::memcpy(h + 22, text.data(), text.size());

    // Adds a page to the image and returns its offset. The same from serves entries and children:
    // a page uses count entries and count + 1 children, and the caller skips one entry between
    // pages, so both stay in step. Leaves pass no children.
    auto writePage = [&](const std::vector<size_t>& entries, size_t from, size_t count,
                         const std::vector<uint32_t>& children) -> uint32_t {
        uint32_t offset = static_cast<uint32_t>(out.size());
        out.resize(out.size() + kPage, '\0');
        // Taken after the resize, which may move the buffer.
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
    std::vector<size_t> level(count);
    for (size_t i = 0; i < level.size(); ++i) level[i] = i;
    std::vector<uint32_t> children;
    uint32_t root = 0;
    while (true) {
        // An empty index ends here at once with a root page of no keys.
        if (level.size() <= static_cast<size_t>(maxItems)) {
            root = writePage(level, 0, level.size(), children);
            break;
        }
        // With a capacity of 50, 120 entries need (120 + 51) / 51 = 3 pages. Two entries go up
        // between them, and the other 118 are spread as 40, 39 and 39.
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
    // The name carries the process number, so that Discard can find and remove the file if this
    // process ends before the rename.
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
    // The old file is replaced only after all bytes are written and synced.
    ok = ok && rt::ReplaceWithWorkFile(fd, tmp, file_);
    // The descriptor is closed even after a failure, and a failing close counts as one.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return {Status::IoError, "Cannot write index file " + file_.string()};
    }
    rt::SyncDirectoryOf(file_);
    return {};
}

}  // namespace zephor::table::detail
