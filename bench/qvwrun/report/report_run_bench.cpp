// A report run end to end over 1,000,000 master records: a grouped report with group totals, a
// page total and a report total, read from a library the report writer wrote, its fields made
// on the scan, run through the band engine into a page output that only counts lines; beside it
// the plain scan of the same table decoding every field. The grouped report runs sorted (the
// sort pass and the replay of the sorted records) and, as a second figure, over the master read
// in its own order, which is already the group order.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/qvwrun/report_engine/line_recorder.h"
#include "bench/qvwrun/support/bench_workload.h"
#include "bench/qvwrun/support/plain_scan.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/scan/record_source.h"
#include "qvwrun/report/band.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/engine/expression_compiler.h"
#include "qvwrun/report/engine/report_fields.h"
#include "qvwrun/report/engine/report_run.h"
#include "qvwrun/report/engine/scan_band_source.h"
#include "qvwrun/report/engine/table_opener.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/data/table_writers.h"

using namespace qvreport;

namespace {

constexpr int kRecords = 1000000;

struct Workload {
    std::filesystem::path dir;
    std::string table, library;
};

using qvbench::Field;

const Workload& Load() {
    static Workload w = [] {
        Workload w;
        w.dir = std::filesystem::temp_directory_path() / ("qvreport-run-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(w.dir);
        using qvtest::DbfColumn;
        const std::vector<DbfColumn> cols = {{"KEY", 'C', 10},       {"NAME", 'C', 30}, {"CITY", 'C', 25},
                                             {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8},   {"RATE", 'N', 10, 4},
                                             {"DAY", 'D', 8},        {"FLAG", 'L', 1},  {"NOTE", 'C', 50},
                                             {"GRP", 'N', 10},       {"CODE", 'C', 5}};
        w.table = (w.dir / "BIG.DBF").string();
        std::ofstream out(w.table, std::ios::binary);
        out << qvbench::LargeTableHeader(cols, kRecords);
        char buf[256];
        for (int i = 0; i < kRecords; ++i) {
            // Groups of 1,000 records follow one another, as a report sorted on them reads them.
            const int n = std::snprintf(buf, sizeof buf, " K%09d%-30s%-25s%12.2f%8d%10.4f%04d%02d%02d%c%-50s%10d%-5s", i,
                                        ("Name of customer " + std::to_string(i % 9973)).c_str(),
                                        i % 3 ? "Zurich" : "Geneve", (i % 100000) * 1.25 - 5000, i % 1000,
                                        (i % 777) / 7.0, 1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F',
                                        "A note that fills a good part of its column", i / 1000, "AB");
            out.write(buf, n);
        }
        out.put(0x1A);
        out.close();

        reportlib::ReportSpec spec;
        spec.masterTable = "BIG.DBF";
        spec.bands = {BAND_PAGE_HEADER, BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_SUMMARY, BAND_PAGE_FOOTER};
        spec.fields = {Field("GRP", 'N', 10, 0, 1, 0),       Field("KEY", 'C', 10, 0, 2, 0),
                       Field("NAME", 'C', 30, 0, 2, 1000),   Field("AMOUNT", 'N', 12, 2, 2, 4000),
                       Field("QTY", 'N', 8, 0, 2, 5500),     Field("GRPSUM", 'N', 14, 2, 3, 4000),
                       Field("GRPCOUNT", 'N', 8, 0, 3, 5500), Field("ALLSUM", 'N', 16, 2, 4, 4000),
                       Field("PAGESUM", 'N', 14, 2, 5, 4000)};
        spec.fields[5].totalOf = "AMOUNT";
        spec.fields[5].resetLevel = 0;
        spec.fields[6].totalOf = "AMOUNT";
        spec.fields[6].totalKind = 0;
        spec.fields[6].resetLevel = 0;
        spec.fields[7].totalOf = "AMOUNT";
        spec.fields[8].totalOf = "AMOUNT";
        spec.fields[8].resetLevel = 254;
        spec.sortFields = {"GRP"};
        spec.groupFields = {"GRP"};
        reportlib::LibraryWriter lw;
        lw.Add("BIG", reportlib::WriteReportStream(spec, false));
        // The same report over a master already in group order: no sort, the groups break
        // where the value changes in read order.
        spec.sortFields.clear();
        lw.Add("BIGREAD", reportlib::WriteReportStream(spec, false));
        w.library = (w.dir / "BENCH.RP5").string();
        lw.WriteFile(w.library);
        return w;
    }();
    return w;
}

// Counts lines and pages; a page holds 66 lines.
class CountingOutput : public reporttest::PageTracker {
public:
    CountingOutput() : PageTracker(66 * 120) {}
    std::int64_t lines = 0, pages = 0;
    int EndPage(bool) override {
        ++pages;
        return 1;
    }
    int OutputLine(std::span<const std::uint8_t>, int, int height, bool visible) override {
        y += height;
        if (visible) ++lines;
        return 0;
    }
};

// The road from the library entry to a prepared pass, as the runtime takes it.
struct Road {
    RecordingMessages messages;
    qvdata::CQvComposite tables;
    qvscan::CQvScan scan{tables};
    CompositeTableOpener opener{tables};
    ScanExpressionCompiler compiler{scan, {}, &messages};
    ReportFieldBuilder fields{scan, &messages};
    CQvLibrary lib;
    OpenedReport rep;
    std::optional<qvscan::QvScanRecordSource> records;
    std::optional<ScanBandSource> source;

    // Reads the report and makes its fields on the scan; false after a failure.
    bool Read(const Workload& w, const char* report) {
        scan.m_settings.tempDirectory = w.dir.string();
        ReaderEnvironment env;
        env.messages = &messages;
        env.dataDir = w.dir.string();
        env.tables = &opener;
        env.compiler = &compiler;
        if (ReadReport(w.library, report, lib, rep, env) != 1 || fields.Build(rep.def, compiler.Shells()) != 0) return false;
        records.emplace(scan);
        source.emplace(rep.def, *records);
        source->SetEngineFields(fields.EngineFields());
        return true;
    }
    // The selection and the pass (the sort of the records included).
    bool Prepare() { return PrepareSelection(rep.def, nullptr, scan, *source, &messages) == 0 && source->BeginPass() == 0; }
};

void BM_PlainScanDecodeEveryField(benchmark::State& state) { qvbench::PlainScanDecode(state, Load().table, kRecords); }

// The same report's records alone: prepared and read in the report's order (the sort and its
// replay), every placed field formatted as the band engine would ask for it, nothing composed.
void BM_ReportRecordsOnly(benchmark::State& state) {
    const Workload& w = Load();
    for (auto _ : state) {
        Road road;
        if (!road.Read(w, "BIG") || !road.Prepare()) {
            state.SkipWithError("preparation failed");
            return;
        }
        ScanBandSource& source = *road.source;
        std::size_t chars = 0;
        for (int r = source.First(); r == SCAN_RECORD; r = source.Next()) {
            source.RecordRead();
            for (int f = 1; f <= 4; ++f) chars += source.Text(f, false).size();
        }
        source.EndPass();
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The grouped report's records alone in read order, nothing formatted or composed: what the
// next-record path of the scan costs a report run (the decoding, the totals, the group breaks).
void BM_ReportNextRecordReadOrder(benchmark::State& state) {
    const Workload& w = Load();
    for (auto _ : state) {
        Road road;
        if (!road.Read(w, "BIGREAD") || !road.Prepare()) {
            state.SkipWithError("preparation failed");
            return;
        }
        ScanBandSource& source = *road.source;
        std::int64_t n = 0;
        for (int r = source.First(); r == SCAN_RECORD; r = source.Next()) ++n;
        source.EndPass();
        if (n != kRecords) state.SkipWithError("records lost");
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void RunGroupedReport(benchmark::State& state, const char* report) {
    const Workload& w = Load();
    std::int64_t lines = 0;
    double passMs = 0, printMs = 0;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    for (auto _ : state) {
        Road road;
        if (!road.Read(w, report)) {
            state.SkipWithError("read failed");
            return;
        }
        ScanBandSource& source = *road.source;
        const auto t0 = Clock::now();
        if (!road.Prepare()) {
            state.SkipWithError("preparation failed");
            return;
        }
        const auto t1 = Clock::now();
        CountingOutput out;
        CQvBandEngine engine(road.rep.def, source, source, out);
        if (engine.PrintReport() != RUN_OK) state.SkipWithError("run failed");
        const auto t2 = Clock::now();
        passMs += ms(t0, t1);
        printMs += ms(t1, t2);
        source.EndPass();
        lines = out.lines;
    }
    state.counters["lines"] = double(lines);
    // Where the time goes: preparing the pass (the sort of the records included) and printing.
    state.counters["prepare_ms"] = passMs / double(state.iterations());
    state.counters["print_ms"] = printMs / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_GroupedReport(benchmark::State& state) { RunGroupedReport(state, "BIG"); }
void BM_GroupedReportReadOrder(benchmark::State& state) { RunGroupedReport(state, "BIGREAD"); }

}  // namespace

BENCHMARK(BM_PlainScanDecodeEveryField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportRecordsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportNextRecordReadOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedReportReadOrder)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return qvbench::RunBenchmarks(
        argc, argv, std::filesystem::temp_directory_path() / ("qvreport-run-bench-" + std::to_string(::getpid())));
}
