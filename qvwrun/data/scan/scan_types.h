#pragma once
// The scan's vocabulary: link bits and link types of related tables, the engine codes of the
// run, total kinds and evaluation levels, the sort table entry, the totals service, and what
// the run control gives the scan (settings, master table, scope bounds, dictionary columns).
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/data/tables/qv_composite.h"

namespace qvscan {

// Selection, binding and the scan work on the table engine and the runtime values.
using namespace qvdata;
using namespace qvvalues;

// Link bits of QvTableSlot::m_bLinkFlags.
enum : std::uint8_t {
    LINK_RECNO = 0x02,       // linked by record number
    LINK_LOOKUP = 0x04,      // lookup (gives the next greater record when no key matches)
    LINK_GROUP_FAIL = 0x08,  // last of a sibling group: no record in the whole group is a failure
    LINK_BLANK = 0x20,       // no record: blank values
    LINK_SKIP = 0x40,        // no record: the parent record gives no composite record
    LINK_MANY = 0x80,        // one-to-many
    LINK_RULE_MASK = 0x60,
};

// Link types of RelinkTable.
enum QvLinkType : int { LINKTYPE_ONE_TO_ONE = 0, LINKTYPE_LOOKUP = 1, LINKTYPE_ONE_TO_MANY = 2 };

// Engine codes used by the run that the table layer does not name.
enum QvScanError : int {
    QVERR_RECORD_CACHE = 3172,
    QVERR_CREATE_CACHE = 3173,
    QVERR_NOTHING_SAVED = 3174,
    QVERR_WRITE_CACHE = 3175,
    QVERR_READ_CACHE = 3176,
    QVERR_CREATE_COMPONENTS = 3177,
    QVERR_WRITE_COMPONENTS = 3178,
    QVERR_OPEN_TOTALS = 3185,
    QVERR_READ_TOTALS_INDEX = 3186,
    QVERR_READ_COMPONENTS = 3187,
    QVERR_OPEN_TOTALS_ORDER = 3189,
    QVERR_SORT_GROUP_SYNC = 3190,
    QVERR_TOTAL_UNASSIGNED_LEVEL = 3191,
    QVERR_UNSUPPORTED_TOTALS_SORT = 3192,
    QVERR_CREATE_TOTALS = 3193,
    QVERR_TOTAL_RELATED_LEVEL = 3194,
    QVERR_QUERY_RUNNING_TOTAL = 3195,
    QVERR_QUERY_LOWER_TOTAL = 3196,
    QVERR_PRE_TOTAL_COMBINATION = 3197,
    QVERR_GROUP_RUNNING_TOTAL = 3198,
    QVERR_SORT_RUNNING_TOTAL = 3199,
    QVERR_READ_TOTALS = 3200,
    QVERR_WRITE_TOTALS = 3201,
    QVERR_WRITE_TOTALS_INDEX = 3202,
};

// Kinds of a total (QvField::m_bTotalKind).
enum QvTotalKind : std::uint8_t {
    TOTAL_COUNT = 1,
    TOTAL_SUM = 2,
    TOTAL_AVERAGE = 3,
    TOTAL_MINIMUM = 4,
    TOTAL_MAXIMUM = 5,
    TOTAL_STD_DEVIATION = 6,
    TOTAL_VARIANCE = 7,
};

// The variance of values from their count, sum and sum of squares (over the values themselves,
// not a sample); rounding may make it slightly negative, which the standard deviation reads as 0.
inline double TotalVariance(std::int32_t count, double sum, double sumSquares) {
    if (count <= 0) return 0.0;
    const double mean = sum / count;
    return sumSquares / count - mean * mean;
}
double TotalDeviation(std::int32_t count, double sum, double sumSquares);

// Evaluation levels beyond the eight group levels.
inline constexpr int LEVEL_PAGE = 254;
inline constexpr int LEVEL_REPORT = 255;
inline constexpr int OWNER_TEXT_FILE = 252;
inline constexpr int OWNER_SPECIAL = 254;
inline constexpr int OWNER_NONE = 255;

// One entry of the report's sort table: the field number (-1 ends the table) and its options;
// bit 0x01 is the break bit, set while that entry's group has just changed.
struct QvSortEntry {
    std::int32_t field = -1;
    std::uint8_t options = 0;
};

// The band engine's totals service. Event 0 accumulates the given total, event 1 (a composite
// record starts) resets the totals whose group broke, event 2 handles page totals.
class QvTotalsHandler {
public:
    virtual ~QvTotalsHandler() = default;
    virtual int UpdateTotals(QvField* total, int event) = 0;
};

// Memo entries of the RI_MEMO text file and the composer's source.
struct QvTextEntry {
    std::string name;
    std::int64_t start = 0;
    std::int64_t end = -1;  // position of the last character; -1: to the end of the file
};

// What the composer produced for one value: the text and a style byte per character
// (1 bold, 2 italic, 4 underline), with font and size per character.
struct QvComposedText {
    std::string text;
    std::vector<std::uint8_t> style;
    std::vector<std::uint32_t> attribute;  // size << 16 | font
};

// The data dictionary's column names ([Data Dictionary] of the settings file).
struct QvDictionarySettings {
    std::string dataDict;
    std::string dataDictIndex;
    std::string tableName = "TABLE_NAME";
    std::string fieldName = "FIELD_NAME";
    std::string security = "SECURITY";
    std::string comment = "COMMENT";
    std::string extended = "EXTENDED";
    std::string formula = "FORMULA";
    std::string fieldHide = "FIELD_HIDE";
    std::string filterHide = "FILTR_HIDE";
    std::string instHide = "INST_HIDE";
};

// The master table as the run control sees it. Scope kinds: 1 character, 2 date, 4 numeric,
// 8 date-time, plus 0x10 for a descending master index; key bits of the master index: 1
// character, 2 date, 4 numeric, 8 8-byte real keys.
struct QvMasterInfo {
    std::int32_t reserved = 0;
    std::string tablePath;
    std::string alias;
    std::string indexPath;
    std::string scopeLow;
    std::string scopeHigh;
    std::string tag;
    std::int32_t scopeKind = 0;
    std::int32_t keyBits = 0;
};

// A time of day split for display; hours are not wrapped at 24.
struct QvSplitTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    std::int32_t micros = 0;
};
void RoundTimeToSecond(QvSplitTime& t);

