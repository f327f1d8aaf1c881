// A grouped report over 1,000,000 records with a chart in each group footer (each region's
// orders as points), beside the same report without the chart, both into an output that only
// counts: what collecting the charts' values and making their arrays adds to a run. And the
// report without the chart watched by a user: the read counter told of every record.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/qvwrun/support/bench_workload.h"
#include "tests/qvwrun/chart/chart_record.h"
#include "tests/qvwrun/report_engine/line_recorder.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/read_progress.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/data/table_writers.h"

namespace {

namespace fs = std::filesystem;
// Must divide evenly by kGroups: 1,000,000 / 1,000 gives 1,000 orders to a region, with regions
// numbered 0000 to 0999. The region column is four characters wide, so kGroups can't go above
// 10,000.
constexpr int kRecords = 1000000;
constexpr int kGroups = 1000;

using qvbench::Field;

// Stands in for a real page: lines are not kept, only the position moves down and the charts are
// counted. Run checks that count, so a run that lost its charts can't pass for a fast one.
class Counting : public reporttest::PageTracker {
public:
    Counting() : PageTracker(7920) {}
    int charts = 0;
    int EndPage(bool) override { return 1; }
    int PlaceChart(const qvreport::ChartRecord& r, bool) override {
        // Only records that carry a plan count; one placed without it leaves the total as it was.
        charts += r.plan != nullptr;
        return 1;
    }
    int OutputLine(std::span<const std::uint8_t>, int, int h, bool) override { y += h; return 0; }
};

// The constructor writes all that the runs read: the table, then a library with the entries PLAIN
// and CHART. The directory name holds the process id, which keeps two running benchmarks apart.
struct Workload {
    fs::path dir;
    std::string library;
    Workload() {
        dir = fs::temp_directory_path() / ("qvwrun-chart-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::vector<qvtest::DbfColumn> cols = {{"REG", 'C', 4}, {"OKEY", 'C', 8}, {"AMT", 'N', 10, 2}};
        std::ofstream out(dir / "ORDERS.DBF", std::ios::binary);
        // The header is given kRecords before a row exists, so the loop must write exactly that
        // many. A row is the blank deletion mark and the columns at full width, 1 + 4 + 8 + 10 =
        // 23 bytes; change cols and the format string together.
        out << qvbench::LargeTableHeader(cols, kRecords);
        char buf[64];
        for (int i = 0; i < kRecords; ++i) {
            // Sorted by region already, so that the run's sort has little to do.
            const int n = std::snprintf(buf, sizeof buf, " %04d%08d%10.2f", i / (kRecords / kGroups), i, (i % 977) * 0.5);
            out.write(buf, n);
        }
        out.put(0x1A);
        out.close();
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.bands = {qvreport::BAND_GROUP_HEADER1, qvreport::BAND_RECORD, qvreport::BAND_GROUP_FOOTER1};
        spec.fields = {Field("REG", 'C', 4, 0, 0, 0), Field("OKEY", 'C', 8, 0, 1, 720), Field("AMT", 'N', 10, 2, 1, 2880),
                       Field("SUMAMT", 'N', 12, 2, 2, 2880)};
        // Index 3 is SUMAMT, so a field inserted before it in the list would need these two lines
        // changed as well.
        spec.fields[3].totalOf = "AMT";
        spec.fields[3].resetLevel = 0;
        spec.groupFields = {"REG"};
        reportlib::LibraryWriter lw;
        // Written before the chart's record joins the spec: the two entries then differ in the
        // chart alone, and so does their time.
        lw.Add("PLAIN", reportlib::WriteReportStream(spec, false));
        qvchart::Chart chart;
        chart.kind = 3;
        qvchart::ChartSeries s;
        // The fields are looked up by name in spec, which must hold its field list by now.
        s.valueField = std::int32_t(reportlib::FieldId(spec, "AMT"));
        s.labelField = s.sortField = std::int32_t(reportlib::FieldId(spec, "OKEY"));
        chart.series = {s};
        charttest::RecordBytes entry;
        entry.I32(5).I32(0).I32(0).I32(0);
        entry.bytes.push_back(0);
        entry.I32(2880).I32(1440).I32(720).I32(0).I32(3600).I32(1440);
        entry.bytes.push_back(2);  // the group footer's line
        // The chart's own bytes follow those built above, all in one raw record.
        const std::vector<std::uint8_t> rest = charttest::ChartRecord(chart, 5);
        entry.bytes.insert(entry.bytes.end(), rest.begin(), rest.end());
        spec.rawRecords = {{0x92, entry.bytes}};
        lw.Add("CHART", reportlib::WriteReportStream(spec, false));
        library = (dir / "BENCH.RP5").string();
        lw.WriteFile(library);
    }
    ~Workload() {
        // With an error_code a failed removal doesn't throw, which in a destructor would end the
        // process.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workload& Load() {
    // Built at the first call and kept until the process ends. Run calls this ahead of its timed
    // loop, so writing the table isn't measured.
    static Workload w;
    return w;
}

void Run(benchmark::State& state, const char* entry, bool charts, bool watched = false) {
    Workload& w = Load();
    for (auto _ : state) {
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, w.dir.string());
        job.dataDir = w.dir.string();
        // As the runtime watches a run: counts shown every ten records, the user asked each time.
        qvrun::ReadProgress reading;
        std::string shown;
        reading.show = [&](int, std::array<int, 3>, std::array<const std::string*, 3> values) {
            if (values[0]) shown = *values[0];
        };
        reading.poll = [] { return false; };
        if (watched)
            job.recordRead = [&] {
                // Read afresh from the job's scan at each call, since the counts move on with the
                // run.
                const auto& c = job.Scan().m_readCounts;
                return reading.Read({c.read, c.selected, c.groupTotals}) ? 1 : 0;
            };
        Counting out;
        // The order matters: Print needs the opened report, and the chart count is complete only
        // after Print. With charts expected, 999 of them fail the run just as an error does.
        if (job.Open(w.library, entry) != 0 || job.Print(out) != qvreport::RUN_OK || (charts && out.charts != kGroups)) {
            state.SkipWithError(messages.items.empty() ? "the run failed" : messages.items[0].text.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_GroupedReportWithAChartPerGroup(benchmark::State& state) { Run(state, "CHART", true); }
void BM_GroupedReportWithoutChart(benchmark::State& state) { Run(state, "PLAIN", false); }
// Prints the same entry as the plain run, so the difference between the two is the cost of the
// callback.
void BM_GroupedReportWatched(benchmark::State& state) { Run(state, "PLAIN", false, true); }

BENCHMARK(BM_GroupedReportWithoutChart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GroupedReportWithAChartPerGroup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GroupedReportWatched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
