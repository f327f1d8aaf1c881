// The stack evaluator: the value stack shared with the built-in functions, the interpreter loop,
// equality, ordering and the blank test, and the call frames of user functions.
#include <cmath>
#include <cstring>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

constexpr std::size_t kStackBytes = QV_VALUE_STACK_LIMIT + 300;

bool IsBlankText(const char* s) {
  for (; *s; ++s)
    if (!IsBlankChar(static_cast<unsigned char>(*s)) && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

// Turns space substitutes into blanks and cuts trailing white space, in place.
std::size_t RestoreAndTrim(char* s) {
  HardSpacesToBlanks(s);
  std::size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) --n;
  s[n] = '\0';
  return n;
}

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

uint8_t QvCalcEngine::TagBelow(int depth) const {
  std::size_t t = top_;
  for (int i = 0; i < depth && t >= 2; ++i) t -= EntrySizeAt(t);
  return t >= 2 ? stack_[t - 1] : 0;
}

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
    std::memcpy(&n, &stack_[top_ - 6], 4);
    const uint8_t* value = fields_ ? fields_->FieldValue(static_cast<int>(n), tag == VAL_FIELD_PREV) : nullptr;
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
    std::memcpy(&n, &stack_[top_ - 6], 4);
    const uint8_t* value = fields_ ? fields_->FieldValue(static_cast<int>(n), tag == VAL_FIELD_PREV) : nullptr;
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
      std::memcpy(&n, &stack_[top_ - 6], 4);
      const uint8_t* value = fields_ ? fields_->FieldValue(static_cast<int>(n), tag == VAL_FIELD_PREV) : nullptr;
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
    std::memcpy(&n, &stack_[top_ - 6], 4);
    const uint8_t* value = fields_ ? fields_->FieldValue(static_cast<int>(n), tag == VAL_FIELD_PREV) : nullptr;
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

// ---- Equality, ordering, blank test ----

bool QvCalcEngine::MatchMemoField(int field, bool previous, std::string_view pattern) {
  std::string memo;
  if (field >= 0 && fields_ && !fields_->ReadMemoText(field, previous, memo)) return false;
  return MatchMemoText(pattern, memo);
}

bool QvCalcEngine::PopEqual() {
  logicalFlag_ = true;
  if (IsTopNumeric()) {
    double b = PopNumber();
    double a = PopNumber();
    return CompareNumbers(a, b) == 0;
  }
  if (IsTopString()) {
    char right[QV_STRING_REGISTER];
    PopString(right);
    RestoreAndTrim(right);
    if (IsTopMemo()) {
      bool previous = false;
      int field = -1;
      if (TopTag() == VAL_EMPTY_MEMO) DiscardTop();
      else field = PopFieldRef(previous);
      return MatchMemoField(field, previous, right);
    }
    char left[QV_STRING_REGISTER];
    PopString(left);
    RestoreAndTrim(left);
    return MatchPattern(right, left) == 1;
  }
  if (IsTopDateOrTime() || TopTag() == VAL_DATETIME) {
    QvDateTime b = PopDateTime();
    QvDateTime a = PopDateTime();
    return CompareDateTimes(a, b) == 0;
  }
  int32_t b = PopDayNumber();
  int32_t a = PopDayNumber();
  return CompareDates(a, b) == 0;
}

int QvCalcEngine::PopCompare() {
  logicalFlag_ = true;
  if (IsTopNumeric()) {
    double b = PopNumber();
    double a = PopNumber();
    return CompareNumbers(a, b);
  }
  if (IsTopString()) {
    char right[QV_STRING_REGISTER], left[QV_STRING_REGISTER];
    PopString(right);
    PopString(left);
    RestoreAndTrim(right);
    RestoreAndTrim(left);
    const QvCollationSettings& c = Collation();
    int r = CompareTable().CompareText(right, left, c.comparisonsIdentical ? 1 : 0, c.compareCaseCombined ? 1 : 0);
    return -((r > 0) - (r < 0));
  }
  if (IsTopDateOrTime() || TopTag() == VAL_DATETIME) {
    QvDateTime b = PopDateTime();
    QvDateTime a = PopDateTime();
    const bool last = run_->BlankDatesLast();
    bool blankA = IsBlankDateTime(a) || (a.day == BLANK_DATE);
    bool blankB = IsBlankDateTime(b) || (b.day == BLANK_DATE);
    if (blankA) return blankB ? 0 : (last ? 1 : -1);
    if (blankB) return last ? -1 : 1;
    int d = CompareDates(a.day, b.day);
    if (d != 0) return d;
    if (IsNullNumber(a.time) || IsNullNumber(b.time)) return CompareTimes(a.time, b.time);
    return CompareNumbers(a.time, b.time);
  }
  int32_t b = PopDayNumber();
  int32_t a = PopDayNumber();
  if (a == BLANK_DATE) a = 0;
  if (b == BLANK_DATE) b = 0;
  return (a > b) - (a < b);
}

bool QvCalcEngine::PopIsBlank() {
  errorWord_ = 0;
  if (IsTopNumeric()) {
    double v = PopNumberRaw();
    return v == 0 || IsNullNumber(v);
  }
  if (IsTopString()) {
    char text[QV_STRING_REGISTER];
    PopString(text);
    RestoreAndTrim(text);
    return text[0] == '\0';
  }
  if (IsTopDate()) {
    uint8_t tag = TopTag();
    if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
      uint32_t kind = TopFieldKind();
      if (kind == FT_DATETIME) return IsBlankDateTime(PopDateTime());
    }
    return PopDayNumber() == BLANK_DATE;
  }
  uint8_t tag = TopTag();
  if (tag == VAL_DATETIME) return IsBlankDateTime(PopDateTime());
  if (tag == VAL_TIME || IsTopTime()) return IsNullNumber(PopTime());
  if (tag == VAL_EMPTY_MEMO) {
    DiscardTop();
    return true;
  }
  if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
    bool previous = false;
    int field = PopFieldRef(previous);
    std::string memo;
    if (!fields_ || !fields_->ReadMemoText(field, previous, memo)) return true;
    return IsBlankText(memo.c_str());
  }
  DiscardTop();
  return true;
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

