#pragma once
// What the band engine reads: the records of its scan in report order, and the values of their
// fields as printed text, with the level events the totals follow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qvreport {

// Scan results of the engine.
inline constexpr int SCAN_RECORD = 0;
inline constexpr int SCAN_END_OF_DATA = 3075;
inline constexpr int SCAN_END_OF_LEVEL = 3076;

class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual int First() = 0;  // SCAN_RECORD, SCAN_END_OF_DATA or an engine error
    virtual int Next() = 0;
    // For the keep-together look-ahead: remember the scan position (and the values of the
    // current record) and go back to it. A source that cannot returns false and the look-ahead
    // stays off.
    virtual bool SavePosition() { return false; }
    virtual void RestorePosition() {}
    // Whether the last RestorePosition went back to the saved position. A scan left where the
    // look-ahead stopped would print the wrong records, so the run ends when it did not.
    virtual bool PositionRestored() const { return true; }
};

// The band engine's calls for each record after the first: the group keys are compared; when a
// level broke, its footers print (with `previous` values: those of the record before) and
// GroupBroke(level) follows; then the headers print, the page may end (PageEnded), and only then
// RecordRead() adds the record to the totals before its Record band prints. The first record is
// read into the totals before the Title. So page and group footers never count the record that
// follows them.
class ValueSource {
public:
    virtual ~ValueSource() = default;
    // Printed text of a field (a position in the definition's field list). `previous` asks for
    // the value of the record before a group break (footers and the Summary print those).
    virtual std::string Text(int field, bool previous) = 0;
    // The same text into `out`, whose storage the band engine hands back call after call so that
    // a source can format without allocating.
    virtual void TextInto(int field, bool previous, std::string& out) { out = Text(field, previous); }
    // The placeholder text of a numeric, date or time field's format ("999.99"), which the
    // alignment test prints in place of a value; empty when the source knows none.
    virtual std::string MaskText(int /*field*/) { return {}; }
    // The text less its trailing blanks written at `dst` (the line being put together), where
    // `room` bytes are free; returns its length. A longer text is not written: the caller asks
    // again at once with room for the length returned, and that call takes the text kept from
    // the first.
    virtual std::size_t WriteText(int field, bool previous, std::uint8_t* dst, std::size_t room) {
        if (field != keptField_ || previous != keptPrevious_) TextInto(field, previous, writeScratch_);
        keptField_ = -1;
        std::size_t n = writeScratch_.size();
        while (n > 0 && writeScratch_[n - 1] == ' ') --n;
        if (n > room) {
            keptField_ = field;
            keptPrevious_ = previous;
        } else {
            std::memcpy(dst, writeScratch_.data(), n);
        }
        return n;
    }
    // Presence by type, for print-when fields.
    virtual bool Present(int field, bool previous) = 0;
    // The group value in binary form, compared byte for byte to find breaks.
    virtual std::string GroupKey(int field) = 0;
    // Whether the group value is still `key`: asked for every record, so a source may compare
    // where the value stands instead of making its key.
    virtual bool GroupKeyIs(int field, std::string_view key) { return GroupKey(field) == key; }
    virtual double Number(int field) = 0;
    // Level events for totals: a record was read; levels from `level` inward broke; a page
    // ended; page numbers for PAGENO().
    virtual void RecordRead() {}
    virtual void GroupBroke(int level) {}
    virtual void PageEnded() {}
    virtual void PageNumber(int n) {}
    // Whether the table in `slot` takes part in the composite record: the current one, or
    // (`current` false) the one before the last break, as footers see it.
    virtual bool TableActive(int slot, bool current) { return true; }
    // A memo's text from character `offset` on, at most `count` characters: memos are read in
    // pieces. False when the memo cannot be read.
    virtual bool MemoText(int field, bool previous, std::size_t offset, std::size_t count, std::string& out) {
        std::string all = Text(field, previous);
        out = offset < all.size() ? all.substr(offset, count) : std::string();
        return true;
    }
    // The font of each character of a memo, in step with the text MemoText hands out: its style
    // bits, and its size << 16 | font number. Empty when the memo prints in its object's font
    // throughout. False when the memo cannot be read.
    virtual bool MemoStyles(int field, bool previous, std::vector<std::uint8_t>& style,
                            std::vector<std::uint32_t>& attribute) {
        style.clear();
        attribute.clear();
        return true;
    }

protected:
    std::string writeScratch_;  // WriteText's text before it is written
    int keptField_ = -1;        // the field whose text did not fit, kept for the call that follows
    bool keptPrevious_ = false;
};

}  // namespace qvreport
