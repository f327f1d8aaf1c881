#pragma once
// NTX index files: key expressions, and reading and changing the file's B-tree page by page.
// Internal to the table library.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <utility>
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

// One index file, shared by every cursor of this process that has it open. Its B-tree is read a
// page at a time as the cursors move, and a change reads and writes only the pages it touches:
// the pages on the way from the root to the entry, and those a split or a merge takes in.
class NtxIndex {
public:
    // A place in the order: the pages from the root down to the entry, each with the slot taken
    // (on the last page the entry's own). Empty: after the last entry.
    struct Pos {
        std::vector<std::pair<uint32_t, int>> path;
        bool AtEnd() const { return path.empty(); }
    };

    NtxIndex() = default;
    ~NtxIndex();
    NtxIndex(NtxIndex&& o) noexcept;
    NtxIndex& operator=(NtxIndex&& o) noexcept;
    NtxIndex(const NtxIndex&) = delete;
    NtxIndex& operator=(const NtxIndex&) = delete;

    // Reads and checks the header and the root page; the key expression must fit the table's
    // fields.
    Error Load(const std::filesystem::path& file, const std::vector<DbfField>& fields);
    // Makes the changes durable: entries given by Assign are written as a whole new file (renamed
    // over the old one); otherwise the pages written since are synced.
    Error Save();
    // Takes the entries of a build, keys already sorted; they replace the file on Save.
    void Assign(std::vector<char> keys, std::vector<uint32_t> recnos);
    // Numbers the entries anew after a pack: record r becomes renumbered[r]; entries of records
    // that were dropped (0) or lie beyond the list go. Written as a whole by Save.
    Error Renumber(const std::vector<uint32_t>& renumbered);
    bool ChangedOnDisk() const;  // another process has replaced or rewritten the file

    const std::filesystem::path& File() const { return file_; }
    const KeyExpr& Expr() const { return expr_; }
    KeyExpr& Expr() { return expr_; }
    void SetFile(const std::filesystem::path& f) { file_ = f; }
    int KeyLen() const { return expr_.Length(); }

    // Movement over the entries; false (and an end position) when there is none. Prev from the
    // end gives the last entry.
    bool First(Pos& p);
    bool Last(Pos& p);
    bool Next(Pos& p);
    bool Prev(Pos& p);
    // The first entry whose key is not below `key` (compared over key's length, at most KeyLen).
    bool LowerBound(std::string_view key, Pos& p);
    // The entry (key, recno); failing that, looked for by its record number alone (a stale key).
    bool Find(std::string_view key, uint32_t recno, Pos& p);
    std::string_view KeyAt(const Pos& p);
    uint32_t RecAt(const Pos& p);

    // False with the error when a page could not be read or written.
    bool Insert(std::string_view key, uint32_t recno);
    bool Remove(std::string_view key, uint32_t recno);
    const Error& LastError() const { return error_; }
    void ClearError() { error_ = {}; }

    uint64_t generation = 0;  // bumped on every change, for the cursors' position caches

private:
    struct Item {
        uint32_t child = 0;
        uint32_t recno = 0;
        std::string key;
    };
    struct Page {
        std::vector<Item> items;
        uint32_t trailing = 0;  // the child after the last item
        uint32_t Child(int slot) const { return slot < static_cast<int>(items.size()) ? items[slot].child : trailing; }
        void SetChild(int slot, uint32_t c) {
            if (slot < static_cast<int>(items.size())) items[slot].child = c;
            else trailing = c;
        }
    };

    const Page* Read(uint32_t offset);
    void TrimCache();
    Page* Writable(uint32_t offset);  // read, and marked to be written
    uint32_t NewPage();
    bool WriteChanged();
    bool Descend(uint32_t page, bool leftmost, Pos& p);
    bool AfterSlot(Pos& p);
    bool FixUnderflow(Pos& p);
    bool Fail(const std::string& why);
    Error OpenFile();
    Error ReadHeader(const std::vector<DbfField>& fields);
    Error WriteWhole();
    void RememberDiskState();
    void Forget();

    std::filesystem::path file_;
    KeyExpr expr_;
    int fd_ = -1;
    bool writable_ = false;
    uint32_t root_ = 0;
    int maxItems_ = 0;  // a page is split when it would hold more
    uint64_t end_ = 0;  // of the file, where new pages go
    std::unordered_map<uint32_t, Page> pages_;
    std::set<uint32_t> changed_;
    bool rootChanged_ = false;
    bool synced_ = true;
    // Entries of a build or a pack, written as a whole by Save.
    bool staged_ = false;
    std::vector<char> keys_;
    std::vector<uint32_t> recnos_;
    Error error_;
    ino_t ino_ = 0;
    int64_t mtimeNs_ = 0;
    off_t size_ = 0;
};

}  // namespace zephor::table::detail
