// The run's work files go into a directory of the process's own: one per base, made once, with
// an unpredictable name that only its owner may enter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "qvwrun/data/values/private_temp.h"
#include "tests/support/tempdir.h"

TEST(PrivateTempDirectory, OnePerBaseOnlyItsOwnerEnters) {
  testsupport::TempDir base;
  const std::string dir = qvvalues::PrivateTempDirectory(base.path().string());
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(qvvalues::PrivateTempDirectory(base.path().string()), dir);
  EXPECT_EQ(std::filesystem::path(dir).parent_path(), base.path());
  EXPECT_NE(std::filesystem::path(dir).filename().string(), "qvwrun-XXXXXX");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  testsupport::TempDir other;
  EXPECT_NE(qvvalues::PrivateTempDirectory(other.path().string()), dir);
  EXPECT_EQ(qvvalues::PrivateTempDirectory((base / "no such folder").string()), "");
}
