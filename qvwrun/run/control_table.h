#pragma once
// One record of a control table, read through the table engine (texts of up to 512 characters
// while a control table is open).
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/run/control_record.h"

namespace qvrun {

enum class ControlRead {
    Read,          // the fields hold the record
    Beyond,        // the record lies beyond the last (all-records mode only)
    Unreadable,    // a deleted record, or one that cannot be read
    CannotOpen,    // 1003
    BadStructure,  // 1005
    BadNumber,     // 1013: a record number beyond the last in a record list
};

// The table's name gets the extension "FIL" when it has none.
ControlRead ReadControlRecord(const std::string& table, std::int32_t record, bool allRecords, std::vector<ControlField>& fields,
                              std::string& openedPath);

}  // namespace qvrun
