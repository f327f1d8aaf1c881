// The time a user waits for a printed event: qvwrun started as the database program starts it
// (an argument vector, a working directory), reading its control table, running a one-page
// report over a table of 1,000 records into a PDF file, writing its result table and exiting.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tests/qvwrun/data/table_writers.h"

namespace {

namespace fs = std::filesystem;

// Builds the run's input in a directory named after the process id, so benchmark processes running
// side by side don't share files. The destructor removes the directory with everything the runs
// wrote into it.
struct Setup {
    fs::path dir;
    Setup() {
        dir = fs::temp_directory_path() / ("qvwrun-start-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        using qvtest::DbfColumn;
        std::vector<qvtest::DbfRecord> rows;
        // AMOUNT runs from 0 to 748.50 (499 * 1.5) and then starts over, so each amount occurs
        // twice. NAME repeats after 97 records.
        for (int i = 0; i < 1000; ++i)
            rows.push_back({{qvtest::Text("K" + std::to_string(i), 10), qvtest::Text("Customer " + std::to_string(i % 97), 30),
                             qvtest::Num((i % 500) * 1.5, 12, 2)}});
        // The temporary stream is closed at the end of the statement, so the table is complete on
        // disk before a child process opens it.
        std::ofstream(dir / "ORDERS.DBF", std::ios::binary) << qvtest::WriteDbf(0x03, {{"KEY", 'C', 10}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}}, rows);
        // One page: the title and the summary of all the records.
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.fonts = {"Arial"};
        spec.bands = {5, 110};
        spec.texts = {{"Orders", 0, 0}, {"Total", 1, 0}};
        reportlib::SpecField sum;
        sum.name = "ALLAMT";
        sum.type = 'N';
        sum.width = 14;
        sum.decimals = 2;
        sum.line = 1;
        sum.left = 2880;
        sum.totalOf = "AMOUNT";
        // AMOUNT shares the width and decimals of its total, but must drop totalOf, or it would be
        // a total of itself. It goes into the field list unplaced.
        reportlib::SpecField amount = sum;
        amount.name = "AMOUNT";
        amount.totalOf.clear();
        amount.placed = false;
        spec.fields = {amount, sum};
        reportlib::LibraryWriter lw;
        lw.Add("ORDERS", reportlib::WriteReportStream(spec, false));
        lw.WriteFile(dir / "REPORTS.RP5");
        std::ofstream(dir / "QVWRUNIN.DBF", std::ios::binary)
            << qvtest::WriteDbf(0x03, {{"RI_REPORT", 'C', 20}, {"RI_LIBRARY", 'C', 60}, {"RI_OUTFILE", 'C', 60}, {"RI_PRINTER", 'C', 2}},
                                {{{qvtest::Text("ORDERS", 20), qvtest::Text("REPORTS.RP5", 60), qvtest::Text("orders.pdf", 60), "  "}}});
    }
    ~Setup() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

void BM_QvwrunOnePagePdf(benchmark::State& state) {
    // Static, because the function is entered again for each repetition: the files are made once,
    // before the timed loop.
    static Setup setup;
    const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit, so it doesn't run the destructor of the static
            // setup, which would delete the parent's files.
            if (::chdir(setup.dir.c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("qvwrunin.dbf"), const_cast<char*>("1"),
                            const_cast<char*>("/WY"), nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal fails WIFEXITED; a failed chdir arrives as 126 and a failed
        // exec as 127.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(setup.dir / "orders.pdf")) {
            state.SkipWithError("qvwrun failed");
            return;
        }
    }
}
// Real time is measured because the work happens in the child, whose processor time the parent's
// own clock doesn't count.
BENCHMARK(BM_QvwrunOnePagePdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
