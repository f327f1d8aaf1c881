#pragma once
// The record types of a report stream, with the bytes of each payload. A record is
// {u16 type, u16 length, payload}; numbers are unsigned little-endian. A "text" is NUL-terminated
// in a compound report file and runs to the end of the payload in a library entry.
//
// Parts used by several types:
// - field head, h = 4 (2-byte type word) or 6 (4-byte type word): 0 stored identifier (u16);
//   2 type and role word (h - 2 bytes, bit 15 inverted); h flag byte; h+1 unused; h+2 format word
//   (u16); h+4 line index; h+5 character column; h+6 style and font byte; h+7 width in characters;
//   h+8 decimals. 13 bytes with h = 4, 15 with h = 6.
// - placement: 0 its own length (u16), then kind, size, second size, left edge, width, character
//   column (u32 each), font, colour, line, text length, style bits (u8 each).
// - definition: 0 its own length (u16); stored identifier, type and role word, link flags,
//   option word, format word, second format word, width (u32 each); flag byte; decimals.
#include <array>
#include <cstdint>

namespace qvreport {

enum RecordType : std::uint16_t {
    // The stream.
    REPREC_HEADER = 0x01,       // revision, sub-revision (u8); year (u16); month, day, hour, minute,
                                // second (u8); the header text (NUL-terminated)
    REPREC_END = 0x02,          // payload not read: the stream ends here
    REPREC_DESCRIPTION = 0x62,  // the entry's description (NUL-terminated), read by the picker

    // Fields and objects. The current object is the one the last of them made.
    REPREC_FIELD_OBJECT_OLD = 0x05,     // field head (h = 4); 13 target identifier (u16)
    REPREC_FIELD_OBJECT_WIDE = 0x74,    // field head (h = 6); 15 target identifier (u16)
    REPREC_FIELD_OBJECT = 0x7B,         // placement, definition, target identifier (u32)
    REPREC_TABLE_FIELD_OLD = 0x09,      // field head (h = 4); the field name from 13 to the end
    REPREC_TABLE_FIELD_WIDE = 0x71,     // field head (h = 6); the field name from 15 to the end
    REPREC_TABLE_FIELD = 0x7A,          // placement, definition, field name (NUL-terminated)
    REPREC_CALC_FIELD_OLD = 0x06,       // field head (h = 4); 13 table number; 14 name length n;
                                        // 15 the name (n bytes); the expression to the end
    REPREC_CALC_FIELD_WIDE = 0x6D,      // as the old form with h = 6 (table number at 15)
    REPREC_CALC_FIELD = 0x7C,           // placement, definition, table number (u8); name, comment,
                                        // expression (NUL-terminated each)
    REPREC_TOTAL_OLD = 0x07,            // field head (h = 4); 13 counted field (u16); 15 total kind;
                                        // 16 reset level; 17 the name to the end
    REPREC_TOTAL_LEVELS = 0x3D,         // as the old form, 17 accumulate level, the name from 18
    REPREC_TOTAL_WIDE = 0x6E,           // field head (h = 6); 15 counted field (u16); 17 kind;
                                        // 18 reset level; 19 accumulate level; 20 the name to the end
    REPREC_TOTAL = 0x7D,                // placement, definition, counted field (u32); kind, reset
                                        // level, accumulate level (u8); condition type word (u32);
                                        // condition, name, comment (NUL-terminated each)
    REPREC_TOTAL_CONDITION_OLD = 0x5F,  // for the next total: 0 type word (u16); 3 the condition
    REPREC_TOTAL_CONDITION = 0x75,      // for the next total: 0 type word (u32); 5 the condition
    REPREC_OBJECT_ATTRIBUTES = 0x3E,    // 2 to 15 bytes: 0 kind; 1 font; 2 link flags (short
                                        // forms); 3 size; 5 second size; 7 column or link flags;
                                        // 9 link flags; 11 option word; 13 second format word
    REPREC_OBJECT_EXTENT = 0x57,        // 0 left edge; 2 width; 4 character column (u16 each);
                                        // 6 colour index
    REPREC_OBJECT_COMMENT = 0x63,       // the comment (NUL-terminated)
    REPREC_TEXT_OLD = 0x13,             // 0 line; 1 column; 2 text length n; 3 style and font;
                                        // 4 the text (n bytes)
    REPREC_TEXT_FORMATTED_OLD = 0x41,   // as the old form, 4 format byte, the text from 5
    REPREC_TEXT = 0x7E,                 // placement; format byte; the text (NUL-terminated)
    REPREC_LINE_BOX_OLD = 0x4E,         // 0 kind; 2 left; 4 column (u16 each); 6 placement;
                                        // 7 height (u16, 0xFFFF to the band's end); 9 width;
                                        // 11 line style (u16); 13 five style bytes; 18 line
    REPREC_LINE_BOX = 0x7F,             // 0 kind; 4 left; 8 column (u32 each); 12 placement;
                                        // 13 height; 17 width (u32 each); 21 line style (u16);
                                        // 22 five style bytes; 27 line
    REPREC_PICTURE_OLD = 0x4D,          // 0 left; 2 column (u16 each); 4 placement; 5 width;
                                        // 7 height; 9 crop rectangle (u16 each); 17 fit mode;
                                        // 18 line; 19 not beside the report; the path from 20
    REPREC_PICTURE_COMPACT = 0x60,      // 0 line; 1 left in characters; 5 flags (0x02 convert,
                                        // 0x10 not beside the report); 6 fit mode; 7 width (u16);
                                        // 11 height (u16); the path from 13
    REPREC_PICTURE = 0x80,              // 0 left; 4 column; 8 placement; 9 width; 13 height;
                                        // 17 crop rectangle (u32 each); 33 fit mode (u16);
                                        // 35 line; 36 not beside the report; 37 the path
    REPREC_CHART = 0x92,                // version, kind, unused, column (u32 each); placement
                                        // (u8); width, height (u32 each); the rectangle (4 x u32);
                                        // line (u8); then the chart's own record. Read by its
                                        // handler.

