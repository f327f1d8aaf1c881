// Table engine speed: a full scan of 1,000,000 records of 170 bytes decoding every field, against
// a plain pass that parses one numeric column per record from the mapped file and against
// Debian's pgdbf converting the same table; and 100,000 random seeks through an NTX and a CDX
// index over the table's key column.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/qvwrun/data/index_writers.h"
#include "bench/qvwrun/support/bench_workload.h"
#include "bench/qvwrun/support/plain_scan.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "tests/qvwrun/data/table_writers.h"

// Measures table reading and index seeks on one generated data set. Load() writes the table and
// both index files into a folder named after the process, once, on first use, and the benchmarks
// share the Workload it returns, which they only read. The full scan, the mapped pass and pgdbf
// all take the same table file, while the two seek benchmarks go through Seeks() with keys kept in
// memory. Each benchmark calls Load() before its timed loop, so building the files does not count
// in the figures.
extern char** environ;

namespace {

constexpr int kRecords = 1000000;
constexpr int kSeeks = 100000;

struct Workload {
    std::filesystem::path dir;
    std::string table, ntx, cdx;
    std::vector<std::string> keys;  // key of record i + 1
    int amountPos = 0;
    int recordLen = 0;
    int headerLen = 0;
};

// The product wraps at 32 bits and scatters neighbouring values of i, so the keys do not come in
// record order. For i = 1 it is 2654435761, and the remainder gives "K654435761". The remainder
// can bring different products to one value, so keys may repeat. The text is 10 characters long,
// the width of the KEY column.
std::string KeyOf(int i) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%09u", h % 1000000000u);
    return buf;
}

const Workload& Load() {
    static Workload w = [] {
        Workload w;
        w.dir = std::filesystem::temp_directory_path() / ("qvdata-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(w.dir);
        using qvtest::DbfColumn;
        const std::vector<DbfColumn> cols = {{"KEY", 'C', 10},      {"NAME", 'C', 30},   {"CITY", 'C', 25},
                                             {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8},     {"RATE", 'N', 10, 4},
                                             {"DAY", 'D', 8},        {"FLAG", 'L', 1},    {"NOTE", 'C', 50},
                                             {"REF", 'N', 10},       {"CODE", 'C', 5}};
        const std::string header = qvbench::LargeTableHeader(cols, kRecords);  // the end mark comes after the records
        w.headerLen = static_cast<int>(header.size());
        // Starts at 1 for the deletion mark in front of each record; the column widths add 169,
        // which makes 170.
        w.recordLen = 1;
        for (const auto& c : cols) w.recordLen += c.length;
        // AMOUNT's offset in a record: the mark, then KEY, NAME and CITY, 66 in all. It has to
        // follow any change to the columns before AMOUNT.
        w.amountPos = 1 + 10 + 30 + 25;
        w.table = (w.dir / "big.dbf").string();
        std::ofstream out(w.table, std::ios::binary);
        out << header;
        std::string rec;
        char buf[256];
        for (int i = 0; i < kRecords; ++i) {
            w.keys.push_back(KeyOf(i));
            // The widths here must match cols one for one, because readers find a record by
            // multiplying its number by the record length. A width pads but does not cut, so each
            // value must also fit its column: the amount for i = 1 is -4998.75, written with four
            // blanks before it.
            int n = std::snprintf(buf, sizeof buf, " %-10s%-30s%-25s%12.2f%8d%10.4f%04d%02d%02d%c%-50s%10d%-5s",
                                  w.keys.back().c_str(), ("Name of customer " + std::to_string(i % 9973)).c_str(),
                                  i % 3 ? "Z\x81rich" : "Gen\x8a ve", (i % 100000) * 1.25 - 5000, i % 1000,
                                  (i % 777) / 7.0, 1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F',
                                  "A note that fills a good part of its column", i, "AB");
            out.write(buf, n);
        }
        out.put(0x1A);
        out.close();

        std::vector<qvtest::IndexKey> sorted;
        sorted.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) sorted.push_back({w.keys[static_cast<std::size_t>(i)], i + 1});
        // The index writers are handed the entries in ascending byte order of the key, each with
        // its record number. Entries with equal keys may end up in either order.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        qvtest::IndexOptions o;
        o.expr = "KEY";
        w.ntx = (w.dir / "big.ntx").string();
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a seek benchmark opens it.
        std::ofstream(w.ntx, std::ios::binary) << qvtest::WriteNtx(sorted, o);
        w.cdx = (w.dir / "big.cdx").string();
        std::ofstream(w.cdx, std::ios::binary) << qvtest::WriteCdx({{"KEY", sorted, o}});
        return w;
    }();
    return w;
}

