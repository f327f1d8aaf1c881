#pragma once
// A placed field of a report description: numbers with two decimals, others with none.
#include "tools/reportlib/report_spec.h"

namespace reporttest {

inline reportlib::SpecField Field(const char* name, char type, int width, int line, int left) {
    reportlib::SpecField f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = type == 'N' ? 2 : 0;
    f.line = line;
    f.left = left;
    return f;
}

}  // namespace reporttest
