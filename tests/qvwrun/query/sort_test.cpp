#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "qvwrun/data/query/sort.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/environment.h"
#include "tests/support/filled_field_list.h"
#include "tests/support/tempdir.h"

using namespace qvscan;
using namespace qvvalues;
using namespace qvexpr;

namespace {

struct Row {
  std::string text;
  double number = 0;
  int32_t day = 0;
  uint8_t flags = SORT_KEY_AVAILABLE;
};

// Feeds rows as composite records with one table slot (the row number).
class RowSource : public QvSortSource {
 public:
  explicit RowSource(std::vector<Row> rows, int keyKind) : rows_(std::move(rows)), kind_(keyKind) {}
  int NextRecord() override {
    if (cancelAt_ >= 0 && static_cast<int>(next_) == cancelAt_) return SORT_CANCELLED;
    if (next_ >= rows_.size()) return SORT_END_OF_DATA;
    current_ = next_++;
    return 0;
  }
  std::size_t BuildRecord(uint8_t* buffer, std::size_t capacity, int slots) override {
    QvSortRecordWriter w(buffer, capacity, slots);
    const Row& r = rows_[current_];
    w.SetSlot(0, static_cast<uint32_t>(current_));
    if (kind_ == 0) w.AddText(r.text, r.flags);
    if (kind_ == 1) w.AddNumber(r.number, r.flags);
    if (kind_ == 2) w.AddDate(r.day, r.flags);
    return w.Finish();
  }
  bool WriteRecord(std::FILE* out, const uint8_t* record, std::size_t length) override {
    uint32_t row;
    std::memcpy(&row, record + 8, 4);
    order.push_back(row);
    return QvSortSource::WriteRecord(out, record, length);
  }
  void ShowError(int id, const std::string&) override { errors.push_back(id); }
  std::vector<uint32_t> order;
  std::vector<int> errors;
  int cancelAt_ = -1;

