/*
 * Builds complete index files in memory for tests: NDX, WDX, NTX, IDX, compact IDX, CDX, MDX, NSX
 * and the SIG20DA form. A writer first spreads the keys over a Tree of pages, then gives each page
 * its address with Assign, and last writes the header and pages into a zero-filled string.
 * Addresses must be assigned before any page is written, because headers, branches and sibling
 * links store them. Keys must arrive in index order and in their stored form, keyLen bytes long:
 * no writer sorts or converts them.
 */
#include "index_writers.h"
#include "put_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace qvtest {

namespace {

// Copies the text without a length or an ending zero and without checking the room. The target
// must already be long enough, and the end of a short text shows only because the strings start
// out filled with zeros.
void PutText(std::string& s, std::size_t at, const std::string& t) { std::memcpy(&s[at], t.data(), t.size()); }
// Rounds up to a multiple of four: 18 becomes 20, and 20 stays 20.
int Align4(int n) { return (n + 3) / 4 * 4; }

// A tree of pages before it is laid out: leaves hold keys; branches hold keys and children.
struct Node {
    bool leaf = true;
    std::vector<IndexKey> keys;
    // These are indexes into Tree::nodes rather than pointers, since that vector moves its
    // elements as it grows.
    std::vector<int> children;
    std::int64_t address = 0;  // page number in the file's unit
    // AddBranches builds its keys from this. BuildRecordTree leaves it unset, because its branches
    // take separator keys instead.
    IndexKey max;              // greatest key of the subtree
};
// The builders add pages level by level: the leaves come first, in key order, and the root comes
// last. PutCompactTree relies on this when it links neighbouring leaves.
struct Tree {
    std::vector<Node> nodes;
    int root = 0;
};

// Splits total into groups whose sizes differ by at most one, the larger ones first: 10 in 3
// groups gives 4, 3, 3. groups must not be zero.
std::vector<std::size_t> EvenSizes(std::size_t total, std::size_t groups) {
    std::vector<std::size_t> sizes(groups, total / groups);
    for (std::size_t i = 0; i < total % groups; ++i) ++sizes[i];
    return sizes;
}

// Puts branches over the pages of level, up to childCap children each, until one page is the root.
// A branch of n children has n - 1 keys (extra child), or n with each key the greatest under its
// child (fox).
void AddBranches(Tree& t, std::vector<int> level, std::size_t childCap, bool fox) {
    while (level.size() > 1) {
        std::vector<int> next;
        // Rounded up, so that no branch exceeds childCap. Five pages with a cap of four give two
        // branches, of three and two children. childCap must be at least 2, or a level would never
        // get shorter and the loop would not end.
        const std::size_t groups = (level.size() + childCap - 1) / childCap;
        std::size_t from = 0;
        for (std::size_t n : EvenSizes(level.size(), groups)) {
            Node b;
            b.leaf = false;
            for (std::size_t i = from; i < from + n; ++i) {
                b.children.push_back(level[i]);
                // Without fox the last child gets no key, since the extra child is reached when a
                // sought key is past all the others.
                if (fox || i + 1 < from + n) b.keys.push_back(t.nodes[static_cast<std::size_t>(level[i])].max);
            }
            // Keys ascend from left to right, so the last child holds the greatest key of the
            // whole branch.
            b.max = t.nodes[static_cast<std::size_t>(level[from + n - 1])].max;
            from += n;
            t.nodes.push_back(b);
            next.push_back(static_cast<int>(t.nodes.size()) - 1);
        }
        level = next;
    }
    t.root = level.front();
}

// Leaves hold every key; a branch of n keys has n + 1 children (extra child), or n children
// with each key the greatest under its child (fox).
Tree BuildLeafTree(const std::vector<IndexKey>& keys, std::size_t leafCap, std::size_t branchCap, bool fox) {
    Tree t;
    std::vector<int> level;
    // At least one leaf is made even without keys, so that an empty index still has a root page.
    // Five keys at two to a leaf make three leaves, of 2, 2 and 1.
    const std::size_t leaves = std::max<std::size_t>(1, (keys.size() + leafCap - 1) / leafCap);
    std::size_t at = 0;
    for (std::size_t n : EvenSizes(keys.size(), leaves)) {
        Node node;
        node.keys.assign(keys.begin() + static_cast<long>(at), keys.begin() + static_cast<long>(at + n));
        at += n;
        // An empty leaf has no last key, and back() on an empty vector is undefined.
        if (!node.keys.empty()) node.max = node.keys.back();
        t.nodes.push_back(node);
        level.push_back(static_cast<int>(t.nodes.size()) - 1);
    }
    // The cap counts keys, but AddBranches counts children, and without fox a branch has one more
    // child than keys.
    AddBranches(t, level, fox ? branchCap : branchCap + 1, fox);
    return t;
}

// Branch keys are keys of records, each between its two children.
Tree BuildRecordTree(const std::vector<IndexKey>& keys, std::size_t leafCap, std::size_t branchCap) {
    Tree t;
    // With g pages, g - 1 keys move up as separators, so the pages must hold n - (g - 1) keys.
    // That needs g to be (n + 1) / (cap + 1), rounded up. Ten keys with a cap of 3 give 3 pages
    // and 2 separators, leaving 8 keys to spread as 3, 3, 2.
    auto partition = [](std::size_t n, std::size_t cap) {
        std::size_t groups = (n + 1 + cap) / (cap + 1);
        return std::max<std::size_t>(groups, 1);
    };
    std::vector<int> level;
    std::vector<IndexKey> seps;
    {
        const std::size_t g = partition(keys.size(), leafCap);
        std::size_t at = 0;
        auto sizes = EvenSizes(keys.size() - (g - 1), g);
        for (std::size_t i = 0; i < g; ++i) {
            Node node;
            node.keys.assign(keys.begin() + static_cast<long>(at), keys.begin() + static_cast<long>(at + sizes[i]));
            at += sizes[i];
            t.nodes.push_back(node);
            level.push_back(static_cast<int>(t.nodes.size()) - 1);
            // The key after each leaf but the last becomes a separator and appears in no leaf.
            // With sizes 3, 3, 2 the leaves take keys 0-2, 4-6 and 8-9, while keys 3 and 7 move
            // up.
            if (i + 1 < g) seps.push_back(keys[at++]);
        }
    }
    // At the start of each pass there is one separator fewer than there are pages in level, and
    // each lies between its two neighbours. The pass keeps this true for the level above.
    while (level.size() > 1) {
        const std::size_t g = partition(seps.size(), branchCap);
        auto sizes = EvenSizes(seps.size() - (g - 1), g);
        std::vector<int> next;
        std::vector<IndexKey> nextSeps;
        std::size_t k = 0, c = 0;
        for (std::size_t i = 0; i < g; ++i) {
            Node b;
            b.leaf = false;
            for (std::size_t j = 0; j < sizes[i]; ++j) {
                b.children.push_back(level[c++]);
                b.keys.push_back(seps[k++]);
            }
            // The child to the right of the branch's last key, which brings the children to one
            // more than the keys.
            b.children.push_back(level[c++]);
            t.nodes.push_back(b);
            next.push_back(static_cast<int>(t.nodes.size()) - 1);
            // The separator between two branches is moved up, not copied, so each record stays in
            // the tree exactly once.
            if (i + 1 < g) nextSeps.push_back(seps[k++]);
        }
        level = next;
        seps = nextSeps;
    }
    t.root = level.front();
    return t;
}

// Gives the keys allowed in a page: what fits, or maxKeys if that is smaller. A small maxKeys
// makes a deep tree from few keys, and 0 fills the pages. Fewer than two is refused, because a fox
// branch with a single child would never narrow its level.
std::size_t Cap(int maxKeys, std::size_t fits) {
    std::size_t cap = maxKeys > 0 ? std::min<std::size_t>(static_cast<std::size_t>(maxKeys), fits) : fits;
    if (cap < 2) throw std::runtime_error("index fixture: pages too small");
    return cap;
}

// Lays the pages out one after the other from firstAddress, in units of unit bytes per step.
void Assign(Tree& t, std::int64_t firstAddress, std::int64_t step) {
    // The unit depends on the format: NTX and FoxPro files count bytes, NDX counts pages, and MDX
    // counts blocks of 512 bytes with two to a page. Addresses follow the order of nodes, so the
    // leaves come first.
    std::int64_t a = firstAddress;
    for (auto& n : t.nodes) {
        n.address = a;
        a += step;
    }
}

std::string Expr(const IndexOptions& o) { return o.expr; }

}  // namespace

