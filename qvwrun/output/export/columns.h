#pragma once
// What a record-type export writes: its type, the options of the text data and merge files, the
// band it exports and the report fields that become its columns, each described as the format
// of the type wants it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvwrun/report/document.h"

namespace qvexport {

enum ExportType : int {
    EXPORT_TEXT = 0,
    EXPORT_XBASE = 1,
    EXPORT_WORKSHEET = 2,
    EXPORT_RTF = 5,
    EXPORT_DATA_FILE = 6,
    EXPORT_MERGE_FILE = 7,
    EXPORT_HTML = 8,
    EXPORT_VIEWER = 9,
};

// Page types run the print pass through an output driver; record types the export data pass.
inline bool IsRecordType(int type) {
    return type == EXPORT_XBASE || type == EXPORT_WORKSHEET || type == EXPORT_DATA_FILE || type == EXPORT_MERGE_FILE;
}

enum FileKind : int { KIND_COMMA = 1, KIND_TAB = 2, KIND_FIXED = 3, KIND_SEPARATOR = 4 };

// Options of the text data file and the merge file.
struct DataFileOptions {
    std::uint8_t band = qvreport::BAND_RECORD;
    int kind = KIND_COMMA;
    std::string separator;       // kind 4: the user's separator
    bool names = true;           // field names on the first line
    bool dosCharacters = false;  // the DOS (PC) character set instead of the Windows one
    // The separator the file is written with: "," for kind 1, a tab for kind 2, the user's for
    // kind 4, none for fixed width.
    std::string Separator() const;
};

// The options the report stores for a text data (6) or merge (7) file; the defaults where it
// stores none.
DataFileOptions DataFileOptionsOf(const qvreport::QvExportSettings& settings, int type);
// The band a record type exports.
std::uint8_t ExportBandOf(const qvreport::QvExportSettings& settings, int type);
// The extension a file name of the type gets when it has none ("TXT", "FIL", "CSV", ...).
std::string DefaultExtension(int type, int kind);

// A column of a record-type export: the report field and its description.
struct Column {
    int field = -1;       // position in the report's field list
    std::string name;
    char type = 'C';      // C N D L M T
    bool dateTime = false;
    int width = 0;
    int decimals = 0;
    int formatCode = 0;   // worksheet number and date formats
};

// The column of report field `field` in an export of `type`; false when the type takes no such
// field (a memo outside text data and merge files, a time field in an xBase table).
bool DescribeColumn(const qvreport::QvReportDefinition& def, int field, int type, const std::function<int(int field)>& dataWidth,
                    Column& column);

// The fields that go into an export of `type` over `band`, in report order: placed on a line of
// the band (never the page header or footer), memos only in text data and merge files, no time
// fields in an xBase table. `dataWidth`, when given, gives a wrapped character field's full
// width (its column in the table) in place of its width on the report.
std::vector<Column> ExportColumns(const qvreport::QvReportDefinition& def, int type, std::uint8_t band,
                                  const std::function<int(int field)>& dataWidth = {});

}  // namespace qvexport
