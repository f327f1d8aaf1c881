// 100,000 listing lines into a PDF file: through the page driver and the print job, as a report
// prints to a file, beside a minimal PDF writer that places the same strings at the same
// positions on as many pages of the same size (one standard font, each page's content deflated
// as ours is, each text placed by a whole text matrix, nothing else). Ours starts from the
// composed lines (their layout included) and writes its file as a print does (beside its name,
// synced, then renamed); the minimal writer starts from the placed strings. Both run in turns in
// the same rounds; the medians of the rounds (wall clock and processor) are given with their
// ratio. Before timing, both files are read back with pdftotext and must give the same text.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qvwrun/output/print_job.h"
#include "qvwrun/report/band.h"
#include "qvwrun/report/repio.h"
#include "bench/qvwrun/support/gui_bench.h"

namespace {

namespace fs = std::filesystem;
using Line = std::vector<std::uint8_t>;

constexpr int kLines = 100000;
constexpr int kSize = 100;  // tenths of a point
constexpr int kTopMargin = 360, kBottomMargin = 360;

const fs::path& Dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qvwrun-pdf-text-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const qvoutput::FontTable& Fonts() {
    static const qvoutput::FontTable fonts = qvoutput::FontTable::FromSystem();
    return fonts;
}

qvoutput::PageSetup Setup() {
    qvoutput::PageSetup setup;
    setup.faces = {"Arial"};
    return setup;
}

// A listing's lines as the band engine composes them: a key and a name at their columns, an
// amount and a quantity aligned at their right edges.
const std::vector<Line>& Lines() {
    static const std::vector<Line> lines = [] {
        std::vector<Line> out;
        out.reserve(kLines);
        char buf[64];
        for (int i = 0; i < kLines; ++i) {
            Line l;
            const auto text = [&](const char* s, int n) { l.insert(l.end(), s, s + n); };
            qvreport::WriteEscape(l, qvreport::ESC_FONT, 0, 0, kSize);
            qvreport::WriteEscape(l, qvreport::ESC_LEFT_AT, 0);
            text(buf, std::snprintf(buf, sizeof buf, "K%09d", i));
            qvreport::WriteEscape(l, qvreport::ESC_LEFT_AT, 1000);
            text(buf, std::snprintf(buf, sizeof buf, "Name of customer %d", i % 9973));
            qvreport::WriteEscapeCode(l, qvreport::ESC_RIGHT_BEGIN);
            text(buf, std::snprintf(buf, sizeof buf, "%.2f", (i % 100000) * 1.25 - 5000));
            qvreport::WriteEscape(l, qvreport::ESC_RIGHT_AT, 4400);
            qvreport::WriteEscapeCode(l, qvreport::ESC_RIGHT_BEGIN);
            text(buf, std::snprintf(buf, sizeof buf, "%d", i % 1000));
            qvreport::WriteEscape(l, qvreport::ESC_RIGHT_AT, 5200);
            out.push_back(std::move(l));
        }
        return out;
    }();
    return lines;
}

// The lines laid out page after page as the band engine does: a line goes on the page while
// it fits above the bottom margin.
int PrintLines(qvreport::PageOutput& out) {
    const int height = out.FontHeight(0, 0, kSize, true);
    std::size_t next = 0;
    while (next < Lines().size()) {
        out.BeginPage(kTopMargin, true);
        while (next < Lines().size() && out.SpaceLeft(kBottomMargin) >= height)
            if (out.OutputLine(Lines()[next++], 0, height, true) != 0) return 1;
        if (out.EndPage(true) < 0) return 1;
    }
    return 0;
}

// The texts of the laid-out pages in points from the bottom left corner, for the minimal writer.
struct PlacedText {
    double x, y, size;
    std::string text;
};
struct PlacedPages {
    double widthPt = 0, heightPt = 0;
    std::vector<std::vector<PlacedText>> pages;
};

const PlacedPages& Placed() {
    static const PlacedPages placed = [] {
        struct Keep : qvoutput::PageSink {
            std::vector<qvoutput::StoredPage> pages;
            int PageDone(qvoutput::StoredPage&& page) override {
                pages.push_back(std::move(page));
                return 0;
            }
        } keep;
        qvoutput::PageDriver driver(Fonts(), Setup(), keep);
        PrintLines(driver);
        PlacedPages out;
        out.widthPt = driver.Setup().width / 10.0;
        out.heightPt = driver.Setup().height / 10.0;
        for (const qvoutput::StoredPage& page : keep.pages) {
            std::vector<PlacedText>& texts = out.pages.emplace_back();
            for (const qvoutput::PageText& t : page.texts)
                texts.push_back(
                    {t.x / 10, out.heightPt - t.baseline / 10, driver.Font(t.font).font.pixelSize() / 10.0, t.text});
        }
        return out;
    }();
    return placed;
}

// The least a PDF of these texts needs: a catalog, a page tree, one standard font in the code
// page's encoding, and per page its content (deflated) and its page object; then the
// cross-reference table.
class MinimalPdf {
public:
    explicit MinimalPdf(std::FILE* file) : file_(file) { out_ = "%PDF-1.4\n"; }

