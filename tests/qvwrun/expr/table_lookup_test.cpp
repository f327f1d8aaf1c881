// The lookup engine over a table file written here and an index that keeps the reader's contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "expr_fixture.h"
#include "qvwrun/expr/table_lookup.h"
#include "tests/support/tempdir.h"

using namespace qvvalues;
using namespace qvexpr;

namespace {

// Runs lookup expressions through the calc engine against a DBF table written to a temporary
// directory and indexes kept in memory. The fixture writes the table, registers the indexes by
// file name and wires opener, lookup and engine together; a test then hands expression text to
// Eval and compares the text of the result. The lookup gets its index from the opener, seeks the
// key there and takes the field from the record the index names. Counters in the opener and the
// lookup show what was answered from the cache.
struct DbfField {
  std::string name;
  char type;
  int width;
};

// A small DBF writer: version 3, no memo.
std::string WriteDbf(const std::vector<DbfField>& fields,
                     const std::vector<std::pair<bool, std::vector<std::string>>>& rows) {
  // Starts at 1 for the deletion mark in front of each record. The fixture's fields give 1 + 4 +
  // 12 + 1 + 7 + 8 + 4 + 8 = 45 bytes.
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.width;
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 0x03;
  uint32_t count = static_cast<uint32_t>(rows.size());
  std::memcpy(&out[4], &count, 4);
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    // At most ten bytes are copied, so the eleventh byte of the name stays NUL and ends it.
    std::memcpy(&d[0], f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    out += d;
  }
  out += '\x0D';
  for (const auto& [deleted, values] : rows) {
    out += deleted ? '*' : ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = values[i];
      // Records have no separators, so each value must fill its field exactly: a short text gets
      // blanks, other types get NULs, and a longer value is cut.
      v.resize(static_cast<std::size_t>(fields[i].width), fields[i].type == 'C' ? ' ' : '\0');
      out += v;
    }
  }
  out += '\x1A';
  return out;
}

std::string Bytes(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// An index as a sorted list of keys.
class ListIndex : public QvLookupIndex {
 public:
  ListIndex(int kind, int keyLength, int decimals, std::vector<std::pair<std::string, uint32_t>> keys)
      : kind_(kind), keyLength_(keyLength), decimals_(decimals), keys_(std::move(keys)) {
    // Stable, so equal keys keep the order they were given in: CS37 meets record 2 before record
    // 3, which the deleted-record test needs.
    std::stable_sort(keys_.begin(), keys_.end(), [](auto& a, auto& b) { return a.first < b.first; });
  }
  int Kind() const override { return kind_; }
  int KeyLength() const override { return keyLength_; }
  int Decimals() const override { return decimals_; }
  // Returns 0 on a match over the given length, 8 when it stops on the first greater key, and 1
  // past the last key with record untouched. The position stays for NextKey. A three-byte U23
  // would match U238 here, so turning down a partial key is up to the lookup.
  int Seek(const uint8_t* key, std::size_t length, uint32_t& record) override {
    sought.emplace_back(reinterpret_cast<const char*>(key), length);
    std::string k(reinterpret_cast<const char*>(key), length);
    for (pos_ = 0; pos_ < keys_.size(); ++pos_) {
      if (keys_[pos_].first.substr(0, length) >= k) {
        record = keys_[pos_].second;
        return keys_[pos_].first.substr(0, length) == k ? 0 : 8;
      }
    }
    return 1;
  }
  int NextKey(std::vector<uint8_t>& key, uint32_t& record) override {
    if (++pos_ >= keys_.size()) return 1;
    key.assign(keys_[pos_].first.begin(), keys_[pos_].first.end());
    record = keys_[pos_].second;
    return 0;
  }
  std::vector<std::string> sought;

 private:
  int kind_, keyLength_, decimals_;
  std::vector<std::pair<std::string, uint32_t>> keys_;
  std::size_t pos_ = 0;
};

class Opener : public QvLookupIndexOpener {
 public:
  // Only the file name picks the index, and its case counts; an unknown name gives null. Each open
  // hands out a copy, so positions and sought keys are not shared between opens.
  std::unique_ptr<QvLookupIndex> Open(const std::string& path, const std::string&) override {
    ++opens;
    auto it = indexes.find(std::filesystem::path(path).filename().string());
    if (it == indexes.end()) return nullptr;
    auto copy = std::make_unique<ListIndex>(*it->second);
    last = copy.get();
    return copy;
  }
  std::map<std::string, std::shared_ptr<ListIndex>> indexes;
  // Not owned: whoever called Open holds the copy, so the pointer is good only while that index is
  // kept.
  ListIndex* last = nullptr;
  int opens = 0;
};

class TableLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The currency column holds ten-thousandths as an integer, so -12345678 reads as -1234.5678.
    int64_t money = -12345678;
    int32_t count = 42;
    dir.write(
        "codes.dbf",
        WriteDbf({{"CODE", 'C', 4},
                  {"NAME", 'C', 12},
                  {"HAZARD", 'L', 1},
                  {"WEIGHT", 'N', 7},
                  {"COST", 'Y', 8},
                  {"PIECES", 'I', 4},
                  {"SEEN", 'D', 8}},
                 {{false, {"U238", "Uranium-238", "t", "  12.50", Bytes(&money, 8), Bytes(&count, 4), "19990804"}},
                  {true, {"CS37", "Caesium old", "Y", "   1.00", Bytes(&money, 8), Bytes(&count, 4), "        "}},
                  {false, {"CS37", "Caesium-137", "Y", "   3.25", Bytes(&money, 8), Bytes(&count, 4), "        "}}}));
    opener.indexes["CODES.NTX"] = std::make_shared<ListIndex>(
        1, 4, 0, std::vector<std::pair<std::string, uint32_t>>{{"U238", 1}, {"CS37", 2}, {"CS37", 3}});
    opener.indexes["NUM.NTX"] =
        std::make_shared<ListIndex>(1, 5, 1, std::vector<std::pair<std::string, uint32_t>>{{"007.0", 1}, {"-07.0", 3}});
    settings.cacheEntries = 2;
    lookup = std::make_unique<QvTableLookup>(opener, settings);
    engine.SetFields(&fields);
    engine.SetLookupEngine(lookup.get());
    engine.SetRunServices(&run);
    // Just a path, as no EVENTS.DBF is written. Its directory is the one that holds codes.dbf,
    // while the expressions name the table without any directory.
    run.master = (dir / "EVENTS.DBF").string();
  }
  std::string Eval(const std::string& text) { return exprtest::Run(engine, text).text; }

  struct Run : QvRunServices {
    std::string MasterFileName() const override { return master; }
    std::string master;
  } run;
  testsupport::TempDir dir;
  Opener opener;
  QvLookupSettings settings;
  // Members are destroyed in reverse order, so the engine goes before the lookup, and the lookup
  // before its opener.
  std::unique_ptr<QvTableLookup> lookup;
  QvFieldList fields;
  QvCalcEngine engine;
};

