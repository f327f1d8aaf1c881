#pragma once
// The report library "ZEPHOR.RP5" of an installation is written by the report work's own
// writer. A target named `zephor_setup_report_library` that defines this function, once it
// exists, is linked into zephor-setup by tools/CMakeLists.txt, which then defines
// ZEPHOR_SETUP_HAS_REPORT_LIBRARY; without it the installation is made without the library and
// the tool says so.
#include <filesystem>
#include <string>

namespace zephor::setup {

// Writes the report library to `file`. Returns 0 on success, else a non-zero code with a
// message in `error`.
int WriteReportLibrary(const std::filesystem::path& file, std::string& error);

}  // namespace zephor::setup