    // Related tables.
    REPREC_PARTIAL_MATCH = 0x47,            // partial key length of the next link (u16)
    REPREC_RELATED_TABLE = 0x08,            // 0 number; 1 link options; 2 parent; 3 link type (u16);
                                            // then link field, path, index path and alias: counted
                                            // texts in a library entry, NUL-terminated in a file
    REPREC_RELATED_TABLE_TAG = 0x2E,        // as the plain form, a tag after the index path
    REPREC_RELATED_TABLE_TYPED = 0x6F,      // as the plain form, the link type a u32
    REPREC_RELATED_TABLE_TYPED_TAG = 0x70,  // link type a u32 and a tag

    // Where the data comes from.
    REPREC_MASTER_TABLE = 0x1E,        // text: the master table's path (empty: no master table)
    REPREC_MASTER_TABLE_FIXED = 0x34,  // as 0x1E, not looked for in the report's directory first
    REPREC_TABLE_ALIAS = 0x04,         // text: the master table's alias
    REPREC_MASTER_INDEX = 0x03,        // 0 order letter; 3 the index path to the end
    REPREC_MASTER_INDEX_TAG = 0x2F,    // text: the tag within the index file
    REPREC_MEMO_FILE = 0x3B,           // a file: path and a second text (NUL-terminated each); a
                                       // library entry: length n, n bytes of path, then the second
    REPREC_BACK_TO_MASTER = 0x3C,      // no payload: fields that follow are the master's
    REPREC_FONT_FILE = 0x40,           // text: the character-mode font mapping file
    REPREC_CONTAINER = 0x8F,           // the database container's path (NUL-terminated)
    REPREC_CONTAINER_TABLE = 0x90,     // the master table's name in the container

    // The stored scope: low on even types, high on odd ones.
    REPREC_SCOPE = 0x18,               // low key, in the index key's stored form (all the payload)
    REPREC_SCOPE_HIGH = 0x19,          // high key
    REPREC_NUMERIC_SCOPE = 0x1A,       // low number as text
    REPREC_NUMERIC_SCOPE_HIGH = 0x1B,  // high number as text
    REPREC_RECNO_SCOPE = 0x1C,         // low record number (u32)
    REPREC_RECNO_SCOPE_HIGH = 0x1D,    // high record number (u32)

