// Evaluating one mixed expression (arithmetic, a string function, a date function and a
// comparison) for every record of a 1,000,000-record table.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "qvwrun/data/values/dates.h"
#include "qvwrun/expr/engine.h"
#include "tests/support/filled_field_list.h"

namespace {

using namespace qvvalues;
using namespace qvexpr;

// Times the evaluation of a compiled expression against changing field values. The field list is
// attached to the engine, the text is compiled once, and the timed loop then sets three fields and
// evaluates the same code for each record. The input values are drawn beforehand, so random
// numbers are not timed.
constexpr int kRecords = 1000000;

void BM_EvaluateMixedExpression(benchmark::State& state) {
  testsupport::FilledFieldList fields;
  int amount = fields.Add("AMOUNT", FT_NUMERIC, 10, 2);
  int name = fields.Add("NAME", FT_CHARACTER, 20);
  int when = fields.Add("WHEN", FT_DATE);
  QvCalcEngine engine;
  engine.SetFields(&fields);
  const std::string text =
      "IIF(YEAR(ADDMONS(WHEN, 3)) > 2000 .AND. UPPER(TRIM(NAME)) = 'SM*', AMOUNT * 1.15 + 2, AMOUNT / 4)";
  QvCompileOutput out;
  int offset = 0;
  if (engine.CompileExpressionProbing(text, offset, out) != 0) {
    state.SkipWithError("expression does not compile");
    return;
  }
  std::mt19937 rng(42);
  const char* names[] = {"SMITH", "JONES", "smythe", "Brown", "SMALL"};
  std::vector<double> amounts(kRecords);
  std::vector<int32_t> days(kRecords);
  std::vector<int> nameOf(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    amounts[i] = (rng() % 100000) / 100.0;
    // Day offsets run from 0 to 11999, nearly 33 years from 1990, so the test on the year 2000
    // comes out both ways.
    days[i] = DayNumberOf(1990, 1, 1) + static_cast<int32_t>(rng() % 12000);
    nameOf[i] = static_cast<int>(rng() % 5);
  }
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (int i = 0; i < kRecords; ++i) {
      fields.SetNumber(amount, amounts[i]);
      fields.SetText(name, names[nameOf[i]]);
      fields.SetDate(when, days[i]);
      alignas(8) uint8_t result[16];
      uint32_t error = 0;
      int memo = 0;
      engine.EvaluateExpression(out.code, result, 0, error, memo);
      double v;
      // Both branches of the IIF are numeric, so the first 8 bytes of the result are read as a
      // double.
      std::memcpy(&v, result, 8);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["records"] = kRecords;
  // The flags turn the count into time divided by records and rounds, in seconds: 0.5 s a round
  // gives 0.5 / 1,000,000 = 5e-7, which is 500 ns.
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EvaluateMixedExpression)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
