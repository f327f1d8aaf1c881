#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace zephor::table {

class DbServer;

// What a server tells its clients (the windows bound to it).
enum class Notice : int {
    FieldChange,     // a field of the current record was written (field name given)
    RecordChange,    // the cursor moved to another record
    FileChange,      // order, filter or the whole file changed (GOTOP after SETORDER, ZAP, PACK ...)
    Append,          // a blank record was appended and is current
    Delete,          // the current record was marked deleted
    Commit,          // the current record was written to the file
    Close,           // the server is closing
    ExternalChange,  // another cursor on the same file (in this process) wrote to it
};

using ClientId = int;
// field: the field's name for FieldChange, else empty.
using NotifyFn = std::function<void(DbServer& server, Notice notice, std::string_view field)>;

}  // namespace zephor::table
