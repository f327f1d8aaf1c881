#pragma once
// Label stocks: the geometry of a sheet of labels, looked up by name in the section "Labels"
// of "qvlabels.ini", and applied to the page format so that records land in the label grid.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/report/document.h"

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
// A paper the printer offers: its paper code and its size in tenths of a millimetre.
struct QvPaper {
    int code = 0;
    int widthTenths = 0, lengthTenths = 0;
};
// The papers of the named paper codes (Letter, Legal, Executive, A4): what our print driver
// offers when no other list is given.
std::vector<QvPaper> NamedPapers();
// A Letter or A4 stock prints on that sheet: the paper whose width and length are both within
// 3 tenths of a millimetre of the sheet's gives the page format its paper code and size, used
// upright. False (nothing changed) for the other kinds or when no paper matches.
bool SelectStockPaper(QvReportDefinition& def, std::uint8_t kind, std::span<const QvPaper> papers);

// Applies the named stock; 0 (and nothing changed) when it is not found. The stock's sheet is
// looked for among `papers` (the named papers when not given).
int ApplyLabelStock(QvReportDefinition& def, std::string_view name, bool pageColumns, const std::string& labelsFile,
                    int measureSystem);
int ApplyLabelStock(QvReportDefinition& def, std::string_view name, bool pageColumns, const std::string& labelsFile,
                    int measureSystem, std::span<const QvPaper> papers);

}  // namespace qvreport
