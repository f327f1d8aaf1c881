#pragma once
// Descriptions of ZEPHOR's tables: one TableDesc per table class, one FieldSpecDesc per field-spec
// class. Every table class of the system has the same shape and differs only in these values, so
// the classes are data here and one generic server (DataServer) opens any of them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephor::tables {

enum class FieldType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

// What a stored value means, as far as readers of the item need to know it.
enum class ValueKind : std::uint8_t {
    Plain,      // text, number or date as stored; no rule of its own
    EventKey,   // EV1010: reporting-state code, "/", the state's file number
    MemoKey,    // OP_MEMO..: 20-character event key and a two-character memo number, or blanks
    Complete,   // COMPLETE: passed every completeness check at its last save
    StateCode,  // a code of ICAOCODE (C 4), blank when none was chosen
    Code,       // N 2 code of `codeTable`; 0 = no choice
    YesNoBox,   // 90 when the form's box was ticked, else 91
    Marker,     // 97/98 companion of the value(s) beside it, else 0 (codes of `codeTable` if any)
    Nuclide,    // name from ISOTOPE's LIST, first six characters
    Mantissa,   // activity (or fraction) mantissa; its power of ten is `partner`
    Power,      // power of ten of the mantissa named in `partner`
};

// One field-spec class: the field's label, type, width and the rules its value follows.
struct FieldSpecDesc {
    std::string specClass;    // "EVENTS_EV1010"
    std::string name;         // field name and symbol, "EV1010"
    std::string caption;      // kept exactly, trailing blanks included
    std::string description;
    std::string helpContext;  // "EVENTS_EV1010", "Package_EV1713"
    FieldType type = FieldType::Character;
    int length = 0;
    int decimals = 0;
    std::string picture;      // empty but for the two page fields of the run-control table

    ValueKind kind = ValueKind::Plain;
    std::string codeTable;    // class of the code table the value comes from
    std::string companion;    // marker (97/98) field that decides whether this value means anything
    std::string companion2;   // second marker of a group (97 in `companion`, 98 in this one)
    std::string partner;      // other half of a mantissa/power pair
    std::string switchField;  // field whose answer opens this one ("" = always meaningful)
    std::string switchValues; // codes of switchField that open it, blank-separated ("90", "15 16")
};

// Copies what an item means (kind, code table, companions, partner, switch) from a row of the item
// tables or from another field-spec class.
template <class Source>
void copyMeaning(const Source& from, FieldSpecDesc& to) {
    to.kind = from.kind;
    to.codeTable = from.codeTable;
    to.companion = from.companion;
    to.companion2 = from.companion2;
    to.partner = from.partner;
    to.switchField = from.switchField;
    to.switchValues = from.switchValues;
}

struct IndexDesc {
    std::string file;         // "Event.ntx"
    std::string directory;    // empty in every index list of the system
    std::string orderName;    // "Event"
    std::string key;          // key expression as listed, "DTOS(ev1020)+ev1010"
};

// Where the installation keeps the table file.
enum class Home : std::uint8_t { DatabaseDir, StartDir };

struct TableDesc {
    std::string className;    // "EVENTS"
    std::string fileName;     // "Event.dbf", exactly as the class spells it
    std::string serverName;   // "EVENTS", "Package": caption and help context of the table label
    bool sharedDefaultNil = false;  // share default NIL (follow the exclusive-use setting) or TRUE
    int initialOrder = 0;
    std::vector<FieldSpecDesc> fields;  // FIELDDESC order
    std::vector<IndexDesc> indexes;     // INDEXLIST order
    // Field names in the order the table file holds them, when that differs from `fields`.
    std::vector<std::string> fileOrder;
    Home home = Home::DatabaseDir;
    Home indexHome = Home::DatabaseDir;

    const FieldSpecDesc* field(std::string_view name) const;  // case-insensitive
    int fieldCount() const { return static_cast<int>(fields.size()); }
    // Fields in file order (the field list unless fileOrder says otherwise).
    std::vector<const FieldSpecDesc*> fileLayout() const;
};

// All 42 table classes, in a fixed order (the event and package tables first).
std::span<const TableDesc> allTables();
// The description of a table class by class name (case-insensitive), or nullptr.
const TableDesc* findTable(std::string_view className);

// "OP_MEMO1" -> "Op Memo1": the caption a generated field spec carries.
std::string captionFromName(std::string_view fieldName);

}  // namespace zephor::tables
