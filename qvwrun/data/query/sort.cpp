// The external sort job: sort records gathered in a pool, each full pool sorted in memory and
// written as a run file, the runs merged into the output; and the order of two sort records.
#include "qvwrun/data/query/sort.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "qvwrun/data/query/radix_sort.h"
#include "qvwrun/data/query/sort_files.h"
#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/environment.h"
#include "qvwrun/data/values/private_temp.h"

namespace qvscan {
namespace {

using sort_files::File;
using sort_files::OpenFile;
using sort_files::RunFileReader;
using sort_files::RunWriter;

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::size_t ValueSize(QvSortKeyType type, const uint8_t* p) {
  switch (type) {
    case SK_CHARACTER: return std::strlen(reinterpret_cast<const char*>(p)) + 1;
    case SK_NUMERIC:
    case SK_TIME: return 8;
    case SK_DATE: return 4;
    case SK_LOGICAL: return 1;
    case SK_DATETIME: return 12;
  }
  return 0;
}

// Compares one key entry of each record. On equality both cursors move past their entries (the
// next key is then compared); on a difference the cursors are left where they are.
inline int CompareKey(const uint8_t*& a, const uint8_t*& b, const QvSortKey& key, const unsigned char* lower,
                      const QvCollationSettings& c) {
  const uint8_t fa = a[0], fb = b[0];
  const uint8_t* va = a + 1;
  const uint8_t* vb = b + 1;
  const bool availA = (fa & SORT_KEY_AVAILABLE) != 0, availB = (fb & SORT_KEY_AVAILABLE) != 0;
  int r = 0;
  if (availA != availB) return availA ? -1 : 1;  // a missing related record sorts last either way
  if (!availA) {
    a = va + ValueSize(key.type, va);
    b = vb + ValueSize(key.type, vb);
    return 0;
  }
  const uint8_t sa = fa & SORT_KEY_STATE_MASK, sb = fb & SORT_KEY_STATE_MASK;
  if (sa || sb) {
    r = SortStateRank(sa) - SortStateRank(sb);
    if (r == 0) {
      a = va + ValueSize(key.type, va);
      b = vb + ValueSize(key.type, vb);
    }
  } else {
    switch (key.type) {
      case SK_CHARACTER: {
        if (c.collationInForce) {
          const char* ta = reinterpret_cast<const char*>(va);
          const char* tb = reinterpret_cast<const char*>(vb);
          r = CompareTable().CompareText(ta, tb, 1, c.sortCaseCombined ? 1 : 0);
          if (r == 0) {
            a = va + std::strlen(ta) + 1;
            b = vb + std::strlen(tb) + 1;
          }
          break;
        }
        const uint8_t* pa = va;
        const uint8_t* pb = vb;
        if (c.sortCaseCombined) {
          while (true) {
            unsigned char la = lower[*pa], lb = lower[*pb];
            if (la != lb) {
              r = la < lb ? -1 : 1;
              break;
            }
            if (la == 0) break;
            ++pa;
            ++pb;
          }
        } else {
          while (*pa && *pa == *pb) ++pa, ++pb;
          r = (*pa > *pb) - (*pa < *pb);
        }
        if (r == 0) {
          a = pa + 1;
          b = pb + 1;
        }
        break;
      }
      case SK_NUMERIC:
      case SK_TIME: {
        double x, y;
        std::memcpy(&x, va, 8);
        std::memcpy(&y, vb, 8);
        if (IsNullNumber(x)) x = 0;
        if (IsNullNumber(y)) y = 0;
        r = (x > y) - (x < y);
        a = va + 8;
        b = vb + 8;
        break;
      }
      case SK_DATE: {
        int32_t x, y;
        std::memcpy(&x, va, 4);
        std::memcpy(&y, vb, 4);
        r = CompareDates(x, y);
        a = va + 4;
        b = vb + 4;
        break;
      }
      case SK_LOGICAL:
        r = static_cast<int>(*va) - static_cast<int>(*vb);
        a = va + 1;
        b = vb + 1;
        break;
      case SK_DATETIME: {
        int32_t x, y;
        double tx, ty;
        std::memcpy(&x, va, 4);
        std::memcpy(&y, vb, 4);
        std::memcpy(&tx, va + 4, 8);
        std::memcpy(&ty, vb + 4, 8);
        r = CompareDates(x, y);
        if (r == 0) r = (tx > ty) - (tx < ty);
        a = va + 12;
        b = vb + 12;
        break;
      }
    }
  }
  if (r == 0) return 0;
  r = r < 0 ? -1 : 1;
  return key.ascending ? r : -r;
}

}  // namespace

bool QvSortSource::WriteRecord(std::FILE* out, const uint8_t* record, std::size_t length) {
  return fwrite_unlocked(record, 1, length, out) == length;
}

bool QvSortSource::WriteRecords(std::FILE* out, const uint8_t* base, std::span<const uint32_t> offsets) {
  // The records lie in the pool in the order they came: the ones a few places on are fetched
  // while these are written.
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    if (k + 8 < offsets.size()) __builtin_prefetch(base + offsets[k + 8]);
    if (!WriteRecord(out, base + offsets[k], Read32(base + offsets[k]))) return false;
  }
  return true;
}

