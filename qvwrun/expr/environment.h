// What the expression language needs of the rest of the runtime, as small interfaces: the field
// list and its values, the run and report facts the report functions read, the lookup engine,
// and the place outside libraries are loaded from. The engine object implements them over its
// own tables; tests use small fakes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/data/values/compare.h"

namespace qvexpr {

// The expression language works on the runtime values of the value services.
using namespace qvvalues;

struct QvUserFunction;

// Table numbers of fields that belong to no table slot.
inline constexpr int TABLE_TEXT_FILE = 240;
inline constexpr int TABLE_EXTRA_ALIAS = 252;
inline constexpr int TABLE_PAGE = 254;
inline constexpr int TABLE_NONE = 255;

// Role bits of a field's type-and-role word beside the kind bits.
enum QvFieldRole : uint32_t {
  FR_USES_PREVIOUS = 0x1,
  FR_HIDDEN_COPY = 0x2,
  FR_CALCULATED = 0x8,
  FR_PLACED = 0x10,
  FR_WORK_MARK = 0x20,
  FR_DEPENDS_ON_TOTAL = 0x40,
  FR_NOT_FROM_TABLE = 0x80,
  FR_RECNO_DEPENDENT = 0x400,
  FR_PAGE_DEPENDENT = 0x800,
  FR_UDF_LOOKUP = 0x1000,
  FR_PREVIOUS_NEEDED = 0x4000,
  FR_USED = 0x8000,
};
// Second flag word.
enum QvFieldFlags2 : uint32_t {
  FF2_NON_DATABASE = 0x2,
  FF2_QUERY_DEPENDENT = 0x8,
  FF2_MIXED_TOTAL_LEVELS = 0x20,
  FF2_PAGE_TOTAL = 0x40,
  FF2_EXCLUDED = 0x100,
};
// Extra flag byte.
enum QvFieldExtra : uint8_t {
  FX_OPEN_TABLE = 0x01,
  FX_TOTAL = 0x02,
  FX_PRE_TOTAL = 0x10,
  FX_SELF_REFERENCING = 0x40,
  FX_CALLS_LOOKUP = 0x80,
};

struct QvFieldInfo {
  std::string_view name;
  int table = TABLE_NONE;
  uint32_t typeFlags = 0;
  uint32_t flags2 = 0;
  uint8_t extra = 0;
  int32_t useWord = 0;  // -1: visible by name only while all fields are visible
  int width = 0;
  int decimals = 0;
  uint32_t format = 0;
  uint32_t format2 = 0;
  int dataLength = 0;           // a database field's length in the record
  uint16_t computedLength = 0;  // a calculated character field's longest value
  uint8_t resetLevel = 0;       // totals: 0-7, 254 page, 255 report

  uint32_t Kind() const { return typeFlags & FT_KIND_MASK; }
  bool IsTotal() const { return (extra & FX_TOTAL) != 0; }
};

// The field list as the expression language sees it. Positions are 0-based.
class QvFieldSource {
 public:
  virtual ~QvFieldSource() = default;
  virtual int FieldCount() const = 0;
  virtual QvFieldInfo FieldInfo(int position) const = 0;
  // The field's kind alone (FT_KIND_MASK of its type flags): the evaluator asks it for every
  // field operand, so a source may answer it without building the whole description.
  virtual uint32_t FieldKind(int position) const { return FieldInfo(position).Kind(); }
  // The value buffer in its type's layout: numeric f64, logical one byte, date i32, datetime
  // i32 + f64 (12 bytes), time f64 at offset 4 of 12 bytes, character NUL-terminated text.
  virtual const uint8_t* FieldValue(int position, bool previous) const = 0;
  // The flags byte a reference to the field carries (bit 1 = in error).
  virtual uint8_t FieldStatusBits(int position, bool previous) const { return 0; }
  // A memo's text; false when it cannot be read.
  virtual bool ReadMemoText(int position, bool previous, std::string& out) const {
    out.clear();
    return true;
  }
  // Probing changes the target field's type while an expression compiles.
  virtual void SetFieldType(int position, uint32_t typeFlags, int width, int decimals) {}
  // The parser found the field as the argument of PREVIOUS: its previous value must be kept.
  virtual void MarkPreviousNeeded(int position) {}
  // Stores a memo result: the memo reference of the field (its previous one when asked) into the
  // caller's result buffer. field -1 is the engine's empty memo. The default stores the number.
  virtual void CopyMemoValue(void* target, int position, bool previous) const {
    int32_t n = position;
    std::memcpy(target, &n, sizeof n);
  }
  virtual bool AllFieldsVisible() const { return true; }