 private:
  std::vector<Row> rows_;
  int kind_;
  std::size_t next_ = 0, current_ = 0;
};

bool NoRunFilesLeft() {
  for (int r = 0; r < 100; ++r)
    if (std::filesystem::exists(RunFileName(r))) return false;
  return true;
}

TEST(Sort, SmallInputGoesStraightToTheOutput) {
  testsupport::TempDir dir;
  std::vector<Row> rows = {{"pear"}, {"Apple"}, {"banana"}, {"apple"}};
  RowSource source(rows, 0);
  QvSortJob job({{SK_CHARACTER, true}}, 1);
  ASSERT_EQ(job.Run(source, (dir / "out.SO#").string()), 0);
  EXPECT_EQ(job.RunsWritten(), 0);
  EXPECT_EQ(source.order, (std::vector<uint32_t>{1, 3, 2, 0}));  // case folded, stable
  EXPECT_TRUE(std::filesystem::exists(dir / "out.SO#"));
}

TEST(Sort, FortyFiveRunsMergeInThreePasses) {
  testsupport::TempDir dir;
  std::mt19937 rng(7);
  std::vector<Row> rows;
  // A numeric record of one slot takes 21 bytes, and keeps 24 more free for sorting the run in
  // the pool; 20 bytes of the pool go to alignment.
  const std::size_t perRun = (10000 - 20) / (21 + 24);
  for (std::size_t i = 0; i < perRun * 45; ++i) rows.push_back({"", static_cast<double>(rng() % 1000)});
  RowSource source(rows, 1);
  QvSortJob job({{SK_NUMERIC, true}}, 1, 10000);
  ASSERT_EQ(job.Run(source, (dir / "out.SO#").string()), 0);
  EXPECT_EQ(job.RunsWritten(), 45);
  EXPECT_EQ(job.MergePasses(), 3);
  EXPECT_EQ(job.MaxRecordsPerRun(), (10000 / 10) / 4);  // the offsets in the pool's last tenth
  ASSERT_EQ(source.order.size(), rows.size());
  for (std::size_t i = 1; i < source.order.size(); ++i) {
    const Row& a = rows[source.order[i - 1]];
    const Row& b = rows[source.order[i]];
    ASSERT_LE(a.number, b.number);
    if (a.number == b.number) {
      ASSERT_LT(source.order[i - 1], source.order[i]);  // stable
    }
  }
  EXPECT_TRUE(NoRunFilesLeft());
}

TEST(Sort, NullsBlanksAndMissingRecords) {
  testsupport::TempDir dir;
  std::vector<Row> rows = {{"", 5}, {"", NULL_NUMBER}, {"", -2}, {"", 1, 0, 0}};
  RowSource numbers(rows, 1);
  QvSortJob job({{SK_NUMERIC, true}}, 1);
  ASSERT_EQ(job.Run(numbers, (dir / "n").string()), 0);
  // The null sorts as 0; a record without its related table comes last.
  EXPECT_EQ(numbers.order, (std::vector<uint32_t>{2, 1, 0, 3}));
  std::vector<Row> dates = {{"", 0, DayNumberOf(2000, 1, 1)}, {"", 0, BLANK_DATE}, {"", 0, DayNumberOf(1999, 1, 1)}};
  RowSource down(dates, 2);
  QvSortJob descending({{SK_DATE, false}}, 1);
  ASSERT_EQ(descending.Run(down, (dir / "d").string()), 0);
  EXPECT_EQ(down.order, (std::vector<uint32_t>{0, 2, 1}));  // blank dates last
  RowSource up(dates, 2);
  QvSortJob ascending({{SK_DATE, true}}, 1);
  ASSERT_EQ(ascending.Run(up, (dir / "a").string()), 0);
  EXPECT_EQ(up.order, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(Sort, CancelDeletesRunFiles) {
  testsupport::TempDir dir;
  std::vector<Row> rows(2000, Row{"", 1});
  RowSource source(rows, 1);
  source.cancelAt_ = 1500;
  QvSortJob job({{SK_NUMERIC, true}}, 1, 10000);
  EXPECT_EQ(job.Run(source, (dir / "out").string()), 1);
  EXPECT_TRUE(NoRunFilesLeft());
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(Sort, OrderAgreesWithTheRecordComparison) {
  // Texts sharing long prefixes and differing in case, zeros of both signs, nulls: the sorted
  // output must be ordered by the full comparison of records.
  testsupport::TempDir dir;
  std::mt19937 rng(3);
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) {
    std::string t = "CommonPrefix";
    for (int k = 0; k < 3; ++k) t += "aAbB"[rng() % 4];
    if (i % 7 == 0) t.resize(rng() % 10);
    double n = (i % 5 == 0)    ? -0.0
               : (i % 5 == 1)  ? 0.0
               : (i % 11 == 0) ? NULL_NUMBER
                               : static_cast<double>(rng() % 7) - 3;
    rows.push_back({t, n});
  }
  for (int kind : {0, 1}) {
    for (bool ascending : {true, false}) {
      RowSource source(rows, kind);
      QvSortJob job({{kind == 0 ? SK_CHARACTER : SK_NUMERIC, ascending}}, 1, 20000);
      ASSERT_EQ(job.Run(source, (dir / "o").string()), 0);
      ASSERT_EQ(source.order.size(), rows.size());
      std::vector<uint8_t> a(200), b(200);
      for (std::size_t i = 1; i < source.order.size(); ++i) {
        auto build = [&](uint32_t row, std::vector<uint8_t>& buf) {
          QvSortRecordWriter w(buf.data(), buf.size(), 1);
          w.SetSlot(0, row);
          if (kind == 0) w.AddText(rows[row].text);
          else w.AddNumber(rows[row].number);
          w.Finish();
          std::memcpy(buf.data() + 4, &row, 4);  // the sequence follows the input order
        };
        build(source.order[i - 1], a);
        build(source.order[i], b);
        QvSortKey key{kind == 0 ? SK_CHARACTER : SK_NUMERIC, ascending};
        ASSERT_LT(CompareSortRecordsOrder(a.data(), b.data(), std::span<const QvSortKey>(&key, 1), 12), 0) << i;
      }
    }
  }
}

// Input that is nearly or wholly in order: ascending keys, equal keys (kept in input order), one
// pair out of place at the very end or the very start, and the reverse order.
TEST(Sort, InputAlreadyInOrderOrNearlySo) {
  testsupport::TempDir dir;
  constexpr int kRows = 500;
  auto identity = [] {
    std::vector<uint32_t> v(kRows);
    for (int i = 0; i < kRows; ++i) v[static_cast<std::size_t>(i)] = static_cast<uint32_t>(i);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<double> keys;
    std::vector<uint32_t> order;
  };
  std::vector<Case> cases;
  {
    Case c{"ascending", {}, identity()};
    for (int i = 0; i < kRows; ++i) c.keys.push_back(i / 10);
    cases.push_back(c);
  }
  {
    Case c{"equal", std::vector<double>(kRows, 7.0), identity()};
    cases.push_back(c);
  }
  {
    Case c{"last pair swapped", {}, identity()};
    for (int i = 0; i < kRows; ++i) c.keys.push_back(i);
    std::swap(c.keys[kRows - 2], c.keys[kRows - 1]);
    std::swap(c.order[kRows - 2], c.order[kRows - 1]);
    cases.push_back(c);
  }
  {
    Case c{"first pair swapped", {}, identity()};
    for (int i = 0; i < kRows; ++i) c.keys.push_back(i);
    std::swap(c.keys[0], c.keys[1]);
    std::swap(c.order[0], c.order[1]);
    cases.push_back(c);
  }
  {
    Case c{"descending", {}, {}};
    for (int i = 0; i < kRows; ++i) {
      c.keys.push_back(kRows - i);
      c.order.push_back(static_cast<uint32_t>(kRows - 1 - i));
    }
    cases.push_back(c);
  }
  // Falling keys with equal neighbours (which keep their input order), and falling keys but for
  // the last pair.
  for (bool ties : {true, false}) {
    Case c{ties ? "descending with ties" : "descending but the last", {}, identity()};
    for (int i = 0; i < kRows; ++i) c.keys.push_back(ties ? (kRows - i) / 2 : kRows - i);
    if (!ties) std::swap(c.keys[kRows - 2], c.keys[kRows - 1]);
    std::stable_sort(c.order.begin(), c.order.end(), [&](uint32_t a, uint32_t b) { return c.keys[a] < c.keys[b]; });
    cases.push_back(c);
  }
  // In one pool, and in a pool so small that the records go out in runs of 44 to be merged (an
  // ordered run is written as it came, the others sorted): (2000 - 20) / (21 + 24).
  for (std::size_t pool : {SORT_DEFAULT_POOL, std::size_t(2000)}) {
    for (const Case& c : cases) {
      std::vector<Row> rows;
      for (double k : c.keys) rows.push_back({"", k});
      RowSource source(rows, 1);
      QvSortJob job({{SK_NUMERIC, true}}, 1, pool);
      ASSERT_EQ(job.Run(source, (dir / "o").string()), 0) << c.name << " " << pool;
      EXPECT_EQ(source.order, c.order) << c.name << " " << pool;
      EXPECT_EQ(job.RunsWritten(), pool == SORT_DEFAULT_POOL ? 0 : (kRows + 43) / 44) << c.name;
    }
  }
  EXPECT_TRUE(NoRunFilesLeft());
}

TEST(Sort, KeysFromFields) {
  testsupport::FilledFieldList fields;
  int name = fields.Add("NAME", FT_CHARACTER, 10);
  int when = fields.Add("WHEN", FT_DATE);
  fields.SetText(name, "abc");
  fields.SetDate(when, BLANK_DATE);
  fields.At(when).status = 0x2;
  uint8_t buf[64];
  QvSortRecordWriter w(buf, sizeof buf, 1);
  AddFieldKey(w, fields, name, fields.FieldInfo(name).Kind(), true);
  AddFieldKey(w, fields, when, fields.FieldInfo(when).Kind(), false);
  ASSERT_EQ(w.Finish(), 12u + 1 + 4 + 1 + 4);
  EXPECT_EQ(buf[12], SORT_KEY_AVAILABLE);
  EXPECT_STREQ(reinterpret_cast<char*>(buf + 13), "abc");
  EXPECT_EQ(buf[17], SORT_KEY_NULL | 0x2);
  EXPECT_EQ(SortKeyTypeOf(FT_DATETIME), SK_DATETIME);
}

TEST(Sort, TempNames) {
  std::string name = RunFileName(26);
  EXPECT_NE(name.find("DAV"), std::string::npos);
  EXPECT_EQ(name.substr(name.size() - 4), ".#1a");
}

}  // namespace

// The folded numeric key orders two values exactly as the record comparison does, value states
// and nulls included, either way round; the flat sort keeps equal keys in the order they came
// and gives the order a stable sort gives, with keys that differ in any byte.
TEST(Sort, FoldedNumberKeysAndTheFlatSort) {
  const double values[] = {0.0,
                           -0.0,
                           NULL_NUMBER,
                           1.0,
                           -1.0,
                           1.5,
                           -2.25,
                           1e300,
                           -1e300,
                           1e-300,
                           123456789.12,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  const uint8_t states[] = {0, 0x01, 0x02, 0x04};
  std::vector<uint8_t> a(64), b(64);
  auto build = [](std::vector<uint8_t>& buf, double v, uint8_t state, uint32_t seq) {
    QvSortRecordWriter w(buf.data(), buf.size(), 1);
    w.AddNumber(v, static_cast<uint8_t>(SORT_KEY_AVAILABLE | state));
    w.Finish();
    std::memcpy(buf.data() + 4, &seq, 4);
  };
  for (bool ascending : {true, false}) {
    const QvSortKey key{SK_NUMERIC, ascending};
    for (double x : values)
      for (uint8_t sx : states)
        for (double y : values)
          for (uint8_t sy : states) {
            build(a, x, sx, 0);
            build(b, y, sy, 0);
            const int want = CompareSortRecordsOrder(a.data(), b.data(), std::span<const QvSortKey>(&key, 1), 12);
            const uint64_t fx = FoldNumberKey(x, sx, ascending), fy = FoldNumberKey(y, sy, ascending);
            ASSERT_EQ((fx > fy) - (fx < fy), want)
                << x << "/" << int(sx) << " " << y << "/" << int(sy) << " " << ascending;
          }
  }

  std::mt19937_64 rng(7);
  struct Case {
    const char* name;
    std::function<uint64_t(std::size_t)> key;
  };
  const Case cases[] = {
      {"empty", nullptr},
      {"in order with ties", [](std::size_t i) { return uint64_t(i / 3); }},
      {"few keys, many ties", [&](std::size_t) { return rng() % 5; }},
      {"high bytes only", [&](std::size_t) { return (rng() % 300) << 50; }},
      {"any byte", [&](std::size_t) { return rng(); }},
      {"descending", [](std::size_t i) { return ~uint64_t(i); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QvFlatSortEntry> entries;
    if (c.key)
      for (std::size_t i = 0; i < 5000; ++i) entries.push_back({c.key(i), static_cast<uint32_t>(i)});
    std::vector<QvFlatSortEntry> want = entries;
    std::stable_sort(want.begin(), want.end(), [](const auto& p, const auto& q) { return p.key < q.key; });
    SortFlatEntries(entries);
    ASSERT_EQ(entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(entries[i].key, want[i].key) << i;
      ASSERT_EQ(entries[i].position, want[i].position) << i;
    }
  }
}

// Character keys that all begin alike are folded from where they differ, and texts that end
// within the fold tie on it: the order must stay the full comparison's, with the case combined
// or not, with texts that are the shared head alone, that differ only past the fold, that differ
// only in case, and with a value state among them.
TEST(Sort, TextsWithASharedHeadKeepTheFullOrder) {
  testsupport::TempDir dir;
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    std::function<Row(int)> row;
  };
  const Case cases[] = {
      {"name and number", [&](int) { return Row{"Name of customer " + std::to_string(rng() % 300)}; }},
      {"head alone among longer",
       [&](int i) { return Row{i % 9 == 0 ? std::string("Head ") : "Head " + std::string(1, "aAbB"[rng() % 4])}; }},
      {"differ past the fold",
       [&](int) {
         return Row{std::string(1, "Hh"[rng() % 2]) + "1234567" + "aAbBc"[rng() % 5] + std::to_string(rng() % 3)};
       }},
      {"case only", [&](int) { return Row{std::string("Head") + "xX"[rng() % 2] + "yY"[rng() % 2]}; }},
      {"state among them",
       [&](int i) {
         Row r{"Head " + std::to_string(rng() % 50)};
         if (i % 13 == 0) r.flags |= 0x01;
         return r;
       }},
  };
  const bool savedCase = Collation().sortCaseCombined;
  for (bool caseCombined : {true, false}) {
    Collation().sortCaseCombined = caseCombined;
    for (const Case& c : cases) {
      for (bool ascending : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (caseCombined ? " combined" : " by case") + (ascending ? " up" : " down"));
        std::vector<Row> rows;
        for (int i = 0; i < 2000; ++i) rows.push_back(c.row(i));
        RowSource source(rows, 0);
        QvSortJob job({{SK_CHARACTER, ascending}}, 1);
        ASSERT_EQ(job.Run(source, (dir / "o").string()), 0);
        // The expected order: the full record comparison, input order among equals.
        std::vector<std::vector<uint8_t>> records(rows.size(), std::vector<uint8_t>(300));
        for (uint32_t i = 0; i < rows.size(); ++i) {
          QvSortRecordWriter w(records[i].data(), records[i].size(), 1);
          w.AddText(rows[i].text, rows[i].flags);
          w.Finish();
          std::memcpy(records[i].data() + 4, &i, 4);
        }
        std::vector<uint32_t> want(rows.size());
        for (uint32_t i = 0; i < want.size(); ++i) want[i] = i;
        const QvSortKey key{SK_CHARACTER, ascending};
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
          return CompareSortRecordsOrder(records[a].data(), records[b].data(), std::span<const QvSortKey>(&key, 1),
                                         12) < 0;
        });
        EXPECT_EQ(source.order, want);
      }
    }
  }
  Collation().sortCaseCombined = savedCase;
}