int CompareSortRecordsOrder(const uint8_t* a, const uint8_t* b, std::span<const QvSortKey> keys,
                            std::size_t headerLength) {
  const uint8_t* pa = a + headerLength;
  const uint8_t* pb = b + headerLength;
  static const unsigned char* const lower = LowerAnsiTable();
  const QvCollationSettings& c = Collation();
  for (const QvSortKey& key : keys) {
    int r = CompareKey(pa, pb, key, lower, c);
    if (r) return r;
  }
  uint32_t sa = Read32(a + 4), sb = Read32(b + 4);
  return (sa > sb) - (sa < sb);
}

// ---- Temporary files ----

std::string MakeTempFileName(const std::string& extension) { return WorkFileName({}, extension); }

std::string RunFileName(int run) {
  char ext[16];
  std::snprintf(ext, sizeof ext, "#%x", static_cast<unsigned>(run));
  return MakeTempFileName(ext);
}

// ---- The job ----

QvSortJob::QvSortJob(std::vector<QvSortKey> keys, int slots, std::size_t poolSize)
    : keys_(std::move(keys)),
      slots_(slots),
      headerLength_(8 + 4 * static_cast<std::size_t>(slots)),
      poolSize_(poolSize == 0 ? SORT_DEFAULT_POOL : poolSize) {
  if (keys_.size() > SORT_MAX_KEYS) keys_.resize(SORT_MAX_KEYS);
  // A lone key of these types folds into its prefix whole: equal prefixes are equal keys.
  prefixExact_ = keys_.size() == 1 && (keys_[0].type == SK_NUMERIC || keys_[0].type == SK_TIME ||
                                       keys_[0].type == SK_DATE || keys_[0].type == SK_LOGICAL);
}

QvSortJob::~QvSortJob() {
  if (!keepTemporary_) DeleteRunFiles();
}

int QvSortJob::Compare(const uint8_t* a, const uint8_t* b) const {
  return CompareSortRecordsOrder(a, b, keys_, headerLength_);
}

void QvSortJob::DeleteRunFiles() {
  if (keepTemporary_) return;
  for (int r = 0; r <= highestRun_; ++r) std::remove(RunFileName(r).c_str());
  highestRun_ = -1;
}

