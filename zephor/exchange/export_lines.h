#pragma once
// The lines of the exchange file of one event, read from the tables: the event's record, its
// packages in the package table's order and its detail texts by number.
#include <filesystem>
#include <string>
#include <vector>

#include "zephor/platform/table/dbserver.h"

namespace zephor::exchange {

// True when every package of the event (key as stored) passed its save checks; an event without
// packages has none that did not.
bool PackagesComplete(const std::string& eventKey);

// "EVENT", the event line of the current record of `events`, "PACKAGE", its package lines,
// "MEMO" and its text lines (numbers 1 to 99 found in MEMOTEXT).
std::vector<std::string> ExchangeLines(zephor::table::DbServer& events);

// Writes the lines, each ended by CR LF, as one whole file (whole_file.h). False with the
// reason on failure.
bool WriteExchangeFile(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error);

}  // namespace zephor::exchange
