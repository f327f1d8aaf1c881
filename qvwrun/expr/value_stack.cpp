// The value stack shared with the built-in functions: typed pushes and pops of numbers, dates,
// times, texts, field and table references and keywords, the type of the top entry, and the
// rotation of entries.
#include <cmath>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

constexpr std::size_t kStackBytes = QV_VALUE_STACK_LIMIT + 300;

}  // namespace

QvCalcEngine::QvCalcEngine() : stack_(kStackBytes) { frames_.reserve(QV_MAX_FRAMES); }
QvCalcEngine::~QvCalcEngine() = default;

QvFieldInfo QvCalcEngine::FieldInfoOf(int field) const {
  if (!fields_ || field < 0 || field >= fields_->FieldCount()) return {};
  return fields_->FieldInfo(field);
}

uint32_t QvCalcEngine::FieldKindOf(int field) const {
  if (!fields_ || field < 0 || field >= fields_->FieldCount()) return 0;
  return fields_->FieldKind(field);
}

const uint8_t* QvCalcEngine::PoppedFieldValue(uint8_t tag, uint32_t& field) const {
  std::memcpy(&field, &stack_[top_ - 6], 4);
  return fields_ ? fields_->FieldValue(static_cast<int>(field), tag == VAL_FIELD_PREV) : nullptr;
}

// ---- Pushes ----

void QvCalcEngine::EndPush(std::size_t payload, uint8_t flags, uint8_t tag) {
  stack_[top_ + payload] = flags;
  stack_[top_ + payload + 1] = tag;
  top_ += payload + 2;
  if (top_ > QV_VALUE_STACK_LIMIT) overflow_ = true;
}

void QvCalcEngine::PushNumber(double v) {
  if (overflow_) return;
  std::memcpy(&stack_[top_], &v, 8);
  EndPush(8, static_cast<uint8_t>(errorWord_), VAL_NUMBER);
}

void QvCalcEngine::PushDate(int32_t day) {
  if (overflow_) return;
  std::memcpy(&stack_[top_], &day, 4);
  EndPush(4, static_cast<uint8_t>(errorWord_), VAL_DATE);
}

void QvCalcEngine::PushTime(double micros) {
  if (overflow_) return;
  std::memcpy(&stack_[top_], &micros, 8);
  EndPush(8, static_cast<uint8_t>(errorWord_), VAL_TIME);
}

void QvCalcEngine::PushDateTime(int32_t day, double micros) {
  if (overflow_) return;
  std::memcpy(&stack_[top_], &day, 4);
  std::memcpy(&stack_[top_ + 4], &micros, 8);
  EndPush(12, static_cast<uint8_t>(errorWord_), VAL_DATETIME);
}

void QvCalcEngine::PushFieldRef(int field, bool previous) {
  if (overflow_) return;
  uint32_t n = static_cast<uint32_t>(field);
  std::memcpy(&stack_[top_], &n, 4);
  uint8_t flags = fields_ && field >= 0 ? fields_->FieldStatusBits(field, previous) : 0;
  EndPush(4, flags, previous ? VAL_FIELD_PREV : VAL_FIELD);
}

void QvCalcEngine::PushTableRef(int slot) {
  if (overflow_) return;
  uint32_t n = static_cast<uint32_t>(slot);
  std::memcpy(&stack_[top_], &n, 4);
  EndPush(4, 0, VAL_TABLE);
}

void QvCalcEngine::PushKeyword(uint8_t keywordClass, uint8_t code) {
  if (overflow_) return;
  stack_[top_] = code;
  EndPush(1, static_cast<uint8_t>(errorWord_), keywordClass);
}

void QvCalcEngine::PushString(const char* text, std::size_t length) {
  if (overflow_) return;
  if (length > QV_MAX_STRING) length = QV_MAX_STRING;
  std::memcpy(&stack_[top_], text, length);
  stack_[top_ + length] = 0;
  uint32_t n = static_cast<uint32_t>(length + 1);
  std::memcpy(&stack_[top_ + length + 1], &n, 4);
  EndPush(length + 5, static_cast<uint8_t>(errorWord_), VAL_STRING);
}

void QvCalcEngine::PushQuery() {
  if (overflow_) return;
  EndPush(0, static_cast<uint8_t>(errorWord_), VAL_QUERY);
}

void QvCalcEngine::PushNoArg() {
  if (overflow_) return;
  EndPush(0, 0, VAL_NO_ARG);
}

void QvCalcEngine::PushEmptyMemo() {
  if (overflow_) return;
  EndPush(0, 0, VAL_EMPTY_MEMO);
}