// ---- Stored forms

std::string Padded(const std::string& s, int len) {
    // Cuts a longer text to len and fills a shorter one with blanks.
    std::string r = s.substr(0, static_cast<std::size_t>(len));
    r.resize(static_cast<std::size_t>(len), ' ');
    return r;
}

std::string RawDouble(double v) {
    // The bytes are copied as the machine holds them, so their order is that of the host.
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

std::string FoxReal(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Makes plain byte comparison follow the numeric order. A negative value has all its bits
    // turned over, so larger magnitudes sort lower; a positive one gets its top bit set, which
    // puts it above the negatives. 1.0 becomes BF F0 followed by zeros, and -1.0 becomes 40 0F
    // followed by FF bytes.
    if (bits >> 63)
        bits = ~bits;
    else
        bits |= 1ULL << 63;
    std::string s(8, '\0');
    // The highest byte goes first, so a comparison from the left meets the sign and exponent
    // before the fraction.
    for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * (7 - i))) & 0xFF);
    return s;
}

std::string FoxInt(std::int32_t v) {
    // Flipping the sign bit moves negative numbers below positive ones: -1 becomes 7FFFFFFF, 0
    // becomes 80000000 and 1 becomes 80000001.
    std::uint32_t u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
    std::string s(4, '\0');
    PutBe32(s, 0, u);
    return s;
}

std::string NtxNumber(double v, int width, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0*.*f", width, decimals, std::fabs(v));
    std::string s = buf;
    if (v < 0) {
        // Digits of a negative number are mirrored so that larger magnitudes sort lower: '0'
        // becomes ',' and '9' becomes '#'. -5 at width 4 goes from 0005 to three commas and an
        // apostrophe. The first character is set to ',' outright, which is what a leading zero
        // turns into, so the width must leave room for that zero.
        s[0] = ',';
        for (std::size_t i = 1; i < s.size(); ++i)
            if (s[i] >= '0' && s[i] <= '9') s[i] = static_cast<char>(92 - s[i]);
    }
    return s;
}

