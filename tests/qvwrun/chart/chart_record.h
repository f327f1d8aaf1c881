#pragma once
// Chart records for the tests, written as the report stores them after the chart entry.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvwrun/report/chart/chart_model.h"

namespace charttest {

class RecordBytes {
public:
    RecordBytes& I32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
        return *this;
    }
    RecordBytes& F64(double v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
        return *this;
    }
    RecordBytes& Text(const std::string& s) {
        bytes.push_back(std::uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

// The chart part of a record of `version` for `c` (the optional items as the version has them).
inline std::vector<std::uint8_t> ChartRecord(const qvchart::Chart& c, std::uint32_t version) {
    RecordBytes r;
    r.I32(c.level).I32(c.band).I32(c.anchor);
    for (const std::string& t : c.titles) r.Text(t);
    r.I32(c.showLegend).I32(c.optionA).I32(c.optionB).I32(c.palette).I32(c.kind).I32(c.style);
    for (std::int32_t w : c.reservedA) r.I32(w);
    for (std::int32_t w : c.reservedB) r.I32(w);
    if (version >= 2) r.I32(c.swapAxisTitles);
    if (version >= 3) r.I32(c.combinePrimary);
    if (version >= 4) r.I32(c.combineSubCategory).I32(c.showDataLabels).I32(c.titleBackground).F64(c.axisMinimum).F64(c.axisMaximum);
    if (version >= 5) r.I32(c.manualScale);
    r.I32(std::int32_t(c.series.size()));
    for (const qvchart::ChartSeries& s : c.series)
        r.I32(s.labelKind).I32(s.sortKind).I32(s.valueField).I32(s.labelField).I32(s.sortField).I32(s.ascending)
            .I32(s.subValueField).I32(s.subLabelField).I32(s.subSortField).I32(s.subLabelKind).I32(s.subSortKind).I32(s.subAscending);
    return r.bytes;
}

// A whole chart record (0x92) of a report: the entry (on report line `line`, at `left`, of
// `width` x `height` layout units), then the chart.
inline std::vector<std::uint8_t> ChartEntryRecord(const qvchart::Chart& chart, std::uint8_t line, int left, int width, int height) {
    RecordBytes r;
    r.I32(5).I32(0).I32(0).I32(0);
    r.bytes.push_back(0);
    r.I32(width).I32(height).I32(left).I32(0).I32(left + width).I32(height);
    r.bytes.push_back(line);
    const std::vector<std::uint8_t> rest = ChartRecord(chart, 5);
    r.bytes.insert(r.bytes.end(), rest.begin(), rest.end());
    return r.bytes;
}

// A series of `value` by `label`, sorted by `sort` (field numbers).
inline qvchart::ChartSeries Series(int value, int label, int sort) {
    qvchart::ChartSeries s;
    s.valueField = value;
    s.labelField = label;
    s.sortField = sort;
    return s;
}

// A chart of one series: `value` by `label` (also its sort field), field numbers of the report.
inline qvchart::Chart OneSeriesChart(int kind, const std::string& title, std::uint32_t value, std::uint32_t label) {
    qvchart::Chart c;
    c.kind = kind;
    c.style = 1;
    c.palette = 1;
    c.showLegend = 1;
    c.titles = {title, "", "", "", ""};
    c.series = {Series(std::int32_t(value), std::int32_t(label), std::int32_t(label))};
    return c;
}

// An embedded object's item record: on `line`, with its object flags, the rectangle (0, 0, right,
// bottom), the stored measures (1/100 inch), natural and shown sizes and the sizing mode.
inline std::vector<std::uint8_t> ItemRecord(std::int32_t right, std::int32_t bottom, std::int32_t widthMeasure, std::int32_t heightMeasure,
                                            const std::int32_t natural[2], std::int16_t mode, std::uint32_t tag = 0x70700608,
                                            std::uint8_t line = 0, std::uint32_t flags = 0x202) {
    RecordBytes r;
    r.I32(std::int32_t(tag)).I32(110);
    std::vector<std::uint8_t> object(70, 0);
    const std::int32_t rect[] = {0, 0, right, bottom}, offset = 120, height = bottom + 1;
    object[0] = line;
    std::memcpy(object.data() + 1, &offset, 4);
    std::memcpy(object.data() + 7, &flags, 4);
    std::memcpy(object.data() + 27, rect, 16);
    std::memcpy(object.data() + 43, &height, 4);
    r.bytes.insert(r.bytes.end(), object.begin(), object.end());
    std::vector<std::uint8_t> size(10, 0);
    size[0] = 16;
    std::memcpy(size.data() + 2, &widthMeasure, 4);
    std::memcpy(size.data() + 6, &heightMeasure, 4);
    r.bytes.insert(r.bytes.end(), size.begin(), size.end());
    r.I32(natural[0]).I32(natural[1]).I32(natural[0]).I32(natural[1]);
    r.bytes.push_back(std::uint8_t(mode));
    r.bytes.push_back(0);
    r.I32(0).I32(0);
    return r.bytes;
}

}  // namespace charttest
