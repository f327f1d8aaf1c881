#pragma once
// Small writers of index files of every kind the engine reads, from the file layouts. Keys are
// given in their stored form (exactly the key length), in the order the file keeps them. Pages
// hold at most maxKeys keys, so that small fixtures still make trees of several levels.
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct IndexKey {
    std::string key;
    std::int32_t rec = 0;
};

struct IndexOptions {
    int keyLen = 10;
    char type = 'C';
    std::string expr = "NAME";
    bool descending = false;
    bool unique = false;
    int maxKeys = 0;      // 0: as many as a page holds
    int decimals = 0;     // NTX: decimals of number keys
};

struct IndexTag {
    std::string name;
    std::vector<IndexKey> keys;
    IndexOptions opts;
};

// Bit layout of compact leaf entries: record number, duplicate count and trailing count bits.
struct CompactBits {
    int rec = 24, dup = 8, trail = 8;
};

std::string WriteNdx(const std::vector<IndexKey>& keys, const IndexOptions& o);
std::string WriteNtx(const std::vector<IndexKey>& keys, const IndexOptions& o);
std::string WriteIdx(const std::vector<IndexKey>& keys, const IndexOptions& o);
std::string WriteCompactIdx(const std::vector<IndexKey>& keys, const IndexOptions& o, CompactBits bits = {});
std::string WriteCdx(const std::vector<IndexTag>& tags, CompactBits bits = {});
std::string WriteMdx(const std::vector<IndexTag>& tags);
std::string WriteNsx(const std::vector<IndexTag>& tags, int leafRecSize = 4);
// storage code: 1 character, 2 date, 3 integer, 5 real
std::string WriteSig20da(const std::vector<IndexKey>& keys, const IndexOptions& o, int storageCode);
struct WdxFiles {
    std::string directory;
    std::vector<std::string> members;  // member k is base name + ".W%02d"
};
WdxFiles WriteWdx(const std::string& baseName, const std::vector<IndexTag>& tags);

// Stored forms, written independently of the engine's conversions.
std::string FoxReal(double v);           // ordered 8-byte real
std::string FoxInt(std::int32_t v);      // ordered 4-byte integer
std::string NtxNumber(double v, int width, int decimals);  // text with negatives coded
std::string MdxNumber(double v);         // 12-byte decimal key
std::string RawDouble(double v);
std::string Padded(const std::string& s, int len);

}  // namespace qvtest
