#include "zephor/tables/items.h"

#include <cmath>
#include <sstream>

#include "zephor/platform/runtime/strings.h"

namespace zephor::tables {

namespace rt = zephor::rt;

std::string EventKey(std::string_view stateCode, std::string_view fileNo) {
    return rt::PadR(rt::Trim(stateCode) + "/" + rt::Trim(fileNo), EVENTKEYWIDTH);
}

std::string MemoKey(std::string_view eventKey, int number) {
    if (number < 1 || number > 99) return {};
    return rt::PadR(eventKey, EVENTKEYWIDTH) + rt::Str(number, 2, 0);
}

std::string NoMemoKey() { return std::string(MEMOKEYWIDTH, ' '); }

int FirstFreePackageMemoNumber(std::string_view eventKey, const std::function<bool(const std::string&)>& taken) {
    for (int n = PACKAGEMEMOFIRST; n <= PACKAGEMEMOLAST; ++n) {
        if (!taken(MemoKey(eventKey, n))) return n;
    }
    return 0;
}

namespace {

int codeOf(const rt::Value& v) {
    if (v.IsNumber()) return static_cast<int>(std::lround(v.AsNumber()));
    if (v.IsString()) return static_cast<int>(std::lround(rt::Val(v.AsString())));
    return 0;
}

}  // namespace

ItemState ReadItem(const FieldSpecDesc& item, const TableDesc& table,
                   const std::function<rt::Value(std::string_view)>& get) {
    if (!item.switchField.empty()) {
        const int sw = codeOf(get(item.switchField));
        bool open = false;
        std::istringstream values(item.switchValues);
        for (int v; values >> v;) open = open || sw == v;
        if (!open) return ItemState::Off;
    }
    for (const std::string* c : {&item.companion, &item.companion2}) {
        if (c->empty() || !table.field(*c)) continue;
        const int code = codeOf(get(*c));
        if (code == CODENOTAPPLICABLE) return ItemState::NotApplicable;
        if (code == CODEUNKNOWN) return ItemState::Unknown;
    }
    return ItemState::Given;
}

}  // namespace zephor::tables