std::string MdxNumber(double v) {
    std::string k(12, '\0');
    if (v == 0) {
        // Zero has no leading digit to scale by, so it gets a fixed exponent word and no digits.
        Put16(k, 0, 308);
        return k;
    }
    char buf[40];
    // The '+' flag prints a sign for positive numbers too, so the leading digit is at buf[1] and
    // the decimals start at buf + 3 in either case.
    std::snprintf(buf, sizeof buf, "%+.14E", v);
    // One digit, 14 decimals and a closing zero make the 16 digits that fill eight bytes, two to a
    // byte. -123.5 prints as -1.23500000000000E+02: the exponent 2 gives 311, with the sign bit
    // 0x8137, and the digit bytes begin 12 35.
    std::string digits = std::string(1, buf[1]) + std::string(buf + 3, 14) + "0";
    int exp = std::atoi(std::strchr(buf, 'E') + 1);
    unsigned word = static_cast<unsigned>(exp + 309) | (v < 0 ? 0x8000u : 0);
    Put16(k, 0, word);
    for (int i = 0; i < 8; ++i)
        k[static_cast<std::size_t>(2 + i)] = static_cast<char>(((digits[static_cast<std::size_t>(2 * i)] - '0') << 4) |
                                                                 (digits[static_cast<std::size_t>(2 * i + 1)] - '0'));
    return k;
}

// ---- NDX and WDX members

std::string WriteNdx(const std::vector<IndexKey>& keys, const IndexOptions& o) {
    // An entry holds a child page, a record number and the key, rounded up to four bytes: a key of
    // 10 bytes takes 20.
    const int es = Align4(8 + o.keyLen);
    // A page has 508 bytes after its count, and one slot is kept free for the extra child. Entries
    // of 20 bytes give 25 slots, hence 24 keys.
    const std::size_t fits = static_cast<std::size_t>(508 / es - 1);
    Tree t = BuildLeafTree(keys, Cap(o.maxKeys, fits), Cap(o.maxKeys, fits), false);
    // Page 0 is the header, so the tree starts at page 1.
    Assign(t, 1, 1);
    std::string f((t.nodes.size() + 1) * 512, '\0');
    Put32(f, 0, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(t.root)].address));
    Put32(f, 4, static_cast<std::uint32_t>(t.nodes.size() + 1));
    Put16(f, 12, static_cast<unsigned>(o.keyLen));
    Put16(f, 14, static_cast<unsigned>(fits));
    Put16(f, 16, o.type == 'C' ? 0 : 1);
    Put16(f, 18, static_cast<unsigned>(es));
    f[23] = o.unique ? 1 : 0;
    PutText(f, 24, Expr(o));
    for (const auto& n : t.nodes) {
        const std::size_t p = static_cast<std::size_t>(n.address) * 512;
        Put16(f, p, static_cast<unsigned>(n.keys.size()));
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            const std::size_t e = p + 4 + i * static_cast<std::size_t>(es);
            if (!n.leaf) Put32(f, e, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[i])].address));
            // Leaf entries carry a record number and keep a zero child; branch entries carry a
            // child and a zero record number.
            Put32(f, e + 4, n.leaf ? static_cast<std::uint32_t>(n.keys[i].rec) : 0);
            PutText(f, e + 8, n.keys[i].key);
        }
        // The last child takes the slot after the last key, with neither a record nor a key of its
        // own.
        if (!n.leaf)
            Put32(f, p + 4 + n.keys.size() * static_cast<std::size_t>(es),
                  static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children.back())].address));
    }
    return f;
}

WdxFiles WriteWdx(const std::string& baseName, const std::vector<IndexTag>& tags) {
    WdxFiles w;
    // A head of 14 bytes is followed by 10 for each tag name. A shorter name ends in zeros, and
    // one of 10 characters has no ending zero.
    w.directory.assign(14 + 10 * tags.size(), '\0');
    w.directory[0] = 0x33;
    w.directory[3] = static_cast<char>(tags.size());
    PutText(w.directory, 4, baseName.substr(0, 8));
    for (std::size_t k = 0; k < tags.size(); ++k) {
        PutText(w.directory, 14 + 10 * k, tags[k].name.substr(0, 10));
        // Members are complete NDX files, kept in the same order as the names in the directory.
        w.members.push_back(WriteNdx(tags[k].keys, tags[k].opts));
    }
    return w;
}

// ---- NTX

