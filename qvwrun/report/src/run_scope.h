#pragma once
#include "qvwrun/report/band.h"

namespace qvreport {

// The layout of the lines and the fonts' measures are made once for the run and dropped after it.
struct RunScope {
    bool& flag;
    explicit RunScope(bool& f) : flag(f) { flag = true; }
    ~RunScope() { flag = false; }
};

}  // namespace qvreport
