#pragma once
// The loaded report definition: band lines, groups, sorts, page format, report objects and the
// data sources, as plain data. The report reader fills it from a record stream; the table and
// expression engine and the band engine consume it. Fields that refer to other fields carry
// positions in `fields` once reading has completed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/report/embedded_item.h"
#include "qvwrun/report/html_options.h"

namespace qvreport {

enum BandCode : std::uint8_t {
    BAND_TITLE = 5,
    BAND_PAGE_HEADER = 10,
    BAND_GROUP_HEADER1 = 20,  // ..27
    BAND_RECORD = 60,
    BAND_GROUP_FOOTER1 = 70,  // ..77 (footer of level n is 70 + n - 1)
    BAND_SUMMARY = 110,
    BAND_PAGE_FOOTER = 120,
    BAND_END = 255,
};

inline constexpr int LAYOUT_UNITS_PER_INCH = 720;
inline constexpr int LINE_TABLE_SIZE = 257;

enum LineFlags : std::uint8_t { LINE_PAGE_BREAK = 0x01, LINE_PRINTING = 0x02, LINE_WHEN_FALSE = 0x08 };

// The footer bands of the eight group levels.
inline constexpr bool IsGroupFooterBand(int band) { return band >= BAND_GROUP_FOOTER1 && band <= BAND_GROUP_FOOTER1 + 7; }

// Bits of an object's kind word: what the object is. An object with none of them is a text.
enum ObjectKind : std::int32_t {
    OBJECT_MADE_AT_RUN = 0x02,  // made while the report runs (fields of a report without layout, alias copies)
    OBJECT_PICTURE = 0x10,
    OBJECT_LINE = 0x40,         // a line or box drawn by its own driver call
    OBJECT_FIELD = 0x80,
    OBJECT_BOX = 0x100,         // a line or box that may reach over several lines
    OBJECT_EMBEDDED = 0x200,
    OBJECT_CHART = 0x400,
    OBJECT_GRAPHICS = OBJECT_PICTURE | OBJECT_LINE | OBJECT_BOX | OBJECT_EMBEDDED | OBJECT_CHART,  // 0x750
};

// The longest text one composed object may put on a page line, escapes of its own included.
inline constexpr std::size_t kObjectTextLimit = 488;

enum GroupOptions : std::uint8_t {
    GROUP_OPT_NEW_PAGE_NUMBERING = 0x02,
    GROUP_OPT_SUPPRESS_REPEATS = 0x04,
    GROUP_OPT_FOOTER_AT_BOTTOM = 0x08,
    GROUP_OPT_NEW_PAGE = 0x10,
    GROUP_OPT_REPEAT_HEADER = 0x20,
};

enum GroupState : std::uint8_t {
    GROUP_STATE_BREAK = 0x01,
    GROUP_STATE_HEADER_BUSY = 0x02,
    GROUP_STATE_HEADER_REPEAT = 0x04,
};

enum RunStatus : int { RUN_OK = 0, RUN_FAILED = -1, RUN_DRIVER_FAILED = -2, RUN_CANCELLED = -3 };

// Value type bits of a field's type word.
enum FieldType : std::uint32_t {
    FT_CHARACTER = 0,
    FT_ALIAS = 0x2,
    FT_NUMERIC = 0x4,
    FT_CALCULATED = 0x8,
    FT_LOGICAL = 0x100,
    FT_DATE = 0x200,
    FT_MEMO = 0x2000,
    FT_DATETIME = 0x10000,
    FT_TIME = 0x20000,
};
inline constexpr std::uint32_t FT_VALUE_MASK = FT_NUMERIC | FT_LOGICAL | FT_DATE | FT_MEMO | FT_DATETIME | FT_TIME;

struct QvLineEntry {
    std::uint8_t band = BAND_END;
    std::int32_t printWhen = -1;  // field position; -1 none
    std::uint8_t flags = 0;
    std::uint8_t printOn = 0;
    std::uint8_t fixedHeightUnit = 0;
    std::int32_t fixedHeight = 0;
    std::int32_t height = 0;
    std::int32_t baseLine = 0;
    std::int32_t bottom = 0;
};

struct QvGroupLevel {
    std::int32_t field = -1;
    std::uint8_t options = 0;
    std::uint8_t state = 0;
};

struct QvPageFormat {
    std::int32_t paperLength = 0;
    std::int32_t topMargin = 0, bottomMargin = 0;
    std::int32_t margin1 = 0, margin2 = 0;  // the two horizontal margins (right, left)
    std::int32_t acrossWidth = 0;
    std::int32_t slotHeight = 0;
    std::int32_t blankLinesKept = 0;
    std::int32_t linesPerInch = 0;
    std::int32_t copies = 0;
    std::int32_t recordBandPrints = 0;
    std::int32_t landscape = 0;
    std::int32_t oldOutputCode = 0;
    std::int32_t collateCopies = 0;
    std::int32_t recordsAcross = 0;
    std::int32_t outputDestination = 0;
    std::int32_t pitchMode = 0;
    std::int32_t deletedRecords = 0;
    std::int32_t semicolonsPrint = 0;
    std::int32_t screenFonts = 0;
    std::int32_t paperWidth = 0;
    std::int32_t recordRepeatDefault = 0;
    std::int32_t summaryNewPage = 0;
    std::int32_t keepRecordTogether = 0;
    std::int32_t paperSource = 0;
    std::int32_t pageColumns = 0;
    std::int32_t pageColumnMode = 0;  // page-column flag (label stocks, script)
    std::int32_t measureUnit = 0;
    // Script flags kept as stated: compress record group, header and footer with the summary,
    // interline spacing.
    std::int32_t compressRecordGroup = 0, headFootSummary = 0, lineSpacing = 0;
};

struct QvIntlSettings {
    std::uint8_t decimalSep = '.';
    std::uint8_t thousandsSep = ',';
    std::string currency;  // at most 15
    std::uint8_t currencyPosition = 0;
    std::uint8_t negativeCurrency = 0;
    std::string longDate, shortDate;
    std::uint8_t timeSep = ':';
    std::string am, pm;  // at most 7 each
    std::uint32_t timeFlags = 0;
    bool present = false;        // separators given (0x14, 0x4F, 0x81)
    bool datePictures = false;   // date pictures given (0x4F, 0x81)
    bool timeFormat = false;     // time separator, marks and flags given
    bool currencyGiven = false;  // 0x15
};

// Where an object sits on its line.
struct QvPlacement {
    std::int32_t kind = 0;      // object kind word (0x80 field object)
    std::int32_t size = 0;
    std::int32_t size2 = 0;
    std::int32_t left = 0;      // layout units
    std::int32_t right = 0;     // left + width - 1
    std::int32_t column = 0;    // character column
    std::int32_t font = 0;
    std::uint8_t colour = 0;
    std::uint8_t line = 0;
    std::uint8_t textLength = 0;
    std::uint8_t style = 0;
    std::uint16_t fontAtom = 0;
};

enum class FieldRole : std::uint8_t { Database, Calculated, Total, Alias };

struct QvField {
    FieldRole role = FieldRole::Database;
    QvPlacement place;
    bool placed = false;              // a placement (record) put it on a line
    std::int32_t storedId = -1;       // identifier used by other records while reading
    std::uint32_t typeWord = 0;       // value type bits and role bits
    bool storedBit15 = false;         // bit 15 of the stored type word (before inversion)
    std::uint32_t linkFlags = 0;      // 0x80 pending, 0x100 deleted, 0x1 word wrap
    std::uint32_t options = 0;
    std::uint32_t format = 0, format2 = 0;
    std::int32_t width = 0;
    std::uint8_t decimals = 0;
    std::uint8_t flagByte = 0;        // 0x02 total, 0x01 belongs to an open table
    std::string name;
    std::string comment;
    std::int32_t table = 0;           // slot, 252 memo text file, 253 calculated/total
    std::int32_t target = -1;         // alias/total: identifier while reading, position after
    std::string expression;           // calculated field
    std::uint8_t totalKind = 0, resetLevel = 0, accumulateLevel = 0;
    std::uint8_t printLevel = 0;      // script totals: group level 0-7, 254 page, 255 report
    std::string condition;            // total condition
    std::uint32_t conditionType = 0;
    bool hasCondition = false;
};

struct QvTextObject {
    QvPlacement place;
    std::uint8_t format = 16;
    std::string text;
    std::string comment;
};

struct QvLineBox {
    std::int32_t kind = 0, left = 0, right = 0, height = 0, lastLine = -1, column = 0;
    std::uint8_t placement = 0;
    std::uint16_t lineStyle = 0;
    std::array<std::uint8_t, 5> style{};
    std::uint8_t line = 0;
};

struct QvPictureEntry {
    std::uint8_t line = 0;
    std::int32_t column = 0, kind = 16, left = 0, right = 0, scaledHeight = 0, lastLine = -1;
    std::int32_t width = 0, height = 0;
    std::uint8_t placement = 0;
    std::array<std::int32_t, 4> crop{};
    std::uint16_t fitMode = 0;
    std::string path;
    bool missing = false;
    std::int32_t handle = -1;
};

struct QvChartEntry {
    std::uint32_t version = 0;
    std::int32_t kind = 0, column = 0, width = 0, height = 0;
    std::uint8_t placement = 0, line = 0;
    std::array<std::int32_t, 4> rect{};  // left, first line, right, last line
    std::int32_t lineCount = 0, lastLine = -1;
    std::vector<std::uint8_t> rest;  // chart archive after the entry, for the chart object
};

// An object embedded in a compound report file: its record (place, sizes, sizing) and what can be
// shown of it without the program that made it: the name of its kind and its stored picture.
enum PresentationFormat : std::uint32_t { PRESENT_NONE = 0, PRESENT_METAFILE = 3, PRESENT_BITMAP = 8, PRESENT_ENHANCED_METAFILE = 14 };
struct QvEmbeddedEntry {
    std::uint32_t itemNumber = 0;
    std::uint16_t aspect = 1;  // 1 its content, 4 its icon
    EmbeddedItem item;
    std::string className;     // "" when the object does not say
    std::uint32_t presentationFormat = PRESENT_NONE;
    std::vector<std::uint8_t> presentation;  // a device-independent bitmap or a metafile
};

struct QvRelatedTable {
    std::uint8_t number = 0;
    std::uint8_t linkOptions = 0;
    std::uint8_t parent = 0;
    std::uint32_t linkType = 0;
    std::string linkField, path, indexPath, tag, alias;
    std::int32_t partialMatch = 0;  // announced by the record before, -1 when none was
    std::int32_t slot = 0;
    std::int32_t parentSlot = 0;  // the parent's slot (numbers from 0x80 as they are)
    // The link field's engine number; -1 while it is a calculated field, which exists only once
    // the report's fields are built, and the table is linked then.
    std::int32_t linkFieldNumber = -1;
};

struct QvDataSources {
    bool masterSeen = false;
    bool tryReportDir = true;
    std::string masterPath;   // empty: report without data
    std::string masterAlias;
    std::string indexPath;
    std::uint8_t orderLetter = 0;
    std::string tag;
    std::string memoPath, memoSecond;
    std::string fontFile;
    std::string containerPath, containerTable;
    std::string textFile;     // the report's text data file (script statement TextFile)
    std::vector<QvRelatedTable> related;
    std::vector<std::uint8_t> lowKey, highKey;
    std::string lowNumeric, highNumeric;
    std::uint32_t lowRecno = 1, highRecno = 2147483647u;
    bool hasLowScope = false, hasHighScope = false;
};

struct QvExportDefinition {
    std::string name, spec;
    std::vector<std::uint8_t> data;
    bool selected = false;
};

struct QvExportSettings {
    std::uint8_t type = 0;
    std::array<std::uint8_t, 3> options{};
    std::string textFile, xbaseFile, worksheetFile, fourthFile, optionWordFile;
    std::uint8_t optionWord = 0;
    std::array<std::uint8_t, 3> delimitedOptions{}, mergeOptions{};
    std::string delimitedText, delimitedFile, mergeText, mergeFile;
    std::string mailText;
    std::vector<std::uint8_t> htmlOptions;  // archive as stored
    QvHtmlExportOptions html;               // the same, read
    bool htmlStored = false;                // the report carries its own HTML options
    std::vector<QvExportDefinition> definitions;
};

struct QvReportHeader {
    std::uint8_t revision = 0, subRevision = 0;
    std::int32_t year = -1;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string text;
};

struct QvSummaryInfo {
    std::string author, second, keywords, title = "Untitled", subject, last;
    std::int32_t revision = 0;
};

struct QvReportDefinition {
    QvReportHeader header;
    std::string description;
    std::array<QvLineEntry, LINE_TABLE_SIZE> lines{};
    int lastLineIndex = 0;
    std::array<QvGroupLevel, 8> groups{};
    std::array<std::int32_t, 8> sortFields{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<std::int32_t, 8> sortOrder{1, 1, 1, 1, 1, 1, 1, 1};
    QvPageFormat page;
    std::int32_t firstPage = 1, lastPage = 999999999;
    std::int32_t recordCopiesField = -1;
    std::int32_t paperCode = 0;
    std::int32_t pitch = 10;
    std::int32_t gridSpacing = 10;
    std::uint8_t lineGrid = 0, gridLinesPerInch = 0;
    std::int32_t designWidth = 0, designHeight = 0;
    std::int32_t storedMeasureSystem = -1;
    QvIntlSettings intl;
    std::string logicalTrue, logicalFalse;  // at most 15 each
    std::string printerDevice, printerDriver, printerPort;
    std::vector<std::string> fontNames;     // font-name atoms in record order
    QvExportSettings exports;
    std::vector<std::uint8_t> queryCode;
    bool queryOldForm = false;
    std::int32_t queryNeedsEditing = 0;
    bool oemData = false;                   // the tables' texts are OEM
    bool oemTexts = false;                  // the stored texts are OEM
    std::uint8_t hardSpace = 183;
    std::uint8_t fieldSelection = 0;
    QvDataSources sources;
    std::vector<QvField> fields;            // stands for the engine's field list
    std::vector<std::int32_t> loadNumbers;  // each field's number in the stored report
    std::vector<QvTextObject> texts;
    std::vector<QvLineBox> lineBoxes;
    std::vector<QvPictureEntry> pictures;
    std::vector<QvChartEntry> charts;
    std::vector<QvEmbeddedEntry> embedded;
    std::string labelStock;
    std::string reportName;
    std::int32_t previewZoom = 0;
    std::uint8_t scriptActions = 0;         // 0x01 preview, 0x02 print (script "Menu")
    bool reportLoaded = false;

    void Clear() { *this = QvReportDefinition{}; }
    // Index of the last used line (before the first band 255), 0 for an empty table.
    void UpdateLastLineIndex();
};

}  // namespace qvreport