std::string WriteNtx(const std::vector<IndexKey>& keys, const IndexOptions& o) {
    const int item = 8 + o.keyLen;
    // Each item costs its own size plus two bytes in the offset table, and one slot is kept for
    // the extra child. A key of 10 bytes makes items of 18, so 1020 / 20 - 1 = 50 keys fit. The
    // table then takes 104 bytes and the 51 slots 918, which is 1022 of the page's 1024.
    const std::size_t fits = static_cast<std::size_t>((1024 - 4) / (item + 2)) - 1;
    Tree t = BuildRecordTree(keys, Cap(o.maxKeys, fits), Cap(o.maxKeys, fits));
    // Addresses are byte offsets here; the header takes up the first 1024 bytes.
    Assign(t, 1024, 1024);
    std::string f((t.nodes.size() + 1) * 1024, '\0');
    Put16(f, 0, 6);
    Put16(f, 2, 1);
    Put32(f, 4, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(t.root)].address));
    Put16(f, 12, static_cast<unsigned>(item));
    Put16(f, 14, static_cast<unsigned>(o.keyLen));
    Put16(f, 16, static_cast<unsigned>(o.decimals));
    Put16(f, 18, static_cast<unsigned>(fits));
    Put16(f, 20, static_cast<unsigned>(fits / 2));
    PutText(f, 22, Expr(o));
    f[278] = o.unique ? 1 : 0;
    Put16(f, 280, o.descending ? 1 : 0);
    for (const auto& n : t.nodes) {
        const std::size_t p = static_cast<std::size_t>(n.address);
        Put16(f, p, static_cast<unsigned>(n.keys.size()));
        const std::size_t table = 2 * (fits + 2);
        // Offsets are written for all slots, used or not. The first item starts after the count
        // and fits + 1 offsets, which together take 2 * (fits + 2) bytes.
        for (std::size_t i = 0; i <= fits; ++i) Put16(f, p + 2 + 2 * i, static_cast<unsigned>(table + i * static_cast<std::size_t>(item)));
        // Runs one slot past the keys, because a branch stores its extra child there; the test on
        // i below keeps key and record out of that slot.
        for (std::size_t i = 0; i <= n.keys.size(); ++i) {
            const std::size_t at = p + table + i * static_cast<std::size_t>(item);
            if (!n.leaf) Put32(f, at, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[i])].address));
            if (i < n.keys.size()) {
                Put32(f, at + 4, static_cast<std::uint32_t>(n.keys[i].rec));
                PutText(f, at + 8, n.keys[i].key);
            }
        }
    }
    return f;
}

// ---- FoxPro IDX, compact IDX and CDX

namespace {

void PutFoxBranch(std::string& f, const Tree& t, const Node& n, int keyLen, bool compact) {
    const std::size_t p = static_cast<std::size_t>(n.address);
    Put16(f, p, 0);
    Put16(f, p + 2, static_cast<unsigned>(n.keys.size()));
    // Branches are written without neighbours: FFFFFFFF stands for none on either side.
    Put32(f, p + 4, 0xFFFFFFFF);
    Put32(f, p + 8, 0xFFFFFFFF);
    // A compact branch entry stores the record number ahead of the child's address; the plain form
    // has the address alone.
    const std::size_t es = static_cast<std::size_t>(keyLen) + (compact ? 8 : 4);
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
        const std::size_t e = p + 12 + i * es;
        PutText(f, e, n.keys[i].key);
        const auto child = static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[i])].address);
        if (compact) {
            PutBe32(f, e + static_cast<std::size_t>(keyLen), static_cast<std::uint32_t>(n.keys[i].rec));
            PutBe32(f, e + static_cast<std::size_t>(keyLen) + 4, child);
        } else {
            PutBe32(f, e + static_cast<std::size_t>(keyLen), child);
        }
    }
}