    void Page(const std::vector<PlacedText>& texts, double widthPt, double heightPt) {
        content_.clear();
        content_ += "BT\n";
        double size = -1;
        for (const PlacedText& t : texts) {
            if (t.size != size) {
                size = t.size;
                content_ += "/F1 ";
                Number(content_, size);
                content_ += " Tf\n";
            }
            content_ += "1 0 0 1 ";
            Number(content_, t.x);
            content_ += ' ';
            Number(content_, t.y);
            content_ += " Tm (";
            for (char c : t.text) {
                if (c == '(' || c == ')' || c == '\\') content_ += '\\';
                content_ += c;
            }
            content_ += ") Tj\n";
        }
        content_ += "ET\n";
        uLongf packedSize = compressBound(uLong(content_.size()));
        packed_.resize(packedSize);
        compress2(reinterpret_cast<Bytef*>(packed_.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(content_.data()), uLong(content_.size()), 1);
        const int content = Begin();
        out_ += "<</Length " + std::to_string(packedSize) + "/Filter/FlateDecode>>\nstream\n";
        out_.append(packed_.data(), packedSize);
        out_ += "\nendstream\nendobj\n";
        pages_.push_back(Begin());
        out_ += "<</Type/Page/Parent 2 0 R/MediaBox[0 0 ";
        Number(out_, widthPt);
        out_ += ' ';
        Number(out_, heightPt);
        out_ += "]/Resources<</Font<</F1 3 0 R>>>>/Contents " + std::to_string(content) + " 0 R>>\nendobj\n";
        if (out_.size() > (1u << 20)) Flush();
    }

    void Finish() {
        Begin(1);
        out_ += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
        Begin(2);
        out_ += "<</Type/Pages/Count " + std::to_string(pages_.size()) + "/Kids[";
        for (int p : pages_) out_ += std::to_string(p) + " 0 R ";
        out_ += "]>>\nendobj\n";
        Begin(3);
        out_ += "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>\nendobj\n";
        const long long xref = written_ + (long long)out_.size();
        out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        char entry[32];
        for (long long offset : offsets_)
            out_.append(entry, std::size_t(std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", offset)));
        out_ += "trailer\n<</Size " + std::to_string(offsets_.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
        Flush();
    }

private:
    // A new object (or one of the three first ones) begins here.
    int Begin(int object = 0) {
        if (offsets_.size() < 3) offsets_.resize(3);
        if (object == 0) {
            offsets_.push_back(0);
            object = int(offsets_.size());
        }
        offsets_[std::size_t(object) - 1] = written_ + (long long)out_.size();
        out_ += std::to_string(object) + " 0 obj\n";
        return object;
    }
    // Hundredths of a point, written as integers are (the positions are never negative).
    static void Number(std::string& out, double v) {
        const long long hundredths = std::llround(v * 100);
        char buf[32];
        char* at = std::to_chars(buf, buf + sizeof buf, hundredths / 100).ptr;
        if (const int fraction = int(hundredths % 100); fraction != 0) {
            *at++ = '.';
            *at++ = char('0' + fraction / 10);
            if (fraction % 10) *at++ = char('0' + fraction % 10);
        }
        out.append(buf, at);
    }
    void Flush() {
        std::fwrite(out_.data(), 1, out_.size(), file_);
        written_ += (long long)out_.size();
        out_.clear();
    }

    std::FILE* file_;
    std::string out_, content_, packed_;
    long long written_ = 0;
    std::vector<long long> offsets_;
    std::vector<int> pages_;
};

struct Outputs {
    fs::path ours = Dir() / "ours.pdf", minimal = Dir() / "minimal.pdf";
};

// Our print of the lines into a PDF file; false when the job failed.
bool WriteOurs(const fs::path& pdf, int* pages = nullptr) {
    qvreport::RecordingMessages messages;
    qvoutput::PrintJob job(Fonts(), messages);
    if (job.Run(Setup(), {pdf.string(), {}, {}}, PrintLines) != qvreport::RUN_OK) return false;
    if (pages) *pages = job.PagesPrinted();
    return true;
}

bool WriteMinimal(const fs::path& pdf) {
    std::FILE* file = std::fopen(pdf.c_str(), "wb");
    if (!file) return false;
    const PlacedPages& placed = Placed();
    MinimalPdf writer(file);
    for (const auto& page : placed.pages) writer.Page(page, placed.widthPt, placed.heightPt);
    writer.Finish();
    return std::fclose(file) == 0;
}

std::string PdfText(const fs::path& pdf) {
    std::string text;
    if (std::FILE* p = ::popen(("pdftotext -q '" + pdf.string() + "' - 2>/dev/null").c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

double CpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// The wall-clock and processor milliseconds of a run.
struct Times {
    std::vector<double> wall, cpu;
    void Run(const std::function<bool()>& run, bool& ok) {
        const double cpuStart = CpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        ok = run() && ok;
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(CpuMilliseconds() - cpuStart);
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Both writers in turns, seven rounds; the time is our median, the counters give both medians
// and their ratio.
void BM_LinesToPdfBesideMinimalWriter(benchmark::State& state) {
    const Outputs out;
    Placed();
    bool ok = WriteOurs(out.ours) && WriteMinimal(out.minimal);
    const std::string oursText = PdfText(out.ours), minimalText = PdfText(out.minimal);
    if (!ok || oursText.empty() || oursText != minimalText) {
        state.SkipWithError("the two files differ in their text (or pdftotext is missing)");
        return;
    }
    constexpr int kRounds = 7;
    Times ours, minimal;
    int pages = 0;
    long peakKb = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const long before = qvbench::ResetPeakKb();
            ours.Run([&] { return WriteOurs(out.ours, &pages); }, ok);
            peakKb = std::max(peakKb, qvbench::StatusKb("VmHWM:") - before);
            minimal.Run([&] { return WriteMinimal(out.minimal); }, ok);
        }
        state.SetIterationTime(Median(ours.wall) / 1000);
    }
    if (!ok) state.SkipWithError("a writer failed");
    state.counters["ours_ms"] = Median(ours.wall);
    state.counters["minimal_ms"] = Median(minimal.wall);
    state.counters["ratio"] = Median(ours.wall) / Median(minimal.wall);
    state.counters["ours_cpu_ms"] = Median(ours.cpu);
    state.counters["minimal_cpu_ms"] = Median(minimal.cpu);
    state.counters["pages"] = pages;
    state.counters["peak_growth_mb"] = double(peakKb) / 1024;
    state.counters["ours_mb"] = double(fs::file_size(out.ours)) / (1024 * 1024);
    state.counters["minimal_mb"] = double(fs::file_size(out.minimal)) / (1024 * 1024);
}

// Each on its own, for profiling.
void BM_LinesToPdf(benchmark::State& state) {
    const fs::path pdf = Dir() / "ours.pdf";
    for (auto _ : state)
        if (!WriteOurs(pdf)) state.SkipWithError("the print job failed");
}

// The lines laid out by the page driver into pages that are dropped: what the layout costs
// without the file.
void BM_LinesLaidOut(benchmark::State& state) {
    struct Drop : qvoutput::PageSink {
        int PageDone(qvoutput::StoredPage&&) override { return 0; }
    } drop;
    for (auto _ : state) {
        qvoutput::PageDriver driver(Fonts(), Setup(), drop);
        PrintLines(driver);
    }
}

void BM_MinimalWriter(benchmark::State& state) {
    const fs::path pdf = Dir() / "minimal.pdf";
    Placed();
    for (auto _ : state)
        if (!WriteMinimal(pdf)) state.SkipWithError("the file could not be written");
}

BENCHMARK(BM_LinesToPdfBesideMinimalWriter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LinesToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinesLaidOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qvbench::RunGuiBenchmarks(argc, argv, Dir()); }
