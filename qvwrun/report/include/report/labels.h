#pragma once
// Label stocks: the geometry of a sheet of labels, looked up by name in the section "Labels"
// of "qvlabels.ini", and applied to the page format so that records land in the label grid.
#include <cstdint>
#include <string>
#include <string_view>

#include "report/document.h"

namespace qvreport {

enum LabelSheet : std::uint8_t { SHEET_NONE = 0, SHEET_LETTER = 1, SHEET_A4 = 2, SHEET_FORM = 3, SHEET_M = 4 };

struct QvLabelStock {
    std::string name;         // up to 15 characters
    std::string description;  // up to 25 characters
    std::uint8_t kind = 0;
    std::uint16_t labelHeight = 0, labelWidth = 0;
    std::uint16_t across = 0, down = 0;
    std::uint16_t topMargin = 0, leftMargin = 0, hPitch = 0, vPitch = 0;
};

// Parses one stock line (the value of the key); false when it is not a valid line.
bool ParseLabelStock(std::string_view name, std::string_view value, QvLabelStock& out);
// Reads the stock from the labels file (its path as the locator gives it).
bool ReadLabelStock(const std::string& labelsFile, std::string_view name, QvLabelStock& out);
// Brings the six sizes into the document's system (1 inch: hundredths, 0 metric: tenths of mm).
void ConvertStockUnits(QvLabelStock& stock, int measureSystem);
void SetRecordsAcross(QvReportDefinition& def, bool pageColumns, int count);
// Applies the named stock; 0 (and nothing changed) when it is not found.
int ApplyLabelStock(QvReportDefinition& def, std::string_view name, bool pageColumns, const std::string& labelsFile,
                    int measureSystem);

}  // namespace qvreport
