#pragma once
// The plain scan the other figures are measured against: the table opened alone, each record
// fetched and every field decoded, record by record, with one numeric column summed so that
// nothing is left out.
#include <benchmark/benchmark.h>

#include <string>

#include "qvwrun/data/tables/qv_composite.h"

namespace qvbench {

inline void PlainScanDecode(benchmark::State& state, const std::string& table, int records, bool ansiTexts = false) {
    for (auto _ : state) {
        qvdata::CQvComposite e;
        if (ansiTexts) e.m_collation.DBCHARS = 0;
        int slot = -1;
        if (e.OpenTables(table, slot, true) != 0) state.SkipWithError("open failed");
        e.PrepareValueBuffers();
        qvdata::QvField* amount = e.FindField(slot, "AMOUNT");
        double sum = 0;
        for (int r = 1; r <= records; ++r) {
            e.GoToRecord(slot, r);
            e.DecodeRecord(slot);
            sum += qvdata::CQvComposite::NumberValue(*amount);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

}  // namespace qvbench
