#include "qvwrun/data/values/private_temp.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace qvdata {

namespace {

struct Directories {
  std::mutex mutex;
  std::map<std::string, std::string> byBase;
  ~Directories() {
    std::error_code ignored;
    for (const auto& [base, dir] : byBase) std::filesystem::remove_all(dir, ignored);
  }
};

Directories& All() {
  static Directories all;  // removed with the process's static objects
  return all;
}

}  // namespace

std::string PrivateTempDirectory(const std::string& base) {
  Directories& all = All();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (auto it = all.byBase.find(base); it != all.byBase.end()) return it->second;
  std::string pattern = base;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += "qvwrun-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  all.byBase.emplace(base, pattern);
  return pattern;
}

}  // namespace qvdata
