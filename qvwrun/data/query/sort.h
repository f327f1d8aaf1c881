// The external sort: sort records built from the selected composite records are sorted in memory
// runs, written to temporary run files, and merged up to 20 at a time with a heap into one output
// file. Run files lie in the system's temporary directory and are removed as they are merged and
// on every failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qvwrun/data/values/dates.h"

namespace qvexpr {
class QvFieldSource;
}

namespace qvscan {

// Selection and sorting work on the runtime values.
using namespace qvvalues;

// The rules and sort keys are compiled and read by the expression language.
using namespace qvexpr;

inline constexpr int SORT_END_OF_DATA = 3075;
inline constexpr int SORT_CANCELLED = 3074;
inline constexpr std::size_t SORT_DEFAULT_POOL = 524288;
// The in-memory sort of a run works in the pool behind the records: each record joining the run
// keeps this many bytes free for it (two radix copies of a folded key and an offset, or one
// quicksort entry). The records' offsets take the pool's last tenth, four bytes a record.
inline constexpr std::size_t SORT_ROOM_PER_RECORD = 24;
inline constexpr int SORT_MAX_KEYS = 8;
inline constexpr int SORT_MERGE_WIDTH = 20;

enum QvSortKeyType : uint8_t {
  SK_CHARACTER = 0,
  SK_NUMERIC = 1,
  SK_DATE = 2,
  SK_LOGICAL = 3,
  SK_DATETIME = 4,
  SK_TIME = 5,
};

struct QvSortKey {
  QvSortKeyType type = SK_CHARACTER;
  bool ascending = true;
};

// Key entry flag bits.
inline constexpr uint8_t SORT_KEY_AVAILABLE = 0x80;
inline constexpr uint8_t SORT_KEY_NULL = 0x08;
inline constexpr uint8_t SORT_KEY_STATE_MASK = 0x07;

// Where a key entry's value state (its SORT_KEY_STATE_MASK bits) sorts: plain values are rank 1,
// a state of rank 0 comes before them and states of rank 2 and 3 after them; entries of one
// rank other than 1 are equal.
inline int SortStateRank(uint8_t state) {
  if (state & 0x2) return 0;
  if (state == 0) return 1;
  if (state & 0x1) return 2;
  return 3;
}

// Writes one sort record: total length, sequence number, the record numbers of the table slots,
// then one key entry per key. The job fills in the length and the sequence number.
class QvSortRecordWriter {
 public:
  QvSortRecordWriter(uint8_t* buffer, std::size_t capacity, int slots);
  void SetSlot(int slot, uint32_t recordNumberAndFlags) {
    if (fits_) std::memcpy(buffer_ + 8 + 4 * static_cast<std::size_t>(slot), &recordNumberAndFlags, 4);
  }
  void AddText(std::string_view text, uint8_t flags = SORT_KEY_AVAILABLE);
  // Every record of a numeric sort adds one: kept here where the callers can inline it.
  void AddNumber(double v, uint8_t flags = SORT_KEY_AVAILABLE) {
    if (!(v < NULL_NUMBER || v > NULL_NUMBER)) flags |= SORT_KEY_NULL;  // as IsNullNumber
    if (!fits_ || used_ + 9 > capacity_) {
      fits_ = false;
      return;
    }
    buffer_[used_] = flags;
    std::memcpy(buffer_ + used_ + 1, &v, 8);
    used_ += 9;
  }
  void AddDate(int32_t day, uint8_t flags = SORT_KEY_AVAILABLE);
  void AddLogical(bool v, uint8_t flags = SORT_KEY_AVAILABLE);
  void AddDateTime(int32_t day, double time, uint8_t flags = SORT_KEY_AVAILABLE);
  void AddTime(double time, uint8_t flags = SORT_KEY_AVAILABLE);
  bool Fits() const { return fits_; }
  // The record's length, or 0 when it did not fit.
  std::size_t Finish() {
    if (!fits_) return 0;
    const uint32_t len = static_cast<uint32_t>(used_);
    std::memcpy(buffer_, &len, 4);
    return used_;
  }

