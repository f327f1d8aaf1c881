// The texts of a record line's placed fields: KEY (C 10), NAME (C 30), AMOUNT (N 12.2) and
// QTY (N 8) over a thousand records of values as a table gives them, each field's formatting
// worked out once (as a report run keeps it) and, beside it, worked out for every value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvwrun/data/values/compare.h"
#include "qvwrun/expr/format.h"

namespace {

constexpr int kRecords = 1024;

struct Records {
  std::vector<qvexpr::QvFormatField> fields;
  std::vector<std::vector<std::uint8_t>> values;  // per record, per field: the value's bytes
};

const Records& Data() {
  static const Records r = [] {
    Records r;
    r.fields = {{qvvalues::FT_CHARACTER, 0, 0, 10, 0, 10},
                {qvvalues::FT_CHARACTER, 0, 0, 30, 0, 30},
                {qvvalues::FT_NUMERIC, 0x3005, 0, 12, 2, 0},
                {qvvalues::FT_NUMERIC, 0x3005, 0, 8, 0, 0}};
    for (int i = 0; i < kRecords; ++i) {
      char key[16], name[40];
      std::snprintf(key, sizeof key, "K%09d", i);
      std::snprintf(name, sizeof name, "%-30s", ("Name of customer " + std::to_string(i * 7 % 9973)).c_str());
      const double amount = (i * 37 % 100000) * 1.25 - 5000, qty = i % 1000;
      auto bytes = [](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return std::vector<std::uint8_t>(b, b + n);
      };
      r.values.push_back(bytes(key, 11));
      r.values.push_back(bytes(name, 31));
      r.values.push_back(bytes(&amount, 8));
      r.values.push_back(bytes(&qty, 8));
    }
    return r;
  }();
  return r;
}

void BM_FieldTextsWithKeptPlans(benchmark::State& state) {
  const Records& r = Data();
  qvexpr::QvDocSettings settings;
  std::vector<qvexpr::QvFormatPlan> plans;
  for (const qvexpr::QvFormatField& f : r.fields) plans.emplace_back(settings, f);
  std::string out;
  std::size_t chars = 0;
  for (auto _ : state) {
    for (std::size_t v = 0; v < r.values.size(); ++v) {
      plans[v % 4].Into(r.values[v].data(), false, out, r.values[v].size());
      chars += out.size();
    }
  }
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_FieldTextsPlannedPerValue(benchmark::State& state) {
  const Records& r = Data();
  qvexpr::QvDocSettings settings;
  std::string out;
  std::size_t chars = 0;
  for (auto _ : state) {
    for (std::size_t v = 0; v < r.values.size(); ++v) {
      qvexpr::QvFormatPlan(settings, r.fields[v % 4]).Into(r.values[v].data(), false, out);
      chars += out.size();
    }
  }
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_FieldTextsWithKeptPlans);
BENCHMARK(BM_FieldTextsPlannedPerValue);
