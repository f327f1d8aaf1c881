// A report of six fields over 1,000,000 records exported to a text data file and to an xBase
// table, beside pgdbf converting the same table (into SQL) in the same run: five rounds each,
// interleaved; compare the medians. The exports are timed in this process and as a user runs
// them: qvwrun started as its own process on a record of its control table, the way the
// database program starts it; those files must be the bytes the exports in this process write.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/qvwrun/support/bench_workload.h"
#include "bench/qvwrun/support/run_program.h"
#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/report/engine/report_job.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/data/table_writers.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRecords = 1000000;

// A field on the record band's line.
reportlib::SpecField Field(const char* name, char type, int width, int decimals, int left) {
    return qvbench::Field(name, type, width, decimals, 0, left);
}

struct Workload {
    fs::path dir;
    std::string library;
    Workload() {
        dir = fs::temp_directory_path() / ("qvwrun-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        using qvtest::DbfColumn;
        const std::vector<DbfColumn> cols = {{"KEY", 'C', 10}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2},
                                             {"QTY", 'N', 8},  {"DAY", 'D', 8},   {"PAID", 'L', 1}};
        std::ofstream out(dir / "BIG.DBF", std::ios::binary);
        out << qvbench::LargeTableHeader(cols, kRecords);
        char buf[128];
        for (int i = 0; i < kRecords; ++i) {
            const int n = std::snprintf(buf, sizeof buf, " K%09d%-30s%12.2f%8d%04d%02d%02d%c", i,
                                        ("Name of customer " + std::to_string(i % 9973)).c_str(), (i % 100000) * 1.25 - 5000,
                                        i % 1000, 1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 3 ? 'T' : 'F');
            out.write(buf, n);
        }
        out.put(0x1A);
        out.close();
        reportlib::ReportSpec spec;
        spec.masterTable = "BIG.DBF";
        spec.bands = {qvreport::BAND_RECORD};
        spec.fields = {Field("KEY", 'C', 10, 0, 0),   Field("NAME", 'C', 30, 0, 800),  Field("AMOUNT", 'N', 12, 2, 3000),
                       Field("QTY", 'N', 8, 0, 4000), Field("DAY", 'D', 8, 0, 5000),   Field("PAID", 'L', 1, 0, 6000)};
        reportlib::LibraryWriter lw;
        lw.Add("BIG", reportlib::WriteReportStream(spec, false));
        library = (dir / "BENCH.RP5").string();
        lw.WriteFile(library);
        // The control table's records: 1 the text data file, 2 the xBase table.
        const auto record = [](const char* printer, const char* file) {
            return qvtest::DbfRecord{{qvtest::Text("BIG", 20), qvtest::Text("BENCH.RP5", 60), qvtest::Text(file, 60),
                                      qvtest::Text(printer, 2)}};
        };
        std::ofstream(dir / "QVWRUNIN.DBF", std::ios::binary) << qvtest::WriteDbf(
            0x03, {{"RI_REPORT", 'C', 20}, {"RI_LIBRARY", 'C', 60}, {"RI_OUTFILE", 'C', 60}, {"RI_PRINTER", 'C', 2}},
            {record("C", "run.csv"), record("X", "run.dbf")});
    }
    ~Workload() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workload& Load() {
    static Workload w;
    return w;
}

void Export(benchmark::State& state, int type, const char* file) {
    Workload& w = Load();
    const std::string out = (w.dir / file).string();
    for (auto _ : state) {
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, w.dir.string());
        job.dataDir = w.dir.string();
        if (job.Open(w.library, "BIG") != 0 || qvexport::RunRecordExport(job, type, out, messages) != 1) {
            state.SkipWithError(messages.items.empty() ? "the export failed" : messages.items[0].text.c_str());
            return;
        }
    }
    state.counters["file_mb"] = double(fs::file_size(out)) / (1024 * 1024);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ExportTextDataFile(benchmark::State& state) { Export(state, qvexport::EXPORT_DATA_FILE, "big.csv"); }
void BM_ExportXbaseTable(benchmark::State& state) { Export(state, qvexport::EXPORT_XBASE, "out.dbf"); }

// The export pass over the same records with nothing written: what the scan and the band
// engine take of the figures above.
void BM_ExportPassAlone(benchmark::State& state) {
    Workload& w = Load();
    struct Nothing : qvreport::ExportLineSink {
        bool Open() override { return true; }
        bool Field(int, bool) override { return true; }
    } nothing;
    for (auto _ : state) {
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, w.dir.string());
        job.dataDir = w.dir.string();
        if (job.Open(w.library, "BIG") != 0 || job.Export(qvreport::BAND_RECORD, nothing) != qvreport::RUN_OK) {
            state.SkipWithError("the pass failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The records per second and the processor time a round of the started program took (user and
// system, in milliseconds): the time column of a benchmark that starts a program is its own.
void ChildCpuCounter(benchmark::State& state, double cpuBefore) {
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["child_cpu_ms"] = 1000 * (qvbench::ChildrenCpuSeconds() - cpuBefore) / double(state.iterations());
}

// The bytes of a file; empty when it cannot be read.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// qvwrun started as the database program starts it (`qvwrun qvwrunin.dbf N /WY` in the folder
// of the control table) on record `record`, which exports into `file`; after the rounds the
// file is compared with what the export in this process writes into `inProcess`.
void QvwrunProcess(benchmark::State& state, const char* record, const char* file, int type, const char* inProcess) {
    Workload& w = Load();
    const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
    const double cpuBefore = qvbench::ChildrenCpuSeconds();
    for (auto _ : state) {
        if (!qvbench::RunProgram(program, {"qvwrunin.dbf", record, "/WY"}, w.dir.string(), {},
                                 {"QT_QPA_PLATFORM=offscreen"})) {
            state.SkipWithError("qvwrun failed");
            return;
        }
    }
    ChildCpuCounter(state, cpuBefore);
    const std::string written = FileBytes(w.dir / file);
    state.counters["file_mb"] = double(written.size()) / (1024 * 1024);
    if (!fs::exists(w.dir / inProcess)) {
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, w.dir.string());
        job.dataDir = w.dir.string();
        if (job.Open(w.library, "BIG") != 0 ||
            qvexport::RunRecordExport(job, type, (w.dir / inProcess).string(), messages) != 1)
            return state.SkipWithError("the export in this process failed");
    }
    if (written.empty() || written != FileBytes(w.dir / inProcess))
        state.SkipWithError("qvwrun wrote other bytes than the export in this process");
}

void BM_QvwrunTextDataFile(benchmark::State& state) {
    QvwrunProcess(state, "1", "run.csv", qvexport::EXPORT_DATA_FILE, "big.csv");
}
void BM_QvwrunXbaseTable(benchmark::State& state) {
    QvwrunProcess(state, "2", "run.dbf", qvexport::EXPORT_XBASE, "out.dbf");
}

// pgdbf reading the same table and writing it out as SQL into a file.
void BM_PgdbfSameTable(benchmark::State& state) {
    Workload& w = Load();
    const double cpuBefore = qvbench::ChildrenCpuSeconds();
    for (auto _ : state) {
        if (!qvbench::RunProgram("/usr/bin/pgdbf", {(w.dir / "BIG.DBF").string()}, {}, (w.dir / "big.sql").string())) {
            state.SkipWithError("pgdbf failed (is it installed?)");
            return;
        }
    }
    ChildCpuCounter(state, cpuBefore);
}

BENCHMARK(BM_ExportTextDataFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_ExportXbaseTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_ExportPassAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_QvwrunTextDataFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_QvwrunXbaseTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_PgdbfSameTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

}  // namespace

// The repetitions run interleaved, the benchmarks in a new order each time, so that the exports
// and pgdbf meet the same load of a shared machine; the medians compare. A flag given wins.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::string medians = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleaved.data(), medians.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
