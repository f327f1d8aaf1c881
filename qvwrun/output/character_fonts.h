#pragma once
// Reports drawn for character printers name their fonts by number (the old font number of each
// object) and their pitch by kind; printed on a page printer, each field and text object gets a
// face the output has: from the face lists of the font-mapping settings ("qvwfif.ini") for the
// report's font file, or from the lists of its section "None" by pitch, or the default face.
#include <string>

#include "qvwrun/output/font_table.h"
#include "qvwrun/report/document.h"
#include "qvwrun/platform/win/profile.h"

namespace qvoutput {

struct CharacterFontSettings {
    const qvwin::ProfileFile* mapping = nullptr;  // "qvwfif.ini"
    std::string fontFile;     // the report's font file ("" none)
    std::string defaultFace = "Arial";  // [Defaults] FaceName
    int dateStyle = 0;        // the report's date style, 0 to 3
};

// The first face of a comma-separated list that the font table has ("" none).
std::string FirstAvailableFace(const std::string& list, const FontTable& fonts);

// Gives every field and text object of `def` a face of `fonts`, converts the fields' date and
// number formats to the page printer's, sets the pitch, and turns the right margin into the
// distance from the paper's right edge.
void MapCharacterModeFonts(qvreport::QvReportDefinition& def, const FontTable& fonts, const CharacterFontSettings& settings);

}  // namespace qvoutput
