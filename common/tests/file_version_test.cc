/*
 * Reads version numbers and version text from fixture modules that lie beside the test executable
 * and compares them with known values. The failure tests pass files that are missing, are no
 * modules or lack the wanted data. Such a call must return false and leave the caller's outputs as
 * they were.
 */
#include "common/file_version.h"

#include <gtest/gtest.h>

#include "common/version.h"
#include "testing/test_support.h"

namespace common {
namespace {

using testing_support::ExecutableDir;
using testing_support::TempDir;

std::string Fixture(const char* name) { return ExecutableDir() + "\\" + name; }

TEST(GetFileFixedVersion, ReadsTheRootBlock) {
  DWORD ms = 0;
  DWORD ls = 0;
  ASSERT_TRUE(GetFileFixedVersion(Fixture("version_fixture.dll"), &ms, &ls));
  // Each DWORD packs two 16-bit parts, the higher one first: 5 * 65536 + 1 prints as 5.1 and 2 *
  // 65536 + 3 as 2.3.
  EXPECT_EQ(ms, 5u * 65536 + 1);
  EXPECT_EQ(ls, 2u * 65536 + 3);
  EXPECT_EQ(FormatVersion(ms, ls), "5.1.2.3");

  ASSERT_TRUE(GetFileFixedVersion(Fixture("version_fixture_notext.dll"), &ms, &ls));
  EXPECT_EQ(FormatVersion(ms, ls), "7.0.65535.4");
}

TEST(GetFileFixedVersion, FailsWithoutResourceAndKeepsOutputs) {
  TempDir dir;
  const std::string cases[] = {
      dir.WriteFile("plain.dll", "not a module"),
      dir.Join("missing.dll"),
      ExecutableDir() + "\\common_paths_test.exe",  // linked without a version resource
  };
  for (const std::string& path : cases) {
    DWORD ms = 0;
    DWORD ls = 0;
    EXPECT_FALSE(GetFileFixedVersion(path, &ms, &ls)) << path;
    EXPECT_EQ(FormatVersion(ms, ls), "0.0.0.0") << path;
    // Zeros cannot tell an untouched output from a cleared one, so the second call starts from
    // values that a reset would change.
    DWORD kept_ms = 0x11112222;
    DWORD kept_ls = 0x33334444;
    EXPECT_FALSE(GetFileFixedVersion(path, &kept_ms, &kept_ls)) << path;
    EXPECT_EQ(kept_ms, 0x11112222u) << path;
    EXPECT_EQ(kept_ls, 0x33334444u) << path;
  }
}

TEST(GetFileVersionString, TakesTheTableOfTheFirstTranslation) {
  std::string text;
  ASSERT_TRUE(GetFileVersionString(Fixture("version_fixture.dll"), &text));
  EXPECT_EQ(text, "5.1.2.3 German table");
}

TEST(GetFileVersionString, FailsWhenAnyLookupFindsNothing) {
  TempDir dir;
  const std::string cases[] = {
      Fixture("version_fixture_notext.dll"),  // translation names a missing table
      dir.WriteFile("plain.dll", "not a module"),
      dir.Join("missing.dll"),
  };
  for (const std::string& path : cases) {
    std::string text = "kept";
    EXPECT_FALSE(GetFileVersionString(path, &text)) << path;
    EXPECT_EQ(text, "kept") << path;
  }
}

}  // namespace
}  // namespace common
