/*
 * Reads the library names listed in a settings file and runs functions from those libraries. Call
 * looks the requested name up in the list, builds a path, loads the library, finds the function
 * and runs it on the caller's buffer; the library is closed again before Call returns. The return
 * value tells whether the function ran, and truth whether its result was nonzero.
 */
#include "qvwrun/expr/external.h"

#include <dlfcn.h>

#include <fstream>

#include "qvwrun/data/values/text.h"

namespace qvexpr {
namespace {

std::string Trim(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

using qvvalues::EqualNoCase;

// Closes the library when the call is over, whatever path it takes.
struct LibraryHandle {
  void* handle = nullptr;
  ~LibraryHandle() {
    if (handle) dlclose(handle);
  }
};

}  // namespace

std::vector<std::string> ReadAllowedLibraries(const std::string& davIniPath) {
  std::vector<std::string> names;
  std::ifstream in(davIniPath);
  if (!in) return names;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      // A header without "]" ends the current section and opens none.
      std::size_t close = t.find(']');
      inSection = close != std::string::npos && EqualNoCase(Trim(t.substr(1, close - 1)), EXTERNAL_CALLS_SECTION);
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || !EqualNoCase(Trim(t.substr(0, eq)), EXTERNAL_CALLS_KEY)) continue;
    std::string value = t.substr(eq + 1);
    std::size_t start = 0;
    // Empty pieces are dropped, so "a.so;;b.so" gives two names. After the last piece start
    // becomes size + 1, which ends the loop.
    while (start <= value.size()) {
      std::size_t end = value.find_first_of(",;", start);
      if (end == std::string::npos) end = value.size();
      std::string name = Trim(std::string_view(value).substr(start, end - start));
      if (!name.empty()) names.push_back(name);
      start = end + 1;
    }
  }
  return names;
}

QvDlopenLibraries::QvDlopenLibraries(std::vector<std::string> allowed, std::string directory)
    : allowed_(std::move(allowed)), directory_(std::move(directory)) {}

bool QvDlopenLibraries::Call(std::string_view library, std::string_view function, char* buffer, std::size_t size,
                             bool& truth) {
  truth = false;
  // Size 0 has to be turned away here, as size - 1 below would wrap round.
  if (function.empty() || size == 0) return false;
  // The file loaded is the one the settings name, spelled as they spell it.
  const std::string* listed = nullptr;
  for (const std::string& name : allowed_)
    if (EqualNoCase(name, library)) listed = &name;
  if (!listed) return false;
  std::string path(*listed);
  for (char& c : path)
    if (c == '\\') c = '/';
  // directory_ goes only in front of a name that has no directory of its own.
  if (path.find('/') == std::string::npos && !directory_.empty()) {
    std::string dir = directory_;
    if (dir.back() != '/') dir += '/';
    path = dir + path;
  }
  LibraryHandle lib;
  lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) return false;
  std::string symbol(function);
  void* entry = dlsym(lib.handle, symbol.c_str());
  if (!entry) return false;
  using Entry = int (*)(char*);
  // Terminated before the call so that the function gets a string ending inside the buffer, and
  // again afterwards because the function may have overwritten the last byte.
  buffer[size - 1] = '\0';
  truth = reinterpret_cast<Entry>(entry)(buffer) != 0;
  buffer[size - 1] = '\0';
  return true;
}

}  // namespace qvexpr
