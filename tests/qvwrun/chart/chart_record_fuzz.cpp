// Any bytes as the chart part of a chart record, in every version: read or refused, never a crash.
#include <cstddef>
#include <cstdint>

#include "qvwrun/report/chart/chart_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qvchart::Chart chart;
    qvchart::DecodeChart(std::span(data + 1, size - 1), data[0] % 7, chart);
    return 0;
}
