#pragma once
// Work files of a run live in a directory of the process's own: made at first use under the
// given base with an unpredictable name and mode 0700, and removed with everything in it when
// the process ends. No other user can make or replace a file in it before the run does.
#include <string>

namespace qvdata {

// The private directory under `base` ("" when it cannot be made).
std::string PrivateTempDirectory(const std::string& base);

}  // namespace qvdata