// ---- Entry walking ----

std::size_t QvCalcEngine::EntrySizeAt(std::size_t top) const {
  if (top < 2) return top;
  switch (stack_[top - 1]) {
    case VAL_NUMBER:
    case VAL_TIME: return 10;
    case VAL_FIELD:
    case VAL_DATE:
    case VAL_TABLE:
    case VAL_RESERVED:
    case VAL_FIELD_PREV: return 6;
    case VAL_NO_ARG:
    case VAL_EMPTY_MEMO:
    case VAL_QUERY: return 2;
    case VAL_DATETIME: return 14;
    case VAL_KEY_DATE_PART:
    case VAL_KEY_TIME_UNIT:
    case VAL_KEY_TIME_FORMAT: return 3;
    default: {
      if (top < 6) return top;
      uint32_t n;
      std::memcpy(&n, &stack_[top - 6], 4);
      std::size_t size = static_cast<std::size_t>(n) + 6;
      return size > top ? top : size;
    }
  }
}

uint8_t QvCalcEngine::TopTag() const { return top_ >= 2 ? stack_[top_ - 1] : 0; }

uint8_t QvCalcEngine::PopHeader(uint8_t& tag) {
  tag = stack_[top_ - 1];
  uint8_t flags = stack_[top_ - 2];
  errorWord_ |= flags;
  return flags;
}

void QvCalcEngine::DiscardTop() {
  if (overflow_ || top_ < 2) return;
  uint8_t tag;
  PopHeader(tag);
  top_ -= EntrySizeAt(top_);
}

// ---- Pops ----

double QvCalcEngine::PopNumberRaw() {
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  uint8_t flags = PopHeader(tag);
  double v = 0;
  if (tag == VAL_NUMBER) {
    std::memcpy(&v, &stack_[top_ - 10], 8);
  } else if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t n;
    const uint8_t* value = PoppedFieldValue(tag, n);
    if (value) {
      if (FieldKindOf(static_cast<int>(n)) == FT_NUMERIC) std::memcpy(&v, value, 8);
      else v = value[0] != 0 ? 1 : 0;
    }
  }
  top_ -= EntrySizeAt(top_);
  return flags ? 0 : v;
}

double QvCalcEngine::PopNumber() {
  double v = PopNumberRaw();
  return IsNullNumber(v) ? 0 : v;
}

double QvCalcEngine::PopRoundedInt() { return std::floor(PopNumber() + 0.5); }

int32_t QvCalcEngine::PopDayNumber() {
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  uint8_t flags = PopHeader(tag);
  int32_t day = 0;
  if (tag == VAL_DATE || tag == VAL_DATETIME) {
    std::memcpy(&day, &stack_[top_ - (tag == VAL_DATE ? 6 : 14)], 4);
  } else if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t n;
    const uint8_t* value = PoppedFieldValue(tag, n);
    uint32_t kind = FieldKindOf(static_cast<int>(n));
    if (value && (kind == FT_DATE || kind == FT_DATETIME)) std::memcpy(&day, value, 4);
    if (kind == FT_TIME) day = 0;
  } else if (tag == VAL_TIME) {
    day = 0;
  }
  top_ -= EntrySizeAt(top_);
  if (flags) return 0;
  if (day == BLANK_DATE || static_cast<uint32_t>(day) >= 0x800001FEu) return day;
  if (day < 0) {
    SetError();
    return BLANK_DATE;
  }
  if (day > LAST_DAY_NUMBER) {
    SetError();
    return 0;
  }
  return day;
}

int32_t QvCalcEngine::PopDate() {
  int32_t day = PopDayNumber();
  if (day != BLANK_DATE && static_cast<uint32_t>(day) >= 0x800001FEu) {
    SetError();
    return BLANK_DATE;
  }
  return day;
}