// ---- Call frames ----

bool QvCalcEngine::PushCallFrame(int count) {
  if (static_cast<int>(frames_.size()) >= QV_MAX_FRAMES) return false;
  if (slotCount_ + count > QV_MAX_FRAME_SLOTS) return false;
  Frame f{};
  f.firstSlot = slotCount_;
  f.frameByte = static_cast<uint8_t>((count & 0x7F) | (logicalFlag_ ? 0x80 : 0));
  std::size_t t = top_;
  for (int i = count - 1; i >= 0; --i) {
    slots_[static_cast<std::size_t>(slotCount_ + i)] = t;
    t -= EntrySizeAt(t);
  }
  slotCount_ += count;
  frames_.push_back(f);
  return true;
}

void QvCalcEngine::PushParam(int n, bool previous) {
  if (overflow_ || frames_.empty()) return;
  const Frame& f = frames_.back();
  int count = f.frameByte & 0x7F;
  if (n < 0 || n >= count) {
    PushNumber(0);
    return;
  }
  std::size_t t = slots_[static_cast<std::size_t>(f.firstSlot + n)];
  std::size_t size = EntrySizeAt(t);
  std::memmove(&stack_[top_], &stack_[t - size], size);
  uint8_t& tag = stack_[top_ + size - 1];
  if (previous && tag == VAL_FIELD) {
    tag = VAL_FIELD_PREV;
    uint32_t field;
    std::memcpy(&field, &stack_[top_], 4);
    stack_[top_ + size - 2] = fields_ ? fields_->FieldStatusBits(static_cast<int>(field), true) : 0;
  }
  top_ += size;
  if (top_ > QV_VALUE_STACK_LIMIT) overflow_ = true;
}

