// Index build over 100,000 records and 100,000 seeks on it. The workload is generated into a
// temporary directory on first use: an event table whose keys look like the system's event keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"

namespace {

namespace fs = std::filesystem;
using zephor::rt::Date;
using zephor::rt::Value;
using zephor::table::DbServer;

constexpr int kRecords = 100000;

// Built once and used by all the benchmarks: the constructor writes and commits the table and
// keeps each record's key, and the destructor removes the directory with the table and its
// indexes.
struct Workload {
    fs::path dir;
    fs::path table;
    std::vector<std::string> keys;

    Workload() {
        dir = fs::temp_directory_path() / ("zephor-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        table = dir / "Event.dbf";
        std::vector<zephor::table::FieldDef> fields = {
            {"EV1010", 'C', 20, 0}, {"EV1020", 'D', 8, 0}, {"EV1030", 'N', 2, 0}, {"OP_MEMO1", 'C', 22, 0}};
        zephor::table::CreateTable(table, fields, true);
        // The fixed seed makes the generator yield the same numbers on each run, so timings
        // compare over the same kind of data.
        std::mt19937 rng(42);
        static const char* states[] = {"US", "DE", "FR", "GB", "JP", "CA", "BR", "ZA"};
        DbServer t(table.string(), false);
        for (int i = 0; i < kRecords; ++i) {
            // A key such as US/483920 has 9 characters and fits the 20 of EV1010. There are 8 x
            // 900,000 possible keys, so some repeat; a repeated key is sought once for each record
            // that bears it.
            std::string key = std::string(states[rng() % 8]) + "/" + std::to_string(100000 + rng() % 900000);
            keys.push_back(key);
            t.Append();
            t.FieldPut("EV1010", key);
            // Days stop at 28 so that the date is valid in every month, February included.
            t.FieldPut("EV1020", Date::FromYmd(1990 + rng() % 35, 1 + rng() % 12, 1 + rng() % 28));
            t.FieldPut("EV1030", static_cast<double>(rng() % 99));
        }
        t.Commit();
        // Seeks then run in an order unrelated to the order in which the records were appended.
        std::shuffle(keys.begin(), keys.end(), rng);
    }
    ~Workload() {
        std::error_code ec;
        // The error_code form reports a failure without throwing, which matters inside a
        // destructor.
        fs::remove_all(dir, ec);
    }
};

Workload& TheWorkload() {
    // The first benchmark to call this builds the workload, and it does so before its timing loop,
    // so the build is not measured.
    static Workload w;
    return w;
}

void BM_CreateIndex100k(benchmark::State& state) {
    Workload& w = TheWorkload();
    DbServer t(w.table.string(), false);
    for (auto _ : state) {
        bool ok = t.CreateIndex((w.dir / "Event").string(), "EV1010");
        benchmark::DoNotOptimize(ok);
    }
    // Each iteration indexes every record, so the reported rate is records per second and not
    // index builds per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CreateIndex100k)->Unit(benchmark::kMillisecond);

void BM_CreateIndexDateKey100k(benchmark::State& state) {
    Workload& w = TheWorkload();
    DbServer t(w.table.string(), false);
    for (auto _ : state) {
        // A computed key: the date as text followed by the event key, so that expression
        // evaluation is part of the measured cost.
        bool ok = t.CreateIndex((w.dir / "Event2").string(), "DTOS(EV1020)+EV1010");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CreateIndexDateKey100k)->Unit(benchmark::kMillisecond);

void BM_Seek100k(benchmark::State& state) {
    Workload& w = TheWorkload();
    zephor::rt::SetDeleted(true);
    DbServer t(w.table.string());
    t.CreateIndex((w.dir / "Event").string(), "EV1010");
    for (auto _ : state) {
        int found = 0;
        // Each hit adds 1, so the total equals kRecords only if no key was missed.
        for (const auto& k : w.keys) found += t.Seek(Value(k));
        if (found != kRecords) state.SkipWithError("a key was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Seek100k)->Unit(benchmark::kMillisecond);

void BM_OpenIndexFile100k(benchmark::State& state) {
    Workload& w = TheWorkload();
    {
        // The inner scope closes this table before the timing starts; only the index file it
        // leaves behind is used below.
        DbServer t(w.table.string());
        t.CreateIndex((w.dir / "Event").string(), "EV1010");
    }
    for (auto _ : state) {
        // Opening and closing the table falls inside the timed loop, so the figure covers both
        // along with SetIndex.
        DbServer t(w.table.string());
        bool ok = t.SetIndex((w.dir / "Event.ntx").string());
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_OpenIndexFile100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