QvDateTime QvCalcEngine::PopDateTime() {
  if (overflow_ || top_ < 2) return {0, 0};
  uint8_t tag;
  uint8_t flags = PopHeader(tag);
  QvDateTime v;
  switch (tag) {
    case VAL_DATETIME:
      std::memcpy(&v.day, &stack_[top_ - 14], 4);
      std::memcpy(&v.time, &stack_[top_ - 10], 8);
      break;
    case VAL_DATE: {
      int32_t d;
      std::memcpy(&d, &stack_[top_ - 6], 4);
      v = DateAsDateTime(d);
      break;
    }
    case VAL_TIME: {
      double t;
      std::memcpy(&t, &stack_[top_ - 10], 8);
      v = TimeAsDateTime(t);
      break;
    }
    case VAL_FIELD:
    case VAL_FIELD_PREV: {
      uint32_t n;
      const uint8_t* value = PoppedFieldValue(tag, n);
      uint32_t kind = FieldKindOf(static_cast<int>(n));
      if (value) {
        if (kind == FT_DATE) {
          int32_t d;
          std::memcpy(&d, value, 4);
          v = DateAsDateTime(d);
        } else if (kind == FT_TIME) {
          double t;
          std::memcpy(&t, value + 4, 8);
          v = TimeAsDateTime(t);
        } else if (kind == FT_DATETIME) {
          std::memcpy(&v.day, value, 4);
          std::memcpy(&v.time, value + 4, 8);
        } else {
          v = {0, 0};
        }
      }
      break;
    }
    default: v = {0, 0}; break;
  }
  top_ -= EntrySizeAt(top_);
  if (flags) return {0, 0};
  if (IsBlankDateTime(v)) return v;
  bool partial = v.day != BLANK_DATE && static_cast<uint32_t>(v.day) >= 0x800001FEu;
  bool badDay = v.day != BLANK_DATE && !partial && !IsValidDayNumber(v.day);
  bool badTime = !IsNullNumber(v.time) && (v.time < 0 || std::isinf(v.time) || std::isnan(v.time));
  bool blankDayRealTime = v.day == BLANK_DATE && !IsNullNumber(v.time);
  if (badDay || badTime || blankDayRealTime) {
    SetError();
    return {0, 0};
  }
  return v;
}

double QvCalcEngine::PopTime() {
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  uint8_t flags = PopHeader(tag);
  double t = 0;
  if (tag == VAL_TIME) {
    std::memcpy(&t, &stack_[top_ - 10], 8);
  } else if (tag == VAL_DATETIME) {
    std::memcpy(&t, &stack_[top_ - 10], 8);
  } else if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t n;
    const uint8_t* value = PoppedFieldValue(tag, n);
    uint32_t kind = FieldKindOf(static_cast<int>(n));
    if (value && (kind == FT_TIME || kind == FT_DATETIME)) std::memcpy(&t, value + 4, 8);
  }
  top_ -= EntrySizeAt(top_);
  if (flags) return 0;
  if (IsNullNumber(t)) return t;
  if (t < 0 || std::isinf(t)) {
    SetError();
    return 0;
  }
  return t;
}

std::size_t QvCalcEngine::PopString(char* out) {
  out[0] = '\0';
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  uint8_t flags = PopHeader(tag);
  std::size_t len = 0;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t n;
    std::memcpy(&n, &stack_[top_ - 6], 4);
    QvFieldInfo info = FieldInfoOf(static_cast<int>(n));
    if (info.Kind() == FT_MEMO) {
      std::string memo;
      if (fields_) fields_->ReadMemoText(static_cast<int>(n), tag == VAL_FIELD_PREV, memo);
      len = std::min<std::size_t>(memo.size(), QV_MAX_STRING);
      std::memcpy(out, memo.data(), len);
    } else {
      const uint8_t* value = fields_ ? fields_->FieldValue(static_cast<int>(n), tag == VAL_FIELD_PREV) : nullptr;
      if (value) {
        len = strnlen(reinterpret_cast<const char*>(value), QV_MAX_STRING);
        std::memcpy(out, value, len);
      }
      if (!(info.typeFlags & FR_NOT_FROM_TABLE)) {
        std::size_t width = static_cast<std::size_t>(std::clamp(info.width, 0, QV_MAX_STRING));
        while (len < width) out[len++] = ' ';
      }
    }
  } else if (tag != VAL_NUMBER && tag != VAL_DATE && tag != VAL_DATETIME && tag != VAL_TIME && tag != VAL_TABLE &&
             tag != VAL_NO_ARG && tag != VAL_EMPTY_MEMO && tag != VAL_QUERY && tag != VAL_RESERVED &&
             tag != VAL_KEY_DATE_PART && tag != VAL_KEY_TIME_UNIT && tag != VAL_KEY_TIME_FORMAT) {
    std::size_t size = EntrySizeAt(top_);
    if (size >= 6) {
      len = std::min<std::size_t>(strnlen(reinterpret_cast<const char*>(&stack_[top_ - size]), size - 6),
                                  QV_STRING_REGISTER - 1);
      std::memcpy(out, &stack_[top_ - size], len);
    }
  }
  top_ -= EntrySizeAt(top_);
  if (flags) len = 0;
  out[len] = '\0';
  return len;
}

