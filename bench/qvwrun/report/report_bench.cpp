// Reading reports: a library entry read in the small pieces the record reader asks for (every
// block should come through the cache once), a large report stream, and the band engine over
// many records with a driver that only counts.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <filesystem>
#include <unistd.h>

#include "qvwrun/report/band.h"
#include "qvwrun/libfile/libfile.h"
#include "qvwrun/report/repio.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/record_writer.h"
#include "tests/qvwrun/report_engine/line_recorder.h"

using namespace qvreport;

namespace {

std::vector<std::uint8_t> BigReport(bool compound, int fields) {
    reportlib::RecordWriter w(compound);
    w.Header(8, 1, 2024, 1, 1, 0, 0, 0, "bench");
    w.MasterTable("DATA.DBF");
    std::vector<std::uint8_t> bands(200, BAND_RECORD);
    w.LineBands(bands);
    for (int i = 0; i < fields; ++i) {
        reportlib::PlacementSpec p;
        p.line = std::uint8_t(i % 200);
        p.left = (i % 10) * 720;
        p.width = 700;
        reportlib::DefinitionSpec d;
        // Ids count from 1 while the field names count from 0: FIELD0 has id 1.
        d.id = i + 1;
        d.width = 10;
        w.PlacedField(p, d, "FIELD" + std::to_string(i));
    }
    w.End();
    return w.bytes();
}

// Holds the library file for as long as the object lives. The name depends on the process alone,
// so two of these at once would write and delete the same file.
struct TempLibrary {
    std::filesystem::path path;
    explicit TempLibrary(const std::vector<std::uint8_t>& entry) {
        path = std::filesystem::temp_directory_path() / ("qvbench" + std::to_string(::getpid()) + ".rp5");
        reportlib::LibraryWriter lw({64, 5, 3});
        lw.Add("BIG", entry);
        lw.WriteFile(path);
    }
    ~TempLibrary() { std::filesystem::remove(path); }
};

// The file is made once, outside the timing; opening, finding the entry and closing are timed
// together with the reads. An entry of 64 KB takes 16,384 reads of four bytes, one of 1 MB takes
// 262,144.
void BM_LibraryEntrySmallReads(benchmark::State& state) {
    std::vector<std::uint8_t> entry(std::size_t(state.range(0)), 7);
    TempLibrary lib(entry);
    CQvLibrary L;
    for (auto _ : state) {
        std::uint16_t kind;
        QvLibHandle* h = L.LibOpen(lib.path.string(), LIB_OPEN_READ, &kind);
        auto node = L.LibFindEntry(h, "BIG");
        L.LibSeek(h, node->firstSlot);
        std::uint8_t buf[4];
        // Reads whole pieces only: a tail shorter than four bytes would stay unread, so the sizes
        // given below are multiples of four.
        for (std::size_t done = 0; done + 4 <= entry.size(); done += 4) L.LibRead(h, 4, buf);
        L.LibClose(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LibraryEntrySmallReads)->Arg(64 << 10)->Arg(1 << 20);

// The stream is built once, and each round reads it into a new definition, so nothing carries
// over. The true passed to ReadDefinition has to match the compound flag given to BigReport.
void BM_ReadReportStream(benchmark::State& state) {
    auto bytes = BigReport(true, int(state.range(0)));
    for (auto _ : state) {
        CQvRepIO io;
        QvReportDefinition def;
        ReaderEnvironment env;
        MemoryRecordInput in(bytes);
        benchmark::DoNotOptimize(io.ReadDefinition(in, true, def, env));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadReportStream)->Arg(100)->Arg(2000);

// Makes up its records from the counter alone, with no table behind it. Both interfaces share that
// counter: First and Next move it, and Text and GroupKey answer for the record it stands on.
class Rows : public RecordSource, public ValueSource {
public:
    int n, at = 0;
    explicit Rows(int count) : n(count) {}
    int First() override { at = 0; return n ? SCAN_RECORD : SCAN_END_OF_DATA; }
    // Steps first, then compares: with n = 3 the records are 0, 1 and 2, and the step to 3 ends
    // the data.
    int Next() override { return ++at < n ? SCAN_RECORD : SCAN_END_OF_DATA; }
    // Out of line: g++ 12 at -O3 stops with an internal error when this call is inlined into
    // the value source's own text routines.
    [[gnu::noinline]] std::string Text(int, bool) override;
    bool Present(int, bool) override { return true; }
    // Integer division gives 50 records to a key: 0 to 49 have key 0, 50 starts key 1, and 10,000
    // records make 200 groups.
    std::string GroupKey(int) override { return std::to_string(at / 50); }
    double Number(int) override { return 1; }
};

std::string Rows::Text(int, bool) { return "value " + std::to_string(at); }

// Counts the lines and keeps a hash of their bytes and heights: a change to the engine that
// keeps its figures keeps the hash too.
class CountingOutput : public reporttest::PageTracker {
public:
    CountingOutput() : PageTracker(7920) {}
    int lines = 0;
    // The start value of 32-bit FNV-1a; the sums are unsigned and wrap by design.
    std::uint32_t hash = 2166136261u;
    int EndPage(bool) override { return 1; }
    int OutputLine(std::span<const std::uint8_t> line, int, int h, bool) override {
        for (std::uint8_t b : line) hash = (hash ^ b) * 16777619u;
        // Mixing the height in after the bytes also marks where a line ends, so the same bytes
        // split differently over lines change the hash.
        hash = (hash ^ std::uint32_t(h)) * 16777619u;
        y += h;
        ++lines;
        return 0;
    }
};

void BM_BandEngineRecords(benchmark::State& state) {
    QvReportDefinition d;
    d.sources.masterPath = "DATA.DBF";
    d.page.recordBandPrints = 1;
    std::uint8_t bands[] = {BAND_PAGE_HEADER, BAND_GROUP_HEADER1, BAND_RECORD, BAND_GROUP_FOOTER1, BAND_PAGE_FOOTER};
    for (int i = 0; i < 5; ++i) d.lines[std::size_t(i)].band = bands[i];
    d.fields.resize(4);
    for (int i = 0; i < 4; ++i) {
        d.fields[std::size_t(i)].placed = true;
        d.fields[std::size_t(i)].place.kind = 0x80;
        // Fields 0, 1 and 2 go to the page header, the group header and the record line; field 3
        // joins field 2 on the record line, further right at 4320. The two footer lines have no
        // field.
        d.fields[std::size_t(i)].place.line = std::uint8_t(i == 3 ? 2 : i);
        d.fields[std::size_t(i)].place.left = i * 1440;
    }
    d.groups[0].field = 0;
    std::uint32_t hash = 0;
    for (auto _ : state) {
        Rows rows(int(state.range(0)));
        CountingOutput out;
        // One object serves as record source and value source, so the values asked for belong to
        // the record just read.
        CQvBandEngine engine(d, rows, rows, out);
        benchmark::DoNotOptimize(engine.PrintReport());
        // Rows and output are new in each round, so every round gives the same hash and keeping
        // the last is enough.
        hash = out.hash;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    char label[32];
    std::snprintf(label, sizeof label, "page lines %08x", hash);
    state.SetLabel(label);
}
BENCHMARK(BM_BandEngineRecords)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
