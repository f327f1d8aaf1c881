// The grouped report printed into a PDF file through the page driver and the print job, beside
// a common text-to-PDF pipeline (enscript piped to ps2pdf) turning the same lines into a PDF in
// the same run; and the same report with a bar chart of the group's 100 amounts in each group
// footer, beside it without the charts. The peak memory of the process is given after each size: pages are painted as
// they end and dropped, so what a print adds to the process's peak must not grow with the page
// count.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/qvwrun/support/gui_bench.h"
#include "tests/qvwrun/chart/chart_record.h"
#include "tests/qvwrun/report_engine/line_recorder.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/report/engine/report_job.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/data/table_writers.h"

namespace {

namespace fs = std::filesystem;

struct Workload {
    fs::path dir;
    std::string library;
    std::string lines;  // the report's lines as plain text, for the pipeline
};

using qvbench::Field;

const fs::path& Dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qvwrun-pdf-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A table of `records` records in groups of 100, and the grouped report over it.
const Workload& Load(int records) {
    static std::map<int, Workload> loads;
    if (auto it = loads.find(records); it != loads.end()) return it->second;
    Workload w;
    w.dir = Dir() / std::to_string(records);
    fs::create_directories(w.dir);
    using qvtest::DbfColumn;
    const std::vector<DbfColumn> cols = {{"KEY", 'C', 10}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8}, {"GRP", 'N', 10}};
    std::string header = qvtest::WriteDbf(0x03, cols, {});
    header.pop_back();
    header[4] = char(records & 0xFF);
    header[5] = char((records >> 8) & 0xFF);
    header[6] = char((records >> 16) & 0xFF);
    std::ofstream out(w.dir / "BIG.DBF", std::ios::binary);
    out << header;
    char buf[128];
    for (int i = 0; i < records; ++i) {
        const int n = std::snprintf(buf, sizeof buf, " K%09d%-30s%12.2f%8d%10d", i, ("Name of customer " + std::to_string(i % 9973)).c_str(),
                                    (i % 100000) * 1.25 - 5000, i % 1000, i / 100);
        out.write(buf, n);
    }
    out.put(0x1A);
    out.close();
    reportlib::ReportSpec spec;
    spec.masterTable = "BIG.DBF";
    spec.fonts = {"Arial"};
    spec.bands = {qvreport::BAND_PAGE_HEADER, qvreport::BAND_GROUP_HEADER1, qvreport::BAND_RECORD, qvreport::BAND_GROUP_FOOTER1,
                  qvreport::BAND_SUMMARY, qvreport::BAND_PAGE_FOOTER};
    spec.texts = {{"Customers by group", 0, 0}};
    spec.fields = {Field("GRP", 'N', 10, 0, 1, 0),         Field("KEY", 'C', 10, 0, 2, 0),        Field("NAME", 'C', 30, 0, 2, 1000),
                   Field("AMOUNT", 'N', 12, 2, 2, 3600),   Field("QTY", 'N', 8, 0, 2, 4600),      Field("GRPSUM", 'N', 14, 2, 3, 3600),
                   Field("GRPCOUNT", 'N', 8, 0, 3, 4600),  Field("ALLSUM", 'N', 16, 2, 4, 3600),  Field("PAGESUM", 'N', 14, 2, 5, 3600)};
    spec.fields[5].totalOf = "AMOUNT";
    spec.fields[5].resetLevel = 0;
    spec.fields[6].totalOf = "AMOUNT";
    spec.fields[6].totalKind = 0;
    spec.fields[6].resetLevel = 0;
    spec.fields[7].totalOf = "AMOUNT";
    spec.fields[8].totalOf = "AMOUNT";
    spec.fields[8].resetLevel = 254;
    spec.groupFields = {"GRP"};
    reportlib::LibraryWriter lw;
    lw.Add("BIG", reportlib::WriteReportStream(spec, false));
    spec.rawRecords = {{0x92, charttest::ChartEntryRecord(charttest::OneSeriesChart(3, "Amounts of the group",
                                                                                    reportlib::FieldId(spec, "AMOUNT"),
                                                                                    reportlib::FieldId(spec, "KEY")),
                                                          3, 0, 7200, 2880)}};
    lw.Add("CHARTS", reportlib::WriteReportStream(spec, false));
    w.library = (w.dir / "BENCH.RP5").string();
    lw.WriteFile(w.library);
    // The same lines as text, page ends as form feeds.
    qvreport::RecordingMessages messages;
    qvreport::ReportJob job(messages, w.dir.string());
    job.dataDir = w.dir.string();
    if (job.Open(w.library, "BIG") == 0) {
        reporttest::LineRecorder recorder(66 * 120);
        job.Print(recorder);
        for (const std::string& l : recorder.lines) {
            if (l == "--") {
                w.lines += '\f';
                continue;
            }
            std::string text = l.substr(l.find(':') + 1);
            for (char& c : text)
                if (c == '|') c = ' ';
            w.lines += text + '\n';
        }
    }
    return loads.emplace(records, std::move(w)).first->second;
}

