#pragma once
// The engine's index reader: opens index files of nine kinds written by other programs, seeks
// keys and steps through them in index order. It never writes or locks an index (beyond the
// shared flock every engine file holds).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/data/tables/qv_file.h"
#include "qvwrun/data/tables/qv_index_cache.h"

namespace qvdata {

enum QvIndexKind : std::int32_t {
    NDX = 0,
    NTX = 1,
    IDX = 2,
    MDX = 3,
    SIG20DA = 4,
    COMPACT_IDX = 5,
    CDX = 6,
    WDX = 7,
    NSX = 8,
};

enum QvIndexStatus : std::int32_t {
    IXS_OK = 0,
    IXS_NO_MEMORY = 1,
    IXS_INVALID = 2,
    IXS_READ_ERROR = 3,
    IXS_TOO_MANY = 4,
    IXS_NO_INDEX = 6,
    IXS_CANNOT_OPEN = 7,
    IXS_TAG_MISSING = 9,
    IXS_BLOCK_SIZE = 10,
};

enum QvIndexResult : std::int32_t {
    IXR_DONE = 0,
    IXR_ERROR = 1,
    IXR_NO_KEY = 7,
    IXR_NEAR = 8,
    IXR_PAST_END = 9,
    IXR_BEFORE_FIRST = 11,
};

inline constexpr int QV_INDEX_LEVELS = 32;
inline constexpr int QV_MAX_INDEXES = 100;
inline constexpr int QV_INDEX_KEY_MAX = 256;

struct QvIndexLevel {
    std::int32_t m_nPage = 0;
    std::int32_t m_nKeys = 0;
    std::int32_t m_nEntry = 0;
    std::unique_ptr<std::uint8_t[]> m_pPage;
    const std::uint8_t* m_pView = nullptr;  // the page in the file's mapping, when it lies there
    std::unique_ptr<std::uint8_t[]> m_pLastKey;
    std::int32_t m_nLastKeyPage = 0;
    std::int32_t m_nLastKeyEntry = -1;

    // The bytes of page m_nPage where the level holds them (else the reader's shared buffer).
    const std::uint8_t* Held() const { return m_pView ? m_pView : m_pPage.get(); }
};

struct QvIndex {
    std::int32_t m_nKind = NDX;
    std::int32_t m_nPageSize = 512;
    QvFile m_file;
    std::int32_t m_nKeyLen = 0;
    std::int32_t m_nEntrySize = 0;
    std::int32_t m_nKeyType = 'C';  // low byte: letter; second byte: SIG20DA storage code
    std::int32_t m_nRoot = 0;
    std::array<QvIndexLevel, QV_INDEX_LEVELS> m_aPath;
    std::int32_t m_nDepth = 0;
    std::int32_t m_nSlot = 0;
    std::int32_t m_nPageBudget = 0;
    std::int32_t m_nTagLocator = 0;
    std::int32_t m_bDescending = 0;
    std::int32_t m_bNullableKey = 0;
    // Descents into child pages since the last seek. An honest tree is walked end to end with
    // one descent per page; a damaged one whose pages point back into the tree would be walked
    // without end, so the walk stops (status 2) past a few times the pages the file can hold.
    std::int64_t m_nDescents = 0;
    std::int64_t m_nDescentLimit = 0;
    // The character key the last step forward gave, while the walk goes on forward from it ("" when
    // there is none): the next must not come before it.
    std::string m_lastStepKey;
    QvPageCache m_pageCache;
    QvLeafCache m_leafCache;
    QvIndexMap m_map;

    char KeyLetter() const { return static_cast<char>(m_nKeyType & 0xFF); }
    void SetKeyLetter(char c) { m_nKeyType = (m_nKeyType & ~0xFF) | static_cast<std::uint8_t>(c); }
    int StorageCode() const { return (m_nKeyType >> 8) & 0xFF; }
};

struct QvIndexTag {
    std::int32_t m_nLocator = 0;
    std::string m_szTagName;
};
using QvIndexTagList = std::vector<QvIndexTag>;  // last directory entry first

// The character comparison of index keys that the collation selects (a, b, length, 1, case flag).
using QvKeyCompareFn = std::function<int(const char*, const char*, int, int, int)>;

// Key description of an open index (its header).
struct QvIndexKeyInfo {
    char type = 'C';
    std::string expression;
    std::uint8_t keyLength = 0;
    bool unique = false;
    bool descending = false;
};

class QvIndexReader {
public:
    QvIndexReader();
    ~QvIndexReader();
    QvIndexReader(const QvIndexReader&) = delete;
    QvIndexReader& operator=(const QvIndexReader&) = delete;

    // Settings read from the collation: DBCHARS (0: keys are OEM and converted to ANSI) and
    // INDEXCASE; the character comparison of keys.
    int m_nDbChars = 0;
    int m_nIndexCase = 0;
    QvKeyCompareFn m_keyCompare;

    std::int32_t m_nIndexStatus = IXS_OK;

    // Opening and closing (0 success, 1 failure with the status set).
    int OpenIndex(const std::string& path, QvIndex*& out, int option, std::string& tag);
    int OpenIndex(const std::string& path, QvIndex*& out, std::string tag = {}) { return OpenIndex(path, out, 0, tag); }
    int CloseIndex(QvIndex* index);
    int ReadIndexKeyInfo(QvIndex* index, QvIndexKeyInfo& out);

