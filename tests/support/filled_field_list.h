#pragma once
// A field list for the expression language that a test, fuzzer or benchmark fills by hand: the
// current values of its fields, a memo's text, a field's status and the aliases of table slots,
// in place of the tables a run would read them from.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvwrun/expr/environment.h"

namespace testsupport {

class FilledFieldList : public qvexpr::QvFieldList {
public:
    using QvFieldList::At;

    void SetNumber(int position, double v);
    void SetText(int position, std::string_view text);
    void SetDate(int position, int32_t day);
    void SetLogical(int position, bool v);
    void SetMemo(int position, std::string text) { At(position).memo = std::move(text); }
    // Gives table slot `slot` the alias `alias`, so that ALIAS->FIELD names reach its fields.
    void AddTable(int slot, std::string alias) { tables_.emplace_back(slot, std::move(alias)); }

    int TableSlotByAlias(std::string_view alias) const override;
    std::string TableAlias(int slot) const override;

private:
    std::vector<std::pair<int, std::string>> tables_;
};

}  // namespace testsupport