bool QvSortJob::KeyPrefix(const uint8_t* record, uint64_t& prefix, std::size_t skip, bool* whole) const {
  // The first key folded into 64 bits that order the same way as the full comparison, so that
  // most comparisons are one integer compare. Entries whose order needs the full rules (missing
  // records, value states, partial dates, collated texts) take the full comparison.
  if (keys_.empty()) return false;
  const QvSortKey& key = keys_[0];
  const uint8_t* p = record + headerLength_;
  const uint8_t flags = p[0];
  if (!(flags & SORT_KEY_AVAILABLE) || (flags & SORT_KEY_STATE_MASK)) return false;
  ++p;
  uint64_t v = 0;
  switch (key.type) {
    case SK_CHARACTER: {
      const QvCollationSettings& c = Collation();
      if (c.collationInForce) return false;
      static const unsigned char* const lower = LowerAnsiTable();
      p += skip;
      bool ended = false;
      for (int i = 0; i < 8; ++i) {
        unsigned char ch = ended ? 0 : p[i];
        if (ch == 0) ended = true;
        if (c.sortCaseCombined) ch = lower[ch];
        v = (v << 8) | ch;
      }
      if (whole) *whole = ended;
      break;
    }
    case SK_NUMERIC:
    case SK_TIME: {
      double x;
      std::memcpy(&x, p, 8);
      if (!(x < NULL_NUMBER || x > NULL_NUMBER) || x == 0) x = 0.0;  // a null (as IsNullNumber) sorts as 0
      if (x != x) return false;
      uint64_t bits;
      std::memcpy(&bits, &x, 8);
      v = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
      break;
    }
    case SK_DATE:
    case SK_DATETIME: {
      int32_t day;
      std::memcpy(&day, p, 4);
      if (day != BLANK_DATE && static_cast<uint32_t>(day) >= 0x800001FEu) return false;
      v = static_cast<uint64_t>(static_cast<uint32_t>(day) ^ 0x80000000u);
      break;
    }
    case SK_LOGICAL: v = p[0]; break;
  }
  prefix = key.ascending ? v : ~v;
  return true;
}

std::size_t QvSortJob::SharedTextLength() const {
  if (keys_.empty() || keys_[0].type != SK_CHARACTER) return 0;
  const QvCollationSettings& c = Collation();
  if (c.collationInForce) return 0;
  static const unsigned char* const lower = LowerAnsiTable();
  auto folds = [this](const uint8_t* record) {
    const uint8_t flags = record[headerLength_];
    return (flags & SORT_KEY_AVAILABLE) && !(flags & SORT_KEY_STATE_MASK);
  };
  const uint8_t* first = nullptr;
  std::size_t shared = 0;
  for (std::size_t r = 0; r < count_; ++r) {
    const uint8_t* record = Record(r);
    if (!folds(record)) continue;
    const uint8_t* text = record + headerLength_ + 1;
    if (!first) {
      first = text;
      shared = std::strlen(reinterpret_cast<const char*>(text));
      continue;
    }
    // Bytes alike once folded to one case compare alike; a text that ends sooner differs at its end.
    std::size_t k = 0;
    if (c.sortCaseCombined) {
      while (k < shared && text[k] != 0 && lower[text[k]] == lower[first[k]]) ++k;
    } else {
      while (k < shared && text[k] == first[k]) ++k;
    }
    shared = k;
    if (shared == 0) break;
  }
  return shared;
}

namespace {

// Each record joining a run keeps its sort room free in the pool (SORT_ROOM_PER_RECORD), plus
// one alignment.
constexpr std::size_t kSortRoomPerRecord = SORT_ROOM_PER_RECORD;
constexpr std::size_t kSortRoomAlign = 16;

}  // namespace

std::size_t QvSortJob::Room() const {
  if (count_ >= maxRecords_) return 0;
  // The alignment of the room's start, and the offsets moved to a 4-byte boundary at its end.
  const std::size_t keep = (count_ + 1) * kSortRoomPerRecord + kSortRoomAlign + 4;
  const std::size_t free = poolLength_ - used_;
  if (free <= keep) return 0;
  return std::min(recordArea_ - used_, free - keep);
}

