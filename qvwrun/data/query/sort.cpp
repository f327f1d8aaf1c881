#include "qvwrun/data/query/sort.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/text.h"

namespace qv {
namespace {

constexpr std::size_t kFileBuffer = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const std::string& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (f) std::setvbuf(f.get(), nullptr, _IOFBF, kFileBuffer);
  return f;
}

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int Rank(uint8_t state) {
  if (state & 0x2) return 0;
  if (state == 0) return 1;
  if (state & 0x1) return 2;
  return 3;
}

// Compares one key entry of each record; advances both cursors past their entries.
int CompareKey(const uint8_t*& a, const uint8_t*& b, const QvSortKey& key) {
  const uint8_t fa = *a++, fb = *b++;
  auto skip = [&key](const uint8_t*& p) {
    switch (key.type) {
      case SK_CHARACTER: p += std::strlen(reinterpret_cast<const char*>(p)) + 1; break;
      case SK_NUMERIC: case SK_TIME: p += 8; break;
      case SK_DATE: p += 4; break;
      case SK_LOGICAL: p += 1; break;
      case SK_DATETIME: p += 12; break;
    }
  };
  const bool availA = (fa & SORT_KEY_AVAILABLE) != 0, availB = (fb & SORT_KEY_AVAILABLE) != 0;
  if (availA != availB || (!availA && !availB)) {
    skip(a);
    skip(b);
    if (availA == availB) return 0;
    return availA ? -1 : 1;  // a missing related record sorts last in either direction
  }
  int r = 0;
  const uint8_t sa = fa & SORT_KEY_STATE_MASK, sb = fb & SORT_KEY_STATE_MASK;
  if (sa || sb) {
    r = Rank(sa) - Rank(sb);
    skip(a);
    skip(b);
  } else {
    switch (key.type) {
      case SK_CHARACTER: {
        const char* ta = reinterpret_cast<const char*>(a);
        const char* tb = reinterpret_cast<const char*>(b);
        const QvCollationSettings& c = Collation();
        if (c.collationInForce) {
          r = CompareTable().CompareText(ta, tb, 1, c.sortCaseCombined ? 1 : 0);
        } else if (c.sortCaseCombined) {
          const auto* pa = reinterpret_cast<const unsigned char*>(ta);
          const auto* pb = reinterpret_cast<const unsigned char*>(tb);
          while (true) {
            unsigned char la = LowerAnsi(*pa), lb = LowerAnsi(*pb);
            if (la != lb) {
              r = la < lb ? -1 : 1;
              break;
            }
            if (la == 0) break;
            ++pa;
            ++pb;
          }
        } else {
          r = std::strcmp(ta, tb);
        }
        skip(a);
        skip(b);
        break;
      }
      case SK_NUMERIC:
      case SK_TIME: {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (IsNullNumber(x)) x = 0;
        if (IsNullNumber(y)) y = 0;
        r = (x > y) - (x < y);
        a += 8;
        b += 8;
        break;
      }
      case SK_DATE: {
        int32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        r = CompareDates(x, y);
        a += 4;
        b += 4;
        break;
      }
      case SK_LOGICAL:
        r = static_cast<int>(*a) - static_cast<int>(*b);
        a += 1;
        b += 1;
        break;
      case SK_DATETIME: {
        int32_t x, y;
        double tx, ty;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&tx, a + 4, 8);
        std::memcpy(&ty, b + 4, 8);
        r = CompareDates(x, y);
        if (r == 0) r = (tx > ty) - (tx < ty);
        a += 12;
        b += 12;
        break;
      }
    }
  }
  if (r == 0) return 0;
  r = r < 0 ? -1 : 1;
  return key.ascending ? r : -r;
}

}  // namespace

// ---- Records ----

QvSortRecordWriter::QvSortRecordWriter(uint8_t* buffer, std::size_t capacity, int slots)
    : buffer_(buffer), capacity_(capacity), used_(8 + 4 * static_cast<std::size_t>(slots)) {
  if (used_ > capacity_) fits_ = false;
  else std::memset(buffer_, 0, used_);
}

void QvSortRecordWriter::SetSlot(int slot, uint32_t value) {
  if (!fits_) return;
  std::memcpy(buffer_ + 8 + 4 * static_cast<std::size_t>(slot), &value, 4);
}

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
  if (!fits_ || used_ + text.size() + 1 > capacity_) {
    fits_ = false;
    return;
  }
  for (char c : text) buffer_[used_++] = static_cast<uint8_t>(c == hard ? ' ' : c);
  buffer_[used_++] = 0;
}