    // Output: fonts, printer, exports.
    REPREC_FIELD_SELECTION = 0x21,     // 0 field-selection flag for the field records that follow
    REPREC_OUTPUT_UNUSED = 0x24,       // taken and ignored
    REPREC_FONT_NAME = 0x4C,           // text: a font name (31 characters are used)
    REPREC_PRINTER = 0x4B,             // device, driver, port (NUL-terminated in a file; counted,
                                       // counted and to the end in a library entry)
    REPREC_OEM_DATA = 0x51,            // 0 the tables' texts are OEM
    REPREC_OEM_TEXTS = 0x6A,           // no payload: the report's texts are OEM
    REPREC_REQUIREMENTS = 0x61,        // 0 and 2 must be 0 (u16 each); 4 hard space (u32)
    REPREC_TEXT_EXPORT = 0x59,         // 0 export type; 1 option; the file name from 3 (2 in a
                                       // library entry up to revision 7)
    REPREC_XBASE_EXPORT = 0x64,        // 0 export type; 1 option; 2 text: the file name
    REPREC_WORKSHEET_EXPORT = 0x65,    // 0 export type; 1 option; 2 text: the file name
    REPREC_FURTHER_EXPORT = 0x77,      // 0 export type; 1 text: the file name
    REPREC_MAIL_TEXT = 0x8D,           // 0 export type; 1 text: the mail text
    REPREC_OPTION_WORD_EXPORT = 0x8E,  // 0 export type; 1 option word; 2 text: the file name
    REPREC_DELIMITED_EXPORT = 0x78,    // 0 export type; 1 three options; 4 delimiter and file
                                       // name (NUL-terminated each; a library entry counts the
                                       // delimiter and runs the name to the end)
    REPREC_MAIL_MERGE_EXPORT = 0x79,   // as the delimited export
    REPREC_HTML_OPTIONS = 0x91,        // 0 export type; the HTML options archive. Read by its
                                       // handler.
    REPREC_EXPORT_DEFINITION = 0x67,   // 0 selected; 2 name and settings text (NUL-terminated each);
                                       // the definition's data. Read by its handler.
    REPREC_OUTPUT_SKIPPED = 0x5C,      // read by its handler and dropped