TEST_F(TableLookup, FieldsOfTheFoundRecord) {
  // The trailing blank is part of the result: the name has 11 characters in a field of 12.
  EXPECT_EQ(Eval("CLOOKUP('U238', 'NAME', 'CODES', 'CODES.NTX')"), "Uranium-238 ");
  EXPECT_EQ(Eval("LLOOKUP('U238', 'HAZARD', 'CODES', 'CODES.NTX')"), "T");
  EXPECT_EQ(Eval("NLOOKUP('U238', 'WEIGHT', 'CODES', 'CODES.NTX')"), "12.5");
  EXPECT_EQ(Eval("NLOOKUP('U238', 'COST', 'CODES', 'CODES.NTX')"), "-1234.5678");
  EXPECT_EQ(Eval("NLOOKUP('U238', 'PIECES', 'CODES', 'CODES.NTX')"), "42");
  EXPECT_EQ(Eval("DLOOKUP('U238', 'SEEN', 'CODES', 'CODES.NTX')"), "19990804");
  EXPECT_EQ(Eval("NLOOKUP('U23', 'WEIGHT', 'CODES', 'CODES.NTX')"), "null");  // a partial key finds nothing
}

TEST_F(TableLookup, DeletedRecordsAreSteppedOver) {
  EXPECT_EQ(Eval("CLOOKUP('CS37', 'NAME', 'CODES', 'CODES.NTX')"), "Caesium-137 ");
  EXPECT_EQ(Eval("LLOOKUP('CS37', 'HAZARD', 'CODES', 'CODES.NTX')"), "F");
  EXPECT_EQ(Eval("DLOOKUP('CS37', 'SEEN', 'CODES', 'CODES.NTX')"), "blank");
}

TEST_F(TableLookup, RepeatedKeysReadNothing) {
  Eval("CLOOKUP('U238', 'NAME', 'CODES', 'CODES.NTX')");
  int reads = lookup->FileReads();
  EXPECT_EQ(Eval("CLOOKUP('U238', 'NAME', 'CODES', 'CODES.NTX')"), "Uranium-238 ");
  EXPECT_EQ(lookup->FileReads(), reads);
}

TEST_F(TableLookup, MissingFieldFailsAtOnceNextTime) {
  EXPECT_EQ(Eval("CLOOKUP('U238', 'NOSUCH', 'CODES', 'CODES.NTX')"), "");
  int reads = lookup->FileReads();
  EXPECT_EQ(Eval("CLOOKUP('U238', 'NOSUCH', 'CODES', 'CODES.NTX')"), "");
  EXPECT_EQ(lookup->FileReads(), reads);
}

// A number is turned into key text by the index's length and decimals: with 5 and 1, 7 becomes
// 007.0 and -7 becomes -07.0, the sign taking the place of a zero.
TEST_F(TableLookup, NumericKeysOfTextIndexes) {
  EXPECT_EQ(Eval("CLOOKUP(7, 'CODE', 'CODES', 'NUM.NTX')"), "U238");
  EXPECT_EQ(opener.last->sought.back(), "007.0");
  EXPECT_EQ(Eval("CLOOKUP(-7, 'CODE', 'CODES', 'NUM.NTX')"), "CS37");
  EXPECT_EQ(opener.last->sought.back(), "-07.0");
}

TEST_F(TableLookup, LeastRecentlyUsedEntryIsReplaced) {
  Eval("CLOOKUP('U238', 'NAME', 'CODES', 'CODES.NTX')");
  Eval("CLOOKUP('U238', 'CODE', 'CODES', 'CODES.NTX')");
  int opens = opener.opens;
  // Each field takes an entry of its own although table and index are the same. With room for two,
  // HAZARD pushes out NAME, and CODE stays.
  Eval("CLOOKUP('U238', 'HAZARD', 'CODES', 'CODES.NTX')");  // takes the oldest entry
  EXPECT_EQ(opener.opens, opens + 1);
  EXPECT_EQ(Eval("CLOOKUP('U238', 'CODE', 'CODES', 'CODES.NTX')"), "U238");
  EXPECT_EQ(opener.opens, opens + 1);  // still cached
}

TEST(TableLookupCache, NoEntriesFails) {
  Opener opener;
  QvTableLookup lookup(opener, {});
  QvLookupRequest r;
  QvLookupResult out;
  EXPECT_EQ(lookup.LookupSeek(r, out), 1);
  EXPECT_TRUE(lookup.MissingCache());
}

}  // namespace
