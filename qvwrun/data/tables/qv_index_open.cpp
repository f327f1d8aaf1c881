// Opening index files: format detection, tag directories, header set-up and validation.
#include "qvwrun/data/values/text.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_index.h"
#include "qvwrun/data/tables/qv_oem.h"

namespace qvdata {

namespace {

using qvvalues::EqualNoCase;

// The NUL-terminated text at off, ending at the latest at end, trailing blanks removed.
std::string TextAt(const std::vector<std::uint8_t>& h, std::size_t off, std::size_t end) {
    std::string s;
    // A header read shorter than its layout, such as the 14 bytes of a WDX, must not be read past
    // its end.
    end = std::min(end, h.size());
    for (std::size_t i = off; i < end && h[i] != 0; ++i) s.push_back(static_cast<char>(h[i]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Reads a whole header and makes sure the file could be measured first.
bool ReadHeader(QvFile& f, std::int64_t offset, std::vector<std::uint8_t>& buf, std::size_t count) {
    if (f.Size() < 0) return false;
    buf.assign(count, 0);
    // Offsets of tag headers come from the file itself, so a damaged locator may be negative.
    return offset >= 0 && f.ReadExact(offset, buf);
}

}  // namespace

QvIndexReader::QvIndexReader() = default;
QvIndexReader::~QvIndexReader() = default;

// The tag list serves this one opening and is freed whether or not it succeeds. out is written on
// success alone.
int QvIndexReader::OpenIndex(const std::string& path, QvIndex*& out, int /*option*/, std::string& tag) {
    QvIndex* handle = nullptr;
    int r = OpenIndexFile(path, &handle, tag);
    FreeTagList();
    if (r == 0) out = handle;
    return r;
}

// Finds the kind, then the tag, then reads the header fields and checks them. The slot is taken
// and the handle stored in m_open at the very end, so an early return destroys the handle, closes
// nothing else and leaves the slot free.
int QvIndexReader::OpenIndexFile(const std::string& pathIn, QvIndex** out, std::string& tag) {
    const std::string path = NormalizePath(pathIn);
    std::string ext;
    // A dot counts as the start of an extension if no slash follows it, so a dot in a directory
    // name is ignored.
    if (auto dot = path.rfind('.'); dot != std::string::npos && path.find('/', dot) == std::string::npos)
        ext = path.substr(dot + 1);
    const bool isWdx = EqualNoCase(ext, "wdx"), isIdx = EqualNoCase(ext, "idx"), isCdx = EqualNoCase(ext, "cdx"),
               isNsx = EqualNoCase(ext, "nsx"), isMdx = EqualNoCase(ext, "mdx");
    std::string memberDir;
    m_bWdxDirectory = isWdx;
    if (isWdx) {
        auto cut = path.find_last_of("/:");
        memberDir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    }
    m_pszIndexPath = path;
    m_nIndexStatus = IXS_OK;

    // In the slot table 0 is free and -1 is taken; CloseIndex sets the 0 again.
    auto freeSlot = std::find(m_anIndexSlots.begin(), m_anIndexSlots.end(), 0);
    if (freeSlot == m_anIndexSlots.end()) {
        m_nIndexStatus = IXS_TOO_MANY;
        return 1;
    }

    auto ix = std::make_unique<QvIndex>();
    if (ix->m_file.Open(path) != QvFile::OpenResult::Ok) {
        m_nIndexStatus = IXS_CANNOT_OPEN;
        return 1;
    }
    std::vector<std::uint8_t> h;
    if (!ReadHeader(ix->m_file, 0, h, isWdx ? 14 : 1024)) {
        m_nIndexStatus = IXS_READ_ERROR;
        return 1;
    }
    auto invalid = [this](QvIndexStatus s = IXS_INVALID) {
        m_nIndexStatus = s;
        return 1;
    };

    // The order of the tests matters: the wdx, cdx and nsx extensions decide first, then header
    // bytes, and NDX is what remains when nothing else fits. An idx file without the compact bit
    // is judged by its header like a file of any other name.
    int kind;
    if (isWdx) {
        if (h[0] != 0x33) return invalid();
        m_nTagCount = h[3];
        std::string base;
        // The name of the member files fills up to eight bytes, ended early by a NUL.
        for (int i = 4; i < 12 && h[i] != 0; ++i) base.push_back(static_cast<char>(h[i]));
        memberDir += base;
        kind = WDX;
    } else if (isCdx) {
        kind = CDX;
    } else if (isNsx) {
        m_nTagCount = h[2];
        if (m_nTagCount < 1 || m_nTagCount > 47) return invalid();
        kind = NSX;
    } else if (isIdx && (h[14] & 0x20)) {
        kind = COMPACT_IDX;
    } else if (Le16(&h[0]) == 0x20DA && Le16(&h[60]) == ((TextAt(h, 112, 1024).size() + 2) & ~1u)) {
        // Besides the signature, the length word must equal the expression plus its NUL, rounded
        // up to an even number: 5 characters give 6, and 6 give 8.
        kind = SIG20DA;
    } else if (h[22] != 0 && ((h[0] & ~0x31) == 0x06 || (h[0] & ~0x31) == 0x0E)) {
        // The mask ignores bits 0, 4 and 5 of the first byte, so 0x06, 0x07 and 0x37 pass alike.
        // Byte 22 is where the key expression starts and may not be empty.
        kind = NTX;
    } else if (h[16] > 1) {
        // Byte 16 begins the expression of a plain IDX, so a printable character there exceeds 1.
        // An NDX header has its key type word at that place.
        kind = IDX;
    } else if (Le16(&h[12]) == 0 || isMdx) {
        // Bytes 12 and 13 would be the key length of an NDX, so zero there rules that kind out.
        m_nTagCount = h[28];
        if (m_nTagCount < 1 || m_nTagCount > 47) return invalid();
        if (Le16(&h[22]) != 1024) return invalid(IXS_BLOCK_SIZE);
        kind = MDX;
    } else {
        kind = NDX;
    }
    ix->m_nKind = kind;

    // A kind with tags finds the tag asked for in its directory.
    if (kind == WDX || kind == CDX || kind == MDX || kind == NSX) {
        if (tag.empty()) return invalid(IXS_TAG_MISSING);
        // A CDX directory is itself a compact index, so its root and key length are passed; the
        // other kinds keep a plain table of entries at a fixed offset.
        const int r = kind == CDX ? ReadCdxDirectory(ix->m_file, Le32s(&h[0]), h[12])
                                  : ReadTagDirectory(ix->m_file, kind == MDX ? 544 : 14, 0, kind);
        if (r != 0 || ResolveTag(tag, *ix) != 0) return 1;
    }

    std::string expr;
    std::int64_t lengthToCheck = ix->m_file.Size();
    // Shared by NDX files and WDX members, whose headers have the same layout.
    auto setUpNdx = [&](const std::vector<std::uint8_t>& hd) {
        ix->m_nPageSize = 512;
        ix->m_nRoot = Le32s(&hd[0]);
        ix->m_nKeyLen = Le16(&hd[12]);
        ix->m_nKeyType = Le16(&hd[16]) != 0 ? 'N' : 'C';
        ix->m_nEntrySize = Le16(&hd[18]);
        expr = TextAt(hd, 24, 512);
    };

    switch (kind) {
        case WDX: {
            // The file open so far was the directory; the handle goes on with the member that
            // holds the keys. The third tag has locator 2, so base SALES gives SALES.W02.
            ix->m_file.Close();
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".W%02d", ix->m_nTagLocator);
            if (ix->m_file.Open(memberDir + suffix) != QvFile::OpenResult::Ok) return invalid(IXS_CANNOT_OPEN);
            std::vector<std::uint8_t> mh;
            if (!ReadHeader(ix->m_file, 0, mh, 1024)) return invalid(IXS_READ_ERROR);
            setUpNdx(mh);
            // The size taken earlier was that of the directory, while the checks below concern the
            // member.
            lengthToCheck = ix->m_file.Size();
            break;
        }
        case CDX: {
            std::vector<std::uint8_t> th;
            if (!ReadHeader(ix->m_file, ix->m_nTagLocator, th, 1024)) return invalid(IXS_READ_ERROR);
            ix->m_nPageSize = 512;
            ix->m_nRoot = Le32s(&th[0]);
            ix->m_nKeyLen = Le16(&th[12]);
            expr = TextAt(th, 512, 1024);
            ix->m_bDescending = th[502] & 0x01;
            ix->m_bNullableKey = (th[14] & 0x02) ? 1 : 0;
            break;
        }
        case MDX: {
            std::vector<std::uint8_t> th;
            // An MDX locator counts blocks of 512 bytes: locator 6 means offset 3072. For CDX and
            // NSX it is the byte offset itself.
            if (!ReadHeader(ix->m_file, static_cast<std::int64_t>(ix->m_nTagLocator) * 512, th, 512))
                return invalid(IXS_READ_ERROR);
            ix->m_nPageSize = 1024;
            ix->m_nRoot = Le32s(&th[0]);
            ix->m_nKeyLen = Le16(&th[12]);
            ix->m_nKeyType = th[9];
            ix->m_nEntrySize = Le16(&th[18]);
            ix->m_bDescending = (th[8] & 0x08) ? 1 : 0;
            expr = TextAt(th, 24, 512);
            break;
        }
        case NSX: {
            std::vector<std::uint8_t> th;
            if (!ReadHeader(ix->m_file, ix->m_nTagLocator, th, 1024)) return invalid(IXS_READ_ERROR);
            ix->m_nPageSize = 1024;
            ix->m_nRoot = Le32s(&th[2]);
            ix->m_nKeyLen = Le16(&th[8]);
            switch (Le16(&th[6])) {
                case 0x0008: ix->m_nKeyType = 'N'; break;
                case 0x0020: ix->m_nKeyType = 'D'; break;
                case 0x0080: ix->m_nKeyType = 'L'; break;
                default: ix->m_nKeyType = 'C'; break;
            }
            ix->m_nEntrySize = 0;
            ix->m_bDescending = Le16(&th[12]) != 0 ? 1 : 0;
            expr = TextAt(th, 14, 1024);
            break;
        }
        case NTX:
            ix->m_nPageSize = 1024;
            ix->m_nRoot = Le32s(&h[4]);
            ix->m_nKeyLen = Le16(&h[14]);
            ix->m_bDescending = Le16(&h[280]) != 0 ? 1 : 0;
            ix->m_nKeyType = 'C';
            ix->m_nEntrySize = Le16(&h[16]);
            expr = TextAt(h, 22, 1024);
            break;
        case IDX:
        case COMPACT_IDX:
            ix->m_nPageSize = 512;
            ix->m_nRoot = Le32s(&h[0]);
            ix->m_nKeyLen = Le16(&h[12]);
            ix->m_bNullableKey = (h[14] & 0x02) ? 1 : 0;
            // A plain IDX has its expression inside the first 512 bytes, a compact one in the 512
            // bytes after them.
            expr = kind == IDX ? TextAt(h, 16, 512) : TextAt(h, 512, 1024);
            break;
        case SIG20DA: {
            ix->m_nPageSize = 1024;
            ix->m_nRoot = Le32s(&h[2]);
            ix->m_nKeyLen = Le16(&h[52]);
            int code = h[64];
            char letter = code == 1 ? 'C' : code == 2 ? 'D' : 'N';
            // Letter and storage code are packed into one number: code 2 with 'D' (68) gives 580.
            // The key conversions need the code, because 'N' alone does not tell integers from
            // reals.
            ix->m_nKeyType = letter + code * 256;
            ix->m_nEntrySize = Le16(&h[56]);
            expr = TextAt(h, 112, 1024);
            expr.resize(std::min<std::size_t>(expr.size(), Le16(&h[60])));
            break;
        }
        default:  // NDX
            setUpNdx(h);
            break;
    }

    const std::int64_t pageUnit = kind == MDX ? 1024 : ix->m_nPageSize;
    int exprLen = kind == SIG20DA ? Le16(&h[60]) : static_cast<int>(expr.size());
    // One byte beyond whole pages is accepted: with 512-byte pages, lengths of 2560 and 2561 pass
    // and 2562 does not. The limit on the key length also bounds what the fixed key buffers of the
    // navigation receive.
    bool ok = lengthToCheck > 0 && lengthToCheck % pageUnit <= 1 && exprLen >= 1 && exprLen <= 254 &&
              ix->m_nKeyLen >= 1 && ix->m_nKeyLen <= 250;
    // Pages of fixed layout must give each entry room for its pointers and key.
    if (ok && (kind == NDX || kind == WDX || kind == SIG20DA))
        ok = ix->m_nEntrySize >= ix->m_nKeyLen + 8 && ix->m_nEntrySize <= ix->m_nPageSize;
    if (ok && kind == MDX) ok = ix->m_nEntrySize >= ix->m_nKeyLen + 4 && ix->m_nEntrySize <= ix->m_nPageSize;
    if (!ok) return invalid();

    // The limit grows with the file, so that long walks fit: 10240 bytes in pages of 512 give 4 *
    // 21 = 84, plus twice the greatest depth. GoDown counts against it.
    ix->m_nDescentLimit = 4 * (lengthToCheck / ix->m_nPageSize + 1) + 2 * QV_INDEX_LEVELS;
    // Page 0 marks a path without position; a seek must come before the first step.
    ix->m_aPath[0].m_nPage = 0;
    ix->m_aPath[0].m_nEntry = 0;
    ix->m_nDepth = 0;
    ix->m_nSlot = static_cast<std::int32_t>(freeSlot - m_anIndexSlots.begin());
    *freeSlot = -1;
    *out = ix.get();
    // m_open owns the index from here on. The pointer in out stays valid through the move and
    // until CloseIndex.
    m_open.push_back(std::move(ix));
    return 0;
}

// m_nTagCount must have been set from the header before the call. If an entry cannot be read, the
// whole list is dropped, so a partial directory is not searched.
int QvIndexReader::ReadTagDirectory(QvFile& file, std::int64_t start, int /*keyLen*/, int kind) {
    FreeTagList();
    const int entrySize = kind == WDX ? 10 : kind == MDX ? 32 : 16;
    std::vector<std::uint8_t> e(static_cast<std::size_t>(entrySize));
    for (int k = 0; k < m_nTagCount; ++k) {
        if (!file.ReadExact(start + static_cast<std::int64_t>(k) * entrySize, e)) {
            FreeTagList();
            m_nIndexStatus = IXS_READ_ERROR;
            return 1;
        }
        QvIndexTag tag;
        int nameAt = kind == MDX ? 4 : 0;
        // A name may fill its field without a NUL: 10 bytes in WDX, 28 after the locator in MDX,
        // 12 before the locator in NSX.
        int nameMax = kind == WDX ? 10 : kind == MDX ? 28 : 12;
        for (int i = nameAt; i < nameAt + nameMax && e[i] != 0; ++i) tag.m_szTagName.push_back(static_cast<char>(e[i]));
        // WDX entries carry no locator, so the position in the directory takes its place and later
        // becomes the number in the member's suffix.
        tag.m_nLocator = kind == WDX ? k : kind == MDX ? Le32s(&e[0]) : Le32s(&e[12]);
        if (m_nDbChars == 0) OemToAnsi(tag.m_szTagName.data(), tag.m_szTagName.size());
        m_pTagList.push_back(std::move(tag));
    }
    return 0;
}

// Tag names are the keys of this index, and the record number of each is the offset of that tag's
// header. No count is stored in advance, so m_nTagCount is built up here.
int QvIndexReader::ReadCdxDirectory(QvFile& file, std::int64_t root, int keyLen) {
    FreeTagList();
    m_nTagCount = 0;
    auto fail = [this](QvIndexStatus s) {
        FreeTagList();
        m_nIndexStatus = s;
        return 1;
    };
    if (keyLen < 1 || keyLen > 250) return fail(IXS_INVALID);
    std::vector<std::uint8_t> node(512);
    std::int64_t pos = root;
    // Down the leftmost branch to the first leaf; a damaged file may loop, so the depth is bounded.
    for (int depth = 0;; ++depth) {
        if (depth >= QV_INDEX_LEVELS || pos < 0 || !file.ReadExact(pos, node)) return fail(IXS_READ_ERROR);
        if (node[0] & 0x02) break;
        pos = static_cast<std::int32_t>(Be32(&node[26]));
    }
    std::set<std::int64_t> seen;
    QvDecodedLeaf leaf;
    // Reads the leaves from left to right by the link at byte 8 until it is -1. Each page must be
    // a leaf and must decode, or the list is dropped.
    for (;;) {
        if (!seen.insert(pos).second) return fail(IXS_READ_ERROR);  // a sibling chain that loops
        if (!(node[0] & 0x02)) return fail(IXS_READ_ERROR);
        if (!DecodeCompactLeaf(node.data(), keyLen, ' ', leaf)) return fail(IXS_READ_ERROR);
        for (int i = 1; i <= leaf.Count(); ++i) {
            QvIndexTag tag;
            tag.m_szTagName.assign(reinterpret_cast<const char*>(leaf.Key(i)), static_cast<std::size_t>(keyLen));
            if (m_nDbChars == 0) OemToAnsi(tag.m_szTagName.data(), tag.m_szTagName.size());
            // Keys are padded to their full length, and a name with its padding would not equal
            // the one asked for.
            while (!tag.m_szTagName.empty() && (tag.m_szTagName.back() == ' ' || tag.m_szTagName.back() == 0))
                tag.m_szTagName.pop_back();
            tag.m_nLocator = leaf.recs[static_cast<std::size_t>(i - 1)];
            m_pTagList.push_back(std::move(tag));
            ++m_nTagCount;
        }
        std::int32_t right = Le32s(&node[8]);
        if (right == -1) break;
        pos = right;
        if (pos < 0 || !file.ReadExact(pos, node)) return fail(IXS_READ_ERROR);
    }
    return 0;
}

// On success the tag's locator is stored in ix; otherwise the result is 9 with IXS_TAG_MISSING
// set.
int QvIndexReader::ResolveTag(std::string& tag, QvIndex& ix) {
    // The list is searched from its last directory entry: of two equal names the later one wins.
    for (auto it = m_pTagList.rbegin(); it != m_pTagList.rend(); ++it) {
        if (!tag.empty() && EqualNoCase(it->m_szTagName, tag)) {
            ix.m_nTagLocator = it->m_nLocator;
            return 0;
        }
    }
    if (tag.empty()) {
        // Without a tag name the file's own name is tried: "reports/sales.cdx" looks for "sales".
        // On a match tag receives that name, so the caller learns which tag was used.
        std::string base = m_pszIndexPath;
        if (auto cut = base.find_last_of("/:"); cut != std::string::npos) base = base.substr(cut + 1);
        base = base.substr(0, 12);
        if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
        for (auto it = m_pTagList.rbegin(); it != m_pTagList.rend(); ++it)
            if (EqualNoCase(it->m_szTagName, base)) {
                ix.m_nTagLocator = it->m_nLocator;
                tag = base;
                return 0;
            }
    }
    m_nIndexStatus = IXS_TAG_MISSING;
    return 9;
}

// Ends the life of the handle: erasing it from m_open destroys the object, so the caller's pointer
// must not be used afterwards.
int QvIndexReader::CloseIndex(QvIndex* index) {
    if (!index) {
        m_nIndexStatus = IXS_NO_INDEX;
        return 1;
    }
    // SelectIndex writes the depth back into the index it leaves, which would touch a destroyed
    // object if this pointer remained.
    if (m_pCurIndex == index) m_pCurIndex = nullptr;  // the handle goes: nothing to keep
    if (index->m_nSlot >= 0 && index->m_nSlot < QV_MAX_INDEXES) m_anIndexSlots[index->m_nSlot] = 0;
    m_nIndexStatus = IXS_OK;
    index->m_file.Close();
    // This list holds plain pointers and must lose its entry before the object goes.
    std::erase(m_cacheHandles, index);
    std::erase_if(m_open, [index](const std::unique_ptr<QvIndex>& p) { return p.get() == index; });
    return 0;
}

// Reads the header from the file again and leaves selection and page path alone, so it can be
// called in the middle of a walk.
int QvIndexReader::ReadIndexKeyInfo(QvIndex* index, QvIndexKeyInfo& out) {
    if (!index) {
        m_nIndexStatus = IXS_NO_INDEX;
        return 1;
    }
    const int kind = index->m_nKind;
    // A WDX handle has its member file open by now, so its header is at offset 0 like that of an
    // NDX.
    std::int64_t at = kind == MDX ? static_cast<std::int64_t>(index->m_nTagLocator) * 512
                      : (kind == CDX || kind == NSX) ? index->m_nTagLocator
                                                     : 0;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(index->m_nPageSize) + 1, 0);
    if (!index->m_file.ReadExact(at, std::span(h.data(), static_cast<std::size_t>(index->m_nPageSize)))) {
        m_nIndexStatus = IXS_READ_ERROR;
        return 1;
    }
    const std::size_t end = static_cast<std::size_t>(index->m_nPageSize);
    out.type = index->KeyLetter();
    out.descending = index->m_bDescending != 0;
    switch (kind) {
    case NSX: out.keyLength = h[8]; out.expression = TextAt(h, 14, end); out.unique = h[10] != 0; break;
    case NDX:
    case WDX:
        out.keyLength = h[12];
        out.type = Le16(&h[16]) != 0 ? 'N' : 'C';
        out.expression = TextAt(h, 24, end);
        out.unique = h[23] != 0;
        break;
    case NTX: out.keyLength = h[14]; out.expression = TextAt(h, 22, end); out.unique = false; break;
    case MDX: out.keyLength = h[12]; out.expression = TextAt(h, 24, end); out.unique = (h[8] & 0x40) != 0; break;
    case SIG20DA: out.keyLength = h[52]; out.expression = TextAt(h, 112, end); out.unique = h[65] != 0; break;
    case IDX: out.keyLength = h[12]; out.expression = TextAt(h, 16, end); out.unique = (h[14] & 1) != 0; break;
    default: {  // COMPACT_IDX, CDX: the expression follows the header
        std::vector<std::uint8_t> next(end, 0);
        // These headers take two pages of 512 bytes, and the first read covered just the one
        // without the expression.
        if (!index->m_file.ReadExact(at + index->m_nPageSize, next)) {
            m_nIndexStatus = IXS_READ_ERROR;
            return 1;
        }
        out.keyLength = h[12];
        out.expression = TextAt(next, 0, end);
        out.unique = (h[14] & 1) != 0;
        break;
    }
    }
    return 0;
}

}  // namespace qvdata