void QvSortRecordWriter::AddNumber(double v, uint8_t flags) {
  if (IsNullNumber(v)) flags |= SORT_KEY_NULL;
  Put(&flags, 1);
  Put(&v, 8);
}

void QvSortRecordWriter::AddDate(int32_t day, uint8_t flags) {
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

std::size_t QvSortRecordWriter::Finish() {
  if (!fits_) return 0;
  uint32_t len = static_cast<uint32_t>(used_);
  std::memcpy(buffer_, &len, 4);
  return used_;
}

bool QvSortSource::WriteRecord(std::FILE* out, const uint8_t* record, std::size_t length) {
  return std::fwrite(record, 1, length, out) == length;
}

int CompareSortRecordsOrder(const uint8_t* a, const uint8_t* b, std::span<const QvSortKey> keys,
                            std::size_t headerLength) {
  const uint8_t* pa = a + headerLength;
  const uint8_t* pb = b + headerLength;
  for (const QvSortKey& key : keys) {
    int r = CompareKey(pa, pb, key);
    if (r) return r;
  }
  uint32_t sa = Read32(a + 4), sb = Read32(b + 4);
  return (sa > sb) - (sa < sb);
}

// ---- Temporary files ----

std::string MakeTempFileName(const std::string& extension) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  char name[64];
  std::snprintf(name, sizeof name, "DAV%x.%s", static_cast<unsigned>(::getpid()), extension.c_str());
  return (dir / name).string();
}

std::string RunFileName(int run) {
  char ext[16];
  std::snprintf(ext, sizeof ext, "#%x", static_cast<unsigned>(run));
  return MakeTempFileName(ext);
}

// ---- The job ----

