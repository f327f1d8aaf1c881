/*
 * Turns a report's stored export settings and field definitions into what an export needs:
 * separator, band, file extension and columns. ExportBandOf reads data and merge files through
 * DataFileOptionsOf, so the fallback for options that were never set holds there too.
 * ExportColumns walks the report's fields, keeps those placed in the chosen band and lets
 * DescribeColumn accept or refuse each for the export type. Nothing is kept between calls.
 */
#include "qvwrun/output/export/columns.h"

#include <algorithm>

namespace qvexport {

using namespace qvreport;

std::string DataFileOptions::Separator() const {
    switch (kind) {
        case KIND_COMMA: return ",";
        case KIND_TAB: return "\t";
        case KIND_SEPARATOR: return separator;
        default: return "";
    }
}

// Bytes 0 and 1 are the band and the kind, byte 2 holds flags: 0x11 asks for field names and DOS
// characters. When band and kind are both zero, the flags and the separator text are not looked
// at; when one of them is zero, that value alone falls back to its default.
DataFileOptions DataFileOptionsOf(const QvExportSettings& settings, int type) {
    const auto& stored = type == EXPORT_MERGE_FILE ? settings.mergeOptions : settings.delimitedOptions;
    const std::string& text = type == EXPORT_MERGE_FILE ? settings.mergeText : settings.delimitedText;
    DataFileOptions o;
    // A report that never had these options set stores zeros: the defaults hold.
    if (stored[0] == 0 && stored[1] == 0) return o;
    o.band = stored[0] ? stored[0] : std::uint8_t(BAND_RECORD);
    // A kind outside the known range is read as comma separated, so later switches on the kind
    // meet a value they know.
    o.kind = stored[1] >= KIND_COMMA && stored[1] <= KIND_SEPARATOR ? int(stored[1]) : int(KIND_COMMA);
    o.names = stored[2] & 0x01;
    o.dosCharacters = stored[2] & 0x10;
    o.separator = text.substr(0, 10);
    return o;
}

std::uint8_t ExportBandOf(const QvExportSettings& settings, int type) {
    std::uint8_t band = 0;
    if (type == EXPORT_WORKSHEET) band = settings.options[1];
    else if (type == EXPORT_DATA_FILE || type == EXPORT_MERGE_FILE) band = DataFileOptionsOf(settings, type).band;
    else band = settings.options[0];
    return band ? band : std::uint8_t(BAND_RECORD);
}

std::string DefaultExtension(int type, int kind) {
    switch (type) {
        case EXPORT_TEXT: return "TXT";
        case EXPORT_XBASE: return "FIL";
        case EXPORT_WORKSHEET: return "WKS";
        case EXPORT_RTF: return "RTF";
        case EXPORT_DATA_FILE: return kind == KIND_COMMA ? "CSV" : kind == KIND_FIXED ? "SDF" : "TXT";
        case EXPORT_MERGE_FILE: return kind == KIND_COMMA ? "CSV" : "TXT";
        case EXPORT_HTML: return "HTM";
        case EXPORT_VIEWER: return "pdf";  // the viewer file is the report as PDF
        default: return "TXT";
    }
}

namespace {

// Worksheet number formats by number style, and date formats by date style.
int NumberFormatCode(std::uint32_t format) {
    // The style is in the low four bits: 0x45 counts as style 5 and gives code 4. A style without
    // a case gives 0.
    switch (format & 0xF) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 5: return 4;
        case 6: return 5;
        case 7: return 6;
        default: return 0;
    }
}

int DateFormatCode(std::uint32_t format) {
    // The mask keeps two separate nibbles, and a case matches when the other one is zero: 0x5040
    // becomes 0x5000 and gives 7, while 0x1001 matches nothing and gives 0.
    switch (format & 0xF00F) {
        case 1: case 6: case 7: case 0x1000: case 0x2000: case 0x3000: case 0x4000: return 9;
        case 4: case 9: case 10: case 0x5000: case 0x6000: case 0x7000: case 0x8000: return 7;
        case 5: case 8: return 8;
        case 0x9000: return 10;
        case 0xA000: return 11;
        default: return 0;
    }
}

}  // namespace

// False means that the field has no column in this export type, and c is then left as it was. The
// type flags are tested in order, so the first one that matches decides the column's type letter.
bool DescribeColumn(const QvReportDefinition& def, int field, int type, const std::function<int(int)>& dataWidth, Column& c) {
    if (field < 0 || std::size_t(field) >= def.fields.size()) return false;
    const QvField& f = def.fields[std::size_t(field)];
    const bool dataFile = type == EXPORT_DATA_FILE || type == EXPORT_MERGE_FILE;
    const std::uint32_t t = f.typeWord;
    if ((t & FT_MEMO) && !dataFile) return false;
    if ((t & FT_TIME) && type == EXPORT_XBASE) return false;
    c = Column{};
    c.field = field;
    c.name = f.name;
    c.width = f.width;
    // A number 8 wide with 2 decimals becomes 8 + 1 + 1 = 10 wide in a data file, and 9 without
    // decimals.
    if (t & FT_NUMERIC) {
        c.type = 'N';
        c.decimals = f.decimals;
        if (type == EXPORT_WORKSHEET) c.formatCode = NumberFormatCode(f.format);
        // The text of a number in a data file has room for its sign and its decimal point.
        if (dataFile) c.width = f.width + 1 + (f.decimals ? 1 : 0);
    } else if (t & FT_LOGICAL) {
        c.type = 'L';
    } else if (t & (FT_DATE | FT_DATETIME)) {
        c.type = 'D';
        c.dateTime = (t & FT_DATETIME) != 0;
        // An xBase date field is 8 wide, so a date with a time takes that width too.
        if (type == EXPORT_XBASE && c.dateTime) c.width = 8;
        if (type == EXPORT_WORKSHEET) c.formatCode = DateFormatCode(f.format);
        // The widest text of the short date picture (and of the time conventions after it).
        if (dataFile) c.width = c.dateTime ? 22 : 10;
    } else if (t & FT_MEMO) {
        c.type = 'M';
    } else if (t & FT_TIME) {
        c.type = 'T';
        // Bit 0x8000 is tested first and wins over bit 0.
        if (type == EXPORT_WORKSHEET) c.formatCode = (f.format2 & 0x8000) ? 15 : (f.format2 & 1) ? 12 : 13;
        if (dataFile) c.width = 11;
    } else {
        c.type = 'C';
        // A wrapped field exports its whole value, not the width it takes on the page.
        if ((f.format & 0xF0) == 0x40 && dataWidth) c.width = std::max(c.width, dataWidth(field));
    }
    return true;
}

// The columns come in the order of the field table, not of their places on the page.
std::vector<Column> ExportColumns(const QvReportDefinition& def, int type, std::uint8_t band,
                                  const std::function<int(int)>& dataWidth) {
    std::vector<Column> columns;
    if (band == BAND_PAGE_HEADER || band == BAND_PAGE_FOOTER) return columns;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const QvField& f = def.fields[i];
        // The line number must be checked here, before it is used as an index into the line table
        // below.
        if (!f.placed || !(f.place.kind & OBJECT_FIELD) || (f.place.kind & OBJECT_GRAPHICS) || f.place.line >= LINE_TABLE_SIZE) continue;
        if (def.lines[f.place.line].band != band) continue;
        Column c;
        if (DescribeColumn(def, int(i), type, dataWidth, c)) columns.push_back(std::move(c));
    }
    return columns;
}

}  // namespace qvexport
