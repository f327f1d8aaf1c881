// A process killed at any point of an append or a pack leaves a table that the next open finds
// consistent with its index files, as the layer and outside readers see it.
#include <gtest/gtest.h>

#include "kill_harness.h"
#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/runtime.h"

namespace {

void Expect(const killharness::Outcome& o, int runs) {
    EXPECT_EQ(o.runs, runs);
    for (const std::string& p : o.problems) ADD_FAILURE() << p;
}

}  // namespace

TEST(TableKills, AppendsKilledAnywhereLeaveTheTableAndIndexesInStep) {
    testsupport::TempDir dir;
    zephor::rt::SetDeleted(true);
    Expect(killharness::AppendKills(dir.path() / "append", 30, 1217), 30);
}

TEST(TableKills, PacksKilledAnywhereLeaveTheTableAndIndexesInStep) {
    testsupport::TempDir dir;
    zephor::rt::SetDeleted(true);
    Expect(killharness::PackKills(dir.path() / "pack", 30, 1712), 30);
}