void QvCalcEngine::PopCallFrame() {
  if (frames_.empty()) return;
  Frame f = frames_.back();
  frames_.pop_back();
  int count = f.frameByte & 0x7F;
  std::size_t begin = top_;
  if (count > 0) {
    std::size_t firstTop = slots_[static_cast<std::size_t>(f.firstSlot)];
    begin = firstTop - EntrySizeAt(firstTop);
  }
  slotCount_ = f.firstSlot;
  logicalFlag_ = (f.frameByte & 0x80) != 0;
  if (overflow_) return;
  std::size_t size = EntrySizeAt(top_);
  std::size_t resultStart = top_ - size;
  if (resultStart > begin) std::memmove(&stack_[begin], &stack_[resultStart], size);
  top_ = begin + size;
}

void QvCalcEngine::PushEmptyOfType(uint8_t resultType) {
  errorWord_ |= 1;
  switch (resultType) {
    case CALC_TYPE_CHARACTER: PushString("", 0); break;
    case CALC_TYPE_DATE: PushDate(0); break;
    case CALC_TYPE_DATETIME: PushDateTime(0, 0); break;
    case CALC_TYPE_TIME: PushTime(0); break;
    case CALC_TYPE_MEMO: PushEmptyMemo(); break;
    default: PushNumber(0); break;
  }
}

QvUserFunction* QvCalcEngine::FindUserFunction(int number) {
  number &= 0x7FFF;
  for (auto& u : udfs_)
    if (u->number == number) return u.get();
  return nullptr;
}

// ---- The interpreter ----

