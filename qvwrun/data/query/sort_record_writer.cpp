// Sort records made from the selected composite records: the record writer, the key type of a
// field, and the key entries of field values.
#include <cstring>
#include <string_view>

#include "qvwrun/data/query/sort.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/environment.h"

namespace qvscan {

// A record starts with 8 bytes plus 4 for each slot, cleared to zero, and the key entries follow.
// With 3 slots the first entry begins at offset 20. When even this head exceeds the capacity,
// nothing is written and fits_ is false from the start.
QvSortRecordWriter::QvSortRecordWriter(uint8_t* buffer, std::size_t capacity, int slots)
    : buffer_(buffer), capacity_(capacity), used_(8 + 4 * static_cast<std::size_t>(slots)) {
  if (used_ > capacity_) fits_ = false;
  else std::memset(buffer_, 0, used_);
}

// Once a piece has not fitted, fits_ stays false and later pieces are refused too, even smaller
// ones. Otherwise a short entry could land where a longer one was left out.
void QvSortRecordWriter::Put(const void* p, std::size_t n) {
  if (!fits_ || used_ + n > capacity_) {
    fits_ = false;
    return;
  }
  std::memcpy(buffer_ + used_, p, n);
  used_ += n;
}

void QvSortRecordWriter::AddText(std::string_view text, uint8_t flags) {
  Put(&flags, 1);
  const char hard = static_cast<char>(Collation().hardSpace);
  // The flag byte may already have failed to fit, so fits_ is tested again; the extra byte is for
  // the closing zero.
  if (!fits_ || used_ + text.size() + 1 > capacity_) {
    fits_ = false;
    return;
  }
  uint8_t* to = buffer_ + used_;
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  // The hard space is turned into a blank in the copy, so both sort alike and the caller's text
  // stays as it was.
  if (hard != ' ' && std::memchr(text.data(), hard, text.size()))
    std::replace(to, to + text.size(), static_cast<uint8_t>(hard), static_cast<uint8_t>(' '));
  used_ += text.size();
  buffer_[used_++] = 0;
}

void QvSortRecordWriter::AddDate(int32_t day, uint8_t flags) {
  // A blank day only adds the null flag; the four bytes are still written, so the entry keeps its
  // length.
  if (day == BLANK_DATE) flags |= SORT_KEY_NULL;
  Put(&flags, 1);
  Put(&day, 4);
}

void QvSortRecordWriter::AddLogical(bool v, uint8_t flags) {
  Put(&flags, 1);
  uint8_t b = v ? 1 : 0;
  Put(&b, 1);
}

void QvSortRecordWriter::AddDateTime(int32_t day, double time, uint8_t flags) {
  // Null needs both parts to be blank: a day without a time, or a time without a day, remains a
  // value.
  if (day == BLANK_DATE && IsNullNumber(time)) flags |= SORT_KEY_NULL;
  Put(&flags, 1);
  Put(&day, 4);
  Put(&time, 8);
}

void QvSortRecordWriter::AddTime(double time, uint8_t flags) {
  if (IsNullNumber(time)) flags |= SORT_KEY_NULL;
  Put(&flags, 1);
  Put(&time, 8);
}

// Kinds without a case here, memo among them, are sorted as text.
QvSortKeyType SortKeyTypeOf(uint32_t kind) {
  switch (kind & FT_KIND_MASK) {
    case FT_NUMERIC: return SK_NUMERIC;
    case FT_DATE: return SK_DATE;
    case FT_LOGICAL: return SK_LOGICAL;
    case FT_DATETIME: return SK_DATETIME;
    case FT_TIME: return SK_TIME;
    default: return SK_CHARACTER;
  }
}

void AddFieldKey(QvSortRecordWriter& w, const QvFieldSource& fields, int field, uint32_t kind, bool available) {
  const uint8_t flags = static_cast<uint8_t>((available ? SORT_KEY_AVAILABLE : 0) |
                                             (fields.FieldStatusBits(field, false) & SORT_KEY_STATE_MASK));
  // Memo text is read in full here, so it escapes the 254-byte limit that AddKeyValue sets for
  // text.
  if (kind == FT_MEMO) {
    std::string text;
    fields.ReadMemoText(field, false, text);
    w.AddText(text, flags);
    return;
  }
  AddKeyValue(w, kind, fields.FieldValue(field, false), flags);
}

void AddKeyValue(QvSortRecordWriter& w, uint32_t kind, const uint8_t* v, uint8_t flags) {
  // Stands in for a missing value: numbers read as 0 and text as empty, because strnlen stops at
  // the first zero.
  static const uint8_t zeros[16] = {};
  if (!v) v = zeros;
  switch (SortKeyTypeOf(kind)) {
    case SK_NUMERIC: {
      double x;
      std::memcpy(&x, v, 8);
      w.AddNumber(x, flags);
      break;
    }
    case SK_DATE: {
      int32_t d;
      std::memcpy(&d, v, 4);
      w.AddDate(d, flags);
      break;
    }
    case SK_LOGICAL: w.AddLogical(v[0] != 0, flags); break;
    case SK_DATETIME: {
      QvDateTime dt = ReadDateTime(v);
      w.AddDateTime(dt.day, dt.time, flags);
      break;
    }
    case SK_TIME: {
      double t;
      // The time lies behind four leading bytes, in bytes 4 to 11 of the value.
      std::memcpy(&t, v + 4, 8);
      w.AddTime(t, flags);
      break;
    }
    default: {
      const char* t = reinterpret_cast<const char*>(v);
      w.AddText(std::string_view(t, strnlen(t, 254)), flags);
      break;
    }
  }
}

}  // namespace qvscan