bool QvSortJob::SortRun() {
  // Quicksort around the middle element; the smaller side is sorted first and the larger one
  // continued in place, so the range stack never holds more than log2(n) ranges and never
  // overflows its 30 places. The records themselves never move, only entries naming them.
  struct Entry {
    uint64_t prefix;
    uint32_t offset;
    bool plain;
    bool whole;  // a lone character key held whole in the prefix: equal prefixes, equal keys
  };
  static_assert(sizeof(Entry) <= kSortRoomPerRecord);
  // Records that came in strictly increasing order (a master read in its group order) are
  // their own sorted run: FormRuns compared each with the one before as it came.
  if (runOrdered_) return true;
  // Records that came in strictly decreasing order (a table read against the order of a
  // descending sort) only need turning round; equal keys never come so, the sequence decides.
  if (runReversed_) {
    std::reverse(offsets_, offsets_ + count_);
    return true;
  }
  const std::size_t n = count_;
  uint8_t* const pool = pool_.get();
  // The work room: from the end of the records (aligned) to the end of the pool. The offsets go
  // first to the very end of it, so that entries filled from the front in their order never
  // overwrite an offset not yet read.
  const std::size_t roomStart = (used_ + kSortRoomAlign - 1) / kSortRoomAlign * kSortRoomAlign;
  uint8_t* const room = pool + roomStart;
  uint32_t* const moved = reinterpret_cast<uint32_t*>(pool + poolLength_ / 4 * 4) - n;
  std::memmove(moved, offsets_, n * 4);
  // Puts sorted offsets, gathered past the entries, back where the pool keeps them.
  const auto putBack = [&](uint32_t* sorted) { std::memmove(offsets_, sorted, n * 4); };
  // Texts that all begin alike (a name with a number behind it) fold from where they differ.
  const std::size_t skip = SharedTextLength();
  // When every key folds into its prefix, a stable sort of the prefixes orders the records (they
  // are in sequence order already); only records with equal prefixes whose keys go on past them
  // are then ordered among themselves by the full comparison.
  {
    struct [[gnu::packed]] Keyed {
      uint64_t key;
      uint32_t offset;
    };
    static_assert(2 * sizeof(Keyed) <= kSortRoomPerRecord);
    Keyed* const flat = reinterpret_cast<Keyed*>(room);
    bool plain = true;
    std::size_t k = 0;
    for (; k < n; ++k) {
      uint64_t key = 0;
      const uint32_t offset = moved[k];
      if (!(plain = KeyPrefix(pool + offset, key, skip))) break;
      flat[k] = {key, offset};
    }
    if (plain) {
      Keyed* const sorted = SortByKey(flat, n, flat + n);
      uint32_t* const gathered = reinterpret_cast<uint32_t*>(sorted == flat ? flat + n : flat);
      bool exact = prefixExact_;
      for (std::size_t i = 0; i < n; ++i) gathered[i] = sorted[i].offset;
      if (!exact) {
        const auto before = [this, pool](uint32_t a, uint32_t b) { return Compare(pool + a, pool + b) < 0; };
        for (std::size_t i = 0; i + 1 < n;) {
          std::size_t end = i + 1;
          while (end < n && sorted[end].key == sorted[i].key) ++end;
          if (end - i > 1) std::sort(gathered + i, gathered + end, before);
          i = end;
        }
      }
      putBack(gathered);
      return true;
    }
    // Not every key folds: the offsets taken so far go back behind the entries they became.
    for (std::size_t i = 0; i < k; ++i) moved[i] = flat[i].offset;
  }
  Entry* const entries = reinterpret_cast<Entry*>(room);
  for (std::size_t k = 0; k < n; ++k) {
    const uint32_t offset = moved[k];
    bool whole = false;
    Entry e;
    e.offset = offset;
    e.plain = KeyPrefix(pool + offset, e.prefix, skip, &whole);
    e.whole = whole && keys_.size() == 1;
    entries[k] = e;
  }
  auto cmp = [this, pool](const Entry& a, const Entry& b) {
    if (a.plain && b.plain) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
      if (prefixExact_ || (a.whole && b.whole)) {
        const uint32_t sa = Read32(pool + a.offset + 4), sb = Read32(pool + b.offset + 4);
        return (sa > sb) - (sa < sb);
      }
    }
    return Compare(pool + a.offset, pool + b.offset);
  };
  struct Range {
    std::ptrdiff_t lo, hi;
  };
  Range stack[30];
  int depth = 0;
  std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(n) - 1;
  while (true) {
    while (hi - lo > 12) {
      const Entry pivot = entries[static_cast<std::size_t>(lo + (hi - lo) / 2)];
      std::ptrdiff_t i = lo, j = hi;
      while (i <= j) {
        while (cmp(entries[static_cast<std::size_t>(i)], pivot) < 0) ++i;
        while (cmp(entries[static_cast<std::size_t>(j)], pivot) > 0) --j;
        if (i <= j) std::swap(entries[static_cast<std::size_t>(i++)], entries[static_cast<std::size_t>(j--)]);
      }
      if (j - lo < hi - i) {
        if (i < hi) {
          if (depth == 30) return false;
          stack[depth++] = {i, hi};
        }
        hi = j;
      } else {
        if (lo < j) {
          if (depth == 30) return false;
          stack[depth++] = {lo, j};
        }
        lo = i;
      }
    }
    for (std::ptrdiff_t k = lo + 1; k <= hi; ++k) {
      Entry v = entries[static_cast<std::size_t>(k)];
      std::ptrdiff_t m = k - 1;
      while (m >= lo && cmp(entries[static_cast<std::size_t>(m)], v) > 0) {
        entries[static_cast<std::size_t>(m + 1)] = entries[static_cast<std::size_t>(m)];
        --m;
      }
      entries[static_cast<std::size_t>(m + 1)] = v;
    }
    if (depth == 0) break;
    Range r = stack[--depth];
    lo = r.lo;
    hi = r.hi;
  }
  uint32_t* const gathered = reinterpret_cast<uint32_t*>(entries + n);
  for (std::size_t k = 0; k < n; ++k) gathered[k] = entries[k].offset;
  putBack(gathered);
  return true;
}

