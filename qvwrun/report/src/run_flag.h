#pragma once
#include "qvwrun/report/band.h"

namespace qvreport {

// The layout of the lines and the fonts' measures are made once for the run and dropped after it.
struct RunFlag {
    bool& flag;
    explicit RunFlag(bool& f) : flag(f) { flag = true; }
    ~RunFlag() { flag = false; }
};

}  // namespace qvreport
