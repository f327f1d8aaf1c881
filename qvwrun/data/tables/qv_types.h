#pragma once
// Basic constants of the runtime's table access engine: engine status codes, the empty and
// invalid date markers and the numeric null.
#include <cstdint>
#include <limits>

#include "qvwrun/data/values/dates.h"

namespace qvdata {

// The table engine works on the runtime values of the value services.
using namespace qvvalues;

// Engine status codes. 0 is success; 3074, 3075 and 3077 are outcomes, never shown.
enum QvDataError : int {
    QV_OK = 0,
    QVERR_INTERNAL_SETUP = 1,
    QVERR_LOOKUP = 3073,
    QVERR_CANCELLED = 3074,
    QVERR_END_OF_DATA = 3075,
    QVERR_SCAN = 3076,
    QVERR_REJECTED = 3077,
    QVERR_READ_RECORD = 3079,
    QVERR_NO_HANDLE_TO_FREE = 3080,
    QVERR_CALC_FAILED = 3081,
    QVERR_GROUP_SCAN = 3082,
    QVERR_NOT_DBF = 3090,
    QVERR_OPEN_TABLE = 3091,
    QVERR_UNKNOWN_FIELD_TYPE = 3092,
    QVERR_OPEN_MEMO = 3093,
    QVERR_FILE_HANDLES = 3094,
    QVERR_NO_WORKSHEET_DATA = 3095,
    QVERR_ENCRYPTED = 3096,
    QVERR_3097 = 3097,
    QVERR_NO_SUPPORTED_FIELDS = 3098,
    QVERR_OPEN_INDEX = 3106,
    QVERR_INVALID_INDEX = 3107,
    QVERR_LINK_TYPES = 3108,
    QVERR_READ_INDEX = 3110,
    QVERR_3111 = 3111,
    QVERR_3112 = 3112,
    QVERR_DUPLICATE_ALIAS = 3113,
    QVERR_MATCH_LENGTH = 3114,
    QVERR_INDEX_BLOCK_SIZE = 3115,
    QVERR_TAG_NOT_FOUND = 3116,
    QVERR_TOTAL_LINK = 3117,
    QVERR_NULLABLE_KEY = 3118,
    QVERR_NO_MEMORY = 3121,
    QVERR_FILTER_SYNTAX = 3122,
    QVERR_FILTER_INVALID = 3123,
    QVERR_INVALID_ALIAS = 3124,
    QVERR_DELETE_LINK_FIELD = 3126,
    QVERR_READ_MEMO = 3169,
    QVERR_OPEN_TEXT_FILE = 3170,
    QVERR_POSITION_FILE = 3171,
    QVERR_RECORD_SCOPE = 3220,
};

// Day numbers (day 0 is 1 March 1600), the empty and invalid dates and the numeric null are the
// runtime values' own (values/dates.h).
// The counterpart of the null: the open high bound of a key scope.
inline constexpr double SCOPE_HIGHEST = qvvalues::HIGHEST_NUMBER;

// Kind bits of QvField::m_dwKind.
enum : std::uint32_t {
    KIND_DEP1 = 0x00001,
    KIND_ALIAS = 0x00002,
    KIND_NUMERIC = 0x00004,
    KIND_CALC = 0x00008,
    KIND_MARK = 0x00010,
    KIND_MARK2 = 0x00020,
    KIND_TOTAL_DEP = 0x00040,
    KIND_ORDERED = 0x00080,
    KIND_LOGICAL = 0x00100,
    KIND_DATE = 0x00200,
    KIND_LINK = 0x01000,
    KIND_MEMO = 0x02000,
    KIND_TWO_VALUES = 0x04000,
    KIND_ACTIVE = 0x08000,
    KIND_DATETIME = 0x10000,
    KIND_TIME = 0x20000,
    KIND_TYPE_MASK = 0x32304,
};

// File bits of QvTableSlot::m_dwFileFlags.
enum : std::uint32_t {
    FILE_TAGGED_INDEX = 0x0001,
    FILE_MEMO_DBT4 = 0x0002,
    FILE_FORCE_SEEK = 0x0004,
    FILE_MEMO_FPT = 0x0008,
    FILE_MEMO_SMT = 0x0020,
    FILE_MEMO_DBV = 0x0040,
    FILE_NSX_INDEX = 0x0080,
    FILE_MEMO_BITS = 0x7A,
};

}  // namespace qvdata
