#pragma once
// The engine's index reader as the lookup functions of expressions see it: an opener that gives
// each looked-up table its own index handle, and the handle's seek and step.
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/data/tables/qv_index.h"
#include "qvwrun/expr/table_lookup.h"

namespace qvdata {

class QvEngineLookupIndex : public qvexpr::QvLookupIndex {
public:
    QvEngineLookupIndex(QvIndexReader& reader, QvIndex* index);
    ~QvEngineLookupIndex() override;
    QvEngineLookupIndex(const QvEngineLookupIndex&) = delete;
    QvEngineLookupIndex& operator=(const QvEngineLookupIndex&) = delete;

    int Kind() const override { return index_->m_nKind; }
    int KeyLength() const override { return index_->m_nKeyLen; }
    int Decimals() const override { return index_->m_nKind == NTX ? index_->m_nEntrySize : 0; }
    void SetKeyType(char letter) override { index_->SetKeyLetter(letter); }
    char KeyType() const override { return index_->KeyLetter(); }
    bool Unusable() const override { return index_->m_bNullableKey != 0; }
    int Seek(const std::uint8_t* key, std::size_t length, std::uint32_t& record) override;
    int NextKey(std::vector<std::uint8_t>& key, std::uint32_t& record) override;

private:
    QvIndexReader& reader_;
    QvIndex* index_;
};

class QvEngineLookupIndexOpener : public qvexpr::QvLookupIndexOpener {
public:
    explicit QvEngineLookupIndexOpener(QvIndexReader& reader) : reader_(reader) {}
    // Null when the file cannot be opened as an index (the reader's status tells why).
    std::unique_ptr<qvexpr::QvLookupIndex> Open(const std::string& path, const std::string& tag) override;

private:
    QvIndexReader& reader_;
};

}  // namespace qvdata