// The compressed bytes of a compact leaf: entries from offset 24, key bytes from the end down.
bool PutCompactLeaf(std::string* f, std::size_t p, const std::vector<IndexKey>& keys, int keyLen, char fill,
                    CompactBits bits, std::uint32_t left, std::uint32_t right) {
    // Each entry packs the record number, the shared count and the trailing count into whole
    // bytes: 32, 8 and 8 bits take 6. With f null nothing is written and the result only tells
    // whether the keys fit, which is how BuildCompactTree finds the end of a page.
    const int e = (bits.rec + bits.dup + bits.trail + 7) / 8;
    std::string prev(static_cast<std::size_t>(keyLen), fill);
    std::size_t end = 512;
    std::size_t entries = 24;
    std::string page(512, '\0');
    for (const auto& k : keys) {
        int trail = 0;
        while (trail < keyLen && k.key[static_cast<std::size_t>(keyLen - 1 - trail)] == fill) ++trail;
        // Counts the bytes shared with the key before, stopping short of the trailing fill so that
        // no byte is counted twice. ANNA after ANN, both padded to 6, has 2 trailing and 3 shared
        // bytes, so a single byte is stored.
        int dup = 0;
        while (dup < keyLen - trail && k.key[static_cast<std::size_t>(dup)] == prev[static_cast<std::size_t>(dup)]) ++dup;
        const int fresh = keyLen - trail - dup;
        // Entries grow upwards and key bytes downwards; the page is full when the two would meet.
        if (entries + static_cast<std::size_t>(e) + static_cast<std::size_t>(fresh) > end) return false;
        end -= static_cast<std::size_t>(fresh);
        std::memcpy(&page[end], k.key.data() + dup, static_cast<std::size_t>(fresh));
        // The record number takes the lowest bits, then the shared count, then the trailing count.
        // A value wider than its bits would spill into the next one, so bits must suit both the
        // record numbers and the key length.
        std::uint64_t v = static_cast<std::uint64_t>(k.rec) | (static_cast<std::uint64_t>(dup) << bits.rec) |
                          (static_cast<std::uint64_t>(trail) << (bits.rec + bits.dup));
        for (int i = 0; i < e; ++i) page[entries + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        entries += static_cast<std::size_t>(e);
        prev = k.key;
    }
    if (!f) return true;
    Put16(page, 0, 2);
    Put16(page, 2, static_cast<unsigned>(keys.size()));
    Put32(page, 4, left);
    Put32(page, 8, right);
    Put16(page, 12, static_cast<unsigned>(end - entries));
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out for that width.
    Put32(page, 14, bits.rec >= 32 ? 0xFFFFFFFFu : ((1u << bits.rec) - 1));
    page[18] = static_cast<char>((1u << bits.dup) - 1);
    page[19] = static_cast<char>((1u << bits.trail) - 1);
    page[20] = static_cast<char>(bits.rec);
    page[21] = static_cast<char>(bits.dup);
    page[22] = static_cast<char>(bits.trail);
    page[23] = static_cast<char>(e);
    // A page is replaced by one of equal length, so the offsets of the others hold. The file must
    // already reach p + 512.
    f->replace(p, 512, page);
    return true;
}

// Compact leaves are filled as far as their bytes allow (and at most maxKeys keys).
Tree BuildCompactTree(const std::vector<IndexKey>& keys, const IndexOptions& o, CompactBits bits) {
    const char fill = o.type == 'C' ? ' ' : '\0';
    Tree t;
    std::vector<int> level;
    std::vector<IndexKey> cur;
    auto flush = [&] {
        Node n;
        n.keys = cur;
        if (!cur.empty()) n.max = cur.back();
        t.nodes.push_back(n);
        level.push_back(static_cast<int>(t.nodes.size()) - 1);
        cur.clear();
    };
    // Each key is added on trial. If the page then has too many keys or overflows its bytes, the
    // key is taken back, the page is closed, and the key opens the next one.
    for (const auto& k : keys) {
        cur.push_back(k);
        if ((o.maxKeys > 0 && cur.size() > static_cast<std::size_t>(o.maxKeys)) ||
            !PutCompactLeaf(nullptr, 0, cur, o.keyLen, fill, bits, 0, 0)) {
            cur.pop_back();
            flush();
            cur.push_back(k);
        }
    }
    // Closes the last page, and makes one empty leaf when there were no keys at all.
    if (!cur.empty() || level.empty()) flush();
    // A branch has 500 bytes after its 12-byte head, and each entry takes the key and eight more.
    AddBranches(t, level, Cap(o.maxKeys, static_cast<std::size_t>(500 / (o.keyLen + 8))), true);
    return t;
}

void PutCompactTree(std::string& f, const Tree& t, const IndexOptions& o, CompactBits bits) {
    const char fill = o.type == 'C' ? ' ' : '\0';
    std::vector<const Node*> leaves;
    // The leaves stand in nodes in key order, so neighbours in this list are neighbours in the
    // index.
    for (const auto& n : t.nodes)
        if (n.leaf) leaves.push_back(&n);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const auto left = i == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(leaves[i - 1]->address);
        const auto right = i + 1 == leaves.size() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(leaves[i + 1]->address);
        // The result is not looked at, because the leaves were measured at build time. bits,
        // keyLen and the fill must therefore be the same as in BuildCompactTree, or a page could
        // fail to fit and stay zero.
        PutCompactLeaf(&f, static_cast<std::size_t>(leaves[i]->address), leaves[i]->keys, o.keyLen, fill, bits, left, right);
    }
    for (const auto& n : t.nodes)
        if (!n.leaf) PutFoxBranch(f, t, n, o.keyLen, true);
    // Set after the pages are written, since writing the root would wipe the mark. A branch root
    // goes from 0 to 1, and a lone leaf from 2 to 3.
    f[static_cast<std::size_t>(t.nodes[static_cast<std::size_t>(t.root)].address)] |= 1;  // root mark
}

std::string CompactHeader(std::int64_t root, const IndexOptions& o, unsigned options) {
    std::string h(1024, '\0');
    Put32(h, 0, static_cast<std::uint32_t>(root));
    Put32(h, 4, 0xFFFFFFFF);
    Put16(h, 12, static_cast<unsigned>(o.keyLen));
    // The unique flag is added to the option bits the caller passes, so one header routine serves
    // single files, tags and the tag directory.
    h[14] = static_cast<char>(options | (o.unique ? 1 : 0));
    h[502] = o.descending ? 1 : 0;
    PutText(h, 512, o.expr);
    return h;
}

}  // namespace

