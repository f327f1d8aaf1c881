#pragma once
// Record filter expressions in the table library's filter syntax, as the browsers set them:
// comparisons (=, ==, <>, !=, #, <, <=, >, >=) of fields, text and number constants and the
// functions substr, dtoc, dtos, upper, lower, trim, rtrim, ltrim, alltrim, str, val and ctod,
// joined by .and., .or. and .not., with parentheses. Text compared with "=" matches when it
// begins with the right-hand text (so an empty right-hand text matches every record).
// Internal to the table library.
#include <memory>
#include <string>
#include <string_view>

#include "zephor/platform/runtime/value.h"

namespace zephor::table {
class DbServer;
}

namespace zephor::table::detail {

struct FilterNode;

class FilterExpr {
public:
    FilterExpr();
    ~FilterExpr();
    FilterExpr(const FilterExpr&) = delete;
    FilterExpr& operator=(const FilterExpr&) = delete;

    // Compiles against the server's fields; false with a message when the text is not a valid
    // logical expression over them.
    bool Compile(std::string_view text, const DbServer& server, std::string& error);
    bool Eval(const DbServer& server) const;

private:
    std::shared_ptr<FilterNode> root_;
};

}  // namespace zephor::table::detail