    // Layout: lines, sorting, groups, the page, international texts.
    REPREC_LINE_BANDS = 0x0A,            // byte i: the band code of line i
    REPREC_LINE_FLAGS = 0x25,            // byte i: the flags of line i
    REPREC_PRINT_WHEN = 0x23,            // 0 line; 1 field identifier (u16)
    REPREC_PRINT_WHEN_WIDE = 0x82,       // 0 line; 1 field identifier (u32)
    REPREC_PRINT_ON_TABLE = 0x33,        // 0 line; 1 stored table number
    REPREC_LINE_HEIGHT_OLD = 0x43,       // 0 line; 1 unit; 2 height (u16, tenths for units 2, 3)
    REPREC_LINE_HEIGHT_SHORT = 0x46,     // 0 line; 1 unit; 2 height (u16)
    REPREC_LINE_HEIGHT = 0x83,           // 0 line; 1 unit; 2 height (u32)
    REPREC_SORT = 0x0B,                  // 0 level; 1 field identifier (u16); 3 sort order
    REPREC_SORT_WIDE = 0x85,             // 0 level; 1 field identifier (u32); 5 sort order
    REPREC_GROUP = 0x0C,                 // 0 level; 1 group field (u16); 3 options
    REPREC_GROUP_WIDE = 0x84,            // 0 level; 1 group field (u32); 5 options
    REPREC_PAGE_RANGE = 0x0D,            // 0 first page; 2 last page (u16 each, 9999: all)
    REPREC_PAGE_RANGE_WIDE = 0x3F,       // 0 first page; 4 last page (u32 each)
    REPREC_PAGE_RANGE_LATER = 0x66,      // as the wide form
    REPREC_PAPER_OLD = 0x0E,             // 0 lines per inch; 1 paper length (u8)
    REPREC_PAPER = 0x28,                 // 0 lines per inch; 1 paper length (u16)
    REPREC_MARGINS_OLD = 0x0F,           // top, bottom, first and second margin (u8 each)
    REPREC_PAGE_FORMAT = 0x29,           // top, bottom, first and second margin, pitch, paper
                                         // width (u16 each; the pitch 10 when missing or 0)
    REPREC_PAGE_FORMAT_UNITS = 0x45,     // as the page format, in the current units
    REPREC_MEASURE_CODES = 0x27,         // units of paper length, margins, column width, slot
                                         // height (u8 each); two bytes: system and paper code
    REPREC_ACROSS_OLD = 0x10,            // labels: column width, records across, paper length
    REPREC_ACROSS_SHORT = 0x26,          // 0 records across; 1 column width (u8 each)
    REPREC_ACROSS = 0x30,                // 0 records across; 1 column width (u16); 3 copies
                                         // field (u16); 5 repeat (u16); 7 summary on a new page;
                                         // 8 page columns
    REPREC_COPIES = 0x31,                // 0 copies (u16)
    REPREC_RECORD_FORMAT = 0x11,         // 0 copies; 1 option bits; 2 destination; 3 output
                                         // code; 4 the output file name
    REPREC_BAND_OPTIONS_OLD = 0x1F,      // 0 bits: 0x01 copy-area flag, 0x02 record band prints
    REPREC_PAGE_OPTIONS_OLD = 0x20,      // 0 bits: pitch mode, 0x04 landscape, 0x08 object bits
    REPREC_PAGE_OPTIONS = 0x44,          // 0 bits: pitch mode, 0x04 landscape, 0x08 semicolons
    REPREC_PRINT_OPTIONS_OLD = 0x22,     // 0 screen fonts; 1 slot height; 2 keep together;
                                         // 3 paper source; 4 slot height (u16)
    REPREC_PRINT_OPTIONS = 0x86,         // 0 screen fonts; 1 keep together; 2 paper source;
                                         // 6 slot height (u16)
    REPREC_QUERY_OLD = 0x12,             // the query code with 16-bit field numbers. Read by its
                                         // handler.
    REPREC_QUERY = 0x88,                 // the query code. Read by its handler.
    REPREC_SEPARATORS = 0x14,            // 0 decimal and 1 thousands separator; 6 '-': negative
                                         // currency format 1
    REPREC_CURRENCY = 0x15,              // 0 currency position; the currency text from 1
    REPREC_TRUE_TEXT = 0x16,             // text for a true logical value
    REPREC_FALSE_TEXT = 0x17,            // text for a false logical value
    REPREC_INTERNATIONAL_OLD = 0x4F,     // separators, negative currency (u8 each); counted long
                                         // and short date pictures; counted morning and afternoon
                                         // texts, time separator (u8), time flags (u16)
    REPREC_INTERNATIONAL = 0x81,         // as the old form with NUL-terminated texts and u32 flags
    REPREC_DESIGN_GRID = 0x58,           // design width, height (u16 each); line grid; lines an inch
    REPREC_MEASURE_SYSTEM = 0x87,        // 0 the stored measurement system; 1 paper code (u32)
    REPREC_MEASURE_SYSTEM_SHORT = 0x5A,  // as 0x87, the paper code a u16
    REPREC_LAYOUT_UNUSED = 0x5D,         // taken and ignored
};

// A type with bit 15 set is the base type's variant where the base type allows it.
inline constexpr std::uint16_t REPREC_VARIANT_BIT = 0x8000;

// Which of the reader's handlers takes a record type.
enum class RecordGroup : std::uint8_t {
    None,
    FieldObject,
    TableField,
    CalcField,
    Total,
    ObjectPart,
    Text,
    LineBox,
    Picture,
    Chart,
    Relation,
    Source,
    Scope,
    Output,
    Lines,
    Order,
    Page,
    Query,
    International,
};

struct RecordTypeInfo {
    RecordGroup group = RecordGroup::None;
    bool variant = false;      // also stored with bit 15 set
    bool selfReading = false;  // its handler reads the payload from the stream (it may be long)
};

namespace record_types_detail {
struct Row {
    std::uint16_t code;
    RecordGroup group;
    bool variant;
    bool selfReading;
};
inline constexpr Row kRows[] = {
    {REPREC_FIELD_OBJECT_OLD, RecordGroup::FieldObject, true, false},
    {REPREC_FIELD_OBJECT_WIDE, RecordGroup::FieldObject, true, false},
    {REPREC_FIELD_OBJECT, RecordGroup::FieldObject, true, false},
    {REPREC_TABLE_FIELD_OLD, RecordGroup::TableField, false, false},
    {REPREC_TABLE_FIELD_WIDE, RecordGroup::TableField, false, false},
    {REPREC_TABLE_FIELD, RecordGroup::TableField, false, false},
    {REPREC_CALC_FIELD_OLD, RecordGroup::CalcField, true, false},
    {REPREC_CALC_FIELD_WIDE, RecordGroup::CalcField, true, false},
    {REPREC_CALC_FIELD, RecordGroup::CalcField, true, false},
    {REPREC_TOTAL_OLD, RecordGroup::Total, true, false},
    {REPREC_TOTAL_LEVELS, RecordGroup::Total, true, false},
    {REPREC_TOTAL_WIDE, RecordGroup::Total, true, false},
    {REPREC_TOTAL, RecordGroup::Total, true, false},
    {REPREC_TOTAL_CONDITION_OLD, RecordGroup::Total, false, false},
    {REPREC_TOTAL_CONDITION, RecordGroup::Total, false, false},
    {REPREC_OBJECT_ATTRIBUTES, RecordGroup::ObjectPart, false, false},
    {REPREC_OBJECT_EXTENT, RecordGroup::ObjectPart, false, false},
    {REPREC_OBJECT_COMMENT, RecordGroup::ObjectPart, false, false},
    {REPREC_TEXT_OLD, RecordGroup::Text, false, false},
    {REPREC_TEXT_FORMATTED_OLD, RecordGroup::Text, false, false},
    {REPREC_TEXT, RecordGroup::Text, false, false},
    {REPREC_LINE_BOX_OLD, RecordGroup::LineBox, false, false},
    {REPREC_LINE_BOX, RecordGroup::LineBox, false, false},
    {REPREC_PICTURE_OLD, RecordGroup::Picture, false, false},
    {REPREC_PICTURE_COMPACT, RecordGroup::Picture, false, false},
    {REPREC_PICTURE, RecordGroup::Picture, false, false},
    {REPREC_CHART, RecordGroup::Chart, false, true},

    {REPREC_PARTIAL_MATCH, RecordGroup::Relation, false, false},
    {REPREC_RELATED_TABLE, RecordGroup::Relation, true, false},
    {REPREC_RELATED_TABLE_TAG, RecordGroup::Relation, false, false},
    {REPREC_RELATED_TABLE_TYPED, RecordGroup::Relation, true, false},
    {REPREC_RELATED_TABLE_TYPED_TAG, RecordGroup::Relation, false, false},

    {REPREC_MASTER_TABLE, RecordGroup::Source, false, false},
    {REPREC_MASTER_TABLE_FIXED, RecordGroup::Source, false, false},
    {REPREC_TABLE_ALIAS, RecordGroup::Source, false, false},
    {REPREC_MASTER_INDEX, RecordGroup::Source, false, false},
    {REPREC_MASTER_INDEX_TAG, RecordGroup::Source, false, false},
    {REPREC_MEMO_FILE, RecordGroup::Source, false, false},
    {REPREC_BACK_TO_MASTER, RecordGroup::Source, false, false},
    {REPREC_FONT_FILE, RecordGroup::Source, false, false},
    {REPREC_CONTAINER, RecordGroup::Source, false, false},
    {REPREC_CONTAINER_TABLE, RecordGroup::Source, false, false},

    {REPREC_SCOPE, RecordGroup::Scope, false, false},
    {REPREC_SCOPE_HIGH, RecordGroup::Scope, false, false},
    {REPREC_NUMERIC_SCOPE, RecordGroup::Scope, false, false},
    {REPREC_NUMERIC_SCOPE_HIGH, RecordGroup::Scope, false, false},
    {REPREC_RECNO_SCOPE, RecordGroup::Scope, false, false},
    {REPREC_RECNO_SCOPE_HIGH, RecordGroup::Scope, false, false},

    {REPREC_FIELD_SELECTION, RecordGroup::Output, false, false},
    {REPREC_OUTPUT_UNUSED, RecordGroup::Output, false, false},
    {REPREC_FONT_NAME, RecordGroup::Output, false, false},
    {REPREC_PRINTER, RecordGroup::Output, false, false},
    {REPREC_OEM_DATA, RecordGroup::Output, false, false},
    {REPREC_OEM_TEXTS, RecordGroup::Output, false, false},
    {REPREC_REQUIREMENTS, RecordGroup::Output, false, false},
    {REPREC_TEXT_EXPORT, RecordGroup::Output, false, false},
    {REPREC_XBASE_EXPORT, RecordGroup::Output, false, false},
    {REPREC_WORKSHEET_EXPORT, RecordGroup::Output, false, false},
    {REPREC_FURTHER_EXPORT, RecordGroup::Output, false, false},
    {REPREC_MAIL_TEXT, RecordGroup::Output, false, false},
    {REPREC_OPTION_WORD_EXPORT, RecordGroup::Output, false, false},
    {REPREC_DELIMITED_EXPORT, RecordGroup::Output, false, false},
    {REPREC_MAIL_MERGE_EXPORT, RecordGroup::Output, false, false},
    {REPREC_HTML_OPTIONS, RecordGroup::Output, false, true},
    {REPREC_EXPORT_DEFINITION, RecordGroup::Output, false, true},
    {REPREC_OUTPUT_SKIPPED, RecordGroup::Output, false, true},

    {REPREC_LINE_BANDS, RecordGroup::Lines, false, false},
    {REPREC_LINE_FLAGS, RecordGroup::Lines, false, false},
    {REPREC_PRINT_WHEN, RecordGroup::Lines, false, false},
    {REPREC_PRINT_WHEN_WIDE, RecordGroup::Lines, false, false},
    {REPREC_PRINT_ON_TABLE, RecordGroup::Lines, false, false},
    {REPREC_LINE_HEIGHT_OLD, RecordGroup::Lines, false, false},
    {REPREC_LINE_HEIGHT_SHORT, RecordGroup::Lines, false, false},
    {REPREC_LINE_HEIGHT, RecordGroup::Lines, false, false},
    {REPREC_SORT, RecordGroup::Order, false, false},
    {REPREC_SORT_WIDE, RecordGroup::Order, false, false},
    {REPREC_GROUP, RecordGroup::Order, false, false},
    {REPREC_GROUP_WIDE, RecordGroup::Order, false, false},
    {REPREC_PAGE_RANGE, RecordGroup::Order, false, false},
    {REPREC_PAGE_RANGE_WIDE, RecordGroup::Order, false, false},
    {REPREC_PAGE_RANGE_LATER, RecordGroup::Order, false, false},
    {REPREC_PAPER_OLD, RecordGroup::Page, false, false},
    {REPREC_PAPER, RecordGroup::Page, false, false},
    {REPREC_MARGINS_OLD, RecordGroup::Page, false, false},
    {REPREC_PAGE_FORMAT, RecordGroup::Page, false, false},
    {REPREC_PAGE_FORMAT_UNITS, RecordGroup::Page, false, false},
    {REPREC_MEASURE_CODES, RecordGroup::Page, false, false},
    {REPREC_ACROSS_OLD, RecordGroup::Page, false, false},
    {REPREC_ACROSS_SHORT, RecordGroup::Page, false, false},
    {REPREC_ACROSS, RecordGroup::Page, false, false},
    {REPREC_COPIES, RecordGroup::Page, false, false},
    {REPREC_RECORD_FORMAT, RecordGroup::Page, false, false},
    {REPREC_BAND_OPTIONS_OLD, RecordGroup::Page, false, false},
    {REPREC_PAGE_OPTIONS_OLD, RecordGroup::Page, false, false},
    {REPREC_PAGE_OPTIONS, RecordGroup::Page, false, false},
    {REPREC_PRINT_OPTIONS_OLD, RecordGroup::Page, false, false},
    {REPREC_PRINT_OPTIONS, RecordGroup::Page, false, false},
    {REPREC_QUERY_OLD, RecordGroup::Query, false, true},
    {REPREC_QUERY, RecordGroup::Query, false, true},
    {REPREC_SEPARATORS, RecordGroup::International, false, false},
    {REPREC_CURRENCY, RecordGroup::International, false, false},
    {REPREC_TRUE_TEXT, RecordGroup::International, false, false},
    {REPREC_FALSE_TEXT, RecordGroup::International, false, false},
    {REPREC_INTERNATIONAL_OLD, RecordGroup::International, false, false},
    {REPREC_INTERNATIONAL, RecordGroup::International, false, false},
    {REPREC_DESIGN_GRID, RecordGroup::Page, false, false},
    {REPREC_MEASURE_SYSTEM, RecordGroup::Page, false, false},
    {REPREC_MEASURE_SYSTEM_SHORT, RecordGroup::Page, false, false},
    {REPREC_LAYOUT_UNUSED, RecordGroup::Page, false, false},
};

inline constexpr std::array<RecordTypeInfo, 256> ByCode() {
    std::array<RecordTypeInfo, 256> table{};
    for (const Row& row : kRows) table[row.code] = {row.group, row.variant, row.selfReading};
    return table;
}
inline constexpr std::array<RecordTypeInfo, 256> kByCode = ByCode();
}  // namespace record_types_detail

// What the reader knows of a record type: its group is None for a type no handler takes (the
// header after the first record, the description, any unknown type).
constexpr RecordTypeInfo RecordTypeOf(std::uint16_t type) {
    const std::uint16_t base = type & ~REPREC_VARIANT_BIT;
    if (base > 0xFF) return {};
    const RecordTypeInfo info = record_types_detail::kByCode[base];
    if ((type & REPREC_VARIANT_BIT) && !info.variant) return {};
    return info;
}

}  // namespace qvreport
