#pragma once
// A ZEPHOR installation for a test: made by the installer in a folder of a temporary directory
// (with the sample data when asked), and put in use as the program finds it after its start: its
// DBF directory and then its start directory along the search path, tables opened shared,
// deleted records hidden, the globals naming its directories. The search path is put back when
// the use ends, also when an assertion ends the test half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/setup/installer.h"
#include "tests/support/search_path_guard.h"
#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/shell/globals.h"

namespace testsupport {

struct ZephorInstallation {
    std::filesystem::path start;  // the start directory
    std::filesystem::path db;     // its DBF directory
};

// A failed installation fails the test; the paths are given all the same.
inline ZephorInstallation InstallZephor(const std::filesystem::path& target, bool samples) {
    zephor::setup::SetupOptions options;
    options.target = target;
    if (samples) options.samples = sourceDir() / "data" / "demo";
    const auto result = zephor::setup::Install(options);
    EXPECT_EQ(result.status, zephor::setup::SetupStatus::Ok) << result.message;
    return {target, target / "DBF"};
}

class InstallationInUse {
public:
    explicit InstallationInUse(const ZephorInstallation& installation) { Use(installation); }
    // Another installation takes the place of the one in use.
    static void Use(const ZephorInstallation& installation) {
        zephor::rt::SetPath(installation.db.string() + ";" + installation.start.string());
        zephor::rt::SetExclusive(false);
        zephor::rt::SetDeleted(true);
        zephor::shell::globals().GSTARTDIR = installation.start.string() + "/";
        zephor::shell::globals().GDBFDIR = installation.db.string() + "/";
    }

private:
    SearchPathGuard searchPath_;
};

}  // namespace testsupport