// What the run sets before a scan: which records count, where the temporary files go, how the
// text file and memos are read.
struct QvScanSettings {
    bool keepTempFiles = false;  // the application keeps the temporary files
    // The memory the record sort may take before it writes run files.
    std::size_t sortMemoryBudget = std::size_t(256) << 20;
    // The pool a sort starts from ([Special] SortPoolSize); it grows with the master up to the
    // budget.
    std::size_t sortPoolSize = 524288;
    std::string tempDirectory;  // the system's temporary directory unless set
    std::int32_t includeDeleted = 0;
    std::int32_t includeUndeleted = 1;
    std::int32_t blankThruDBFieldsOnly = 1;
    std::int32_t softenDBFields = 0;
    std::int32_t memoEditor = 1;    // [Preferences] MemoEd
    std::int32_t textFileAnsi = 0;  // the report marks its text file ANSI
    std::uint8_t spaceSubstitute = 183;
};

// The master's scope: key bounds of its index, or record numbers, with the texts the report or
// the run gave for them.
struct QvScopeBounds {
    std::vector<char> low, high;  // key bounds in the key's stored form; empty: that end is open
    char type = 0;                // 'C', 'N', 'D' or 'A'; 0 for record numbers
    std::int32_t lowRecord = 1;
    std::int32_t highRecord = 2147483647;
    std::string lowText, highText;
};

}  // namespace qvscan
