#include "zephor/platform/table/createtable.h"

namespace zephor::table {

Error ReadStructure(const std::filesystem::path&, std::vector<FieldDef>&) { return {Status::NotOpen, "not built yet"}; }
Error CreateTable(const std::filesystem::path&, std::span<const FieldDef>, bool) { return {Status::NotOpen, "not built yet"}; }

}  // namespace zephor::table
