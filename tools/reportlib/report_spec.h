#pragma once
// A report described as plain data, written as a record stream in the current record forms.
// The installation builds "ZEPHOR.RP5" from such descriptions; the tests use them for
// fixtures. Measures are layout units (720 per inch) unless said otherwise.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/reportlib/record_writer.h"

namespace reportlib {

enum SpecAlign : std::uint8_t { ALIGN_LEFT = 1, ALIGN_CENTER = 2, ALIGN_RIGHT = 3 };

struct SpecField {
    std::string name;
    char type = 'C';  // C, N, D, L, M
    int width = 10, decimals = 0;
    int line = 0, left = 0, units = 720;  // placement on a band line
    SpecAlign align = ALIGN_LEFT;
    std::uint32_t styleBits = 0;  // or-ed into the format word: a number's or a date's style
    std::uint8_t style = 0, font = 0, colour = 0;
    std::string expression;  // a calculated field when not empty
    std::uint32_t extraType = 0;  // further bits of the type word (0x40: depends on a total)
    // A total when `totalOf` names the field it summarises (kinds from 0: count, sum, average,
    // minimum, maximum, standard deviation, variance; levels 0-7, 254 page, 255 report;
    // accumulate 253: every record).
    std::string totalOf;
    std::uint8_t totalKind = 1, resetLevel = 255, accumulateLevel = 253;
    bool preProcessed = false;
    std::string condition;    // a total's condition (a logical expression)
    std::string aliasOf;      // an alias placing another field again
    bool placed = true;       // false: defined but on no line
    bool textEntry = false;   // an entry of the report's memo text file (memoFile)
    int table = 0;            // a field of the related table of this number (0: the master)
};

// A related table, linked from a field of its parent (0 the master, else the number of a related
// table written before it). Options: 0x80 one-to-many, else 0x04 lookup, else one-to-one; the
// missing-record rule 0x20 blank values, 0x40 no composite record, neither a failure; 0x08 the
// last of a sibling group whose empty group fails. An empty index links by record number.
struct SpecRelated {
    std::uint8_t number = 1, options = 0x20, parent = 0;
    std::string linkField;
    char linkType = 'C';  // C, N, D
    std::string path, index, tag, alias;
    int partialMatch = -1;  // announced before the table when not -1
};

struct SpecText {
    std::string text;
    int line = 0, left = 0, units = 720;
    SpecAlign align = ALIGN_LEFT;
    std::uint8_t style = 0, font = 0, colour = 0;
};

struct ReportSpec {
    std::uint8_t revision = 8, subRevision = 1;
    std::uint16_t year = 2024;
    std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::string headerText, description;
    std::string masterTable, masterAlias, masterIndex;
    std::string memoFile, memoSecond;  // the memo text file, whose entries are textEntry fields
    char orderLetter = 0;
    std::string container, containerTable;  // a database container and the master's name in it
    std::vector<SpecRelated> related;       // in the order written; their fields follow each
    std::uint8_t deletedRecords = 0;        // 0 not deleted, 1 deleted only, 2 all
    // The saved scope: key bounds in the index key's form ("" none), record numbers (0 none).
    std::string lowKey, highKey;
    std::uint32_t lowRecno = 0, highRecno = 0;
    std::vector<std::uint8_t> bands;       // band code of each line
    std::vector<std::uint8_t> lineFlags;   // optional, per line
    std::vector<SpecField> fields;
    std::vector<SpecText> texts;
    std::vector<std::string> sortFields;   // by name, outermost first
    std::vector<bool> sortDescending;      // per sort field
    std::vector<std::string> groupFields;
    std::vector<std::uint8_t> groupOptions;
    // Page format in hundredths of an inch.
    int topMargin = 50, bottomMargin = 50, leftMargin = 50, rightMargin = 50, paperWidth = 850, paperLength = 1100;
    int linesPerInch = 6, copies = 1;
    bool landscape = false, recordBandPrints = true, keepRecordTogether = true, blankLinesKept = false;
    bool summaryNewPage = false;  // the Summary starts a page of its own
    // Records printed side by side: how many (1 one a row), and the distance from one to the
    // next in hundredths of an inch.
    int recordsAcross = 1, acrossWidth = 300;
    std::string printerDevice, printerDriver, printerPort;
    std::vector<std::string> fonts;
    // The query's rule items as stored; a field item names a field by its stored identifier,
    // which is its place in `fields` counted from 1 (FieldId). Written in the older form with
    // 16-bit field numbers when queryOldForm is set.
    std::vector<std::uint8_t> queryCode;
    bool queryOldForm = false;
    // Records written as they are before the end record (type, payload): charts and other
    // objects this description has no words for.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> rawRecords;
};

// The stored identifier of the field of that name (0 when there is none).
std::uint32_t FieldId(const ReportSpec& spec, const std::string& name);

// The record stream of the report (compound: the ".DAV" form of its texts).
std::vector<std::uint8_t> WriteReportStream(const ReportSpec& spec, bool compound);

}  // namespace reportlib