  // Table slots 0-99: -1 when no occupied slot has this alias (compared without case, 8 chars).
  virtual int TableSlotByAlias(std::string_view alias) const { return -1; }
  virtual std::string TableAlias(int slot) const { return {}; }
  // The engine's extra alias (fields of table 252), empty when not set.
  virtual std::string ExtraAlias() const { return {}; }
  virtual int TextFileTableNumber() const { return TABLE_TEXT_FILE; }
  // Analysis: the table level of several referenced tables (the root of the deepest
  // one-to-many chain). The default takes the lowest slot.
  virtual int TableLevelRoot(const std::vector<int>& slots) const {
    int best = slots.empty() ? 0 : slots.front();
    for (int s : slots) best = std::min(best, s);
    return best;
  }
};

// The facts the report and run functions read; the defaults describe a run with nothing open.
class QvRunServices {
 public:
  virtual ~QvRunServices() = default;
  virtual int32_t PageNumber() const { return 1; }
  virtual int32_t CopyNumber() const { return 1; }
  virtual int32_t CompositeRecordCounter() const { return 0; }
  virtual uint32_t TableRecordNumber(int slot) const { return 0; }
  virtual bool TableRecordDeleted(int slot) const { return false; }
  virtual uint32_t TableRecordCount(int slot) const { return 0; }
  virtual bool TableScanning(int slot) const { return false; }
  // The table's file name as opened ("" when the slot has none).
  virtual std::string TableFileName(int slot) const { return {}; }
  // The table's name in a database container, or "" when no container lists it.
  virtual std::string ContainerTableName(int slot) const { return {}; }
  virtual std::string QueryDescription() const { return "Include all records"; }
  virtual std::string ScopeText(bool high) const { return {}; }
  virtual int32_t ControlRecordNumber() const { return 0; }
  // The value of a control field of the current run-control record (case-insensitive); false
  // when the run has no such value.
  virtual bool ControlValue(std::string_view name, std::string& value) const { return false; }
  virtual bool ReportFromLibrary() const { return false; }
  virtual std::string LibraryFileName() const { return {}; }
  // The document's report name and the name GetReportName gives (entry or display name).
  virtual std::string ReportName() const { return {}; }
  virtual std::string ReportDisplayName() const { return {}; }
  virtual std::string ProgramDirectory() const { return {}; }
  virtual std::string MasterFileName() const { return {}; }
  virtual std::string DefaultIndexExtension() const { return {}; }
  virtual bool BlankDatesLast() const { return false; }
  // Text read from tables in the OEM code page becomes ANSI unless the tables are ANSI.
  virtual std::string TableTextToAnsi(std::string_view text) const { return std::string(text); }
};

// The engine object's check of freshly compiled code against the places that may use it: a field
// whose value is QUERY() must be nothing but QUERY() and be referenced by no other expression, the
// filter or the selection rules; a user function must not call QUERY(). field is the target field
// (-1 none), function the target user function (null none), usesQuery what the analysis found.
// Returns 0 or a compile error code (56, 57, 59, 60) with its offset.
class QvUseCheck {
 public:
  virtual ~QvUseCheck() = default;
  virtual int CheckFieldInUse(int field, const QvUserFunction* function, std::span<const uint8_t> code, bool usesQuery,
                              int& offset) = 0;
};

// A lookup into a table outside the report's tree.
enum QvLookupKeyKind : int { LOOKUP_KEY_TEXT = 0, LOOKUP_KEY_NUMBER = 4, LOOKUP_KEY_DATE = 512 };

struct QvLookupRequest {
  std::string tableFile;  // qualified, with extension
  std::string indexFile;
  std::string tag;        // upper case, empty when none
  std::string fieldName;  // upper case
  int keyKind = LOOKUP_KEY_TEXT;
  std::string keyText;   // kind 0
  double keyNumber = 0;  // kinds 4 and 512 (a day number for NTX indexes, else a Julian number)
};

struct QvLookupResult {
  std::string raw;       // the field's bytes, at most the text limit
  bool decoded = false;  // a numeric field decoded into number
  double number = 0;
};

class QvLookupEngine {
 public:
  virtual ~QvLookupEngine() = default;
  // 0 found, 1 not found or failed.
  virtual int LookupSeek(const QvLookupRequest& request, QvLookupResult& result) = 0;
};

// The site's list of outside libraries that CDLL may load, and the loader.
class QvExternalLibraries {
 public:
  virtual ~QvExternalLibraries() = default;
  // Calls function(buffer) of the library; buffer holds the argument text (NUL-terminated, 8,001
  // bytes in all) and may be overwritten. Returns false when the library is not allowed, cannot
  // be loaded or has no such function; otherwise sets truth to the function's result.
  virtual bool Call(std::string_view library, std::string_view function, char* buffer, std::size_t size,
                    bool& truth) = 0;
};

// A field list held in plain memory: the parameters a user function's expression compiles
// against. Subclasses may fill in values through At.
class QvFieldList : public QvFieldSource {
 public:
  struct Field {
    std::string name;
    QvFieldInfo info;
    std::vector<uint8_t> value;     // current value buffer
    std::vector<uint8_t> previous;  // previous value buffer
    uint8_t status = 0;
    uint8_t previousStatus = 0;
    std::string memo;
  };

  int Add(std::string name, uint32_t typeFlags, int width = 10, int decimals = 0, int table = 0);

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  QvFieldInfo FieldInfo(int position) const override;
  const uint8_t* FieldValue(int position, bool previous) const override;
  uint8_t FieldStatusBits(int position, bool previous) const override;
  bool ReadMemoText(int position, bool previous, std::string& out) const override;
  void SetFieldType(int position, uint32_t typeFlags, int width, int decimals) override;

 protected:
  Field& At(int position) { return fields_.at(static_cast<std::size_t>(position)); }
  const Field& At(int position) const { return fields_.at(static_cast<std::size_t>(position)); }

 private:
  std::vector<Field> fields_;
};

}  // namespace qvexpr
