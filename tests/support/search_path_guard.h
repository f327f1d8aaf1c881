#pragma once
// ZEPHOR's search path as a test found it, put back when the guard goes: also when an assertion
// ends the test half-way.
#include <string>

#include "zephor/platform/runtime/files.h"

namespace testsupport {

class SearchPathGuard {
public:
    SearchPathGuard() : saved_(zephor::rt::GetPath()) {}
    ~SearchPathGuard() { zephor::rt::SetPath(saved_); }
    SearchPathGuard(const SearchPathGuard&) = delete;
    SearchPathGuard& operator=(const SearchPathGuard&) = delete;

private:
    std::string saved_;
};

}  // namespace testsupport
