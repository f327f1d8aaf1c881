/*
 * Stores test values as raw bytes in each field's buffer and answers alias lookups from a
 * hand-filled list of table slots.
 */
#include "tests/support/filled_field_list.h"

#include <cstring>

#include "qvwrun/data/values/text.h"

namespace testsupport {

void FilledFieldList::SetNumber(int p, double v) { std::memcpy(At(p).value.data(), &v, 8); }

void FilledFieldList::SetText(int p, std::string_view text) {
    Field& f = At(p);
    // The buffer only grows, with one byte more for the closing zero.
    if (f.value.size() < text.size() + 1) f.value.resize(text.size() + 1);
    std::memcpy(f.value.data(), text.data(), text.size());
    f.value[text.size()] = 0;
}

void FilledFieldList::SetDate(int p, int32_t day) { std::memcpy(At(p).value.data(), &day, 4); }

void FilledFieldList::SetLogical(int p, bool v) { At(p).value[0] = v ? 1 : 0; }

int FilledFieldList::TableSlotByAlias(std::string_view alias) const {
    // Only the first eight characters count, case aside, so CUSTOMER1 also finds CUSTOMER2; the
    // earliest added slot wins.
    for (const auto& [slot, name] : tables_)
        if (qvvalues::EqualNoCase(name.substr(0, 8), alias.substr(0, 8))) return slot;
    return -1;
}

std::string FilledFieldList::TableAlias(int slot) const {
    for (const auto& [s, name] : tables_)
        if (s == slot) return name;
    return {};
}

}  // namespace testsupport
