#pragma once
// What the benchmarks of the page output share: a Qt GUI application around the run (fonts need
// one; the offscreen platform unless another is named), and the process's memory figures.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "bench/qvwrun/support/bench_workload.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qvbench {

// Runs the registered benchmarks inside a GUI application; `workDir` (the files the benchmarks
// made) is removed afterwards.
inline int RunGuiBenchmarks(int argc, char** argv, const std::filesystem::path& workDir) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RunBenchmarks(argc, argv, workDir);
}

// A figure of the process's status in kB ("VmRSS:", "VmHWM:"); -1 when it has none.
inline long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Starts the peak resident memory (VmHWM) again from the present one; the present one is returned.
inline long ResetPeakKb() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKb("VmRSS:");
}

}  // namespace qvbench
