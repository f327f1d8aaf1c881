/*
 * Turns a given path into one that names a local file. The path is normalised and returned at once
 * if it exists; otherwise it is rebuilt part by part, searching each folder for a name that
 * differs only in case.
 */
#include "qvwrun/data/values/local_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "qvwrun/data/values/text.h"

namespace qvvalues {

std::string LocalPath(std::string_view path) {
  namespace fs = std::filesystem;
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // Only the letter and colon go, so "C:\Data" becomes "/Data" but "C:name" becomes the relative
  // "name".
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p.erase(0, 2);
  std::error_code ec;
  if (p.empty() || fs::exists(p, ec)) return p;
  const bool absolute = p[0] == '/';
  std::string built = absolute ? "/" : "";
  std::size_t i = absolute ? 1 : 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string part = p.substr(i, j - i);
    const std::string at = built.empty() ? "." : built;
    std::string found = part;
    if (!part.empty() && !fs::exists(fs::path(at) / part, ec)) {
      // A folder that cannot be read sets ec and ends the search like a missing name.
      for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (EqualNoCase(name, part)) {
          found = name;
          break;
        }
      }
      if (found == part) {
        // Not there in any case: the rest stays as given.
        built += p.substr(i);
        return built;
      }
    }
    built += found;
    if (j < p.size()) built += '/';
    i = j + 1;
  }
  return built;
}

}  // namespace qvvalues
