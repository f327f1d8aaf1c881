// One event printed end to end, as the user does it: the events browser's print button fills
// the print-line table, points the run-control record at it and starts QVWRUN (installed beside
// this program), which prints the form into a PDF file; timed until QVWRUN has ended and the
// file is there. The installation (with the demo database) is made once in a temporary
// directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/zephor/qt_benchmarks.h"
#include "tools/setup/installer.h"
#include "tests/support/print_runs.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/printing/hand_off.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"

namespace {

namespace fs = std::filesystem;
using namespace zephor;

struct Installation {
    fs::path dir;
    std::string error;
    testsupport::ScriptedPrompts prompts;
    std::unique_ptr<gui::ScopedPrompts> installed;
    std::unique_ptr<shell::Zph2ShellWindow> window;
    shell::EventBrowser* browser = nullptr;

    Installation() {
        dir = fs::temp_directory_path() / ("zephor-print-bench-" + std::to_string(::getpid()));
        setup::SetupOptions options;
        options.target = dir;
        options.samples = ZEPHOR_DEMO_DIR;
        if (const auto r = setup::Install(options); r.status != setup::SetupStatus::Ok) {
            error = r.message;
            return;
        }
        installed = std::make_unique<gui::ScopedPrompts>(prompts);
        rt::SetPath((dir / "DBF").string() + ";" + dir.string());
        rt::SetExclusive(false);
        rt::SetDeleted(true);
        shell::globals().GSTARTDIR = dir.string() + "/";
        shell::globals().GDBFDIR = (dir / "DBF").string() + "/";
        printing::installPrinting();
        // The event form goes into a PDF file of the start directory instead of the preview.
        tables::DataServer control("QVWRUNTABLE");
        if (!control.Used() || !control.GoTo(1)) {
            error = "no run-control record";
            return;
        }
        control.Put("RI_PRINTER", rt::Value(std::string()));
        control.Put("RI_OUTFILE", rt::Value(std::string("event.pdf")));
        control.Put("RI_DISPERR", rt::Value(false));
        control.Commit();
        control.Close();
        window = std::make_unique<shell::Zph2ShellWindow>();
        browser = shell::EventBrowser::create(*window, shell::EventBrowser::Kind::Events);
        window->openChild(browser);
    }

    ~Installation() {
        window.reset();
        installed.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Made at the first run and ended in main, while the application object still stands: its
// windows cannot outlive it.
std::unique_ptr<Installation> installation;

void BM_PrintOneEventToPdf(benchmark::State& state) {
    if (!installation) installation = std::make_unique<Installation>();
    Installation& install = *installation;
    if (!install.error.empty()) {
        state.SkipWithError(install.error.c_str());
        return;
    }
    const fs::path pdf = install.dir / "event.pdf";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(pdf, ec);
        state.ResumeTiming();
        install.browser->PRINTBUTTON();
        if (!testsupport::WaitForPrintRuns(30000)) {
            state.SkipWithError("QVWRUN did not end");
            return;
        }
        if (!fs::exists(pdf) || fs::file_size(pdf) == 0 || install.prompts.unexpected() != 0) {
            state.SkipWithError("the event was not printed");
            return;
        }
    }
}
BENCHMARK(BM_PrintOneEventToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return zephorbench::RunWithQt(argc, argv, [] { installation.reset(); });
}
