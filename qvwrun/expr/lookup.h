// The argument handling of the lookup functions and the text form of lookup keys.
#pragma once

#include <string>

#include "qvwrun/expr/environment.h"

namespace qvexpr {

class QvCalcEngine;

// Pops key, field, table, index and tag, builds the request and asks the lookup engine. False
// when there is no engine or the lookup fails.
bool RunLookup(QvCalcEngine& engine, QvLookupResult& result);

// A table or index name without drive or directory gets the master table's directory.
std::string QualifyLookupPath(const std::string& name, const std::string& masterFile);

// The text of a numeric (kind 4) or date (kind 512, a day number) key for indexes that store
// text keys. False when a number does not fit the key length.
bool LookupKeyText(int keyLength, int decimals, int keyKind, double key, std::string& text);

}  // namespace qvexpr