 private:
  void Put(const void* p, std::size_t n);
  uint8_t* buffer_;
  std::size_t capacity_;
  std::size_t used_;
  bool fits_ = true;
};

using qvexpr::QvFieldSource;

// The key type of a field kind (QvFieldType bits).
QvSortKeyType SortKeyTypeOf(uint32_t fieldKind);
// Adds a field's current value as the next key entry: available is false when the field's table
// had no matching record; the field's value-state bits travel in the flag byte. The field's kind
// (QvFieldInfo::Kind) is looked up once by the caller that adds the keys of many records.
void AddFieldKey(QvSortRecordWriter& writer, const QvFieldSource& fields, int field, uint32_t kind, bool available);
// Adds a value of a field kind other than a memo as it is held (null: a blank value); flags
// as AddFieldKey makes them.
void AddKeyValue(QvSortRecordWriter& writer, uint32_t kind, const uint8_t* value, uint8_t flags);

// What the job asks of its caller.
class QvSortSource {
 public:
  virtual ~QvSortSource() = default;
  virtual int Start() { return 0; }  // 0, or 1 when the run cannot be prepared
  // 0 when a record is current, SORT_END_OF_DATA at the end, SORT_CANCELLED, or an engine error.
  virtual int NextRecord() = 0;
  // Builds the current record (QvSortRecordWriter); its length, or 0 when it does not fit.
  virtual std::size_t BuildRecord(uint8_t* buffer, std::size_t capacity, int slots) = 0;
  // Writes one sorted record to the output; the default writes it unchanged.
  virtual bool WriteRecord(std::FILE* out, const uint8_t* record, std::size_t length);
  // Writes the records of a sort made in memory, in order (each lies at base + its offset); the
  // default writes each through WriteRecord.
  virtual bool WriteRecords(std::FILE* out, const uint8_t* base, std::span<const uint32_t> offsets);
  virtual void Finish() {}
  virtual bool CancelRequested() { return false; }
  // Messages: 619 "Insufficient memory", 1398 "Cannot create sort temporary file",
  // 1389 "Cannot find file '%s'", or an engine error code.
  virtual void ShowError(int messageId, const std::string& text) {}
  virtual void Progress(int runsRemaining) {}
  // The merge lets the caller close up to n of its open files, so that the run files can be
  // opened, and hands them back when it ends.
  virtual void ReleaseFiles(int n) {}
  virtual void ReopenFiles() {}
};

// The order of two sort records by the keys (then by sequence): negative when a comes first.
int CompareSortRecordsOrder(const uint8_t* a, const uint8_t* b, std::span<const QvSortKey> keys,
                            std::size_t headerLength);

// The temporary files of this process: "DAV" + process id in hexadecimal + "." + extension, in
// the system's temporary directory.
std::string MakeTempFileName(const std::string& extension);
std::string RunFileName(int run);

// A sort on one key that folds whole into 64 bits, made in memory: one entry a record, the
// folded key and what goes to the output for the record (its position word).
struct QvFlatSortEntry {
  uint64_t key;
  uint32_t position;
};

// A numeric key folded so that the order of the folds is the order of CompareSortRecordsOrder on
// the key alone: value states first by their rank, nulls as zero, descending keys turned round.
uint64_t FoldNumberKey(double v, uint8_t state, bool ascending);
// Orders the entries by key; entries of equal keys keep the order they came in, as the sort's
// sequence numbers keep them.
void SortFlatEntries(std::vector<QvFlatSortEntry>& entries);
// Writes the position words of the entries in order; false when the file cannot be written.
bool WriteFlatPositions(const std::string& path, std::span<const QvFlatSortEntry> entries);

class QvSortJob {
 public:
  QvSortJob(std::vector<QvSortKey> keys, int slots, std::size_t poolSize = SORT_DEFAULT_POOL);
  ~QvSortJob();

  // Runs the sort; 0 success, 1 failure. The sorted records are in outputPath.
  int Run(QvSortSource& source, const std::string& outputPath);

  void SetKeepTemporaryFiles(bool keep) { keepTemporary_ = keep; }
  int HighestRun() const { return highestRun_; }
  int RunsWritten() const { return runsWritten_; }
  int MergePasses() const { return mergePasses_; }
  std::size_t MaxRecordsPerRun() const { return maxRecords_; }

 private:
  int FormRuns(QvSortSource& source, const std::string& outputPath);
  int MergeRuns(QvSortSource& source, const std::string& outputPath);
  bool SortRun();
  bool WriteRun(QvSortSource& source);
  bool WriteSorted(QvSortSource& source, std::FILE* out, bool throughSource);
  void DeleteRunFiles();
  int Compare(const uint8_t* a, const uint8_t* b) const;
  // skip: text bytes of a character first key passed over, which every record it folds shares.
  // whole, when given, tells whether a character key's text ended within the folded bytes.
  bool KeyPrefix(const uint8_t* record, uint64_t& prefix, std::size_t skip = 0, bool* whole = nullptr) const;
  // The length of the text that the character first keys of the run in memory that fold all
  // begin with, as the comparison sees it.
  std::size_t SharedTextLength() const;
  // Keeps runOrdered_ and runReversed_ up to date as a record joins the run.
  void NoteOrder(const uint8_t* record);

  std::vector<QvSortKey> keys_;
  int slots_;
  std::size_t headerLength_;
  std::size_t poolSize_;
  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeBytes> pool_;
  std::size_t poolLength_ = 0;
  // The pool holds the records from its start and their offsets in its last tenth; the in-memory
  // sort of a run works in what the records leave free, which every record joining keeps room for.
  uint32_t* offsets_ = nullptr;
  std::size_t count_ = 0;
  uint8_t* Record(std::size_t k) const { return pool_.get() + offsets_[k]; }
  std::span<const uint32_t> Offsets() const { return {offsets_, count_}; }
  // The bytes the next record may take, keeping the in-memory sort's room; 0 when it cannot join.
  std::size_t Room() const;
  std::size_t maxRecords_ = 0;
  std::size_t recordArea_ = 0;
  std::size_t used_ = 0;
  uint32_t sequence_ = 0;
  std::size_t longest_ = 0;
  int highestRun_ = -1;
  int runsWritten_ = 0;
  int mergePasses_ = 0;
  bool keepTemporary_ = false;
  bool cancelled_ = false;
  // Whether the records of the run in memory came in strictly increasing order so far, and
  // the folded first key of the last of them.
  bool runOrdered_ = true;
  bool runReversed_ = true;  // ... or in strictly decreasing order
  bool prefixExact_ = false;
  bool lastPlain_ = false;
  uint64_t lastPrefix_ = 0;
};

}  // namespace qvscan
