#pragma once
// The filter expressions of the event lists: SIGNCHAR builds a state criterion, and compile turns
// a whole expression into a record predicate for the table library. The expressions use only the
// forms the filter window writes, joined by " .and. ":
//   FIELD='text'             the field's first characters equal the text ('' matches all)
//   substr(FIELD,1,n)='text' the field's first n characters equal the text
//   dtoc(FIELD)>='date'      a date bound (also <=, >, <, =), date in the date country's form
//   FIELD=5  FIELD>5  ...    a number field compared with a number
#include "zephor/platform/table/dbserver.h"

#include <string>
#include <string_view>

namespace zephor::shell {

std::string SIGNCHAR(std::string_view field, std::string_view value);

// An empty function when the text is not such an expression or names a field the table lacks.
// An empty (or blank) expression gives a predicate that lets every record pass.
zephor::table::DbServer::Filter compileFilter(std::string_view expression, const zephor::table::DbServer& table,
                                              std::string* error = nullptr);

}  // namespace zephor::shell