// What the process's peak resident memory (Linux keeps it in VmHWM) grew by since the last
// reset: the memory a run took beyond what the process held before it.
long rssAtReset = 0;
void ResetPeakRss() { rssAtReset = qvbench::ResetPeakKb(); }
long PeakRssKb() { return qvbench::StatusKb("VmHWM:") - rssAtReset; }

const qvoutput::FontTable& Fonts() {
    static const qvoutput::FontTable fonts = qvoutput::FontTable::FromSystem();
    return fonts;
}

void ReportToPdf(benchmark::State& state, const char* report) {
    const int records = int(state.range(0));
    const Workload& w = Load(records);
    const std::string pdf = (w.dir / "report.pdf").string();
    int pages = 0;
    long peak = 0;
    for (auto _ : state) {
        ResetPeakRss();
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, w.dir.string());
        job.dataDir = w.dir.string();
        if (job.Open(w.library, report) != 0) {
            state.SkipWithError("the report did not open");
            return;
        }
        qvoutput::PrintJob print(Fonts(), messages);
        const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job.Definition(), 1);
        if (print.Run(setup, {pdf, {}, {}}, [&](qvreport::PageOutput& out) { return job.Print(out); }) != qvreport::RUN_OK) {
            state.SkipWithError("the print job failed");
            return;
        }
        pages = print.PagesPrinted();
        peak = std::max(peak, PeakRssKb());
    }
    // A copy of the last file for a look at it: QVW_BENCH_KEEP_PDF names the folder.
    if (const QByteArray keep = qgetenv("QVW_BENCH_KEEP_PDF"); !keep.isEmpty()) {
        std::error_code ignored;
        fs::copy_file(pdf, fs::path(keep.toStdString()) / (std::string(report) + ".pdf"),
                      fs::copy_options::overwrite_existing, ignored);
    }
    state.counters["pages"] = pages;
    state.counters["peak_growth_mb"] = double(peak) / 1024;
    state.counters["pdf_mb"] = double(fs::file_size(pdf)) / (1024 * 1024);
    state.SetItemsProcessed(state.iterations() * records);
}

void BM_GroupedReportToPdf(benchmark::State& state) { ReportToPdf(state, "BIG"); }
void BM_GroupedReportWithChartsToPdf(benchmark::State& state) { ReportToPdf(state, "CHARTS"); }

// The same report laid out by the page driver into pages that are dropped: what the report and
// the layout cost without the file.
void BM_GroupedReportLaidOut(benchmark::State& state) {
    const int records = int(state.range(0));
    const Workload& w = Load(records);
    struct Drop : qvoutput::PageSink {
        int PageDone(qvoutput::StoredPage&&) override { return 0; }
    } drop;
    long peak = 0;
    for (auto _ : state) {
        ResetPeakRss();
        qvreport::RecordingMessages messages;
        qvreport::ReportJob job(messages, w.dir.string());
        job.dataDir = w.dir.string();
        if (job.Open(w.library, "BIG") != 0) {
            state.SkipWithError("the report did not open");
            return;
        }
        qvoutput::PageDriver driver(Fonts(), qvoutput::PageSetupOf(job.Definition(), 1), drop);
        job.Print(driver);
        peak = std::max(peak, PeakRssKb());
    }
    state.counters["peak_growth_mb"] = double(peak) / 1024;
    state.SetItemsProcessed(state.iterations() * records);
}

// The same lines through enscript and ps2pdf.
void BM_EnscriptToPs2pdf(benchmark::State& state) {
    const int records = int(state.range(0));
    const Workload& w = Load(records);
    const fs::path text = w.dir / "lines.txt", pdf = w.dir / "enscript.pdf";
    std::ofstream(text, std::ios::binary) << w.lines;
    const std::string command = "enscript -q -B -f Helvetica10 -p - '" + text.string() + "' | ps2pdf - '" + pdf.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("enscript or ps2pdf failed (are they installed?)");
            return;
        }
    }
    state.counters["pdf_mb"] = double(fs::file_size(pdf)) / (1024 * 1024);
    state.SetItemsProcessed(state.iterations() * records);
}

BENCHMARK(BM_GroupedReportToPdf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GroupedReportWithChartsToPdf)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_GroupedReportLaidOut)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_EnscriptToPs2pdf)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return qvbench::RunGuiBenchmarks(argc, argv, Dir()); }
