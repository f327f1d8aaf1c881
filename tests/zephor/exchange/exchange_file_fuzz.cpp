// Fuzz target of the exchange-file reader: any bytes are either refused with a reason or read into
// records whose every field has exactly its stored width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "zephor/exchange/exchange_file.h"
#include "zephor/tables/table_desc.h"

namespace {

void CheckWidths(const zephor::exchange::StagedRecord& r, const char* table) {
    const zephor::tables::TableDesc* desc = zephor::tables::findTable(table);
    for (const auto& [field, bytes] : r.fields) {
        const zephor::tables::FieldSpecDesc* f = desc->field(field);
        if (!f || static_cast<int>(bytes.size()) != f->length) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = zephor::exchange::ReadExchangeFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto* e = std::get_if<zephor::exchange::ReadError>(&read)) {
        if (e->reason.empty()) std::abort();
        return 0;
    }
    const auto& c = std::get<zephor::exchange::ExchangeContent>(read);
    CheckWidths(c.event, "EVENTS");
    for (const auto& p : c.packages) CheckWidths(p, "PACKAGE");
    for (const auto& m : c.memos) CheckWidths(m, "MEMOTEXT");
    return 0;
}