bool QvSortJob::WriteSorted(QvSortSource& source, std::FILE* out, bool throughSource) {
  if (throughSource) return source.WriteRecords(out, pool_.get(), Offsets());
  for (std::size_t k = 0; k < count_; ++k) {
    const uint8_t* rec = Record(k);
    std::size_t len = Read32(rec);
    bool ok = throughSource ? source.WriteRecord(out, rec, len) : fwrite_unlocked(rec, 1, len, out) == len;
    if (!ok) return false;
  }
  return true;
}

bool QvSortJob::WriteRun(QvSortSource& source) {
  if (!SortRun()) return false;
  const int run = highestRun_ + 1;
  RunWriter w;
  if (!w.Open(RunFileName(run))) {
    source.ShowError(1398, "Cannot create sort temporary file");
    return false;
  }
  highestRun_ = run;
  ++runsWritten_;
  bool ok = true;
  for (std::size_t k = 0; k < count_; ++k)
    if (!(ok = w.Write(Record(k), Read32(Record(k))))) break;
  if (!ok || !w.Close()) {
    source.ShowError(1398, "Cannot create sort temporary file");
    DeleteRunFiles();
    return false;
  }
  count_ = 0;
  used_ = 0;
  runOrdered_ = runReversed_ = true;
  return true;
}

void QvSortJob::NoteOrder(const uint8_t* record) {
  uint64_t prefix = 0;
  const bool plain = KeyPrefix(record, prefix);
  if ((runOrdered_ || runReversed_) && count_ > 0) {
    int order;  // of the previous record against this one
    if (plain && lastPlain_ && prefix != lastPrefix_) order = prefix < lastPrefix_ ? 1 : -1;
    else if (plain && lastPlain_ && prefixExact_) order = -1;  // equal keys: the sequence decides
    else order = Compare(Record(count_ - 1), record);
    runOrdered_ = runOrdered_ && order < 0;
    runReversed_ = runReversed_ && order > 0;
  }
  lastPrefix_ = prefix;
  lastPlain_ = plain;
}

