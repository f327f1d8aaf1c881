#pragma once
// DataServer: the one table class of ZEPHOR. Created with a table description (or a class name
// such as "EVENTS"), it opens the table the way every table class of the system opens its own:
// by bare file name along the search path, shared or as the exclusive-use setting says, each
// field bound to its field spec by name, the index files that exist opened in list order, the
// initial order selected when the last index file found opened, and the first record current.
//
// Fields are read and written by name through Get and Put, which know only the fields of the
// description. Everything else is the table library's DbServer, which this class extends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zephor/platform/table/table.h"
#include "zephor/tables/table_desc.h"

namespace zephor::tables {

using Value = zephor::rt::Value;

// The optional arguments of a table class's open routine. No caller of the system passes any;
// tests and the installation tool do.
struct OpenArgs {
    std::optional<std::string> file;  // another file for this class (drive/path/name completed)
    std::optional<bool> shared;       // overrides the class's share default
    std::optional<bool> readOnly;
    std::optional<std::string> driver;
};

// One element of INDEXLIST: file, directory and its one order.
struct IndexListEntry {
    std::string file;
    std::string directory;
    std::string orderName;
    std::string key;
};

class DataServer : public zephor::table::DbServer {
public:
    // An unopened server of no class.
    DataServer();
    // By class name ("EVENTS", "memotext"); an unknown class gives an unopened server whose
    // Desc() is nullptr.
    explicit DataServer(std::string_view className, const OpenArgs& args = {});

    DataServer(DataServer&&) noexcept = default;
    DataServer& operator=(DataServer&&) noexcept = default;

    const TableDesc* Desc() const { return desc_; }
    // Shared mode the open used (the class's default resolved against the exclusive setting).
    bool SharedMode() const { return sharedMode_; }

    // INDEXLIST: built anew on every call.
    std::vector<IndexListEntry> IndexList() const;

    // Field access and assign by field name: only the fields of the description; an unknown
    // name gives nil (Get) or false with Status::NoField (Put).
    Value Get(std::string_view field) const;
    bool Put(std::string_view field, const Value& value);

private:
    bool Init(const OpenArgs& args);

    const TableDesc* desc_ = nullptr;
    bool sharedMode_ = true;
};

// Selects the open order whose key expression is `key` (spelled in any case): a seek for a key
// value must not go to an order of another key, such as the date order of a table whose key
// index is missing. False, with record order selected, when no such order is open.
bool SelectOrderOfKey(zephor::table::DbServer& table, std::string_view key);

// A field spec object of a description (what a field-spec class's INIT gives).
zephor::table::FieldSpec MakeFieldSpec(const FieldSpecDesc& f);
// The description of one field of one table class, or nullptr.
const FieldSpecDesc* FindField(std::string_view className, std::string_view field);

}  // namespace zephor::tables
