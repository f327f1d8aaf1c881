// Rewriting names inside expression texts: qualifying bare field names with a table alias, and
// following a renamed field, table alias or user function.
#pragma once

#include <string>
#include <string_view>

#include "qvwrun/expr/engine.h"

namespace qvexpr {

enum QvRenameWhat { RENAME_TABLE_ALIAS = 0, RENAME_FIELD = 1, RENAME_FUNCTION = 2 };

// Every field name written without an alias gets alias and "->" in front of it. A shorter result
// (there is none) would be padded with blanks to the old length.
std::string QualifyFieldNames(QvCalcEngine& engine, std::string_view text, std::string_view alias);

// Replaces the name of the field (number = its position), the table alias (number = its slot,
// also where it qualifies a field) or the user function (number = its number) by newName.
std::string RenameInExpressionText(QvCalcEngine& engine, std::string_view text, QvRenameWhat what, int number,
                                   std::string_view newName);

}  // namespace qvexpr
