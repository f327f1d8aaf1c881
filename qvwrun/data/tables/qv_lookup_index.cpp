/*
 * Gives expression lookups a seek and a step on an index, both carried out by the engine's shared
 * reader. The opener asks the reader for a handle and wraps it in an object that owns it until
 * destruction. A lookup seeks a key first and then steps on through the same handle.
 */
#include "qvwrun/data/tables/qv_lookup_index.h"

#include <algorithm>
#include <cstring>

namespace qvdata {

QvEngineLookupIndex::QvEngineLookupIndex(QvIndexReader& reader, QvIndex* index) : reader_(reader), index_(index) {
    reader_.AllocIndexCache(index_);
}

QvEngineLookupIndex::~QvEngineLookupIndex() {
    // Both calls take the handle, so the one that closes it comes last.
    reader_.FreeIndexCache(index_);
    reader_.CloseIndex(index_);
}

int QvEngineLookupIndex::Seek(const std::uint8_t* key, std::size_t length, std::uint32_t& record) {
    // The reader reads a whole key (or the 8 bytes of a number) from the buffer it is given.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>({length, static_cast<std::size_t>(index_->m_nKeyLen), 8}) + 1, ' ');
    std::memcpy(buffer.data(), key, length);
    std::int32_t rec = 0;
    int r = reader_.IndexSeekLen(index_, buffer.data(), rec, static_cast<int>(length));
    if (r == IXR_NEAR) {
        // A near hit still lacks its record number, so the current entry is read back. If that
        // fails, record keeps the caller's value.
        std::vector<std::uint8_t> current(static_cast<std::size_t>(std::max(index_->m_nKeyLen + 1, 8)) + 8);
        if (reader_.IndexReadCurrent(index_, current.data(), rec) != IXR_DONE) return r;
    }
    if (r == IXR_DONE || r == IXR_NEAR) record = static_cast<std::uint32_t>(rec);
    return r;
}

int QvEngineLookupIndex::NextKey(std::vector<std::uint8_t>& key, std::uint32_t& record) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(index_->m_nKeyLen + 1, 8)) + 8);
    std::int32_t rec = 0;
    int r = reader_.IndexNext(index_, buffer.data(), rec);
    if (r != IXR_DONE) return r;
    // Outside NTX, a key that is not of type C comes back as 8 bytes whatever the key length says.
    const bool number = index_->KeyLetter() != 'C' && index_->m_nKind != NTX;
    key.assign(buffer.begin(), buffer.begin() + (number ? 8 : index_->m_nKeyLen));
    record = static_cast<std::uint32_t>(rec);
    return 0;
}

std::unique_ptr<qvexpr::QvLookupIndex> QvEngineLookupIndexOpener::Open(const std::string& path,
                                                                       const std::string& tagIn) {
    std::string tag = tagIn;
    QvIndex* index = nullptr;
    if (reader_.OpenIndex(path, index, 0, tag) != 0) return nullptr;
    return std::make_unique<QvEngineLookupIndex>(reader_, index);
}

}  // namespace qvdata
