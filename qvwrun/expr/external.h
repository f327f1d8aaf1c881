// Outside libraries for CDLL. Only libraries that the site's settings list may be loaded: the
// key "Allowed" of section "ExternalCalls" in "dav.ini" holds their names, separated by commas
// or semicolons (compared without case). Any other name is refused, which CDLL reports as its
// ordinary error (an empty result in error).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/expr/environment.h"

namespace qvexpr {

inline constexpr const char* EXTERNAL_CALLS_SECTION = "ExternalCalls";
inline constexpr const char* EXTERNAL_CALLS_KEY = "Allowed";

// The allowed names from a dav.ini file; empty when the file, section or key is missing.
std::vector<std::string> ReadAllowedLibraries(const std::string& davIniPath);

class QvDlopenLibraries : public QvExternalLibraries {
 public:
  // directory: where listed names without a directory are looked for (the program directory);
  // empty leaves the search to the loader.
  QvDlopenLibraries(std::vector<std::string> allowed, std::string directory = {});
  bool Call(std::string_view library, std::string_view function, char* buffer, std::size_t size, bool& truth) override;

 private:
  std::vector<std::string> allowed_;
  std::string directory_;
};

}  // namespace qvexpr
