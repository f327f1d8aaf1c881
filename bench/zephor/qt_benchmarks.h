#pragma once
// The main program of the benchmarks that drive the program's windows: a QApplication on the
// offscreen platform unless a platform was asked for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtGlobal>

#include <functional>

namespace zephorbench {

// Runs the benchmarks the command line names inside a QApplication; `beforeQuit` lets go of what
// must go before the application does.
inline int RunWithQt(int argc, char** argv, const std::function<void()>& beforeQuit = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit) beforeQuit();
    return 0;
}

}  // namespace zephorbench
