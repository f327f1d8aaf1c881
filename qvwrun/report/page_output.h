#pragma once
// What the band engine hands to the print driver: the page, band and line calls, and the
// records of the lines, boxes, pictures, charts and objects it places.
#include <cstdint>
#include <span>
#include <string>

#include "qvwrun/report/document.h"

namespace qvchart {
struct ChartPlan;
}

namespace qvreport {

// Line/box record handed to the driver (device units).
struct GraphicRecord {
    std::int16_t left = 0, right = 0, endY = 0, topY = 0, thickness = 0;
    std::uint16_t lineStyle = 0, style = 0;
    std::uint32_t colour = 0, colour2 = 0, fill = 0xFF000000u;
    std::uint16_t alignment = 0;
};

// Picture record handed to the driver (device units).
struct PictureRecord {
    std::uint32_t entry = 0;  // index in the definition's picture list
    std::int16_t x = 0, y = 0, width = 0, height = 0, cropDx = 0, cropDy = 0;
    const std::string* path = nullptr;
};

// Chart record handed to the driver (device units) with the drawing of the chart's data now
// (none: the chart draws nothing).
struct ChartRecord {
    std::uint32_t entry = 0;  // index in the definition's chart list
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    const qvchart::ChartPlan* plan = nullptr;
};

// An embedded object handed to the driver (device units): the rectangle it stands in and the
// object, drawn by its sizing mode.
struct ObjectRecord {
    std::uint32_t entry = 0;  // index in the definition's embedded objects
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    const QvEmbeddedEntry* object = nullptr;
};

// The band engine asks for a font's chosen style and height, and for an object's extent in
// driver units, once per placement and run: they are taken to depend on nothing but their
// arguments while a report prints.
class PageOutput {
public:
    virtual ~PageOutput() = default;
    virtual int SelectFont(int font, int& style) { return 1; }                    // 1
    virtual int FontHeight(int font, int style, int size, bool notCharMode) = 0;  // 2
    // Width of one character in driver units; by default a character of ten to the inch.
    virtual int CharWidth(char c, int font, int style, int size) {
        return UnitsToDriver(LAYOUT_UNITS_PER_INCH / 10);
    }                                                                                // 3
    virtual int UnitsToDriver(int units) { return units; }                           // 4
    virtual int EndPage(bool visible) = 0;                                           // 7 (<0 spooler error)
    virtual int SpaceLeft(int bottomReserve) = 0;                                    // 10
    virtual int BeginPage(int topMargin, bool visible) = 0;                          // 12 (0 failure)
    virtual int Skip(int height, bool visible) = 0;                                  // 13 (0 failure)
    virtual int EndBand(int band, bool visible) = 0;                                 // 18 (0 failure)
    virtual int DrawGraphic(const GraphicRecord& r, bool marked, bool visible) = 0;  // 19 / 23
    virtual int PlacePicture(const PictureRecord& r, bool visible) { return 1; }     // 20 (0 failure)
    virtual int PlaceChart(const ChartRecord& r, bool visible) { return 1; }         // 29 (0 failure)
    virtual int PlaceObject(const ObjectRecord& r, bool visible) { return 1; }       // 27 (0 failure)
    virtual int CurrentY() = 0;                                                      // 22
    // Height of a composed line (low 16 bits) and the part below it (high 16 bits); by default
    // the tallest font the line selects.
    virtual int MeasureLine(std::span<const std::uint8_t> line, bool notCharMode);  // 8
    // The composed line: its height, its text and its end, in that order to the output.
    // Returns 1 to stop.
    virtual int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) = 0;
};

// The report palette: red in the low byte, then green, then blue.
std::uint32_t PaletteColour(int index);

}  // namespace qvreport
