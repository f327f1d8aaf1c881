#pragma once
// NTX index files: key expressions, the sorted key list held in memory, and reading and writing
// the file's B-tree. Internal to the table library.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dbfformat.h"
#include "status.h"

namespace zephor::table::detail {

// A key expression as the system writes them: terms joined by "+", each a field name,
// DTOS(field), UPPER(field) or STR(field[, len[, dec]]), without regard to case.
class KeyExpr {
public:
    // Parses `text` against the table's fields; false with a message when not understood.
    bool Parse(std::string_view text, const std::vector<DbfField>& fields, std::string& error);
    int Length() const { return length_; }
    int Decimals() const { return decimals_; }
    char Type() const { return type_; }  // 'C', 'N' or 'D'
    const std::string& Text() const { return text_; }
    // The key of a record (the raw record bytes, deletion flag first).
    std::string Eval(std::string_view record) const;

private:
    enum class Kind { Field, Dtos, Upper, Str };
    struct Term {
        Kind kind;
        int offset;  // in the record, deletion flag counted
        int width;   // of the field
        char type;
        int strLen;
        int strDec;
    };
    std::vector<Term> terms_;
    std::string text_;
    int length_ = 0;
    int decimals_ = 0;
    char type_ = 'C';
};

// An NTX number key: the number right-aligned in `len` with `dec` decimals, leading blanks as
// zeros; a negative number coded so that the bytes sort in numeric order.
std::string NumberKey(double v, int len, int dec);

uint64_t NextGeneration();

// One index file, shared by every cursor of this process that has it open.
class NtxIndex {
public:
    // Reads and checks the file; the key expression must fit the table's fields.
    Error Load(const std::filesystem::path& file, const std::vector<DbfField>& fields);
    // Writes the file from the entries (a new file, then renamed over the old one).
    Error Save();
    // Rebuilds the entries from keys already sorted.
    void Assign(std::vector<char> keys, std::vector<uint32_t> recnos);
    bool ChangedOnDisk() const;  // another process has replaced or rewritten the file

    const std::filesystem::path& File() const { return file_; }
    const KeyExpr& Expr() const { return expr_; }
    KeyExpr& Expr() { return expr_; }
    void SetFile(const std::filesystem::path& f) { file_ = f; }
    int KeyLen() const { return expr_.Length(); }

    size_t Size() const { return recnos_.size(); }
    std::string_view KeyAt(size_t i) const { return {keys_.data() + i * KeyLen(), static_cast<size_t>(KeyLen())}; }
    uint32_t RecAt(size_t i) const { return recnos_[i]; }

    // First position whose key is not below `key` (compared over key's length, at most KeyLen).
    size_t LowerBound(std::string_view key) const;
    // Position of the entry (key, recno), or Size() when it is not there.
    size_t Find(std::string_view key, uint32_t recno) const;
    void Insert(std::string_view key, uint32_t recno);
    bool Remove(std::string_view key, uint32_t recno);

    uint64_t generation = 0;  // bumped on every change, for the cursors' position caches

private:
    int Compare(size_t i, std::string_view key) const;
    void RememberDiskState();

    std::filesystem::path file_;
    KeyExpr expr_;
    std::vector<char> keys_;
    std::vector<uint32_t> recnos_;
    ino_t ino_ = 0;
    int64_t mtimeNs_ = 0;
    off_t size_ = 0;
};

}  // namespace zephor::table::detail