void BM_FullScanDecode(benchmark::State& state) { qvbench::PlainScanDecode(state, Load().table, kRecords, true); }

void BM_PlainPassMapped(benchmark::State& state) {
    const Workload& w = Load();
    // Opening, mapping and unmapping are inside the loop, so each round pays for them as well as
    // for the parsing.
    for (auto _ : state) {
        int fd = ::open(w.table.c_str(), O_RDONLY);
        struct stat st {};
        ::fstat(fd, &st);
        auto* base = static_cast<const char*>(::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0));
        double sum = 0;
        for (int r = 0; r < kRecords; ++r) {
            const char* p = base + w.headerLen + static_cast<std::size_t>(r) * static_cast<std::size_t>(w.recordLen) + w.amountPos;
            const char* end = p + 12;
            while (p < end && *p == ' ') ++p;
            double v = 0;
            // from_chars does not skip leading blanks, hence the loop before it. For a field of
            // blanks only, p reaches end and v keeps its 0.
            std::from_chars(p, end, v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        ::munmap(const_cast<char*>(base), static_cast<std::size_t>(st.st_size));
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Pgdbf(benchmark::State& state) {
    const Workload& w = Load();
    if (::access("/usr/bin/pgdbf", X_OK) != 0) {
        state.SkipWithError("pgdbf is not installed");
        return;
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to /dev/null, so the figure holds the conversion but no writing of a result
        // file.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string table = w.table;
        char* argv[] = {const_cast<char*>("pgdbf"), table.data(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/usr/bin/pgdbf", &actions, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("pgdbf failed");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void Seeks(benchmark::State& state, const std::string& path, const std::string& tag) {
    const Workload& w = Load();
    qvdata::QvIndexReader r;
    qvdata::QvIndex* ix = nullptr;
    std::string t = tag;
    if (r.OpenIndex(path, ix, 0, t) != 0) {
        state.SkipWithError("index open failed");
        return;
    }
    qvdata::QvCollation collation;
    // The lambda holds a reference to the local collation, so the reader must not compare keys
    // after this function returns. It is set before the first seek.
    r.m_keyCompare = [&collation](const char* a, const char* b, int n, int x, int c) { return collation.CompareKeyN(a, b, n, x, c); };
    r.AllocIndexCache(ix);
    // The fixed seed gives the NTX and the CDX run the same keys in the same order. The picks are
    // drawn ahead of the loop to keep the generator out of the timing.
    std::mt19937 rng(7);
    std::vector<int> picks(kSeeks);
    for (auto& p : picks) p = static_cast<int>(rng() % kRecords);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (int p : picks) {
            std::int32_t rec = 0;
            if (r.IndexSeek(ix, w.keys[static_cast<std::size_t>(p)].c_str(), rec) == 0) ++found;
        }
    }
    // found adds up over all rounds, so it is held against rounds times kSeeks. Only the return
    // code counts, not the record number.
    if (found != static_cast<std::int64_t>(state.iterations()) * kSeeks) state.SkipWithError("a key was not found");
    state.SetItemsProcessed(state.iterations() * kSeeks);
    r.FreeIndexCache(ix);
    r.CloseIndex(ix);
}

void BM_SeekNtx(benchmark::State& state) { Seeks(state, Load().ntx, ""); }
void BM_SeekCdx(benchmark::State& state) { Seeks(state, Load().cdx, "KEY"); }

}  // namespace

BENCHMARK(BM_FullScanDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPassMapped)->Unit(benchmark::kMillisecond);
// By default the library chooses the number of rounds from this process's own processor time,
// where the work of a child does not show, so the count is fixed.
BENCHMARK(BM_Pgdbf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SeekNtx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekCdx)->Unit(benchmark::kMillisecond);

// The path is the one Load() builds, worked out again here so that main does not set off the
// building of the files. Change both together.
int main(int argc, char** argv) {
    return qvbench::RunBenchmarks(
        argc, argv, std::filesystem::temp_directory_path() / ("qvdata-bench-" + std::to_string(::getpid())));
}
