#pragma once
// The run's own scope ("O" in RI_SCOPE): the texts of RI_LOSCOPE and RI_HISCOPE turned into the
// low and high value of the master index's key by its scope type letter.
#include <cstdint>
#include <string>

#include "qvwrun/report/document.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

struct RunScope {
    bool lowOpen = true, highOpen = true;
    std::string lowKey, highKey;  // character keys; dates as "yyyymmdd"
    double lowNumber = 0, highNumber = 0;
    std::uint32_t lowRecno = 1, highRecno = 2147483647u;
};

// Returns 1, or 0 after message 1015 "Invalid scope value: %s" and run status letter 'J'.
// `letter` is the index's scope type ('C', 'N', 'D', 'A', or 0 for record numbers); `keyLength`
// bounds character keys.
int ConvertRunScope(char letter, const std::string& low, const std::string& high, int keyLength, RunScope& out,
                    RunValues& run, MessageSink* messages);

// "m/d/yy" forms to "yyyymmdd"; "" when the text is not a date.
std::string ScopeDateKey(const std::string& text);

}  // namespace qvreport