int QvCalcEngine::EvaluateExpression(std::span<const uint8_t> codeSpan, void* result, int capacity, uint32_t& errorOut,
                                     int& memoFromPrevious) {
  top_ = 0;
  overflow_ = false;
  errorWord_ = 0;
  logicalFlag_ = false;
  previousLogical_ = false;
  memoFromPrevious = 0;
  // A frame left open by an evaluation that stopped inside a user function must not eat into the
  // next evaluation's frames.
  frames_.clear();
  slotCount_ = 0;
  if (capacity <= 0) capacity = QV_MAX_STRING;

  struct Return {
    const uint8_t* code;
    std::size_t size;
    std::size_t ip;
  };
  Return returns[QV_MAX_FRAMES];
  int depth = 0;
  const uint8_t* code = codeSpan.data();
  std::size_t size = codeSpan.size();
  std::size_t ip = 0;

  auto endWithError = [&](int r) {
    errorOut = errorWord_;
    return r;
  };

  while (true) {
    if (ip >= size) return endWithError(EVAL_BAD_OPCODE);
    const uint8_t op = code[ip];
    const std::size_t isz = InstructionSize(code + ip, size - ip);
    if (isz == 0 || ip + isz > size) return endWithError(EVAL_BAD_OPCODE);
    const uint8_t* operand = code + ip + 1;
    std::size_t next = ip + isz;
    logicalFlag_ = false;
    switch (op) {
      case CALC_ADD:
      case CALC_SUB:
      case CALC_MUL:
      case CALC_PERCENT: {
        double b = PopNumber();
        double a = PopNumber();
        double r = op == CALC_ADD ? a + b : op == CALC_SUB ? a - b : op == CALC_MUL ? a * b : a * b / 100.0;
        PushNumber(r);
        break;
      }
      case CALC_DIV: {
        double b = PopNumber();
        double a = PopNumber();
        if (b == 0) {
          errorWord_ |= 1;
          PushNumber(0);
        } else {
          PushNumber(a / b);
        }
        break;
      }
      case CALC_POW: {
        double b = PopNumber();
        double a = PopNumber();
        if ((a == 0 && b == 0) || (a < 0 && b != std::trunc(b))) {
          errorWord_ = 1;
          PushNumber(0);
        } else {
          PushNumber(std::pow(a, b));
        }
        break;
      }
      case CALC_PLUS: break;
      case CALC_NEG: PushNumber(-PopNumber()); break;
      case CALC_NUMBER: {
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        PushNumber(ReadOperand<double>(operand + 1));
        errorWord_ = saved;
        break;
      }
      case CALC_STRING: {
        uint32_t n = ReadOperand<uint32_t>(operand);
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        const char* text = reinterpret_cast<const char*>(operand + 4);
        PushString(text, n == 0 ? 0 : strnlen(text, n - 1));
        errorWord_ = saved;
        break;
      }
      case CALC_DATE: {
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        PushDate(ReadOperand<int32_t>(operand));
        errorWord_ = saved;
        break;
      }
      case CALC_DATETIME: {
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        PushDateTime(ReadOperand<int32_t>(operand), ReadOperand<double>(operand + 4));
        errorWord_ = saved;
        break;
      }
      case CALC_TIME: {
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        PushTime(ReadOperand<double>(operand));
        errorWord_ = saved;
        break;
      }
      case CALC_FIELD:
      case CALC_FIELD_PREV: {
        uint32_t n = ReadOperand<uint32_t>(operand);
        if (!fields_ || n >= static_cast<uint32_t>(fields_->FieldCount())) return endWithError(EVAL_BAD_OPCODE);
        PushFieldRef(static_cast<int>(n), op == CALC_FIELD_PREV);
        break;
      }
      case CALC_TABLE: PushTableRef(static_cast<int>(ReadOperand<uint32_t>(operand))); break;
      case CALC_CALL: {
        uint32_t word = ReadOperand<uint32_t>(operand);
        argCount_ = operand[4];
        const int slot = static_cast<int>(word & 0x7FFF);
        if (word & 0x8000) logicalFlag_ = true;
        const QvCalcFunction* f = BuiltinFunction(slot);
        if (!f || !f->evaluate) return endWithError(EVAL_UNKNOWN_FUNCTION);
        if (f->resultType & 0x40) logicalFlag_ = true;
        const bool logical = logicalFlag_;
        const uint32_t saved = errorWord_;
        int r = f->evaluate(*this);
        if (slot != FN_ERROR) errorWord_ |= saved;
        if (r != 0) return endWithError(r);
        logicalFlag_ = logical;
        break;
      }
      case CALC_CALL_UDF: {
        uint32_t word = ReadOperand<uint32_t>(operand);
        int count = operand[4];
        QvUserFunction* u = FindUserFunction(static_cast<int>(word & 0x7FFF));
        if (!u) return endWithError(EVAL_UNKNOWN_FUNCTION);
        logicalFlag_ = (word & 0x8000) != 0;
        if (depth < QV_MAX_FRAMES && u->hasCode && !u->code.empty() && PushCallFrame(count)) {
          returns[depth++] = {code, size, next};
          code = u->code.data();
          size = u->code.size();
          next = 0;
        } else {
          for (int i = 0; i < count; ++i) DiscardTop();
          uint8_t type = u->resultType;
          if ((u->typeFlags & FT_KIND_MASK) == FT_MEMO) type = CALC_TYPE_MEMO;
          if (type & 0x40) type = CALC_TYPE_NUMERIC;
          PushEmptyOfType(type);
        }
        break;
      }
      case CALC_TRUE:
      case CALC_FALSE: {
        uint32_t saved = errorWord_;
        errorWord_ = 0;
        PushNumber(op == CALC_TRUE ? 1 : 0);
        errorWord_ = saved;
        logicalFlag_ = true;
        break;
      }
      case CALC_EQ:
      case CALC_NE: {
        bool eq = PopEqual();
        PushNumber((op == CALC_EQ) == eq ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_LE:
      case CALC_GE:
      case CALC_LT:
      case CALC_GT: {
        int c = PopCompare();
        bool r = op == CALC_LE ? c < 1 : op == CALC_GE ? c >= 0 : op == CALC_LT ? c < 0 : c >= 1;
        PushNumber(r ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_AND:
      case CALC_OR: {
        double b = PopNumber();
        double a = PopNumber();
        bool r = op == CALC_AND ? (a != 0 && b != 0) : (a != 0 || b != 0);
        PushNumber(r ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_NOT:
        PushNumber(PopNumber() == 0 ? 1 : 0);
        logicalFlag_ = true;
        break;
      case CALC_CONCAT:
      case CALC_CONCAT_TRIM: {
        char b[QV_STRING_REGISTER], a[QV_STRING_REGISTER];
        std::size_t lb = PopString(b);
        std::size_t la = PopString(a);
        if (op == CALC_CONCAT_TRIM)
          while (la > 0 && (IsBlankChar(static_cast<unsigned char>(a[la - 1])) || a[la - 1] == '\t' ||
                            a[la - 1] == '\r' || a[la - 1] == '\n'))
            --la;
        std::size_t take =
            std::min(lb, static_cast<std::size_t>(QV_MAX_STRING) - std::min<std::size_t>(la, QV_MAX_STRING));
        std::memcpy(a + la, b, take);
        la += take;
        a[la] = '\0';
        PushString(a, la);
        break;
      }
      case CALC_CONTAINS: {
        char b[QV_STRING_REGISTER], a[QV_STRING_REGISTER];
        std::size_t lb = PopString(b);
        std::size_t la = PopString(a);
        HardSpacesToBlanks(a);
        HardSpacesToBlanks(b);
        bool found = false;
        if (la > 0 && la <= lb) {
          const QvCollationSettings& c = Collation();
          for (std::size_t start = lb - la + 1; start-- > 0;) {
            if (CompareStringsN(a, b + start, static_cast<int>(la), c.comparisonsIdentical ? 1 : 0,
                                c.compareCaseCombined ? 1 : 0) == 0) {
              found = true;
              break;
            }
          }
        }
        PushNumber(found ? 1 : 0);
        logicalFlag_ = true;
        break;
      }
      case CALC_NO_ARG: PushNoArg(); break;
      case CALC_EMPTY_MEMO: PushEmptyMemo(); break;
      case CALC_DATE_DIFF: {
        int32_t b = PopDate();
        int32_t a = PopDate();
        if (a == BLANK_DATE || b == BLANK_DATE) {
          errorWord_ |= 1;
          PushNumber(0);
        } else {
          PushNumber(static_cast<double>(a) - b);
        }
        break;
      }
      case CALC_DATE_ADD:
      case CALC_DATE_SUB: {
        int32_t day;
        double n;
        if (op == CALC_DATE_ADD && (IsTopDate() || TopTag() == VAL_DATETIME)) {
          day = PopDate();
          n = PopNumber();
        } else {
          n = PopNumber();
          day = PopDate();
        }
        if (day == BLANK_DATE) {
          errorWord_ |= 1;
          PushDate(0);
        } else {
          double shift = std::trunc(n);
          if (op == CALC_DATE_SUB) shift = -shift;
          double r = static_cast<double>(day) + shift;
          PushDate(r < -2147483647.0 || r > 2147483646.0 ? INVALID_DATE : static_cast<int32_t>(r));
        }
        break;
      }
      case CALC_KEEP_ERROR:
        if (!overflow_ && top_ >= 2) stack_[top_ - 2] |= static_cast<uint8_t>(errorWord_);
        errorWord_ = 0;
        break;
      case CALC_PARAM:
      case CALC_PARAM_PREV: PushParam(static_cast<int>(ReadOperand<uint32_t>(operand)), op == CALC_PARAM_PREV); break;
      case CALC_JUMP_FALSE:
      case CALC_JUMP: {
        bool jump = true;
        if (op == CALC_JUMP_FALSE) jump = PopIsBlank();
        if (jump) {
          int32_t offset = ReadOperand<int32_t>(operand);
          long long target = static_cast<long long>(ip + 1) + offset;
          if (target < 0 || target > static_cast<long long>(size)) return endWithError(EVAL_BAD_OPCODE);
          next = static_cast<std::size_t>(target);
        }
        break;
      }
      case CALC_KEYWORD: PushKeyword(operand[0], operand[1]); break;
      case CALC_END: {
        if (depth > 0) {
          --depth;
          code = returns[depth].code;
          size = returns[depth].size;
          next = returns[depth].ip;
          PopCallFrame();
          break;
        }
        return [&]() {
          auto* out = static_cast<uint8_t*>(result);
          int status = EVAL_OK;
          uint8_t tag = TopTag();
          if (overflow_) tag = 0;
          if (tag == VAL_EMPTY_MEMO) {
            DiscardTop();
            if (fields_) fields_->CopyMemoValue(out, -1, false);
          } else if (tag == VAL_FIELD || tag == VAL_FIELD_PREV) {
            uint32_t n;
            std::memcpy(&n, &stack_[top_ - 6], 4);
            uint32_t kind = FieldKindOf(static_cast<int>(n));
            switch (kind) {
              case FT_LOGICAL: out[0] = PopNumber() != 0 ? 1 : 0; break;
              case FT_NUMERIC: {
                double v = PopNumberRaw();
                std::memcpy(out, &v, 8);
                break;
              }
              case FT_MEMO: {
                bool previous = false;
                int field = PopFieldRef(previous);
                if (fields_) fields_->CopyMemoValue(out, field, previous);
                memoFromPrevious = previous ? 1 : 0;
                break;
              }
              case FT_DATE: {
                int32_t d = PopDayNumber();
                std::memcpy(out, &d, 4);
                break;
              }
              case FT_DATETIME: {
                QvDateTime v = PopDateTime();
                std::memcpy(out, &v.day, 4);
                std::memcpy(out + 4, &v.time, 8);
                break;
              }
              case FT_TIME: {
                double t = PopTime();
                std::memcpy(out + 4, &t, 8);
                break;
              }
              default: {
                char text[QV_STRING_REGISTER];
                std::size_t len = PopString(text);
                if (len > static_cast<std::size_t>(capacity)) {
                  len = static_cast<std::size_t>(capacity);
                  status = EVAL_TRUNCATED;
                }
                std::memcpy(out, text, len);
                out[len] = 0;
                break;
              }
            }
            if (errorWord_ && kind != FT_MEMO) {
              std::size_t zero = kind == FT_LOGICAL                       ? 1
                                 : kind == FT_NUMERIC                     ? 8
                                 : kind == FT_DATE                        ? 4
                                 : kind == FT_DATETIME || kind == FT_TIME ? 12
                                                                          : 1;
              if (kind == FT_TIME) std::memset(out + 4, 0, 8);
              else std::memset(out, 0, zero);
            }
          } else if (tag == VAL_QUERY) {
            DiscardTop();
            std::string text = run_->QueryDescription();
            std::size_t len = text.size();
            if (len > static_cast<std::size_t>(capacity)) {
              len = static_cast<std::size_t>(capacity);
              status = EVAL_TRUNCATED;
            }
            std::memcpy(out, text.data(), len);
            out[len] = 0;
            if (errorWord_) out[0] = 0;
          } else if (tag == VAL_STRING) {
            char text[QV_STRING_REGISTER];
            std::size_t len = PopString(text);
            if (len > static_cast<std::size_t>(capacity)) {
              len = static_cast<std::size_t>(capacity);
              status = EVAL_TRUNCATED;
            }
            std::memcpy(out, text, len);
            out[len] = 0;
            if (errorWord_) out[0] = 0;
          } else if (tag == VAL_DATE) {
            int32_t d = PopDayNumber();
            if (errorWord_) d = 0;
            std::memcpy(out, &d, 4);
          } else if (tag == VAL_DATETIME) {
            QvDateTime v = PopDateTime();
            if (errorWord_) v = {0, 0};
            std::memcpy(out, &v.day, 4);
            std::memcpy(out + 4, &v.time, 8);
          } else if (tag == VAL_TIME) {
            double t = PopTime();
            if (errorWord_) t = 0;
            std::memcpy(out + 4, &t, 8);
          } else if (tag == VAL_NUMBER) {
            double v = PopNumberRaw();
            if (previousLogical_) {
              out[0] = (!errorWord_ && v != 0) ? 1 : 0;
            } else {
              if (errorWord_) v = 0;
              std::memcpy(out, &v, 8);
            }
          } else if (!overflow_) {
            DiscardTop();
            std::memset(out, 0, 8);
          }
          errorOut = errorWord_;
          if (status == EVAL_TRUNCATED) return static_cast<int>(EVAL_TRUNCATED);
          if (overflow_) return static_cast<int>(EVAL_STACK_OVERFLOW);
          return static_cast<int>(EVAL_OK);
        }();
      }
      default: return endWithError(EVAL_BAD_OPCODE);
    }
    previousLogical_ = logicalFlag_;
    ip = next;
  }
}

}  // namespace qvexpr
