#pragma once
// The staging tables of an import: TEMPEVENTS, TEMPPACKAGE and TEMPMEMO receive the event, the
// packages and the detail texts of one exchange file for review, and keep them until the next
// import.
#include <optional>
#include <string>

#include "zephor/exchange/exchange_file.h"

namespace zephor::exchange {

struct StagingFailure {
    // "TempEvents", "TempMemo" or "TempPack" when that table is open elsewhere; empty for any
    // other failure, which `message` then tells.
    std::string openTable;
    std::string message;
};

// Empties the three staging tables and fills them with `content`: all three are opened for
// exclusive use first, so either all are emptied or none is. The memo table's index is emptied
// with it. Gives the record number of the staged event, or what went wrong.
struct StagingResult {
    long eventRecord = 0;
    std::optional<StagingFailure> failure;
};
StagingResult StageExchangeContent(const ExchangeContent& content);

// True when EVENTS already holds an event of this key (as stored: code page 850, padded to 20); found through
// the key order, or by a walk when the index is missing.
bool EventStored(const std::string& eventKey);

}  // namespace zephor::exchange
