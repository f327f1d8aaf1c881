#pragma once
// What the benchmarks over large tables share: the header of a table of many records written
// record by record after it, a placed field of a report description, and a run of the
// registered benchmarks that removes the files they made.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tools/reportlib/report_spec.h"

namespace qvbench {

// The header of a table of `records` records with `columns`, without the end mark: the records
// and the end mark (0x1A) follow it.
inline std::string LargeTableHeader(const std::vector<qvtest::DbfColumn>& columns, int records) {
    std::string header = qvtest::WriteDbf(0x03, columns, {});
    header.pop_back();
    header[4] = static_cast<char>(records & 0xFF);
    header[5] = static_cast<char>((records >> 8) & 0xFF);
    header[6] = static_cast<char>((records >> 16) & 0xFF);
    return header;
}

// The tests' placed field with the decimals given.
inline reportlib::SpecField Field(const char* name, char type, int width, int decimals, int line, int left) {
    reportlib::SpecField f = reporttest::Field(name, type, width, line, left);
    f.decimals = decimals;
    return f;
}

// Runs the registered benchmarks; `workDir` (the files the benchmarks made) is removed afterwards.
inline int RunBenchmarks(int argc, char** argv, const std::filesystem::path& workDir) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
    return 0;
}

}  // namespace qvbench
