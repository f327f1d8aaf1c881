#pragma once
// Work files of a run live in a directory of the process's own: made at first use under the
// given base with an unpredictable name and mode 0700, and removed with everything in it when
// the process ends. No other user can make or replace a file in it before the run does.
#include <string>
#include <string_view>

namespace qvvalues {

// The private directory under `base` ("" when it cannot be made).
std::string PrivateTempDirectory(const std::string& base);

// The path of this process's work file with that extension: "DAV" + the process id in
// hexadecimal + "." + extension, in the private directory under `base` (the system's temporary
// directory when `base` is empty), or in `base` itself when no private directory can be made.
std::string WorkFileName(const std::string& base, std::string_view extension);

}  // namespace qvvalues