std::string WriteIdx(const std::vector<IndexKey>& keys, const IndexOptions& o) {
    // 512 bytes less the 12-byte head leave 500; a key of 10 bytes with its 4-byte record number
    // gives 35 entries.
    const std::size_t fits = static_cast<std::size_t>(500 / (o.keyLen + 4));
    Tree t = BuildLeafTree(keys, Cap(o.maxKeys, fits), Cap(o.maxKeys, fits), true);
    Assign(t, 512, 512);
    std::string f((t.nodes.size() + 1) * 512, '\0');
    Put32(f, 0, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(t.root)].address));
    Put32(f, 4, 0xFFFFFFFF);
    Put32(f, 8, static_cast<std::uint32_t>(f.size()));
    Put16(f, 12, static_cast<unsigned>(o.keyLen));
    f[14] = o.unique ? 1 : 0;
    PutText(f, 16, o.expr);
    for (const auto& n : t.nodes) {
        const std::size_t p = static_cast<std::size_t>(n.address);
        if (!n.leaf) {
            PutFoxBranch(f, t, n, o.keyLen, false);
            continue;
        }
        Put16(f, p, 2);
        Put16(f, p + 2, static_cast<unsigned>(n.keys.size()));
        // Unlike compact leaves, these are not linked to their neighbours.
        Put32(f, p + 4, 0xFFFFFFFF);
        Put32(f, p + 8, 0xFFFFFFFF);
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            const std::size_t e = p + 12 + i * static_cast<std::size_t>(o.keyLen + 4);
            PutText(f, e, n.keys[i].key);
            PutBe32(f, e + static_cast<std::size_t>(o.keyLen), static_cast<std::uint32_t>(n.keys[i].rec));
        }
    }
    f[static_cast<std::size_t>(t.nodes[static_cast<std::size_t>(t.root)].address)] |= 1;
    return f;
}

std::string WriteCompactIdx(const std::vector<IndexKey>& keys, const IndexOptions& o, CompactBits bits) {
    Tree t = BuildCompactTree(keys, o, bits);
    Assign(t, 1024, 512);
    std::string f(1024 + t.nodes.size() * 512, '\0');
    // The pages start right behind this 1024-byte header, at the address given to Assign.
    f.replace(0, 1024, CompactHeader(t.nodes[static_cast<std::size_t>(t.root)].address, o, 0x60));
    PutCompactTree(f, t, o, bits);
    return f;
}

std::string WriteCdx(const std::vector<IndexTag>& tags, CompactBits bits) {
    // Directory header, directory leaf, then per tag its header and pages.
    std::string f(1024 + 512, '\0');
    std::vector<IndexKey> dir;
    for (const auto& tag : tags) {
        Tree t = BuildCompactTree(tag.keys, tag.opts, bits);
        const std::int64_t headerAt = static_cast<std::int64_t>(f.size());
        // Page addresses count from the start of the whole file, so each tag begins from the
        // length reached so far.
        Assign(t, headerAt + 1024, 512);
        std::string part(1024 + t.nodes.size() * 512, '\0');
        // The new part is joined on before it is filled, because PutCompactTree writes at
        // addresses in the whole file, not in the part.
        std::string whole = f + part;
        whole.replace(static_cast<std::size_t>(headerAt), 1024,
                      CompactHeader(t.nodes[static_cast<std::size_t>(t.root)].address, tag.opts, 0x60));
        PutCompactTree(whole, t, tag.opts, bits);
        f = whole;
        // The directory is itself a compact index: its keys are tag names padded to 10, and its
        // record numbers are the offsets of the tag headers.
        dir.push_back({Padded(tag.name, 10), static_cast<std::int32_t>(headerAt)});
    }
    // Directory keys must ascend like those of any index, while tags may be passed in any order.
    std::sort(dir.begin(), dir.end(), [](const IndexKey& a, const IndexKey& b) { return a.key < b.key; });
    IndexOptions dirOpts;
    dirOpts.keyLen = 10;
    f.replace(0, 1024, CompactHeader(1024, dirOpts, 0xE0));
    // The directory is a single leaf and its result is not checked, so the tags must fit one page.
    // Each takes 6 bytes and at most 10 of name, so the 488 bytes hold at least 30.
    PutCompactLeaf(&f, 1024, dir, 10, ' ', {32, 8, 8}, 0xFFFFFFFF, 0xFFFFFFFF);
    f[1024] |= 1;
    return f;
}

// ---- MDX

std::string WriteMdx(const std::vector<IndexTag>& tags) {
    std::string f(2048, '\0');  // blocks 0-3: the file header with the tag directory
    f[0] = 2;
    Put16(f, 22, 1024);
    f[28] = static_cast<char>(tags.size());
    // Fields the engine does not read, kept as other readers expect them: directory entries,
    // entry length and the count of tags in use.
    f[24] = 48;
    f[25] = 32;
    f[27] = static_cast<char>(tags.size());
    const std::size_t firstTagBlock = 4;
    std::size_t nextBlock = firstTagBlock + tags.size();
    // Each tag header takes one block after the first four, and the pages then start on an even
    // block: with three tags the headers fill blocks 4 to 6 and the pages start at 8.
    if (nextBlock % 2) ++nextBlock;
    f.resize(nextBlock * 512, '\0');
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const auto& tag = tags[k];
        const auto& o = tag.opts;
        const int es = Align4(4 + o.keyLen);
        // The 12 bytes are the 8-byte page head and the block number of the extra child. A key of
        // 10 bytes makes entries of 16, so 63 fit.
        const std::size_t fits = static_cast<std::size_t>((1024 - 12) / es);
        Tree t = BuildLeafTree(tag.keys, Cap(o.maxKeys, fits), Cap(o.maxKeys, fits), false);
        // A page is 1024 bytes, two blocks, hence the step of 2.
        Assign(t, static_cast<std::int64_t>(nextBlock), 2);
        nextBlock += t.nodes.size() * 2;
        f.resize(nextBlock * 512, '\0');
        // Directory entries are 32 bytes each from offset 544, so the 2048 bytes have room for 47
        // tags before the first tag header.
        Put32(f, 544 + 32 * k, static_cast<std::uint32_t>(firstTagBlock + k));
        PutText(f, 544 + 32 * k + 4, tag.name.substr(0, 10));
        const std::size_t th = (firstTagBlock + k) * 512;
        Put32(f, th, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(t.root)].address));
        f[th + 8] = static_cast<char>((o.descending ? 0x08 : 0) | (o.unique ? 0x40 : 0));
        f[th + 9] = o.type;
        Put16(f, th + 12, static_cast<unsigned>(o.keyLen));
        Put16(f, th + 14, static_cast<unsigned>(fits));
        Put16(f, th + 18, static_cast<unsigned>(es));
        PutText(f, th + 24, o.expr);
        for (const auto& n : t.nodes) {
            const std::size_t p = static_cast<std::size_t>(n.address) * 512;
            Put16(f, p, static_cast<unsigned>(n.keys.size()));
            for (std::size_t i = 0; i < n.keys.size(); ++i) {
                const std::size_t e = p + 8 + i * static_cast<std::size_t>(es);
                // One field serves both kinds of page: a record number in a leaf, a child's block
                // in a branch.
                Put32(f, e, n.leaf ? static_cast<std::uint32_t>(n.keys[i].rec)
                                   : static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[i])].address));
                PutText(f, e + 4, n.keys[i].key);
            }
            if (!n.leaf)
                Put32(f, p + 8 + n.keys.size() * static_cast<std::size_t>(es),
                      static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children.back())].address));
        }
    }
    return f;
}

