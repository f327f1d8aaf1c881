#pragma once
// Field specs of the form items: the event table's 67 fields and the package table's 54, in the
// order of their table files.
#include <vector>

#include "zephor/tables/table_desc.h"

namespace zephor::tables {

std::vector<FieldSpecDesc> eventItems();
std::vector<FieldSpecDesc> packageItems();

}  // namespace zephor::tables