std::string QvCalcEngine::PopStdString() {
  char buf[QV_STRING_REGISTER];
  std::size_t n = PopString(buf);
  return std::string(buf, n);
}

int QvCalcEngine::PopTable() {
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  PopHeader(tag);
  uint32_t n = 0;
  if (tag == VAL_TABLE) std::memcpy(&n, &stack_[top_ - 6], 4);
  top_ -= EntrySizeAt(top_);
  return static_cast<int>(n);
}

int QvCalcEngine::PopFieldRef(bool& previous) {
  previous = false;
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  PopHeader(tag);
  int field = -1;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t n;
    std::memcpy(&n, &stack_[top_ - 6], 4);
    field = static_cast<int>(n);
    previous = tag == VAL_FIELD_PREV;
  }
  top_ -= EntrySizeAt(top_);
  return field;
}

int QvCalcEngine::PopKeyword(int& keywordClass) {
  keywordClass = 0;
  if (overflow_ || top_ < 2) return 0;
  uint8_t tag;
  PopHeader(tag);
  int code = 0;
  if (tag == VAL_KEY_DATE_PART || tag == VAL_KEY_TIME_UNIT || tag == VAL_KEY_TIME_FORMAT) {
    code = stack_[top_ - 3];
    keywordClass = tag;
  }
  top_ -= EntrySizeAt(top_);
  return code;
}

bool QvCalcEngine::PopOmittedArg() {
  if (overflow_ || top_ < 2) return false;
  if (TopTag() != VAL_NO_ARG) return false;
  top_ -= 2;
  return true;
}

// ---- Tests on the top value ----

bool QvCalcEngine::IsTopNumeric() const {
  if (overflow_) return true;
  uint8_t tag = TopTag();
  if (tag == VAL_NUMBER) return true;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t kind = FieldKindOf(TopFieldNumber());
    return kind == FT_NUMERIC || kind == FT_LOGICAL;
  }
  return false;
}

bool QvCalcEngine::IsTopString() const {
  if (overflow_) return true;
  uint8_t tag = TopTag();
  if (tag == VAL_STRING) return true;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    return FieldKindOf(TopFieldNumber()) == FT_CHARACTER;
  }
  return false;
}

bool QvCalcEngine::IsTopMemo() const {
  uint8_t tag = TopTag();
  if (tag == VAL_EMPTY_MEMO) return true;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    return FieldKindOf(TopFieldNumber()) == FT_MEMO;
  }
  return false;
}

int QvCalcEngine::TopFieldNumber() const {
  uint32_t n;
  std::memcpy(&n, &stack_[top_ - 6], 4);
  return static_cast<int>(n);
}

uint32_t QvCalcEngine::TopFieldKind() const {
  const int n = TopFieldNumber();
  if (!fields_ || n < 0 || n >= fields_->FieldCount()) return FT_CHARACTER;
  return fields_->FieldKind(n);
}

bool QvCalcEngine::IsTopDate() const {
  if (overflow_) return true;
  uint8_t tag = TopTag();
  if (tag == VAL_DATE) return true;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t kind = TopFieldKind();
    return kind == FT_DATE || kind == FT_DATETIME;
  }
  return false;
}

bool QvCalcEngine::IsTopDateOrTime() const {
  if (overflow_) return true;
  uint8_t tag = TopTag();
  if (tag == VAL_DATE || tag == VAL_DATETIME || tag == VAL_TIME) return true;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t kind = TopFieldKind();
    return kind == FT_DATE || kind == FT_DATETIME || kind == FT_TIME;
  }
  return false;
}

bool QvCalcEngine::IsTopTime() const {
  if (overflow_) return true;
  uint8_t tag = TopTag();
  if (tag == VAL_TIME) return true;
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    uint32_t kind = TopFieldKind();
    return kind == FT_TIME || kind == FT_DATETIME;
  }
  return false;
}

void QvCalcEngine::RotateValueStack(int n) {
  if (overflow_ || n <= 0) return;
  // Find the start of the entry n places below the top.
  std::size_t t = top_;
  for (int i = 0; i < n && t >= 2; ++i) t -= EntrySizeAt(t);
  if (t < 2) return;
  std::size_t size = EntrySizeAt(t);
  std::size_t start = t - size;
  uint8_t tmp[QV_STRING_REGISTER + 16];
  if (size > sizeof tmp) return;
  std::memcpy(tmp, &stack_[start], size);
  std::memmove(&stack_[start], &stack_[t], top_ - t);
  std::memcpy(&stack_[top_ - size], tmp, size);
}

}  // namespace qvexpr
