/*
 * Flattens the fields, texts, pictures, charts and line boxes of a report definition into one
 * list, and puts such a list in order of a single 64-bit position computed for each object. The
 * source index stored with each entry leads back to the definition after sorting.
 */
#include "qvwrun/report/objorder.h"

namespace qvreport {

// With top 5, unit 100, firstBand 1, lastBand 3 and none of the tested flags, x is 2 and the
// position 205. A lastBand of 0 falls back to band.
std::int64_t ObjectPosition(const PositionedObject& o, std::uint16_t unit) {
    std::int64_t x;
    if (o.flags & 0x350) x = o.band;
    else if (o.flags & 0x400) x = o.chartMode == 0 ? o.band : o.lastBand;
    else x = (o.lastBand != 0 ? o.lastBand : o.band) - o.firstBand;
    return std::int64_t(o.top) + std::int64_t(unit) * x;
}

std::vector<PositionedObject> SortReportObjects(const std::vector<PositionedObject>& objects, std::uint16_t unit) {
    std::vector<PositionedObject> list;
    std::vector<std::int64_t> keys;
    for (const auto& o : objects) {
        // Objects with either of these bits are left out, so the result can be shorter than the
        // input.
        if (o.flags & 0x24) continue;
        std::int64_t k = ObjectPosition(o, unit);
        // Before the first object whose key is greater: equal keys keep their order.
        std::size_t at = 0;
        while (at < keys.size() && keys[at] <= k) ++at;
        // Both vectors must be inserted at the same index, since keys[i] belongs to list[i].
        list.insert(list.begin() + std::ptrdiff_t(at), o);
        keys.insert(keys.begin() + std::ptrdiff_t(at), k);
    }
    return list;
}

std::vector<PositionedObject> CollectReportObjects(const QvReportDefinition& def) {
    std::vector<PositionedObject> out;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const QvField& f = def.fields[i];
        if (!f.placed) continue;
        out.push_back({OBJ_FIELD, i, std::uint32_t(f.place.kind), 0, f.place.line, 0, 0, 0});
    }
    for (std::size_t i = 0; i < def.texts.size(); ++i)
        out.push_back({OBJ_TEXT, i, std::uint32_t(def.texts[i].place.kind), 0, def.texts[i].place.line, 0, 0, 0});
    for (std::size_t i = 0; i < def.pictures.size(); ++i)
        out.push_back({OBJ_PICTURE, i, 0x10, 0, def.pictures[i].line, 0, 0, 0});
    for (std::size_t i = 0; i < def.charts.size(); ++i) {
        const QvChartEntry& c = def.charts[i];
        out.push_back({OBJ_CHART, i, 0x400, 0, c.line, c.rect[1], c.rect[3], 0});
    }
    for (std::size_t i = 0; i < def.lineBoxes.size(); ++i) {
        const QvLineBox& b = def.lineBoxes[i];
        // A zero kind becomes 0x40, one of the bits in the 0x350 mask that ObjectPosition tests.
        out.push_back({OBJ_LINEBOX, i, std::uint32_t(b.kind ? b.kind : 0x40), 0, b.line, 0, 0, 0});
    }
    return out;
}

}  // namespace qvreport