// ---- SIG20DA

std::string WriteSig20da(const std::vector<IndexKey>& keys, const IndexOptions& o, int storageCode) {
    const int es = 8 + o.keyLen;
    // The key count is stored in one byte, so short keys are held to 255 even where more would
    // fit.
    const std::size_t fits = std::min<std::size_t>(255, static_cast<std::size_t>((1024 - 6) / es));
    Tree t = BuildLeafTree(keys, Cap(o.maxKeys, fits), Cap(o.maxKeys, fits), false);
    Assign(t, 1, 1);  // page 0 stays unused: a position on it reads as not positioned
    // Two extra pages: the file header and the unused page 0. Page n therefore lies at (n + 1) *
    // 1024.
    std::string f((t.nodes.size() + 2) * 1024, '\0');
    Put16(f, 0, 0x20DA);
    Put32(f, 2, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(t.root)].address));
    Put16(f, 52, static_cast<unsigned>(o.keyLen));
    Put16(f, 56, static_cast<unsigned>(es));
    // The length of the expression with an ending zero, rounded up to an even number: both 4 and 5
    // characters give 6.
    Put16(f, 60, static_cast<unsigned>((o.expr.size() + 2) & ~1u));
    f[64] = static_cast<char>(storageCode);
    f[65] = o.unique ? 1 : 0;
    PutText(f, 112, o.expr);
    for (const auto& n : t.nodes) {
        const std::size_t p = static_cast<std::size_t>(n.address + 1) * 1024;
        f[p] = n.leaf ? 1 : 0;
        f[p + 1] = static_cast<char>(n.keys.size());
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            const std::size_t e = p + 2 + i * static_cast<std::size_t>(es);
            if (!n.leaf) Put32(f, e, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[i])].address));
            // Record numbers are stored counting from 0, so record 1 is written as 0.
            Put32(f, e + 4, static_cast<std::uint32_t>(n.keys[i].rec - 1));
            PutText(f, e + 8, n.keys[i].key);
        }
        if (!n.leaf)
            Put32(f, p + 2 + n.keys.size() * static_cast<std::size_t>(es),
                  static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children.back())].address));
    }
    return f;
}

// ---- NSX

namespace {

std::string PackNsx(const std::string& key, int from, char fill) {
    // Trailing fill is dropped, but not past from: a key whose remaining bytes are all fill packs
    // to nothing.
    int last = static_cast<int>(key.size());
    while (last > from && key[static_cast<std::size_t>(last - 1)] == fill) --last;
    std::string out;
    for (int i = from; i < last;) {
        const char c = key[static_cast<std::size_t>(i)];
        int run = 1;
        while (i + run < last && key[static_cast<std::size_t>(i + run)] == c && run < 255) ++run;
        // A run costs three bytes (FF, count, character), so it pays from four equal bytes on:
        // AAAAAB packs to FF 05 A B. The count is one byte, so a run stops at 255.
        if (run >= 4) {
            out += '\xFF';
            out += static_cast<char>(run);
            out += c;
            i += run;
        } else {
            // FF opens a run, so a literal FF is written as FF 01; a count of 1 cannot be mistaken
            // for a run, as those start at 4.
            if (c == '\xFF') out += "\xFF\x01";
            else out += c;
            ++i;
        }
    }
    return out;
}

void PutRec(std::string& f, std::size_t at, std::int32_t rec, int size) {
    // Writes the lowest byte first, and bytes beyond size are dropped, so the record number has to
    // fit: 300 in two bytes is 2C 01.
    for (int i = 0; i < size; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(rec) >> (8 * i)) & 0xFF);
}

}  // namespace

