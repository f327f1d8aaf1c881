// Composite-record scan speed over 1,000,000 master records: the plain scan of the table engine
// (every field decoded, record by record), the scan with a lookup table and a filter, and the
// scan with a one-to-many child of 3 records per master record; and the scan of the master alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/qvwrun/data/index_writers.h"
#include "bench/qvwrun/support/plain_scan.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "tests/qvwrun/data/table_writers.h"

namespace {

// The largest table has kRecords * kItemsPerOrder = 3,000,000 records, well inside an int and the
// four count bytes of the header.
constexpr int kRecords = 1000000;
constexpr int kCustomers = 100;
constexpr int kItemsPerOrder = 3;

// Owns the directory of the generated tables and indexes; the paths are valid only while this
// object lives.
struct Workload {
    std::filesystem::path dir;
    std::string orders, cust, custNtx, items, itemsNtx;
    ~Workload() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Ten characters, the full width of OKEY: 7 gives "O000000007". The zero padding makes text order
// equal number order.
std::string OrderKey(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "O%09d", i);
    return buf;
}

// Four characters, the width of CODE and of CUST in the orders; a number above 999 would no longer
// fit.
std::string CustKey(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "C%03d", i);
    return buf;
}

// Writes a table of fixed-width records straight to its file.
void WriteTable(const std::string& path, const std::vector<qvtest::DbfColumn>& cols, int count,
                const std::function<std::string(int)>& record) {
    // With no records given, the writer's output is the header and the end mark. The mark is
    // dropped here and put back after the last record.
    std::string header = qvtest::WriteDbf(0x03, cols, {});
    header.pop_back();
    // The record count sits at offset 4, lowest byte first: 1,000,000 is 0xF4240, stored as 40 42
    // 0F 00.
    for (int b = 0; b < 4; ++b) header[4 + static_cast<std::size_t>(b)] = static_cast<char>((count >> (8 * b)) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    out << header;
    // Each string must be exactly one deletion flag plus the column widths long; nothing here
    // checks it, and a wrong length would shift every later record.
    for (int i = 0; i < count; ++i) out << record(i);
    out.put(0x1A);
}

// The first caller pays for writing the files, later ones share them. Callers fetch the workload
// before their timed loop, so this cost stays out of the figures.
const Workload& Load() {
    static Workload w = [] {
        Workload w;
        w.dir = std::filesystem::temp_directory_path() / ("qvscan-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(w.dir);
        w.orders = (w.dir / "ORDERS.DBF").string();
        // Shared by the three record lambdas, which copy their text out before the next call. The
        // longest record, an order, takes 124 bytes.
        char buf[256];
        WriteTable(w.orders,
                   {{"OKEY", 'C', 10}, {"CUST", 'C', 4}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8},
                    {"DAY", 'D', 8}, {"FLAG", 'L', 1}, {"NOTE", 'C', 50}},
                   kRecords, [&](int i) {
                       // The leading blank marks the record as not deleted. Since 37 and 100 have
                       // no common factor, consecutive orders jump between customers (C000, C037,
                       // C074, C011), and each customer gets 10,000 orders. Days stop at 28, so
                       // every date exists in every month.
                       const int n = std::snprintf(buf, sizeof buf, " %-10s%-4s%-30s%12.2f%8d%04d%02d%02d%c%-50s", OrderKey(i).c_str(),
                                                   CustKey((i * 37) % kCustomers).c_str(), ("Order name " + std::to_string(i % 9973)).c_str(),
                                                   (i % 100000) * 1.25 - 5000, i % 1000, 1990 + i % 30, 1 + i % 12, 1 + i % 28,
                                                   i % 2 ? 'T' : 'F', "A note that fills a good part of its column");
                       return std::string(buf, static_cast<std::size_t>(n));
                   });
        w.cust = (w.dir / "CUST.DBF").string();
        WriteTable(w.cust, {{"CODE", 'C', 4}, {"CNAME", 'C', 20}}, kCustomers, [&](int i) {
            const int n = std::snprintf(buf, sizeof buf, " %-4s%-20s", CustKey(i).c_str(), ("Customer " + std::to_string(i)).c_str());
            return std::string(buf, static_cast<std::size_t>(n));
        });
        std::vector<qvtest::IndexKey> keys;
        // Record numbers start at 1, hence i + 1: C000 points to record 1. The keys are added in
        // ascending order.
        for (int i = 0; i < kCustomers; ++i) keys.push_back({CustKey(i), i + 1});
        w.custNtx = (w.dir / "CUST.NTX").string();
        std::ofstream(w.custNtx, std::ios::binary) << qvtest::WriteNtx(keys, {.keyLen = 4, .type = 'C', .expr = "CODE"});

        w.items = (w.dir / "ITEMS.DBF").string();
        // Integer division gives three consecutive items to one order: items 0, 1 and 2 belong to
        // order 0, item 3 starts order 1.
        WriteTable(w.items, {{"OKEY", 'C', 10}, {"LINE", 'N', 3}, {"PRICE", 'N', 10, 2}}, kRecords * kItemsPerOrder, [&](int i) {
            const int n = std::snprintf(buf, sizeof buf, " %-10s%3d%10.2f", OrderKey(i / kItemsPerOrder).c_str(), i % kItemsPerOrder,
                                        (i % 977) * 0.5);
            return std::string(buf, static_cast<std::size_t>(n));
        });
        // The vector still holds the customer keys, which must not get into the item index.
        keys.clear();
        keys.reserve(static_cast<std::size_t>(kRecords) * kItemsPerOrder);
        // Each order key comes three times in a row, with ascending record numbers: O000000001
        // points to records 4, 5 and 6.
        for (int i = 0; i < kRecords * kItemsPerOrder; ++i) keys.push_back({OrderKey(i / kItemsPerOrder), i + 1});
        w.itemsNtx = (w.dir / "ITEMS.NTX").string();
        std::ofstream(w.itemsNtx, std::ios::binary) << qvtest::WriteNtx(keys, {.keyLen = 10, .type = 'C', .expr = "OKEY"});
        return w;
    }();
    return w;
}

void BM_PlainScanDecode(benchmark::State& state) { qvbench::PlainScanDecode(state, Load().orders, kRecords); }
BENCHMARK(BM_PlainScanDecode)->Unit(benchmark::kMillisecond);

// Lookup of the customer of every order, with a filter that keeps about half of the orders.
void LookupScan(benchmark::State& state, const char* filter) {
    // Opening, linking, compiling the filter and preparing are all inside the timed loop, so each
    // iteration is a complete run on fresh objects. The link and the filter are set before
    // BuildEvaluationOrder and PrepareRun, and only then does ScanNext start.
    const Workload& w = Load();
    for (auto _ : state) {
        qvdata::CQvComposite e;
        int slot = -1, cust = -1;
        if (e.OpenTables(w.orders, slot, true) != 0 || e.OpenTables(w.cust, cust, true, "CUST") != 0) state.SkipWithError("open failed");
        qvscan::CQvScan scan(e);
        // The link value is the CUST field of the orders, looked up in the index on CODE.
        const int link = e.FieldIndex(e.FindField(slot, "CUST"));
        if (scan.RelinkTable(0, cust, link, w.custNtx, qvscan::LINKTYPE_ONE_TO_ONE, qvscan::LINK_BLANK) != 0)
            state.SkipWithError("link failed");
        if (filter && scan.CompileFilter(filter) != 0) state.SkipWithError("filter failed");
        if (scan.BuildEvaluationOrder() || scan.PrepareRun(true) != 0) state.SkipWithError("prepare failed");
        // The pointer is fetched once; ScanNext renews the value behind it, so reading the text
        // after each step gives the customer of the current order.
        qvdata::QvField* name = e.FindField(cust, "CNAME");
        std::size_t chars = 0;
        int r;
        while ((r = scan.ScanNext()) == 0) chars += qvdata::CQvComposite::TextValue(*name).size();
        // The loop stops at the first nonzero code, and only the end of data is a normal finish.
        if (r != qvdata::QVERR_END_OF_DATA) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(chars);
        state.counters["selected"] = scan.m_nRecordsRead;
    }
    // Counts master records read, not those selected, so the rates with and without a filter can
    // be compared.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
void BM_LookupScan(benchmark::State& state) { LookupScan(state, nullptr); }
// The scan over the master alone: what the walk costs above the plain decoding.
void BM_MasterOnlyScan(benchmark::State& state) {
    const Workload& w = Load();
    for (auto _ : state) {
        qvdata::CQvComposite e;
        int slot = -1;
        if (e.OpenTables(w.orders, slot, true) != 0) state.SkipWithError("open failed");
        qvscan::CQvScan scan(e);
        if (scan.BuildEvaluationOrder() || scan.PrepareRun(true) != 0) state.SkipWithError("prepare failed");
        // The same column the plain scan sums, so the difference between the two figures comes
        // from the scan and not from the value read.
        qvdata::QvField* amount = e.FindField(slot, "AMOUNT");
        double sum = 0;
        int r;
        while ((r = scan.ScanNext()) == 0) sum += qvdata::CQvComposite::NumberValue(*amount);
        if (r != qvdata::QVERR_END_OF_DATA) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MasterOnlyScan)->Unit(benchmark::kMillisecond);
// AMOUNT is (i % 100000) * 1.25 - 5000, which exceeds 57500 when i % 100000 is above 50000: 49,999
// of each 100,000 orders, 499,990 in all.
void BM_LookupScanWithFilter(benchmark::State& state) { LookupScan(state, "AMOUNT > 57500"); }
BENCHMARK(BM_LookupScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupScanWithFilter)->Unit(benchmark::kMillisecond);

// Follows the steps of the lookup scan, but links the items by OKEY as one-to-many, so an order
// comes back once for each of its three items.
void BM_OneToManyScan(benchmark::State& state) {
    const Workload& w = Load();
    for (auto _ : state) {
        qvdata::CQvComposite e;
        int slot = -1, items = -1;
        if (e.OpenTables(w.orders, slot, true) != 0 || e.OpenTables(w.items, items, true, "ITEMS") != 0) state.SkipWithError("open failed");
        qvscan::CQvScan scan(e);
        const int link = e.FieldIndex(e.FindField(slot, "OKEY"));
        if (scan.RelinkTable(0, items, link, w.itemsNtx, qvscan::LINKTYPE_ONE_TO_MANY, qvscan::LINK_BLANK) != 0)
            state.SkipWithError("link failed");
        if (scan.BuildEvaluationOrder() || scan.PrepareRun(true) != 0) state.SkipWithError("prepare failed");
        qvdata::QvField* price = e.FindField(items, "PRICE");
        double sum = 0;
        int r;
        while ((r = scan.ScanNext()) == 0) sum += qvdata::CQvComposite::NumberValue(*price);
        if (r != qvdata::QVERR_END_OF_DATA) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(sum);
        state.counters["composite"] = scan.m_nRecordsRead;
    }
    // The rate is per order, although each order brings three prices to sum; this keeps it on the
    // same base as the other scans.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_OneToManyScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
