#pragma once
// Report objects in vertical order: every printable object of a report (placed fields, text
// objects, pictures, lines and boxes, charts, embedded items) keyed by its vertical position,
// for the band engine and the output.
#include <cstdint>
#include <vector>

#include "qvwrun/report/document.h"

namespace qvreport {

enum ObjectSource : std::uint8_t { OBJ_FIELD, OBJ_TEXT, OBJ_PICTURE, OBJ_CHART, OBJ_LINEBOX, OBJ_EMBEDDED };

struct PositionedObject {
    ObjectSource source = OBJ_FIELD;
    std::size_t index = 0;        // in its source list
    std::uint32_t flags = 0;      // object kind word
    std::int32_t top = 0;         // vertical position within its band row
    std::int32_t band = 0;        // band row (line index)
    std::int32_t firstBand = 0;
    std::int32_t lastBand = 0;    // 0 when the object does not span rows
    int chartMode = 0;            // charts: 0 placed by their first row
};

// key = top + rowUnit x row: graphic kinds (0x350) by their row, charts by their first or last
// row, all others by their last row (when set) less their first.
std::int64_t ObjectPosition(const PositionedObject& o, std::uint16_t rowUnit);

// Orders objects by key; equal keys keep the order given. Objects with a bit of 0x24 are left
// out.
std::vector<PositionedObject> SortReportObjects(const std::vector<PositionedObject>& objects, std::uint16_t rowUnit);

// The objects of a report definition in the order the engine lists its sources: fields, text
// objects, pictures, charts, lines and boxes.
std::vector<PositionedObject> CollectReportObjects(const QvReportDefinition& def);

}  // namespace qvreport