QvSortJob::QvSortJob(std::vector<QvSortKey> keys, int slots, std::size_t poolSize)
    : keys_(std::move(keys)), slots_(slots), headerLength_(8 + 4 * static_cast<std::size_t>(slots)),
      poolSize_(poolSize == 0 ? SORT_DEFAULT_POOL : poolSize) {
  if (keys_.size() > SORT_MAX_KEYS) keys_.resize(SORT_MAX_KEYS);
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

bool QvSortJob::SortRun() {
  // Quicksort of the record pointers around the middle element; the smaller side is sorted
  // first and the larger one continued in place, so the range stack never holds more than
  // log2(n) ranges and never overflows its 30 places.
  struct Range {
    std::ptrdiff_t lo, hi;
  };
  Range stack[30];
  int depth = 0;
  std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(records_.size()) - 1;
  while (true) {
    while (hi - lo > 12) {
      uint8_t* pivot = records_[static_cast<std::size_t>(lo + (hi - lo) / 2)];
      std::ptrdiff_t i = lo, j = hi;
      while (i <= j) {
        while (Compare(records_[static_cast<std::size_t>(i)], pivot) < 0) ++i;
        while (Compare(records_[static_cast<std::size_t>(j)], pivot) > 0) --j;
        if (i <= j) std::swap(records_[static_cast<std::size_t>(i++)], records_[static_cast<std::size_t>(j--)]);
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
      uint8_t* v = records_[static_cast<std::size_t>(k)];
      std::ptrdiff_t m = k - 1;
      while (m >= lo && Compare(records_[static_cast<std::size_t>(m)], v) > 0) {
        records_[static_cast<std::size_t>(m + 1)] = records_[static_cast<std::size_t>(m)];
        --m;
      }
      records_[static_cast<std::size_t>(m + 1)] = v;
    }
    if (depth == 0) return true;
    Range r = stack[--depth];
    lo = r.lo;
    hi = r.hi;
  }
}

bool QvSortJob::WriteSorted(QvSortSource& source, std::FILE* out, bool throughSource) {
  for (uint8_t* rec : records_) {
    std::size_t len = Read32(rec);
    bool ok = throughSource ? source.WriteRecord(out, rec, len) : std::fwrite(rec, 1, len, out) == len;
    if (!ok) return false;
  }
  return true;
}

bool QvSortJob::WriteRun(QvSortSource& source) {
  if (!SortRun()) return false;
  const int run = highestRun_ + 1;
  File f = OpenFile(RunFileName(run), "wb");
  if (!f) {
    source.ShowError(1398, "Cannot create sort temporary file");
    return false;
  }
  highestRun_ = run;
  ++runsWritten_;
  if (!WriteSorted(source, f.get(), false) || std::fflush(f.get()) != 0) {
    source.ShowError(1398, "Cannot create sort temporary file");
    DeleteRunFiles();
    return false;
  }
  records_.clear();
  used_ = 0;
  return true;
}

int QvSortJob::FormRuns(QvSortSource& source, const std::string& outputPath) {
  std::size_t size = poolSize_;
  while (true) {
    try {
      pool_.assign(size, 0);
      break;
    } catch (const std::bad_alloc&) {
      size = size / 4 * 3;
      if (size < 10000) return 1;
    }
  }
  maxRecords_ = (size / 10) / 4;
  recordArea_ = size - size / 10;
  records_.clear();
  records_.reserve(maxRecords_);
  used_ = 0;
  while (true) {
    int status = source.NextRecord();
    if (status == 0) {
      std::size_t len = 0;
      if (records_.size() < maxRecords_) len = source.BuildRecord(pool_.data() + used_, recordArea_ - used_, slots_);
      if (len == 0) {
        if (records_.empty()) {
          // A single record larger than the whole pool cannot be sorted.
          source.ShowError(619, "Insufficient memory");
          DeleteRunFiles();
          return 1;
        }
        if (!WriteRun(source)) return 1;
        len = source.BuildRecord(pool_.data(), recordArea_, slots_);
        if (len == 0) {
          source.ShowError(619, "Insufficient memory");
          DeleteRunFiles();
          return 1;
        }
      }
      uint8_t* rec = pool_.data() + used_;
      uint32_t length = static_cast<uint32_t>(len);
      std::memcpy(rec, &length, 4);
      uint32_t seq = sequence_++;
      std::memcpy(rec + 4, &seq, 4);
      records_.push_back(rec);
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
    if (!records_.empty() && !WriteRun(source)) return 1;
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
  File file;
  std::vector<uint8_t> record;
  bool Next() {
    uint8_t head[2];
    if (std::fread(head, 1, 2, file.get()) != 2) return false;
    std::size_t len = static_cast<std::size_t>(head[0] | (head[1] << 8));
    if (len < 8 || len > record.size()) return false;
    record[0] = head[0];
    record[1] = head[1];
    return std::fread(record.data() + 2, 1, len - 2, file.get()) == len - 2;
  }
};

}  // namespace

int QvSortJob::MergeRuns(QvSortSource& source, const std::string& outputPath) {
  int width = SORT_MERGE_WIDTH;
  if (longest_ > 0) width = static_cast<int>(std::clamp<std::size_t>(pool_.size() / longest_, 2, SORT_MERGE_WIDTH));
  pool_.clear();
  pool_.shrink_to_fit();
  records_.clear();
  int first = 0;
  while (first <= highestRun_) {
    const int last = std::min(first + width - 1, highestRun_);
    const bool lastPass = last == highestRun_;
    source.Progress(highestRun_ - first + 1);
    std::vector<RunReader> runs;
    for (int r = first; r <= last; ++r) {
      RunReader reader;
      reader.file = OpenFile(RunFileName(r), "rb");
      if (!reader.file) {
        source.ShowError(1389, "Cannot find file '" + RunFileName(r) + "'");
        DeleteRunFiles();
        return 1;
      }
      reader.record.assign(std::max<std::size_t>(longest_, 8), 0);
      if (reader.Next()) runs.push_back(std::move(reader));
    }
    std::string target = lastPass ? outputPath : RunFileName(highestRun_ + 1);
    File out = OpenFile(target, "wb");
    if (!out) {
      source.ShowError(1398, "Cannot create sort temporary file");
      DeleteRunFiles();
      return 1;
    }
    if (!lastPass) ++highestRun_;
    ++mergePasses_;
    // A heap of the run heads whose top comes first.
    std::vector<int> heap(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) heap[i] = static_cast<int>(i);
    auto before = [&](int x, int y) {
      return Compare(runs[static_cast<std::size_t>(x)].record.data(), runs[static_cast<std::size_t>(y)].record.data()) < 0;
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
      ok = lastPass ? source.WriteRecord(out.get(), top.record.data(), len)
                    : std::fwrite(top.record.data(), 1, len, out.get()) == len;
      if (!ok) break;
      if (!top.Next()) {
        top.file.reset();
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
    if (ok && std::fflush(out.get()) != 0) ok = false;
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

}  // namespace qv