std::string WriteNsx(const std::vector<IndexTag>& tags, int leafRecSize) {
    std::string f(1024, '\0');
    f[2] = static_cast<char>(tags.size());
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const auto& tag = tags[k];
        const auto& o = tag.opts;
        const char fill = o.type == 'C' ? ' ' : '\0';
        // Reckons with the worst case, in which each key byte is an FF and packs to two. With
        // 2-byte record numbers and keys of 10 bytes an entry may take 24, so 42 fit in the 1018
        // bytes after the page head.
        const std::size_t leafFits = static_cast<std::size_t>(1018 / (leafRecSize + 2 + 2 * o.keyLen));
        const std::size_t branchFits = static_cast<std::size_t>((1024 - 8) / (8 + o.keyLen));
        Tree t = BuildRecordTree(tag.keys, Cap(o.maxKeys, leafFits), Cap(o.maxKeys, branchFits));
        const std::size_t headerAt = f.size();
        Assign(t, static_cast<std::int64_t>(headerAt + 1024), 1024);
        f.resize(headerAt + 1024 + t.nodes.size() * 1024, '\0');
        PutText(f, 14 + 16 * k, tag.name.substr(0, 11));
        // Directory entries are 16 bytes: up to 11 characters of name, then the offset of the
        // tag's header at byte 12.
        Put32(f, 14 + 16 * k + 12, static_cast<std::uint32_t>(headerAt));
        Put32(f, headerAt + 2, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(t.root)].address));
        // Types other than N, D and L are written with the code for characters.
        Put16(f, headerAt + 6, o.type == 'N' ? 0x0008 : o.type == 'D' ? 0x0020 : o.type == 'L' ? 0x0080 : 0x0400);
        Put16(f, headerAt + 8, static_cast<unsigned>(o.keyLen));
        f[headerAt + 10] = o.unique ? 1 : 0;
        Put16(f, headerAt + 12, o.descending ? 1 : 0);
        PutText(f, headerAt + 14, o.expr);

        // In-order walk: each leaf's first key is packed against the key just before it.
        std::string prev(static_cast<std::size_t>(o.keyLen), fill);
        bool leftmost = true;
        std::function<void(int)> walk = [&](int id) {
            const Node& n = t.nodes[static_cast<std::size_t>(id)];
            const std::size_t p = static_cast<std::size_t>(n.address);
            if (n.leaf) {
                f[p] = 2;
                f[p + 1] = static_cast<char>(leafRecSize);
                Put16(f, p + 2, static_cast<unsigned>(n.keys.size()));
                // The first leaf has no key before it, so its first key is packed against a key
                // made of fill alone.
                std::string base = leftmost ? std::string(static_cast<std::size_t>(o.keyLen), fill) : prev;
                leftmost = false;
                std::size_t at = p + 6;
                for (const auto& k : n.keys) {
                    PutRec(f, at, k.rec, leafRecSize);
                    // A repeated key is stored as its record number and a length byte, with no
                    // shared count. The shorter length, leafRecSize + 1, is what sets it apart
                    // from a key that packs to nothing, which takes leafRecSize + 2.
                    if (k.key == base) {
                        f[at + static_cast<std::size_t>(leafRecSize)] = static_cast<char>(leafRecSize + 1);
                        at += static_cast<std::size_t>(leafRecSize) + 1;
                    } else {
                        int shared = 0;
                        while (shared < o.keyLen && k.key[static_cast<std::size_t>(shared)] == base[static_cast<std::size_t>(shared)]) ++shared;
                        std::string packed = PackNsx(k.key, shared, fill);
                        // The length covers the whole entry: record number, length byte, shared
                        // count and packed bytes. With 2-byte record numbers, ANNA after ANN
                        // shares 3 bytes, packs to one and has length 5.
                        const int len = leafRecSize + 2 + static_cast<int>(packed.size());
                        f[at + static_cast<std::size_t>(leafRecSize)] = static_cast<char>(len);
                        f[at + static_cast<std::size_t>(leafRecSize) + 1] = static_cast<char>(shared);
                        PutText(f, at + static_cast<std::size_t>(leafRecSize) + 2, packed);
                        at += static_cast<std::size_t>(len);
                    }
                    base = k.key;
                }
                // The bytes used in the page, its 6-byte head included.
                Put16(f, p + 4, static_cast<unsigned>(at - p));
                prev = base;
                return;
            }
            f[p] = 1;
            f[p + 1] = 4;
            Put16(f, p + 2, static_cast<unsigned>(n.keys.size()));
            // The leftmost child stands in the page head, so each entry pairs a key with the child
            // to its right.
            Put32(f, p + 4, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[0])].address));
            walk(n.children[0]);
            for (std::size_t i = 0; i < n.keys.size(); ++i) {
                const std::size_t e = p + 8 + i * static_cast<std::size_t>(8 + o.keyLen);
                Put32(f, e, static_cast<std::uint32_t>(t.nodes[static_cast<std::size_t>(n.children[i + 1])].address));
                Put32(f, e + 4, static_cast<std::uint32_t>(n.keys[i].rec));
                PutText(f, e + 8, n.keys[i].key);
                // Must come before the walk into the right-hand child, whose first leaf is packed
                // against this separator and not against the last key of the leaf to the left.
                prev = n.keys[i].key;
                walk(n.children[i + 1]);
            }
        };
        walk(t.root);
    }
    return f;
}

}  // namespace qvtest