int QvSortJob::FormRuns(QvSortSource& source, const std::string& outputPath) {
  // Offsets into the pool are 4 bytes.
  std::size_t size = std::min<std::size_t>(poolSize_, 0xFFFFFFF0u);
  // Left unfilled: only the part the records take is ever touched. A large pool lies on huge
  // pages where the system gives them on request, so that filling it takes a fraction of the
  // page faults.
  constexpr std::size_t kHugePage = 2 << 20;
  while (true) {
    const bool huge = size >= 2 * kHugePage;
    const std::size_t length = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
    pool_.reset(static_cast<uint8_t*>(huge ? std::aligned_alloc(kHugePage, length) : std::malloc(length)));
    if (pool_) {
      if (huge) ::madvise(pool_.get(), length, MADV_HUGEPAGE);
      poolLength_ = size;
      break;
    }
    size = size / 4 * 3;
    if (size < 10000) return 1;
  }
  // The offsets of the records take the pool's last tenth.
  recordArea_ = (size - size / 10 + 3) / 4 * 4;
  maxRecords_ = (size - recordArea_) / 4;
  offsets_ = reinterpret_cast<uint32_t*>(pool_.get() + recordArea_);
  count_ = 0;
  used_ = 0;
  runOrdered_ = runReversed_ = true;
  while (true) {
    int status = source.NextRecord();
    if (status == 0) {
      std::size_t len = 0;
      if (const std::size_t room = Room()) len = source.BuildRecord(pool_.get() + used_, room, slots_);
      if (len == 0) {
        if (count_ == 0) {
          // A single record larger than the whole pool cannot be sorted.
          source.ShowError(619, "Insufficient memory");
          DeleteRunFiles();
          return 1;
        }
        if (!WriteRun(source)) return 1;
        len = source.BuildRecord(pool_.get(), Room(), slots_);
        if (len == 0) {
          source.ShowError(619, "Insufficient memory");
          DeleteRunFiles();
          return 1;
        }
      }
      uint8_t* rec = pool_.get() + used_;
      uint32_t length = static_cast<uint32_t>(len);
      std::memcpy(rec, &length, 4);
      uint32_t seq = sequence_++;
      std::memcpy(rec + 4, &seq, 4);
      NoteOrder(rec);
      offsets_[count_++] = static_cast<uint32_t>(used_);
      used_ += len;
      longest_ = std::max(longest_, len);
      continue;
    }
    if (status == SORT_CANCELLED) {
      cancelled_ = true;
      DeleteRunFiles();
      return 1;
    }
    if (status != SORT_END_OF_DATA) {
      source.ShowError(status, "");
      DeleteRunFiles();
      return 1;
    }
    break;
  }
  if (highestRun_ >= 0) {
    if (count_ > 0 && !WriteRun(source)) return 1;
    return 0;
  }
  if (!SortRun()) return 1;
  File out = OpenFile(outputPath, "wb");
  if (!out) {
    source.ShowError(1398, "Cannot create sort temporary file");
    return 1;
  }
  if (!WriteSorted(source, out.get(), true) || std::fflush(out.get()) != 0) {
    source.ShowError(1398, "Cannot create sort temporary file");
    out.reset();
    std::remove(outputPath.c_str());
    return 1;
  }
  return 0;
}

namespace {

// One run being merged: its file and the record at its head.
struct RunReader {
  std::unique_ptr<RunFileReader> file;
  std::vector<uint8_t> record;
  uint64_t prefix = 0;
  bool plain = false;
  bool Next() {
    uint8_t head[2];
    if (!file->Read(head, 2)) return false;
    std::size_t len = static_cast<std::size_t>(head[0] | (head[1] << 8));
    if (len < 8 || len > record.size()) return false;
    record[0] = head[0];
    record[1] = head[1];
    return file->Read(record.data() + 2, len - 2);
  }
};

}  // namespace