    // Page cache over the caller's handles (array of up to 100, null entries skipped, or ended by
    // the first null when stopAtNull).
    int AllocIndexCache(QvIndex* const* indexes, int count, bool stopAtNull);
    int FreeIndexCache(QvIndex* const* indexes, int count, bool stopAtNull);
    int AllocIndexCache(QvIndex* index) { return AllocIndexCache(&index, 1, false); }
    int FreeIndexCache(QvIndex* index) { return FreeIndexCache(&index, 1, false); }

    // Positioning; keys in the caller form (character bytes, 8-byte real for numbers and dates,
    // text for NTX numbers). Key buffers hold at least key length + 1 and at least 8 bytes.
    int IndexSeek(QvIndex* index, const void* key, std::int32_t& recNo);
    int IndexSeekLen(QvIndex* index, const void* key, std::int32_t& recNo, int length);
    int IndexNext(QvIndex* index, void* key, std::int32_t& recNo);
    int IndexPrev(QvIndex* index, void* key, std::int32_t& recNo);
    int IndexReadCurrent(QvIndex* index, void* key, std::int32_t& recNo);

    // Key forms and comparisons.
    int ToIndexKeyForm(std::uint8_t* key, QvIndex* index, int kind, int& overflow) const;
    int FromIndexKeyForm(std::uint8_t* key, QvIndex* index, int kind) const;
    static int EncodeBcdKey(double value, std::uint8_t* out12);
    static void DecodeBcdKey(const std::uint8_t* key12, double& out);
    static int CompareBcdKeys(const std::uint8_t* a, const std::uint8_t* b);
    int CompareIndexKeys(const std::uint8_t* stored, const std::uint8_t* search, int length, char letter) const;

private:
    int OpenIndexFile(const std::string& path, QvIndex** out, std::string& tag);
    int SetUpMultiTag(QvIndex& ix, const std::vector<std::uint8_t>& header, std::string& tag, int listMode);
    int ReadTagDirectory(QvFile& file, std::int64_t start, int keyLen, int kind);
    int ReadCdxDirectory(QvFile& file, std::int64_t root, int keyLen);
    int ResolveTag(std::string& tag, QvIndex& ix);
    void FreeTagList() { m_pTagList.clear(); }

    // Current index selection and pages.
    int CheckAndSelect(QvIndex* index, bool reload);
    int SelectIndex(QvIndex* index, bool noReload);
    void Deselect();
    int LoadIndexPage(std::int32_t page, bool reset, bool steal);
    const std::uint8_t* CurPage();
    QvIndexLevel& CurLevel() { return m_pCurIndex->m_aPath[m_nCurDepth]; }
    std::int64_t PageOffset(std::int32_t page) const;
    bool ValidatePage(const std::uint8_t* p, int keys) const;
    bool HasExtraChild() const;
    bool BranchKeysAreRecords() const;
    bool WalkedBackwards() const;
    static void ForgetPages(QvIndex& index, bool keepLeaves);

    // Page operations on the current level (layout-specific).
    int IsLeafPage();
    int PageKeyCount(const std::uint8_t* p) const;
    bool ChildPageOf(int entry, std::int32_t& child);
    bool ReadIndexEntry(std::uint8_t* key, std::int32_t& recNo);
    const QvDecodedLeaf* CurrentLeaf();
    bool ReadLeafEntry(const QvDecodedLeaf& leaf, int n, std::uint8_t* key, std::int32_t& recNo) const;
    bool DecodeNsxLeafKey(const std::uint8_t* page, int keyLen, char letter, std::uint8_t* key, std::int32_t& recNo,
                          int n);
    void InitNsxKey(std::uint8_t* key);
    bool ReadCurrentKey(std::uint8_t* key, std::int32_t& recNo);

    // Navigation.
    int SearchIndexPage(std::int32_t page, std::uint8_t* work, std::int32_t& recNo, int length, int overflow);
    int StepForward(std::uint8_t* key, std::int32_t& recNo);
    int StepBack(std::uint8_t* key, std::int32_t& recNo);
    int DescendToLast(std::uint8_t* key, std::int32_t& recNo);
    int FindResumeLevel();
    bool GoDown(std::int32_t child, bool reset, bool steal);
    int FinishRead(std::uint8_t* key, std::int32_t& recNo, void* out, std::int32_t& outRec);
    int Step(QvIndex* index, void* out, std::int32_t& recNo, bool forward);

    std::unique_ptr<std::uint8_t[]> m_pIndexBuffer;
    QvDecodedLeaf m_leafScratch;  // buffers for the next leaf to decode
    QvIndex* m_pCurIndex = nullptr;
    std::int32_t m_nCurDepth = 0;
    std::int32_t m_nCurIndexKind = 0;
    std::array<std::int32_t, QV_MAX_INDEXES> m_anIndexSlots{};
    std::vector<QvIndex*> m_cacheHandles;  // handles of the last AllocIndexCache, for stealing
    bool m_bWdxDirectory = false;
    std::int32_t m_nTagCount = 0;
    QvIndexTagList m_pTagList;
    std::string m_pszIndexPath;
    std::vector<std::unique_ptr<QvIndex>> m_open;  // every handle this reader gave out
};

}  // namespace qvdata
