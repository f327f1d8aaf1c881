// Value formatting: a field's value turned into its display text by the field's format word,
// second format word, width and decimals, with the document's separators, currency and time
// conventions; the format masks of fields; the widest text of a date format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qvwrun/expr/settings.h"

namespace qvexpr {

enum QvNumberStyle : uint32_t {
  NUM_STYLE_SCIENTIFIC = 1,
  NUM_STYLE_GENERAL = 2,
  NUM_STYLE_PERCENT = 4,
  NUM_STYLE_FIXED = 5,
  NUM_STYLE_CURRENCY = 6,
  NUM_STYLE_THOUSANDS = 7,
  NUM_ZERO_FILL = 0x100,
  NUM_BLANK_ZERO = 0x200,
};

enum QvAlignment { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2 };

// What formatting reads of a field.
struct QvFormatField {
  uint32_t typeFlags = 0;  // kind bits
  uint32_t format = 0;
  uint32_t format2 = 0;
  int width = 0;
  int decimals = 0;
  int valueCapacity = 0;  // characters a character field holds (its value size less 1)
  // Fields sized in physical units are fitted by the print driver's character widths: the size
  // in driver units (0: count characters) and whether the text also ends at the width in
  // characters (the page format's screen-fonts flag).
  int measuredSize = 0;
  bool alsoByCharacters = false;
};

// The print driver's width of one character of the field's font, in driver units.
using QvCharWidth = std::function<int(unsigned char)>;

struct QvFormattedValue {
  std::string text;
  std::string suffix;  // the part after a number, when asked for separately
  QvAlignment alignment = ALIGN_LEFT;
};

// The text of one value (in its buffer layout). separateSuffix puts the text that follows a
// number (")", "-", "%", a trailing currency) into suffix instead of the text.
QvFormattedValue FormatValueText(const QvDocSettings& settings, const QvFormatField& field, const uint8_t* value,
                                 bool inError, bool separateSuffix = false, const QvCharWidth& charWidth = {});

// A field's formatting worked out once for the many values a run formats of it: which road its
// values take (a plain text, a plain fixed-point number, or the general formatting) and what
// that road needs. Into gives FormatValueText's text. The settings must outlive the plan;
// their separators are read per value, so a change of them shows at once.
class QvFormatPlan {
 public:
  QvFormatPlan() = default;
  QvFormatPlan(const QvDocSettings& settings, const QvFormatField& field);

  // Whether the plan was made for these settings; the field layout it was made for.
  bool MadeFor(const QvDocSettings& settings) const { return settings_ == &settings; }
  const QvFormatField& Field() const { return field_; }
  // A caller's mark of when the plan was last found to fit its field (0: never); the plan only
  // keeps it.
  uint64_t CheckedAt() const { return checkedAt_; }
  void SetCheckedAt(uint64_t mark) { checkedAt_ = mark; }
  // `readable`: how many bytes may be read at `value`. A text is read a word at a time where
  // the field's whole value (its capacity) may be read; otherwise only up to its end.
  void Into(const uint8_t* value, bool inError, std::string& out, std::size_t readable = 0) const;
  // Into's text less its trailing blanks written at `dst`, for callers that set it straight into
  // a line; returns its length. A text longer than `room` is not written (its length is still
  // returned). Only the general road goes through `scratch`.
  std::size_t WriteTrimmed(const uint8_t* value, bool inError, char* dst, std::size_t room, std::size_t readable,
                           std::string& scratch) const;

 private:
  enum class Road : uint8_t { General, Text, Fixed };
  void General(const uint8_t* value, bool inError, std::string& out) const;

  const QvDocSettings* settings_ = nullptr;
  QvFormatField field_;
  Road road_ = Road::General;
  std::size_t textLimit_ = 0;  // characters a text is cut to
  int width_ = 0;
  int decimals_ = 0;
  double scale_ = 0;  // 10^decimals where numbers are written by their own digits, 0 elsewhere
  uint64_t checkedAt_ = 0;
};

std::string FormatDate(const std::string& month, const std::string& day, const std::string& year, uint32_t style);
std::string FormatTime(bool error, int hour, int minute, int second, uint32_t styleBits);
std::string FormatTimeIntl(const QvDocSettings& settings, bool error, int hour, int minute, int second,
                           bool blankBefore);
void InsertThousands(std::string& text, const QvDocSettings& settings);

// The placeholder text of a field ("999.99"); for times and datetimes with a time part the field's
// width becomes the mask's length.
std::string FormatMaskText(const QvDocSettings& settings, QvFormatField& field, std::string* suffix);

// Appends a character; a blank becomes the fill character (the mask's is the hard space).
void AppendFillChar(std::string& text, char c, unsigned char fill);

}  // namespace qvexpr