int QvSortJob::MergeRuns(QvSortSource& source, const std::string& outputPath) {
  int width = SORT_MERGE_WIDTH;
  if (longest_ > 0) width = static_cast<int>(std::clamp<std::size_t>(poolLength_ / longest_, 2, SORT_MERGE_WIDTH));
  pool_.reset();
  poolLength_ = 0;
  offsets_ = nullptr;
  count_ = 0;
  source.ReleaseFiles(SORT_MERGE_WIDTH);
  struct Reopen {
    QvSortSource& source;
    ~Reopen() { source.ReopenFiles(); }
  } reopen{source};
  int first = 0;
  while (first <= highestRun_) {
    const int last = std::min(first + width - 1, highestRun_);
    const bool lastPass = last == highestRun_;
    source.Progress(highestRun_ - first + 1);
    std::vector<RunReader> runs;
    for (int r = first; r <= last; ++r) {
      RunReader reader;
      reader.file = std::make_unique<RunFileReader>();
      if (!reader.file->Open(RunFileName(r))) {
        source.ShowError(1389, "Cannot find file '" + RunFileName(r) + "'");
        DeleteRunFiles();
        return 1;
      }
      reader.record.assign(std::max<std::size_t>(longest_, 8), 0);
      if (reader.Next()) runs.push_back(std::move(reader));
    }
    std::string target = lastPass ? outputPath : RunFileName(highestRun_ + 1);
    File out;
    RunWriter runOut;
    if (lastPass ? !(out = OpenFile(target, "wb")) : !runOut.Open(target)) {
      source.ShowError(1398, "Cannot create sort temporary file");
      DeleteRunFiles();
      return 1;
    }
    if (!lastPass) ++highestRun_;
    ++mergePasses_;
    // A heap of the run heads whose top comes first.
    std::vector<int> heap(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) heap[i] = static_cast<int>(i);
    for (RunReader& r : runs) r.plain = KeyPrefix(r.record.data(), r.prefix);
    auto before = [&](int x, int y) {
      const RunReader& a = runs[static_cast<std::size_t>(x)];
      const RunReader& b = runs[static_cast<std::size_t>(y)];
      if (a.plain && b.plain) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (prefixExact_) return Read32(a.record.data() + 4) < Read32(b.record.data() + 4);
      }
      return Compare(a.record.data(), b.record.data()) < 0;
    };
    auto siftDown = [&](std::size_t i, std::size_t n) {
      while (true) {
        std::size_t l = 2 * i + 1, r = l + 1, best = i;
        if (l < n && before(heap[l], heap[best])) best = l;
        if (r < n && before(heap[r], heap[best])) best = r;
        if (best == i) return;
        std::swap(heap[i], heap[best]);
        i = best;
      }
    };
    std::size_t n = heap.size();
    for (std::size_t i = n / 2; i-- > 0;) siftDown(i, n);
    long count = 0;
    bool ok = true;
    while (n > 0) {
      RunReader& top = runs[static_cast<std::size_t>(heap[0])];
      std::size_t len = Read32(top.record.data());
      ok = lastPass ? source.WriteRecord(out.get(), top.record.data(), len) : runOut.Write(top.record.data(), len);
      if (!ok) break;
      if (top.Next()) {
        top.plain = KeyPrefix(top.record.data(), top.prefix);
      } else {
        top.file->Close();
        heap[0] = heap[n - 1];
        --n;
      }
      siftDown(0, n);
      if (++count % 100 == 0 && source.CancelRequested()) {
        ok = false;
        cancelled_ = true;
        break;
      }
    }
    if (ok && lastPass && std::fflush(out.get()) != 0) ok = false;
    if (ok && !lastPass && !runOut.Close()) ok = false;
    out.reset();
    runs.clear();
    if (!ok) {
      if (!cancelled_) source.ShowError(1398, "Cannot create sort temporary file");
      std::remove(target.c_str());
      DeleteRunFiles();
      return 1;
    }
    if (!keepTemporary_)
      for (int r = first; r <= last; ++r) std::remove(RunFileName(r).c_str());
    first = last + 1;
  }
  DeleteRunFiles();
  return 0;
}

int QvSortJob::Run(QvSortSource& source, const std::string& outputPath) {
  if (source.Start() != 0) {
    source.ShowError(619, "Insufficient memory");
    return 1;
  }
  highestRun_ = -1;
  int r = FormRuns(source, outputPath);
  source.Finish();
  if (r != 0) return 1;
  if (highestRun_ >= 0) return MergeRuns(source, outputPath);
  return 0;
}

}  // namespace qvscan
