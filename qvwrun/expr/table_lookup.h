// The lookup engine behind CLOOKUP, DLOOKUP, LLOOKUP, NLOOKUP and DTLOOKUP: it reads the table
// file itself (header, field descriptors, records) and seeks the key through the runtime's index
// reader, keeping a small cache of open tables, indexes and the last key and value of each.
// The tables are only ever read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/expr/environment.h"

namespace qvexpr {

// One open index, as the index reader gives it.
class QvLookupIndex {
 public:
  virtual ~QvLookupIndex() = default;
  virtual int Kind() const = 0;  // 1 NTX; 2, 5, 6 the IDX, compact IDX and CDX kinds
  virtual int KeyLength() const = 0;
  virtual int Decimals() const { return 0; }
  virtual void SetKeyType(char letter) {}
  virtual char KeyType() const { return 'C'; }
  virtual bool Unusable() const { return false; }
  // 0 on an exact hit (record number set, positioned on it), 8 when positioned on the next greater
  // key, another code on failure.
  virtual int Seek(const uint8_t* key, std::size_t length, uint32_t& record) = 0;
  // 0 with the next entry's key and record number; non-zero at the end.
  virtual int NextKey(std::vector<uint8_t>& key, uint32_t& record) = 0;
};

class QvLookupIndexOpener {
 public:
  virtual ~QvLookupIndexOpener() = default;
  virtual std::unique_ptr<QvLookupIndex> Open(const std::string& path, const std::string& tag) = 0;
};

struct QvLookupSettings {
  int cacheEntries = 0;        // one per calculated field that calls a lookup function
  int charFieldWidthSize = 1;  // CharFldWidthSize of "dav.ini"
  std::string defaultIndexExtension;
  bool includeDeleted = false;
  bool includeActive = true;
  // Told when a lookup finds the run without any cache entry.
  std::function<void()> missingCache;
};

class QvTableLookup : public QvLookupEngine {
 public:
  QvTableLookup(QvLookupIndexOpener& opener, QvLookupSettings settings);
  ~QvTableLookup() override;
  int LookupSeek(const QvLookupRequest& request, QvLookupResult& result) override;
  // Set when a lookup was asked for without any cache entry (fatal error 35 of the run).
  bool MissingCache() const { return missingCache_; }
  int FileReads() const { return fileReads_; }

 private:
  struct Entry;
  bool Fill(Entry& e, const QvLookupRequest& request);
  void Free(Entry& e);

  QvLookupIndexOpener& opener_;
  QvLookupSettings settings_;
  std::vector<std::unique_ptr<Entry>> entries_;
  uint32_t counter_ = 0;
  bool missingCache_ = false;
  int fileReads_ = 0;
};

// A lookup table's path by the runtime's one path rule (qvvalues::LocalPath).
std::string ResolveTablePath(const std::string& path);

}  // namespace qvexpr
