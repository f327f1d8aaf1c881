/*
 * Answers a lookup by seeking a key in an index and reading one field of the matching record
 * straight from the table file. LookupSeek first looks for a cache entry with the same names;
 * without one it takes a free entry or the least recently used and has Fill open the files and
 * locate the field. The key is then put into the form the index compares, and a key equal to the
 * entry's last one is answered from memory. Otherwise the index gives a record number, the
 * record's first byte decides whether it counts, and the field's bytes are decoded by type. Fill
 * must have succeeded before an entry's offsets, lengths and index are used; a width above 0 is
 * the sign of that.
 */
#include "qvwrun/expr/table_lookup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qvwrun/data/values/local_path.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/lookup.h"

namespace qvexpr {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

std::string ResolveTablePath(const std::string& input) { return qvvalues::LocalPath(input); }

// An open file marks an entry as taken. A taken entry with width 0 is a remembered failure.
struct QvTableLookup::Entry {
  std::string table, index, field, tag;
  std::unique_ptr<QvLookupIndex> indexHandle;
  std::unique_ptr<std::FILE, FileCloser> file;
  int decode = 0;  // 0 text, 1 numeric text, 2 int32, 4 currency, 8 double
  int textLimit = 254;
  int width = 0;  // 0: the field was not found
  uint32_t fieldOffset = 1;
  uint32_t headerLength = 0;
  uint16_t recordLength = 0;
  int keyLength = 0;
  // Holds just the bytes that take part in the comparison, and means something only while hasLast
  // is set.
  std::vector<uint8_t> lastKey;
  bool hasLast = false;
  QvLookupResult lastValue;
  // Counter value of the last use; the entry with the smallest one is replaced first.
  uint32_t stamp = 0;
};

QvTableLookup::QvTableLookup(QvLookupIndexOpener& opener, QvLookupSettings settings)
    : opener_(opener), settings_(std::move(settings)) {
  // The entries are made once and never added to, so cacheEntries also bounds how many tables and
  // indexes are open together.
  for (int i = 0; i < settings_.cacheEntries; ++i) entries_.push_back(std::make_unique<Entry>());
}

QvTableLookup::~QvTableLookup() = default;

void QvTableLookup::Free(Entry& e) {
  e.indexHandle.reset();
  e.file.reset();
  e.width = 0;
  e.hasLast = false;
}

// Returns true only when the field was found with a width above 0. A failure after the table was
// opened leaves the file open, which LookupSeek relies on to remember the failure.
bool QvTableLookup::Fill(Entry& e, const QvLookupRequest& r) {
  Free(e);
  e.stamp = counter_++;
  e.table = UpperAnsiText(r.tableFile);
  e.field = UpperAnsiText(r.fieldName);
  e.index = UpperAnsiText(r.indexFile);
  e.tag = UpperAnsiText(r.tag);
  e.file.reset(std::fopen(ResolveTablePath(r.tableFile).c_str(), "rb"));
  if (!e.file) return false;  // the entry stays free; the next lookup tries again
  e.indexHandle = opener_.Open(ResolveTablePath(r.indexFile), e.tag);
  if (!e.indexHandle || e.indexHandle->Unusable()) return false;
  QvLookupIndex& ix = *e.indexHandle;
  const bool idxKinds = ix.Kind() == 2 || ix.Kind() == 5 || ix.Kind() == 6;
  // The key type is set before the key length is taken, because a numeric key in these kinds is
  // compared as an 8-byte double whatever length the index reports.
  if (idxKinds) ix.SetKeyType(r.keyKind == LOOKUP_KEY_TEXT ? 'C' : 'N');
  else if (ix.Kind() == 1 && r.keyKind == LOOKUP_KEY_NUMBER) ix.SetKeyType('N');
  e.keyLength = (idxKinds && ix.KeyType() == 'N') ? 8 : ix.KeyLength();
  uint8_t header[32];
  ++fileReads_;
  if (std::fread(header, 1, 32, e.file.get()) != 32) return false;
  const bool longText = header[28] == 4;
  if (!longText) {
    // The mask drops bits 4 to 6, so 0xF5 counts as 0x85. 0x30 would become 0 under it and is
    // therefore tested on the whole byte.
    uint8_t v = header[0] & 0x8F;
    if (!(v == 0x03 || v == 0x83 || v == 0x8B || v == 0x85 || header[0] == 0x30)) return false;
  }
  if (header[15] != 0) return false;  // encrypted
  e.textLimit = longText ? 512 : 254;
  e.headerLength = static_cast<uint32_t>(header[8] | (header[9] << 8));
  e.recordLength = longText ? static_cast<uint16_t>(header[4] | (header[5] << 8))
                            : static_cast<uint16_t>(header[10] | (header[11] << 8));
  // Byte 0 of a record is its deletion mark, so fields start at 1. With fields of width 10 and 8
  // in front, the wanted one is at 1 + 10 + 8 = 19.
  e.fieldOffset = 1;
  const std::string ext = [&] {
    std::size_t dot = e.index.rfind('.');
    return dot == std::string::npos ? settings_.defaultIndexExtension : e.index.substr(dot + 1);
  }();
  // Wide character fields use the next descriptor byte as the high half of the width: bytes 44 and
  // 1 give 44 + 256 = 300.
  const bool wideChars =
      settings_.charFieldWidthSize == 2 || (settings_.charFieldWidthSize != 1 && EqualNoCase(ext, "NTX"));
  while (true) {
    uint8_t d[32];
    // The first byte is read alone because 0x0D ends the descriptors and a full 32 bytes need not
    // follow it.
    if (std::fread(d, 1, 1, e.file.get()) != 1 || d[0] == 0x0D) return false;
    if (std::fread(d + 1, 1, 31, e.file.get()) != 31) return false;
    int width;
    if (longText) width = d[14] | (d[15] << 8);
    else if (d[11] == 'C' && wideChars) width = d[16] | (d[17] << 8);
    else width = d[16];
    std::string name(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    if (EqualNoCase(qvvalues::OemToAnsi(name), e.field)) {
      switch (d[11]) {
        case 'N':
        case 'F': e.decode = 1; break;
        case 'I': e.decode = 2; break;
        case 'Y': e.decode = 4; break;
        case 'B': e.decode = 8; break;
        default: e.decode = 0; break;
      }
      e.width = width;
      return width > 0;
    }
    e.fieldOffset += static_cast<uint32_t>(width);
  }
}

// Returns 0 with the value, or 1 when there is none; result is written only on success.
int QvTableLookup::LookupSeek(const QvLookupRequest& r, QvLookupResult& result) {
  if (entries_.empty()) {
    missingCache_ = true;
    if (settings_.missingCache) settings_.missingCache();
    return 1;
  }
  const std::string table = UpperAnsiText(r.tableFile), field = UpperAnsiText(r.fieldName),
                    index = UpperAnsiText(r.indexFile), tag = UpperAnsiText(r.tag);
  Entry* hit = nullptr;
  Entry* freeEntry = nullptr;
  Entry* oldest = nullptr;
  for (auto& up : entries_) {
    Entry& e = *up;
    if (!e.file) {
      freeEntry = &e;
      break;
    }
    if (!oldest || e.stamp < oldest->stamp) oldest = &e;
    // A request without a tag accepts an entry opened under any tag of the same index.
    if (e.table == table && e.field == field && e.index == index && (tag.empty() || e.tag == tag)) {
      hit = &e;
      break;
    }
  }
  Entry* e = hit;
  if (!e) {
    e = freeEntry ? freeEntry : oldest;
    if (!Fill(*e, r)) {
      // Only a table that could not be opened gives its entry back; other failures stay cached.
      if (!e->file) Free(*e);
      return 1;
    }
  } else if (e->width == 0) {
    // Fails at once without opening anything, and without a new stamp, so the failed entry ages
    // towards replacement.
    return 1;
  }
  e->stamp = counter_++;
  QvLookupIndex& ix = *e->indexHandle;
  // The key in the form the index compares.
  std::vector<uint8_t> key;
  if (ix.Kind() == 1 && r.keyKind != LOOKUP_KEY_TEXT) {
    std::string text;
    if (!LookupKeyText(ix.KeyLength(), ix.Decimals(), r.keyKind, r.keyNumber, text)) return 1;
    key.assign(text.begin(), text.end());
  } else if (r.keyKind == LOOKUP_KEY_TEXT) {
    std::string text = r.keyText.substr(0, 250);
    // Index keys have a fixed width, so a shorter text is filled with blanks to match.
    if (static_cast<int>(text.size()) < e->keyLength) text.resize(static_cast<std::size_t>(e->keyLength), ' ');
    key.assign(text.begin(), text.end());
  } else {
    key.resize(8);
    std::memcpy(key.data(), &r.keyNumber, 8);
  }
  // Text beyond the key length is ignored: with a key length of 10, only the first 10 of 14
  // characters are compared.
  const std::size_t compared =
      (r.keyKind == LOOKUP_KEY_TEXT || ix.Kind() == 1) ? static_cast<std::size_t>(std::max(e->keyLength, 0)) : 8;
  // Guarantees that the comparisons below never read past the end of the key.
  key.resize(std::max(key.size(), compared), ' ');
  if (e->hasLast && e->lastKey.size() >= compared && std::memcmp(e->lastKey.data(), key.data(), compared) == 0) {
    result = e->lastValue;
    return 0;
  }
  uint32_t record = 0;
  // Being positioned on the next greater key (code 8) counts as a miss here.
  if (ix.Seek(key.data(), compared, record) != 0) return 1;
  // Records the settings exclude are stepped over while the key stays the same.
  while (true) {
    // Record numbers start at 1: with a header of 97 and records of 20 bytes, record 3 begins at
    // 97 + 2 * 20 = 137.
    long offset = static_cast<long>(e->headerLength) + static_cast<long>(record - 1) * e->recordLength;
    uint8_t mark = 0;
    ++fileReads_;
    if (record == 0 || std::fseek(e->file.get(), offset, SEEK_SET) != 0 || std::fread(&mark, 1, 1, e->file.get()) != 1)
      return 1;
    const bool deleted = mark == '*';
    if ((deleted && settings_.includeDeleted) || (!deleted && settings_.includeActive)) break;
    std::vector<uint8_t> next;
    if (ix.NextKey(next, record) != 0) return 1;
    // The walk ends at the first different key, so a key whose records are all excluded is not
    // found.
    if (next.size() < compared || std::memcmp(next.data(), key.data(), compared) != 0) return 1;
  }
  const std::size_t n = static_cast<std::size_t>(std::min(e->width, e->textLimit));
  std::string raw(n, '\0');
  long offset = static_cast<long>(e->headerLength) + static_cast<long>(record - 1) * e->recordLength +
                static_cast<long>(e->fieldOffset);
  if (std::fseek(e->file.get(), offset, SEEK_SET) != 0 || std::fread(raw.data(), 1, n, e->file.get()) != n) return 1;
  QvLookupResult value;
  value.raw = raw;
  switch (e->decode) {
    case 1:
      value.decoded = true;
      // Leading blanks are skipped, and a field of blanks only gives 0.
      value.number = std::strtod(raw.c_str(), nullptr);
      break;
    case 2:
      if (n >= 4) {
        int32_t v;
        std::memcpy(&v, raw.data(), 4);
        value.decoded = true;
        value.number = v;
      }
      break;
    case 4:
      if (n >= 8) {
        int64_t v;
        // The stored integer counts ten-thousandths: 123400 becomes 12.34.
        std::memcpy(&v, raw.data(), 8);
        value.decoded = true;
        value.number = static_cast<double>(v) / 10000.0;
      }
      break;
    case 8:
      if (n >= 8) {
        std::memcpy(&value.number, raw.data(), 8);
        value.decoded = true;
      }
      break;
    default: break;
  }
  // Kept only after the field was read in full, so a failed lookup never replaces the last good
  // value.
  e->lastKey.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(compared));
  e->lastValue = value;
  e->hasLast = true;
  result = value;
  return 0;
}

}  // namespace qvexpr
